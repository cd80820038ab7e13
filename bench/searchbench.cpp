// The History tab's search over a small and a large player store, on SQLite and on a
// PostgreSQL of the benchmark's own: the same searches, through TPlayerStore as the tab asks,
// over --small players and over --players players (three names each). Then the ingest of a
// 64-player list into each, as a poll brings it.

#include "support/benchsupport.h"
#include "support/pgserver.h"

#include "store/playerstore.h"
#include "store/storedatabase.h"
#include "store/storesql.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
constexpr int kListSize = 64;
constexpr int kNamesPerPlayer = 3;
constexpr int kRowsPerInsert = 1000;
constexpr double kSearchTargetMs = 20.0;
constexpr double kGrowthTarget = 2.0;
constexpr int kWaitMs = 600000;
const qint64 kStartMs = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();

// splitmix64: the same pseudo-random values for the same inputs on every run.
quint64 Mix(quint64 x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Key hashes as servers list them: 32 lower-case hex digits.
QString Key(int player) {
  return QString::fromLatin1(
      QCryptographicHash::hash(QByteArray::number(player), QCryptographicHash::Md5).toHex());
}

QString Address(int player) {
  const quint64 r = Mix(quint64(player) * 3 + 1);
  return u"%1.%2.%3.%4"_s.arg(1 + r % 223)
      .arg(r >> 8 & 255)
      .arg(r >> 16 & 255)
      .arg(1 + (r >> 24) % 254);
}

// Names as players choose them: a few syllables, sometimes capitalised, a clan tag, a number.
QString PlayerName(int player, int variant) {
  static const char* const syllables[] = {
      "ka",  "zor",  "mi",  "vex", "tal", "ro",   "nix", "dra", "ul",  "fen", "gar", "shi",
      "bo",  "lek",  "yu",  "qua", "ben", "tor",  "ash", "el",  "mor", "pix", "sa",  "dun",
      "jo",  "wil",  "kry", "ost", "ia",  "ven",  "hal", "rim", "cor", "lu",  "zep", "ny",
      "fa",  "sto",  "ix",  "te",  "bro", "an",   "vo",  "li",  "max", "pe",  "ru",  "grim",
      "sky", "wolf", "fox", "ice", "neo", "dark", "x",   "z",   "ae",  "oth", "un",  "ki"};
  static const char* const tags[] = {"",      "",       "",      "",     "",     "[ABC]",
                                     "=XYZ=", "-77th-", "{SAS}", "[K9]", "|TF|", "<RIP>"};
  quint64 r = Mix(quint64(player) * 8 + quint64(variant));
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

QString Quoted(QString text) {
  return u"'"_s + text.replace(u"'"_s, u"''"_s) + u"'"_s;
}

// A connection of the benchmark's own to a store, under `name`.
QSqlDatabase Connect(const TStoreLocation& location, const QString& name) {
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

// The plan the engine chose for a search, with the time each step took on PostgreSQL.
void PrintPlan(const TStoreLocation& location, const QString& text) {
  const TSearchQuery search = SearchQuery(text, kDefaultSearchLimit, location.kind);
  QString sql = StoreSql(search.statement, location.kind);
  for (const QVariant& value : search.values)
    sql.replace(sql.indexOf(u'?'), 1,
                value.typeId() == QMetaType::Int ? QString::number(value.toInt())
                                                 : Quoted(value.toString()));
  {
    QSqlDatabase db = Connect(location, u"bench-plan"_s);
    QSqlQuery query(db);
    const bool sqlite = location.kind == TStoreKind::SQLite;
    if (!query.exec((sqlite ? u"EXPLAIN QUERY PLAN "_s : u"EXPLAIN ANALYZE "_s) + sql))
      Fail(u"EXPLAIN: "_s + query.lastError().text());
    std::printf("    plan of \"%s\":\n", qPrintable(text));
    while (query.next())
      std::printf("      %s\n", qPrintable(query.value(sqlite ? 3 : 0).toString()));
  }
  QSqlDatabase::removeDatabase(u"bench-plan"_s);
}

// Fills a new store of schema version 2 with `players` players as fast as the engine takes
// rows: many rows an INSERT, one transaction. The store then migrates itself to the search
// indexes, as an existing store does when a newer program opens it.
void Fill(const TStoreLocation& location, int players) {
  const QString connection = u"bench-fill"_s;
  {
    QSqlDatabase db = Connect(location, connection);
    QSqlQuery query(db);
    auto run = [&](const QString& sql) {
      if (!query.exec(sql)) Fail(u"fill: "_s + query.lastError().text());
    };
    QStringList schema = {u"CREATE TABLE store_version (version INTEGER NOT NULL)"_s,
                          u"INSERT INTO store_version (version) VALUES (2)"_s};
    for (int version = 1; version <= 2; ++version) schema += StoreMigration(version, location.kind);
    run(u"BEGIN"_s);
    for (const QString& statement : schema) run(statement);
    struct TTable {
      QString insert;
      QStringList rows;
    };
    TTable tables[] = {
        {u"INSERT INTO players VALUES "_s, {}},
        {u"INSERT INTO player_names VALUES "_s, {}},
        {u"INSERT INTO player_addresses VALUES "_s, {}},
        {u"INSERT INTO player_servers VALUES "_s, {}},
    };
    auto flush = [&](TTable& table, bool always) {
      if (table.rows.isEmpty() || (!always && table.rows.size() < kRowsPerInsert)) return;
      run(table.insert + table.rows.join(u','));
      table.rows.clear();
    };
    for (int player = 0; player < players; ++player) {
      const QString key = Quoted(Key(player));
      // Seen last over a year, in no order of their keys; each name a few days apart.
      const qint64 last = kStartMs + qint64(Mix(quint64(player)) % (365ull * 86400)) * 1000;
      const qint64 first = last - qint64(kNamesPerPlayer) * 3 * 86400 * 1000;
      const QString address = Quoted(Address(player));
      QStringList names;
      for (int variant = 0; variant < kNamesPerPlayer; ++variant) {
        QString name = PlayerName(player, variant);
        // A player's names differ, as the store keeps each once.
        while (names.contains(name)) name += QString::number(variant);
        names << name;
        const qint64 seen = first + qint64(variant) * 3 * 86400 * 1000;
        tables[1].rows << u"(%1,%2,%3,%4,%5)"_s.arg(key, Quoted(name), Quoted(name.toCaseFolded()))
                              .arg(seen)
                              .arg(variant == kNamesPerPlayer - 1 ? last : seen + 3600000);
      }
      tables[0].rows << u"(%1,%2,%3,%4,%5)"_s.arg(key).arg(first).arg(last).arg(
          Quoted(names.back()), address);
      tables[2].rows << u"(%1,%2,%3,%4)"_s.arg(key, address).arg(first).arg(last);
      tables[3].rows << u"(%1,%2,%3,%4)"_s.arg(key, Quoted(u"203.0.113.%1:4711"_s.arg(player % 8)))
                            .arg(first)
                            .arg(last);
      for (TTable& table : tables) flush(table, false);
    }
    for (TTable& table : tables) flush(table, true);
    run(u"COMMIT"_s);
  }
  QSqlDatabase::removeDatabase(connection);
}

// Brings the store to the current schema; its seconds.
double Migrate(const TStoreLocation& location) {
  QElapsedTimer clock;
  clock.start();
  {
    TStoreDatabase database(location);
    QString error;
    if (!database.Open(&error)) Fail(u"migrating: "_s + error);
  }
  const double seconds = double(clock.elapsed()) / 1000;
  // A database that has been taking rows for a while has its statistics (autovacuum gathers
  // them); one just filled has none yet.
  if (location.kind == TStoreKind::PostgreSQL) {
    QSqlDatabase db = Connect(location, u"bench-analyze"_s);
    QSqlQuery query(db);
    if (!query.exec(u"ANALYZE"_s)) Fail(u"ANALYZE: "_s + query.lastError().text());
  }
  QSqlDatabase::removeDatabase(u"bench-analyze"_s);
  return seconds;
}

// A store the size of one column of the table, open as the window has it.
struct TSized {
  int players = 0;
  TStoreLocation location;
  double fillSeconds = 0;
  double migrateSeconds = 0;
  std::unique_ptr<TPlayerStore> store;
  int written = 0;
};

double SearchMs(TPlayerStore& store, const QString& text, qsizetype* found) {
  bool done = false;
  QObject context;
  QElapsedTimer clock;
  clock.start();
  store.Ask(&context, &TStoreDatabase::Search, text, kDefaultSearchLimit,
            [&](TStoreResult<QList<TPlayerSummary>> result) {
              if (!result.value) Fail(u"search: "_s + result.error);
              *found = result.value->size();
              done = true;
            });
  if (!WaitFor([&] { return done; }, kWaitMs)) Fail(u"the store did not answer"_s);
  return double(clock.nsecsElapsed()) / 1e6;
}

// A poll's list: three quarters players the store knows, under a new name, and new ones.
TPlayerListSeen PollList(int players, int run) {
  TPlayerListSeen list{u"203.0.113.1:4711"_s,
                       QDateTime::fromMSecsSinceEpoch(kStartMs, Qt::UTC).addDays(400 + run),
                       {}};
  for (int i = 0; i < kListSize; ++i) {
    const bool known = i < kListSize * 3 / 4;
    const int player = known ? int(Mix(quint64(run) * 100 + quint64(i)) % quint64(players))
                             : players + run * kListSize + i;
    list.players.append({Key(player), PlayerName(player, 7 + run), Address(player) + u":1"_s});
  }
  return list;
}

double IngestMs(TSized& sized, int run) {
  const int before = sized.written;
  QElapsedTimer clock;
  clock.start();
  sized.store->RecordPlayerList(PollList(sized.players, run));
  if (!WaitFor([&] { return sized.written > before; }, kWaitMs)) Fail(u"nothing was written"_s);
  return double(clock.nsecsElapsed()) / 1e6;
}

struct TSearch {
  QString label;
  QString text;
  bool judged;  // a target applies
};

QString Count(int players) {
  return QLocale::c().toString(players);
}
}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      u"Times the History tab's search over a small and a large player store, on SQLite and "
      u"PostgreSQL."_s);
  parser.addHelpOption();
  parser.addOption({u"players"_s, u"players in the large store"_s, u"n"_s, u"1000000"_s});
  parser.addOption({u"small"_s, u"players in the small store"_s, u"n"_s, u"1000"_s});
  parser.addOption({u"runs"_s, u"timed runs of each search"_s, u"n"_s, u"15"_s});
  parser.addOption(
      {u"engines"_s, u"sqlite, postgresql or both"_s, u"list"_s, u"sqlite,postgresql"_s});
  parser.addOption({u"folder"_s, u"where the stores are made (a temporary folder)"_s, u"path"_s});
  parser.addOption({u"plans"_s, u"print the plan of each search over the large store"_s});
  parser.process(application);
  const int large = std::max(kListSize, parser.value(u"players"_s).toInt());
  const int small = std::clamp(parser.value(u"small"_s).toInt(), 1, large);
  const int runs = std::max(1, parser.value(u"runs"_s).toInt());
  const QStringList engines = parser.value(u"engines"_s).split(u',', Qt::SkipEmptyParts);

  // Static, so that a failure's exit stops the server and removes the files too.
  static std::unique_ptr<TPgServer> pg;
  static std::unique_ptr<QTemporaryDir> folderOwner;
  folderOwner = std::make_unique<QTemporaryDir>(
      parser.isSet(u"folder"_s) ? QDir(parser.value(u"folder"_s)).filePath(u"search-XXXXXX"_s)
                                : QDir::temp().filePath(u"korvane-bench-search-XXXXXX"_s));
  const QTemporaryDir& folder = *folderOwner;
  if (!folder.isValid()) Fail(u"no temporary folder: "_s + folder.errorString());

  // What a user types: a part of a name both stores hold (a player among the first), the
  // first two letters of it, which no trigram serves, a key hash's first digits and the
  // first three parts of an address.
  // The letters of a name of four syllables or so: what tells one player from the rest.
  int player = 0;
  QString fragment;
  while (fragment.size() < 9 && player < small) {
    const QString name = PlayerName(++player, 1);
    const qsizetype start = name.indexOf(QRegularExpression(u"[a-zA-Z]{2}"_s));
    fragment = name.mid(start).remove(QRegularExpression(u"[0-9]+$"_s));
  }
  const QString address = Address(player);
  const QList<TSearch> searches = {
      {u"name \"%1\""_s.arg(fragment), fragment, true},
      {u"key hash \"%1\""_s.arg(Key(player).left(6)), Key(player).left(6), true},
      {u"address \"%1\""_s.arg(address.left(address.lastIndexOf(u'.') + 1)),
       address.left(address.lastIndexOf(u'.') + 1), true},
      {u"two letters \"%1\" (no trigram)"_s.arg(fragment.left(2)), fragment.left(2), false},
      {u"nothing typed (the latest)"_s, QString(), false},
  };

  for (const QString& engine : engines) {
    const bool sqlite = engine == u"sqlite"_s;
    if (!sqlite && engine != u"postgresql"_s) Fail(u"no engine "_s + engine);
    if (!sqlite && !pg) {
      pg = std::make_unique<TPgServer>();
      QString error;
      if (!pg->Start(&error)) Fail(u"PostgreSQL: "_s + error);
    }
    TSized sizes[2];
    sizes[0].players = small;
    sizes[1].players = large;
    for (TSized& sized : sizes) {
      if (sqlite) {
        sized.location.filePath = QDir(folder.path()).filePath(u"store-%1.db"_s.arg(sized.players));
      } else {
        QString error;
        if (!pg->NewDatabase(&sized.location, &error)) Fail(u"PostgreSQL: "_s + error);
      }
      QElapsedTimer clock;
      clock.start();
      Fill(sized.location, sized.players);
      sized.fillSeconds = double(clock.elapsed()) / 1000;
      sized.migrateSeconds = Migrate(sized.location);
      sized.store = std::make_unique<TPlayerStore>(sized.location);
      QObject::connect(sized.store.get(), &TPlayerStore::Notice,
                       [](const QString& text) { Fail(u"the store says: "_s + text); });
      QObject::connect(sized.store.get(), &TPlayerStore::Written,
                       [&sized](int events) { sized.written += events; });
    }
    // The stores answer in turns, run by run, so both see the same machine.
    std::vector<std::vector<double>> times[2];
    qsizetype found[2][8] = {};
    qsizetype ignored = 0;
    for (TSized& sized : sizes)
      for (const TSearch& search : searches) SearchMs(*sized.store, search.text, &ignored);
    for (int side = 0; side < 2; ++side) times[side].resize(size_t(searches.size()));
    for (int run = 0; run < runs; ++run)
      for (int side = 0; side < 2; ++side)
        for (qsizetype s = 0; s < searches.size(); ++s)
          times[side][size_t(s)].push_back(
              SearchMs(*sizes[side].store, searches[s].text, &found[side][s]));
    std::vector<double> ingest[2];
    for (int run = 0; run < std::max(3, runs / 3) + 1; ++run)
      for (int side = 0; side < 2; ++side) {
        const double ms = IngestMs(sizes[side], run);
        if (run > 0) ingest[side].push_back(ms);
      }

    const QString title = sqlite ? u"SQLite"_s : u"PostgreSQL"_s;
    std::printf("\n%s: %s and %s players, %d names each, median of %d runs\n", qPrintable(title),
                qPrintable(Count(small)), qPrintable(Count(large)), kNamesPerPlayer, runs);
    for (const TSized& sized : sizes)
      std::printf("  %s players: filled in %.1f s, search indexes built in %.1f s\n",
                  qPrintable(Count(sized.players)), sized.fillSeconds, sized.migrateSeconds);
    std::printf("  %-46s %13s %13s %7s\n", "search", qPrintable(Count(small) + u" ms"_s),
                qPrintable(Count(large) + u" ms"_s), "ratio");
    for (qsizetype s = 0; s < searches.size(); ++s) {
      const double smallMs = Median(times[0][size_t(s)]);
      const double largeMs = Median(times[1][size_t(s)]);
      const QString label =
          u"%1 (%2 / %3 found)"_s.arg(searches[s].label).arg(found[0][s]).arg(found[1][s]);
      std::printf("  %-46s %13.2f %13.2f %6.2fx\n", qPrintable(label), smallMs, largeMs,
                  largeMs / std::max(smallMs, 1e-6));
    }
    std::printf("  %-46s %13.2f %13.2f   (one transaction each)\n", "ingest of a 64-player list",
                Median(ingest[0]), Median(ingest[1]));
    std::printf("\n");
    for (qsizetype s = 0; s < searches.size(); ++s) {
      if (!searches[s].judged) continue;
      const double smallMs = Median(times[0][size_t(s)]);
      const double largeMs = Median(times[1][size_t(s)]);
      const QString what = searches[s].label.section(u' ', 0, 0) == u"key"_s
                               ? u"key hash"_s
                               : searches[s].label.section(u' ', 0, 0);
      Verdict(
          u"%1: %2 search over %3 < %4 ms"_s.arg(title, what, Count(large)).arg(kSearchTargetMs),
          largeMs < kSearchTargetMs, QString::asprintf("%.2f ms", largeMs));
      Verdict(
          u"%1: %2 search within %3x of %4"_s.arg(title, what).arg(kGrowthTarget).arg(Count(small)),
          largeMs <= kGrowthTarget * smallMs,
          QString::asprintf("%.2fx", largeMs / std::max(smallMs, 1e-6)));
    }
    if (parser.isSet(u"plans"_s)) {
      std::printf("\n");
      for (const TSearch& search : searches)
        if (!search.text.isEmpty()) PrintPlan(sizes[1].location, search.text);
    }
    for (TSized& sized : sizes) sized.store.reset();
    std::fflush(stdout);
  }
  pg.reset();
  folderOwner.reset();
  return 0;
}
