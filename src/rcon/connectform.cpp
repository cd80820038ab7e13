#include "rcon/connectform.h"

#include "app/mainform.h"
#include "ui_connectform.h"

TConnectForm::TConnectForm(TMainForm& mainForm)
    : QDialog(&mainForm), ui(std::make_unique<Ui::TConnectForm>()), m_mainForm(mainForm) {
  ui->setupUi(this);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  connect(ui->ConnectButton, &QPushButton::clicked, this, &TConnectForm::ConnectButtonClick);
  connect(ui->CancelButton, &QPushButton::clicked, this, &TConnectForm::CancelButtonClick);
}

TConnectForm::~TConnectForm() = default;

QString TConnectForm::Password() const {
  return ui->PasswordEdit->text();
}

void TConnectForm::ConnectButtonClick() {
  if (m_mainForm.ConnectionActive()) {
    m_mainForm.AppendLog(QStringLiteral("Already connected..."));
    return;
  }
  if (ui->IPEdit->text().isEmpty()) {
    m_mainForm.AppendLog(QStringLiteral("Please enter the server IP address"));
    return;
  }
  const QString portText = ui->PortEdit->text();
  if (portText.isEmpty()) {
    m_mainForm.AppendLog(QStringLiteral("Please enter the remote console port number"));
    return;
  }
  bool ok = false;
  const int port = portText.trimmed().toInt(&ok);
  if (!ok || port < 1 || port > 65535) {
    m_mainForm.Dialogs().ShowError(
        this, u'\'' + portText + QStringLiteral("' is not a valid port number."));
    return;
  }
  m_mainForm.OpenConnection(ui->IPEdit->text(), port);
}

void TConnectForm::CancelButtonClick() {
  reject();
}
