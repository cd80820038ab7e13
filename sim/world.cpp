/*
 * Produces the players, bans and maps for a simulated server, either generated from a count and a
 * world number or, for players, read from a file. The generators use neither clock nor random
 * source: keys come from HexKey, which runs Mix over a salt and a number, and the rest follows
 * from the loop index and the world.
 */
#include "world.h"

#include "simoptions.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <iterator>

using namespace Qt::StringLiterals;

namespace Sim {

namespace {

// The SplitMix64 step. The unsigned arithmetic is meant to wrap, and each operation can be undone,
// so different inputs give different outputs.
quint64 Mix(quint64 x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// A stable 32-digit hex key for a number, so generated data is the same on every run.
QByteArray HexKey(quint64 salt, quint64 n) {
  static constexpr char kHex[] = "0123456789abcdef";
  char key[32];
  // Number 3 uses the inputs 6 and 7, number 4 uses 8 and 9. As no two numbers share an input and
  // Mix is one-to-one, keys under one salt do not repeat.
  const quint64 halves[2] = {Mix(salt ^ (n * 2)), Mix(salt ^ (n * 2 + 1))};
  for (int h = 0; h < 2; ++h) {
    for (int d = 0; d < 16; ++d) key[h * 16 + d] = kHex[(halves[h] >> (60 - 4 * d)) & 0x0F];
  }
  return QByteArray(key, 32);
}

// Two different salts keep player n and ban n from getting the same key.
constexpr quint64 kPlayerSalt = 0x504c415945525321ULL;
constexpr quint64 kBanSalt = 0x42414e4b45595321ULL;

}  // namespace

QByteArray GeneratedPlayerKey(qint64 n) {
  return HexKey(kPlayerSalt, quint64(n));
}

QByteArray GeneratedBanKey(qint64 n) {
  return HexKey(kBanSalt, quint64(n));
}

QList<TSimPlayer> GenerateRoster(int count, int world) {
  static const char* const kNames[] = {"Sgt Pepper", "Viper-1",   "Hawk",     "Ghost Rider",
                                       "Nomad",      "x-Ray One", "Blue Fox", "Tango",
                                       "Mad Dog",    "Red-Eye",   "Kilo",     "Night Owl"};
  static const char* const kTags[] = {"[KRV]", "=DOG=", "{SAS}", "-X-"};
  constexpr int kNameCount = int(std::size(kNames));
  QList<TSimPlayer> players;
  // A count above kMaxPlayers is cut to it; zero or less gives an empty roster.
  for (int i = 0; i < std::min(count, kMaxPlayers); ++i) {
    TSimPlayer player;
    player.id = i;
    player.name = kNames[i % kNameCount];
    // The 12 names are reused with a number: i = 12 gives "Sgt Pepper2", i = 24 "Sgt Pepper3".
    if (i >= kNameCount) player.name += QByteArray::number(i / kNameCount + 1);
    // Cycle through every kind of listing entry: tagged, tagless, bot, without key hash.
    const int kind = i % 5;
    if (kind == 0 || kind == 3) player.clanTag = kTags[i % 4];
    player.bot = kind == 2;
    if (!player.bot) {
      // World 258 gives "10.1.2.", from 258 >> 8 = 1 and 258 & 0xFF = 2.
      const QByteArray host = world == 0 ? QByteArray("203.0.113.")
                                         : "10." + QByteArray::number(world >> 8) + '.' +
                                               QByteArray::number(world & 0xFF) + '.';
      // With i at most 63, the last part of the address stays within 10 to 73. The key stride of
      // 256 per world must stay at least kMaxPlayers, or worlds would share keys.
      player.address = host + QByteArray::number(10 + i) + ':' + QByteArray::number(49152 + i * 7);
      // Past world 0's players, so the worlds' keys never meet.
      if (kind != 3) player.keyHash = GeneratedPlayerKey(qint64(world) * 256 + i);
    }
    players.append(player);
  }
  return players;
}

bool ReadPlayersFile(const QString& path, QList<TSimPlayer>* players, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = u"cannot read players file %1: %2"_s.arg(path, file.errorString());
    return false;
  }
  const QList<QByteArray> lines = file.readAll().split('\n');
  // Collected here and handed over only at the end, so a failure leaves *players as it was.
  QList<TSimPlayer> result;
  QSet<int> ids;
  for (qsizetype n = 0; n < lines.size(); ++n) {
    QByteArray line = lines[n];
    if (line.endsWith('\r')) line.chop(1);
    const auto fail = [&](const QString& why) {
      *error = u"players file %1, line %2: %3"_s.arg(path).arg(n + 1).arg(why);
      return false;
    };
    // Also passes over the empty last piece that split yields when the file ends in a line feed.
    if (line.trimmed().isEmpty() || line.trimmed().startsWith('#')) continue;
    const QList<QByteArray> fields = line.split('|');
    // The hash may be left out with its bar: "17||Hawk|bot" reads the same as "17||Hawk|bot|".
    if (fields.size() != 4 && fields.size() != 5) {
      return fail(u"want id|clan tag|name|ip:port or bot|CD-key hash"_s);
    }
    TSimPlayer player;
    bool ok = false;
    player.id = fields[0].trimmed().toInt(&ok);
    if (!ok || player.id < 0 || player.id > 255) return fail(u"id not 0..255"_s);
    if (ids.contains(player.id)) return fail(u"id used twice"_s);
    ids.insert(player.id);
    player.clanTag = fields[1].trimmed();
    player.name = fields[2];
    if (player.name.trimmed().isEmpty()) return fail(u"empty name"_s);
    const QByteArray address = fields[3].trimmed();
    player.bot = address.compare("bot", Qt::CaseInsensitive) == 0;
    if (!player.bot) {
      if (address.isEmpty()) return fail(u"empty address"_s);
      player.address = address;
    }
    if (fields.size() == 5) player.keyHash = fields[4].trimmed();
    result.append(player);
    // Tested after the append, so the error names the line of the first player too many.
    if (result.size() > kMaxPlayers) {
      return fail(u"more than %1 players"_s.arg(kMaxPlayers));
    }
  }
  *players = result;
  return true;
}

std::vector<TSimBan> GenerateBans(int count, int world) {
  std::vector<TSimBan> bans;
  // A negative count would otherwise turn into a huge size_t.
  bans.reserve(size_t(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    TSimBan ban;
    // Worlds lie kMaxBans apart: ban 0 of world 1 is number 10000000, right after the last that
    // world 0 may use. The product needs 64 bits from world 215 on.
    ban.key = GeneratedBanKey(qint64(world) * kMaxBans + i);
    switch (i % 3) {
      case 0:
        ban.kind = TBanKind::Perm;
        break;
      case 1:
        ban.kind = TBanKind::Round;
        break;
      default:
        ban.kind = TBanKind::Timed;
        // Spreads the times over 60 to 86459 seconds; i = 2 gives 60 + 15838 = 15898. The cast is
        // needed because the product leaves the int range past i = 271181.
        ban.secondsLeft = 60 + (qint64(i) * 7919) % 86400;
        break;
    }
    bans.push_back(std::move(ban));
  }
  return bans;
}

const QList<QByteArray>& KnownMaps() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference.
  static const QList<QByteArray> kMaps = {"strike_at_karkand",
                                          "dalian_plant",
                                          "daqing_oilfields",
                                          "dragon_valley",
                                          "fushe_pass",
                                          "gulf_of_oman",
                                          "kubra_dam",
                                          "mashtuur_city",
                                          "operation_clean_sweep",
                                          "sharqi_peninsula",
                                          "songhua_stalemate",
                                          "wake_island_2007",
                                          "zatar_wetlands",
                                          "road_to_jalalabad",
                                          "highway_tampa",
                                          "operation_smoke_screen",
                                          "taraba_quarry",
                                          "great_wall",
                                          "operation_harvest",
                                          "operation_road_rage",
                                          "midnight_sun",
                                          "operation_blue_pearl"};
  return kMaps;
}

QList<TSimMap> GenerateRotation(int count) {
  static constexpr int kSizes[] = {64, 32, 16};
  QList<TSimMap> rotation;
  for (int i = 0; i < count; ++i) {
    // Names and sizes cycle separately: entry 22 is strike_at_karkand again, but with size 32
    // instead of 64.
    rotation.append({KnownMaps()[i % KnownMaps().size()], "gpm_cq", kSizes[i % 3]});
  }
  return rotation;
}

// Not the same as GenerateRotation(3), whose second map has size 32 and whose third is
// daqing_oilfields with size 16.
QList<TSimMap> DefaultRotation() {
  return {{"strike_at_karkand", "gpm_cq", 64},
          {"dalian_plant", "gpm_cq", 64},
          {"gulf_of_oman", "gpm_cq", 32}};
}

}  // namespace Sim
