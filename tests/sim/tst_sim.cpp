// korvane-sim on the wire: in-process servers and the real program as a child process,
// talked to over raw loopback sockets.
#include "simclient.h"
#include "simcontrol.h"
#include "simserver.h"
#include "support/simfixture.h"
#include "support/simprocess.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

using namespace Sim;
using namespace simfixture;

namespace {

// Default bound for the waits below. A wait ends as soon as its condition holds, so a generous
// value costs time only when something fails.
constexpr int kWaitMs = 5000;

// These texts are compared byte for byte, the closing line feed included.
const QByteArray kBanner = "### Battlefield 2 default RCON/admin ready.\n";
const QByteArray kModManagerBanner = "### Battlefield 2 ModManager Rcon v8.5.\n";
const QByteArray kLoggedIn = "Authentication successful, rcon ready.\n";
const QByteArray kLoginFailed = "Authentication failed.\n";
const QByteArray kNotAuthenticated = "error: not authenticated: you can only invoke 'login'\n";

// toHex gives lower-case digits, and the simulator insists on them: the "upper-case hex" row of
// Login_data expects a refusal.
QByteArray Md5Hex(const QByteArray& text) {
  return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// The seed line's own line feed and the empty line after it make the "\n\n" by which
// WaitForGreeting knows the end.
QByteArray Greeting(const QByteArray& seed) {
  return kBanner + "### Digest seed: " + seed + "\n\n";
}

// A raw admin client: keeps every byte and every read as it arrived.
class TRawClient {
 public:
  // The slot is connected before the connection is started, so it sees the very first bytes.
  explicit TRawClient(quint16 port) {
    QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] {
      const QByteArray bytes = m_socket.readAll();
      reads.append(bytes);
      data += bytes;
    });
    // Returns at once; the connection comes about while WaitFor runs the event loop, which also
    // serves a server living in this process.
    m_socket.connectToHost(QHostAddress::LocalHost, port);
  }

  // Runs the event loop without the sleeps of qWaitFor, so a server in this process sending
  // a byte per turn is not slowed down by the waiting.
  bool WaitFor(const std::function<bool()>& ready, int timeoutMs = kWaitMs) {
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds whatever the
    // timeout.
    while (!ready()) {
      if (deadline.hasExpired()) return false;
      QEventLoop loop;
      // Ends the nested loop after 2 ms at the latest, so the condition is looked at again even
      // when no event arrives.
      QTimer::singleShot(2, &loop, &QEventLoop::quit);
      loop.exec();
    }
    return true;
  }
  bool WaitForConnected() {
    return WaitFor([this] { return IsConnected(); });
  }
  // Connecting counts as a state of its own, so this also waits out an attempt that is refused.
  // The tests use it that way on ports where nobody listens.
  bool WaitForDisconnected(int timeoutMs = kWaitMs) {
    return WaitFor([this] { return m_socket.state() == QAbstractSocket::UnconnectedState; },
                   timeoutMs);
  }
  bool IsConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

  // The seed once its line is complete; empty before.
  QByteArray Seed() const {
    // The pattern demands the line feed, so a seed that has arrived only in part yields nothing
    // instead of a short seed.
    static const QRegularExpression kSeedLine(u"Digest seed: ([^\\n]*)\\n"_s);
    const auto match = kSeedLine.match(QString::fromLatin1(data));
    return match.hasMatch() ? match.captured(1).toLatin1() : QByteArray();
  }
  bool WaitForSeed() {
    return WaitFor([this] { return !Seed().isEmpty(); });
  }
  // Waits for the whole greeting and starts reading replies after it.
  bool WaitForGreeting() {
    const bool done = WaitFor([this] { return data.contains("\n\n"); });
    // Login calls this again after a test may have read replies. Without the maximum the position
    // would fall back to the end of the greeting, and in Transcript the "not authenticated" reply
    // already read would be taken for the login reply.
    if (done) m_consumed = std::max(m_consumed, data.indexOf("\n\n") + 2);
    return done;
  }

  // The flush hands the bytes to the system without waiting for the event loop. Tests that put
  // several lines into one call count on them arriving together.
  void Send(const QByteArray& bytes) {
    m_socket.write(bytes);
    m_socket.flush();
  }

  // Sends one framed command and returns its reply without the terminator.
  QByteArray Ask(const QByteArray& command, int timeoutMs = kWaitMs) {
    // The leading 0x02 asks the server to close its reply with 0x04, the mark NextReply looks for.
    // A line sent without it gets a reply with no end mark.
    Send('\x02' + command + '\n');
    return NextReply(timeoutMs);
  }
  // Returns everything between the read position and the next 0x04. Replies to unframed commands
  // that came in before it are therefore part of the result, which Delay and Garbage make use of.
  QByteArray NextReply(int timeoutMs = kWaitMs) {
    if (!WaitFor([this] { return data.indexOf('\x04', m_consumed) >= 0; }, timeoutMs)) {
      // The read position stays where it was, so a reply that comes late is still found by the
      // next call.
      return "<no reply>";
    }
    const qsizetype end = data.indexOf('\x04', m_consumed);
    const QByteArray reply = data.mid(m_consumed, end - m_consumed);
    // Steps over the 0x04 too, so the next reply starts clean.
    m_consumed = end + 1;
    return reply;
  }

  // The digest is the MD5 of the seed followed by the Latin-1 bytes of the password. True means
  // the reply was exactly the success text; a refusal, a timeout and a missing greeting all give
  // false.
  bool Login(const QString& password = u"password"_s) {
    if (!WaitForGreeting()) return false;
    return Ask("login " + Md5Hex(Seed() + password.toLatin1())) == kLoggedIn;
  }

  QTcpSocket& Socket() { return m_socket; }

  // Grows for the life of the connection and is not cut when replies are read: m_consumed indexes
  // into it, and several tests compare the whole stream.
  QByteArray data;
  // One element per readyRead, which keeps the read boundaries that the joined data loses;
  // Coalesce looks at them.
  QList<QByteArray> reads;

 private:
  // Declared after the buffers, so it is destroyed before them and a signal sent while it closes
  // still finds them alive.
  QTcpSocket m_socket;
  // Offset in data of the first byte NextReply has not handed out. It is 0 until WaitForGreeting
  // moves it, so a reply read before that call starts with the greeting.
  qsizetype m_consumed = 0;
};

// An in-process server on a free port, with the fixed world and seed unless told otherwise.
std::unique_ptr<TSimServer> StartServer(TSimOptions options = {}) {
  // Port 0 lets the system choose a free one; tests ask the server for it through Port().
  options.port = 0;
  // The default seed is fixed so that kDigest, computed for it beforehand, logs in without reading
  // the greeting.
  if (options.seed.isEmpty()) options.seed = kSeed;
  auto server = std::make_unique<TSimServer>(options);
  QString error;
  if (!server->Start(&error)) {
    qWarning("%s", qPrintable(error));
    // Callers check for null before they touch the server.
    return nullptr;
  }
  Populate(server->Game());
  return server;
}

// Records every write the server made, in order.
struct TPieces {
  // The lambda keeps a pointer to this object, so it must stay in place while the server writes.
  // Created before the client it records the greeting too; created after the login it holds only
  // what follows.
  explicit TPieces(TSimServer* server) {
    QObject::connect(server, &TSimServer::PieceWritten, server,
                     [this](const QByteArray& piece) { pieces.append(piece); });
  }
  QList<QByteArray> pieces;
};

// The exit code stays -1 when the program did not finish in time and becomes -2 when it crashed,
// so neither passes for a real exit code such as 0 or 1.
struct TRun {
  int exitCode = -1;
  QByteArray out;
  QByteArray err;
};

// Blocks until the program ends, so it suits command lines that exit by themselves, such as help
// and refused arguments. One that starts serving would be killed after kWaitMs.
TRun RunSim(const QStringList& args) {
  QProcess process;
  process.start(QString::fromUtf8(KORVANE_SIM_PATH), args);
  TRun run;
  if (!process.waitForFinished(kWaitMs)) {
    process.kill();
    // Reaps the killed process before its QProcess is destroyed.
    process.waitForFinished(kWaitMs);
    return run;
  }
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  run.out = process.readAllStandardOutput();
  run.err = process.readAllStandardError();
  return run;
}

}  // namespace

// Qt Test finds its tests through these private slots and runs them in this order; a slot ending
// in _data fills the table for the one of the same name. A new test has to be declared here to run
// at all. In-process servers give access to options, game state and writes, while the child
// process tests cover the command line, the output and the control lines.
class TSimTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void GreetingPieces_data();
  void GreetingPieces();
  void SeedIsRandomPerConnection();
  void Login_data();
  void Login();
  void NotAuthenticated_data();
  void NotAuthenticated();
  void RepliesInOrderOnePerWrite();
  void ListingsByteForByte();
  void ActionsReachTheGame();
  void LargeBanList();
  void TwoClientsShareOneGame();
  void Chunk_data();
  void Chunk();
  void Coalesce();
  void Delay();
  void DropAfter_data();
  void DropAfter();
  void StallAfter_data();
  void StallAfter();
  void Garbage();
  void EndlessList_data();
  void EndlessList();
  void EndlessListWaitsForTheReader();
  void OverlongLine_data();
  void OverlongLine();
  void GarbageDoesNotCrash();
  void ProgramPrintsPortAndPassword();
  void EightBitPasswordFromCommandLine();
  void Help();
  void BadArguments_data();
  void BadArguments();
  void Transcript();
  void RosterOptions();
  void Restart_data();
  void Restart();
  void RestartByControl();
  void ControlLines_data();
  void ControlLines();
  void LaterPassword();
  void Silent();
  void Pace_data();
  void Pace();
  void StockPaceWaitsForAWholeLine();
  void ManyServersInOneProcess();
  void SwapTradesIds_data();
  void SwapTradesIds();
  void JoinAddsAPlayer_data();
  void JoinAddsAPlayer();
  void ControlLinesForOneServer_data();
  void ControlLinesForOneServer();
};

