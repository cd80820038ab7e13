// What korvane-watch does about population samples, in process: samplers on sessions of
// simulated servers, on a clock the test moves, writing into a store on SQLite and on
// PostgreSQL; and the roll-up's passes.

#include "fleet/serverfleet.h"
#include "session/serversession.h"
#include "store/playerstore.h"
#include "store/populationrecords.h"
#include "store/sharedstore.h"
#include "store/storedatabase.h"
#include "store/storetesting.h"
#include "support/backends.h"
#include "support/heldsessions.h"
#include "support/inprocesssim.h"
#include "support/simfixture.h"
#include "watch/populationrollup.h"
#include "watch/populationsampler.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
constexpr std::chrono::milliseconds kPoll{200};

using simfixture::Player;

QList<Sim::TSimPlayer> Crowd(int count) {
  QList<Sim::TSimPlayer> players;
  for (int i = 0; i < count; ++i)
    players.append(Player(i, "Grunt" + QByteArray::number(i), Key(200 + i).toLatin1()));
  return players;
}

// One watching process: a sampler on its session of each server it holds, on the test's clock.
class TWatch : public THeldSessions {
 public:
  TWatch(const TStoreLocation& location, const qint64* clock)
      : THeldSessions(location), m_clock(clock) {}

  TPopulationSampler& Hold(TInProcessSim& sim, const QString& name,
                           const TServerStatus* status = nullptr,
                           std::chrono::milliseconds poll = kPoll) {
    TServerSession& session = Open(sim, name, poll);
    TPopulationSamplerOptions options;
    options.serverName = name;
    options.tickMs = 10;
    // Nothing before the test moves its clock: a login under way is not a server down.
    options.graceMs = kMinuteMs;
    const qint64* clock = m_clock;
    auto* sampler = new TPopulationSampler(
        session, status, &Store(), options, [clock] { return *clock; }, &session);
    QObject::connect(sampler, &TPopulationSampler::Sampled, sampler,
                     [this](const TPopulationSample& sample, const TSampleWrite& write) {
                       m_writes.append({sample, write});
                     });
    return *sampler;
  }

  struct TWrite {
    TPopulationSample sample;
    TSampleWrite write;
  };
  const QList<TWrite>& Writes() const { return m_writes; }

 private:
  const qint64* m_clock;
  QList<TWrite> m_writes;
};

// "players limit up" of each row of the server, oldest first.
QStringList Rows(const TStoreHand& store, const QString& server) {
  return store.Column(
      u"SELECT CAST(players AS TEXT) || ' ' || CAST(COALESCE(max_players, -1) AS TEXT) || ' ' || "
      u"CAST(up AS TEXT) FROM population_minutes WHERE server = '%1' ORDER BY minute"_s.arg(
          server));
}
}  // namespace

class TPopulationSamplerTest : public QObject {
  Q_OBJECT

  TBackends m_backends;

