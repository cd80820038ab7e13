/*
 * Reads, writes and removes a PostgreSQL store's password in the system keyring. The vault answers
 * through a callback, so both functions run a local event loop until it comes and look synchronous
 * to the caller; other events can be handled meanwhile.
 */
#include "store/storepassword.h"

#include "config/passwordvault.h"

#include <QEventLoop>

using namespace Qt::StringLiterals;

// The entry is found by this text, so changing it, or Display(), loses sight of passwords already
// saved.
QString StorePasswordSecretId(const TStoreLocation& location) {
  return u"store "_s + location.Display();
}

QString StorePasswordLabel(const TStoreLocation& location) {
  return u"Korvane: player store "_s + location.Display();
}

std::optional<QString> StorePasswordFromKeyring(const TStoreLocation& location, bool promptAllowed,
                                                QString* notice) {
  // Set but empty also counts as set, and the keyring is then not asked.
  if (location.kind != TStoreKind::PostgreSQL || qEnvironmentVariableIsSet("PGPASSWORD"))
    return std::nullopt;
  TPasswordVault vault;
  vault.SetPromptAllowed(promptAllowed);
  QEventLoop loop;
  std::optional<TVaultResult> result;
  vault.Read(StorePasswordSecretId(location), &loop, [&](const TVaultResult& read) {
    result = read;
    loop.quit();
  });
  loop.exec();
  if (result && result->Ok()) return result->password;
  *notice = u"The system keyring did not give the player store's password: %1"_s.arg(
      result ? result->reason : u"no answer"_s);
  return std::nullopt;
}

void SaveStorePassword(const TStoreLocation& location, const QString& password,
                       const std::function<void(const QString& failure)>& done) {
  TPasswordVault vault;
  QEventLoop loop;
  QString failure;
  // Captures locals by reference, which stay alive because exec() below blocks until this has run.
  const auto finished = [&](const TVaultResult& result) {
    if (!result.Ok()) failure = result.reason;
    loop.quit();
  };
  if (password.isEmpty())
    vault.Remove(StorePasswordSecretId(location), &loop, finished);
  else
    vault.Write(StorePasswordSecretId(location), StorePasswordLabel(location), password, &loop,
                finished);
  loop.exec();
  done(failure);
}
