/*
 * Fills in the missing passwords of the server targets, in two passes over the same list.
 * ReadKeyringPasswords looks up saved connections and waits in a local event loop for the vault's
 * answers. ResolvePassword then finds one password and gives it to the targets still without one,
 * so the keyring has to be read first.
 */
#include "cli/password.h"

#include "cli/output.h"
#include "cli/targets.h"
#include "config/passwordvault.h"
#include "config/savedconnections.h"
#include "config/secretfile.h"

#include <QEventLoop>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const char kPasswordVariable[] = "KORVANE_PASSWORD";

std::optional<QString> ReadPasswordFile(const QString& path, QString* error) {
  std::optional<QString> password = ReadSecretFile(path, error);
  if (!password) *error = u"--password-file "_s + *error;
  return password;
}

}  // namespace

void ReadKeyringPasswords(const TOptions& options, std::vector<TServerTarget>* targets,
                          bool terminal) {
  // Targets given only by --host have no saved connection to look up.
  const bool saved =
      !options.serversFile.isEmpty() || options.all || !options.serverNames.isEmpty();
  if (!saved) return;
  QString error;
  const QList<TSavedConnection> connections = SavedConnections(ServersFile(options), &error);
  // An unreadable servers file ends this pass without a message; the targets keep their empty
  // passwords for ResolvePassword.
  if (!error.isEmpty()) return;
  TPasswordVault vault;
  vault.SetPromptAllowed(terminal);
  QEventLoop loop;
  int waiting = 0;
  for (TServerTarget& target : *targets) {
    if (!target.password.isEmpty() || !target.problem.isEmpty()) continue;
    const auto found =
        std::find_if(connections.begin(), connections.end(),
                     [&](const TSavedConnection& c) { return c.name == target.name; });
    if (found == connections.end() || !found->inKeyring) continue;
    // Counts the answers still due: with two reads it goes 2, 1, 0, and the last answer ends the
    // loop. The callback holds references to the target, the counter and the loop, so the vector
    // must not be resized and this function must not return before every answer is in.
    ++waiting;
    vault.Read(found->secretId, &loop, [&target, &waiting, &loop](const TVaultResult& result) {
      if (result.Ok()) {
        target.password = result.password;
      } else if (result.Missing()) {
        TOutput::Err(target.name + u": the system keyring has no saved password"_s);
      } else {
        TOutput::Err(target.name + u": the system keyring did not give the saved password: "_s +
                     result.reason);
      }
      if (--waiting == 0) loop.quit();
    });
  }
  // Every job ends within its own timeout.
  if (waiting > 0) loop.exec();
}

bool ResolvePassword(const TOptions& options, std::vector<TServerTarget>* targets,
                     const TPasswordPrompt& ask, QString* error) {
  // Targets with a problem do not count, so a list of nothing but those needs no password source.
  const bool needPassword = std::any_of(targets->begin(), targets->end(), [](const auto& t) {
    return t.password.isEmpty() && t.problem.isEmpty();
  });
  if (!needPassword) return true;
  std::optional<QString> password;
  // The first source present decides: a password file that cannot be read is an error, with no
  // fall back to the variable or the prompt.
  if (!options.passwordFile.isEmpty()) {
    password = ReadPasswordFile(options.passwordFile, error);
    if (!password) return false;
  } else if (qEnvironmentVariableIsSet(kPasswordVariable)) {
    // A variable set to an empty string still counts as set, so no prompt follows.
    password = qEnvironmentVariable(kPasswordVariable);
  } else {
    password = ask();
    if (!password) {
      *error =
          u"no password: set KORVANE_PASSWORD, use --password-file FILE, or run on "
          "a terminal"_s;
      return false;
    }
  }
  // One password serves every target left empty; those filled from the servers file or the keyring
  // keep their own.
  for (TServerTarget& target : *targets)
    if (target.password.isEmpty()) target.password = *password;
  return true;
}
