// The connection's own queue against an in-process korvane-sim: one command in flight, the
// order kept, tickets at once, nothing refused for being busy.
#include "rcon/rconclient.h"
#include "support/inprocesssim.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

constexpr int kWaitMs = 5000;
// How long a test waits to see that nothing more comes.
constexpr int kQuietMs = 300;

struct TReplies {
  explicit TReplies(TRconConnection& connection) {
    QObject::connect(&connection, &TRconConnection::ReplyReceived, &connection,
                     [this](const TReply& reply) { replies.append(reply); });
  }
  QList<TReply> replies;
};

}  // namespace

class TRconConnectionTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TInProcessSim> m_sim;
  std::unique_ptr<TRconClient> m_client;
  // Each line the server received, with how many replies the client had by then.
  QList<QPair<QByteArray, qsizetype>> m_arrivals;
  qsizetype m_replyCount = 0;

  bool Start(Sim::TPace pace) {
    Sim::TSimOptions options;
    options.pace = pace;
    m_sim = std::make_unique<TInProcessSim>();
    if (!m_sim->Start(options)) return false;
    connect(&m_sim->Server(), &Sim::TSimServer::LineReceived, this, [this](const QByteArray& line) {
      m_arrivals.append({line.mid(1), m_replyCount});
    });
    m_client = std::make_unique<TRconClient>();
    connect(&m_client->Connection(), &TRconConnection::ReplyReceived, this,
            [this] { ++m_replyCount; });
    QSignalSpy loggedIn(m_client.get(), &TRconClient::LoggedIn);
    m_client->Open(u"127.0.0.1"_s, m_sim->Port(), u"password"_s);
    return loggedIn.wait(kWaitMs);
  }

  TRconConnection& Connection() { return m_client->Connection(); }

  QList<QByteArray> Arrived() const {
    QList<QByteArray> lines;
    for (const auto& arrival : m_arrivals) lines.append(arrival.first);
    return lines;
  }

 private Q_SLOTS:
  void init() {
    m_arrivals.clear();
    m_replyCount = 0;
  }

  void cleanup() {
    m_client.reset();
    m_sim.reset();
  }

  // Commands handed over at once all get their replies, in order and under their tickets,
  // even from a server that handles one line per read; each left only after the reply to the
  // one before had arrived.
  void OneInFlight_data() {
    QTest::addColumn<Sim::TPace>("pace");
    QTest::newRow("stock pace") << Sim::TPace::Stock;
    QTest::newRow("drain") << Sim::TPace::Drain;
  }

  void OneInFlight() {
    QFETCH(Sim::TPace, pace);
    QVERIFY(Start(pace));
    TReplies got(Connection());
    const QStringList commands = {u"exec sv.spawnTime"_s, u"exec admin.kickPlayer 7"_s,
                                  u"exec mapList.currentMap"_s, u"exec sv.roundsPerMap"_s};
    QList<TTicket> tickets;
    for (const QString& command : commands) tickets.append(m_client->SendCommand(command));
    QCOMPARE(Connection().PendingCommands(), 4);
    for (qsizetype i = 1; i < tickets.size(); ++i) QVERIFY(tickets[i] > tickets[i - 1]);
    QTRY_COMPARE_WITH_TIMEOUT(got.replies.size(), 4, kWaitMs);
    const QList<QByteArray> texts = {"15\n", "\n", "0\n", "3\n"};
    for (qsizetype i = 0; i < commands.size(); ++i) {
      QCOMPARE(got.replies[i].ticket, tickets[i]);
      QCOMPARE(got.replies[i].command, commands[i]);
      QCOMPARE(got.replies[i].text, texts[i]);
    }
    QCOMPARE(Connection().PendingCommands(), 0);
    // The login, then each command once every reply before it had come.
    QCOMPARE(m_arrivals.size(), 5);
    for (qsizetype i = 0; i < m_arrivals.size(); ++i) QCOMPARE(m_arrivals[i].second, i);
  }

  // What a reply handler sends goes behind what was already waiting.
  void SentFromAHandlerQueuesBehind() {
    QVERIFY(Start(Sim::TPace::Stock));
    TReplies got(Connection());
    const TTicket first = m_client->SendCommand(u"exec sv.spawnTime"_s);
    connect(&Connection(), &TRconConnection::ReplyReceived, this, [&](const TReply& reply) {
      if (reply.ticket == first) m_client->SendCommand(u"exec sv.endDelay"_s);
    });
    m_client->SendCommand(u"exec sv.startDelay"_s);
    QTRY_COMPARE_WITH_TIMEOUT(got.replies.size(), 3, kWaitMs);
    QCOMPARE(Arrived().mid(1),
             (QList<QByteArray>{"exec sv.spawnTime", "exec sv.startDelay", "exec sv.endDelay"}));
  }

  // A background read waits behind every command of the user's that has not gone out, queued
  // before or after it; each priority keeps its own order. "b " marks a background command.
  void UserCommandsGoBeforeWaitingBackgroundReads_data() {
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QStringList>("arrived");
    QTest::newRow("user after reads") << QStringList{u"b sv.spawnTime"_s, u"b sv.endDelay"_s,
                                                      u"sv.startDelay"_s, u"b sv.roundsPerMap"_s,
                                                      u"sv.ticketRatio"_s}
                                      << QStringList{u"sv.spawnTime"_s, u"sv.startDelay"_s,
                                                     u"sv.ticketRatio"_s, u"sv.endDelay"_s,
                                                     u"sv.roundsPerMap"_s};
    QTest::newRow("users keep their order")
        << QStringList{u"sv.spawnTime"_s, u"b sv.endDelay"_s, u"sv.startDelay"_s,
                       u"sv.roundsPerMap"_s}
        << QStringList{u"sv.spawnTime"_s, u"sv.startDelay"_s, u"sv.roundsPerMap"_s,
                       u"sv.endDelay"_s};
    QTest::newRow("reads alone") << QStringList{u"b sv.spawnTime"_s, u"b sv.endDelay"_s}
                                 << QStringList{u"sv.spawnTime"_s, u"sv.endDelay"_s};
  }

  void UserCommandsGoBeforeWaitingBackgroundReads() {
    QFETCH(QStringList, sent);
    QFETCH(QStringList, arrived);
    QVERIFY(Start(Sim::TPace::Stock));
    TReplies got(Connection());
    for (const QString& line : sent) {
      const bool background = line.startsWith(u"b "_s);
      const QString command = u"exec "_s + (background ? line.sliced(2) : line);
      QVERIFY(m_client->SendCommand(command, background ? TSendPriority::Background
                                                        : TSendPriority::User) != 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(got.replies.size(), sent.size(), kWaitMs);
    QList<QByteArray> expected;
    for (const QString& command : arrived) expected.append("exec " + command.toLatin1());
    QCOMPARE(Arrived().mid(1), expected);
    for (qsizetype i = 0; i < got.replies.size(); ++i) {
      QCOMPARE(got.replies[i].command.toLatin1(), expected[i]);
      QVERIFY(got.replies[i].roundTripMs >= 0);
    }
  }

  // A lost connection drops the queue: what never went out is never sent, not even on the
  // next connection.
  void LostConnectionDropsTheQueue() {
    QVERIFY(Start(Sim::TPace::Stock));
    m_sim->SetSilent(true);
    QSignalSpy disconnected(&Connection(), &TRconConnection::Disconnected);
    for (const QString& command : {u"exec sv.spawnTime"_s, u"exec sv.endDelay"_s})
      QVERIFY(m_client->SendCommand(command) != 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_arrivals.size(), 2, kWaitMs);
    m_sim->Server().Stop();
    QVERIFY(disconnected.wait(kWaitMs));
    QCOMPARE(Connection().PendingCommands(), 0);
    QCOMPARE(m_client->SendCommand(u"exec sv.startDelay"_s), TTicket(0));

    m_sim->SetSilent(false);
    QString error;
    QVERIFY2(m_sim->Server().Listen(&error), qPrintable(error));
    QSignalSpy loggedIn(m_client.get(), &TRconClient::LoggedIn);
    m_client->Open(u"127.0.0.1"_s, m_sim->Port(), u"password"_s);
    QVERIFY(loggedIn.wait(kWaitMs));
    QTest::qWait(kQuietMs);
    QCOMPARE(m_arrivals.size(), 3);  // only the new login
    QVERIFY(m_arrivals.last().first.startsWith("login "));
  }

  // Closing sends what was handed over and still waiting, then closes.
  void CloseSendsWhatWaits() {
    QVERIFY(Start(Sim::TPace::Stock));
    for (const QString& command :
         {u"exec sv.spawnTime"_s, u"exec admin.kickPlayer 7"_s, u"exec admin.kickPlayer 0"_s})
      m_client->SendCommand(command);
    m_client->Close();
    QTRY_COMPARE_WITH_TIMEOUT(m_arrivals.size(), 4, kWaitMs);
    QCOMPARE(Arrived().mid(1), (QList<QByteArray>{"exec sv.spawnTime", "exec admin.kickPlayer 7",
                                                  "exec admin.kickPlayer 0"}));
  }
};

QTEST_GUILESS_MAIN(TRconConnectionTest)
#include "tst_rconconnection.moc"
