#pragma once

#include "config/passwordvault.h"
#include "fleet/serverfleet.h"

#include <QObject>
#include <QString>

// Where a program without a window (korvane-watch) finds the password of each saved connection:
// the file named after the connection in a credentials folder (systemd's
// $CREDENTIALS_DIRECTORY) when it has one, else where the connection keeps it, settings.ini or
// the system keyring, which is never made to ask a person. A password not found is empty (the
// login is then refused) and one line says why; no line holds a password or a secret id.
class TFleetPasswords : public QObject {
  Q_OBJECT

 public:
  // An empty folder: no credentials.
  explicit TFleetPasswords(const QString& credentialsFolder, QObject* parent = nullptr);

  TServerFleet::TPasswordSource Source();

  // The credential file of a connection; empty when the name cannot be one file's name in the
  // folder (a '/', "." or "..") or there is no folder.
  QString CredentialPath(const QString& name) const;

 Q_SIGNALS:
  void Notice(const QString& line);

 private:
  void Find(const TSavedConnection& connection, QObject* context,
            std::function<void(QString)> done);

  QString m_folder;
  TPasswordVault m_vault;
};
