// The population charts over a year of samples for many servers, on SQLite and on a PostgreSQL
// of the benchmark's own: the charts' questions through TPlayerStore as the window asks them,
// against the same statement run plainly on a connection of the benchmark's own. Then, in the
// window offscreen, the longest gap of the event loop while the Population view draws its
// ranges, and what the Servers panel's sparkline column costs a refresh.

#include "support/benchsupport.h"
#include "support/gapmeter.h"
#include "support/knownplayers.h"
#include "support/pgserver.h"

#include "config/appsettings.h"
#include "config/savedconnections.h"
#include "fleet/currentserver.h"
#include "fleet/populationchart.h"
#include "fleet/serverfleet.h"
#include "fleet/serversmodel.h"
#include "fleet/serverspanel.h"
#include "session/serversession.h"
#include "store/playerstore.h"
#include "store/populationrecords.h"
#include "store/storedatabase.h"
#include "store/storesql.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTreeView>

#include <cstdio>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// Bounds the median of each judged question through the store, and strictly: a median of exactly
// 100 ms does not pass.
constexpr double kQueryTargetMs = 100;
// About one frame at 60 Hz. Unlike the other two limits it is inclusive, so a gap of exactly 16 ms
// passes.
constexpr double kFrameMs = 16;
constexpr double kSparklineTargetMs = 2;
// Sizes both the group in the timed questions and the fleet the window is given; a run with fewer
// servers uses that smaller number for both.
constexpr int kGroupSize = 100;
// Questions with a step under an hour read the minute table, so they find rows no further back
// than this.
constexpr int kMinuteDays = 14;
constexpr int kWaitMs = 600000;

// Pads to four digits, 7 giving server-0007, which is the spelling the SQL in Fill builds for
// itself. The two must agree, or the questions name servers that have no rows.
QString ServerName(int i) {
  return u"server-%1"_s.arg(i, 4, 10, QChar(u'0'));
}

void Run(QSqlQuery& query, const QString& sql) {
  if (!query.exec(sql)) Fail(u"fill: "_s + query.lastError().text() + u" in "_s + sql.left(200));
}

// A day's curve of players a server of that number has at a moment (ms): busy evenings, quiet
// nights, as SQL over the columns `s` (the server's number) and `t` (the moment).
const QString kPlayers =
    u"((CASE WHEN (t / 3600000 + s) % 24 < 12 THEN (t / 3600000 + s) % 24 ELSE "
    u"24 - (t / 3600000 + s) % 24 END) * 5 + s % 7)"_s;

