// Population samples on both databases: one row per server and minute whoever writes it, the
// hourly roll-up against the minute series it came from, what goes when, and the buckets
// charts read.

#include "storetesting.h"

#include "store/populationrecords.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 kMinuteKeepMs = 14 * kDayMs;
constexpr qint64 kHourKeepMs = 400 * kDayMs;

// One minute sample as a test writes it straight into the store.
struct TMinute {
  QString server;
  int minute = 0;  // of the hour
  int players = 0;
  int maxPlayers = -1;  // -1: unknown
  bool up = true;
};

qint64 HourOf(qint64 ms) {
  return ms - ms % kHourMs;
}

qint64 Now() {
  return QDateTime::currentMSecsSinceEpoch();
}

// Writes the minutes of the hour beginning at hourMs.
bool Insert(const TStoreHand& store, qint64 hourMs, const QList<TMinute>& minutes) {
  QStringList rows;
  for (const TMinute& m : minutes)
    rows << u"('%1', %2, %3, %4, %5)"_s.arg(m.server)
                .arg(hourMs + m.minute * kMinuteMs)
                .arg(m.up ? m.players : 0)
                .arg(m.maxPlayers >= 0 ? QString::number(m.maxPlayers) : u"NULL"_s)
                .arg(m.up ? 1 : 0);
  return rows.isEmpty() ||
         store.Exec(
             u"INSERT INTO population_minutes (server, minute, players, max_players, up) "
             u"VALUES "_s +
             rows.join(u", "_s));
}

// "server samples up min sum max limit" of each server's row of the hour, as a roll-up of the
// minutes should make it (limit -1: unknown).
QStringList Expected(const QList<TMinute>& minutes) {
  QStringList servers;
  for (const TMinute& m : minutes)
    if (!servers.contains(m.server)) servers << m.server;
  servers.sort();
  QStringList rows;
  for (const QString& server : servers) {
    int samples = 0, up = 0, low = INT_MAX, sum = 0, high = INT_MIN, limit = -1;
    for (const TMinute& m : minutes) {
      if (m.server != server) continue;
      const int players = m.up ? m.players : 0;
      ++samples;
      up += m.up ? 1 : 0;
      low = std::min(low, players);
      high = std::max(high, players);
      sum += players;
      limit = std::max(limit, m.maxPlayers);
    }
    rows << u"%1 %2 %3 %4 %5 %6 %7"_s.arg(server)
                .arg(samples)
                .arg(up)
                .arg(low)
                .arg(sum)
                .arg(high)
                .arg(limit);
  }
  return rows;
}

QStringList HourRows(const TStoreHand& store, qint64 hourMs) {
  return store.Column(
      u"SELECT server || ' ' || CAST(samples AS TEXT) || ' ' || CAST(up_samples AS TEXT) || ' ' "
      u"|| CAST(players_min AS TEXT) || ' ' || CAST(players_sum AS TEXT) || ' ' || "
      u"CAST(players_max AS TEXT) || ' ' || CAST(COALESCE(max_players, -1) AS TEXT) "
      u"FROM population_hours WHERE hour = %1 ORDER BY server"_s.arg(hourMs));
}

int MinuteCount(const TStoreHand& store, qint64 fromMs, qint64 toMs) {
  return store
      .Column(u"SELECT COUNT(*) FROM population_minutes WHERE minute >= %1 AND minute < %2"_s
                  .arg(fromMs)
                  .arg(toMs))
      .value(0)
      .toInt();
}

// Every step of a roll-up until there is nothing left to do: "kind hour" of each.
QStringList RollUpAll(TStoreDatabase& database) {
  QStringList steps;
  for (int i = 0; i < 1000; ++i) {
    QString error;
    const std::optional<TRollupStep> step =
        database.RollUpPopulation(kMinuteKeepMs, kHourKeepMs, &error);
    if (!step) return steps << u"error: "_s + error;
    if (step->kind == TRollupStep::TKind::None) return steps;
    const QString kind = step->kind == TRollupStep::TKind::Hour             ? u"hour"_s
                         : step->kind == TRollupStep::TKind::ExpiredMinutes ? u"minutes"_s
                                                                            : u"hours"_s;
    steps << kind + u' ' + QString::number(step->hourMs);
  }
  return steps << u"never done"_s;
}

// A minute series of an hour: `count` minutes from 0 with players made by `players`.
QList<TMinute> Series(const QString& server, int count, const std::function<int(int)>& players,
                      int maxPlayers = 64) {
  QList<TMinute> minutes;
  for (int i = 0; i < count; ++i) minutes.append({server, i, players(i), maxPlayers, true});
  return minutes;
}

