#include "config/appsettings.h"
#include "config/savedconnections.h"
#include "rcon/protocol.h"
#include "store/storedatabase.h"
#include "store/storetesting.h"
#include "support/backends.h"
#include "support/clirunner.h"
#include "support/simfleet.h"
#include "support/simprocess.h"
#include "support/testfiles.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
constexpr int kServers = 4;
constexpr int kPlayers = 3;
const QString kPassword = u"s3cret"_s;
// Short times, so that a takeover takes seconds: leases of 2 s renewed every 0.67 s, and the
// fleet's poll a second (FleetSettings).
constexpr int kLeaseMs = 2000;
constexpr int kPollMs = 1000;
const QByteArray kSettings = FleetSettings(1000) + "[Watch]\nLeaseSeconds=2\n";

bool IsLogin(const QString& line) {
  return line.startsWith(u"login "_s) || line.startsWith(u"\\x02login "_s);
}

const QString kPollLine = u"\\x02"_s + Rcon::kListPlayers;

// Logins in a server's transcript, and whether a player list was read after the last one.
struct TSeen {
  int logins = 0;
  bool polledSinceLogin = false;
};

TSeen Seen(const TSimProcess& sim, int server) {
  TSeen seen;
  for (const QString& line : sim.Transcript(server)) {
    if (IsLogin(line)) {
      ++seen.logins;
      seen.polledSinceLogin = false;
    } else if (line == kPollLine) {
      seen.polledSinceLogin = true;
    }
  }
  return seen;
}

// korvane-watch as a child process; what it wrote to stderr kept as it comes.
class TWatchProcess {
 public:
  void Start(const QStringList& args, const QString& credentials = {}) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"KORVANE_STORE"_s);
    environment.remove(u"CREDENTIALS_DIRECTORY"_s);
    if (!credentials.isEmpty()) environment.insert(u"CREDENTIALS_DIRECTORY"_s, credentials);
    m_process.setProcessEnvironment(environment);
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                     [this] { m_err += m_process.readAllStandardError(); });
    m_process.start(QString::fromUtf8(KORVANE_WATCH_PATH), args);
  }
  ~TWatchProcess() {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(5000);
    }
  }
  QProcess& Process() { return m_process; }
  QStringList ErrLines() {
    m_err += m_process.readAllStandardError();
    QStringList lines = QString::fromUtf8(m_err).split(u'\n');
    lines.removeLast();
    return lines;
  }
  // The servers it said it holds, in the order it took them.
  QStringList Holding() {
    QStringList names;
    for (const QString& line : ErrLines())
      if (line.startsWith(u"holding "_s)) names << line.mid(8).section(u' ', 0, 0);
    return names;
  }
  int Count(const QString& start) {
    int count = 0;
    for (const QString& line : ErrLines()) count += line.startsWith(start) ? 1 : 0;
    return count;
  }
  void Signal(int signal) { ::kill(pid_t(m_process.processId()), signal); }

 private:
  QProcess m_process;
  QByteArray m_err;
};

// Until every server was polled `more` times again, at most kWaitMs.
bool PolledAgain(const TSimProcess& sim, int more) {
  QList<int> polled;
  for (int i = 0; i < kServers; ++i) polled << int(sim.Transcript(i).count(kPollLine));
  return QTest::qWaitFor(
      [&] {
        for (int i = 0; i < kServers; ++i)
          if (sim.Transcript(i).count(kPollLine) < polled[i] + more) return false;
        return true;
      },
      kWaitMs);
}

// The holder of each server, as a store connection of the test's own sees it.
std::map<QString, QString> Holders(const TStoreLocation& location) {
  TStoreDatabase database(location);
  QString error;
  if (!database.Open(&error)) return {{u"error"_s, error}};
  std::map<QString, QString> holders;
  for (const TServerLease& lease : database.Leases(&error).value_or(QList<TServerLease>()))
    holders[lease.server] = lease.holder;
  return holders;
}

// "server event" -> how many alerts the store has of it.
std::map<QString, int> AlertCounts(const TStoreLocation& location) {
  TStoreDatabase database(location);
  QString error;
  if (!database.Open(&error)) return {{u"error "_s + error, 0}};
  std::map<QString, int> counts;
  for (const TAlert& alert : database.Alerts({}, &error).value_or(QList<TAlert>()))
    ++counts[alert.server + u' ' + alert.event];
  return counts;
}