void TSimTest::GreetingPieces_data() {
  QTest::addColumn<bool>("modManager");
  QTest::addColumn<QByteArray>("banner");
  QTest::newRow("stock") << false << kBanner;
  QTest::newRow("mod manager") << true << kModManagerBanner;
}

void TSimTest::GreetingPieces() {
  QFETCH(bool, modManager);
  QFETCH(QByteArray, banner);
  TSimOptions options;
  options.modManager = modManager;
  auto server = StartServer(options);
  QVERIFY(server);
  // Attached before the client connects, otherwise the banner could be gone already.
  TPieces written(server.get());
  TRawClient client(server->Port());
  QVERIFY(client.WaitForGreeting());
  const QByteArray seedLine = "### Digest seed: " + kSeed + '\n';
  // The greeting leaves in three writes: banner, seed line, and the empty line by itself.
  QCOMPARE(written.pieces, (QList<QByteArray>{banner, seedLine, "\n"}));
  // Time for a stray byte to arrive before the stream is compared as a whole.
  QTest::qWait(100);
  QCOMPARE(client.data, banner + seedLine + '\n');  // nothing else, no terminator
}

void TSimTest::SeedIsRandomPerConnection() {
  // Needs the real program without a seed option, since StartServer puts in the fixed seed.
  TSimProcess sim;
  QVERIFY2(sim.Start(), qPrintable(sim.ErrorText()));
  TRawClient a(sim.Port());
  TRawClient b(sim.Port());
  QVERIFY(a.WaitForGreeting());
  QVERIFY(b.WaitForGreeting());
  const QRegularExpression letters(u"^[a-zA-Z]{16}$"_s);
  QVERIFY2(letters.match(QString::fromLatin1(a.Seed())).hasMatch(), a.Seed().constData());
  QVERIFY2(letters.match(QString::fromLatin1(b.Seed())).hasMatch(), b.Seed().constData());
  // Both connections are open at the same time, so the seed belongs to the connection and not to
  // the server.
  QVERIFY(a.Seed() != b.Seed());
  QCOMPARE(a.data, Greeting(a.Seed()));
  // Each connection checks the digest against its own seed.
  QVERIFY(a.Login());
  QVERIFY(b.Login());
}

void TSimTest::Login_data() {
  QTest::addColumn<QString>("serverPassword");
  QTest::addColumn<bool>("modManager");
  QTest::addColumn<QString>("password");
  QTest::addColumn<bool>("upperCase");
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<bool>("staysOpen");

  const QString pw = u"password"_s;
  QTest::newRow("good") << pw << false << pw << false << kLoggedIn << true;
  QTest::newRow("other password") << u"s3cr3t pw"_s << false << u"s3cr3t pw"_s << false << kLoggedIn
                                  << true;
  QTest::newRow("wrong password") << pw << false << u"Password"_s << false << kLoginFailed << true;
  // The digest is right in value and differs only in the case of its letters.
  QTest::newRow("upper-case hex") << pw << false << pw << true << kLoginFailed << true;
  // The client hashes the seed with an empty password, the matching digest, and is still refused:
  // a server without a password lets nobody in.
  QTest::newRow("empty server password")
      << QString() << false << QString() << false << kLoginFailed << true;
  // The letter outside ASCII is one byte in Latin-1, the encoding in which both sides hash.
  QTest::newRow("8-bit password") << u"p\u00e4ssword"_s << false << u"p\u00e4ssword"_s << false
                                  << kLoggedIn << true;
  QTest::newRow("mm good") << pw << true << pw << false << kLoggedIn << true;
  // The one row where the connection ends; the stock server leaves it open after a refusal.
  QTest::newRow("mm wrong password closes")
      << pw << true << u"nope"_s << false << kLoginFailed << false;
}

void TSimTest::Login() {
  QFETCH(QString, serverPassword);
  QFETCH(bool, modManager);
  QFETCH(QString, password);
  QFETCH(bool, upperCase);
  QFETCH(QByteArray, reply);
  QFETCH(bool, staysOpen);

  TSimOptions options;
  options.password = serverPassword;
  options.modManager = modManager;
  // Replaces the first two characters and keeps the length.
  options.seed = "Ab" + kSeed.mid(2);  // not the example seed: the digest must use this one
  auto server = StartServer(options);
  QVERIFY(server);
  TRawClient client(server->Port());
  QVERIFY(client.WaitForGreeting());
  QByteArray digest = Md5Hex(client.Seed() + password.toLatin1());
  if (upperCase) digest = digest.toUpper();
  QCOMPARE(client.Ask("login " + digest), reply);
  // The refusal itself was compared above, so it has to reach the client before the connection
  // closes.
  if (!staysOpen) {
    QVERIFY(client.WaitForDisconnected());
    return;
  }
  // A second command shows the state behind the reply: after a good login it gets the value 15,
  // after a refusal the "not authenticated" error.
  const QByteArray next = client.Ask("exec sv.spawnTime");
  QCOMPARE(next, reply == kLoggedIn ? QByteArray("15\n") : kNotAuthenticated);
  QVERIFY(client.IsConnected());
}

void TSimTest::NotAuthenticated_data() {
  QTest::addColumn<bool>("modManager");
  QTest::newRow("stock keeps the connection") << false;
  QTest::newRow("mod manager closes it") << true;
}

void TSimTest::NotAuthenticated() {
  QFETCH(bool, modManager);
  TSimOptions options;
  options.modManager = modManager;
  auto server = StartServer(options);
  QVERIFY(server);
  TRawClient client(server->Port());
  QVERIFY(client.WaitForGreeting());
  QCOMPARE(client.Ask("exec admin.kickPlayer 7"), kNotAuthenticated);
  // The roster is untouched, so the kick was turned away and not merely answered with an error.
  QCOMPARE(server->Game().Players().size(), Roster().size());
  if (modManager) {
    QVERIFY(client.WaitForDisconnected());
  } else {
    // An unknown word gets the same error as a known command, so the login is checked before the
    // command is looked at.
    QCOMPARE(client.Ask("bogus"), kNotAuthenticated);
    QVERIFY(client.IsConnected());
  }
}

// Several commands in one segment: one reply each, in order, each in its own write, and only
// the framed ones terminated.
void TSimTest::RepliesInOrderOnePerWrite() {
  TSimOptions options;
  options.pace = TPace::Drain;  // every line of the segment, without waiting for more
  auto server = StartServer(options);
  QVERIFY(server);
  TRawClient client(server->Port());
  QVERIFY(client.Login());
  // Attached after the login, so the list holds nothing but the writes for the commands below.
  TPieces written(server.get());
  const qsizetype start = client.data.size();
  client.Send(
      QByteArray("exec sv.startDelay\n"
                 "\x02"
                 "exec sv.spawnTime\n"
                 "exec\n"
                 "\x02"
                 "exec\n"
                 "\x02"
                 "exec admin.kickPlayer 99\r\n"
                 "bogus\n"
                 "\x02"
                 "exec mapList.currentMap\n"));
  // Seven lines give six writes. The bare "exec" without 0x02 has an empty reply and no
  // terminator, so nothing is written for it, while the framed one yields a lone 0x04. The
  // carriage return after "kickPlayer 99" does no harm.
  const QList<QByteArray> replies = {
      "15\n",   "15\n\x04", "\x04", "Player not found.\n\x04", "unknown command: 'bogus'\n",
      "0\n\x04"};
  const QByteArray expected = replies.join();
  QVERIFY(client.WaitFor([&] { return client.data.size() - start >= expected.size(); }));
  // The wait above ends once enough bytes are there; this pause lets any surplus show up in the
  // comparison.
  QTest::qWait(50);
  QCOMPARE(client.data.mid(start), expected);
  QCOMPARE(written.pieces, replies);
}

void TSimTest::ListingsByteForByte() {
  TSimProcess sim;
  QVERIFY2(
      sim.Start({u"--players-file"_s, QString::fromUtf8(KORVANE_TEST_DATA "/sim/players.txt")}),
      qPrintable(sim.ErrorText()));
  TRawClient client(sim.Port());
  QVERIFY(client.Login());
  QCOMPARE(client.Ask("exec admin.listPlayers"), kPlayerList);
  QCOMPARE(client.Ask("exec maplist.list"), kMapList);
  // An empty list is answered with a bare line feed, as is an action that has nothing to report.
  QCOMPARE(client.Ask("exec admin.listBannedKeys"), QByteArray("\n"));
  // A ban also removes the player from the game. With 0 and 7 banned and 12 kicked, the listing
  // further down shows 23 alone.
  QCOMPARE(client.Ask("exec admin.banPlayerKey 0 perm"), QByteArray("\n"));
  QCOMPARE(client.Ask("exec admin.banplayerkey  7 round"), QByteArray("\n"));
  QCOMPARE(client.Ask("exec admin.kickplayer 12"), QByteArray("\n"));
  // The same kick again finds nobody, which proves the first one took effect.
  QCOMPARE(client.Ask("exec admin.kickplayer 12"), QByteArray("Player not found.\n"));
  QCOMPARE(client.Ask("exec admin.listPlayers"), kPlayer23);
  QCOMPARE(client.Ask("exec admin.listBannedKeys"),
           QByteArray("Key: 0ceccae0be0de2e33147d89b5c0f2233 Perm\n"
                      "Key: 2a2b2c2d2e2f30313233343536373839 Round\n"));
  // The reply is 1 for a map taken into the list and 0 for an unknown one. Only the first shows up
  // in the list below, at index 3 behind the existing entries.
  QCOMPARE(client.Ask("exec mapList.append Road_To_Jalalabad gpm_cq 16"), QByteArray("1\n"));
  QCOMPARE(client.Ask("exec mapList.append road_to_nowhere gpm_cq 16"), QByteArray("0\n"));
  QCOMPARE(client.Ask("exec maplist.list"), kMapList + "3: \"Road_To_Jalalabad\" gpm_cq 16\n");
  // The value is limited to 100 when set, so 250 reads back as 100. The read also spells the name
  // in other case.
  QCOMPARE(client.Ask("exec sv.soldierFriendlyFire 250"), QByteArray("\n"));
  QCOMPARE(client.Ask("exec SV.soldierfriendlyfire"), QByteArray("100\n"));
}