QList<TPopulationPoint> Ask(TStoreDatabase& database, const TPopulationQuery& query) {
  QString error;
  const std::optional<QList<TPopulationPoint>> points = database.Population(query, &error);
  if (!points) qWarning("population: %s", qPrintable(error));
  return points.value_or(QList<TPopulationPoint>{{-1}});
}

// A point in the order of TPopulationPoint's fields, for readable failures.
QString Text(const TPopulationPoint& p) {
  return u"at %1 mean %2 low %3 high %4 limit %5 samples %6 down %7"_s.arg(p.atMs)
      .arg(p.mean, 0, 'f', 4)
      .arg(p.low)
      .arg(p.high)
      .arg(p.maxPlayers)
      .arg(p.samples)
      .arg(p.downSamples);
}

QStringList Texts(const QList<TPopulationPoint>& points) {
  QStringList texts;
  for (const TPopulationPoint& point : points) texts << Text(point);
  return texts;
}
}  // namespace

Q_DECLARE_METATYPE(QList<TMinute>)

class TPopulationTest : public QObject {
  Q_OBJECT

  TBackends m_backends;

 private Q_SLOTS:
  // Two watchers writing the same server's sample in the same minute leave one row; another
  // server's sample is a row of its own. The minute is the database's.
  void OneSampleAMinuteWhoeverWritesIt_data() { AddBackends(); }
  void OneSampleAMinuteWhoeverWritesIt() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TStoreHand first(location);
    TStoreHand second(location);
    QString error;
    // Away from the end of a minute, so every write here falls in the same one.
    if (Now() % kMinuteMs > 50 * 1000) QTest::qWait(int(kMinuteMs - Now() % kMinuteMs) + 100);
    const qint64 before = Now();
    const std::optional<TSampleWrite> a =
        first.Database().WritePopulationSample({u"alpha"_s, 12, 64, true}, &error);
    QVERIFY2(a, qPrintable(error));
    const std::optional<TSampleWrite> b =
        second.Database().WritePopulationSample({u"alpha"_s, 13, 64, true}, &error);
    QVERIFY2(b, qPrintable(error));
    const std::optional<TSampleWrite> c =
        second.Database().WritePopulationSample({u"bravo"_s, 0, -1, false}, &error);
    QVERIFY2(c, qPrintable(error));
    QVERIFY(a->written);
    QVERIFY(!b->written);
    QVERIFY(c->written);
    QCOMPARE(b->minuteMs, a->minuteMs);
    QCOMPARE(a->minuteMs % kMinuteMs, 0);
    // The database's clock is this machine's here.
    QVERIFY(a->nowMs >= before - 1000 && a->nowMs <= Now() + 1000);
    QCOMPARE(a->minuteMs, a->nowMs - a->nowMs % kMinuteMs);
    QCOMPARE(first.Column(u"SELECT server || ' ' || CAST(players AS TEXT) || ' ' || "
                          u"CAST(COALESCE(max_players, -1) AS TEXT) || ' ' || CAST(up AS TEXT) "
                          u"FROM population_minutes ORDER BY server"_s),
             (QStringList{u"alpha 12 64 1"_s, u"bravo 0 -1 0"_s}));
  }

  // The hourly rows of a roll-up hold each server's count, up count, least, sum and most of
  // its minutes exactly, the mean read from them is the minutes' mean, and the minutes of an
  // hour go only past MinuteSamplesDays, after their hour was rolled up again.
  void RollUpKeepsMinMeanMaxExact_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QList<TMinute>>("minutes");
    QList<TMinute> down = Series(u"alpha"_s, 60, [](int i) { return 20 + i % 7; });
    for (int i = 30; i < 40; ++i) down[i].up = false;
    QList<TMinute> limits = Series(
        u"alpha"_s, 60, [](int i) { return i / 2; }, 32);
    for (int i = 20; i < 60; ++i) limits[i].maxPlayers = 64;
    QList<TMinute> unknownLimit = Series(
        u"alpha"_s, 15, [](int i) { return i * 3; }, -1);
    QList<TMinute> twoServers = Series(u"alpha"_s, 60, [](int i) { return (i * 37) % 50; });
    twoServers += Series(
        u"bravo"_s, 45, [](int i) { return 63 - i; }, 100);
    QList<TMinute> sparse{{u"alpha"_s, 3, 7, 16, true},
                          {u"alpha"_s, 41, 2, 16, true},
                          {u"alpha"_s, 59, 11, 16, true}};
    const QList<QPair<const char*, QList<TMinute>>> series{
        {"steady", Series(u"alpha"_s, 60, [](int) { return 10; })},
        {"ramp", Series(u"alpha"_s, 60, [](int i) { return i; })},
        {"down ten minutes", down},
        {"limit raised", limits},
        {"limit unknown", unknownLimit},
        {"two servers", twoServers},
        {"three samples", sparse},
        {"all down", Series(u"alpha"_s, 60, [](int) { return 0; })},
    };
    for (const QString& backend : {u"sqlite"_s, u"postgresql"_s})
      for (const auto& [name, minutes] : series)
        QTest::addRow("%s: %s", qPrintable(backend), name) << backend << minutes;
  }
  void RollUpKeepsMinMeanMaxExact() {
    QFETCH(QString, backend);
    QFETCH(QList<TMinute>, minutes);
    TStoreHand store(m_backends.NewStoreOrFail(backend));
    const qint64 current = HourOf(Now());
    const qint64 old = current - 20 * kDayMs;     // past MinuteSamplesDays
    const qint64 recent = current - 3 * kHourMs;  // ended, kept as minutes
    QVERIFY(Insert(store, old, minutes));
    QVERIFY(Insert(store, recent, minutes));
    QVERIFY(Insert(store, current, minutes.mid(0, 1)));

    // Each ended hour once, in order; then the old hour's minutes, rolled up again as they go.
    QCOMPARE(
        RollUpAll(store.Database()),
        (QStringList{u"hour %1"_s.arg(old), u"hour %1"_s.arg(recent), u"minutes %1"_s.arg(old)}));
    QCOMPARE(HourRows(store, old), Expected(minutes));
    QCOMPARE(HourRows(store, recent), Expected(minutes));
    QCOMPARE(MinuteCount(store, old, old + kHourMs), 0);
    QCOMPARE(MinuteCount(store, recent, recent + kHourMs), int(minutes.size()));
    // The hour under way is not rolled up yet.
    QCOMPARE(HourRows(store, current), QStringList());
    QCOMPARE(MinuteCount(store, current, current + kHourMs), 1);

    // The mean read back is the minutes' own, for one server and summed over several.
    QHash<QString, QPair<double, int>> sums;
    for (const TMinute& m : minutes) {
      sums[m.server].first += m.up ? m.players : 0;
      ++sums[m.server].second;
    }
    double mean = 0;
    for (const auto& [sum, count] : std::as_const(sums)) mean += sum / count;
    for (const qint64 hour : {old, recent}) {
      const QList<TPopulationPoint> points =
          Ask(store.Database(), {{}, hour, hour + kHourMs, kHourMs});
      QCOMPARE(points.size(), 1);
      QCOMPARE(points[0].atMs, hour);
      QVERIFY2(std::abs(points[0].mean - mean) < 1e-9, qPrintable(Text(points[0])));
    }
    // Rolling up again changes nothing.
    QCOMPARE(RollUpAll(store.Database()), QStringList());
    QCOMPARE(HourRows(store, old), Expected(minutes));
  }

  // A minute that reached an hour after the hour was rolled up is in its row when its minutes
  // go: nothing is deleted that the hourly rows do not hold. Hourly rows past HourSamplesDays
  // go; those within stay.
  void DeletesNothingItHasNotRolledUp_data() { AddBackends(); }
  void DeletesNothingItHasNotRolledUp() {
    QFETCH(QString, backend);
    TStoreHand store(m_backends.NewStoreOrFail(backend));
    TStoreDatabase& database = store.Database();
    const qint64 old = HourOf(Now()) - 20 * kDayMs;
    const QList<TMinute> first = Series(u"alpha"_s, 30, [](int i) { return i; });
    QVERIFY(Insert(store, old, first));
    QString error;
    const std::optional<TRollupStep> step =
        database.RollUpPopulation(kMinuteKeepMs, kHourKeepMs, &error);
    QVERIFY2(step, qPrintable(error));
    QCOMPARE(int(step->kind), int(TRollupStep::TKind::Hour));
    QCOMPARE(HourRows(store, old), Expected(first));
    const QList<TMinute> late{{u"alpha"_s, 45, 99, 64, true}, {u"bravo"_s, 50, 5, 8, true}};
    QVERIFY(Insert(store, old, late));
    QCOMPARE(RollUpAll(database), QStringList{u"minutes %1"_s.arg(old)});
    QCOMPARE(HourRows(store, old), Expected(first + late));
    QCOMPARE(MinuteCount(store, old, old + kHourMs), 0);

    // Hourly rows: one past the keeping, one just within it.
    const qint64 ancient = HourOf(Now()) - 401 * kDayMs;
    const qint64 kept = HourOf(Now()) - 399 * kDayMs;
    for (const qint64 hour : {ancient, kept})
      QVERIFY(
          store.Exec(u"INSERT INTO population_hours (server, hour, samples, up_samples, "
                     u"players_min, players_sum, players_max, max_players) "
                     u"VALUES ('alpha', %1, 60, 60, 1, 60, 1, 8)"_s.arg(hour)));
    QCOMPARE(RollUpAll(database), QStringList{u"hours -1"_s});
    QCOMPARE(store.Column(u"SELECT hour FROM population_hours ORDER BY hour"_s),
             (QStringList{QString::number(kept), QString::number(old), QString::number(old)}));
  }

  // The buckets of a day of minutes and of hourly rows: down minutes counted where they
  // were, several servers summed, the minutes of hours not rolled up yet read from the
  // minutes (and never twice).
  void BucketsOfMinutesAndHours_data() { AddBackends(); }
  void BucketsOfMinutesAndHours() {
    QFETCH(QString, backend);
    TStoreHand store(m_backends.NewStoreOrFail(backend));
    TStoreDatabase& database = store.Database();
    const qint64 hour = HourOf(Now()) - 5 * kHourMs;
    // alpha: 10 players with 64 slots, down from minute 20 to 29; bravo: 4 players, 16 slots.
    QList<TMinute> alpha = Series(u"alpha"_s, 60, [](int) { return 10; });
    for (int i = 20; i < 30; ++i) alpha[i].up = false;
    QVERIFY(Insert(store, hour, alpha));
    QVERIFY(Insert(store, hour,
                   Series(
                       u"bravo"_s, 60, [](int) { return 4; }, 16)));
    QVERIFY(Insert(store, hour + kHourMs, Series(u"alpha"_s, 60, [](int i) { return i; })));

    // Ten-minute buckets of alpha: the down ones are buckets 2 and nothing else.
    const QList<TPopulationPoint> tens =
        Ask(database, {{u"alpha"_s}, hour, hour + kHourMs, 10 * kMinuteMs});
    QCOMPARE(tens.size(), 6);
    for (int i = 0; i < 6; ++i) {
      const bool down = i == 2;
      const TPopulationPoint expected{hour + i * 10 * kMinuteMs,
                                      down ? 0.0 : 10.0,
                                      down ? 0 : 10,
                                      down ? 0 : 10,
                                      64,
                                      10,
                                      down ? 10 : 0};
      QCOMPARE(Text(tens[i]), Text(expected));
    }
    // Both servers summed, hour by hour, before any roll-up and after: the same answer.
    const TPopulationQuery hours{{u"alpha"_s, u"bravo"_s}, hour, hour + 2 * kHourMs, kHourMs};
    const QStringList expected{
        Text({hour, 50.0 / 60 * 10 + 4, 4, 14, 80, 120, 10}),
        Text({hour + kHourMs, 29.5, 0, 59, 64, 60, 0}),
    };
    QCOMPARE(Texts(Ask(database, hours)), expected);
    QCOMPARE(RollUpAll(database).size(), 2);
    QCOMPARE(Texts(Ask(database, hours)), expected);
    QCOMPARE(Texts(Ask(database, {{}, hour, hour + 2 * kHourMs, kHourMs})), expected);
    // A day's bucket holds both hours; one server alone is its own figures.
    QCOMPARE(Texts(Ask(database, {{u"bravo"_s}, hour, hour + kDayMs, kDayMs})),
             QStringList{Text({hour, 4, 4, 4, 16, 60, 0})});

    // Per server, as the Servers panel asks.
    const std::optional<TPopulationByServer> byServer = database.PopulationByServer(
        {{u"alpha"_s, u"bravo"_s, u"charlie"_s}, hour, hour + 2 * kHourMs, kHourMs}, nullptr);
    QVERIFY(byServer);
    QCOMPARE(byServer->keys().size(), 2);
    QCOMPARE(Texts(byServer->value(u"bravo"_s)), QStringList{Text({hour, 4, 4, 4, 16, 60, 0})});
    QCOMPARE(Texts(byServer->value(u"alpha"_s)),
             (QStringList{Text({hour, 500.0 / 60, 0, 10, 64, 60, 10}),
                          Text({hour + kHourMs, 29.5, 0, 59, 64, 60, 0})}));
  }

  // Steps that are no whole minutes, or past an hour no whole hours, are refused.
  void RefusesStepsItCannotServe_data() {
    QTest::addColumn<qint64>("step");
    QTest::newRow("zero") << qint64(0);
    QTest::newRow("seconds") << qint64(30 * 1000);
    QTest::newRow("90 minutes") << 90 * kMinuteMs;
    QTest::newRow("a day and a half minute") << kDayMs + 30 * 1000;
  }
  void RefusesStepsItCannotServe() {
    QFETCH(qint64, step);
    TStoreHand store(m_backends.NewStoreOrFail(u"sqlite"_s));
    QString error;
    QVERIFY(!store.Database().Population({{}, 0, kDayMs, step}, &error));
    QVERIFY(!error.isEmpty());
  }
};

QTEST_GUILESS_MAIN(TPopulationTest)
#include "tst_population.moc"
