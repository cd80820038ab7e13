// The History tab's search over a small and a large player store, on SQLite and on a
// PostgreSQL of the benchmark's own: the same searches, through TPlayerStore as the tab asks,
// over --small players and over --players players (three names each). Then the ingest of a
// 64-player list into each, as a poll brings it.

#include "support/benchsupport.h"
#include "support/knownplayers.h"
#include "support/pgserver.h"

#include "store/playerstore.h"
#include "store/storedatabase.h"
#include "store/storesql.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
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
constexpr double kSearchTargetMs = 20.0;
constexpr double kGrowthTarget = 2.0;
constexpr int kWaitMs = 600000;

QString Quoted(QString text) {
  return u"'"_s + text.replace(u"'"_s, u"''"_s) + u"'"_s;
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
    QSqlDatabase db = ConnectBenchStore(location, u"bench-plan"_s);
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
  TPlayerListSeen list{
      u"203.0.113.1:4711"_s,
      QDateTime::fromMSecsSinceEpoch(KnownYearStartMs(), Qt::UTC).addDays(400 + run),
      {}};
  for (int i = 0; i < kListSize; ++i) {
    const bool known = i < kListSize * 3 / 4;
    const int player = known ? int(BenchMix(quint64(run) * 100 + quint64(i)) % quint64(players))
                             : players + run * kListSize + i;
    list.players.append({KnownPlayerKey(player), KnownPlayerName(player, 7 + run),
                         KnownPlayerAddress(player) + u":1"_s});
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
    fragment = SearchFragment(++player);
  }
  const QString address = KnownPlayerAddress(player);
  const QList<TSearch> searches = {
      {u"name \"%1\""_s.arg(fragment), fragment, true},
      {u"key hash \"%1\""_s.arg(KnownPlayerKey(player).left(6)), KnownPlayerKey(player).left(6),
       true},
      {u"address \"%1\""_s.arg(address.left(address.lastIndexOf(u'.') + 1)),
       address.left(address.lastIndexOf(u'.') + 1), true},
      {u"two letters \"%1\" (no trigram)"_s.arg(fragment.left(2)), fragment.left(2), false},
      {u"nothing typed (the latest)"_s, QString(), false},
  };

  // The servers the known players were seen on; a poll's list comes from one of them.
  QStringList servers;
  for (int i = 0; i < 8; ++i) servers << u"203.0.113.%1:4711"_s.arg(i);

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
      const TFillTimes times = FillKnownPlayers(sized.location, sized.players, servers);
      sized.fillSeconds = times.fillSeconds;
      sized.migrateSeconds = times.indexSeconds;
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
                qPrintable(Count(small)), qPrintable(Count(large)), kKnownNamesPerPlayer, runs);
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
