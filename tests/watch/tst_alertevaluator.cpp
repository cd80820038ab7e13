// Alert rules evaluated end to end: simulated servers polled by sessions with an evaluator
// each, the rules and alerts in a store on SQLite and on PostgreSQL.

#include "rcon/protocol.h"
#include "session/serversession.h"
#include "store/playerstore.h"
#include "store/sharedstore.h"
#include "store/storedatabase.h"
#include "store/storetesting.h"
#include "support/backends.h"
#include "support/heldsessions.h"
#include "support/inprocesssim.h"
#include "support/simfixture.h"
#include "watch/alertevaluator.h"
#include "watch/heldserver.h"

#include <QTest>

#include <chrono>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
const QByteArray kWatched = "a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1";
const QByteArray kBanned = "b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2b2";
const QByteArray kNew = "c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3c3";
const QByteArray kOld = "d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4d4";
// Sessions poll this often: the cases count polls, so a short period keeps them short.
constexpr std::chrono::milliseconds kPoll{200};

using simfixture::Player;

// `count` players, none of them watched.
QList<Sim::TSimPlayer> Crowd(int count) {
  QList<Sim::TSimPlayer> players;
  for (int i = 0; i < count; ++i)
    players.append(Player(i, "Grunt" + QByteArray::number(i), Key(100 + i).toLatin1()));
  return players;
}

int Polls(const TInProcessSim& sim) {
  int count = 0;
  for (const QString& line : sim.Received())
    count += line.startsWith(Rcon::kListPlayers, Qt::CaseInsensitive) ? 1 : 0;
  return count;
}

// Until the server was polled `more` times again.
bool PolledAgain(const TInProcessSim& sim, int more) {
  const int target = Polls(sim) + more;
  return QTest::qWaitFor([&] { return Polls(sim) >= target; }, kWaitMs);
}

// One watching process: an evaluator for each server it watches. Short polls; a player seen
// again within a minute is the same presence.
class TWatch : public THeldSessions {
 public:
  TWatch(const TStoreLocation& location, const QString& holder)
      : THeldSessions(location), m_holder(holder) {}

  TAlertEvaluator& Watch(TInProcessSim& sim, const QString& name, qint64 flapMs = 600000) {
    TServerSession& session = Open(sim, name, kPoll);
    TAlertEvaluatorOptions options;
    options.serverName = name;
    options.holder = m_holder;
    options.flapMs = flapMs;
    options.touchMs = 0;  // every list touches the presence: the dedup is the store's
    options.presenceGapMs = 60000;
    return *new TAlertEvaluator(session, &Store(), Rules(kPoll), options, &session);
  }

 private:
  QString m_holder;
};

// The test's own hand on the store: what korvane-cli does, and a look inside.
class TAdmin : public TStoreHand {
 public:
  using TStoreHand::TStoreHand;
  QString Add(TAlertRuleKind kind, const QString& value = {}, int amount = 0, int rearm = 0) {
    TAlertRule rule;
    rule.kind = kind;
    rule.value = value;
    rule.amount = amount;
    rule.rearm = rearm;
    rule.operatorName = u"ann"_s;
    QString error;
    const std::optional<TAlertRule> stored = m_database.AddAlertRule(rule, &error);
    if (!stored) qWarning("rule: %s", qPrintable(error));
    return stored ? stored->id : QString();
  }
  // Alerts of a rule, of one event when it is given.
  int Alerts(const QString& ruleId, const QString& event = {}) {
    QString error;
    int count = 0;
    for (const TAlert& alert : m_database.Alerts({}, &error).value_or(QList<TAlert>()))
      count += alert.ruleId == ruleId && (event.isEmpty() || alert.event == event) ? 1 : 0;
    return count;
  }
  int Episodes(const QString& ruleId, bool openOnly) const {
    return m_peek
        ->Column(u"SELECT COUNT(*) FROM alert_episodes WHERE rule_id = '%1'%2"_s.arg(
            ruleId, openOnly ? u" AND ended IS NULL"_s : QString()))
        .value(0)
        .toInt();
  }
  void BanForAll(const QByteArray& key) {
    TFleetBan ban;
    ban.keyHash = QString::fromLatin1(key);
    ban.scope = kScopeAll;
    ban.reason = u"aimbot"_s;
    ban.operatorName = u"ann"_s;
    QString error;
    if (!m_database.AddFleetBan(ban, &error)) qWarning("ban: %s", qPrintable(error));
  }
};
}  // namespace

