/*
 * Runs the connect dialog between the saved connections, the keyring and the session. Showing it
 * runs FormActivate(), which loads the names and passes the chosen connection to ShowConnection();
 * if its password is in the keyring, that starts a read which ends in PasswordRead().
 * ConnectButtonClick() checks the fields, saves them through SaveConnection() and then connects
 * with the opener, or with the session when none is set. While m_reading is set a read is out, and
 * showing another connection drops it.
 */
#include "app/connectform.h"

#include "config/appsettings.h"
#include "config/savedconnections.h"
#include "config/savedpasswords.h"
#include "session/serversession.h"
#include "ui_connectform.h"
#include "uisupport/dialogs.h"
#include "uisupport/maincontext.h"

#include <utility>

using namespace Qt::StringLiterals;

TConnectForm::TConnectForm(TMainContext& context, TServerSession& session,
                           TSavedPasswords& passwords, QWidget* parent)
    : QDialog(parent),
      m_ui(std::make_unique<Ui::TConnectForm>()),
      m_context(context),
      m_session(session),
      m_passwords(passwords) {
  m_ui->setupUi(this);
  m_ui->PasswordHintLabel->hide();
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  connect(m_ui->ConnectButton, &QPushButton::clicked, this, &TConnectForm::ConnectButtonClick);
  connect(m_ui->CancelButton, &QPushButton::clicked, this, &TConnectForm::CancelButtonClick);
  // activated comes only from the user's own choice, so setCurrentIndex() in FormActivate() does
  // not load the fields a second time.
  connect(m_ui->ServerComboBox, &QComboBox::activated, this, &TConnectForm::ServerComboBoxSelect);
}

TConnectForm::~TConnectForm() = default;

