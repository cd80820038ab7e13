#include "players/banrow.h"

QString BanHashOfRow(const QString& row) {
  static const QString kKey = QStringLiteral("Key: ");
  if (!row.startsWith(kKey)) return QString();
  const qsizetype end = row.indexOf(u' ', kKey.size());
  return row.mid(kKey.size(), end < 0 ? -1 : end - kKey.size());
}