// What the client sends after exec lands in the shared game state, readable in process.
void TSimTest::ActionsReachTheGame() {
  auto server = StartServer();
  QVERIFY(server);
  TRawClient client(server->Port());
  QVERIFY(client.Login());
  // The quotes belong to the command line: the game keeps them in argument and drops them in text,
  // as the checks below show.
  QCOMPARE(client.Ask("exec game.sayTeam 1 \"|ccc| Admin: Bob - hello\""), QByteArray("\n"));
  QCOMPARE(client.Ask("exec game.sayall \"Server restarts in 5 minutes\""), QByteArray("\n"));
  QCOMPARE(client.Ask("exec gameLogic.togglePause"), QByteArray("\n"));
  QCOMPARE(client.Ask("exec demo.recordDemo clanwar"), QByteArray("\n"));
  // This service counts players from 1, so 24 means the player with ID 23, who is missing from the
  // listing at the end.
  QCOMPARE(client.Ask("exec PB_SV_Kick 24 0 Admin: Camping"), QByteArray("\n"));
  QCOMPARE(client.Ask("exec PB_SV_GetSs 1"), QByteArray("\n"));

  const TGameState& game = server->Game();
  QCOMPARE(game.ChatLines().size(), 2);
  // sayTeam records the team number, while sayall leaves it without a value.
  QCOMPARE(game.ChatLines()[0].team, std::optional<int>(1));
  QCOMPARE(game.ChatLines()[0].argument, QByteArray("\"|ccc| Admin: Bob - hello\""));
  QCOMPARE(game.ChatLines()[0].text, QByteArray("|ccc| Admin: Bob - hello"));
  QCOMPARE(game.ChatLines()[1].team, std::nullopt);
  QCOMPARE(game.ChatLines()[1].text, QByteArray("Server restarts in 5 minutes"));
  QVERIFY(game.IsPaused());
  QVERIFY(game.IsRecording());
  QCOMPARE(game.DemoName(), QByteArray("clanwar"));
  QCOMPARE(game.PunkBusterKicks(), QByteArrayList{"24 0 Admin: Camping"});
  QCOMPARE(game.PunkBusterScreenshots(), QByteArrayList{"1"});
  QCOMPARE(client.Ask("exec admin.listPlayers"), kPlayer0 + kPlayer7 + kPlayer12);

  QCOMPARE(client.Ask("exec demo.stopRecording"), QByteArray("\n"));
  // The same command switches the pause off again; it is a toggle and not a setter.
  QCOMPARE(client.Ask("exec gamelogic.togglepause"), QByteArray("\n"));
  QVERIFY(!game.IsRecording());
  QVERIFY(!game.IsPaused());
}

void TSimTest::LargeBanList() {
  // Even at 43 bytes for a line ending in "Perm" this makes a reply of about 12.9 million bytes,
  // far more than fits into one write or read.
  constexpr int kBans = 300000;
  TSimProcess sim;
  QVERIFY2(sim.Start({u"--bans"_s, QString::number(kBans)}), qPrintable(sim.ErrorText()));
  TRawClient client(sim.Port());
  QVERIFY(client.Login());
  // Gets a longer timeout than usual because of the size of the reply.
  const QByteArray list = client.Ask("exec admin.listBannedKeys", 60000);
  // One line feed per ban: no line is lost or broken on the way.
  QCOMPARE(list.count('\n'), kBans);
  QVERIFY(list.startsWith("Key: "));
  QVERIFY(list.endsWith('\n'));
  QCOMPARE(client.Ask("exec admin.clearBanList"), QByteArray("\n"));
  QCOMPARE(client.Ask("exec admin.listBannedKeys"), QByteArray("\n"));
}

void TSimTest::TwoClientsShareOneGame() {
  TSimProcess sim;
  // Each client sends two lines in one segment.
  QVERIFY2(sim.Start({u"--players-file"_s, QString::fromUtf8(KORVANE_TEST_DATA "/sim/players.txt"),
                      u"--pace"_s, u"drain"_s}),
           qPrintable(sim.ErrorText()));
  TRawClient a(sim.Port());
  TRawClient b(sim.Port());
  QVERIFY(a.Login());
  QVERIFY(b.Login());
  // Both pipelines in flight at once; each client gets its own replies.
  a.Send(
      QByteArray("\x02"
                 "exec admin.kickPlayer 7\n"
                 "\x02"
                 "exec sv.spawnTime\n"));
  b.Send(
      QByteArray("\x02"
                 "exec sv.startDelay 30\n"
                 "\x02"
                 "exec admin.banPlayerKey 0 perm\n"));
  // Which client is served first is left open. The four commands do not depend on each other, so
  // these replies hold for either order.
  QCOMPARE(a.NextReply(), QByteArray("\n"));
  QCOMPARE(a.NextReply(), QByteArray("15\n"));
  QCOMPARE(b.NextReply(), QByteArray("\n"));
  QCOMPARE(b.NextReply(), QByteArray("\n"));
  // Client a sees both its own kick of 7 and the ban of 0 by client b.
  QCOMPARE(a.Ask("exec admin.listPlayers"), kPlayer12 + kPlayer23);
  // The value 30 was set over the other connection.
  QCOMPARE(a.Ask("exec sv.startDelay"), QByteArray("30\n"));
  QCOMPARE(b.Ask("exec admin.listBannedKeys"),
           QByteArray("Key: 0ceccae0be0de2e33147d89b5c0f2233 Perm\n"));
  a.Socket().disconnectFromHost();
  QVERIFY(a.WaitForDisconnected());
  // One client leaving touches neither the other connection nor the game.
  QCOMPARE(b.Ask("exec admin.listPlayers"), kPlayer12 + kPlayer23);
}

void TSimTest::Chunk_data() {
  QTest::addColumn<int>("size");
  QTest::newRow("1") << 1;
  QTest::newRow("7") << 7;
  QTest::newRow("64") << 64;
}

void TSimTest::Chunk() {
  QFETCH(int, size);
  TSimOptions options;
  options.chunk = size;
  auto server = StartServer(options);
  QVERIFY(server);
  TPieces written(server.get());
  TRawClient client(server->Port());
  QVERIFY(client.Login());
  QCOMPARE(client.Ask("exec admin.listPlayers"), kPlayerList);
  // Cutting the stream into pieces must change nothing about its bytes or their order.
  QCOMPARE(client.data, Greeting(kSeed) + kLoggedIn + '\x04' + kPlayerList + '\x04');
  QCOMPARE(written.pieces.join(), client.data);
  for (const QByteArray& piece : written.pieces) QVERIFY(piece.size() <= size);
  // The pieces follow the server's own writes and are not filled up from the next one. With a size
  // of 64 the first piece is the banner of 44 bytes, not 64 bytes of banner and seed line.
  QCOMPARE(written.pieces.first(), kBanner.left(size));
  // The lower bound that goes with pieces of at most this size: fewer could not carry the whole
  // stream.
  QVERIFY(written.pieces.size() >= client.data.size() / size);
}

void TSimTest::Coalesce() {
  TSimOptions options;
  options.coalesce = true;
  options.pace = TPace::Drain;  // two replies ready one after the other
  auto server = StartServer(options);
  QVERIFY(server);
  TPieces written(server.get());
  TRawClient client(server->Port());
  // Waits for the seed and not for the whole greeting, because the closing line feed is being held
  // back. Waiting for it would let the holding time run out, and it would leave alone.
  QVERIFY(client.WaitForSeed());
  // Logging in at once: the greeting's closing line is held and leaves with the login reply.
  client.Send("\x02login " + kDigest + '\n');
  // WaitForGreeting was not called, so the read position is still 0 and the greeting comes back in
  // front of the login reply.
  QCOMPARE(client.NextReply(), Greeting(kSeed) + kLoggedIn);
  // The first write joins banner and seed line; the second joins the held line feed with the login
  // reply.
  QCOMPARE(
      written.pieces.mid(0, 2),
      (QList<QByteArray>{kBanner + "### Digest seed: " + kSeed + '\n', "\n" + kLoggedIn + '\x04'}));

  // Two replies ready one after the other go out in one write, so in one read.
  client.Send(
      QByteArray("\x02"
                 "exec sv.startDelay\n"
                 "\x02"
                 "exec sv.roundsPerMap\n"));
  QCOMPARE(client.NextReply(), QByteArray("15\n"));
  QCOMPARE(client.NextReply(), QByteArray("3\n"));
  QVERIFY(
      written.pieces.contains(QByteArray("15\n\x04"
                                         "3\n\x04")));
  // Checked on the receiving side too: at least one read must hold both replies.
  QVERIFY(std::any_of(client.reads.begin(), client.reads.end(), [](const QByteArray& read) {
    return read.contains(
        QByteArray("15\n\x04"
                   "3\n\x04"));
  }));

  // A lone reply waits for company before it leaves.
  QElapsedTimer timer;
  timer.start();
  QCOMPARE(client.Ask("exec sv.voteTime"), QByteArray("90\n"));
  // Allows 10 ms for timers that fire a little early.
  QVERIFY2(timer.elapsed() >= TSimClient::kCoalesceMs - 10,
           qPrintable(QString::number(timer.elapsed())));
  // The whole stream once more: holding back changes when bytes leave, not which.
  QCOMPARE(client.data, Greeting(kSeed) + kLoggedIn +
                            "\x04"
                            "15\n\x04"
                            "3\n\x04"
                            "90\n\x04");
}