void TConnectForm::ConnectButtonClick() {
  if (!m_opener && m_context.ConnectionActive()) {
    m_context.AppendLog(u"Already connected..."_s);
    SaveConnection();
    return;
  }
  // The saved password is still on its way from the keyring: connect once it is here.
  if (m_reading && m_ui->PasswordEdit->text().isEmpty()) {
    m_connectWhenRead = true;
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
  // Text such as "abc" fails the conversion and 70000 fails the range, while " 5000 " passes
  // because the spaces are trimmed.
  if (!ok || port < 1 || port > 65535) {
    m_context.Dialogs().ShowError(this, u'\'' + portText + u"' is not a valid port number."_s);
    return;
  }
  // Saved first: a second saved server brings the fleet, and the connect goes through it.
  const QString host = m_ui->IPEdit->text();
  const QString password = m_ui->PasswordEdit->text();
  SaveConnection();
  // SaveConnection() returns nothing, so a save that fails, or is skipped for want of a name, does
  // not stop the connect.
  if (m_opener)
    m_opener(m_ui->ServerComboBox->currentText(), host, port, password);
  else
    m_session.Open(host, port, password);
}

void TConnectForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void TConnectForm::FormActivate() {
  if (!m_context.Settings().IsOpen()) return;
  const TSavedConnections saved(m_context.Settings().Ini());
  TConnectChoices choices = saved.Choices();
  // The slot has to follow the selection, since the keyring read is made by slot. A preselected
  // name that is not in the list gives -1, and the last-used connection stays.
  int slot = saved.LastConnection();
  if (const qsizetype preselected =
          m_preselection ? choices.names.indexOf(m_preselection()) : qsizetype(-1);
      preselected >= 0) {
    choices.selected = int(preselected);
    slot = int(preselected);
    choices.connection = saved.Slot(slot);
  }
  // Whatever was typed before is replaced.
  m_ui->ServerComboBox->clear();
  m_ui->ServerComboBox->addItems(choices.names);
  m_ui->ServerComboBox->setCurrentIndex(choices.selected);
  if (choices.selected < 0) m_ui->ServerComboBox->clearEditText();
  ShowConnection(choices.connection, slot);
}

void TConnectForm::ServerComboBoxSelect(int index) {
  if (!m_context.Settings().IsOpen() || index < 0) return;
  ShowConnection(TSavedConnections(m_context.Settings().Ini()).Slot(index), index);
}

void TConnectForm::ShowConnection(const TSavedConnection& connection, int slot) {
  // Destroying the context object first cuts off a read still out for the previous connection, so
  // its password cannot land in this one's field. A Connect waiting for that read is forgotten
  // too.
  m_reading.reset();
  m_connectWhenRead = false;
  m_keyringName.clear();
  m_keyringPassword.reset();
  ShowHint(QString());
  m_ui->IPEdit->setText(connection.address);
  m_ui->PortEdit->setText(connection.port);
  m_ui->PasswordEdit->setText(connection.password);
  if (!connection.inKeyring || slot < 0) return;
  m_keyringName = connection.name;
  ShowHint(u"Reading the password from the system keyring..."_s);
  m_reading = std::make_unique<QObject>();
  m_passwords.Read(slot, m_reading.get(),
                   [this](const TVaultResult& result) { PasswordRead(result); });
}

void TConnectForm::PasswordRead(const TVaultResult& result) {
  // The context goes once the call has returned.
  m_reading.release()->deleteLater();
  // Taken and cleared in one step, so whichever way this ends, no later read connects by itself.
  const bool connect = std::exchange(m_connectWhenRead, false);
  // What was typed meanwhile stays.
  if (!m_ui->PasswordEdit->text().isEmpty()) {
    ShowHint(QString());
    return;
  }
  if (result.Ok()) {
    m_keyringPassword = result.password;
    m_ui->PasswordEdit->setText(result.password);
    ShowHint(QString());
    // m_reading is already empty here, so the call goes past the waiting check even if the
    // password read is empty.
    if (connect) ConnectButtonClick();
    return;
  }
  if (result.Missing()) {
    ShowHint(
        u"The system keyring has no password for this server. Type it, and it is saved "
        "again when you connect."_s);
    return;
  }
  ShowHint(u"The system keyring did not give the password: "_s + result.reason);
}

void TConnectForm::ShowHint(const QString& hint) {
  m_ui->PasswordHintLabel->setText(hint);
  m_ui->PasswordHintLabel->setVisible(!hint.isEmpty());
}

void TConnectForm::SaveConnection() {
  const QString name = m_ui->ServerComboBox->currentText();
  if (name.isEmpty() || !m_context.Settings().IsOpen()) return;
  TSavedConnections saved(m_context.Settings().Ini());
  // No group: the dialog does not edit it, and the save keeps the one the file has.
  const TSavedConnection connection{name, m_ui->IPEdit->text(), m_ui->PortEdit->text(),
                                    m_ui->PasswordEdit->text()};
  const int existing = saved.Find(name);
  // Copied before Save() writes, because both the keep test and Saved() need the entry as it was.
  // A name not yet saved gets a default entry.
  const TSavedConnection before = existing >= 0 ? saved.Slot(existing) : TSavedConnection();
  // The keyring's password, unchanged (or not read, and nothing typed), stays where it is.
  const bool keep = before.inKeyring && name == m_keyringName &&
                    connection.password == m_keyringPassword.value_or(QString());
  // If the keyring gave "abc" and the field still holds it, keep is true; typing "xyz" makes it
  // false. When the read is unfinished or failed, an empty field counts as unchanged, so a
  // password nobody saw is not taken for a cleared one.
  const int slot = saved.Save(connection, m_ui->ServerComboBox->count(), keep);
  if (slot < 0) {
    // Without an error text the failure passes silently; either way the Saved() signal is not
    // sent.
    if (!saved.LastError().isEmpty())
      m_context.Dialogs().ShowError(
          this, u"Unable to write to "_s + m_context.Settings().FileName() + u'.');
    return;
  }
  if (!keep) m_passwords.Saved(slot, before);
  Q_EMIT Saved();
}

void TConnectForm::CancelButtonClick() {
  reject();
}
