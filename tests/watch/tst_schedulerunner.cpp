// Scheduled commands run by TScheduleRunner against simulated servers, on a clock the test
// moves: minutes of a schedule pass in a moment. The jobs and runs are in a store on SQLite,
// and on PostgreSQL where two runners share a server.

#include "rcon/protocol.h"
#include "session/serversession.h"
#include "store/playerstore.h"
#include "store/sharedstore.h"
#include "store/storedatabase.h"
#include "store/storetesting.h"
#include "support/backends.h"
#include "support/heldsessions.h"
#include "support/inprocesssim.h"
#include "watch/schedulerunner.h"

#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 kMinute = 60000;
constexpr qint64 kStepMs = 5000;
const QString kCommand = u"exec admin.restartMap"_s;

// A whole hour, so every-minute occurrences fall on its minutes.
const qint64 kStart = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC).toMSecsSinceEpoch();

// The lines the server received that are `command`.
int Count(const TInProcessSim& sim, const QString& command) {
  return int(sim.Received().count(command));
}

// What the server received of the job: its command and the warnings, in order.
QStringList JobLines(const TInProcessSim& sim) {
  QStringList lines;
  for (const QString& line : sim.Received())
    if (line == kCommand || line.startsWith(Rcon::kSayAll)) lines.append(line);
  return lines;
}

QString Say(const QString& text) {
  return Rcon::SayCommand(Rcon::kSayAll, text);
}

// One watching process on the test's clock: a runner for each server it holds, whose lost
// connection is not brought back.
class TWatch : public THeldSessions {
 public:
  TWatch(const TStoreLocation& location, const QString& holder, const qint64* clock)
      : THeldSessions(location), m_holder(holder), m_clock(clock) {}

  // With `reconnect`, a lost connection is tried again (50 ms, growing) until the server is back.
  TScheduleRunner& Hold(TInProcessSim& sim, const QString& name, qint64 replyTimeoutMs = kMinute,
                        bool reconnect = false) {
    TServerSession& session = Open(sim, name, {}, reconnect);
    TScheduleRunnerOptions options;
    options.serverName = name;
    options.holder = m_holder;
    options.tickMs = 10;
    options.refreshMs = 0;  // every tick reads the jobs: a removal counts at once
    options.replyTimeoutMs = replyTimeoutMs;
    const qint64* clock = m_clock;
    m_runners.push_back(new TScheduleRunner(
        session, &Store(), options, [clock] { return *clock; }, &session));
    return *m_runners.back();
  }
  // Every runner has looked at the clock's present and waits for nothing.
  bool Settled() const {
    for (const TScheduleRunner* runner : m_runners)
      if (runner->LastTickMs() != *m_clock || !runner->Idle()) return false;
    return true;
  }

 private:
  QString m_holder;
  const qint64* m_clock;
  std::vector<TScheduleRunner*> m_runners;  // owned by their sessions
};

// The test's own hand on the store: what korvane-cli does, and a look inside.
class TAdmin : public TStoreHand {
 public:
  using TStoreHand::TStoreHand;
  qint64 Add(TScheduleJob job) {
    QString error;
    const std::optional<TScheduleJob> stored = m_database.AddScheduleJob(job, u"ann"_s, &error);
    if (!stored) qWarning("job: %s", qPrintable(error));
    return stored ? stored->id : 0;
  }
  bool Remove(qint64 id) {
    QString error;
    return m_database.RemoveScheduleJob(id, &error).value_or(false);
  }
  bool RunNow(qint64 id, qint64 atMs) {
    QString error;
    return m_database.RequestScheduleRun(id, atMs, u"ann"_s, &error).value_or(false);
  }
  // "occurrence status" of the job's runs, oldest first; with the result when asked.
  QStringList Runs(qint64 id, bool results = false) const {
    return m_peek->Column(
        u"SELECT CAST(occurrence AS TEXT) || ' ' || status%1 FROM schedule_runs "
        u"WHERE job_id = %2 ORDER BY occurrence, server"_s
            .arg(results ? u" || ' ' || result"_s : QString())
            .arg(id));
  }
};

