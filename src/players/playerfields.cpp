/*
 * Splits one player row into its fields by fixed markers, and gives nothing at all when the row
 * does not fit. The ID is read first, then the end of the name is found from the bot ending or the
 * last address marker. Clan tag and name are cut from what lies between.
 */
#include "players/playerfields.h"

using namespace Qt::StringLiterals;

std::optional<TPlayerFields> ParsePlayerRow(const QString& row) {
  static const QString kId = u"Id:"_s;
  static const QString kDash = u" - "_s;
  static const QString kRemote = u" is remote ip: "_s;
  static const QString kBot = u" is local. is an AI bot."_s;
  static const QString kArrow = u" ->"_s;
  static const QString kHash = u"CD-key hash:"_s;

  if (!row.startsWith(kId)) return std::nullopt;
  const qsizetype dash = row.indexOf(kDash, kId.size());
  if (dash < 0) return std::nullopt;
  TPlayerFields fields;
  bool ok = false;
  fields.id = row.mid(kId.size(), dash - kId.size()).trimmed().toInt(&ok);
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
    // Searched from the end of the address, so the same words inside a name are not taken for the
    // marker.
    const qsizetype hash = row.indexOf(kHash, addressEnd);
    if (hash >= 0) {
      fields.keyHash = row.mid(hash + kHash.size()).trimmed();
    } else if (row.mid(addressEnd).trimmed() != kArrow.trimmed() &&
               !row.mid(addressEnd).trimmed().isEmpty()) {
      return std::nullopt;
    }
  }
  // Catches a bot row whose ending shares its blank with the " - " marker: nameEnd is then one
  // less than nameStart.
  if (nameEnd < nameStart) return std::nullopt;

  const QString whole = row.mid(nameStart, nameEnd - nameStart);
  // Only the first blank splits: "AB Big Hawk" gives the tag "AB" and the name "Big Hawk".
  const qsizetype blank = whole.indexOf(u' ');
  if (blank < 0) {
    fields.name = whole;
  } else {
    fields.clanTag = whole.left(blank);
    fields.name = whole.mid(blank + 1);
  }
  return fields;
}