// Kicks of player `id` in a server's transcript.
int Kicks(const TSimProcess& sim, int server, int id) {
  const QString kick = Rcon::kKickPlayer + QString::number(id);
  int count = 0;
  for (const QString& line : sim.Transcript(server))
    count += line.endsWith(kick, Qt::CaseInsensitive) ? 1 : 0;
  return count;
}

// Kicks recorded in the store, per server.
std::map<QString, int> Enforcements(const TStoreLocation& location) {
  TPeek peek(location);
  std::map<QString, int> counts;
  for (const QString& server :
       peek.Column(u"SELECT server FROM fleet_enforcements WHERE kicked_at IS NOT NULL"_s))
    ++counts[server];
  return counts;
}

std::map<QString, QString> AllHeldBy(const QStringList& names, const QString& holder) {
  std::map<QString, QString> holders;
  for (const QString& name : names) holders[name] = holder;
  return holders;
}
}  // namespace

// korvane-watch as it runs: bad starts end at once; watchers sharing one store each watch the
// servers they hold a lease of, take over those of one that died, let go of theirs on a
// signal and wait for a store that is not up yet.
class TWatchTest : public QObject {
  Q_OBJECT

  TBackends m_backends;
  QTemporaryDir m_dir;
  QStringList m_names;

  // A settings file saving every server of the simulator (passwords in the file), its other
  // settings `text`.
  QString WriteSettings(const TSimProcess& sim, const QString& password = kPassword,
                        const QByteArray& text = kSettings) {
    static int count = 0;
    const QString path = m_dir.filePath(u"settings-%1.ini"_s.arg(++count));
    WriteFile(path, text);
    TAppSettings settings;
    settings.Open(path);
    if (const QString unsaved = SaveServers(settings, sim.Ports(), m_names, password);
        !unsaved.isEmpty())
      qWarning("%s", qPrintable(unsaved));
    return path;
  }

  // With `control`, its servers are stopped and started by control lines.
  bool StartSim(TSimProcess* sim, bool control = false) {
    return sim->Start(SimFleetArgs(kServers, kPlayers, kPassword) +
                      (control ? QStringList{u"--control"_s} : QStringList()));
  }

  void StartWatcher(TWatchProcess* watcher, const QString& settings, const TStoreLocation& location,
                    const QString& name) {
    watcher->Start(
        {u"--settings"_s, settings, u"--store"_s, StoreText(location), u"--name"_s, name});
  }

  bool AllPolledSinceLogin(const TSimProcess& sim) {
    for (int i = 0; i < kServers; ++i)
      if (!Seen(sim, i).polledSinceLogin) return false;
    return true;
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    for (int i = 0; i < kServers; ++i) m_names << u"server-%1"_s.arg(i);
  }

