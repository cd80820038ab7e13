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
#include "watch/banenforcer.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
const QByteArray kCheat = "c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0";
const QByteArray kOther = "0d0d0d0d0d0d0d0d0d0d0d0d0d0d0d0d";
// Sessions poll this often: the cases count polls, so a short period keeps them short.
constexpr std::chrono::milliseconds kPoll{200};

using simfixture::Player;

// Who a server lists: the cheat under `cheatId` (none when negative) and another player.
QList<Sim::TSimPlayer> Roster(int cheatId, int otherId = 9) {
  QList<Sim::TSimPlayer> players{Player(otherId, "Other", kOther)};
  if (cheatId >= 0) players.prepend(Player(cheatId, "Cheat", kCheat));
  return players;
}

// Lines a server received that begin with `start` (commands compare without case).
int Count(const TInProcessSim& sim, const QString& start) {
  int count = 0;
  for (const QString& line : sim.Received())
    count += line.startsWith(start, Qt::CaseInsensitive) ? 1 : 0;
  return count;
}

int Kicks(const TInProcessSim& sim, int id) {
  return Count(sim, Rcon::kKickPlayer + QString::number(id));
}

int Polls(const TInProcessSim& sim) {
  return Count(sim, Rcon::kListPlayers);
}

bool Banned(const TInProcessSim& sim, const QByteArray& key) {
  for (const Sim::TSimBan& ban : sim.Game().Bans())
    if (ban.key == key) return true;
  return false;
}

// One watching process: a store connection of its own and a session with an enforcer for each
// server it watches.
class TWatcher : public THeldSessions {
 public:
  TWatcher(const TStoreLocation& location, const QString& holder)
      : THeldSessions(location), m_holder(holder) {}

  TBanEnforcer& Watch(TInProcessSim& sim, const QString& name, const QString& group = {},
                      bool push = false) {
    TServerSession& session = Open(sim, name, kPoll);
    TBanEnforcerOptions options{name, group, m_holder, push, 100};
    return *new TBanEnforcer(session, &Store(), Rules(kPoll), options, &session);
  }

 private:
  QString m_holder;
};

// The test's own hand on the store: what korvane-cli does, and a look inside.
class TAdmin : public TStoreHand {
 public:
  using TStoreHand::TStoreHand;
  QString Ban(const QString& scope, qint64 seconds = 0) {
    TFleetBan ban;
    ban.keyHash = QString::fromLatin1(kCheat);
    ban.scope = scope;
    ban.reason = u"aimbot"_s;
    ban.operatorName = u"ann"_s;
    ban.durationSeconds = seconds;
    QString error;
    const std::optional<TFleetBan> stored = m_database.AddFleetBan(ban, &error);
    if (!stored) qWarning("ban: %s", qPrintable(error));
    return stored ? stored->id : QString();
  }
  int Unban() {
    QString error;
    return m_database.RevokeFleetBans(QString::fromLatin1(kCheat), QString(), u"bob"_s, &error)
        .value_or(-1);
  }
  // Kicks recorded on a server.
  int Enforcements(const QString& server) const {
    return Column(
               u"SELECT COUNT(*) FROM fleet_enforcements WHERE server = '%1' AND "
               u"kicked_at IS NOT NULL"_s.arg(server))
        .value(0)
        .toInt();
  }
};
}  // namespace

// Fleet bans enforced end to end: simulated servers, sessions polling them each second, an
// enforcer on each, on SQLite and on PostgreSQL. The servers' transcripts show every kick.
class TBanEnforcerTest : public QObject {
  Q_OBJECT

  TBackends m_backends;

  static bool Start(TInProcessSim& sim, const QList<Sim::TSimPlayer>& players) {
    if (!sim.Start()) return false;
    sim.Game().SetPlayers(players);
    sim.Game().SetBans({});
    return true;
  }

  // Until the server was polled `more` times again.
  static bool PolledAgain(const TInProcessSim& sim, int more) {
    const int target = Polls(sim) + more;
    return QTest::qWaitFor([&] { return Polls(sim) >= target; }, kWaitMs);
  }
  // The same for several servers at once.
  template <size_t N>
  static bool AllPolledAgain(const TInProcessSim (&sims)[N], int more) {
    int targets[N];
    for (size_t i = 0; i < N; ++i) targets[i] = Polls(sims[i]) + more;
    return QTest::qWaitFor(
        [&] {
          for (size_t i = 0; i < N; ++i)
            if (Polls(sims[i]) < targets[i]) return false;
          return true;
        },
        kWaitMs);
  }

