#include "players/playerrow.h"

#include "rcon/protocol.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {
constexpr QLatin1StringView kIdMarker(Rcon::kPlayersStart);
const QString kDash = u" - "_s;
const QString kRemoteIp = u"is remote ip:"_s;
const QString kLocal = u" is local."_s;
const QString kAiBot = u" is an AI bot."_s;
const QString kArrow = u" ->"_s;
const QString kKeyHashMarker = u"CD-key hash:"_s;

// The player ID of a row for ordering; rows without one sort last.
int SortKey(const QString& row) {
  if (!row.startsWith(kIdMarker)) return INT_MAX;
  bool ok = false;
  const int id =
      row.mid(kIdMarker.size(), row.indexOf(u'-') - kIdMarker.size()).trimmed().toInt(&ok);
  return ok ? id : INT_MAX;
}
}  // namespace

QStringList PairPlayerLines(const QStringList& lines) {
  QStringList rows;
  rows.reserve(lines.size());
  QString first;  // an entry's first line still waiting for its second
  bool waiting = false;
  for (const QString& line : lines) {
    if (line.startsWith(kIdMarker)) {
      if (waiting) rows.append(first);
      first = line;
      waiting = true;
    } else if (waiting) {
      rows.append(first + line);
      waiting = false;
    } else {
      rows.append(line);
    }
  }
  if (waiting) rows.append(first);
  return rows;
}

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
  const qsizetype remote = row.indexOf(kRemoteIp);
  // A whole row has its "-" at index 7, so the name is everything up to the blank before
  // "is remote ip:".
  const qsizetype length = remote + 1 - 11;
  if (length <= 0) return QString();
  return row.mid(dash + 2, length);
}

QString CompletionNameOfRow(const QString& row) {
  QString name = PlayerNameOfRow(row).trimmed();
  // A bot's row has no address: "Id: 17 -  Hawk is local. is an AI bot."
  if (name.isEmpty() && row.contains(kLocal))
    name = row.mid(row.indexOf(u'-') + 1).section(kLocal, 0, 0).trimmed();
  return name;
}

QString KeyHashOfRow(const QString& row) {
  const qsizetype marker = row.indexOf(kKeyHashMarker);
  return marker < 0 ? QString() : row.mid(marker + kKeyHashMarker.size()).trimmed();
}

bool PunkBusterSlot(const QString& idText, int* slot) {
  bool ok = false;
  const int id = idText.trimmed().toInt(&ok, 10);
  // The largest int has no slot after it.
  if (!ok || id == std::numeric_limits<int>::max()) return false;
  *slot = id + 1;
  return true;
}

std::optional<TPlayerFields> ParsePlayerRow(const QString& row) {
  static const QString kRemote = u' ' + kRemoteIp + u' ';
  static const QString kBot = kLocal + kAiBot;

  if (!row.startsWith(kIdMarker)) return std::nullopt;
  const qsizetype dash = row.indexOf(kDash, kIdMarker.size());
  if (dash < 0) return std::nullopt;
  TPlayerFields fields;
  bool ok = false;
  fields.id = row.mid(kIdMarker.size(), dash - kIdMarker.size()).trimmed().toInt(&ok);
  if (!ok) return std::nullopt;

  const qsizetype nameStart = dash + kDash.size();
  qsizetype nameEnd = -1;
  if (row.endsWith(kBot)) {
    fields.bot = true;
    nameEnd = row.size() - kBot.size();
  } else {
    // A name may hold almost anything; the address never holds a blank, so the last marker is
    // the real one.
    nameEnd = row.lastIndexOf(kRemote);
    if (nameEnd < nameStart) return std::nullopt;
    const qsizetype addressStart = nameEnd + kRemote.size();
    qsizetype addressEnd = row.indexOf(u' ', addressStart);
    if (addressEnd < 0) addressEnd = row.size();
    fields.address = row.mid(addressStart, addressEnd - addressStart);
    const qsizetype hash = row.indexOf(kKeyHashMarker, addressEnd);
    if (hash >= 0) {
      fields.keyHash = row.mid(hash + kKeyHashMarker.size()).trimmed();
    } else if (row.mid(addressEnd).trimmed() != kArrow.trimmed() &&
               !row.mid(addressEnd).trimmed().isEmpty()) {
      return std::nullopt;
    }
  }
  if (nameEnd < nameStart) return std::nullopt;

  const QString whole = row.mid(nameStart, nameEnd - nameStart);
  const qsizetype blank = whole.indexOf(u' ');
  if (blank < 0) {
    fields.name = whole;
  } else {
    fields.clanTag = whole.left(blank);
    fields.name = whole.mid(blank + 1);
  }
  return fields;
}

QList<TSeenPlayer> SeenPlayersOfLines(const QStringList& lines) {
  QList<TSeenPlayer> seen;
  for (const QString& row : PairPlayerLines(lines)) {
    const std::optional<TPlayerFields> fields = ParsePlayerRow(row);
    if (!fields || fields->keyHash.isEmpty()) continue;
    const QString name =
        fields->clanTag.isEmpty() ? fields->name : fields->clanTag + u' ' + fields->name;
    seen.append({fields->keyHash, name, fields->address});
  }
  return seen;
}