void TSimTest::Delay() {
  TSimOptions options;
  // Holds back each reply; the lines themselves are sent in one go, right after the greeting.
  options.delayMs = 200;
  options.pace = TPace::Drain;  // the lines are sent together
  auto server = StartServer(options);
  QVERIFY(server);
  TRawClient client(server->Port());
  QVERIFY(client.WaitForGreeting());
  QElapsedTimer timer;
  timer.start();
  // The fixed seed makes kDigest valid here, so login and commands can travel in one segment.
  client.Send("\x02login " + kDigest +
              "\n"
              "\x02"
              "exec sv.endDelay 4\n"
              "exec sv.endDelay\n"
              "\x02"
              "exec maplist.currentmap\n");
  QCOMPARE(client.NextReply(), kLoggedIn);
  // 200 ms less a tolerance of 10 for the timer.
  QVERIFY2(timer.elapsed() >= 190, qPrintable(QString::number(timer.elapsed())));
  QCOMPARE(client.NextReply(), QByteArray("\n"));
  // The unframed query has no end mark, so its "10\n" runs into the framed "0\n" of the map query.
  // It reads 10 because the 4 set before was raised to the smallest value allowed.
  QCOMPARE(client.NextReply(), QByteArray("10\n0\n"));
}

void TSimTest::DropAfter_data() {
  QTest::addColumn<qint64>("bytes");
  QTest::addColumn<int>("chunk");
  QTest::addColumn<bool>("talk");  // log in and ask for the players once the seed is there
  // The limit counts the bytes sent on the connection from its start, so the rows place the cut by
  // adding up lengths.
  const qint64 greeting = Greeting(kSeed).size();
  // The extra 1 is the 0x04 that closes the login reply.
  const qint64 loggedIn = greeting + kLoggedIn.size() + 1;
  QTest::newRow("at once") << qint64(0) << 0 << true;
  QTest::newRow("inside the banner") << qint64(10) << 0 << true;
  QTest::newRow("after the greeting") << greeting << 0 << true;
  // Here the cut has to come by itself once the greeting is out, without any input from the
  // client.
  QTest::newRow("after the greeting, client silent") << greeting << 0 << false;
  QTest::newRow("inside the login reply") << greeting + 5 << 0 << true;
  QTest::newRow("inside the player list") << loggedIn + 100 << 0 << true;
  // The limit must hold to the byte when the stream leaves in chunks of 16 as well.
  QTest::newRow("inside the player list, chunked") << loggedIn + 100 << 16 << true;
}

void TSimTest::DropAfter() {
  QFETCH(qint64, bytes);
  QFETCH(int, chunk);
  QFETCH(bool, talk);
  TSimOptions options;
  options.dropAfter = bytes;
  options.chunk = chunk;
  options.pace = TPace::Drain;  // the login and the list are sent together
  auto server = StartServer(options);
  QVERIFY(server);
  TRawClient client(server->Port());
  const QByteArray everything = Greeting(kSeed) + kLoggedIn + '\x04' + kPlayerList + '\x04';
  bool sent = false;
  // Answers from within readyRead because the drop may follow the greeting at once. TRawClient
  // connected its own slot first, so data already holds the new bytes when this one runs.
  QObject::connect(&client.Socket(), &QTcpSocket::readyRead, &client.Socket(), [&] {
    if (talk && !sent && client.data.contains("### Digest seed: " + kSeed + '\n')) {
      client.Send("\x02login " + kDigest +
                  "\n"
                  "\x02"
                  "exec admin.listPlayers\n");
      // The seed line stays in data, so without the flag each later read would send the commands
      // again.
      sent = true;
    }
  });
  QVERIFY(client.WaitForDisconnected());
  // Exactly the first bytes up to the limit: nothing beyond it, and nothing before it lost by
  // closing.
  QCOMPARE(client.data, everything.left(bytes));
  // The client may notice the end before the server has let go of the connection, hence the retry.
  QTRY_COMPARE_WITH_TIMEOUT(server->ClientCount(), 0, kWaitMs);
}

void TSimTest::StallAfter_data() {
  QTest::addColumn<qint64>("bytes");
  QTest::addColumn<int>("chunk");
  // Same arithmetic as in DropAfter_data: the limit counts bytes from the start of the connection,
  // and the 1 added below is the 0x04 of the login reply.
  const qint64 greeting = Greeting(kSeed).size();
  const qint64 loggedIn = greeting + kLoggedIn.size() + 1;
  QTest::newRow("at once") << qint64(0) << 0;
  QTest::newRow("inside the banner") << qint64(10) << 0;
  QTest::newRow("after the greeting") << greeting << 0;
  QTest::newRow("inside the login reply") << greeting + 5 << 0;
  QTest::newRow("after the login reply") << loggedIn << 0;
  QTest::newRow("inside the player list") << loggedIn + 100 << 0;
  QTest::newRow("inside the player list, chunked") << loggedIn + 100 << 16;
}

// The connection goes quiet mid-stream but stays open, and the server still obeys.
void TSimTest::StallAfter() {
  QFETCH(qint64, bytes);
  QFETCH(int, chunk);
  TSimOptions options;
  options.stallAfter = bytes;
  options.chunk = chunk;
  options.pace = TPace::Drain;  // the login and the list are sent together
  auto server = StartServer(options);
  QVERIFY(server);
  TRawClient client(server->Port());
  // The greeting cannot serve as the sign of a connection here, since with a limit of 0 it does
  // not arrive.
  QVERIFY(client.WaitForConnected());
  // Sent blind: the seed is fixed, and the greeting may never arrive.
  client.Send("\x02login " + kDigest +
              "\n"
              "\x02"
              "exec admin.listPlayers\n");
  const QByteArray everything = Greeting(kSeed) + kLoggedIn + '\x04' + kPlayerList + '\x04';
  // Holds at once for a limit of 0; the pause after it gives surplus bytes the time to show.
  QVERIFY(client.WaitFor([&] { return client.data.size() >= bytes; }));
  QTest::qWait(300);
  QCOMPARE(client.data, everything.left(bytes));
  QVERIFY(client.IsConnected());

  client.Send(
      "\x02"
      "exec admin.kickPlayer 7\n");
  // The kick reaches the game although its reply is swallowed. One player less than the roster is
  // the only sign of it.
  QTRY_COMPARE_WITH_TIMEOUT(server->Game().Players().size(), Roster().size() - 1, kWaitMs);
  QTest::qWait(100);
  QCOMPARE(client.data, everything.left(bytes));
  QVERIFY(client.IsConnected());
  // The server still counts the connection, so a stall is not a drop in disguise.
  QCOMPARE(server->ClientCount(), 1);
}

// Replies keep their length and framing but not their bytes; the greeting and the game's
// handling of the commands stay intact.
void TSimTest::Garbage() {
  TSimOptions options;
  options.garbage = true;
  auto server = StartServer(options);
  QVERIFY(server);
  // Enough bans for a reply in which every byte value that may occur does occur; the check for 255
  // values below needs that.
  server->Game().SetBans(GenerateBans(3000));
  // Taken from the game directly, as the reply on the wire has the same length but not the same
  // bytes.
  const QByteArray bans = server->Game().ListBannedKeys();

  QList<QByteArray> runs;
  for (int run = 0; run < 2; ++run) {
    TRawClient client(server->Port());
    QVERIFY(client.WaitForGreeting());
    QCOMPARE(client.data, Greeting(kSeed));
    // Framed: the 0x04 at the end and none inside, as the lengths show.
    const QByteArray login = client.Ask("login " + kDigest);
    QCOMPARE(login.size(), kLoggedIn.size());
    QVERIFY(login != kLoggedIn);
    const QByteArray list = client.Ask("exec admin.listBannedKeys");
    QCOMPARE(list.size(), bans.size());
    QSet<char> distinct;
    for (const char c : list) distinct.insert(c);
    // All 256 byte values except 0x04, which is kept for the end of a reply.
    QCOMPARE(distinct.size(), 255);

    // Unframed: the same length, without a 0x04.
    const qsizetype before = client.data.size();
    client.Send("exec sv.timeLimit\n");  // "0\n"
    // At the stock pace a second line in the same read would wait for more bytes.
    QVERIFY(client.WaitFor([&] { return client.data.size() >= before + 2; }));
    // Each run kicks another player, since 7 is gone after the first. A second kick of 7 would be
    // answered with the longer "Player not found." and spoil the lengths.
    client.Send(QByteArray("\x02") + "exec admin.kickPlayer " + (run == 0 ? "7" : "0") + '\n');
    // Two bytes left over from the unframed "0\n" and one for the kick's line feed; the fourth
    // byte counted below is the 0x04.
    QCOMPARE(client.NextReply().size(), 3);
    QCOMPARE(client.data.size(), before + 4);
    runs.append(client.data);
  }
  // The same bytes on every connection, and the commands did their work.
  QCOMPARE(runs[0], runs[1]);
  // One player kicked in each of the two runs.
  QCOMPARE(server->Game().Players().size(), Roster().size() - 2);
}

