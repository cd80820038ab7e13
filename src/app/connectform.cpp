#include "app/connectform.h"

#include "config/appsettings.h"
#include "config/savedconnections.h"
#include "session/serversession.h"
#include "ui_connectform.h"
#include "uisupport/dialogs.h"
#include "uisupport/maincontext.h"

using namespace Qt::StringLiterals;

TConnectForm::TConnectForm(TMainContext& context, TServerSession& session, QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::TConnectForm>()),
      m_context(context),
      m_session(session) {
  m_ui->setupUi(this);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  connect(m_ui->ConnectButton, &QPushButton::clicked, this, &TConnectForm::ConnectButtonClick);
  connect(m_ui->CancelButton, &QPushButton::clicked, this, &TConnectForm::CancelButtonClick);
  connect(m_ui->ServerComboBox, &QComboBox::activated, this, &TConnectForm::ServerComboBoxSelect);
}

TConnectForm::~TConnectForm() = default;

void TConnectForm::ConnectButtonClick() {
  if (m_context.ConnectionActive()) {
    m_context.AppendLog(u"Already connected..."_s);
    SaveConnection();
    return;
  }
  if (m_ui->IPEdit->text().isEmpty()) {
    m_context.AppendLog(u"Please enter the server IP address"_s);
    return;
  }
  const QString portText = m_ui->PortEdit->text();
  if (portText.isEmpty()) {
    m_context.AppendLog(u"Please enter the remote console port number"_s);
    return;
  }
  bool ok = false;
  const int port = portText.trimmed().toInt(&ok);
  if (!ok || port < 1 || port > 65535) {
    m_context.Dialogs().ShowError(this, u'\'' + portText + u"' is not a valid port number."_s);
    return;
  }
  m_session.Open(m_ui->IPEdit->text(), port, m_ui->PasswordEdit->text());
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
  m_ui->ServerComboBox->clear();
  m_ui->ServerComboBox->addItems(choices.names);
  m_ui->ServerComboBox->setCurrentIndex(choices.selected);
  if (choices.selected < 0) m_ui->ServerComboBox->clearEditText();
  ShowConnection(choices.connection);
}

void TConnectForm::ServerComboBoxSelect(int index) {
  if (!m_context.Settings().IsOpen() || index < 0) return;
  ShowConnection(TSavedConnections(m_context.Settings().Ini()).Slot(index));
}

void TConnectForm::ShowConnection(const TSavedConnection& connection) {
  m_ui->IPEdit->setText(connection.address);
  m_ui->PortEdit->setText(connection.port);
  m_ui->PasswordEdit->setText(connection.password);
}

void TConnectForm::SaveConnection() {
  const QString name = m_ui->ServerComboBox->currentText();
  if (name.isEmpty() || !m_context.Settings().IsOpen()) return;
  TSavedConnections saved(m_context.Settings().Ini());
  // No group: the dialog does not edit it, and the save keeps the one the file has.
  const TSavedConnection connection{name, m_ui->IPEdit->text(), m_ui->PortEdit->text(),
                                    m_ui->PasswordEdit->text(), QString()};
  if (saved.Save(connection, m_ui->ServerComboBox->count()) < 0 && !saved.LastError().isEmpty())
    m_context.Dialogs().ShowError(
        this, u"Unable to write to "_s + m_context.Settings().FileName() + u'.');
}

void TConnectForm::CancelButtonClick() {
  reject();
}