TScheduleJob Every(int minutes) {
  TScheduleJob job;
  job.everyMinutes = minutes;
  job.command = kCommand;
  job.sinceMs = kStart;
  return job;
}

QString Run(qint64 occurrenceMs, const QString& status) {
  return QString::number(occurrenceMs) + u" "_s + status;
}
}  // namespace

class TScheduleRunnerTest : public QObject {
  Q_OBJECT

  TBackends m_backends;
  qint64 m_now = kStart;

  // Moves the clock on in steps of kStepMs, each seen by every runner of the watches.
  bool Advance(qint64 ms, std::initializer_list<const TWatch*> watches) {
    for (qint64 moved = 0; moved < ms; moved += kStepMs) {
      m_now += std::min(kStepMs, ms - moved);
      const bool settled = QTest::qWaitFor(
          [&] {
            for (const TWatch* watch : watches)
              if (!watch->Settled()) return false;
            return true;
          },
          kWaitMs);
      if (!settled) {
        qWarning("the runners did not settle at %lld", m_now - kStart);
        return false;
      }
    }
    return true;
  }

 private Q_SLOTS:
  void init() { m_now = kStart; }

  // An every-minute job runs exactly once a minute: ten runs in ten minutes, each at its
  // minute, each with the server's reply, and the server got the command ten times.
  void RunsOnTimeWithoutDrift() {
    const TStoreLocation location = m_backends.NewStoreOrFail(u"sqlite"_s);
    TInProcessSim sim;
    QVERIFY(sim.Start());
    TAdmin admin(location);
    const qint64 id = admin.Add(Every(1));
    TWatch watch(location, u"w1"_s, &m_now);
    watch.Hold(sim, u"A"_s);
    QTRY_VERIFY_WITH_TIMEOUT(watch.AllLoggedIn(), kWaitMs);
    QVERIFY(Advance(10 * kMinute, {&watch}));
    QCOMPARE(Count(sim, kCommand), 10);
    QStringList expected;
    for (int i = 1; i <= 10; ++i) expected.append(Run(kStart + i * kMinute, kRunDone));
    QCOMPARE(admin.Runs(id), expected);
    QCOMPARE(sim.Game().RestartCount(), 10);
    // The command is audited as a user's would be.
    QTRY_COMPARE_WITH_TIMEOUT(
        admin.Column(u"SELECT COUNT(*) FROM audit_log WHERE command = '%1'"_s.arg(kCommand)),
        QStringList{u"10"_s}, kWaitMs);
  }

  // Warnings at T-10, T-5 and T-1 with the minutes filled in, then the command; a job
  // removed before its next occurrence sends neither its warnings nor its command.
  void WarnsThenRunsAndStopsWhenRemoved() {
    const TStoreLocation location = m_backends.NewStoreOrFail(u"sqlite"_s);
    TInProcessSim sim;
    QVERIFY(sim.Start());
    TAdmin admin(location);
    TScheduleJob job = Every(30);
    job.warnMinutes = {10, 5, 1};
    job.warnText = u"restart in {minutes} min"_s;
    const qint64 id = admin.Add(job);
    TWatch watch(location, u"w1"_s, &m_now);
    watch.Hold(sim, u"A"_s);
    QTRY_VERIFY_WITH_TIMEOUT(watch.AllLoggedIn(), kWaitMs);
    QVERIFY(Advance(30 * kMinute, {&watch}));
    QCOMPARE(JobLines(sim), (QStringList{Say(u"restart in 10 min"_s), Say(u"restart in 5 min"_s),
                                         Say(u"restart in 1 min"_s), kCommand}));
    QCOMPARE(admin.Runs(id), QStringList{Run(kStart + 30 * kMinute, kRunDone)});

    sim.ClearReceived();
    QVERIFY(Advance(22 * kMinute, {&watch}));  // the first warning of the next run is out
    QCOMPARE(JobLines(sim), QStringList{Say(u"restart in 10 min"_s)});
    QVERIFY(admin.Remove(id));
    QVERIFY(Advance(10 * kMinute, {&watch}));
    QCOMPARE(JobLines(sim), QStringList{Say(u"restart in 10 min"_s)});
    QCOMPARE(admin.Runs(id).size(), 1);
  }