 private Q_SLOTS:
  // Two watchers holding one server (a lease handed over) sample it each minute of their
  // clocks; the store keeps one row per minute of its own clock, whoever wrote it first.
  void TwoWatchersOneRowAMinute_data() { AddBackends(); }
  void TwoWatchersOneRowAMinute() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TInProcessSim sim;
    QVERIFY(sim.Start());
    sim.Game().SetPlayers(Crowd(5));
    qint64 clock = QDateTime::currentMSecsSinceEpoch();
    TWatch first(location, &clock);
    TWatch second(location, &clock);
    TServerStatus status;
    status.maxPlayers = 32;
    TPopulationSampler& a = first.Hold(sim, u"alpha"_s, &status);
    TPopulationSampler& b = second.Hold(sim, u"alpha"_s, &status);
    QTRY_VERIFY_WITH_TIMEOUT(a.Reading() && a.Reading()->up && b.Reading() && b.Reading()->up,
                             kWaitMs);
    constexpr int kMinutes = 4;
    for (int minute = 1; minute <= kMinutes; ++minute) {
      clock = std::max(a.NextSampleMs(), b.NextSampleMs());
      QTRY_VERIFY_WITH_TIMEOUT(first.Writes().size() == minute &&
                                   second.Writes().size() == minute && a.Idle() && b.Idle(),
                               kWaitMs);
    }
    // Once a minute of the sampler's clock, neither sooner nor twice.
    QTest::qWait(100);
    QCOMPARE(first.Writes().size(), kMinutes);
    QCOMPARE(second.Writes().size(), kMinutes);
    QSet<qint64> minutes;
    QSet<qint64> written;
    for (const TWatch* watch : {&first, &second})
      for (const TWatch::TWrite& w : watch->Writes()) {
        QCOMPARE(w.sample.players, 5);
        QCOMPARE(w.sample.maxPlayers, 32);
        minutes.insert(w.write.minuteMs);
        if (!w.write.written) continue;
        QVERIFY2(!written.contains(w.write.minuteMs), "a minute written twice");
        written.insert(w.write.minuteMs);
      }
    QCOMPARE(written, minutes);
    TStoreHand store(location);
    QCOMPARE(Rows(store, u"alpha"_s), QStringList(minutes.size(), u"5 32 1"_s));
  }

  // Up while logged in with its players listed: their count and the limit. A server gone is
  // a down sample of nobody, as is one the fleet calls stalled; a login that has not listed
  // its players yet writes nothing.
  void UpDownAndNothingKnown_data() { AddBackends(); }
  void UpDownAndNothingKnown() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TInProcessSim sim;
    TInProcessSim other;
    QVERIFY(sim.Start());
    QVERIFY(other.Start());
    sim.Game().SetPlayers(Crowd(3));
    qint64 clock = QDateTime::currentMSecsSinceEpoch();
    TWatch watch(location, &clock);
    TServerStatus status;
    status.maxPlayers = 16;
    TPopulationSampler& sampler = watch.Hold(sim, u"alpha"_s, &status);
    TPopulationSampler& quiet = watch.Hold(other, u"bravo"_s, nullptr, {});
    QTRY_VERIFY_WITH_TIMEOUT(watch.AllLoggedIn() && sampler.Reading() && sampler.Reading()->up,
                             kWaitMs);
    // "players limit up" of what was sampled, the newest.
    auto sampleNow = [&]() -> QString {
      const qsizetype before = watch.Writes().size();
      clock = std::max(sampler.NextSampleMs(), quiet.NextSampleMs());
      if (!QTest::qWaitFor(
              [&] {
                return sampler.Idle() && quiet.Idle() && quiet.NextSampleMs() > clock &&
                       watch.Writes().size() > before;
              },
              kWaitMs))
        return u"nothing sampled"_s;
      const TPopulationSample& sample = watch.Writes().back().sample;
      return u"%1 %2 %3"_s.arg(sample.players).arg(sample.maxPlayers).arg(sample.up ? 1 : 0);
    };
    QCOMPARE(sampleNow(), u"3 16 1"_s);
    status.stalled = true;
    QCOMPARE(sampleNow(), u"0 16 0"_s);
    status.stalled = false;
    sim.Server().Stop();
    QTRY_VERIFY_WITH_TIMEOUT(watch.Session(0).State() != TServerSession::TState::LoggedIn, kWaitMs);
    QCOMPARE(sampleNow(), u"0 16 0"_s);
    // bravo never listed its players: it was due each time and wrote nothing.
    QVERIFY(!quiet.Reading());
    for (const TWatch::TWrite& write : watch.Writes()) QCOMPARE(write.sample.server, u"alpha"_s);
    // One row a minute of the database's clock, the first sample of each.
    TStoreHand store(location);
    QSet<qint64> minutes;
    for (const TWatch::TWrite& write : watch.Writes()) minutes.insert(write.write.minuteMs);
    QCOMPARE(Rows(store, u"alpha"_s).size(), minutes.size());
    QCOMPARE(Rows(store, u"alpha"_s).front(), u"3 16 1"_s);
    QCOMPARE(Rows(store, u"bravo"_s), QStringList());
  }

  // A pass of the roll-up runs its steps one after another until nothing is left, then
  // waits for the next pass.
  void RollupPassRunsEveryStep_data() { AddBackends(); }
  void RollupPassRunsEveryStep() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TStoreHand hand(location);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 old = now - now % kHourMs - 20 * kDayMs;
    QStringList rows;
    for (int hour = 0; hour < 3; ++hour)
      for (int minute = 0; minute < 60; minute += 10)
        rows << u"('alpha', %1, %2, 64, 1)"_s.arg(old + hour * kHourMs + minute * kMinuteMs)
                    .arg(minute);
    QVERIFY(hand.Exec(u"INSERT INTO population_minutes VALUES "_s + rows.join(u',')));
    THeldSessions process(location);
    TPopulationRollupOptions options;
    options.firstMs = 0;
    TPopulationRollup rollup(&process.Store(), options);
    QSignalSpy passed(&rollup, &TPopulationRollup::Passed);
    rollup.Start();
    QVERIFY(passed.wait(kWaitMs));
    // Three hours rolled up, then their minutes gone, each a step of its own.
    QCOMPARE(passed.front().front().toInt(), 6);
    QVERIFY(!rollup.Running());
    QCOMPARE(hand.Column(u"SELECT COUNT(*) FROM population_minutes"_s), QStringList{u"0"_s});
    QCOMPARE(hand.Column(u"SELECT CAST(players_sum AS TEXT) FROM population_hours ORDER BY hour"_s),
             QStringList(3, u"150"_s));
  }
};

QTEST_MAIN(TPopulationSamplerTest)
#include "tst_populationsampler.moc"
