#include "cli/password.h"

#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const char kPasswordVariable[] = "KORVANE_PASSWORD";

std::optional<QString> ReadPasswordFile(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = u"--password-file "_s + path + u": "_s + file.errorString();
    return std::nullopt;
  }
  QByteArray line = file.readLine();
  if (line.endsWith('\n')) line.chop(1);
  if (line.endsWith('\r')) line.chop(1);
  return QString::fromUtf8(line);
}

}  // namespace

bool ResolvePassword(const TOptions& options, std::vector<TServerTarget>* targets,
                     const TPasswordPrompt& ask, QString* error) {
  const bool needPassword = std::any_of(targets->begin(), targets->end(), [](const auto& t) {
    return t.password.isEmpty() && t.problem.isEmpty();
  });
  if (!needPassword) return true;
  std::optional<QString> password;
  if (!options.passwordFile.isEmpty()) {
    password = ReadPasswordFile(options.passwordFile, error);
    if (!password) return false;
  } else if (qEnvironmentVariableIsSet(kPasswordVariable)) {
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
  for (TServerTarget& target : *targets)
    if (target.password.isEmpty()) target.password = *password;
  return true;
}
