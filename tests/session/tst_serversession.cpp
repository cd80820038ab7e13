#include "rcon/playerlist.h"
#include "rcon/protocol.h"
#include "rcon/rcontranscript.h"
#include "session/serversession.h"
#include "store/playerstore.h"
#include "store/sharedstore.h"
#include "store/storedatabase.h"
#include "support/simprocess.h"
#include "support/testfiles.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(TServerSession::TState)

namespace {
constexpr int kWaitMs = 10000;
const QString kPassword = u"s3cret"_s;
const QString kViperHash = u"2a2b2c2d2e2f30313233343536373839"_s;
const QString kPlayersFile = QString::fromUtf8(KORVANE_TEST_DATA "/sim/players.txt");

using TState = TServerSession::TState;

QList<TState> States(const QSignalSpy& spy) {
  QList<TState> states;
  for (const QList<QVariant>& signal : spy) states.append(signal.first().value<TState>());
  return states;
}
}  // namespace

// One server as every front end holds it, against korvane-sim as a child process: its one
// state through a login, a loss, a reconnection and a refused password; what it records into
// a shared store and writes to a transcript; and commands going out one at a time.
class TServerSessionTest : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;

  static bool LogIn(TServerSession& session, const TSimProcess& sim) {
    session.Open(u"127.0.0.1"_s, sim.Port(), kPassword);
    return QTest::qWaitFor([&] { return session.State() == TState::LoggedIn; }, kWaitMs);
  }

 private Q_SLOTS:
  void initTestCase() { qRegisterMetaType<TServerSession::TState>(); }

  void StatesFollowLossReconnectionAndRefusal() {
    TSimProcess sim;
    QVERIFY(sim.Start({u"--password"_s, kPassword, u"--control"_s}));
    TServerSession session;
    session.SetReconnection(true, 40);
    QSignalSpy states(&session, &TServerSession::StateChanged);
    QCOMPARE(session.State(), TState::Offline);
    QVERIFY(LogIn(session, sim));
    QVERIFY(session.LastReplyAt().isValid());

    // The server goes away and comes back: the session brings itself back.
    QVERIFY(sim.Control(u"restart 300"_s));
    QTRY_COMPARE_WITH_TIMEOUT(session.State(), TState::Reconnecting, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(session.State(), TState::LoggedIn, kWaitMs);

    // Back with another password: one try, then no more.
    QVERIFY(sim.Control(u"password other"_s));
    QVERIFY(sim.Control(u"restart 100"_s));
    QTRY_COMPARE_WITH_TIMEOUT(session.State(), TState::Stopped, kWaitMs);
    QCOMPARE(session.LastError(), u"login refused"_s);
    QCOMPARE(States(states),
             (QList<TState>{TState::Connecting, TState::LoggedIn, TState::Reconnecting,
                            TState::LoggedIn, TState::Reconnecting, TState::Stopped}));

    // The user's own attempt and close: connecting, then offline, no reconnection.
    states.clear();
    QVERIFY(sim.Control(u"password "_s + kPassword));
    QVERIFY(LogIn(session, sim));
    session.Close();
    QCOMPARE(session.State(), TState::Offline);
    QTest::qWait(200);
    QCOMPARE(States(states),
             (QList<TState>{TState::Connecting, TState::LoggedIn, TState::Offline}));
  }

  void AFailedAttemptLeavesItOffline_data() {
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("error");
    QTest::newRow("refused password") << true << u"login refused"_s;
    QTest::newRow("nobody listening") << false << u"(error 10061)"_s;
  }
  void AFailedAttemptLeavesItOffline() {
    QFETCH(bool, listening);
    QFETCH(QString, error);
    TSimProcess sim;
    QVERIFY(sim.Start({u"--password"_s, kPassword}));
    quint16 port = sim.Port();
    if (!listening) {
      // A port that was free a moment ago.
      QTcpServer free;
      QVERIFY(free.listen(QHostAddress::LocalHost));
      port = free.serverPort();
    }
    TServerSession session;
    QSignalSpy states(&session, &TServerSession::StateChanged);
    session.Open(u"127.0.0.1"_s, port, u"wrong"_s);
    QTRY_COMPARE_WITH_TIMEOUT(States(states), (QList<TState>{TState::Connecting, TState::Offline}),
                              kWaitMs);
    QVERIFY2(session.LastError().endsWith(error), qPrintable(session.LastError()));
    // Nothing comes back by itself after an attempt that never logged in.
    QTest::qWait(300);
    QCOMPARE(session.State(), TState::Offline);
  }

  // The poll and the commands go into the one store under the server's address, the
  // transcript names the server as the user does, and a command naming a player's ID is
  // audited with the player of the last list, the polled one too.
  void PollAndCommandsAreRecordedUnderTheAddress() {
    TSimProcess sim;
    QVERIFY(sim.Start({u"--password"_s, kPassword, u"--players-file"_s, kPlayersFile}));
    TStoreLocationSources sources;
    sources.option = m_dir.filePath(u"korvane.db"_s);
    TSharedStore store(sources);
    TRconTranscript transcript;
    QVERIFY(transcript.Open(m_dir.filePath(u"transcript.log"_s)));
    TServerSession session;
    session.SetName(u"alpha"_s);
    session.SetStore(&store);
    session.SetTranscript(&transcript);
    session.SetOperator(u"tester"_s);
    QVERIFY(LogIn(session, sim));
    const QString address = u"127.0.0.1:"_s + QString::number(sim.Port());
    QCOMPARE(session.Address(), address);
    QCOMPARE(session.Name(), u"alpha"_s);

    // A read opens no store.
    QVERIFY(session.SendCommand(Rcon::kListMaps) != 0);
    QVERIFY(sim.WaitForTranscriptLine(u"\\x02"_s + Rcon::kListMaps));
    QTRY_COMPARE_WITH_TIMEOUT(session.Connection().PendingCommands(), 0, kWaitMs);
    QVERIFY(!store.Opened());

    session.PollPlayers();
    QVERIFY(sim.WaitForTranscriptLine(u"\\x02"_s + Rcon::kListPlayers));
    QTRY_VERIFY_WITH_TIMEOUT(store.Opened(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(session.Connection().PendingCommands(), 0, kWaitMs);
    QVERIFY(session.SendCommand(Rcon::kKickPlayer + u"7"_s) != 0);
    QTRY_COMPARE_WITH_TIMEOUT(session.Connection().PendingCommands(), 0, kWaitMs);
    session.Close();
    QVERIFY(store.Opened()->Flush(kWaitMs));

    TStoreDatabase database(store.Opened()->Location());
    QString error;
    QVERIFY2(database.Open(&error), qPrintable(error));
    const auto viper = database.Details(kViperHash, &error);
    QVERIFY2(viper && viper->found, qPrintable(error));
    QCOMPARE(viper->summary.lastName, u"Viper-1"_s);
    QCOMPARE(viper->servers.size(), 1);
    QCOMPARE(viper->servers.first().value, address);
    const auto audit = database.Audit({}, {}, &error);
    QVERIFY2(audit, qPrintable(error));
    QCOMPARE(audit->size(), 1);
    QCOMPARE(audit->first().command, Rcon::kKickPlayer + u"7"_s);
    QCOMPARE(audit->first().server, address);
    QCOMPARE(audit->first().operatorName, u"tester"_s);
    QCOMPARE(audit->first().targetHash, kViperHash);
    QCOMPARE(audit->first().targetName, u"Viper-1"_s);

    const QStringList lines = QString::fromLatin1(ReadFile(transcript.FileName())).split(u'\n');
    auto has = [&](const QString& rest) {
      return std::any_of(lines.begin(), lines.end(),
                         [&](const QString& line) { return line.endsWith(u" alpha "_s + rest); });
    };
    QVERIFY(has(u"* connecting to "_s + address));
    QVERIFY(has(u"* logged in"_s));
    QVERIFY(has(u"> "_s + Rcon::kListPlayers));
    QVERIFY(has(u"> "_s + Rcon::kKickPlayer + u"7"_s));
    QVERIFY(has(u"* disconnected"_s));
    QVERIFY(!ReadFile(transcript.FileName()).contains("login "));
  }

  // Commands sent together leave one at a time, each after the reply to the one before (the
  // simulator keeps the stock server's pace and would sit on a second line sent early), and
  // each reply answers its own ticket.
  void CommandsGoOneAtATime() {
    TSimProcess sim;
    QVERIFY(sim.Start({u"--password"_s, kPassword}));
    TServerSession session;
    QVERIFY(LogIn(session, sim));
    const QStringList commands = {u"exec sv.spawnTime"_s, Rcon::kListMaps,
                                  u"exec sv.roundsPerMap"_s, Rcon::kListBans};
    QList<TTicket> tickets;
    for (const QString& command : commands) tickets.append(session.SendCommand(command));
    QCOMPARE(session.Connection().PendingCommands(), commands.size());
    QList<TReply> replies;
    connect(&session.Router(), &TReplyRouter::Routed, this,
            [&](const TReply& reply) { replies.append(reply); });
    QTRY_COMPARE_WITH_TIMEOUT(replies.size(), commands.size(), kWaitMs);
    for (qsizetype i = 0; i < commands.size(); ++i) {
      QCOMPARE(replies[i].ticket, tickets[i]);
      QCOMPARE(replies[i].command, commands[i]);
    }
    QStringList sent = sim.Transcript().mid(1);  // after the login
    for (QString& line : sent) line.remove(u"\\x02"_s);
    QCOMPARE(sent, commands);
  }
};

QTEST_MAIN(TServerSessionTest)
#include "tst_serversession.moc"