void TSimTest::EndlessList_data() {
  QTest::addColumn<QByteArray>("command");
  QTest::addColumn<QString>("line");
  // A player takes up two lines, hence the two alternatives. The IDs are padded on the left and
  // may grow to any number of digits as rows keep coming.
  QTest::newRow("players, framed") << QByteArray(
                                          "\x02"
                                          "exec admin.listPlayers")
                                   << u"Id:[ 0-9]{2}[0-9]+ -  Player [0-9]+ is remote ip: "
                                      "[0-9.]+:[0-9]+ ->| {9}CD-key hash: [0-9a-f]{32} "_s;
  QTest::newRow("bans, lower case") << QByteArray("exec admin.listbannedkeys")
                                    << u"Key: [0-9a-f]{32} (Perm|Round|Time Left: [0-9]+)"_s;
  QTest::newRow("maps, framed, any case") << QByteArray(
                                                 "\x02"
                                                 "exec MAPLIST.LIST")
                                          << u"[0-9]+: \"[a-z0-9_]+\" gpm_cq (16|32|64)"_s;
}

// Rows keep coming, never terminated, and nothing after the listing is answered.
void TSimTest::EndlessList() {
  QFETCH(QByteArray, command);
  QFETCH(QString, line);
  TSimOptions options;
  options.endlessLists = true;
  auto server = StartServer(options);
  QVERIFY(server);
  TRawClient client(server->Port());
  QVERIFY(client.Login());
  QCOMPARE(client.Ask("exec sv.spawnTime"), QByteArray("15\n"));  // others answered as usual
  const qsizetype start = client.data.size();
  // The second command is framed, so an answer to it would bring a 0x04 into the stream, which is
  // checked for below.
  client.Send(command + "\n\x02exec sv.spawnTime\n");
  constexpr qsizetype kEnough = 1024 * 1024;
  // More than 1 MiB of rows, far beyond any listing of a real roster, with a longer timeout to
  // match.
  QVERIFY(client.WaitFor([&] { return client.data.size() - start > kEnough; }, 20000));
  QByteArray stream = client.data.mid(start);
  QVERIFY(!stream.contains('\x04'));
  stream.truncate(stream.lastIndexOf('\n'));  // up to the line still arriving
  // The group keeps the anchors around the whole pattern. Without it the alternative in the player
  // row would tie ^ to its first half and $ to its second.
  const QRegularExpression pattern(u"^(?:%1)$"_s.arg(line));
  for (const QByteArray& text : stream.split('\n')) {
    QVERIFY2(pattern.match(QString::fromLatin1(text)).hasMatch(), text.constData());
  }
  QVERIFY(client.IsConnected());
}

// A client that stops reading stops the listing: the simulator writes more only as the
// connection drains, and carries on when the client reads again.
void TSimTest::EndlessListWaitsForTheReader() {
  TSimOptions options;
  options.endlessLists = true;
  options.pace = TPace::Drain;  // the login and the list are sent together
  auto server = StartServer(options);
  QVERIFY(server);
  // Counts what the server wrote, not what arrived; the test watches for this number to stand
  // still.
  qint64 written = 0;
  QObject::connect(server.get(), &TSimServer::PieceWritten, server.get(),
                   [&](const QByteArray& piece) { written += piece.size(); });
  // A plain socket, since TRawClient empties its socket on every readyRead and could not play a
  // client that stops reading.
  QTcpSocket socket;
  // With its buffer full the socket stops taking bytes from the system. The system's buffers then
  // fill up, and in the end the server's writes no longer drain.
  socket.setReadBufferSize(16 * 1024);
  socket.connectToHost(QHostAddress::LocalHost, server->Port());
  const QByteArray greeting = Greeting(kSeed);
  QTRY_VERIFY_WITH_TIMEOUT(socket.bytesAvailable() >= greeting.size(), kWaitMs);
  QCOMPARE(socket.read(greeting.size()), greeting);
  socket.write("\x02login " + kDigest + "\nexec admin.listBannedKeys\n");
  // More than the reply text means that its 0x04 is there too, so the read that follows gets it
  // whole.
  QTRY_VERIFY_WITH_TIMEOUT(socket.bytesAvailable() > kLoggedIn.size(), kWaitMs);
  QCOMPARE(socket.read(kLoggedIn.size() + 1), kLoggedIn + '\x04');

  // Not reading: the writes must come to a halt once the buffers on the way are full.
  qint64 last = -1;
  QElapsedTimer timer;
  timer.start();
  // Samples every 300 ms until two in a row agree. How much fits into the buffers depends on the
  // system, so no amount is expected.
  while (written != last) {
    // A server that ignores the reader would write forever; the bound turns that into a failure.
    QVERIFY2(timer.elapsed() < 20000, qPrintable(QString::number(written)));
    last = written;
    QTest::qWait(300);
  }
  QTest::qWait(300);
  QCOMPARE(written, last);

  qint64 read = 0;
  QVERIFY(QTest::qWaitFor(
      [&] {
        // Reading makes room again. The wait ends only when the server has written over 1 MiB
        // beyond the point where it had halted.
        read += socket.readAll().size();
        return written > last + 1024 * 1024;
      },
      20000));
  QVERIFY(read > 0);
}

void TSimTest::OverlongLine_data() {
  QTest::addColumn<QList<QByteArray>>("writes");
  QTest::addColumn<bool>("staysOpen");
  // The 0x02 counts as well: 1 + 127 makes 128 bytes.
  const QByteArray held128 = '\x02' + QByteArray(127, 'x');
  QTest::newRow("128 held") << QList<QByteArray>{held128} << true;
  // One byte past the limit with no line feed in sight closes the connection.
  QTest::newRow("129 held") << QList<QByteArray>{held128 + 'x'} << false;
  // 100 bytes and then 29 more: the limit applies to what has piled up, not to a single write.
  QTest::newRow("129 held, in two writes")
      << QList<QByteArray>{held128.left(100), held128.mid(100) + 'x'} << false;
  // 128 + 172 makes 300 bytes, well past the limit, but the line is complete when it arrives, so
  // nothing has to be held.
  QTest::newRow("300 with line feed")
      << QList<QByteArray>{held128 + QByteArray(172, 'x') + '\n'} << true;
}

void TSimTest::OverlongLine() {
  QFETCH(QList<QByteArray>, writes);
  QFETCH(bool, staysOpen);
  auto server = StartServer();
  QVERIFY(server);
  TRawClient client(server->Port());
  QVERIFY(client.Login());
  for (const QByteArray& bytes : writes) {
    client.Send(bytes);
    // Gives the server the time to read each write by itself.
    QTest::qWait(20);
  }
  if (!staysOpen) {
    QVERIFY(client.WaitForDisconnected());
    return;
  }
  // Takes off the 0x02 in front and the line feed at the end, if there is one. The row of 300
  // leaves 299 letters and the held one of 128 leaves 127.
  const QByteArray word = writes.join().mid(1).chopped(writes.join().endsWith('\n') ? 1 : 0);
  // The held line was sent without an end; this completes it, and the reply must show every byte
  // of it.
  if (!writes.join().endsWith('\n')) client.Send("\n");
  QCOMPARE(client.NextReply(), "unknown command: '" + word + "'\n");
  QCOMPARE(client.Ask("exec mapList.currentMap"), QByteArray("0\n"));
}

void TSimTest::GarbageDoesNotCrash() {
  // Runs as a child process, so a crash shows as a stopped simulator and does not take the test
  // program down.
  TSimProcess sim;
  QVERIFY2(sim.Start(), qPrintable(sim.ErrorText()));
  // A fixed start value, so that a failing run can be repeated with the same bytes.
  QRandomGenerator random(4711);
  static constexpr char kControlBytes[] = {'\n', '\x02', '\x04', '\r', '\0', ' '};
  for (int round = 0; round < 24; ++round) {
    TRawClient client(sim.Port());
    QVERIFY(client.WaitForConnected());
    // Every second round is logged in and every third opens its bursts with "exec". Rounds 3, 9,
    // 15 and 21 do both and send their garbage to the command handling itself.
    if (round % 2 == 1) QVERIFY(client.Login());
    // The server may close the connection over a line that grows too long, so the state is checked
    // before each burst.
    for (int burst = 0; burst < 8 && client.IsConnected(); ++burst) {
      QByteArray bytes;
      // The upper end is exclusive, so a burst has 1 to 199 bytes.
      for (int i = random.bounded(1, 200); i > 0; --i) {
        // About one byte in three is drawn from those that mean something to the protocol. Evenly
        // random bytes would seldom form a line.
        bytes += random.bounded(3) == 0 ? kControlBytes[random.bounded(int(sizeof kControlBytes))]
                                        : char(random.bounded(256));
      }
      if (round % 3 == 0)
        bytes.prepend(
            "\x02"
            "exec ");
      client.Send(bytes);
      QTest::qWait(5);
    }
  }
  QVERIFY2(sim.IsRunning(), qPrintable(sim.ErrorText()));
  // Being alive is not enough: a new client must still log in and see the whole default roster.
  TRawClient after(sim.Port());
  QVERIFY(after.Login());
  QCOMPARE(after.Ask("exec admin.listPlayers").count("Id:"), DefaultRoster().size());
}

void TSimTest::ProgramPrintsPortAndPassword() {
  QProcess process;
  // Started without TSimProcess, because the test is about the raw lines on standard output.
  process.start(QString::fromUtf8(KORVANE_SIM_PATH),
                {u"--port"_s, u"0"_s, u"--password"_s, u"two words"_s});
  QVERIFY(process.waitForStarted(kWaitMs));
  // peek leaves the bytes in place for the readLine calls below, so both lines can be awaited
  // before the first is taken.
  QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine() && QByteArray(process.peek(4096)).count('\n') >= 2,
                           10000);
  const QByteArray first = process.readLine();
  // The port may not begin with 0, so a printed "0" in place of the chosen port fails.
  const QRegularExpression listening(
      u"^korvane-sim listening on 127\\.0\\.0\\.1:([1-9][0-9]*)\\n$"_s);
  const auto match = listening.match(QString::fromLatin1(first));
  QVERIFY2(match.hasMatch(), first.constData());
  QCOMPARE(process.readLine(), QByteArray("password: two words\n"));

  // Connects to the printed port, which shows that the line tells the truth.
  TRawClient client(quint16(match.captured(1).toUInt()));
  QVERIFY(client.Login(u"two words"_s));
  process.kill();
  process.waitForFinished(kWaitMs);

  // Without a password option the program falls back to the default one.
  TSimProcess sim;
  QVERIFY2(sim.Start(), qPrintable(sim.ErrorText()));
  QVERIFY(sim.Port() != 0);
  QCOMPARE(sim.Password(), u"password"_s);
}

