/*
 * Generates players from their number alone and writes them into a store, then draws server
 * rosters from the same numbers. Because key, address and names are recomputed rather than kept,
 * the filled store and the rosters agree without sharing any state. FillKnownPlayers writes the
 * rows at an older schema through FillRows, then opens the store to migrate it; RosterControlLines
 * turns ServerRoster's numbers into text. Both sides rely on player n belonging to server n %
 * count.
 */
#include "knownplayers.h"

#include "benchsupport.h"

#include "store/storedatabase.h"
#include "store/storesql.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr int kRowsPerInsert = 1000;
constexpr qint64 kDayMs = 86400000;
constexpr qint64 kHourMs = 3600000;
// The schema the rows go in at: the player tables, before the search indexes.
constexpr int kFillVersion = 2;

// Doubles single quotes as SQL literals require: O'Neil becomes 'O''Neil'.
QString Quoted(QString text) {
  return u"'"_s + text.replace(u"'"_s, u"''"_s) + u"'"_s;
}
}  // namespace

qint64 KnownYearStartMs() {
  // Computed once per process, so a run that passes midnight keeps the same year for all its rows.
  static const qint64 start =
      QDateTime(QDateTime::currentDateTimeUtc().date().addDays(-365), QTime(0, 0), Qt::UTC)
          .toMSecsSinceEpoch();
  return start;
}

