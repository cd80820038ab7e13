#pragma once

#include "config/passwordvault.h"
#include "config/savedconnections.h"

#include <QObject>
#include <QString>

#include <functional>

class TAppSettings;

// Where the saved connections' passwords live, settings.ini or the system keyring as
// [Settings] SavePasswordsIn says, and moving them there carefully:
// - into the keyring: the password is written, read back and compared; only then are the
//   file's "password" blanked and "SecretId" and "PasswordStore=keyring" set, in one write.
//   A failed step leaves the file exactly as it was.
// - back into the file: the password is read from the keyring and written to the file; the
//   keyring entry is deleted only after that write succeeded.
// A connection changed in the file meanwhile (the dialog saved it again) is left to the newer
// save. Each failure gives one line through Notice; none names a password or a secret id.
class TSavedPasswords : public QObject {
  Q_OBJECT

 public:
  explicit TSavedPasswords(TAppSettings& settings, QObject* parent = nullptr);

  TPasswordVault& Vault() { return m_vault; }

  // The password of slot N: from the file at once, or read from the keyring. A missing entry
  // (deleted in a keyring manager) comes back as Missing; nothing is changed for it.
  void Read(int slot, QObject* context, TPasswordVault::TDone done);

  // After the dialog saved slot N (before: the slot as it was): the password typed goes to
  // the keyring, or, when passwords stay in the file, an entry the keyring held for the slot
  // is deleted.
  void Saved(int slot, const TSavedConnection& before);

  // Brings the password of slot N where SavePasswordsIn says; done gets whether it is there.
  void Place(int slot, std::function<void(bool)> done = {});
  // Place() for every saved connection, one at a time, then PlacedAll. A run already going
  // is asked to go round once more.
  void PlaceAll();
  bool Placing() const { return m_placing; }

  // The line for a failed write to the keyring.
  static QString UnavailableText(const QString& reason);
  // The label a person sees in their keyring manager.
  static QString Label(const TSavedConnection& connection);

 Q_SIGNALS:
  void Notice(const QString& line);
  void PlacedAll();

 private:
  void ToKeyring(int slot, const TSavedConnection& before, std::function<void(bool)> done);
  void ToFile(int slot, const TSavedConnection& before, std::function<void(bool)> done);
  void PlaceNext();
  void Say(const QString& line);

  TAppSettings& m_settings;
  TPasswordVault m_vault;
  bool m_placing = false;
  bool m_again = false;
  int m_next = 0;
  QStringList m_said;  // lines of this run already given
};