// The password comes in through the process arguments and is hashed as Latin-1.
void TSimTest::EightBitPasswordFromCommandLine() {
  const QString password = u"p\u00e4ssword"_s;
  TSimProcess sim;
  QVERIFY2(sim.Start({u"--password"_s, password}), qPrintable(sim.ErrorText()));
  TRawClient client(sim.Port());
  QVERIFY(client.WaitForGreeting());
  // One byte, 0xe4, stands for the letter in the digest.
  QCOMPARE(client.Ask("login " + Md5Hex(client.Seed() + "p\xe4ssword")), kLoggedIn);
  TRawClient utf8(sim.Port());
  QVERIFY(utf8.WaitForGreeting());
  // In UTF-8 the letter takes two bytes and gives another digest, which has to be refused.
  QCOMPARE(utf8.Ask("login " + Md5Hex(utf8.Seed() + password.toUtf8())), kLoginFailed);
}

void TSimTest::Help() {
  const TRun run = RunSim({u"--help"_s});
  QCOMPARE(run.exitCode, 0);
  QVERIFY(run.out.startsWith("Usage: korvane-sim"));
  // Covers control lines as well as options, so a new one left out of the help text can be caught
  // by adding it here. The failure message names the missing entry.
  for (const char* option :
       {"--host",         "--port",          "--password",    "--seed",           "--transcript",
        "--chunk",        "--coalesce",      "--delay",       "--drop-after",     "--players",
        "--players-file", "--bans",          "--maps",        "--modmanager",     "--stall-after",
        "--garbage",      "--endless-list",  "--pace",        "--later-password", "--control",
        "--servers",      "restart [MS]",    "silent on|off", "stall, resume",    "server N LINE",
        "swap A B",       "join ID KEY NAME"}) {
    QVERIFY2(run.out.contains(option), option);
  }
  QVERIFY(run.err.isEmpty());
}

void TSimTest::BadArguments_data() {
  QTest::addColumn<QStringList>("args");
  QTest::newRow("unknown option") << QStringList{u"--bogus"_s};
  QTest::newRow("bad port") << QStringList{u"--port"_s, u"x"_s};
  QTest::newRow("too many players") << QStringList{u"--players"_s, u"65"_s};
  // This and most of the rows below ask for port 0, so that a port in use cannot be the cause of
  // the error.
  QTest::newRow("missing players file")
      << QStringList{u"--port"_s, u"0"_s, u"--players-file"_s, u"/nonexistent/players.txt"_s};
  QTest::newRow("transcript not writable")
      << QStringList{u"--port"_s, u"0"_s, u"--transcript"_s, u"/nonexistent/t.txt"_s};
  QTest::newRow("host not here") << QStringList{u"--port"_s, u"0"_s, u"--host"_s, u"192.0.2.1"_s};
  QTest::newRow("no servers") << QStringList{u"--port"_s, u"0"_s, u"--servers"_s, u"0"_s};
  QTest::newRow("too many servers") << QStringList{u"--port"_s, u"0"_s, u"--servers"_s, u"2001"_s};
  // The second server would need port 65536, which does not exist.
  QTest::newRow("servers past the last port")
      << QStringList{u"--port"_s, u"65535"_s, u"--servers"_s, u"2"_s};
}

void TSimTest::BadArguments() {
  QFETCH(QStringList, args);
  const TRun run = RunSim(args);
  QCOMPARE(run.exitCode, 1);
  // The error goes to standard error alone. Standard output stays empty, so a parent waiting for
  // the port line does not mistake an error for it.
  QVERIFY(run.out.isEmpty());
  QVERIFY2(run.err.startsWith("korvane-sim: "), run.err.constData());

  // A port already taken is an error too, not a silent second server.
  QTcpServer taken;
  // Held open by this test while the program tries the same port. The check repeats with each row
  // of the table.
  QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
  const TRun busy = RunSim({u"--port"_s, QString::number(taken.serverPort())});
  QCOMPARE(busy.exitCode, 1);
  QVERIFY(busy.err.contains("cannot listen"));
}

void TSimTest::Transcript() {
  TSimProcess sim;
  // A known seed makes the login line predictable, so it can be compared below.
  QVERIFY2(sim.Start({u"--seed"_s, QString::fromLatin1(kSeed)}), qPrintable(sim.ErrorText()));
  TRawClient client(sim.Port());
  QVERIFY(client.WaitForGreeting());
  QCOMPARE(client.Ask("exec admin.listPlayers"), kNotAuthenticated);
  // Lines are recorded as they come in, so one that was refused for lack of a login is there as
  // well.
  QVERIFY(sim.WaitForTranscriptLine(u"\\x02exec admin.listPlayers"_s));
  QVERIFY(client.Login());
  client.Send(
      QByteArray("\x02"
                 "exec a\\b\r\n"));
  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end.
  client.Send(QByteArray("\x00\x7f\xff\t~ \n", 7));
  client.Send("\n");
  client.Send("partial");
  // The five are the refused listing, the login, the line with the backslash, the raw bytes and
  // the empty line. "partial" has no line feed and must not be recorded.
  QVERIFY(sim.WaitForTranscriptCount(5));
  QTest::qWait(50);
  // Bytes that are not printable appear as \x and two digits, the carriage return before the line
  // feed included. A backslash is doubled, which keeps it apart from such an escape.
  QCOMPARE(sim.Transcript(),
           (QStringList{u"\\x02exec admin.listPlayers"_s,
                        u"\\x02login "_s + QString::fromLatin1(kDigest), u"\\x02exec a\\\\b\\x0d"_s,
                        u"\\x00\\x7f\\xff\\x09~ "_s, QString()}));
}

void TSimTest::RosterOptions() {
  TSimProcess sim;
  QVERIFY2(sim.Start({u"--players"_s, u"10"_s, u"--bans"_s, u"7"_s, u"--maps"_s, u"0"_s}),
           qPrintable(sim.ErrorText()));
  TRawClient client(sim.Port());
  QVERIFY(client.Login());
  const QByteArray players = client.Ask("exec admin.listPlayers");
  // Builds the same roster in the test and lets the game code format it, so the check is that
  // --players 10 means GenerateRoster(10).
  TGameState expected;
  expected.SetPlayers(GenerateRoster(10));
  QCOMPARE(players, expected.ListPlayers());
  QCOMPARE(players.count("Id:"), 10);
  QVERIFY(players.startsWith("Id:  0 - "));
  // With ten players the IDs run from 0 to 9.
  QVERIFY(players.contains("\nId:  9 - "));
  QCOMPARE(client.Ask("exec admin.listBannedKeys").count('\n'), 7);
  QCOMPARE(client.Ask("exec maplist.list"), QByteArray("\n"));
  // -1 stands for "no current map" when the list is empty.
  QCOMPARE(client.Ask("exec mapList.currentMap"), QByteArray("-1\n"));
  // Going to the next map with none in the list must still be answered.
  QCOMPARE(client.Ask("exec admin.runNextLevel"), QByteArray("\n"));
}

namespace {

// The text NextReply returns on a timeout; the two have to stay the same.
const QByteArray kNoReply = "<no reply>";
// How long a test waits to see that no reply comes.
constexpr int kSilenceMs = 300;

}  // namespace

void TSimTest::Restart_data() {
  QTest::addColumn<int>("downMs");
  QTest::newRow("at once") << 0;
  QTest::newRow("after a pause") << 400;
}

// The server goes down (every connection closed) and listens again on the same port, its
// world as it was.
void TSimTest::Restart() {
  QFETCH(int, downMs);
  auto server = StartServer();
  QVERIFY(server);
  const quint16 port = server->Port();
  // Created after the server has started, so it counts only the return to listening.
  QSignalSpy listening(server.get(), &TSimServer::Listening);
  TRawClient before(port);
  QVERIFY(before.Login());
  QCOMPARE(before.Ask("exec admin.kickPlayer 7"), QByteArray("\n"));
  server->Restart(downMs);
  QVERIFY(before.WaitForDisconnected());
  // With no pause the server may be listening again by now, so the closed port is checked only in
  // the other row.
  if (downMs > 0) {
    QVERIFY(!server->IsListening());
    TRawClient refused(port);
    QVERIFY(refused.WaitForDisconnected());
    QVERIFY(refused.data.isEmpty());
  }
  QTRY_COMPARE(listening.size(), 1);
  // The port was chosen by the system at the start, yet a restart has to keep it and not pick a
  // new one.
  QCOMPARE(server->Port(), port);
  TRawClient after(port);
  QVERIFY(after.Login());
  // Player 7 was kicked before the restart and is still missing, so the game was not set up
  // afresh.
  QCOMPARE(after.Ask("exec admin.listPlayers"), kPlayer0 + kPlayer12 + kPlayer23);
}

