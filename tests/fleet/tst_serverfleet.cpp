#include "config/appsettings.h"
#include "fleet/serverfleet.h"
#include "rcon/protocol.h"
#include "support/simfleet.h"
#include "support/simprocess.h"
#include "support/testfiles.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
constexpr int kWaitMs = 10000;
constexpr int kServers = 3;
constexpr int kPlayers = 5;
const QString kPassword = u"s3cret"_s;
// The fleet's short times (FleetSettings): a poll a second, stretched by up to 20 %, and
// answered within half a second.
constexpr int kPollMaxMs = 1200;
constexpr int kProbeTimeoutMs = 500;

using TState = TServerSession::TState;

QString Line(const QString& command) {
  return u"\\x02"_s + command;
}
}  // namespace

// The fleet against one korvane-sim process running three servers: every saved server logs
// in on its own and has its status read; one that goes down, stalls or restarts is shown so
// and comes back by itself; the polls never get in the way of the user's commands.
class TServerFleetTest : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;
  TSimProcess m_sim;
  TAppSettings m_settings;
  std::unique_ptr<TServerFleet> m_fleet;

  bool AllUp() const {
    for (int i = 0; i < m_fleet->Count(); ++i)
      if (!m_fleet->Status(i).Up()) return false;
    return true;
  }

 private Q_SLOTS:
  void initTestCase() {
    // A small delay keeps a poll's commands waiting in the queue long enough to be seen there.
    QVERIFY2(m_sim.Start(SimFleetArgs(kServers, kPlayers, kPassword) +
                         QStringList{u"--control"_s, u"--delay"_s, u"20"_s}),
             qPrintable(m_sim.ErrorText()));
    QCOMPARE(m_sim.Ports().size(), kServers);
    const QString path = m_dir.filePath(u"settings.ini"_s);
    WriteFile(path, FleetSettings(kProbeTimeoutMs));
    m_settings.Open(path);
    const QString unsaved =
        SaveServers(m_settings, m_sim.Ports(), {u"alpha"_s, u"bravo"_s, u"charlie"_s}, kPassword,
                    {u"EU"_s, u"EU"_s});
    QVERIFY2(unsaved.isEmpty(), qPrintable(unsaved));
    m_fleet = std::make_unique<TServerFleet>(nullptr);
    m_fleet->Load(m_settings);
  }

  void cleanupTestCase() { m_fleet.reset(); }

  // Connects are spread over time; each server logs in and its status fills: players of
  // max, the map named from the rotation, the poll's round trip; the lists read are cached.
  void AllLogInAndTheirStatusFills() {
    QCOMPARE(m_fleet->Count(), kServers);
    QCOMPARE(m_fleet->Find(u"bravo"_s), 1);
    QCOMPARE(m_fleet->Status(1).group, u"EU"_s);
    QCOMPARE(m_fleet->Status(2).group, QString());
    QCOMPARE(m_fleet->Status(2).address, u"127.0.0.1:"_s + QString::number(m_sim.Ports()[2]));
    QCOMPARE(m_fleet->Status(0).state, TState::Offline);

    QObject watch;  // the test's own handlers end with it
    QElapsedTimer clock;
    clock.start();
    QList<qint64> connectAt(kServers, -1);
    for (int i = 0; i < kServers; ++i)
      connect(&m_fleet->Session(i), &TServerSession::Connecting, &watch,
              [&connectAt, &clock, i] { connectAt[i] = clock.elapsed(); });
    m_fleet->ConnectAtStart();
    QTRY_VERIFY_WITH_TIMEOUT(AllUp(), kWaitMs);
    for (int i = 1; i < kServers; ++i) QVERIFY(connectAt[i] > connectAt[i - 1]);
    // Never all in the same second.
    QVERIFY2(connectAt.last() - connectAt.first() >= 950,
             qPrintable(QString::number(connectAt.last() - connectAt.first())));

    for (int i = 0; i < kServers; ++i) {
      QTRY_VERIFY_WITH_TIMEOUT(!m_fleet->Status(i).map.isEmpty(), kWaitMs);
      QTRY_COMPARE_WITH_TIMEOUT(m_fleet->Status(i).maxPlayers, 64, kWaitMs);
      const TServerStatus& status = m_fleet->Status(i);
      QCOMPARE(status.players, kPlayers);
      QCOMPARE(status.map, u"strike_at_karkand"_s);
      QVERIFY(status.replyMs >= 0);
      QVERIFY(status.dataAt.isValid());
      QVERIFY(status.lastError.isEmpty());
      // Read quietly, and cached for a switch to the server.
      const TServerSession::TCachedList& players =
          m_fleet->Session(i).CachedList(TListKind::Players);
      QVERIFY(players.at.isValid());
      QCOMPARE(players.lines.first().left(3), u"Id:"_s);
      QCOMPARE(m_fleet->Session(i).CachedList(TListKind::Maps).lines.size(), 3);
      QVERIFY(!m_fleet->Session(i).CachedList(TListKind::Bans).at.isValid());
      const QStringList lines = m_sim.Transcript(i);
      QVERIFY(lines.contains(Line(Rcon::kListMaps)));
      QVERIFY(lines.contains(Line(u"exec sv.maxPlayers"_s)));
      QVERIFY(lines.contains(Line(Rcon::kCurrentMap)));
    }
  }

  // Start-up connects only with two saved servers or more and FleetConnectAtStart on.
  void ConnectAtStartFollowsTheSetting_data() {
    QTest::addColumn<int>("servers");
    QTest::addColumn<QByteArray>("flag");
    QTest::addColumn<bool>("connects");
    QTest::newRow("two, on by default") << 2 << QByteArray() << true;
    QTest::newRow("two, off") << 2 << QByteArray("FleetConnectAtStart=0\n") << false;
    QTest::newRow("one") << 1 << QByteArray("FleetConnectAtStart=1\n") << false;
  }

  void ConnectAtStartFollowsTheSetting() {
    QFETCH(int, servers);
    QFETCH(QByteArray, flag);
    QFETCH(bool, connects);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"settings.ini"_s);
    WriteFile(path, "[Settings]\n" + flag);
    TAppSettings settings;
    settings.Open(path);
    QStringList names;
    for (int i = 0; i < servers; ++i) names.append(u"s"_s + QString::number(i));
    const QString unsaved = SaveServers(settings, m_sim.Ports().first(servers), names, kPassword);
    QVERIFY2(unsaved.isEmpty(), qPrintable(unsaved));
    TServerFleet fleet(nullptr);
    fleet.Load(settings);
    QSignalSpy connecting(&fleet.Session(0), &TServerSession::Connecting);
    fleet.ConnectAtStart();
    if (connects) {
      QTRY_VERIFY_WITH_TIMEOUT(fleet.Status(0).Up(), kWaitMs);
    } else {
      QTest::qWait(300);
      QCOMPARE(connecting.size(), 0);
      QCOMPARE(fleet.Status(0).state, TState::Offline);
    }
  }

  // A user's command sent while a poll's commands wait goes out before them: sent the moment
  // one of the poll's replies arrives, it is the very next line the server receives. And no
  // server ever holds a second command before the first is answered: each time a reply
  // arrives, the server has received exactly one line per reply (the login's included).
  void UserCommandsGoFirstAndOneIsInFlight() {
    // Counted from a moment when no server owes a reply: every line sent is then in the
    // transcripts, and the login's reads are over.
    const auto idle = [&] {
      for (int i = 0; i < kServers; ++i) {
        TRconConnection& connection = m_fleet->Session(i).Connection();
        if (connection.TicketInFlight() != 0 || connection.PendingCommands() != 0) return false;
      }
      return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(AllUp() && idle(), kWaitMs);
    QObject watch;  // the test's own handlers end with it
    QList<int> received(kServers, 0);
    QList<int> replies(kServers, 0);
    QStringList overtaken;
    for (int i = 0; i < kServers; ++i) {
      received[i] = int(m_sim.Transcript(i).size());
      connect(&m_fleet->Session(i).Connection(), &TRconConnection::ReplyReceived, &watch, [&, i] {
        ++replies[i];
        const int lines = int(m_sim.Transcript(i).size()) - received[i];
        if (lines != replies[i])
          overtaken.append(
              u"server %1: %2 lines for %3 replies"_s.arg(i).arg(lines).arg(replies[i]));
      });
    }
    TServerSession& session = m_fleet->Session(0);
    QString answered;
    const QString command = u"exec sv.spawnTime"_s;
    auto sendBeforeWaitingPoll = connect(
        &session.Connection(), &TRconConnection::ReplyReceived, &watch, [&](const TReply& reply) {
          if (!answered.isEmpty() || session.Connection().PendingCommands() == 0) return;
          answered = reply.command;
          QVERIFY(session.SendCommand(command) != 0);
        });
    QTRY_VERIFY_WITH_TIMEOUT(!answered.isEmpty(), kWaitMs);
    disconnect(sendBeforeWaitingPoll);
    QTRY_VERIFY_WITH_TIMEOUT(m_sim.Transcript(0).contains(Line(command)), kWaitMs);
    // Let a few more polls go by on every server.
    QTest::qWait(2 * kPollMaxMs);
    const QStringList lines = m_sim.Transcript(0);
    const qsizetype at = lines.lastIndexOf(Line(command));
    QVERIFY(at > 0 && at + 1 < lines.size());
    QCOMPARE(lines[at - 1], Line(answered));
    // The poll that waited went next.
    const QStringList pollCommands = {Rcon::kListPlayers, Rcon::kCurrentMap, Rcon::kListMaps,
                                      u"exec sv.maxPlayers"_s};
    QVERIFY2(pollCommands.contains(lines[at + 1].sliced(4)), qPrintable(lines[at + 1]));
    QVERIFY2(overtaken.isEmpty(), qPrintable(overtaken.join(u"; "_s)));
    for (int i = 0; i < kServers; ++i) QVERIFY(replies[i] >= 2);
  }

  // A server that stops is shown down within a poll period and a second, with its error and
  // the time of its last data; one that stops answering is stalled within the probe timeout
  // and a second after its poll; each comes back by itself, as does one that restarts; one
  // that refuses the password stops until the user connects it.
  void DownStalledAndBack() {
    QTRY_VERIFY_WITH_TIMEOUT(AllUp(), kWaitMs);

    QVERIFY(m_sim.Control(u"server 0 stop"_s));
    const QDateTime stoppedAt = QDateTime::currentDateTimeUtc();
    QTRY_VERIFY_WITH_TIMEOUT(!m_fleet->Status(0).Up(), kPollMaxMs + 1000);
    QTRY_VERIFY_WITH_TIMEOUT(!m_fleet->Status(0).lastError.isEmpty(), kWaitMs);
    const TServerStatus& down = m_fleet->Status(0);
    QVERIFY(down.state == TState::Reconnecting || down.state == TState::Connecting);
    QVERIFY(down.dataAt.isValid() && down.dataAt <= stoppedAt);
    QCOMPARE(down.players, kPlayers);  // the last known count, kept with its time
    QVERIFY(m_fleet->Status(1).Up() && m_fleet->Status(2).Up());
    QVERIFY(m_sim.Control(u"server 0 listen"_s));
    QTRY_VERIFY_WITH_TIMEOUT(m_fleet->Status(0).Up(), kWaitMs);
    QVERIFY(m_fleet->Status(0).lastError.isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(m_fleet->Status(0).dataAt > stoppedAt, kWaitMs);

    QVERIFY(m_sim.Control(u"server 1 stall"_s));
    QTRY_VERIFY_WITH_TIMEOUT(m_fleet->Status(1).stalled, kPollMaxMs + kProbeTimeoutMs + 1000);
    QVERIFY(!m_fleet->Status(1).Up());
    QCOMPARE(m_fleet->Status(1).state, TState::LoggedIn);
    // Served again from the next connection on: the dead link is dropped and replaced.
    QVERIFY(m_sim.Control(u"server 1 resume"_s));
    QTRY_VERIFY_WITH_TIMEOUT(m_fleet->Status(1).Up(), kWaitMs);
    QVERIFY(!m_fleet->Status(1).stalled);

    QSignalSpy reconnected(&m_fleet->Session(2), &TServerSession::Reconnected);
    QVERIFY(m_sim.Control(u"server 2 restart 300"_s));
    QVERIFY(reconnected.wait(kWaitMs));
    QTRY_VERIFY_WITH_TIMEOUT(AllUp(), kWaitMs);

    // Back with another password: refused, and no more tries until the user connects.
    QVERIFY(m_sim.Control(u"server 2 password other"_s));
    QVERIFY(m_sim.Control(u"server 2 restart 100"_s));
    QTRY_COMPARE_WITH_TIMEOUT(m_fleet->Status(2).state, TState::Stopped, kWaitMs);
    QVERIFY(m_fleet->Status(2).refused);
    QCOMPARE(m_fleet->Status(2).lastError, u"login refused"_s);
    QCOMPARE(m_fleet->Status(2).reconnectAtMs, -1);
    QVERIFY(m_sim.Control(u"server 2 password "_s + kPassword));
    m_fleet->Connect(2);
    QTRY_VERIFY_WITH_TIMEOUT(m_fleet->Status(2).Up(), kWaitMs);
    QVERIFY(!m_fleet->Status(2).refused);
  }
};

QTEST_GUILESS_MAIN(TServerFleetTest)
#include "tst_serverfleet.moc"
