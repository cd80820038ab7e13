/*
 * Reads the first line as UTF-8, dropping the LF before the CR, so LF and CRLF files give the same
 * secret.
 */
#include "config/secretfile.h"

#include <QFile>

using namespace Qt::StringLiterals;

std::optional<QString> ReadSecretFile(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = path + u": "_s + file.errorString();
    return std::nullopt;
  }
  QByteArray line = file.readLine();
  if (line.endsWith('\n')) line.chop(1);
  if (line.endsWith('\r')) line.chop(1);
  return QString::fromUtf8(line);
}
