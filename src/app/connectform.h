#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class TConnectForm;
}
class TMainContext;
class TSavedPasswords;
class TServerSession;
struct TSavedConnection;
struct TVaultResult;

// Server, address, port and password entry. A saved password kept in the system keyring is
// read while the dialog stays usable; Connect pressed meanwhile waits for it.
class TConnectForm : public QDialog {
  Q_OBJECT

 public:
  // Connecting opens the session's connection.
  TConnectForm(TMainContext& context, TServerSession& session, TSavedPasswords& passwords,
               QWidget* parent);
  ~TConnectForm() override;

  // Connects elsewhere than the session: the saved name (empty when none is typed) and the
  // fields. With an opener, whether that server is connected already is the opener's to say.
  using TOpener = std::function<void(const QString& name, const QString& host, int port,
                                     const QString& password)>;
  void SetOpener(TOpener opener) { m_opener = std::move(opener); }
  // The saved name the dialog selects when it shows (empty: the last one used), asked each
  // time: with several servers, the one the window shows.
  void SetPreselection(std::function<QString()> name) { m_preselection = std::move(name); }

  // Each time the dialog is shown: the saved names, the preselected or last-used one selected,
  // its fields.
  void FormActivate();
  // The user picked a saved server: its address, port and password fill the fields.
  void ServerComboBoxSelect(int index);
  void ConnectButtonClick();
  void CancelButtonClick();

 Q_SIGNALS:
  // A connection was written to settings.ini (before it connects).
  void Saved();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SaveConnection();
  void ShowConnection(const TSavedConnection& connection, int slot);
  void PasswordRead(const TVaultResult& result);
  void ShowHint(const QString& hint);

  std::unique_ptr<Ui::TConnectForm> m_ui;
  TMainContext& m_context;
  TServerSession& m_session;
  TSavedPasswords& m_passwords;
  // The connection shown whose password is in the keyring, and what the keyring gave for it.
  QString m_keyringName;
  std::optional<QString> m_keyringPassword;
  std::unique_ptr<QObject> m_reading;  // while a read is out; results for an old one are lost
  bool m_connectWhenRead = false;
  TOpener m_opener;
  std::function<QString()> m_preselection;
};