  // A run whose reply does not come is failed once the reply time is up, never left running;
  // an occurrence that falls meanwhile is skipped, not run beside it (the store's running
  // index decides, so both databases).
  void NoReplyFailsAndNothingOverlaps_data() { AddBackends(); }
  void NoReplyFailsAndNothingOverlaps() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TInProcessSim sim;
    QVERIFY(sim.Start());
    TAdmin admin(location);
    const qint64 id = admin.Add(Every(1));
    TWatch watch(location, u"w1"_s, &m_now);
    watch.Hold(sim, u"A"_s, 2 * kMinute + kStepMs);
    QTRY_VERIFY_WITH_TIMEOUT(watch.AllLoggedIn(), kWaitMs);
    sim.SetSilent(true);
    m_now += kMinute;
    QTRY_COMPARE_WITH_TIMEOUT(admin.Runs(id), QStringList{Run(kStart + kMinute, kRunRunning)},
                              kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(Count(sim, kCommand), 1, kWaitMs);
    for (int minute = 2; minute <= 3; ++minute) {
      m_now += kMinute;
      QTRY_COMPARE_WITH_TIMEOUT(admin.Runs(id).size(), minute, kWaitMs);
    }
    QCOMPARE(admin.Runs(id), (QStringList{Run(kStart + kMinute, kRunRunning),
                                          Run(kStart + 2 * kMinute, kRunSkipped),
                                          Run(kStart + 3 * kMinute, kRunSkipped)}));
    QCOMPARE(Count(sim, kCommand), 1);
    // The reply time is up, or the connection that stopped answering was given up: failed.
    m_now += kMinute / 2;
    QTRY_COMPARE_WITH_TIMEOUT(admin.Column(u"SELECT status FROM schedule_runs WHERE "
                                           u"occurrence = %1"_s.arg(kStart + kMinute)),
                              QStringList{kRunFailed}, kWaitMs);
    QCOMPARE(admin.Column(u"SELECT COUNT(*) FROM schedule_runs WHERE status = 'running'"_s),
             QStringList{u"0"_s});
  }

  // A watcher that was away through two occurrences runs one, collapsed, within the grace
  // time, and sends none of the warnings it missed.
  void OfflineCollapsesWithoutLateWarnings() {
    const TStoreLocation location = m_backends.NewStoreOrFail(u"sqlite"_s);
    TInProcessSim sim;
    QVERIFY(sim.Start());
    TAdmin admin(location);
    TScheduleJob job = Every(10);
    job.warnMinutes = {5, 1};
    job.warnText = u"in {minutes}"_s;
    job.graceMinutes = 5;
    const qint64 id = admin.Add(job);
    {
      TWatch before(location, u"w1"_s, &m_now);
      before.Hold(sim, u"A"_s);
      QTRY_VERIFY_WITH_TIMEOUT(before.AllLoggedIn(), kWaitMs);
      QVERIFY(Advance(10 * kMinute, {&before}));
    }
    QCOMPARE(JobLines(sim), (QStringList{Say(u"in 5"_s), Say(u"in 1"_s), kCommand}));
    sim.ClearReceived();
    m_now = kStart + 30 * kMinute + 2 * kMinute;  // :20 and :30 passed while away
    TWatch after(location, u"w1"_s, &m_now);
    after.Hold(sim, u"A"_s);
    QTRY_VERIFY_WITH_TIMEOUT(after.AllLoggedIn(), kWaitMs);
    QVERIFY(Advance(kStepMs, {&after}));
    QCOMPARE(JobLines(sim), QStringList{kCommand});
    QCOMPARE(admin.Runs(id, true),
             (QStringList{Run(kStart + 10 * kMinute, kRunDone) + u" "_s,
                          Run(kStart + 30 * kMinute, kRunDone) + u" covers 1 missed"_s}));
  }