  // Nothing is started: one line says why, at once, and the exit status is 2.
  void BadStartsEndAtOnceWithOneLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("says");
    const QString store = u"--store=%dir/korvane.db"_s;
    QTest::newRow("unknown option") << QStringList{u"--bogus"_s} << u"unknown option --bogus"_s;
    QTest::newRow("option without value")
        << QStringList{u"--settings"_s, u"%good"_s, u"--store"_s} << u"--store needs a value"_s;
    QTest::newRow("bad store address")
        << QStringList{u"--settings"_s, u"%good"_s, u"--store"_s, u"mysql://host/db"_s}
        << u"Unknown kind of store"_s;
    QTest::newRow("no settings file")
        << QStringList{u"--settings"_s, u"%dir/none.ini"_s, store} << u"none.ini: no such file"_s;
    QTest::newRow("settings a folder")
        << QStringList{u"--settings"_s, u"%dir"_s, store} << u"not a readable file"_s;
    QTest::newRow("no saved servers")
        << QStringList{u"--settings"_s, u"%empty"_s, store} << u"no saved servers"_s;
  }

  void BadStartsEndAtOnceWithOneLine() {
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    QTemporaryDir dir;
    const QString good = dir.filePath(u"good.ini"_s);
    WriteFile(good, kSettings);
    {
      TAppSettings settings;
      settings.Open(good);
      TSavedConnections(settings.Ini()).Save({u"one"_s, u"127.0.0.1"_s, u"1"_s, kPassword});
    }
    const QString empty = dir.filePath(u"empty.ini"_s);
    WriteFile(empty, kSettings);
    for (QString& arg : args)
      arg.replace(u"%good"_s, good).replace(u"%empty"_s, empty).replace(u"%dir"_s, dir.path());
    TWatchProcess watcher;
    watcher.Start(args);
    QVERIFY2(watcher.Process().waitForFinished(2000), "still running after 2 s");
    QCOMPARE(watcher.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(watcher.Process().exitCode(), 2);
    const QStringList lines = watcher.ErrLines();
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(says), qPrintable(lines.first()));
    QVERIFY(lines.first().startsWith(u"korvane-watch: "_s));
    QVERIFY(watcher.Process().readAllStandardOutput().isEmpty());
  }

  // Two watchers on one store share the servers: each holds at most its share (four servers
  // between two: three), every server is held by one of them and logged into and polled by
  // that one alone, and once shared nothing changes hands round after round.
  void EachServerIsWatchedByOneWatcher_data() { AddBackends(); }
  void EachServerIsWatchedByOneWatcher() {
    QFETCH(QString, backend);
    TSimProcess sim;
    QVERIFY2(StartSim(&sim), qPrintable(sim.ErrorText()));
    const QString settings = WriteSettings(sim);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TWatchProcess first;
    TWatchProcess second;
    StartWatcher(&first, settings, location, u"w1"_s);
    StartWatcher(&second, settings, location, u"w2"_s);
    const auto shared = [&] {
      const std::map<QString, QString> holders = Holders(location);
      std::map<QString, int> counts;
      for (const auto& [server, holder] : holders) ++counts[holder];
      return int(holders.size()) == kServers && counts.size() == 2 && counts[u"w1"_s] <= 3 &&
             counts[u"w2"_s] <= 3;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shared(), kWaitMs);
    const std::map<QString, QString> expected = Holders(location);
    // Each says so in its log, which may come a moment after the store's row; a server handed
    // over is polled again only once its new holder logged in.
    for (const auto& [server, holder] : expected)
      QTRY_VERIFY_WITH_TIMEOUT((holder == u"w1"_s ? first : second).Holding().contains(server),
                               kWaitMs);
    QVERIFY(PolledAgain(sim, 1));
    QList<int> logins;
    for (int i = 0; i < kServers; ++i) logins << Seen(sim, i).logins;

    // Several renewals later (three polls each) nothing changed hands and no server saw
    // another login.
    QVERIFY(PolledAgain(sim, 3));
    for (int i = 0; i < kServers; ++i) QCOMPARE(Seen(sim, i).logins, logins[i]);
    QCOMPARE(Holders(location), expected);
  }

  // kill -9 of the watcher holding every server: the other takes each over within the lease
  // plus a poll period plus a second, and the players it records are not recorded twice.
  void AKilledWatchersServersAreTakenOver_data() { AddBackends(); }
  void AKilledWatchersServersAreTakenOver() {
    QFETCH(QString, backend);
    TSimProcess sim;
    QVERIFY2(StartSim(&sim), qPrintable(sim.ErrorText()));
    const QString settings = WriteSettings(sim);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TWatchProcess first;
    StartWatcher(&first, settings, location, u"w1"_s);
    QTRY_COMPARE_WITH_TIMEOUT(first.Holding().size(), kServers, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(AllPolledSinceLogin(sim), kWaitMs);
    TWatchProcess second;
    StartWatcher(&second, settings, location, u"w2"_s);
    QTRY_VERIFY_WITH_TIMEOUT(second.Count(u"korvane-watch "_s) == 1, kWaitMs);
    QCOMPARE(second.Holding(), QStringList());

    first.Process().kill();
    QElapsedTimer sinceKill;
    sinceKill.start();
    QVERIFY(first.Process().waitForFinished(5000));
    const int takeOverMs = kLeaseMs + kPollMs + 1000 - int(sinceKill.elapsed());
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          for (int i = 0; i < kServers; ++i)
            if (const TSeen seen = Seen(sim, i); seen.logins != 2 || !seen.polledSinceLogin)
              return false;
          return true;
        }(),
        takeOverMs);
    QCOMPARE(Holders(location), AllHeldBy(m_names, u"w2"_s));
    QCOMPARE(second.Holding().size(), kServers);

    // The players of every server were recorded, each in one session per server: the two
    // watchers' sightings joined, none doubled.
    TPeek peek(location);
    QTRY_COMPARE_WITH_TIMEOUT(
        peek.Value(u"SELECT COUNT(DISTINCT server) FROM player_sessions"_s).toInt(), kServers,
        kWaitMs);
    QCOMPARE(peek.Value(u"SELECT COUNT(*) FROM (SELECT key_hash, server FROM player_sessions "
                        u"GROUP BY key_hash, server HAVING COUNT(*) > 1) doubled"_s),
             u"0"_s);
  }

  // Every period at its default ([Settings] FleetPollSeconds, [Alerts] DownAfterPolls): a
  // server killed outright is reported down within DownAfterPolls periods and one more.
  void AKilledServerIsDownWithinItsPollsAtTheDefaults_data() { AddBackends(); }
  void AKilledServerIsDownWithinItsPollsAtTheDefaults() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    {
      TStoreDatabase database(location);
      QString error;
      QVERIFY2(database.Open(&error), qPrintable(error));
      TAlertRule down;
      down.kind = TAlertRuleKind::ServerDown;
      QVERIFY2(database.AddAlertRule(down, &error), qPrintable(error));
    }
    TSimProcess sim;
    QVERIFY2(sim.Start(SimFleetArgs(1, kPlayers, kPassword)), qPrintable(sim.ErrorText()));
    const QString settings = WriteSettings(sim, kPassword, {});
    TAppSettings defaults;
    defaults.Open(settings);
    const int periodMs = defaults.Integer(TAppSetting::FleetPollSeconds) * 1000;
    const int downAfter = defaults.Integer(TAppSetting::AlertsDownAfterPolls);
    QVERIFY(periodMs > 0 && downAfter > 0);
    TWatchProcess watcher;
    StartWatcher(&watcher, settings, location, u"w1"_s);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.Holding(), QStringList{m_names[0]}, kWaitMs);
    // One server: its transcript is the program's own (-1).
    QTRY_VERIFY_WITH_TIMEOUT(Seen(sim, -1).polledSinceLogin, kWaitMs);

    sim.Process().kill();
    QElapsedTimer sinceKill;
    sinceKill.start();
    const QString line = m_names[0] + u" is down: %1 failed polls"_s.arg(downAfter);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.Count(line), 1, (downAfter + 1) * periodMs);
    qInfo("down %lld ms after the kill", sinceKill.elapsed());
    QVERIFY(sinceKill.elapsed() <= (downAfter + 1) * periodMs);
    QCOMPARE(AlertCounts(location), (std::map<QString, int>{{m_names[0] + u" down"_s, 1}}));
  }

  // A fleet ban or an alert rule added by korvane-cli while a watcher runs (PostgreSQL, every
  // period at its default) is acted on within one poll period: told, not waited for.
  void ARuleAddedByTheCliIsActedOnWithinAPeriod_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("kicks");  // else an alert
    const QString key = u"5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e"_s;
    QTest::newRow("fleet ban") << QStringList{u"fleet-ban"_s, key,           u"--scope"_s,
                                              u"all"_s,       u"--reason"_s, u"aimbot"_s}
                               << true;
    QTest::newRow("alert rule") << QStringList{u"alerts"_s, u"rule"_s, u"add"_s, u"key"_s, key}
                                << false;
  }
  void ARuleAddedByTheCliIsActedOnWithinAPeriod() {
    QFETCH(QStringList, args);
    QFETCH(bool, kicks);
    const TStoreLocation location = m_backends.NewStoreOrFail(u"postgresql"_s);
    TSimProcess sim;
    QVERIFY2(sim.Start(SimFleetArgs(1, kPlayers, kPassword) + QStringList{u"--control"_s}),
             qPrintable(sim.ErrorText()));
    QVERIFY(sim.Control(u"join 40 5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e5e Suspect"_s));
    const QString settings = WriteSettings(sim, kPassword, {});
    TAppSettings defaults;
    defaults.Open(settings);
    const int periodMs = defaults.Integer(TAppSetting::FleetPollSeconds) * 1000;
    TWatchProcess watcher;
    StartWatcher(&watcher, settings, location, u"w1"_s);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.Holding(), QStringList{m_names[0]}, kWaitMs);
    // One server: its transcript is the program's own (-1).
    QTRY_VERIFY_WITH_TIMEOUT(Seen(sim, -1).polledSinceLogin, kWaitMs);

    const TCliResult added = RunCli(StoreText(location), args);
    QVERIFY2(added.code == 0, added.err.constData());
    QElapsedTimer sinceAdded;
    sinceAdded.start();
    // A second for the store's and the server's round trips.
    const int withinMs = periodMs + 1000;
    if (kicks)
      QTRY_COMPARE_WITH_TIMEOUT(Kicks(sim, -1, 40), 1, withinMs);
    else
      QTRY_COMPARE_WITH_TIMEOUT(watcher.Count(m_names[0] + u": Watched player joined: Suspect"_s),
                                1, withinMs);
    qInfo("acted on %lld ms after korvane-cli ended", sinceAdded.elapsed());
    QVERIFY(sinceAdded.elapsed() <= withinMs);
  }

  // The watcher holding a server evaluates the alert rules on it: each full server and the
  // outage of one give one alert each (one down, one up), and a watcher taking the servers
  // over from one that died writes none of them again.
  void AlertsAreWrittenOnceAcrossATakeover_data() { AddBackends(); }
  void AlertsAreWrittenOnceAcrossATakeover() {
    QFETCH(QString, backend);
    TSimProcess sim;
    QVERIFY2(StartSim(&sim, true), qPrintable(sim.ErrorText()));
    const QString settings = WriteSettings(sim);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    {
      TStoreDatabase database(location);
      QString error;
      QVERIFY2(database.Open(&error), qPrintable(error));
      TAlertRule full;
      full.kind = TAlertRuleKind::PlayerCount;
      full.amount = kPlayers;
      full.rearm = 0;
      QVERIFY2(database.AddAlertRule(full, &error), qPrintable(error));
      TAlertRule down;
      down.kind = TAlertRuleKind::ServerDown;
      QVERIFY2(database.AddAlertRule(down, &error), qPrintable(error));
    }
    std::map<QString, int> expected;
    for (const QString& name : std::as_const(m_names)) expected[name + u" players"_s] = 1;

    TWatchProcess first;
    StartWatcher(&first, settings, location, u"w1"_s);
    QTRY_COMPARE_WITH_TIMEOUT(AlertCounts(location), expected, kWaitMs);
    QVERIFY(sim.Control(u"server 1 stop"_s));
    expected[m_names[1] + u" down"_s] = 1;
    QTRY_COMPARE_WITH_TIMEOUT(AlertCounts(location), expected, kWaitMs);
    QVERIFY(sim.Control(u"server 1 listen"_s));
    expected[m_names[1] + u" up"_s] = 1;
    QTRY_COMPARE_WITH_TIMEOUT(AlertCounts(location), expected, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(AllPolledSinceLogin(sim), kWaitMs);
    QCOMPARE(first.Count(m_names[1] + u" is down"_s), 1);

    TWatchProcess second;
    StartWatcher(&second, settings, location, u"w2"_s);
    QTRY_VERIFY_WITH_TIMEOUT(second.Count(u"korvane-watch "_s) == 1, kWaitMs);
    QList<int> logins;
    for (int i = 0; i < kServers; ++i) logins << Seen(sim, i).logins;
    first.Process().kill();
    QVERIFY(first.Process().waitForFinished(5000));
    QTRY_COMPARE_WITH_TIMEOUT(second.Holding().size(), kServers, kWaitMs);
    // Every server logged in to by the second watcher, then polled twice more.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          for (int i = 0; i < kServers; ++i)
            if (const TSeen seen = Seen(sim, i); seen.logins <= logins[i] || !seen.polledSinceLogin)
              return false;
          return true;
        }(),
        kWaitMs);
    QVERIFY(PolledAgain(sim, 2));
    QCOMPARE(AlertCounts(location), expected);
    QCOMPARE(second.Count(m_names[0] + u": alert"_s), 0);
  }

  // Two watchers and a key banned for every server: the holder kicks it where it appears, once
  // per sighting, with one enforcement recorded; kill -9 of that watcher, and the other takes
  // the servers over and kicks the key where it appears next, with nothing done twice.
  void TwoWatchersEnforceAFleetBanOnce_data() { AddBackends(); }
  void TwoWatchersEnforceAFleetBanOnce() {
    QFETCH(QString, backend);
    const QString cheat = u"c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0"_s;
    TSimProcess sim;
    QVERIFY2(StartSim(&sim, true), qPrintable(sim.ErrorText()));
    const QString settings = WriteSettings(sim);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    {
      TStoreDatabase database(location);
      QString error;
      QVERIFY2(database.Open(&error), qPrintable(error));
      TFleetBan ban;
      ban.keyHash = cheat;
      ban.scope = kScopeAll;
      ban.reason = u"aimbot"_s;
      ban.operatorName = u"ann"_s;
      QVERIFY2(database.AddFleetBan(ban, &error), qPrintable(error));
    }
    TWatchProcess watchers[2];
    StartWatcher(&watchers[0], settings, location, u"w1"_s);
    StartWatcher(&watchers[1], settings, location, u"w2"_s);
    QTRY_COMPARE_WITH_TIMEOUT(watchers[0].Holding().size() + watchers[1].Holding().size(), kServers,
                              kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(AllPolledSinceLogin(sim), kWaitMs);

    QVERIFY(sim.Control(u"server 1 join 40 %1 Cheat"_s.arg(cheat)));
    QElapsedTimer since;
    since.start();
    QTRY_COMPARE_WITH_TIMEOUT(Kicks(sim, 1, 40), 1, kWaitMs);
    // Measured, not asserted: a poll period plus a second is the aim.
    qInfo("kicked %lld ms after joining", since.elapsed());
    QTRY_COMPARE_WITH_TIMEOUT(Enforcements(location), (std::map<QString, int>{{m_names[1], 1}}),
                              kWaitMs);

    // The holder of server 1 dies; the key comes to server 2, which it held too or not.
    const QString holder = Holders(location)[m_names[1]];
    TWatchProcess& victim = watchers[holder == u"w1"_s ? 0 : 1];
    TWatchProcess& survivor = watchers[holder == u"w1"_s ? 1 : 0];
    const QString other = holder == u"w1"_s ? u"w2"_s : u"w1"_s;
    victim.Process().kill();
    since.restart();
    QVERIFY(victim.Process().waitForFinished(5000));
    QVERIFY(sim.Control(u"server 2 join 41 %1 Cheat"_s.arg(cheat)));
    QTRY_COMPARE_WITH_TIMEOUT(Kicks(sim, 2, 41), 1, kWaitMs);
    qInfo("kicked %lld ms after the holder was killed", since.elapsed());
    QTRY_COMPARE_WITH_TIMEOUT(Holders(location), AllHeldBy(m_names, other), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(survivor.Holding().contains(m_names[2]), kWaitMs);

    // Every server polled twice more by the survivor: no second kick, nothing recorded twice.
    QVERIFY(PolledAgain(sim, 2));
    QCOMPARE(Kicks(sim, 1, 40), 1);
    QCOMPARE(Kicks(sim, 2, 41), 1);
    for (int i : {0, 3}) {
      for (const QString& line : sim.Transcript(i))
        QVERIFY2(!line.contains(Rcon::kKickPlayer, Qt::CaseInsensitive), qPrintable(line));
    }
    QCOMPARE(Enforcements(location), (std::map<QString, int>{{m_names[1], 1}, {m_names[2], 1}}));
    TPeek peek(location);
    QCOMPARE(
        peek.Value(u"SELECT COUNT(*) FROM audit_log WHERE command LIKE 'enforced fleet ban %'"_s),
        u"2"_s);
    QCOMPARE(peek.Value(u"SELECT COUNT(*) FROM (SELECT key_hash, server FROM player_sessions "
                        u"GROUP BY key_hash, server HAVING COUNT(*) > 1) doubled"_s),
             u"0"_s);
  }

  // SIGTERM or SIGINT: the watcher closes its sessions, its leases are gone the moment it has
  // ended, and it ends within 5 s.
  void ASignalEndsTheWatcherAndItsLeases_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("signal");
    for (const QString& backend : {u"sqlite"_s, u"postgresql"_s}) {
      QTest::addRow("%s, SIGTERM", qPrintable(backend)) << backend << int(SIGTERM);
      QTest::addRow("%s, SIGINT", qPrintable(backend)) << backend << int(SIGINT);
    }
  }

  void ASignalEndsTheWatcherAndItsLeases() {
    QFETCH(QString, backend);
    QFETCH(int, signal);
    TSimProcess sim;
    QVERIFY2(StartSim(&sim), qPrintable(sim.ErrorText()));
    const QString settings = WriteSettings(sim);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TWatchProcess watcher;
    StartWatcher(&watcher, settings, location, u"w1"_s);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.Holding().size(), kServers, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(AllPolledSinceLogin(sim), kWaitMs);
    QCOMPARE(Holders(location), AllHeldBy(m_names, u"w1"_s));

    watcher.Signal(signal);
    QVERIFY2(watcher.Process().waitForFinished(5000), "still running 5 s after the signal");
    QCOMPARE(watcher.Process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(watcher.Process().exitCode(), 0);
    QCOMPARE(Holders(location), (std::map<QString, QString>{}));
    QCOMPARE(watcher.Count(u"leases let go"_s), 1);
  }

  // systemd's credentials go before the saved passwords: a file per saved server's name. No
  // line of the log holds a password.
  void CredentialsGoFirst() {
    TSimProcess sim;
    QVERIFY2(StartSim(&sim), qPrintable(sim.ErrorText()));
    const QString settings = WriteSettings(sim, u"not-this-one"_s);
    QTemporaryDir credentials;
    for (const QString& name : m_names)
      WriteFile(credentials.filePath(name), kPassword.toUtf8() + "\n");
    TWatchProcess watcher;
    watcher.Start({u"--settings"_s, settings, u"--store"_s,
                   StoreText(m_backends.NewStoreOrFail(u"sqlite"_s)), u"--name"_s, u"w1"_s},
                  credentials.path());
    QTRY_VERIFY_WITH_TIMEOUT(AllPolledSinceLogin(sim), kWaitMs);
    QCOMPARE(watcher.Count(u"server-0: logged in"_s), 1);
    QCOMPARE(watcher.Count(u"server-0: the password was refused"_s), 0);
    watcher.Signal(SIGTERM);
    QVERIFY(watcher.Process().waitForFinished(5000));
    const QString log = watcher.ErrLines().join(u'\n');
    QVERIFY(!log.contains(kPassword));
    QVERIFY(!log.contains(u"not-this-one"_s));
  }

  // A store that is not up when the watcher starts: it says so once, keeps trying, and once
  // the store is there takes the servers and records their players.
  void AStoreNotUpYetIsWaitedFor() {
    const TStoreLocation location = m_backends.NewStoreOrFail(u"postgresql"_s);
    TSimProcess sim;
    QVERIFY2(StartSim(&sim), qPrintable(sim.ErrorText()));
    const QString settings = WriteSettings(sim);
    QString error;
    QVERIFY2(m_backends.Pg()->Stop(&error), qPrintable(error));
    TWatchProcess watcher;
    StartWatcher(&watcher, settings, location, u"w1"_s);
    const QString unavailable = u"The player store is unavailable"_s;
    QTRY_COMPARE_WITH_TIMEOUT(watcher.Count(unavailable), 1, kWaitMs);
    // A few retries later it still runs and holds nothing.
    QTest::qWait(1500);
    QCOMPARE(watcher.Process().state(), QProcess::Running);
    QCOMPARE(watcher.Holding(), QStringList());
    QVERIFY2(m_backends.Pg()->Resume(&error), qPrintable(error));

    QTRY_COMPARE_WITH_TIMEOUT(watcher.Holding().size(), kServers, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(AllPolledSinceLogin(sim), kWaitMs);
    TPeek peek(location);
    QTRY_COMPARE_WITH_TIMEOUT(
        peek.Value(u"SELECT COUNT(DISTINCT server) FROM player_sessions"_s).toInt(), kServers,
        kWaitMs);
    QCOMPARE(watcher.Count(unavailable), 1);
    QCOMPARE(watcher.Process().state(), QProcess::Running);
  }

  // A team's store, the watcher signed in with a login of its own: a job whose author lost the
  // role is not run but recorded skipped on every server, and one alert says so, however often
  // it is asked for.
  void TheJobOfAnAuthorWithoutTheRoleIsSkipped() {
    m_backends.NewStoreOrFail(u"postgresql"_s);  // the server
    TPgServer& pg = *m_backends.Pg();
    QString error;
    for (const QString& login : {u"watch_owner"_s, u"watch_admin"_s, u"watch_login"_s})
      QVERIFY2(
          pg.CreateLogin(login, login == u"watch_owner"_s ? u"CREATEROLE"_s : QString(), &error),
          qPrintable(error));
    TStoreLocation location;
    QVERIFY2(pg.NewDatabase(&location, &error, u"watch_owner"_s), qPrintable(error));
    TStoreDatabase owner(location);
    QVERIFY2(owner.Open(&error), qPrintable(error));
    QVERIFY(owner.GrantTeamRole(u"watch_admin"_s, TTeamRole::Admin, &error).value_or(false));
    QVERIFY(owner.GrantTeamRole(u"watch_login"_s, TTeamRole::Watcher, &error).value_or(false));
    TStoreLocation asAdmin = location;
    asAdmin.user = u"watch_admin"_s;
    TStoreDatabase admin(asAdmin);
    QVERIFY2(admin.Open(&error), qPrintable(error));
    TScheduleJob job;
    job.everyMinutes = 24 * 60;
    job.command = u"exec admin.restartMap"_s;
    job.sinceMs = QDateTime::currentMSecsSinceEpoch();
    const std::optional<TScheduleJob> added = admin.AddScheduleJob(job, u"someone"_s, &error);
    QVERIFY2(added, qPrintable(error));
    QVERIFY(owner.RevokeTeamRoles(u"watch_admin"_s, &error).value_or(0) == 1);

    TSimProcess sim;
    QVERIFY2(StartSim(&sim), qPrintable(sim.ErrorText()));
    TStoreLocation asWatcher = location;
    asWatcher.user = u"watch_login"_s;
    TWatchProcess watcher;
    StartWatcher(&watcher, WriteSettings(sim), asWatcher, u"w1"_s);
    QTRY_COMPARE_WITH_TIMEOUT(watcher.Holding().size(), kServers, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(AllPolledSinceLogin(sim), kWaitMs);
    TPeek peek(location);
    const QString reason = u"its author watch_admin no longer holds a role that may run it"_s;
    const QString skipped =
        u"SELECT COUNT(*) FROM schedule_runs WHERE status = 'skipped' AND result = '%1'"_s.arg(
            reason);
    for (int asked = 1; asked <= 2; ++asked) {
      QVERIFY(owner
                  .RequestScheduleRun(added->id, QDateTime::currentMSecsSinceEpoch(),
                                      u"watch_owner"_s, &error)
                  .value_or(false));
      QTRY_COMPARE_WITH_TIMEOUT(peek.Value(skipped).toInt(), asked * kServers, kWaitMs);
    }
    QTRY_COMPARE_WITH_TIMEOUT(
        watcher.Count(
            u"schedule skipped: job %1 (exec admin.restartMap) is skipped: "_s.arg(added->id) +
            reason),
        1, kWaitMs);
    QCOMPARE(peek.Value(u"SELECT COUNT(*) FROM alerts"_s), u"1"_s);
    QCOMPARE(peek.Value(u"SELECT COUNT(*) FROM schedule_runs WHERE status <> 'skipped'"_s), u"0"_s);
    for (int i = 0; i < kServers; ++i)
      QVERIFY(!sim.Transcript(i).join(u'\n').contains(u"restartMap"_s));
  }
};

QTEST_GUILESS_MAIN(TWatchTest)
#include "tst_watch.moc"