// A year of samples for `servers` servers up to `nowMs`, as the store holds it after its
// roll-up: minutes for the last kMinuteDays days, an hourly row for every hour. The tables are
// the store's own (it made them); the minute index is built after the rows go in.
void Fill(const TStoreLocation& location, int servers, int days, qint64 nowMs) {
  {
    // Opened just so that the store makes its tables and indexes; the scope ends before the bulk
    // connection below begins its work.
    TStoreDatabase made(location);
    QString error;
    if (!made.Open(&error)) Fail(u"store: "_s + error);
  }
  // Cut to the start of the current hour: at 10:25 the last rows lie before 10:00, so no
  // half-filled hour goes in.
  const qint64 end = nowMs - nowMs % kHourMs;
  // The cast keeps the product in 64 bits: 365 days are 31,536,000,000 ms, more than an int holds.
  const qint64 hoursFrom = end - qint64(days) * kDayMs;
  const qint64 minutesFrom = end - qint64(std::min(days, kMinuteDays)) * kDayMs;
  const bool sqlite = location.kind == TStoreKind::SQLite;
  {
    // The connection and its query live in this inner scope because Qt wants no handle left in use
    // when removeDatabase is called after it.
    QSqlDatabase db = ConnectBenchStore(location, u"bench-fill"_s);
    QSqlQuery query(db);
    // With both indexes gone the inserts need not keep them up to date row by row; they are built
    // again under the same names once the rows are in.
    Run(query, u"DROP INDEX population_minutes_minute"_s);
    Run(query, u"DROP INDEX population_hours_hour"_s);
    if (sqlite) {
      // Has to come before BEGIN, as SQLite does not change the journal mode inside a transaction.
      // Without a journal a failed fill cannot be rolled back, so a store left by a broken run
      // must not be reused.
      Run(query, u"PRAGMA journal_mode=OFF"_s);
      // A negative size counts KiB, so this is a page cache of 256 MiB.
      Run(query, u"PRAGMA cache_size=-262144"_s);
    }
    // One transaction spans the hourly insert and the whole minute loop, which would otherwise pay
    // for a commit per server.
    Run(query, u"BEGIN"_s);
    const QString name =
        sqlite ? u"printf('server-%04d', s)"_s : u"'server-' || lpad(s::text, 4, '0')"_s;
    // Both forms yield the same pairs of t and s, ends included: hoursFrom to the hour before
    // `end`, servers 0 to servers - 1. The recursion tests t before it adds, so its limit is the
    // last row wanted, not the one after. A year gives 8760 hours a server, or 8,760,000 rows for
    // 1000 servers.
    const QString hourSeries =
        sqlite ? u"WITH RECURSIVE h(t) AS (SELECT %1 UNION ALL SELECT t + 3600000 FROM h WHERE t < "
                 u"%2), "
                 u"n(s) AS (SELECT 0 UNION ALL SELECT s + 1 FROM n WHERE s < %3) "
                 u"SELECT * FROM h, n"_s.arg(hoursFrom)
                     .arg(end - kHourMs)
                     .arg(servers - 1)
               : u"SELECT t, s FROM generate_series(%1::bigint, %2::bigint, 3600000) t, "
                 u"generate_series(0, %3) s"_s.arg(hoursFrom)
                     .arg(end - kHourMs)
                     .arg(servers - 1);
    // On PostgreSQL hour by hour, every server's row of each, the order the roll-up writes them
    // in; SQLite keeps the rows in their key's order whatever the order they came in.
    Run(query,
        u"INSERT INTO population_hours (server, hour, samples, up_samples, players_min, "
        u"players_sum, players_max, max_players) SELECT %1, t, 60, 60, %2 / 2, %2 * 60, "
        u"%2, 64 FROM (%3) g ORDER BY %4"_s.arg(name, kPlayers, hourSeries,
                                                sqlite ? u"s, t"_s : u"t, s"_s));
    // A server's minutes go in with one insert, 20,160 rows for 14 days. The player count is a
    // triangle over the UTC hour, shifted by the server's number: server 7 at 05:00 has (5 + 7) %
    // 24 = 12, which gives 12 * 5 + 7 % 7 = 60 players, its peak.
    for (int s = 0; s < servers; ++s) {
      const QString minuteSeries =
          sqlite ? u"WITH RECURSIVE m(t) AS (SELECT %1 UNION ALL SELECT t + 60000 FROM m "
                   u"WHERE t < %2) SELECT t, %3 AS s FROM m"_s.arg(minutesFrom)
                       .arg(end - kMinuteMs)
                       .arg(s)
                 : u"SELECT t, %3 AS s FROM generate_series(%1::bigint, %2::bigint, 60000) t"_s
                       .arg(minutesFrom)
                       .arg(end - kMinuteMs)
                       .arg(s);
      // A server is down for the first ten minutes of a UTC day: 00:09 is 540000 ms into it and
      // gives up = 0, 00:10 gives 1. The doubled percent sign becomes SQL's modulo in the replace
      // at the end, which leaves the single ones from kPlayers alone.
      Run(query,
          u"INSERT INTO population_minutes (server, minute, players, max_players, up) "
          u"SELECT %1, t, %2, 64, CASE WHEN t %% 86400000 < 600000 THEN 0 ELSE 1 END "
          u"FROM (%3) g"_s.arg(name, kPlayers, minuteSeries)
              .replace(u"%%"_s, u"%"_s));
    }
    Run(query, u"COMMIT"_s);
    Run(query, u"CREATE INDEX population_minutes_minute ON population_minutes (minute)"_s);
    Run(query, u"CREATE INDEX population_hours_hour ON population_hours (hour)"_s);
    // Gives the planner statistics on the new rows before anything is timed. PostgreSQL refuses
    // VACUUM inside a transaction, so this cannot move above the COMMIT.
    Run(query, sqlite ? u"ANALYZE"_s : u"VACUUM ANALYZE"_s);
  }
  QSqlDatabase::removeDatabase(u"bench-fill"_s);
}

