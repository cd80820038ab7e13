/*
 * Splits the map file into entries by hand, converting each line's bytes with FromWire.
 */
#include "maps/localmaps.h"

#include "rcon/wire.h"

#include <QFile>

bool ReadLocalMaps(const QString& path, QStringList* entries, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = file.exists() ? file.errorString() : QStringLiteral("File not found");
    return false;
  }
  const QByteArray content = file.readAll();
  // Cleared after the open succeeds, so a failed open leaves the caller's entries untouched.
  entries->clear();
  qsizetype start = 0;
  while (start < content.size()) {
    qsizetype end = content.indexOf('\n', start);
    if (end < 0) end = content.size();
    QByteArrayView line = QByteArrayView(content).sliced(start, end - start);
    if (line.endsWith('\r')) line.chop(1);
    entries->append(FromWire(line));
    // A final line end adds no entry, as start then equals the size.
    start = end + 1;
  }
  return true;
}