class TAlertEvaluatorTest : public QObject {
  Q_OBJECT

  TBackends m_backends;

  static bool Start(TInProcessSim& sim, const QList<Sim::TSimPlayer>& players) {
    if (!sim.Start()) return false;
    sim.Game().SetPlayers(players);
    return true;
  }

 private Q_SLOTS:
  // korvane-watch's line for each alert and ended run is a sentence that names the server: no
  // event named twice, no colon with nothing after it.
  void LogLinesReadAsSentences_data() {
    QTest::addColumn<QString>("kind");  // empty: a run
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("player");
    QTest::addColumn<QString>("detail");  // a run's status and result, blank-separated
    QTest::addColumn<QString>("line");
    const QString down = AlertRuleKindName(TAlertRuleKind::ServerDown);
    QTest::newRow("down") << down << kAlertEventDown << u"eu-alpha"_s << QString()
                          << u"2 failed polls: connection refused"_s
                          << u"eu-alpha is down: 2 failed polls: connection refused"_s;
    QTest::newRow("up") << down << kAlertEventUp << u"eu-alpha"_s << QString() << QString()
                        << u"eu-alpha is up again"_s;
    QTest::newRow("watched player")
        << AlertRuleKindName(TAlertRuleKind::WatchedKey) << kAlertEventJoined << u"eu-alpha"_s
        << u"[X] Viper"_s << u"known cheater"_s
        << u"eu-alpha: Watched player joined: [X] Viper (known cheater)"_s;
    QTest::newRow("player count") << AlertRuleKindName(TAlertRuleKind::PlayerCount)
                                  << kAlertEventPlayers << u"eu-alpha"_s << QString()
                                  << u"64 players"_s << u"eu-alpha: Player count: 64 players"_s;
    QTest::newRow("of no server") << u"schedule"_s << u"skipped"_s << QString() << QString()
                                  << u"job 3 (exec admin.restartMap) is skipped"_s
                                  << u"schedule skipped: job 3 (exec admin.restartMap) is "
                                     u"skipped"_s;
    QTest::newRow("run failed") << QString() << QString() << u"eu-alpha"_s << QString()
                                << kRunFailed + u" server down: connection refused"_s
                                << u"eu-alpha: job 3 failed: server down: connection refused"_s;
    QTest::newRow("run done, no reply text") << QString() << QString() << u"eu-alpha"_s << QString()
                                             << kRunDone << u"eu-alpha: job 3 done"_s;
  }
  void LogLinesReadAsSentences() {
    QFETCH(QString, kind);
    QFETCH(QString, event);
    QFETCH(QString, server);
    QFETCH(QString, player);
    QFETCH(QString, detail);
    QFETCH(QString, line);
    if (kind.isEmpty()) {
      TScheduleRun run;
      run.jobId = 3;
      run.server = server;
      run.status = detail.section(u' ', 0, 0);
      run.result = detail.section(u' ', 1);
      QCOMPARE(THeldServer::RunLine(run), line);
      return;
    }
    TAlert alert;
    alert.kind = kind;
    alert.event = event;
    alert.server = server;
    alert.playerName = player;
    alert.detail = detail;
    QCOMPARE(THeldServer::AlertLine(alert), line);
  }