// The program's control lines: restart, stop and listen, a bad line reported and ignored.
void TSimTest::RestartByControl() {
  TSimProcess sim;
  QVERIFY2(sim.Start({u"--control"_s, u"--players-file"_s,
                      QString::fromUtf8(KORVANE_TEST_DATA "/sim/players.txt")}),
           qPrintable(sim.ErrorText()));
  TRawClient first(sim.Port());
  QVERIFY(first.Login());
  QCOMPARE(first.Ask("exec admin.kickPlayer 7"), QByteArray("\n"));
  QVERIFY(sim.Control(u"restart 200"_s));
  QVERIFY(first.WaitForDisconnected());
  // The port is closed for 200 ms; connecting before the program reports that it listens again
  // would be refused.
  QVERIFY(sim.WaitForListening());
  TRawClient second(sim.Port());
  QVERIFY(second.Login());
  QCOMPARE(second.Ask("exec admin.listPlayers"), kPlayer0 + kPlayer12 + kPlayer23);

  // "later" is not a number. The line must be reported and skipped, and the program has to go on
  // reading the next one.
  QVERIFY(sim.Control(u"restart later"_s));
  QVERIFY(sim.Control(u"stop"_s));
  QVERIFY(second.WaitForDisconnected());
  TRawClient refused(sim.Port());
  QVERIFY(refused.WaitForDisconnected());
  QVERIFY(sim.Control(u"listen"_s));
  QVERIFY(sim.WaitForListening());
  TRawClient third(sim.Port());
  QVERIFY(third.Login());
  // The message travels through the child's error output and may come in after the later steps,
  // hence the retry.
  QTRY_VERIFY(sim.ErrorText().contains(u"restart wants milliseconds"_s));
  QVERIFY(sim.IsRunning());
}

void TSimTest::ControlLines_data() {
  QTest::addColumn<QByteArray>("line");
  // Whether Run takes the line, that is, returns an empty error text.
  QTest::addColumn<bool>("done");
  QTest::addColumn<bool>("listening");
  QTest::addColumn<bool>("silent");
  QTest::addColumn<QString>("password");
  const QString pw = u"password"_s;
  // The state is read before the event loop runs again, so even a restart without a pause is seen
  // with the port closed.
  QTest::newRow("restart") << QByteArray("restart") << true << false << false << pw;
  // 600000 ms is the longest pause accepted; 600001 is refused further down.
  QTest::newRow("restart later") << QByteArray("restart 600000") << true << false << false << pw;
  // A carriage return at the end is ignored, so lines with Windows endings work.
  QTest::newRow("stop") << QByteArray("stop\r") << true << false << false << pw;
  QTest::newRow("listen while listening") << QByteArray("listen") << true << true << false << pw;
  // One blank ends the word and all the rest is the password, so the second blank and the one at
  // the end belong to it.
  QTest::newRow("password with blanks")
      << QByteArray("password  new one ") << true << true << false << u" new one "_s;
  QTest::newRow("no password") << QByteArray("password") << true << true << false << QString();
  // Control lines are read as UTF-8, where the letter is two bytes, unlike the login digest, which
  // takes the password as Latin-1.
  QTest::newRow("8-bit password") << QByteArray("password p\xc3\xa4ss") << true << true << false
                                  << u"p\u00e4ss"_s;
  QTest::newRow("silent on") << QByteArray("silent on") << true << true << true << pw;
  QTest::newRow("silent off") << QByteArray("silent off") << true << true << false << pw;
  QTest::newRow("empty line") << QByteArray("  ") << true << true << false << pw;
  // From here on the lines are refused, and the other columns show that a refused line leaves the
  // server as it was.
  QTest::newRow("restart, negative") << QByteArray("restart -1") << false << true << false << pw;
  QTest::newRow("restart, too long")
      << QByteArray("restart 600001") << false << true << false << pw;
  QTest::newRow("restart, no number") << QByteArray("restart soon") << false << true << false << pw;
  QTest::newRow("stop with a word") << QByteArray("stop now") << false << true << false << pw;
  QTest::newRow("silent alone") << QByteArray("silent") << false << true << false << pw;
  QTest::newRow("silent yes") << QByteArray("silent yes") << false << true << false << pw;
  // Control words must be in lower case, although game commands are accepted in any case.
  QTest::newRow("upper case") << QByteArray("STOP") << false << true << false << pw;
  QTest::newRow("unknown") << QByteArray("reboot") << false << true << false << pw;
}

void TSimTest::ControlLines() {
  QFETCH(QByteArray, line);
  QFETCH(bool, done);
  QFETCH(bool, listening);
  QFETCH(bool, silent);
  QFETCH(QString, password);
  auto server = StartServer();
  QVERIFY(server);
  const quint16 port = server->Port();
  // Drives the server directly, without a child process or its input, so the state can be read
  // right after the line.
  TSimControl control(server.get());
  const QString error = control.Run(line);
  QCOMPARE(error.isEmpty(), done);
  QCOMPARE(server->IsListening(), listening);
  QCOMPARE(server->IsSilent(), silent);
  QCOMPARE(server->Password(), password);
  QCOMPARE(server->Port(), port);
}

// "swap A B": two players trade ids, or one takes a free id; a bad line changes nothing.
void TSimTest::SwapTradesIds_data() {
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<bool>("done");
  QTest::addColumn<QList<int>>("ids");  // of the players "One" and "Two", in that order
  QTest::newRow("trade") << QByteArray("swap 3 4") << true << QList<int>{4, 3};
  // Nobody has 9, so player 4 moves there and no one takes over ID 4.
  QTest::newRow("a free id") << QByteArray("swap 4 9") << true << QList<int>{3, 9};
  // The first ID must belong to a player; only the second may be free.
  QTest::newRow("nobody has it") << QByteArray("swap 5 3") << false << QList<int>{3, 4};
  QTest::newRow("the same id") << QByteArray("swap 3 3") << false << QList<int>{3, 4};
  QTest::newRow("one id") << QByteArray("swap 3") << false << QList<int>{3, 4};
  QTest::newRow("out of range") << QByteArray("swap 3 256") << false << QList<int>{3, 4};
}

void TSimTest::SwapTradesIds() {
  QFETCH(QByteArray, line);
  QFETCH(bool, done);
  QFETCH(QList<int>, ids);
  auto server = StartServer();
  QVERIFY(server);
  // Replaces the roster StartServer put in, so the expected IDs depend on these two players alone.
  server->Game().SetPlayers(
      {{3, "", "One", "10.0.0.1:1", "11111111111111111111111111111111", false},
       {4, "", "Two", "10.0.0.2:2", "22222222222222222222222222222222", false}});
  TSimControl control(server.get());
  QCOMPARE(control.Run(line).isEmpty(), done);
  const QList<TSimPlayer>& players = server->Game().Players();
  QCOMPARE(players.size(), 2);
  // The IDs change hands while the players keep their places in the list, so the first entry is
  // "One" before and after.
  QCOMPARE((QList<int>{players[0].id, players[1].id}), ids);
  QCOMPARE(players[0].name, QByteArray("One"));
}

// "join ID KEY NAME": a player comes under a free id; a bad line changes nothing.
void TSimTest::JoinAddsAPlayer_data() {
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<bool>("done");
  // The name is everything behind the key, so it may contain blanks.
  QTest::newRow("a free id") << QByteArray("join 9 cccccccccccccccccccccccccccccccc Big Bad")
                             << true;
  QTest::newRow("id taken") << QByteArray("join 3 cccccccccccccccccccccccccccccccc X") << false;
  QTest::newRow("short key") << QByteArray("join 9 cccc X") << false;
  QTest::newRow("no name") << QByteArray("join 9 cccccccccccccccccccccccccccccccc") << false;
  QTest::newRow("out of range") << QByteArray("join 256 cccccccccccccccccccccccccccccccc X")
                                << false;
}

void TSimTest::JoinAddsAPlayer() {
  QFETCH(QByteArray, line);
  QFETCH(bool, done);
  auto server = StartServer();
  QVERIFY(server);
  server->Game().SetPlayers(
      {{3, "", "One", "10.0.0.1:1", "11111111111111111111111111111111", false}});
  TSimControl control(server.get());
  QCOMPARE(control.Run(line).isEmpty(), done);
  const QList<TSimPlayer>& players = server->Game().Players();
  // A refused line must not leave a half-made player behind.
  QCOMPARE(players.size(), done ? 2 : 1);
  if (!done) return;
  QCOMPARE(players[1].id, 9);
  QCOMPARE(players[1].name, QByteArray("Big Bad"));
  QCOMPARE(players[1].keyHash, QByteArray("cccccccccccccccccccccccccccccccc"));
  // The new player has to show up on the wire too, not just in the game state.
  TRawClient client(server->Port());
  QVERIFY(client.Login(u"password"_s));
  QVERIFY(client.Ask("exec admin.listPlayers").contains("Big Bad"));
}

// The first connection checks the password of the start, every later one the later password;
// SetPassword changes it for connections from then on. Logged-in connections stay so.
void TSimTest::LaterPassword() {
  TSimOptions options;
  options.laterPassword = u"changed"_s;
  auto server = StartServer(options);
  QVERIFY(server);
  TRawClient first(server->Port());
  // Logging in makes sure the server has taken this connection before the next is opened. Which
  // password applies depends on the order of connections.
  QVERIFY(first.Login(u"password"_s));
  TRawClient second(server->Port());
  QVERIFY(!second.Login(u"password"_s));
  TRawClient third(server->Port());
  QVERIFY(third.Login(u"changed"_s));

  // Takes the place of the later password as well, so "changed" is refused from here on.
  server->SetPassword(u"again"_s);
  TRawClient fourth(server->Port());
  QVERIFY(!fourth.Login(u"changed"_s));
  TRawClient fifth(server->Port());
  QVERIFY(fifth.Login(u"again"_s));
  // The password is checked at login only; connections from before both changes go on as they
  // were.
  QCOMPARE(first.Ask("exec sv.spawnTime"), QByteArray("15\n"));
  QCOMPARE(third.Ask("exec sv.spawnTime"), QByteArray("15\n"));
}

