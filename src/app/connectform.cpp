#include "app/connectform.h"

#include "config/appsettings.h"
#include "config/savedconnections.h"
#include "ui_connectform.h"
#include "uisupport/dialogs.h"
#include "uisupport/maincontext.h"

TConnectForm::TConnectForm(TMainContext& context, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TConnectForm>()), m_context(context) {
  ui->setupUi(this);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  connect(ui->ConnectButton, &QPushButton::clicked, this, &TConnectForm::ConnectButtonClick);
  connect(ui->CancelButton, &QPushButton::clicked, this, &TConnectForm::CancelButtonClick);
  connect(ui->ServerComboBox, &QComboBox::activated, this, &TConnectForm::ServerComboBoxSelect);
}

TConnectForm::~TConnectForm() = default;

void TConnectForm::ConnectButtonClick() {
  if (m_context.ConnectionActive()) {
    m_context.AppendLog(QStringLiteral("Already connected..."));
    SaveConnection();
    return;
  }
  if (ui->IPEdit->text().isEmpty()) {
    m_context.AppendLog(QStringLiteral("Please enter the server IP address"));
    return;
  }
  const QString portText = ui->PortEdit->text();
  if (portText.isEmpty()) {
    m_context.AppendLog(QStringLiteral("Please enter the remote console port number"));
    return;
  }
  bool ok = false;
  const int port = portText.trimmed().toInt(&ok);
  if (!ok || port < 1 || port > 65535) {
    m_context.Dialogs().ShowError(
        this, u'\'' + portText + QStringLiteral("' is not a valid port number."));
    return;
  }
  m_context.OpenConnection(ui->IPEdit->text(), port, ui->PasswordEdit->text());
  SaveConnection();
}

void TConnectForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TConnectForm::FormActivate() {
  if (!m_context.Settings().IsOpen()) return;
  const TConnectChoices choices = TSavedConnections(m_context.Settings().Ini()).Choices();
  // Whatever was typed before is replaced.
  ui->ServerComboBox->clear();
  ui->ServerComboBox->addItems(choices.names);
  ui->ServerComboBox->setCurrentIndex(choices.selected);
  if (choices.selected < 0) ui->ServerComboBox->clearEditText();
  ShowConnection(choices.connection);
}

void TConnectForm::ServerComboBoxSelect(int index) {
  if (!m_context.Settings().IsOpen() || index < 0) return;
  ShowConnection(TSavedConnections(m_context.Settings().Ini()).Slot(index));
}

void TConnectForm::ShowConnection(const TSavedConnection& connection) {
  ui->IPEdit->setText(connection.address);
  ui->PortEdit->setText(connection.port);
  ui->PasswordEdit->setText(connection.password);
}

void TConnectForm::SaveConnection() {
  const QString name = ui->ServerComboBox->currentText();
  if (name.isEmpty() || !m_context.Settings().IsOpen()) return;
  TSavedConnections saved(m_context.Settings().Ini());
  const TSavedConnection connection{name, ui->IPEdit->text(), ui->PortEdit->text(),
                                    ui->PasswordEdit->text()};
  if (saved.Save(connection, ui->ServerComboBox->count()) < 0 && !saved.LastError().isEmpty())
    m_context.Dialogs().ShowError(
        this, QStringLiteral("Unable to write to ") + m_context.Settings().FileName() + u'.');
}

void TConnectForm::CancelButtonClick() {
  reject();
}