  // A server that is down when an occurrence falls due: the occurrence is one failed run
  // ("server down") then, and is not run when the server comes back, within the grace time or
  // past it; the warnings that fell while it was away are never sent, the next occurrence's
  // are, on time, and that one runs.
  void AnOccurrenceOnADownServerFailsThenAndNeverRunsLate_data() {
    QTest::addColumn<int>("backAtMinute");
    QTest::addColumn<QStringList>("linesAfter");
    QTest::newRow("back within the grace")
        << 12 << QStringList{Say(u"in 5"_s), Say(u"in 1"_s), kCommand};
    QTest::newRow("back past the grace") << 18 << QStringList{Say(u"in 1"_s), kCommand};
  }
  void AnOccurrenceOnADownServerFailsThenAndNeverRunsLate() {
    QFETCH(int, backAtMinute);
    QFETCH(QStringList, linesAfter);
    const TStoreLocation location = m_backends.NewStoreOrFail(u"sqlite"_s);
    TInProcessSim sim;
    QVERIFY(sim.Start());
    TAdmin admin(location);
    TScheduleJob job = Every(10);
    job.warnMinutes = {5, 1};
    job.warnText = u"in {minutes}"_s;
    job.graceMinutes = 5;
    const qint64 id = admin.Add(job);
    TWatch watch(location, u"w1"_s, &m_now);
    watch.Hold(sim, u"A"_s, kMinute, true);
    QTRY_VERIFY_WITH_TIMEOUT(watch.AllLoggedIn(), kWaitMs);
    QVERIFY(Advance(3 * kMinute, {&watch}));
    sim.Server().Stop();
    QTRY_COMPARE_WITH_TIMEOUT(watch.Session(0).State(), TServerSession::TState::Reconnecting,
                              kWaitMs);
    QVERIFY(Advance(qint64(backAtMinute - 3) * kMinute, {&watch}));
    // Failed when it fell due, with what kept the server away.
    QCOMPARE(admin.Runs(id), QStringList{Run(kStart + 10 * kMinute, kRunFailed)});
    const QString result =
        admin.Column(u"SELECT result FROM schedule_runs WHERE job_id = %1"_s.arg(id)).value(0);
    QVERIFY2(result.startsWith(kServerDown + u": "_s), qPrintable(result));
    QCOMPARE(JobLines(sim), QStringList());

    QString error;
    QVERIFY2(sim.Server().Listen(&error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(watch.AllLoggedIn(), kWaitMs);
    QVERIFY(Advance(qint64(20 - backAtMinute) * kMinute + kStepMs, {&watch}));
    QCOMPARE(JobLines(sim), linesAfter);
    QCOMPARE(Count(sim, kCommand), 1);
    QCOMPARE(admin.Runs(id), (QStringList{Run(kStart + 10 * kMinute, kRunFailed),
                                          Run(kStart + 20 * kMinute, kRunDone)}));
  }

  // Two watchers running the same server run each occurrence once and send each warning
  // once, whichever claims it.
  void TwoRunnersRunEachOccurrenceOnce_data() { AddBackends(); }
  void TwoRunnersRunEachOccurrenceOnce() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TInProcessSim sim;
    QVERIFY(sim.Start());
    TAdmin admin(location);
    TScheduleJob job = Every(2);
    job.warnMinutes = {1};
    job.warnText = u"soon"_s;
    const qint64 id = admin.Add(job);
    TWatch first(location, u"w1"_s, &m_now);
    TWatch second(location, u"w2"_s, &m_now);
    first.Hold(sim, u"A"_s);
    second.Hold(sim, u"A"_s);
    QTRY_VERIFY_WITH_TIMEOUT(first.AllLoggedIn() && second.AllLoggedIn(), kWaitMs);
    QVERIFY(Advance(10 * kMinute, {&first, &second}));
    QCOMPARE(Count(sim, kCommand), 5);
    QCOMPARE(Count(sim, Say(u"soon"_s)), 5);
    QStringList expected;
    for (int i = 1; i <= 5; ++i) expected.append(Run(kStart + 2 * i * kMinute, kRunDone));
    QCOMPARE(admin.Runs(id), expected);
  }

  // "Run now" runs the job once at once, under the moment it was asked for, and the next
  // scheduled run stays where it was. A job with a condition that does not hold is skipped.
  void RunNowAndConditions() {
    const TStoreLocation location = m_backends.NewStoreOrFail(u"sqlite"_s);
    TInProcessSim sim;
    QVERIFY(sim.Start());
    sim.Game().SetPlayers({{1, "", "Grunt", "203.0.113.1:1024", Key(1).toLatin1(), false}});
    TAdmin admin(location);
    const qint64 id = admin.Add(Every(10));
    TScheduleJob empty = Every(10);
    empty.condition = TScheduleCondition::WhenEmpty;
    empty.command = u"exec maplist.save"_s;
    const qint64 whenEmpty = admin.Add(empty);
    TWatch watch(location, u"w1"_s, &m_now);
    watch.Hold(sim, u"A"_s);
    watch.Session(0).SetPollSeconds(1);
    QTRY_VERIFY_WITH_TIMEOUT(watch.AllLoggedIn(), kWaitMs);
    QVERIFY(Advance(3 * kMinute, {&watch}));
    const qint64 asked = m_now;
    QVERIFY(admin.RunNow(id, asked));
    QVERIFY(!admin.RunNow(id + 100, asked));
    QVERIFY(Advance(kStepMs, {&watch}));
    QCOMPARE(Count(sim, kCommand), 1);
    QVERIFY(Advance(7 * kMinute, {&watch}));
    QCOMPARE(Count(sim, kCommand), 2);
    QCOMPARE(admin.Runs(id),
             (QStringList{Run(asked, kRunDone), Run(kStart + 10 * kMinute, kRunDone)}));
    QCOMPARE(admin.Column(u"SELECT manual FROM schedule_runs WHERE job_id = %1 "
                          u"ORDER BY occurrence"_s.arg(id)),
             (QStringList{u"1"_s, u"0"_s}));
    QCOMPARE(admin.Runs(whenEmpty, true), QStringList{Run(kStart + 10 * kMinute, kRunSkipped) +
                                                      u" the server was not empty (1 players)"_s});
    QCOMPARE(Count(sim, u"exec maplist.save"_s), 0);
    // The server's reply is the run's result.
    sim.Game().SetPlayers({});
    QVERIFY(Advance(10 * kMinute, {&watch}));
    QCOMPARE(admin.Runs(whenEmpty, true).value(1), Run(kStart + 20 * kMinute, kRunDone) + u" 1"_s);
    QVERIFY(sim.Game().RotationSaved());
  }

  // On a team's store a job runs only while its author may run jobs: once an owner took the
  // author's role, each occurrence on each server is recorded skipped with the reason, and one
  // alert says so, however many runners see it. The database refuses a run of it too.
  void AJobOfAnAuthorWithoutTheRoleIsSkippedWithOneAlert() {
    m_backends.NewStoreOrFail(u"postgresql"_s);  // the server
    TPgServer& pg = *m_backends.Pg();
    QString error;
    for (const QString& login : {u"job_owner"_s, u"job_admin"_s, u"job_watcher"_s})
      QVERIFY2(pg.CreateLogin(login, login == u"job_owner"_s ? u"CREATEROLE"_s : QString(), &error),
               qPrintable(error));
    TStoreLocation location;
    QVERIFY2(pg.NewDatabase(&location, &error, u"job_owner"_s), qPrintable(error));
    TStoreHand owner(location);
    QVERIFY(owner.Database().GrantTeamRole(u"job_admin"_s, TTeamRole::Admin, &error));
    QVERIFY(owner.Database().GrantTeamRole(u"job_watcher"_s, TTeamRole::Watcher, &error));
    TStoreLocation asAdmin = location;
    asAdmin.user = u"job_admin"_s;
    TStoreLocation asWatcher = location;
    asWatcher.user = u"job_watcher"_s;
    const qint64 id = TAdmin(asAdmin).Add(Every(1));
    QVERIFY(id > 0);

    TInProcessSim alpha;
    TInProcessSim bravo;
    QVERIFY(alpha.Start() && bravo.Start());
    TWatch watch(asWatcher, u"w1"_s, &m_now);
    QList<TAlert> alerts;
    for (TScheduleRunner* runner : {&watch.Hold(alpha, u"A"_s), &watch.Hold(bravo, u"B"_s)})
      connect(runner, &TScheduleRunner::Alerted, this,
              [&alerts](const TAlert& alert) { alerts << alert; });
    QTRY_VERIFY_WITH_TIMEOUT(watch.AllLoggedIn(), kWaitMs);
    QVERIFY(Advance(2 * kMinute, {&watch}));
    QCOMPARE(Count(alpha, kCommand), 2);

    QCOMPARE(owner.Database().RevokeTeamRoles(u"job_admin"_s, &error), std::optional<int>(1));
    QVERIFY(Advance(3 * kMinute, {&watch}));
    QCOMPARE(Count(alpha, kCommand), 2);
    QCOMPARE(Count(bravo, kCommand), 2);
    const QString skipped = kRunSkipped +
                            u" its author job_admin no longer holds a role that may "
                            u"run it"_s;
    QStringList expected;
    for (int minute = 1; minute <= 5; ++minute)
      for (int server = 0; server < 2; ++server)
        expected << Run(kStart + minute * kMinute, minute <= 2 ? kRunDone : skipped);
    QStringList runs = owner.Column(
        u"SELECT CAST(occurrence AS TEXT) || ' ' || status || CASE WHEN status = 'skipped' "
        u"THEN ' ' || result ELSE '' END FROM schedule_runs WHERE job_id = %1 "
        u"ORDER BY occurrence, server"_s.arg(id));
    QCOMPARE(runs, expected);
    QCOMPARE(alerts.size(), 1);
    QCOMPARE(alerts[0].detail,
             u"job %1 (%2) is skipped: its author job_admin no longer holds a "
             u"role that may run it"_s.arg(id)
                 .arg(kCommand));
    QCOMPARE(owner.Column(u"SELECT kind || ' ' || event || ' ' || holder FROM alerts"_s),
             QStringList{u"schedule skipped w1"_s});

    // What a watcher read late does not help it: the store refuses the run.
    TStoreDatabase watcher(asWatcher);
    QVERIFY2(watcher.Open(&error), qPrintable(error));
    TScheduleRun run;
    run.jobId = id;
    run.server = u"A"_s;
    run.occurrenceMs = kStart + 60 * kMinute;
    run.holder = u"w1"_s;
    run.status = kRunRunning;
    QVERIFY(!watcher.ClaimScheduleRun(run, &error));
    QCOMPARE(error, StoreRefusal(u"job %1: its author job_admin no longer holds a role that may "
                                 u"run it"_s.arg(id)));
  }
};

QTEST_GUILESS_MAIN(TScheduleRunnerTest)
#include "tst_schedulerunner.moc"
