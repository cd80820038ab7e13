#include "players/playerrow.h"

#include "rcon/protocol.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {
constexpr QLatin1StringView kIdMarker(Rcon::kPlayersStart);

// The player ID of a row for ordering; rows without one sort last.
int SortKey(const QString& row) {
  if (!row.startsWith(kIdMarker)) return INT_MAX;
  bool ok = false;
  const int id =
      row.mid(kIdMarker.size(), row.indexOf(u'-') - kIdMarker.size()).trimmed().toInt(&ok);
  return ok ? id : INT_MAX;
}
}  // namespace

void SortPlayerRows(QStringList& rows) {
  std::stable_sort(rows.begin(), rows.end(),
                   [](const QString& a, const QString& b) { return SortKey(a) < SortKey(b); });
}

QString PlayerIdOfRow(const QString& row) {
  // The ID stands between "Id: " and the blank before the row's first "-".
  const qsizetype dash = row.indexOf(u'-');
  const QString head = dash >= 1 ? row.left(dash - 1) : row;
  const QString idText = head.mid(4);
  // A row cut from the middle of an entry ends its ID text in the "C" of "CD-key".
  const qsizetype c = idText.indexOf(u'C');
  if (c + 1 == idText.size()) return QString();
  return idText;
}

QString PlayerNameOfRow(const QString& row) {
  const qsizetype dash = row.indexOf(u'-');
  const qsizetype remote = row.indexOf(kPlayerRemoteIp);
  // A whole row has its "-" at index 7, so the name is everything up to the blank before
  // "is remote ip:".
  const qsizetype length = remote + 1 - 11;
  if (length <= 0) return QString();
  return row.mid(dash + 2, length);
}

QString CompletionNameOfRow(const QString& row) {
  QString name = PlayerNameOfRow(row).trimmed();
  // A bot's row has no address: "Id: 17 -  Hawk is local. is an AI bot."
  if (name.isEmpty() && row.contains(kPlayerLocal))
    name = row.mid(row.indexOf(u'-') + 1).section(kPlayerLocal, 0, 0).trimmed();
  return name;
}

QString KeyHashOfRow(const QString& row) {
  const qsizetype marker = row.indexOf(kPlayerKeyHash);
  return marker < 0 ? QString() : row.mid(marker + kPlayerKeyHash.size()).trimmed();
}

bool PunkBusterSlot(const QString& idText, int* slot) {
  bool ok = false;
  const int id = idText.trimmed().toInt(&ok, 10);
  // The largest int has no slot after it.
  if (!ok || id == std::numeric_limits<int>::max()) return false;
  *slot = id + 1;
  return true;
}