// The statement a query asks and its values, as TStoreDatabase::Population builds them.
std::pair<QString, QVariantList> Plain(const TPopulationQuery& query, TStoreKind kind) {
  // The step picks the table: an hour or more reads hourly rows, less reads minutes.
  const bool hours = query.stepMs >= kHourMs;
  const TStoreSql statement = hours ? TStoreSql::PopulationHours : TStoreSql::PopulationMinutes;
  // FloorMs binds these by position, so their order is that of the statement's placeholders: start
  // and step first, then servers, start and end, given twice for the hourly statement. That makes
  // 8 values for hours and 5 for minutes.
  QVariantList values{qlonglong(query.fromMs), qlonglong(query.stepMs)};
  // The names travel as one JSON array in a single value, such as ["server-0000","server-0001"],
  // so the statement's text does not depend on how many servers are asked for.
  const QString servers = QString::fromUtf8(
      QJsonDocument(QJsonArray::fromStringList(query.servers)).toJson(QJsonDocument::Compact));
  for (int part = 0; part < (hours ? 2 : 1); ++part)
    values << servers << qlonglong(query.fromMs) << qlonglong(query.toMs);
  return {StoreSql(statement, kind), values};
}

// Times a question from Ask until WaitFor has seen the answer, so the way to the store and back
// counts as well as the SQL. The callback writes to locals of this call by reference, which holds
// because the call does not return normally before `done` is set.
double ProgramMs(TPlayerStore& store, const TPopulationQuery& query, qsizetype* points) {
  bool done = false;
  QObject context;
  QElapsedTimer clock;
  clock.start();
  store.Ask(&context, &TStoreDatabase::Population, query,
            [&](TStoreResult<QList<TPopulationPoint>> result) {
              if (!result.value) Fail(u"population: "_s + result.error);
              *points = result.value->size();
              done = true;
            });
  if (!WaitFor([&] { return done; }, kWaitMs)) Fail(u"the store did not answer"_s);
  return double(clock.nsecsElapsed()) / 1e6;
}

// The counterpart of ProgramMs: preparing, binding, running and reading the rows are all inside
// the clock, with no store around them.
double FloorMs(QSqlDatabase& db, const TPopulationQuery& query, TStoreKind kind) {
  const auto [sql, values] = Plain(query, kind);
  QElapsedTimer clock;
  clock.start();
  QSqlQuery plain(db);
  // Rows are read once in order, so Qt need not keep those already passed.
  plain.setForwardOnly(true);
  if (!plain.prepare(sql)) Fail(u"floor: "_s + plain.lastError().text());
  for (int i = 0; i < values.size(); ++i) plain.bindValue(i, values[i]);
  if (!plain.exec()) Fail(u"floor: "_s + plain.lastError().text());
  // Adding up the seven columns makes the loop really fetch and convert each value; the test of
  // the sum below gives the result a use, so the work cannot be dropped as dead.
  double sink = 0;
  while (plain.next())
    for (int c = 0; c < 7; ++c) sink += plain.value(c).toDouble();
  if (sink < 0) std::printf(" ");
  return double(clock.nsecsElapsed()) / 1e6;
}

struct TCase {
  QString label;
  TPopulationQuery query;
  // Whether the median is held against kQueryTargetMs; the other questions are only printed in the
  // table.
  bool judged;
};