quint64 BenchMix(quint64 x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

QString KnownPlayerKey(int player) {
  return QString::fromLatin1(
      QCryptographicHash::hash(QByteArray::number(player), QCryptographicHash::Md5).toHex());
}

QString KnownPlayerAddress(int player) {
  // The first number falls in 1 to 223 and the last in 1 to 254, while the middle two take a full
  // byte each.
  const quint64 r = BenchMix(quint64(player) * 3 + 1);
  return u"%1.%2.%3.%4"_s.arg(1 + r % 223)
      .arg(r >> 8 & 255)
      .arg(r >> 16 & 255)
      .arg(1 + (r >> 24) % 254);
}

QString KnownPlayerName(int player, int variant) {
  static const char* const syllables[] = {
      "ka",  "zor",  "mi",  "vex", "tal", "ro",   "nix", "dra", "ul",  "fen", "gar", "shi",
      "bo",  "lek",  "yu",  "qua", "ben", "tor",  "ash", "el",  "mor", "pix", "sa",  "dun",
      "jo",  "wil",  "kry", "ost", "ia",  "ven",  "hal", "rim", "cor", "lu",  "zep", "ny",
      "fa",  "sto",  "ix",  "te",  "bro", "an",   "vo",  "li",  "max", "pe",  "ru",  "grim",
      "sky", "wolf", "fox", "ice", "neo", "dark", "x",   "z",   "ae",  "oth", "un",  "ki"};
  static const char* const tags[] = {"",      "",       "",      "",     "",     "[ABC]",
                                     "=XYZ=", "-77th-", "{SAS}", "[K9]", "|TF|", "<RIP>"};
  // One 64-bit value supplies every choice: each takes a remainder and then divides it away, so
  // the next choice sees fresh digits. The choices use up at most 12 * 3 * 240^4 * 3 * 1000, about
  // 3.6e14, well within 64 bits. The factor 8 keeps the inputs of different players apart for
  // variants 0 to 7. The divisors 12 and 60 must match the array lengths.
  quint64 r = BenchMix(quint64(player) * 8 + quint64(variant));
  QString name = QString::fromLatin1(tags[r % 12]);
  r /= 12;
  const int count = 2 + int(r % 3);
  r /= 3;
  for (int i = 0; i < count; ++i) {
    QString syllable = QString::fromLatin1(syllables[r % 60]);
    r /= 60;
    if (r % 4 == 0) syllable[0] = syllable[0].toUpper();
    r /= 4;
    name += syllable;
  }
  if (r % 3 == 0) name += QString::number(r / 3 % 1000);
  return name;
}

QStringList KnownPlayerNames(int player) {
  QStringList names;
  for (int variant = 0; variant < kKnownNamesPerPlayer; ++variant) {
    // A repeated name gets its variant number appended until it differs: a third "kazor" becomes
    // "kazor2". The result can therefore differ from what KnownPlayerName returns.
    QString name = KnownPlayerName(player, variant);
    // The store keeps each of a player's names once.
    while (names.contains(name)) name += QString::number(variant);
    names << name;
  }
  return names;
}

QString SearchFragment(int player) {
  const QString name = KnownPlayerName(player, 1);
  static const QRegularExpression kLetters(u"[a-zA-Z]{2}"_s);
  static const QRegularExpression kNumber(u"[0-9]+$"_s);
  // Starts at the first two adjacent letters and drops trailing digits: "[K9]zorka12" gives
  // "zorka", as K is followed by a digit. A tag with two letters together stays in the fragment.
  const qsizetype start = name.indexOf(kLetters);
  if (start < 0) return {};
  return name.mid(start).remove(kNumber);
}

QSqlDatabase ConnectBenchStore(const TStoreLocation& location, const QString& name) {
  // Qt keeps the connection registered under this name until removeDatabase, so callers must let
  // go of their QSqlDatabase and QSqlQuery objects before removing it.
  QSqlDatabase db = QSqlDatabase::addDatabase(
      location.kind == TStoreKind::SQLite ? u"QSQLITE"_s : u"QPSQL"_s, name);
  if (location.kind == TStoreKind::SQLite) {
    db.setDatabaseName(location.filePath);
  } else {
    db.setHostName(location.host);
    db.setPort(location.port);
    db.setUserName(location.user);
    db.setDatabaseName(location.database);
    db.setConnectOptions(u"sslmode=disable"_s);
  }
  if (!db.open()) Fail(name + u": "_s + db.lastError().text());
  return db;
}

namespace {
void FillRows(const TStoreLocation& location, int players, const QStringList& servers) {
  const QString connection = u"bench-fill"_s;
  {
    QSqlDatabase db = ConnectBenchStore(location, connection);
    QSqlQuery query(db);
    auto run = [&](const QString& sql) {
      if (!query.exec(sql)) Fail(u"fill: "_s + query.lastError().text());
    };
    // The version row is written by hand, so it must name the last migration applied just below.
    QStringList schema = {u"CREATE TABLE store_version (version INTEGER NOT NULL)"_s,
                          u"INSERT INTO store_version (version) VALUES (%1)"_s.arg(kFillVersion)};
    for (int version = 1; version <= kFillVersion; ++version)
      schema += StoreMigration(version, location.kind);
    run(u"BEGIN"_s);
    for (const QString& statement : schema) run(statement);
    struct TTable {
      QString insert;
      QStringList rows;
    };
    // The code below addresses these by index, so their order matters.
    TTable tables[] = {
        {u"INSERT INTO players VALUES "_s, {}},
        {u"INSERT INTO player_names VALUES "_s, {}},
        {u"INSERT INTO player_addresses VALUES "_s, {}},
        {u"INSERT INTO player_servers VALUES "_s, {}},
        {u"INSERT INTO player_sessions VALUES "_s, {}},
    };
    auto flush = [&](TTable& table, bool always) {
      // Checked after each whole player, so a batch can pass the limit slightly: names come three
      // to a player and go out at 1002 rows, after 334 players.
      if (table.rows.isEmpty() || (!always && table.rows.size() < kRowsPerInsert)) return;
      run(table.insert + table.rows.join(u','));
      table.rows.clear();
    };
    for (int player = 0; player < players; ++player) {
      const QString key = Quoted(KnownPlayerKey(player));
      const QString server = Quoted(servers[player % servers.size()]);
      // Seen last over a year, in no order of their keys; each name a few days apart, one
      // session under each.
      const qint64 last =
          KnownYearStartMs() + qint64(BenchMix(quint64(player)) % (365ull * 86400)) * 1000;
      // With three names the first begins nine days before the last sighting, the next six and the
      // newest three. Older names last an hour; the newest runs up to the last sighting, though
      // its session covers only the final two hours.
      const qint64 first = last - qint64(kKnownNamesPerPlayer) * 3 * kDayMs;
      const QString address = Quoted(KnownPlayerAddress(player));
      const QStringList names = KnownPlayerNames(player);
      for (int variant = 0; variant < kKnownNamesPerPlayer; ++variant) {
        const QString& name = names[variant];
        const bool latest = variant == kKnownNamesPerPlayer - 1;
        const qint64 seen = first + qint64(variant) * 3 * kDayMs;
        const qint64 until = latest ? last : seen + kHourMs;
        // The three-argument arg fills %1 to %3 in one pass, and each later call fills the lowest
        // marker left. A % with a digit inside a name would be taken for a marker by those later
        // calls; the syllables and tags contain none.
        tables[1].rows << u"(%1,%2,%3,%4,%5)"_s.arg(key, Quoted(name), Quoted(name.toCaseFolded()))
                              .arg(seen)
                              .arg(until);
        tables[4].rows << u"(%1,%2,%3,%4)"_s.arg(key, server)
                              .arg(latest ? last - 2 * kHourMs : seen)
                              .arg(until);
      }
      tables[0].rows << u"(%1,%2,%3,%4,%5)"_s.arg(key).arg(first).arg(last).arg(
          Quoted(names.back()), address);
      tables[2].rows << u"(%1,%2,%3,%4)"_s.arg(key, address).arg(first).arg(last);
      tables[3].rows << u"(%1,%2,%3,%4)"_s.arg(key, server).arg(first).arg(last);
      for (TTable& table : tables) flush(table, false);
    }
    // Writes out the partly filled batches, which must happen before the commit.
    for (TTable& table : tables) flush(table, true);
    run(u"COMMIT"_s);
  }
  // Stands outside the block so that db and query are already destroyed; Qt warns about removing a
  // connection that is still in use.
  QSqlDatabase::removeDatabase(connection);
}
}  // namespace

TFillTimes FillKnownPlayers(const TStoreLocation& location, int players,
                            const QStringList& servers) {
  // FillRows takes the player number modulo the server count, which would divide by zero on an
  // empty list.
  if (servers.isEmpty()) Fail(u"a store filled with players needs a server"_s);
  TFillTimes times;
  QElapsedTimer clock;
  clock.start();
  FillRows(location, players, servers);
  // restart returns the time so far and begins again, so the second figure covers only opening,
  // migrating and closing the store. ANALYZE falls outside both.
  times.fillSeconds = double(clock.restart()) / 1000;
  {
    TStoreDatabase database(location);
    QString error;
    if (!database.Open(&error)) Fail(u"migrating: "_s + error);
  }
  times.indexSeconds = double(clock.elapsed()) / 1000;
  if (location.kind == TStoreKind::PostgreSQL) {
    {
      QSqlDatabase db = ConnectBenchStore(location, u"bench-analyze"_s);
      QSqlQuery query(db);
      if (!query.exec(u"ANALYZE"_s)) Fail(u"ANALYZE: "_s + query.lastError().text());
    }
    QSqlDatabase::removeDatabase(u"bench-analyze"_s);
  }
  return times;
}

QStringList LoopbackServers(quint16 basePort, int count) {
  QStringList servers;
  for (int i = 0; i < count; ++i) servers << u"127.0.0.1:%1"_s.arg(int(basePort) + i);
  return servers;
}

QList<int> ServerRoster(int server, int servers, int size, int known) {
  // A size of 32 gives 3 new players and 29 drawn ones; a size below 10 gives no new ones. With
  // nothing known everyone is new, and the drawing loop, which divides by known, is not entered.
  const int fresh = known > 0 ? size / 10 : size;
  const int drawn = std::min(size - fresh, known);
  QList<int> roster;
  QSet<int> taken;
  // A player plays where the store saw him, when his server has enough of them.
  const int onServer = known / servers + (server < known % servers ? 1 : 0);
  quint64 seed = BenchMix(quint64(server) * 0x10001 + 7);
  // Draws again whenever a player is already taken, which needs drawn to be no larger than the
  // pool. The server's own players are used only when there are twice as many as needed, so at
  // least half of them are still free at each draw. Server 1 of 4 picks from 1, 5, 9 and so on;
  // otherwise the pool is all known players.
  while (int(roster.size()) < drawn) {
    seed = BenchMix(seed);
    const int player = onServer >= 2 * drawn ? server + servers * int(seed % quint64(onServer))
                                             : int(seed % quint64(known));
    if (taken.contains(player)) continue;
    taken.insert(player);
    roster << player;
  }
  // New players: past the known ones, a block of their own per server.
  for (int i = 0; int(roster.size()) < size; ++i) roster << known + server * size + i;
  return roster;
}

QStringList RosterControlLines(int servers, int size, int known) {
  QStringList lines;
  for (int server = 0; server < servers; ++server) {
    const QList<int> roster = ServerRoster(server, servers, size, known);
    for (qsizetype id = 0; id < roster.size(); ++id) {
      const int player = roster[id];
      // Known players take the last name from KnownPlayerNames, not variant 2 directly, because a
      // repeat may have been given a suffix there and the store holds the changed form.
      const QString name =
          player < known ? KnownPlayerNames(player).back() : KnownPlayerName(player, 0);
      lines << u"server %1 join %2 %3 %4"_s.arg(server).arg(id).arg(KnownPlayerKey(player), name);
    }
  }
  return lines;
}