  // What a rule must be to be kept; the store refuses what is not, with the reason.
  void RulesAreCheckedWhenSaved_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("amount");
    QTest::addColumn<int>("rearm");
    QTest::addColumn<QString>("problem");
    auto row = [](const char* name, TAlertRuleKind kind, const QString& value, int amount,
                  int rearm, const QString& problem) {
      QTest::newRow(name) << int(kind) << value << amount << rearm << problem;
    };
    row("a key", TAlertRuleKind::WatchedKey, QString::fromLatin1(kWatched), 0, 0, {});
    row("a short key", TAlertRuleKind::WatchedKey, u"a1a1"_s, 0, 0, u"not a key hash: a1a1"_s);
    row("a pattern", TAlertRuleKind::NamePattern, u"^(xX|Xx).*Killer$"_s, 0, 0, {});
    row("an unclosed group", TAlertRuleKind::NamePattern, u"(abc"_s, 0, 0,
        u"invalid name pattern at offset 4: missing closing parenthesis"_s);
    row("a lone quantifier", TAlertRuleKind::NamePattern, u"*x"_s, 0, 0,
        u"invalid name pattern at offset 0: quantifier does not follow a repeatable item"_s);
    row("no pattern", TAlertRuleKind::NamePattern, QString(), 0, 0, u"the name pattern is empty"_s);
    row("days", TAlertRuleKind::BannedAddress, QString(), 30, 0, {});
    row("no days", TAlertRuleKind::BannedAddress, QString(), 0, 0,
        u"the number of days must be 1 or more"_s);
    row("full", TAlertRuleKind::PlayerCount, QString(), 60, 50, {});
    row("empty", TAlertRuleKind::PlayerCount, QString(), 0, 2, {});
    row("no hysteresis", TAlertRuleKind::PlayerCount, QString(), 5, 5,
        u"the count that re-arms must differ from the threshold"_s);
  }
  void RulesAreCheckedWhenSaved() {
    QFETCH(int, kind);
    QFETCH(QString, value);
    QFETCH(int, amount);
    QFETCH(int, rearm);
    QFETCH(QString, problem);
    TAlertRule rule;
    rule.kind = TAlertRuleKind(kind);
    rule.value = value;
    rule.amount = amount;
    rule.rearm = rearm;
    QCOMPARE(AlertRuleProblem(rule), problem);
    TAdmin admin(m_backends.NewStoreOrFail(u"sqlite"_s));
    QString error;
    const std::optional<TAlertRule> stored = admin.Database().AddAlertRule(rule, &error);
    QCOMPARE(error, problem);
    QCOMPARE(stored.has_value(), problem.isEmpty());
    QCOMPARE(admin.Database().AlertRules(&error).value_or(QList<TAlertRule>()).size(),
             problem.isEmpty() ? 1 : 0);
  }

  // A watched key and a name pattern give one alert each for one presence, though two
  // watchers evaluate the same server, one of them restarts and the server restarts (every
  // session reconnects).
  void OneAlertPerPresence_data() { AddBackends(); }
  void OneAlertPerPresence() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TInProcessSim sim;
    QVERIFY(Start(sim, Crowd(2) << Player(7, "Viper", kWatched)));
    TAdmin admin(location);
    const QString key = admin.Add(TAlertRuleKind::WatchedKey, QString::fromLatin1(kWatched));
    const QString name = admin.Add(TAlertRuleKind::NamePattern, u"^Vip"_s);
    QVERIFY(!key.isEmpty() && !name.isEmpty());

    auto first = std::make_unique<TWatch>(location, u"w1"_s);
    TWatch second(location, u"w2"_s);
    first->Watch(sim, u"A"_s);
    second.Watch(sim, u"A"_s);
    QTRY_VERIFY_WITH_TIMEOUT(first->AllLoggedIn() && second.AllLoggedIn(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(admin.Alerts(key), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(admin.Alerts(name), 1, kWaitMs);
    QVERIFY(PolledAgain(sim, 6));
    QCOMPARE(admin.Alerts(key), 1);
    QCOMPARE(admin.Alerts(name), 1);

    first = std::make_unique<TWatch>(location, u"w1"_s);  // a restart
    first->Watch(sim, u"A"_s);
    QTRY_VERIFY_WITH_TIMEOUT(first->AllLoggedIn(), kWaitMs);
    QVERIFY(PolledAgain(sim, 6));
    sim.Restart();
    QTRY_VERIFY_WITH_TIMEOUT(!first->AllLoggedIn() || !second.AllLoggedIn(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(first->AllLoggedIn() && second.AllLoggedIn(), kWaitMs);
    QVERIFY(PolledAgain(sim, 6));
    QCOMPARE(admin.Alerts(key), 1);
    QCOMPARE(admin.Alerts(name), 1);
  }

  // A key with an active fleet ban appearing alerts; so does a new key from the address the
  // banned key used, and a key the store has known for longer than the rule's days does not.
  void BannedKeysAndTheirAddresses_data() { AddBackends(); }
  void BannedKeysAndTheirAddresses() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TInProcessSim sim;
    QVERIFY(Start(sim, Crowd(1) << Player(3, "Cheat", kBanned)));
    TAdmin admin(location);
    const QString banned = admin.Add(TAlertRuleKind::FleetBanned);
    const QString address = admin.Add(TAlertRuleKind::BannedAddress, {}, 30);
    admin.BanForAll(kBanned);
    TWatch watch(location, u"w1"_s);
    watch.Watch(sim, u"A"_s);
    QTRY_COMPARE_WITH_TIMEOUT(admin.Alerts(banned), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(
        admin.Column(u"SELECT address FROM player_addresses WHERE key_hash = '%1'"_s.arg(
            QString::fromLatin1(kBanned))),
        QStringList{u"203.0.113.4"_s}, kWaitMs);
    QCOMPARE(admin.Alerts(address), 0);  // the banned key itself is not "new from its address"

    // Known since 1970: not a new key.
    QVERIFY(admin.Exec(
        u"INSERT INTO players (key_hash, first_seen, last_seen, last_name, last_address) "
        u"VALUES ('%1', 0, 0, 'Veteran', '203.0.113.4')"_s.arg(QString::fromLatin1(kOld))));
    sim.Game().SetPlayers(Crowd(1) << Player(3, "Veteran", kOld));
    QVERIFY(PolledAgain(sim, 3));
    QCOMPARE(admin.Alerts(address), 0);

    sim.Game().SetPlayers(Crowd(1) << Player(3, "Newbie", kNew));
    QTRY_COMPARE_WITH_TIMEOUT(admin.Alerts(address), 1, kWaitMs);
    QString error;
    for (const TAlert& alert : admin.Database().Alerts({}, &error).value_or(QList<TAlert>())) {
      if (alert.ruleId != address) continue;
      QCOMPARE(alert.keyHash, QString::fromLatin1(kNew));
      QCOMPARE(alert.playerName, u"Newbie"_s);
      QVERIFY2(alert.detail.contains(QString::fromLatin1(kBanned)), qPrintable(alert.detail));
    }
    QVERIFY(PolledAgain(sim, 3));
    QCOMPARE(admin.Alerts(address), 1);
    QCOMPARE(admin.Alerts(banned), 1);
  }

  // One down and one up alert per outage; a server that goes down again within FlapMinutes
  // gives none more (without the guard, each outage gives its two).
  void OutagesAndFlapping_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<qint64>("flapMs");
    QTest::addColumn<int>("alerts");  // down and up alerts after two outages
    for (const QString& backend : {u"sqlite"_s, u"postgresql"_s}) {
      QTest::newRow(qPrintable(backend + u" flapping"_s)) << backend << qint64(600000) << 2;
      QTest::newRow(qPrintable(backend + u" no flap guard"_s)) << backend << qint64(0) << 4;
    }
  }
  void OutagesAndFlapping() {
    QFETCH(QString, backend);
    QFETCH(qint64, flapMs);
    QFETCH(int, alerts);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TInProcessSim up;
    TInProcessSim flapping;
    QVERIFY(Start(up, Crowd(1)));
    QVERIFY(Start(flapping, Crowd(1)));
    TAdmin admin(location);
    const QString down = admin.Add(TAlertRuleKind::ServerDown);
    TWatch watch(location, u"w1"_s);
    watch.Watch(up, u"Up"_s, flapMs);
    watch.Watch(flapping, u"Flapping"_s, flapMs);
    QTRY_VERIFY_WITH_TIMEOUT(watch.AllLoggedIn(), kWaitMs);
    QVERIFY(PolledAgain(flapping, 2));
    QCOMPARE(admin.Alerts(down), 0);

    flapping.Server().Stop();
    QTRY_COMPARE_WITH_TIMEOUT(admin.Alerts(down, u"down"_s), 1, kWaitMs);
    QString error;
    QVERIFY2(flapping.Server().Listen(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(admin.Alerts(down, u"up"_s), 1, kWaitMs);
    QCOMPARE(admin.Alerts(down), 2);

    flapping.Server().Stop();
    QTRY_COMPARE_WITH_TIMEOUT(admin.Episodes(down, true), 1, kWaitMs);
    QVERIFY2(flapping.Server().Listen(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(admin.Episodes(down, true), 0, kWaitMs);
    QCOMPARE(admin.Episodes(down, false), 2);
    QVERIFY(PolledAgain(flapping, 2));
    QCOMPARE(admin.Alerts(down), alerts);
    QCOMPARE(admin.Alerts(down, u"down"_s), alerts / 2);
    QCOMPARE(admin.Alerts(down, u"up"_s), alerts / 2);
    QString servers;
    for (const TAlert& alert : admin.Database().Alerts({}, &error).value_or(QList<TAlert>()))
      servers += alert.server == u"Flapping"_s ? QString() : alert.server;
    QCOMPARE(servers, QString());  // the server that stayed up gave none
  }

  // A player count crossing its threshold alerts once and re-arms only past the second
  // threshold: a server filling up (3 or more, again after 1 or fewer) and emptying (0, again
  // after 2 or more).
  void ThresholdsHaveHysteresis_data() { AddBackends(); }
  void ThresholdsHaveHysteresis() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TInProcessSim sim;
    QVERIFY(Start(sim, Crowd(2)));
    TAdmin admin(location);
    const QString full = admin.Add(TAlertRuleKind::PlayerCount, {}, 3, 1);
    const QString empty = admin.Add(TAlertRuleKind::PlayerCount, {}, 0, 2);
    TWatch watch(location, u"w1"_s);
    watch.Watch(sim, u"A"_s);
    QTRY_VERIFY_WITH_TIMEOUT(watch.AllLoggedIn(), kWaitMs);

    struct TStep {
      int players;
      int fullAlerts;
      bool fullOpen;
      int emptyAlerts;
      bool emptyOpen;
    };
    const TStep steps[] = {
        {2, 0, false, 0, false}, {3, 1, true, 0, false},  {2, 1, true, 0, false},
        {3, 1, true, 0, false},  {1, 1, false, 0, false}, {2, 1, false, 0, false},
        {4, 2, true, 0, false},  {0, 2, false, 1, true},  {1, 2, false, 1, true},
        {0, 2, false, 1, true},  {2, 2, false, 1, false}, {0, 2, false, 2, true},
    };
    for (const TStep& step : steps) {
      sim.Game().SetPlayers(Crowd(step.players));
      QVERIFY(PolledAgain(sim, 2));
      const QByteArray at = "at " + QByteArray::number(step.players);
      QTRY_COMPARE_WITH_TIMEOUT(admin.Episodes(full, true), step.fullOpen ? 1 : 0, kWaitMs);
      QTRY_COMPARE_WITH_TIMEOUT(admin.Episodes(empty, true), step.emptyOpen ? 1 : 0, kWaitMs);
      QVERIFY2(admin.Alerts(full) == step.fullAlerts, at.constData());
      QVERIFY2(admin.Alerts(empty) == step.emptyAlerts, at.constData());
    }
  }
};

QTEST_GUILESS_MAIN(TAlertEvaluatorTest)
#include "tst_alertevaluator.moc"
