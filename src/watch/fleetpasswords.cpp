/*
 * Finds the password of a saved connection and hands it to a callback. Source wraps Find as the
 * function a fleet calls; Find looks for a credential file, then takes the password held in the
 * connection, or asks the keyring when the connection is marked as kept there. The first place
 * that applies settles the search, even when it yields nothing.
 */
#include "watch/fleetpasswords.h"

#include "config/secretfile.h"

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

using namespace Qt::StringLiterals;

TFleetPasswords::TFleetPasswords(const QString& credentialsFolder, QObject* parent)
    : QObject(parent), m_folder(credentialsFolder) {
  // Nobody is there to unlock a keyring.
  m_vault.SetPromptAllowed(false);
}

QString TFleetPasswords::CredentialPath(const QString& name) const {
  // A name such as "eu/1" gives an empty path, and Find then goes on to the connection's own
  // place.
  if (m_folder.isEmpty() || name.isEmpty() || name == u"."_s || name == u".."_s ||
      name.contains(u'/') || name.contains(QChar(0)))
    return {};
  return QDir(m_folder).filePath(name);
}

TServerFleet::TPasswordSource TFleetPasswords::Source() {
  // The function keeps this object's address, so it must not be called once the object is gone.
  return [this](const TSavedConnection& connection, QObject* context,
                std::function<void(QString)> done) { Find(connection, context, std::move(done)); };
}

void TFleetPasswords::Find(const TSavedConnection& connection, QObject* context,
                           std::function<void(QString)> done) {
  const QString path = CredentialPath(connection.name);
  if (!path.isEmpty() && QFileInfo::exists(path)) {
    QString error;
    const std::optional<QString> password = ReadSecretFile(path, &error);
    // A file that exists but cannot be read still ends the search, with an empty password.
    if (!password) Q_EMIT Notice(connection.name + u": the credential is unreadable: "_s + error);
    // Answered through the event loop, as the keyring's are.
    QMetaObject::invokeMethod(
        context, [done = std::move(done), password] { done(password.value_or(QString())); },
        Qt::QueuedConnection);
    return;
  }
  if (!connection.inKeyring) {
    QMetaObject::invokeMethod(
        context, [done = std::move(done), password = connection.password] { done(password); },
        Qt::QueuedConnection);
    return;
  }
  // Copied, since the keyring may answer after the caller's connection is gone.
  const QString name = connection.name;
  m_vault.Read(connection.secretId, context, [this, name, done](const TVaultResult& result) {
    if (result.Missing())
      Q_EMIT Notice(name + u": the system keyring has no saved password"_s);
    else if (!result.Ok())
      Q_EMIT Notice(name + u": the system keyring did not give the saved password: "_s +
                    result.reason);
    done(result.password);
  });
}