// Silence: no byte more on any connection, nothing carried out, nothing closed. Lifted, new
// connections are served and the silenced ones stay silent.
void TSimTest::Silent() {
  auto server = StartServer();
  QVERIFY(server);
  QSignalSpy received(server.get(), &TSimServer::LineReceived);
  TRawClient before(server->Port());
  QVERIFY(before.Login());
  server->SetSilent(true);
  // Drops the login line, so the count below is that of the kick alone.
  received.clear();
  before.Send(
      "\x02"
      "exec admin.kickPlayer 7\n");
  QCOMPARE(before.NextReply(kSilenceMs), kNoReply);
  QCOMPARE(received.size(), 1);  // it came in, yet was not carried out
  QCOMPARE(server->Game().Players().size(), Roster().size());
  TRawClient during(server->Port());
  // The connection itself comes about as usual; silence is about bytes, not about refusing
  // clients.
  QVERIFY(during.WaitForConnected());
  QTest::qWait(kSilenceMs);
  QVERIFY(during.data.isEmpty());  // not even the greeting

  server->SetSilent(false);
  TRawClient after(server->Port());
  QVERIFY(after.Login());
  // The full listing, player 7 included: the kick that came in during the silence is not made up
  // for afterwards.
  QCOMPARE(after.Ask("exec admin.listPlayers"), kPlayerList);
  // Lifting the silence does not wake a connection that was silenced.
  QCOMPARE(before.Ask("exec sv.spawnTime", kSilenceMs), kNoReply);
  QVERIFY(during.data.isEmpty());
  QVERIFY(before.IsConnected());
  QVERIFY(during.IsConnected());
}

void TSimTest::Pace_data() {
  QTest::addColumn<TPace>("pace");
  QTest::newRow("stock") << TPace::Stock;
  QTest::newRow("drain") << TPace::Drain;
}

// Two lines in one segment: the stock pace handles the second only when more arrives (each
// read handles one line), drain handles both at once. Nothing is lost and the order is kept.
void TSimTest::Pace() {
  QFETCH(TPace, pace);
  TSimOptions options;
  options.pace = pace;
  auto server = StartServer(options);
  QVERIFY(server);
  TRawClient client(server->Port());
  QVERIFY(client.Login());
  client.Send(
      "\x02"
      "exec sv.startDelay\n"
      "\x02"
      "exec sv.spawnTime\n");
  QCOMPARE(client.NextReply(), QByteArray("15\n"));
  // The stock pace stays one line behind. The read that brings endDelay handles spawnTime, and the
  // read that brings currentMap handles endDelay. The "0\n" for currentMap does not come, as its
  // line is now the one waiting.
  if (pace == TPace::Stock) {
    QCOMPARE(client.NextReply(kSilenceMs), kNoReply);
    client.Send(
        "\x02"
        "exec sv.endDelay\n");
  }
  QCOMPARE(client.NextReply(), QByteArray("15\n"));
  if (pace == TPace::Stock) {
    QCOMPARE(client.NextReply(kSilenceMs), kNoReply);
    client.Send(
        "\x02"
        "exec mapList.currentMap\n");
    QCOMPARE(client.NextReply(), QByteArray("15\n"));  // the one held back
    QCOMPARE(client.NextReply(kSilenceMs), kNoReply);
  } else {
    QCOMPARE(client.Ask("exec mapList.currentMap"), QByteArray("0\n"));
  }
}

// A read that holds no whole line uses up nothing: the line completed by the next read is
// handled then.
void TSimTest::StockPaceWaitsForAWholeLine() {
  TSimOptions options;
  options.pace = TPace::Stock;
  auto server = StartServer(options);
  QVERIFY(server);
  QSignalSpy received(server.get(), &TSimServer::LineReceived);
  TRawClient client(server->Port());
  QVERIFY(client.Login());
  client.Send(
      "\x02"
      "exec sv.spa");
  // Long enough for the first half to be read by itself.
  QTest::qWait(100);
  client.Send("wnTime\n");
  QCOMPARE(client.NextReply(), QByteArray("15\n"));
  // The two halves count as one line.
  QCOMPARE(received.size(), 2);  // the login and this one
  // The read without a line left nothing over for a later one.
  client.Send(
      "\x02"
      "exec sv.endDelay\n"
      "\x02"
      "exec sv.startDelay\n");
  // Two lines in one read give one reply. Had the read without a line been saved up as a spare
  // turn, the second would be answered as well.
  QCOMPARE(client.NextReply(), QByteArray("15\n"));
  QCOMPARE(client.NextReply(kSilenceMs), kNoReply);
}

// Provides a QCoreApplication, which is enough for sockets, timers and child processes and needs
// no display.
QTEST_GUILESS_MAIN(TSimTest)
#include "tst_sim.moc"

// Several servers in one process: consecutive ports, worlds of their own (no player in two),
// a transcript each, and control lines for one of them or for all.
void TSimTest::ManyServersInOneProcess() {
  TSimProcess sim;
  QVERIFY2(sim.Start({u"--servers"_s, u"3"_s, u"--control"_s}), qPrintable(sim.ErrorText()));
  QCOMPARE(sim.Ports().size(), 3);
  // The system picks the first port and the others follow it directly.
  QCOMPARE(sim.Ports()[1], quint16(sim.Port() + 1));
  QCOMPARE(sim.Ports()[2], quint16(sim.Port() + 2));

  QSet<QByteArray> keys;
  for (int i = 0; i < 3; ++i) {
    TRawClient client(sim.Ports()[i]);
    QVERIFY(client.Login());
    const QByteArray players = client.Ask("exec admin.listPlayers");
    QVERIFY(players.contains("Id:"));
    static const QRegularExpression kKey(u"\\b[0-9a-f]{32}\\b"_s);
    // The whole listing is checked before any of its keys is added, so a match means that an
    // earlier server had that key.
    for (const auto& match : kKey.globalMatch(QString::fromLatin1(players)))
      QVERIFY2(!keys.contains(match.captured().toLatin1()), "a key hash on two servers");
    for (const auto& match : kKey.globalMatch(QString::fromLatin1(players)))
      keys.insert(match.captured().toLatin1());
    // The number in the text tells the transcripts apart: each must hold its own message and no
    // other.
    client.Ask("exec game.sayAll \"to " + QByteArray::number(i) + '"');
  }
  QVERIFY(!keys.isEmpty());
  for (int i = 0; i < 3; ++i) {
    // The reply can overtake the transcript, which is written separately, so the check is repeated
    // for a while.
    QTRY_COMPARE_WITH_TIMEOUT(sim.Transcript(i).filter(u"game.sayAll"_s),
                              QStringList{u"\\x02exec game.sayAll \"to %1\""_s.arg(i)}, kWaitMs);
  }

  // One server down: the others still serve; its password changes alone.
  QVERIFY(sim.Control(u"server 1 stop"_s));
  QVERIFY(sim.Control(u"server 2 password other"_s));
  // Control lines count servers from 0, so "server 1" is the one at the second port.
  TRawClient refused(sim.Ports()[1]);
  QVERIFY(refused.WaitForDisconnected());
  QVERIFY(refused.data.isEmpty());
  // The first server still takes the default password, so the change for server 2 did not spread.
  QVERIFY(TRawClient(sim.Ports()[0]).Login());
  QVERIFY(TRawClient(sim.Ports()[2]).Login(u"other"_s));
  QVERIFY(sim.Control(u"server 1 listen"_s));
  QVERIFY(sim.WaitForListening());
  // After listening again the server in the middle has its old port and password.
  QVERIFY(TRawClient(sim.Ports()[1]).Login());
}

void TSimTest::ControlLinesForOneServer_data() {
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<bool>("done");
  QTest::addColumn<QList<bool>>("silent");
  QTest::newRow("stall one") << QByteArray("server 1 stall") << true
                             << QList<bool>{false, true, false};
  // Without the "server N" prefix a line goes to all servers.
  QTest::newRow("stall all") << QByteArray("stall") << true << QList<bool>{true, true, true};
  QTest::newRow("resume all") << QByteArray("resume") << true << QList<bool>{false, false, false};
  // Three servers are numbered 0 to 2, so 3 is one too many.
  QTest::newRow("past the last") << QByteArray("server 3 stall") << false
                                 << QList<bool>{false, false, false};
  QTest::newRow("no line") << QByteArray("server 1") << false << QList<bool>{false, false, false};
  QTest::newRow("no number") << QByteArray("server one stall") << false
                             << QList<bool>{false, false, false};
  // The server exists but the line for it is wrong; the error must come back, and server 0 stays
  // as it was.
  QTest::newRow("bad line for one")
      << QByteArray("server 0 stall now") << false << QList<bool>{false, false, false};
}

void TSimTest::ControlLinesForOneServer() {
  QFETCH(QByteArray, line);
  QFETCH(bool, done);
  QFETCH(QList<bool>, silent);
  // Shared pointers because QList copies its elements, which unique ones do not allow. The list is
  // declared before the control object, so the servers outlive the plain pointers handed to it.
  QList<std::shared_ptr<TSimServer>> servers;
  QList<TSimServer*> raw;
  for (int i = 0; i < 3; ++i) {
    servers.append(StartServer());
    QVERIFY(servers.last());
    raw.append(servers.last().get());
  }
  TSimControl control(raw);
  QCOMPARE(control.Run(line).isEmpty(), done);
  // All three are checked, so a line that reaches the wrong server is noticed as well as one that
  // reaches none.
  for (int i = 0; i < 3; ++i) QCOMPARE(raw[i]->IsSilent(), silent[i]);
}
