/*
 * Turns players, bans and maps into the text rows a console client receives, and recognises which
 * console line asks for which listing. The three listing functions walk the lists they are given,
 * write numbers through AppendNumber, and return a lone line feed when a list is empty.
 * EndlessRows writes rows in the same layouts from a running number alone, so it needs no stored
 * lists. Nothing here keeps state between calls.
 */
#include "listings.h"

#include "consoleparse.h"

namespace Sim {

namespace {

// Appending digits by hand keeps the million-row ban listing free of temporary strings.
void AppendNumber(QByteArray& out, qint64 value, int width = 0) {
  // Digits come out lowest first, so the buffer fills from its end backwards: 507 stores 7, then
  // 0, then 5. The longest qint64 takes 20 characters with its sign, so 24 is enough.
  char buffer[24];
  char* end = buffer + sizeof buffer;
  char* p = end;
  const bool negative = value < 0;
  // Negating after the cast to unsigned keeps the lowest qint64 well defined, since its magnitude
  // does not fit in a qint64.
  quint64 magnitude = negative ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
  // The test comes after the first digit so that zero still prints as "0".
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) *--p = '-';
  // The sign counts towards the width. With width 3, 7 gets two blanks in front, while 1234 gets
  // none and is not cut.
  for (qsizetype pad = width - (end - p); pad > 0; --pad) out.append(' ');
  out.append(p, end - p);
}

}  // namespace

TListKind ListKindOf(QByteArrayView line) {
  // A line without any word gives an empty name here and so ends as None.
  const QByteArray name = Tokenize(line).value(0).toLower();
  if (name == "admin.listplayers") return TListKind::Players;
  if (name == "admin.listbannedkeys") return TListKind::Bans;
  if (name == "maplist.list") return TListKind::Maps;
  return TListKind::None;
}

QByteArray PlayerListing(const QList<TSimPlayer>& players) {
  if (players.isEmpty()) return "\n";
  QByteArray out;
  for (const TSimPlayer& player : players) {
    out.append("Id:");
    AppendNumber(out, player.id, 3);
    out.append(" - ").append(player.clanTag).append(' ').append(player.name);
    // A bot's row ends here, so its address and key hash are not printed even when set.
    if (player.bot) {
      out.append(" is local. is an AI bot.\n");
      continue;
    }
    out.append(" is remote ip: ").append(player.address);
    if (player.keyHash.isEmpty()) {
      out.append('\n');
    } else {
      out.append(" ->\n         CD-key hash: ").append(player.keyHash).append(" \n");
    }
  }
  return out;
}

QByteArray BanListing(const std::vector<TSimBan>& bans) {
  if (bans.empty()) return "\n";
  static constexpr QByteArrayView kKey = "Key: ";
  static constexpr QByteArrayView kPerm = " Perm\n";
  static constexpr QByteArrayView kRound = " Round\n";
  static constexpr QByteArrayView kTimed = " Time Left: ";
  qsizetype total = 0;
  // Beside the key, the longest row needs 5 + 12 + 1 = 18 characters for its fixed text, which
  // leaves 18 for the seconds. One allocation then normally serves the whole listing.
  for (const TSimBan& ban : bans) total += ban.key.size() + 36;
  QByteArray out;
  out.reserve(total);
  for (const TSimBan& ban : bans) {
    out.append(kKey).append(ban.key);
    switch (ban.kind) {
      case TBanKind::Perm:
        out.append(kPerm);
        break;
      case TBanKind::Round:
        out.append(kRound);
        break;
      case TBanKind::Timed:
        out.append(kTimed);
        AppendNumber(out, ban.secondsLeft);
        out.append('\n');
        break;
    }
  }
  return out;
}

QByteArray MapListing(const QList<TSimMap>& rotation) {
  if (rotation.isEmpty()) return "\n";
  QByteArray out;
  for (qsizetype i = 0; i < rotation.size(); ++i) {
    const TSimMap& map = rotation[i];
    AppendNumber(out, i);
    out.append(": \"").append(map.name).append("\" ").append(map.mode);
    // Size 0 stands for no size: the row then ends after the mode, without a trailing blank.
    if (map.size != 0) {
      out.append(' ');
      AppendNumber(out, map.size);
    }
    out.append('\n');
  }
  return out;
}

QByteArray EndlessRows(TListKind kind, qint64 first, int count) {
  static constexpr int kSizes[] = {64, 32, 16};
  QByteArray out;
  // Batches join without gaps when the caller advances first by count: 200 with a count of 200
  // gives rows 200 to 399, and the next call starts at 400.
  for (qint64 n = first; n < first + count; ++n) {
    switch (kind) {
      case TListKind::None:
        return out;
      case TListKind::Players:
        out.append("Id:");
        AppendNumber(out, n, 3);
        out.append(" -  Player ");
        AppendNumber(out, n);
        out.append(" is remote ip: 203.0.113.");
        // The last address part stays within 1 to 254: row 253 gives 254 and row 254 starts again
        // at 1.
        AppendNumber(out, 1 + n % 254);
        out.append(':');
        AppendNumber(out, 1024 + n % 60000);
        out.append(" ->\n         CD-key hash: ").append(GeneratedPlayerKey(n)).append(" \n");
        break;
      case TListKind::Bans:
        out.append("Key: ").append(GeneratedBanKey(n));
        out.append(n % 3 == 0 ? " Perm\n" : n % 3 == 1 ? " Round\n" : " Time Left: 3600\n");
        break;
      case TListKind::Maps:
        AppendNumber(out, n);
        out.append(": \"").append(KnownMaps()[n % KnownMaps().size()]).append("\" gpm_cq ");
        AppendNumber(out, kSizes[n % 3]);
        out.append('\n');
        break;
    }
  }
  return out;
}

}  // namespace Sim