// The window's part, over the store: the Population view drawing every range of the group and
// of one server, and the Servers panel's sparklines for every server of the fleet.
void Window(const TStoreLocation& location, int servers, int runs, qint64 nowMs) {
  QTemporaryDir folder;
  TAppSettings settings;
  settings.Open(QDir(folder.path()).filePath(u"settings.ini"_s));
  TSavedConnections saved(settings.Ini());
  // Saved under the names the samples were filled with, since the view and the sparklines look up
  // the store by server name.
  for (int i = 0; i < std::min(servers, kGroupSize); ++i)
    if (saved.Save({ServerName(i), u"127.0.0.1"_s, QString::number(4711 + i), {}, u"Europe"_s}) < 0)
      Fail(u"settings: "_s + saved.LastError());
  TServerFleet fleet(nullptr);
  fleet.Load(settings);
  TServerSession own;
  TCurrentServer current(own);
  current.Follow(fleet);
  current.SetCurrentIndex(0);
  TPlayerStore store(location);
  // The view gets the moment the fill was made for instead of a running clock, so its ranges still
  // end at the last samples however long the fill and the questions took.
  TPopulationChart view(fleet, current, store, [nowMs] { return nowMs; });
  view.resize(1280, 420);
  view.show();
  // Lets the first show and its reads settle, so that they are not counted as gaps of the first
  // run.
  Idle(300);
  // Both boxes are found by object name, so a rename in the view has to be followed here.
  auto* scopes = view.findChild<QComboBox*>(u"PopulationScopeBox"_s);
  auto* ranges = view.findChild<QComboBox*>(u"PopulationRangeBox"_s);
  std::vector<double> gaps;
  std::vector<double> idle;
  // A run meters one sweep through the ranges of each scope, then an idle loop of the same length.
  // The idle figure shows what the machine adds by itself; it is printed beside the gap and not
  // subtracted.
  for (int run = 0; run < runs; ++run) {
    TGapMeter meter;
    QElapsedTimer took;
    took.start();
    meter.Start();
    for (int scope = 0; scope < scopes->count(); ++scope) {
      if (scopes->itemText(scope) == u"All servers"_s) continue;
      for (int range = 0; range < ranges->count(); ++range) {
        bool read = false;
        // Connected before Refresh, so the signal cannot come too early to be noticed, and
        // disconnected after the wait because the lambda refers to `read`, which ends with this
        // pass.
        const QMetaObject::Connection connection =
            QObject::connect(&view, &TPopulationChart::Read, [&] { read = true; });
        {
          // Moving the two boxes must not emit their change signals, or a handler could read the
          // store for a half-changed choice; the one Refresh below asks for the final pair.
          const QSignalBlocker quietScopes(scopes);
          const QSignalBlocker quietRanges(ranges);
          scopes->setCurrentIndex(scope);
          ranges->setCurrentIndex(range);
        }
        view.Refresh();
        if (!WaitFor([&] { return read; }, kWaitMs)) Fail(u"the view did not read"_s);
        QObject::disconnect(connection);
        // Paints before it returns, so the drawing surely falls within the metered time.
        view.repaint();
        Idle(20);
      }
    }
    gaps.push_back(meter.StopMs());
    TGapMeter still;
    still.Start();
    Idle(int(took.elapsed()));
    idle.push_back(still.StopMs());
  }

  // The sparkline column: the same refresh of 100 servers' rows with the column and without.
  TServersPanel panel(fleet);
  // Repainting covers visible rows only, so the height grows with the fleet: 100 rows make 2600
  // pixels.
  panel.resize(1280, 200 + 24 * std::min(servers, kGroupSize));
  panel.show();
  Idle(200);
  TPopulationQuery query;
  for (int i = 0; i < fleet.Count(); ++i) query.servers.append(fleet.Status(i).name);
  // Ends with the current hour: at 10:25 the question runs from 11:00 yesterday to 11:00 today, 24
  // steps, the last of them not filled yet.
  query.toMs = nowMs - nowMs % kHourMs + kHourMs;
  query.fromMs = query.toMs - 24 * kHourMs;
  query.stepMs = kHourMs;
  TPopulationByServer byServer;
  bool done = false;
  QObject context;
  // The store is asked once, ahead of the loop; the refreshes below work on copies of this answer,
  // so their times hold no store work.
  store.Ask(&context, &TStoreDatabase::PopulationByServer, query,
            [&](TStoreResult<TPopulationByServer> result) {
              if (!result.value) Fail(u"sparklines: "_s + result.error);
              byServer = *result.value;
              done = true;
            });
  if (!WaitFor([&] { return done; }, kWaitMs)) Fail(u"the store did not answer"_s);
  QTreeView& view2 = panel.View();
  std::vector<double> with;
  std::vector<double> without;
  // Single refreshes are short, so there are ten times as many as runs, 90 by default. Shown and
  // hidden take turns within a run, which spreads any slow spell over both medians.
  for (int run = 0; run < runs * 10; ++run) {
    for (const bool shown : {true, false}) {
      view2.setColumnHidden(TServersModel::Population, !shown);
      // Every row's line differs from the last refresh's, as an hour later.
      TPopulationByServer moved = byServer;
      // Starts from the stored answer each time, so the shifts do not add up: a mean of 10 becomes
      // 10.5 and 11.5 in turn.
      for (QList<TPopulationPoint>& points : moved)
        for (TPopulationPoint& point : points) point.mean += (run % 2) + 0.5;
      // Gets the painting owed to the column's change out of the way before the clock starts.
      view2.viewport()->repaint();
      QElapsedTimer clock;
      clock.start();
      panel.Model().SetPopulation(moved, query.fromMs, TServersModel::kSparklineHours);
      view2.viewport()->repaint();
      (shown ? with : without).push_back(double(clock.nsecsElapsed()) / 1e6);
    }
  }
  const double gap = Median(gaps);
  // The column's cost is the difference of the two medians: 3.1 ms with it and 2.4 ms without make
  // 0.7 ms. Noise can turn a tiny cost negative, hence the floor of zero.
  const double cost = std::max(0.0, Median(with) - Median(without));
  std::printf("\nWindow (%d servers in the group, %d runs)\n", fleet.Count(), runs);
  std::printf(
      "  Population view, every range of a server and the group: longest gap %.1f ms "
      "(idle loop %.1f ms)\n",
      gap, Median(idle));
  std::printf(
      "  Servers panel refresh of %d rows: %.2f ms with the sparkline column, %.2f ms "
      "without\n",
      fleet.Count(), Median(with), Median(without));
  std::printf("\n");
  Verdict(u"Population view: no gap over %1 ms"_s.arg(kFrameMs), gap <= kFrameMs,
          QString::asprintf("%.1f ms", gap));
  Verdict(u"sparkline column, %1 rows: under %2 ms a refresh"_s.arg(fleet.Count())
              .arg(kSparklineTargetMs),
          cost < kSparklineTargetMs, QString::asprintf("%.2f ms", cost));
}
}  // namespace

