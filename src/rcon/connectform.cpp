/*
 * Checks the entered address and port and passes them with the password to the main context, which
 * is asked to open the connection. The first failed check ends the click with a log line or an
 * error box, and the entries stay as typed.
 */
#include "rcon/connectform.h"

#include "common/dialogs.h"
#include "common/maincontext.h"
#include "ui_connectform.h"

TConnectForm::TConnectForm(TMainContext& context, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TConnectForm>()), m_context(context) {
  ui->setupUi(this);
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  connect(ui->ConnectButton, &QPushButton::clicked, this, &TConnectForm::ConnectButtonClick);
  connect(ui->CancelButton, &QPushButton::clicked, this, &TConnectForm::CancelButtonClick);
}

TConnectForm::~TConnectForm() = default;

void TConnectForm::ConnectButtonClick() {
  if (m_context.ConnectionActive()) {
    m_context.AppendLog(QStringLiteral("Already connected..."));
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
  // Spaces around the number are accepted, but "80x" leaves ok false, and 0 and 65536 fall outside
  // the range.
  if (!ok || port < 1 || port > 65535) {
    m_context.Dialogs().ShowError(
        this, u'\'' + portText + QStringLiteral("' is not a valid port number."));
    return;
  }
  // The address goes on as typed; only emptiness was checked.
  m_context.OpenConnection(ui->IPEdit->text(), port, ui->PasswordEdit->text());
}

void TConnectForm::CancelButtonClick() {
  reject();
}