 private Q_SLOTS:
  // A key banned for all servers is kicked on another server exactly once: when it is there as
  // the ban is made, and when it joins later; the other server never kicks it.
  void ABanForAllIsEnforcedOnceOnEveryServer_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<bool>("onlineFirst");
    for (const QString& backend : {u"sqlite"_s, u"postgresql"_s}) {
      QTest::newRow(qPrintable(backend + u" online when banned"_s)) << backend << true;
      QTest::newRow(qPrintable(backend + u" joins after the ban"_s)) << backend << false;
    }
  }
  void ABanForAllIsEnforcedOnceOnEveryServer() {
    QFETCH(QString, backend);
    QFETCH(bool, onlineFirst);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TInProcessSim a;
    TInProcessSim b;
    QVERIFY(Start(a, Roster(-1)));
    QVERIFY(Start(b, Roster(onlineFirst ? 5 : -1)));
    TWatcher watcher(location, u"w1"_s);
    watcher.Watch(a, u"A"_s);
    TBanEnforcer& onB = watcher.Watch(b, u"B"_s);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.AllLoggedIn(), kWaitMs);
    QVERIFY(PolledAgain(b, 1));

    TAdmin admin(location);
    QElapsedTimer sinceBan;
    sinceBan.start();
    const QString banId = admin.Ban(u"all"_s);
    QVERIFY(!banId.isEmpty());
    if (!onlineFirst) {
      QTRY_VERIFY_WITH_TIMEOUT(onB.Bans().size() == 1, kWaitMs);
      sinceBan.restart();
      b.Game().SetPlayers(Roster(5));
    }
    QTRY_COMPARE_WITH_TIMEOUT(Kicks(b, 5), 1, kWaitMs);
    // Measured, not asserted: the kick should follow within a poll period and a second.
    qInfo("kicked %lld ms after %s", sinceBan.elapsed(), onlineFirst ? "the ban" : "joining");
    QVERIFY(b.Game().Players().size() == 1);
    QVERIFY(PolledAgain(b, 3));
    QCOMPARE(Kicks(b, 5), 1);
    QCOMPARE(Count(a, Rcon::kKickPlayer), 0);
    QTRY_COMPARE_WITH_TIMEOUT(admin.Enforcements(u"B"_s), 1, kWaitMs);
    QCOMPARE(admin.Enforcements(u"A"_s), 0);
    QTRY_COMPARE_WITH_TIMEOUT(
        admin.Column(u"SELECT target_hash FROM audit_log WHERE command = '%1'"_s.arg(
            TBanEnforcer::AuditText(banId))),
        QStringList{QString::fromLatin1(kCheat)}, kWaitMs);
  }

  // Two processes watching one server: one kick per sighting, whoever takes the claim.
  void TwoEnforcersKickOncePerSighting_data() { AddBackends(); }
  void TwoEnforcersKickOncePerSighting() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TInProcessSim b;
    QVERIFY(Start(b, Roster(5)));
    TWatcher one(location, u"w1"_s);
    TWatcher two(location, u"w2"_s);
    one.Watch(b, u"B"_s);
    two.Watch(b, u"B"_s);
    QTRY_VERIFY_WITH_TIMEOUT(one.AllLoggedIn() && two.AllLoggedIn(), kWaitMs);
    TAdmin admin(location);
    QVERIFY(!admin.Ban(u"all"_s).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(Kicks(b, 5), 1, kWaitMs);
    QVERIFY(PolledAgain(b, 4));
    QCOMPARE(Kicks(b, 5), 1);

    // Back again (another id): a new sighting, kicked once more.
    b.Game().SetPlayers(Roster(6));
    QTRY_COMPARE_WITH_TIMEOUT(Kicks(b, 6), 1, kWaitMs);
    QVERIFY(PolledAgain(b, 4));
    QCOMPARE(Kicks(b, 5) + Kicks(b, 6), 2);
    QTRY_COMPARE_WITH_TIMEOUT(admin.Enforcements(u"B"_s), 2, kWaitMs);
  }

  // An unban stops the kicks and takes the pushed key off every server's own list: at once
  // where the server is up, on its return where it was down.
  void AnUnbanEndsEnforcementAndTakesPushedKeysOff_data() { AddBackends(); }
  void AnUnbanEndsEnforcementAndTakesPushedKeysOff() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TInProcessSim a;
    TInProcessSim b;
    QVERIFY(Start(a, Roster(5)));
    QVERIFY(Start(b, Roster(6)));
    TWatcher watcher(location, u"w1"_s);
    watcher.Watch(a, u"A"_s, {}, true);
    watcher.Watch(b, u"B"_s, {}, true);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.AllLoggedIn(), kWaitMs);
    TAdmin admin(location);
    QVERIFY(!admin.Ban(u"all"_s).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(Banned(a, kCheat) && Banned(b, kCheat), kWaitMs);
    QCOMPARE(Kicks(a, 5), 1);
    QCOMPARE(Kicks(b, 6), 1);

    b.Server().Stop();
    QTRY_VERIFY_WITH_TIMEOUT(watcher.Session(1).State() != TServerSession::TState::LoggedIn,
                             kWaitMs);
    QCOMPARE(admin.Unban(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!Banned(a, kCheat), kWaitMs);
    QCOMPARE(Count(a, Rcon::kRemoveBan), 1);
    a.Game().SetPlayers(Roster(5));
    QVERIFY(PolledAgain(a, 3));
    QCOMPARE(Kicks(a, 5), 1);

    QVERIFY(Banned(b, kCheat));
    QString error;
    QVERIFY2(b.Server().Listen(&error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(!Banned(b, kCheat), kWaitMs);
    QVERIFY(PolledAgain(b, 2));
    QCOMPARE(Count(b, Rcon::kRemoveBan), 1);
    QCOMPARE(Kicks(b, 6), 1);
  }

  // The server drops the link as the removal of a pushed key reaches it, before carrying it
  // out: the removal goes again after the next login, and the key comes off.
  void ARemovalLostWithTheLinkIsSentAgain_data() { AddBackends(); }
  void ARemovalLostWithTheLinkIsSentAgain() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TInProcessSim a;
    QVERIFY(Start(a, Roster(5)));
    TWatcher watcher(location, u"w1"_s);
    watcher.Watch(a, u"A"_s, {}, true);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.AllLoggedIn(), kWaitMs);
    TAdmin admin(location);
    QVERIFY(!admin.Ban(u"all"_s).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(Banned(a, kCheat), kWaitMs);

    bool dropped = false;
    connect(&a.Server(), &Sim::TSimServer::LineReceived, this, [&](const QByteArray& line) {
      if (dropped || !QString::fromLatin1(line).contains(Rcon::kRemoveBan, Qt::CaseInsensitive))
        return;
      dropped = true;
      a.Server().SetSilent(true);  // this line is not carried out
      QTimer::singleShot(0, this, [&a] {
        a.Server().Stop();
        a.Server().SetSilent(false);
        QString error;
        if (!a.Server().Listen(&error)) qWarning("listen: %s", qPrintable(error));
      });
    });
    QCOMPARE(admin.Unban(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(dropped, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!Banned(a, kCheat), kWaitMs);
    QCOMPARE(Count(a, Rcon::kRemoveBan), 2);
  }

  // A ban of a group or of one server holds there and nowhere else.
  void AScopedBanHoldsOnlyInItsScope_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<QList<bool>>("kicked");  // A (group EU), B (group US), C (no group)
    for (const QString& backend : {u"sqlite"_s, u"postgresql"_s}) {
      QTest::newRow(qPrintable(backend + u" group"_s))
          << backend << u"group:eu"_s << QList<bool>{true, false, false};
      QTest::newRow(qPrintable(backend + u" server"_s))
          << backend << u"server:B"_s << QList<bool>{false, true, false};
    }
  }
  void AScopedBanHoldsOnlyInItsScope() {
    QFETCH(QString, backend);
    QFETCH(QString, scope);
    QFETCH(QList<bool>, kicked);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TInProcessSim sims[3];
    TWatcher watcher(location, u"w1"_s);
    const QString names[] = {u"A"_s, u"B"_s, u"C"_s};
    const QString groups[] = {u"EU"_s, u"US"_s, QString()};
    for (int i = 0; i < 3; ++i) {
      QVERIFY(Start(sims[i], Roster(5)));
      watcher.Watch(sims[i], names[i], groups[i]);
    }
    QTRY_VERIFY_WITH_TIMEOUT(watcher.AllLoggedIn(), kWaitMs);
    TAdmin admin(location);
    QVERIFY(!admin.Ban(scope).isEmpty());
    for (int i = 0; i < 3; ++i)
      if (kicked[i]) QTRY_COMPARE_WITH_TIMEOUT(Kicks(sims[i], 5), 1, kWaitMs);
    QVERIFY(AllPolledAgain(sims, 3));
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(Kicks(sims[i], 5), kicked[i] ? 1 : 0);
      QCOMPARE(admin.Enforcements(names[i]), kicked[i] ? 1 : 0);
    }
  }

  // A 1-hour ban holds until the database's clock passes its end, and not after. The ban is
  // moved into the past instead of waiting an hour.
  void ATimedBanEndsByTheDatabasesClock_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<int>("minutesAgo");
    QTest::addColumn<bool>("kicked");
    for (const QString& backend : {u"sqlite"_s, u"postgresql"_s}) {
      QTest::newRow(qPrintable(backend + u" 59 minutes ago"_s)) << backend << 59 << true;
      QTest::newRow(qPrintable(backend + u" 61 minutes ago"_s)) << backend << 61 << false;
    }
  }
  void ATimedBanEndsByTheDatabasesClock() {
    QFETCH(QString, backend);
    QFETCH(int, minutesAgo);
    QFETCH(bool, kicked);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TInProcessSim a;
    QVERIFY(Start(a, Roster(5)));
    TWatcher watcher(location, u"w1"_s);
    watcher.Watch(a, u"A"_s, {}, true);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.AllLoggedIn(), kWaitMs);
    TAdmin admin(location);
    QElapsedTimer sinceBan;
    sinceBan.start();
    const QString banId = admin.Ban(u"all"_s, 3600);
    QTRY_COMPARE_WITH_TIMEOUT(Kicks(a, 5), 1, kWaitMs);
    qInfo("kicked %lld ms after the ban", sinceBan.elapsed());
    QVERIFY(!Banned(a, kCheat));  // only a permanent ban goes on the server's own list

    QVERIFY(admin.Exec(
        u"UPDATE fleet_bans SET banned_at = banned_at - %1, "
        u"expires_at = expires_at - %1 WHERE ban_id = '%2'"_s.arg(qint64(minutesAgo) * 60000)
            .arg(banId)));
    a.Game().SetPlayers(Roster(6));
    if (kicked) QTRY_COMPARE_WITH_TIMEOUT(Kicks(a, 6), 1, kWaitMs);
    QVERIFY(PolledAgain(a, 3));
    QCOMPARE(Kicks(a, 6), kicked ? 1 : 0);
  }

  // The id a list named is taken by another player before the kick: nobody is kicked by
  // mistake, and the banned player is kicked under his new id.
  void AReusedIdIsNeverKicked_data() { AddBackends(); }
  void AReusedIdIsNeverKicked() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TInProcessSim a;
    QVERIFY(Start(a, Roster(3, 4)));
    TWatcher watcher(location, u"w1"_s);
    watcher.Watch(a, u"A"_s);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.AllLoggedIn(), kWaitMs);
    TAdmin admin(location);
    QVERIFY(!admin.Ban(u"all"_s).isEmpty());
    // Right after the enforcer has read the list naming the cheat as 3, they swap ids.
    bool swapped = false;
    QObject swap;
    QObject::connect(&watcher.Session(0), &TServerSession::PlayersListed, &swap, [&] {
      if (swapped) return;
      swapped = true;
      a.Game().SetPlayers(Roster(4, 3));
    });
    QTRY_COMPARE_WITH_TIMEOUT(Kicks(a, 4), 1, kWaitMs);
    QVERIFY(swapped);
    QVERIFY(PolledAgain(a, 2));
    QCOMPARE(Kicks(a, 3), 0);
    QCOMPARE(a.Game().Players().value(0).keyHash, kOther);
    QTRY_COMPARE_WITH_TIMEOUT(admin.Enforcements(u"A"_s), 1, kWaitMs);
  }

  // The store goes away: the bans read last still hold, and the kicks done meanwhile are
  // written as claims once it is back, with no second kick.
  void EnforcementGoesOnWhileTheStoreIsAway() {
    const TStoreLocation location = m_backends.NewStoreOrFail(u"postgresql"_s);
    TInProcessSim a;
    QVERIFY(Start(a, Roster(5)));
    TWatcher watcher(location, u"w1"_s);
    TBanEnforcer& enforcer = watcher.Watch(a, u"A"_s);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.AllLoggedIn(), kWaitMs);
    {
      TAdmin admin(location);
      QVERIFY(!admin.Ban(u"all"_s).isEmpty());
    }
    QTRY_COMPARE_WITH_TIMEOUT(Kicks(a, 5), 1, kWaitMs);
    QVERIFY(PolledAgain(a, 1));

    QString error;
    QVERIFY2(m_backends.Pg()->Stop(&error), qPrintable(error));
    a.Game().SetPlayers(Roster(6));
    QTRY_COMPARE_WITH_TIMEOUT(Kicks(a, 6), 1, kWaitMs);
    QCOMPARE(enforcer.UnwrittenClaims(), 1);
    QVERIFY2(m_backends.Pg()->Resume(&error), qPrintable(error));
    QTRY_COMPARE_WITH_TIMEOUT(enforcer.UnwrittenClaims(), 0, kWaitMs);
    QVERIFY(PolledAgain(a, 2));
    QCOMPARE(Kicks(a, 6), 1);
    TAdmin admin(location);
    QCOMPARE(admin.Enforcements(u"A"_s), 2);
  }
};

QTEST_GUILESS_MAIN(TBanEnforcerTest)
#include "tst_banenforcer.moc"