// Fills a store for each chosen engine, times the questions on it and prints table and verdicts,
// then runs Window once on an SQLite store. All parts share one `now`, so the rows, the questions
// and the view agree on where the data ends.
int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      u"Times the population charts over a year of samples, on SQLite and PostgreSQL."_s);
  parser.addHelpOption();
  parser.addOption({u"servers"_s, u"servers with samples"_s, u"n"_s, u"1000"_s});
  parser.addOption({u"days"_s, u"days of samples"_s, u"n"_s, u"365"_s});
  parser.addOption({u"runs"_s, u"timed runs of each question"_s, u"n"_s, u"9"_s});
  parser.addOption(
      {u"engines"_s, u"sqlite, postgresql or both"_s, u"list"_s, u"sqlite,postgresql"_s});
  parser.addOption(
      {u"folder"_s, u"where the SQLite store is made (a temporary folder)"_s, u"path"_s});
  parser.process(application);
  // Text that is no number reads as 0, which the lower bounds here turn into the smallest run
  // allowed.
  const int servers = std::max(1, parser.value(u"servers"_s).toInt());
  const int days = std::max(2, parser.value(u"days"_s).toInt());
  const int runs = std::max(1, parser.value(u"runs"_s).toInt());
  const QStringList engines = parser.value(u"engines"_s).split(u',', Qt::SkipEmptyParts);
  const qint64 now = QDateTime::currentMSecsSinceEpoch();

  // Static, because exit() called deep in a function destroys statics but not the locals of main,
  // and these two own a server and a folder.
  static std::unique_ptr<TPgServer> pg;
  static std::unique_ptr<QTemporaryDir> folderOwner;
  folderOwner = std::make_unique<QTemporaryDir>(
      parser.isSet(u"folder"_s) ? QDir(parser.value(u"folder"_s)).filePath(u"charts-XXXXXX"_s)
                                : QDir::temp().filePath(u"korvane-bench-charts-XXXXXX"_s));
  if (!folderOwner->isValid()) Fail(u"no temporary folder"_s);

  // The next UTC midnight, so a daily or hourly step is never cut; the hours still to come today
  // simply have no rows.
  const qint64 dayEnd = now - now % kDayMs + kDayMs;
  TPopulationQuery group{{}, dayEnd - 30 * kDayMs, dayEnd, kHourMs};
  for (int i = 0; i < std::min(servers, kGroupSize); ++i) group.servers.append(ServerName(i));
  // The steps asked for are 720 hours, 365 days, 288 spans of five minutes and 168 hours. Only the
  // five-minute question falls under an hour and so reads the minute table.
  const QList<TCase> cases{
      {u"30 days of a group of %1 servers, hourly"_s.arg(group.servers.size()), group, true},
      {u"a year of one server, daily"_s,
       {{ServerName(servers / 2)}, dayEnd - 365 * kDayMs, dayEnd, kDayMs},
       true},
      {u"24 hours of one server, 5 minutes"_s,
       {{ServerName(servers / 2)},
        now - now % kHourMs + kHourMs - kDayMs,
        now - now % kHourMs + kHourMs,
        5 * kMinuteMs},
       false},
      {u"7 days of the group, hourly"_s,
       {group.servers, dayEnd - 7 * kDayMs, dayEnd, kHourMs},
       false},
  };

  TStoreLocation windowStore;
  for (const QString& engine : engines) {
    const bool sqlite = engine == u"sqlite"_s;
    if (!sqlite && engine != u"postgresql"_s) Fail(u"no engine "_s + engine);
    TStoreLocation location;
    if (sqlite) {
      location.filePath = QDir(folderOwner->path()).filePath(u"charts.db"_s);
    } else {
      pg = std::make_unique<TPgServer>();
      QString error;
      if (!pg->Start(&error) || !pg->NewDatabase(&location, &error))
        Fail(u"PostgreSQL: "_s + error);
    }
    QElapsedTimer clock;
    clock.start();
    Fill(location, servers, days, now);
    const double fillSeconds = double(clock.elapsed()) / 1000;
    if (sqlite) windowStore = location;
    // Opened after the fill, so neither this store nor the plain connection beside it sees the
    // tables change.
    TPlayerStore store(location);
    QSqlDatabase db = ConnectBenchStore(location, u"bench-floor"_s);
    std::vector<std::vector<double>> program(size_t(cases.size()));
    std::vector<std::vector<double>> floor(size_t(cases.size()));
    std::vector<qsizetype> points(size_t(cases.size()));
    // One round whose times are thrown away, so that both sides are measured with connections open
    // and caches warm.
    for (qsizetype c = 0; c < cases.size(); ++c) {
      ProgramMs(store, cases[c].query, &points[size_t(c)]);
      FloorMs(db, cases[c].query, location.kind);
    }
    // Each run goes through all the questions, store first and plain second, so a slow spell of
    // the machine does not land on one question alone.
    for (int run = 0; run < runs; ++run)
      for (qsizetype c = 0; c < cases.size(); ++c) {
        program[size_t(c)].push_back(ProgramMs(store, cases[c].query, &points[size_t(c)]));
        floor[size_t(c)].push_back(FloorMs(db, cases[c].query, location.kind));
      }
    const QString title = sqlite ? u"SQLite"_s : u"PostgreSQL"_s;
    std::printf(
        "\n%s: %d servers, %d days of samples (minutes for the last %d), filled in %.0f s, "
        "median of %d runs\n",
        qPrintable(title), servers, days, std::min(days, kMinuteDays), fillSeconds, runs);
    std::printf("  %-52s %8s %10s %9s %7s\n", "question", "points", "store ms", "plain ms",
                "ratio");
    for (qsizetype c = 0; c < cases.size(); ++c) {
      const double p = Median(program[size_t(c)]);
      const double f = Median(floor[size_t(c)]);
      std::printf("  %-52s %8lld %10.2f %9.2f %6.2fx\n", qPrintable(cases[c].label),
                  qlonglong(points[size_t(c)]), p, f, p / std::max(f, 1e-6));
    }
    std::printf("\n");
    for (qsizetype c = 0; c < cases.size(); ++c) {
      if (!cases[c].judged) continue;
      const double p = Median(program[size_t(c)]);
      Verdict(
          u"%1: %2 < %3 ms"_s.arg(title, cases[c].label.section(u',', 0, 0)).arg(kQueryTargetMs),
          p < kQueryTargetMs, QString::asprintf("%.2f ms", p));
    }
    // The handle has to let go before the name is removed; the next engine uses the same name
    // again.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"bench-floor"_s);
    std::fflush(stdout);
  }
  // Reached with an empty path when SQLite was not among the engines; the window then gets an
  // SQLite store of its own.
  if (windowStore.filePath.isEmpty()) {
    windowStore.filePath = QDir(folderOwner->path()).filePath(u"charts.db"_s);
    Fill(windowStore, servers, days, now);
  }
  Window(windowStore, servers, runs, now);
  std::fflush(stdout);
  // Released here while the QApplication still exists; left to static destruction, both would
  // outlive it.
  pg.reset();
  folderOwner.reset();
  return 0;
}
