/*
 * Turns the raw lines of a player list into records in two steps: PairPlayerLines joins the lines
 * of an entry into one row, then ParsePlayerRow cuts that row at its fixed marker texts.
 * ParsePlayerList runs both and drops the rows that do not parse.
 */
#include "rcon/playerlist.h"

#include "rcon/protocol.h"

namespace {
constexpr QLatin1StringView kIdMarker(Rcon::kPlayersStart);
const QString kDash = u" - "_s;
const QString kAiBot = u" is an AI bot."_s;
const QString kArrow = u" ->"_s;
}  // namespace

QStringList PairPlayerLines(const QStringList& lines) {
  QStringList rows;
  rows.reserve(lines.size());
  QString first;  // an entry's first line still waiting for its second
  bool waiting = false;
  for (const QString& line : lines) {
    if (line.startsWith(kIdMarker)) {
      // Two first lines in succession: the earlier entry becomes a row of its own instead of
      // swallowing the next.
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

std::optional<TPlayerFields> ParsePlayerRow(const QString& row) {
  static const QString kRemote = u' ' + kPlayerRemoteIp + u' ';
  static const QString kBot = kPlayerLocal + kAiBot;

  if (!row.startsWith(kIdMarker)) return std::nullopt;
  // The first dash after the marker ends the id, so a later one stays in the name: "Id: 7 - A - B"
  // gives id 7.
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
    // Searched from the end of the address, so a name holding this text is not taken for the hash.
    const qsizetype hash = row.indexOf(kPlayerKeyHash, addressEnd);
    if (hash >= 0) {
      fields.keyHash = row.mid(hash + kPlayerKeyHash.size()).trimmed();
    } else if (row.mid(addressEnd).trimmed() != kArrow.trimmed() &&
               !row.mid(addressEnd).trimmed().isEmpty()) {
      return std::nullopt;
    }
  }
  // A bot's row can still fail here: in "Id: 17 - is local. is an AI bot." both markers share one
  // blank, so nameEnd is 8 and nameStart 9.
  if (nameEnd < nameStart) return std::nullopt;

  const QString whole = row.mid(nameStart, nameEnd - nameStart);
  // "Tag My Name" gives the tag "Tag" and the name "My Name".
  const qsizetype blank = whole.indexOf(u' ');
  if (blank < 0) {
    fields.name = whole;
  } else {
    fields.clanTag = whole.left(blank);
    fields.name = whole.mid(blank + 1);
  }
  return fields;
}

QList<TPlayerFields> ParsePlayerList(const QStringList& lines) {
  QList<TPlayerFields> players;
  players.reserve(lines.size() / 2 + 1);
  for (const QString& row : PairPlayerLines(lines))
    if (std::optional<TPlayerFields> fields = ParsePlayerRow(row))
      players.append(std::move(*fields));
  return players;
}
