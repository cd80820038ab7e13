// The simulator's console, rcon session and options, without sockets.
#include "gamestate.h"
#include "rconsession.h"
#include "simoptions.h"
#include "support/simfixture.h"
#include "transcript.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace Sim;
using namespace simfixture;

namespace {

// Returns lower-case hex, which matters because a login digest is compared case-sensitively: the
// "upper-case digest" row in RconReplies_data expects the same digest in capitals to fail.
QByteArray Md5Hex(const QByteArray& text) {
  return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// A logged-in session on the fixed world.
struct TSession {
  // The same modManager flag goes to both the game and the session, because the console output and
  // the rcon wrapping around it both depend on it. The login result is not checked here. If the
  // login broke, the commands sent through Exec would come back with the "not authenticated" error
  // instead of their own replies.
  explicit TSession(bool modManager = false)
      : game(modManager), session(&game, kSeed, u"password"_s, modManager) {
    // The fixture rows must be loaded before a command runs, since the expected listings are built
    // from them.
    Populate(game);
    session.Handle("login " + kDigest);
  }
  // Sends the line without a leading \x02, so the reply comes back without the closing \x04, and
  // the expected texts can leave it out. The close flag and the list kind of the answer are
  // dropped; tests that need them call Handle themselves.
  QByteArray Exec(const QByteArray& console) { return session.Handle("exec " + console).bytes; }

  // Must stay declared before session: members are initialised in declaration order, and session
  // is given the address of game.
  TGameState game;
  TRconSession session;
};

}  // namespace

// Qt Test calls the private slots in declaration order and runs a slot once for each row its _data
// partner adds. Tests that need a game build a fresh one inside the slot, so a row that kicks,
// bans or changes a setting leaves nothing behind for the next one.
class TSimStateTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void GreetingAndDigest();
  void RconReplies_data();
  void RconReplies();
  void ConsoleReplies_data();
  void ConsoleReplies();
  void EmptyListings();
  void PlayerAndBanActions_data();
  void PlayerAndBanActions();
  void MapAppend_data();
  void MapAppend();
  void MapAppendToEmptyRotation();
  void MapRemoveAndCurrent_data();
  void MapRemoveAndCurrent();
  void SettingDefaults_data();
  void SettingDefaults();
  void SettingChanges_data();
  void SettingChanges();
  void SettingsEverywhere_data();
  void SettingsEverywhere();
  void Chat_data();
  void Chat();
  void PauseAndRecorder();
  void AntiCheat_data();
  void AntiCheat();
  void ListRequests_data();
  void ListRequests();
  void EndlessRows_data();
  void EndlessRows();
  void GeneratedRoster();
  void GeneratedBans();
  void GeneratedRotation();
  void PlayersFile_data();
  void PlayersFile();
  void OptionsDefaults();
  void OptionsAll();
  void OptionsRejected_data();
  void OptionsRejected();
  void TranscriptEscape_data();
  void TranscriptEscape();
  void ConsoleSurvivesGarbage();
};

// Checks the static parts of the session, which need no game: the banner with its seed line, the
// digest for a given seed and password, and the seed generator.
void TSimStateTest::GreetingAndDigest() {
  // The banner ends in two line feeds, the second giving an empty line after the seed. The
  // ModManager form below differs in its first line alone.
  QCOMPARE(TRconSession::Greeting("abcdefghABCDEFGH", false),
           QByteArray("### Battlefield 2 default RCON/admin ready.\n"
                      "### Digest seed: abcdefghABCDEFGH\n\n"));
  QCOMPARE(TRconSession::Greeting("abcdefghABCDEFGH", true),
           QByteArray("### Battlefield 2 ModManager Rcon v8.5.\n"
                      "### Digest seed: abcdefghABCDEFGH\n\n"));
  // The digest is the MD5 of the seed followed by the password, as hex. The order counts; the
  // "password then seed" row in RconReplies_data shows the reverse being refused.
  QCOMPARE(TRconSession::Digest(kSeed, u"password"_s), kDigest);
  // Latin-1 bytes, not UTF-8: "\xe4" is one byte on the wire.
  QCOMPARE(TRconSession::Digest(kSeed, u"p\u00e4ssword"_s), Md5Hex(kSeed + "p\xe4ssword"));
  // A set keeps one copy of equal seeds, so its size after the loop is the number of different
  // ones.
  QSet<QByteArray> seeds;
  for (int i = 0; i < 20; ++i) {
    const QByteArray seed = TRconSession::RandomSeed();
    // The pattern is anchored at both ends, so a seed that is too long, too short or holds a digit
    // fails. The seed itself is printed as the failure message.
    QVERIFY2(QRegularExpression(u"^[a-zA-Z]{16}$"_s).match(QString::fromLatin1(seed)).hasMatch(),
             seed.constData());
    seeds.insert(seed);
  }
  // Leaves room for a few repeats among the 20 seeds, yet a generator that returned a constant
  // would leave a set of size 1 and fail.
  QVERIFY(seeds.size() > 15);
}

// Rows give the raw line handed to the session and the exact bytes it must answer. A line that
// begins with \x02 is framed, and its reply must end in \x04; an unframed line gets the same text
// without that byte. The values streamed into a row must follow the order and the types of the
// columns added here.
void TSimStateTest::RconReplies_data() {
  QTest::addColumn<bool>("modManager");
  QTest::addColumn<QString>("password");
  QTest::addColumn<bool>("loggedIn");
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<bool>("close");

  const QString pw = u"password"_s;
  // The shared texts carry their line feed but no \x04, so framed rows append that byte
  // themselves.
  const QByteArray ok = "Authentication successful, rcon ready.\n";
  const QByteArray failed = "Authentication failed.\n";
  const QByteArray notAuth = "error: not authenticated: you can only invoke 'login'\n";

  QTest::newRow("login") << false << pw << false << "login " + kDigest << ok << false;
  QTest::newRow("login framed") << false << pw << false << "\x02login " + kDigest << ok + '\x04'
                                << false;
  // A carriage return at the end of the line must not become part of the digest, or the login
  // would fail.
  QTest::newRow("login with CR") << false << pw << false << "\x02login " + kDigest + '\r'
                                 << ok + '\x04' << false;
  QTest::newRow("upper-case digest")
      << false << pw << false << "login " + kDigest.toUpper() << failed << false;
  // One blank separates the word from the digest. The second is not skipped, so the digest no
  // longer matches.
  QTest::newRow("two blanks") << false << pw << false << "login  " + kDigest << failed << false;
  QTest::newRow("password then seed")
      << false << pw << false << "login " + Md5Hex("password" + kSeed) << failed << false;
  QTest::newRow("wrong password") << false << pw << false << "login " + Md5Hex(kSeed + "wrong")
                                  << failed << false;
  QTest::newRow("login without digest")
      << false << pw << false << QByteArray("login") << failed << false;
  // With an empty password, the MD5 of the seed alone would be the matching digest. The session
  // has to refuse it anyway, so a server without a password lets nobody log in.
  QTest::newRow("empty password, seed digest")
      << false << QString() << false << "login " + Md5Hex(kSeed) << failed << false;
  // The companion case: an empty digest must not count as equal to an empty password either.
  QTest::newRow("empty password, empty digest")
      << false << QString() << false << QByteArray("login ") << failed << false;
  // In ModManager mode a failed login also asks for the connection to be closed. The failure text
  // is still returned in full, with its \x04, so the client can read it first.
  QTest::newRow("mm failed login closes")
      << true << pw << false << QByteArray("\x02login nope") << failed + '\x04' << true;
  QTest::newRow("mm login") << true << pw << false << "login " + kDigest << ok << false;
  const QString umlaut = u"p\u00e4ssword"_s;
  // The password goes into the digest as Latin-1, one byte 0xe4 for the umlaut. The next row
  // hashes the two UTF-8 bytes 0xc3 0xa4 instead and must fail.
  QTest::newRow("8-bit password as Latin-1")
      << false << umlaut << false << "login " + Md5Hex(kSeed + "p\xe4ssword") << ok << false;
  QTest::newRow("8-bit password as UTF-8 fails")
      << false << umlaut << false << "login " + Md5Hex(kSeed + "p\xc3\xa4ssword") << failed
      << false;

  // Before a login, anything but 'login' gets one fixed error. The "unknown word" row below shows
  // that the login check comes before the check of the word itself.
  QTest::newRow("not logged in") << false << pw << false << QByteArray("exec admin.listPlayers")
                                 << notAuth << false;
  // The literal is in two pieces because a hex escape swallows all hex digits that follow it:
  // written as one, \x02 and the "e" of "exec" would be read as \x02e. "\x02login" needs no split,
  // as "l" is no hex digit.
  QTest::newRow("not logged in, framed") << false << pw << false
                                         << QByteArray(
                                                "\x02"
                                                "exec admin.listPlayers")
                                         << notAuth + '\x04' << false;
  QTest::newRow("not logged in, unknown word")
      << false << pw << false << QByteArray("bogus") << notAuth << false;
  // Unlike stock mode, which answers with the error and keeps the connection, ModManager mode sets
  // the close flag for a command sent before login.
  QTest::newRow("mm not logged in closes")
      << true << pw << false << QByteArray("exec admin.listPlayers") << notAuth << true;

  // The error quotes the first word alone; the arguments "1 2" are left out.
  QTest::newRow("unknown word") << false << pw << true << QByteArray("bogus 1 2")
                                << QByteArray("unknown command: 'bogus'\n") << false;
  // The words of the rcon layer are matched exactly, so "Exec" is unknown, while console names
  // after exec match in any case, as ConsoleReplies_data shows.
  QTest::newRow("rcon words keep their case")
      << false << pw << true
      << QByteArray(
             "\x02"
             "Exec admin.listPlayers")
      << QByteArray("unknown command: 'Exec'\n\x04") << false;
  QTest::newRow("mm unknown word") << true << pw << true << QByteArray("bogus")
                                   << QByteArray("rcon: unknown command: 'bogus'\n") << false;

  // Without a command there is nothing to run. The reply is empty, not a line feed, and a framed
  // request still gets its \x04 so that the client sees the end of the answer.
  QTest::newRow("exec alone") << false << pw << true << QByteArray("exec") << QByteArray() << false;
  QTest::newRow("exec alone, framed") << false << pw << true
                                      << QByteArray(
                                             "\x02"
                                             "exec")
                                      << QByteArray("\x04") << false;
  QTest::newRow("exec and blanks") << false << pw << true
                                   << QByteArray(
                                          "\x02"
                                          "exec   ")
                                   << QByteArray("\x04") << false;
  // In stock mode an action without output is answered with a lone line feed. The kick itself
  // succeeds; the state it leaves is checked in PlayerAndBanActions.
  QTest::newRow("no output gets a line feed") << false << pw << true
                                              << QByteArray(
                                                     "\x02"
                                                     "exec admin.kickPlayer 7")
                                              << QByteArray("\n\x04") << false;
  // Output that already ends in a line feed gets no second one. The trailing carriage return is
  // dropped before the setting name is looked up.
  QTest::newRow("output keeps its line feed") << false << pw << true
                                              << QByteArray(
                                                     "\x02"
                                                     "exec sv.spawnTime\r")
                                              << QByteArray("15\n\x04") << false;
  QTest::newRow("unknown console command") << false << pw << true << QByteArray("exec admin.fly 1")
                                           << QByteArray("Unknown object or method!\n") << false;
  // In stock mode a failed removal looks the same as a successful one, an empty line. ModManager
  // mode reports the failure in words, as a row further down expects.
  QTest::newRow("stock: removing a key not banned") << false << pw << true
                                                    << QByteArray(
                                                           "\x02"
                                                           "exec admin.removeKeyFromBanList ffff")
                                                    << QByteArray("\n\x04") << false;
  // ModManager mode sends nothing before the \x04 for this action, where stock mode sends a line
  // feed.
  QTest::newRow("mm: empty action reply") << true << pw << true
                                          << QByteArray(
                                                 "\x02"
                                                 "exec admin.kickPlayer 7")
                                          << QByteArray("\x04") << false;
  // This text goes out as it stands: no line feed is added between the closing parenthesis and
  // \x04.
  QTest::newRow("mm: removing a key not banned")
      << true << pw << true
      << QByteArray(
             "\x02"
             "exec admin.removeKeyFromBanList ffff")
      << QByteArray("Failed to remove ban ( Ban not found? )\x04") << false;
  QTest::newRow("mm: say is an empty reply") << true << pw << true
                                             << QByteArray(
                                                    "\x02"
                                                    "exec game.sayAll \"hi\"")
                                             << QByteArray("\x04") << false;
  // The empty reply of ModManager mode does not extend to each command without output. Anti-cheat
  // commands and the pause toggle keep the stock line feed, so the choice is made per command.
  QTest::newRow("mm: anti-cheat still a line feed") << true << pw << true
                                                    << QByteArray(
                                                           "\x02"
                                                           "exec pb_sv_getss 1")
                                                    << QByteArray("\n\x04") << false;
  QTest::newRow("mm: pause still a line feed") << true << pw << true
                                               << QByteArray(
                                                      "\x02"
                                                      "exec gameLogic.togglePause")
                                               << QByteArray("\n\x04") << false;
  QTest::newRow("mm: values still end in a line feed")
      << true << pw << true << QByteArray("exec sv.spawnTime") << QByteArray("15\n") << false;
}

// Builds the game and session by hand instead of using TSession, because the password, the mode
// and whether a login came first vary by row.
void TSimStateTest::RconReplies() {
  QFETCH(bool, modManager);
  QFETCH(QString, password);
  QFETCH(bool, loggedIn);
  QFETCH(QByteArray, line);
  QFETCH(QByteArray, reply);
  QFETCH(bool, close);

  TGameState game(modManager);
  Populate(game);
  TRconSession session(&game, kSeed, password, modManager);
  // The login uses the digest for "password", so rows with loggedIn set must keep that password;
  // otherwise this check stops them before the tested line is sent.
  if (loggedIn) {
    QVERIFY(session.Handle("login " + kDigest).bytes.startsWith("Authentication successful"));
  }
  const TRconAnswer answer = session.Handle(line);
  QCOMPARE(answer.bytes, reply);
  QCOMPARE(answer.close, close);
  // Ties the session's state to what it told the client: it is authenticated exactly when the
  // reply reports success. Rows that logged in beforehand are left out, since their reply is that
  // of a later command while the session stays authenticated.
  if (!loggedIn) {
    QCOMPARE(session.IsAuthenticated(), reply.startsWith("Authentication successful"));
  }
}

// Each command runs on a fresh fixture world in stock mode and unframed, so the replies carry no
// \x04. Commands that change something are judged here by their reply alone; later tests look at
// the state.
void TSimStateTest::ConsoleReplies_data() {
  QTest::addColumn<QByteArray>("command");
  QTest::addColumn<QByteArray>("reply");

  QTest::newRow("players") << QByteArray("admin.listPlayers") << kPlayerList;
  // Console names match in any case, unlike the rcon words "login" and "exec".
  QTest::newRow("players, any case") << QByteArray("ADMIN.LISTPLAYERS") << kPlayerList;
  QTest::newRow("bans") << QByteArray("admin.listBannedKeys") << kBanList;
  QTest::newRow("maps") << QByteArray("maplist.list") << kMapList;
  QTest::newRow("current map") << QByteArray("mapList.currentMap") << QByteArray("0\n");
  // Unknown, absent and non-numeric ids all give the same message. A player's name is not looked
  // up, so "Hawk" finds nobody.
  QTest::newRow("kick unknown id")
      << QByteArray("admin.kickPlayer 99") << QByteArray("Player not found.\n");
  QTest::newRow("kick without id")
      << QByteArray("admin.kickPlayer") << QByteArray("Player not found.\n");
  QTest::newRow("kick by name") << QByteArray("admin.kickPlayer Hawk")
                                << QByteArray("Player not found.\n");
  QTest::newRow("ban unknown id") << QByteArray("admin.banPlayerKey 99 perm")
                                  << QByteArray("Player not found.\n");
  QTest::newRow("setting") << QByteArray("sv.startDelay") << QByteArray("15\n");
  QTest::newRow("setting set") << QByteArray("sv.startDelay 20") << QByteArray("\n");
  QTest::newRow("say all") << QByteArray("game.sayAll \"hello there\"") << QByteArray("\n");
  QTest::newRow("say team") << QByteArray("game.sayTeam 2 \"hello\"") << QByteArray("\n");
  QTest::newRow("pause") << QByteArray("gameLogic.togglepause") << QByteArray("\n");
  QTest::newRow("record") << QByteArray("demo.recorddemo my demo") << QByteArray("\n");
  QTest::newRow("stop recording") << QByteArray("demo.stopRecording") << QByteArray("\n");
  QTest::newRow("pb kick") << QByteArray("PB_SV_Kick 8 0 for Camping") << QByteArray("\n");
  QTest::newRow("pb screenshot") << QByteArray("pb_sv_getss 8") << QByteArray("\n");
  QTest::newRow("next level") << QByteArray("admin.runNextLevel") << QByteArray("\n");
  QTest::newRow("restart") << QByteArray("admin.restartMap") << QByteArray("\n");
  // Rotation commands report success as 1 instead of the empty line other actions give.
  QTest::newRow("save rotation") << QByteArray("mapList.save") << QByteArray("1\n");
  QTest::newRow("add key") << QByteArray("admin.addKeyToBanList abc") << QByteArray("\n");
  // Adding an empty key is no error to the caller: the reply is the same empty line as for a real
  // key.
  QTest::newRow("add nothing") << QByteArray("admin.addKeyToBanList ") << QByteArray("\n");
  QTest::newRow("clear bans") << QByteArray("admin.clearBanList") << QByteArray("\n");
  QTest::newRow("unknown") << QByteArray("admin.fly") << QByteArray("Unknown object or method!\n");
  // The whole name has to match. "admin.listPlayer" is one letter short of a real command and must
  // not be taken for it.
  QTest::newRow("prefix of a name")
      << QByteArray("admin.listPlayer") << QByteArray("Unknown object or method!\n");
}

void TSimStateTest::ConsoleReplies() {
  QFETCH(QByteArray, command);
  QFETCH(QByteArray, reply);
  TSession s;
  QCOMPARE(s.Exec(command), reply);
}

// Puts empty lists straight into the game, then reads them through the console. A listing with no
// rows is still one line feed, and the current map becomes -1 even though SetRotation was given
// index 0, as no entry has that index.
void TSimStateTest::EmptyListings() {
  TSession s;
  s.game.SetPlayers({});
  s.game.SetBans({});
  s.game.SetRotation({}, 0);
  QCOMPARE(s.Exec("admin.listPlayers"), QByteArray("\n"));
  QCOMPARE(s.Exec("admin.listBannedKeys"), QByteArray("\n"));
  QCOMPARE(s.Exec("maplist.list"), QByteArray("\n"));
  QCOMPARE(s.Exec("mapList.currentMap"), QByteArray("-1\n"));
}

// Rows give the full player and ban listings expected after the command, put together from the
// fixture's own rows. That shows both that the right row went and that the others kept their text
// and order.
void TSimStateTest::PlayerAndBanActions_data() {
  QTest::addColumn<QByteArray>("command");
  QTest::addColumn<QByteArray>("players");
  QTest::addColumn<QByteArray>("bans");

  // What remains after id 7 is gone; the next list is the same for id 0.
  const QByteArray withoutViper = kPlayer0 + kPlayer12 + kPlayer23;
  const QByteArray withoutSgt = kPlayer7 + kPlayer12 + kPlayer23;
  QTest::newRow("kick") << QByteArray("admin.kickPlayer 7") << withoutViper << kBanList;
  // Blanks before and after the id are skipped, so it is still read as 7.
  QTest::newRow("kick, id with blanks")
      << QByteArray("admin.kickplayer  7 ") << withoutViper << kBanList;
  QTest::newRow("kick nobody") << QByteArray("admin.kickPlayer 8") << kPlayerList << kBanList;
  // A ban does two things: the player leaves the list, and the key hash is added behind the
  // existing bans. The third word decides the kind: perm, round, or a number that is then shown as
  // the time left.
  QTest::newRow("perm ban") << QByteArray("admin.banPlayerKey 0 perm") << withoutSgt
                            << kBanList + "Key: 0ceccae0be0de2e33147d89b5c0f2233 Perm\n";
  QTest::newRow("round ban") << QByteArray("admin.banplayerkey  7 round") << withoutViper
                             << kBanList + "Key: 2a2b2c2d2e2f30313233343536373839 Round\n";
  QTest::newRow("timed ban") << QByteArray("admin.banPlayerKey 7 600") << withoutViper
                             << kBanList + "Key: 2a2b2c2d2e2f30313233343536373839 Time Left: 600\n";
  // A bot is removed like anyone else, but the ban list stays as it was. The same holds for player
  // 23 below, who has no key hash to ban.
  QTest::newRow("ban a bot") << QByteArray("admin.banPlayerKey 12 perm")
                             << kPlayer0 + kPlayer7 + kPlayer23 << kBanList;
  QTest::newRow("ban without key hash")
      << QByteArray("admin.banPlayerKey 23 perm") << kPlayer0 + kPlayer7 + kPlayer12 << kBanList;
  QTest::newRow("ban nobody") << QByteArray("admin.banPlayerKey 9 perm") << kPlayerList << kBanList;
  QTest::newRow("add key") << QByteArray("admin.addKeyToBanList dddd") << kPlayerList
                           << kBanList + "Key: dddd Perm\n";
  // A key already on the list is not added twice, so the listing is unchanged.
  QTest::newRow("add key again") << "admin.addKeyToBanList " + kKeyA << kPlayerList << kBanList;
  // Removing the middle key of three leaves the first and last in their order, with their own
  // terms.
  QTest::newRow("remove key") << "admin.removeKeyFromBanList " + kKeyB << kPlayerList
                              << "Key: " + kKeyA + " Perm\nKey: " + kKeyC + " Time Left: 3600\n";
  QTest::newRow("remove key not banned")
      << QByteArray("admin.removeKeyFromBanList dddd") << kPlayerList << kBanList;
  // The cleared list prints as a single line feed, as in EmptyListings.
  QTest::newRow("clear") << QByteArray("admin.clearBanList") << kPlayerList << QByteArray("\n");
}

// The command's reply is ignored here, since ConsoleReplies and RconReplies cover it. The effect
// is read back through the two listings, which is how a client would learn of it.
void TSimStateTest::PlayerAndBanActions() {
  QFETCH(QByteArray, command);
  QFETCH(QByteArray, players);
  QFETCH(QByteArray, bans);
  TSession s;
  s.Exec(command);
  QCOMPARE(s.Exec("admin.listPlayers"), players);
  QCOMPARE(s.Exec("admin.listBannedKeys"), bans);
}

// The reply is 1 when the map was added and 0 when it was refused, and a refusal must leave the
// list as it was. The fixture has entries 0 to 2, so an added map is listed as number 3.
void TSimStateTest::MapAppend_data() {
  QTest::addColumn<QByteArray>("command");
  QTest::addColumn<QByteArray>("reply");
  QTest::addColumn<QByteArray>("list");

  QTest::newRow("with size") << QByteArray("mapList.append kubra_dam gpm_cq 32")
                             << QByteArray("1\n") << kMapList + "3: \"kubra_dam\" gpm_cq 32\n";
  // The name is recognised in any case but stored as typed. With no size given the entry is still
  // accepted, and its row ends after the mode.
  QTest::newRow("keeps its case, no size")
      << QByteArray("maplist.append Kubra_Dam gpm_cq") << QByteArray("1\n")
      << kMapList + "3: \"Kubra_Dam\" gpm_cq\n";
  QTest::newRow("unknown map") << QByteArray("mapList.append kubra_dam2 gpm_cq 32")
                               << QByteArray("0\n") << kMapList;
  // A known map is not enough: it must also offer the mode asked for.
  QTest::newRow("other mode") << QByteArray("mapList.append kubra_dam gpm_ctf 32")
                              << QByteArray("0\n") << kMapList;
  QTest::newRow("no mode") << QByteArray("mapList.append kubra_dam") << QByteArray("0\n")
                           << kMapList;
  QTest::newRow("nothing") << QByteArray("mapList.append ") << QByteArray("0\n") << kMapList;
  // Leaving the size out is allowed, but a size that is not a number refuses the whole entry
  // rather than being ignored.
  QTest::newRow("size not a number")
      << QByteArray("mapList.append kubra_dam gpm_cq big") << QByteArray("0\n") << kMapList;
}

void TSimStateTest::MapAppend() {
  QFETCH(QByteArray, command);
  QFETCH(QByteArray, reply);
  QFETCH(QByteArray, list);
  TSession s;
  QCOMPARE(s.Exec(command), reply);
  QCOMPARE(s.Exec("maplist.list"), list);
}

// Starts from an empty rotation, so the first accepted map must become number 0. The second append
// names a map and mode that MapAppend_data sees accepted with size 32, which shows that the size
// is checked as well.
void TSimStateTest::MapAppendToEmptyRotation() {
  TSession s;
  s.game.SetRotation({}, 0);
  QCOMPARE(s.Exec("mapList.append great_wall gpm_coop 16"), QByteArray("1\n"));
  QCOMPARE(s.Exec("mapList.append kubra_dam gpm_cq 16"), QByteArray("0\n"));
  QCOMPARE(s.Exec("maplist.list"), QByteArray("0: \"great_wall\" gpm_coop 16\n"));
}

// Each row runs a series of commands. The columns then hold the reply to the last of them, the
// current index, and the whole list.
void TSimStateTest::MapRemoveAndCurrent_data() {
  QTest::addColumn<QByteArrayList>("commands");
  QTest::addColumn<QByteArray>("lastReply");
  QTest::addColumn<QByteArray>("current");
  QTest::addColumn<QByteArray>("list");

  const QByteArray karkand = "0: \"strike_at_karkand\" gpm_cq 64\n";
  // Later entries move up and are renumbered: with entry 1 gone, gulf_of_oman turns from 2 into 1.
  QTest::newRow("remove") << QByteArrayList{"mapList.remove 1"} << QByteArray("1\n")
                          << QByteArray("0\n") << karkand + "1: \"gulf_of_oman\" gpm_cq 32\n";
  // With three maps the valid indexes are 0 to 2, so 3 is the first one past the end. Neither it
  // nor -1 nor a missing index may change the list.
  QTest::newRow("remove past the end")
      << QByteArrayList{"mapList.remove 3"} << QByteArray("0\n") << QByteArray("0\n") << kMapList;
  QTest::newRow("remove negative")
      << QByteArrayList{"mapList.remove -1"} << QByteArray("0\n") << QByteArray("0\n") << kMapList;
  QTest::newRow("remove nothing") << QByteArrayList{"mapList.remove"} << QByteArray("0\n")
                                  << QByteArray("0\n") << kMapList;
  QTest::newRow("next level") << QByteArrayList{"admin.runNextLevel"} << QByteArray("\n")
                              << QByteArray("1\n") << kMapList;
  // Three steps over three maps go 0, 1, 2 and back to 0.
  QTest::newRow("next level wraps")
      << QByteArrayList{"admin.runNextLevel", "admin.runNextLevel", "admin.runNextLevel"}
      << QByteArray("\n") << QByteArray("0\n") << kMapList;
  QTest::newRow("restart stays") << QByteArrayList{"admin.runNextLevel", "admin.restartMap"}
                                 << QByteArray("\n") << QByteArray("1\n") << kMapList;
  // The current index must keep pointing at the same map. After two steps it is 2, gulf_of_oman;
  // once entry 0 is removed, that map sits at 1, and so must the index.
  QTest::newRow("remove before current")
      << QByteArrayList{"admin.runNextLevel", "admin.runNextLevel", "mapList.remove 0"}
      << QByteArray("1\n") << QByteArray("1\n")
      << QByteArray("0: \"dalian_plant\" gpm_cq 64\n1: \"gulf_of_oman\" gpm_cq 32\n");
  // Here the current map itself goes, and no entry follows to take its place. Index 2 would now be
  // outside the list, so it becomes 1, the last one left.
  QTest::newRow("remove current at the end")
      << QByteArrayList{"admin.runNextLevel", "admin.runNextLevel", "mapList.remove 2"}
      << QByteArray("1\n") << QByteArray("1\n") << karkand + "1: \"dalian_plant\" gpm_cq 64\n";
  // Index 0 is removed three times because the remaining maps move up each time. With the list
  // empty the current index is -1, as in EmptyListings.
  QTest::newRow("remove all") << QByteArrayList{"mapList.remove 0", "mapList.remove 0",
                                                "mapList.remove 0"}
                              << QByteArray("1\n") << QByteArray("-1\n") << QByteArray("\n");
}

void TSimStateTest::MapRemoveAndCurrent() {
  QFETCH(QByteArrayList, commands);
  QFETCH(QByteArray, lastReply);
  QFETCH(QByteArray, current);
  QFETCH(QByteArray, list);
  TSession s;
  QByteArray reply;
  // Each reply overwrites the one before, so the comparison below sees the last command's alone. A
  // row with several commands says nothing about the earlier replies.
  for (const QByteArray& command : commands) reply = s.Exec(command);
  QCOMPARE(reply, lastReply);
  QCOMPARE(s.Exec("mapList.currentMap"), current);
  QCOMPARE(s.Exec("maplist.list"), list);
}

// These are the values a fresh game reports before anything sets them. Changing a default in the
// game means changing its row here too.
void TSimStateTest::SettingDefaults_data() {
  QTest::addColumn<QByteArray>("name");
  QTest::addColumn<QByteArray>("value");
  const QList<QPair<const char*, const char*>> defaults = {
      {"sv.startDelay", "15"},
      {"sv.spawnTime", "15"},
      {"sv.numPlayersNeededToStart", "2"},
      {"sv.manDownTime", "15"},
      {"sv.endDelay", "15"},
      {"sv.soldierFriendlyFire", "100"},
      {"sv.soldierSplashFriendlyFire", "100"},
      {"sv.vehicleFriendlyFire", "100"},
      {"sv.vehicleSplashFriendlyFire", "100"},
      {"sv.ticketRatio", "100"},
      {"sv.timeLimit", "0"},
      {"sv.roundsPerMap", "3"},
      {"sv.scoreLimit", "0"},
      {"sv.allowFreeCam", "0"},
      {"sv.allowExternalViews", "1"},
      {"sv.allowNoseCam", "1"},
      {"sv.hitIndicator", "1"},
      {"sv.tkPunishEnabled", "1"},
      {"sv.tkPunishByDefault", "0"},
      {"sv.tkNumPunishToKick", "3"},
      {"sv.votingEnabled", "1"},
      {"sv.voteTime", "90"},
      {"sv.minPlayersForVoting", "2"},
      {"sv.autoRecord", "0"},
      {"sv.autoBalanceTeam", "1"},
  };
  // The name serves as the row's tag as well, so a failure names the setting at once.
  for (const auto& [name, value] : defaults) {
    QTest::newRow(name) << QByteArray(name) << QByteArray(value);
  }
}

void TSimStateTest::SettingDefaults() {
  QFETCH(QByteArray, name);
  QFETCH(QByteArray, value);
  TSession s;
  QCOMPARE(s.Exec(name), value + '\n');
  // Asks again in lower case, since the names hold capitals and must be found either way.
  QCOMPARE(s.Exec(name.toLower()), value + '\n');
}

// Rows give a command, the query sent after it and the value that query must print, without its
// line feed.
void TSimStateTest::SettingChanges_data() {
  QTest::addColumn<QByteArray>("command");
  QTest::addColumn<QByteArray>("query");
  QTest::addColumn<QByteArray>("value");

  QTest::newRow("set") << QByteArray("sv.startDelay 20") << QByteArray("sv.startDelay")
                       << QByteArray("20");
  QTest::newRow("any case") << QByteArray("SV.STARTDELAY 21") << QByteArray("sv.startdelay")
                            << QByteArray("21");
  // Numbers print in their shortest form, so 15.0 comes back as 15 while 12.5 keeps its fraction.
  QTest::newRow("whole decimal") << QByteArray("sv.spawnTime 15.0") << QByteArray("sv.spawnTime")
                                 << QByteArray("15");
  QTest::newRow("decimal") << QByteArray("sv.spawnTime 12.5") << QByteArray("sv.spawnTime")
                           << QByteArray("12.5");
  // Output is limited to six significant digits: 1.23456789 is rounded to 1.23457.
  QTest::newRow("six digits") << QByteArray("sv.manDownTime 1.23456789")
                              << QByteArray("sv.manDownTime") << QByteArray("1.23457");
  // Friendly-fire values are pulled into 0 to 100 instead of being refused, so 150 is kept as 100
  // and -5 as 0.
  QTest::newRow("ff above 100") << QByteArray("sv.soldierFriendlyFire 150")
                                << QByteArray("sv.soldierFriendlyFire") << QByteArray("100");
  QTest::newRow("ff below 0") << QByteArray("sv.vehicleSplashFriendlyFire -5")
                              << QByteArray("sv.vehicleSplashFriendlyFire") << QByteArray("0");
  QTest::newRow("ff inside") << QByteArray("sv.vehicleFriendlyFire 35")
                             << QByteArray("sv.vehicleFriendlyFire") << QByteArray("35");
  // The end delay has a floor of 10 but no matching ceiling; 12 passes unchanged.
  QTest::newRow("end delay below 10")
      << QByteArray("sv.endDelay 3") << QByteArray("sv.endDelay") << QByteArray("10");
  QTest::newRow("end delay above 10")
      << QByteArray("sv.endDelay 12") << QByteArray("sv.endDelay") << QByteArray("12");
  // On/off settings keep 1 for any number other than 0, so a 5 does not come back as 5.
  QTest::newRow("boolean 5") << QByteArray("sv.allowFreeCam 5") << QByteArray("sv.allowFreeCam")
                             << QByteArray("1");
  QTest::newRow("boolean 0") << QByteArray("sv.autoBalanceTeam 0")
                             << QByteArray("sv.autoBalanceTeam") << QByteArray("0");
  // Whole-number settings cut the fraction off and do not round: 20.7 becomes 20.
  QTest::newRow("whole number setting")
      << QByteArray("sv.voteTime 20.7") << QByteArray("sv.voteTime") << QByteArray("20");
  // Text that is no number is read as 0; the old value is not kept.
  QTest::newRow("not a number") << QByteArray("sv.roundsPerMap abc")
                                << QByteArray("sv.roundsPerMap") << QByteArray("0");
  // A trailing blank is not a value, so this still counts as a query and leaves the setting alone.
  QTest::newRow("query with trailing blank")
      << QByteArray("sv.ticketRatio ") << QByteArray("sv.ticketRatio") << QByteArray("100");
}

void TSimStateTest::SettingChanges() {
  QFETCH(QByteArray, command);
  QFETCH(QByteArray, query);
  QFETCH(QByteArray, value);
  TSession s;
  const QByteArray reply = s.Exec(command);
  // Works out from the command which reply is due. A blank left after trimming means a value was
  // given, so the reply is an empty line; otherwise it was a query. "sv.ticketRatio " trims to one
  // word, so "100" with its line feed is expected.
  QCOMPARE(reply, command.trimmed().contains(' ') ? QByteArray("\n") : value + '\n');
  QCOMPARE(s.Exec(query), value + '\n');
}

// Every variable answers a query with one value line and a set with an empty line, and
// keeps what it was set to, in its own type.
void TSimStateTest::SettingsEverywhere_data() {
  QTest::addColumn<QByteArray>("name");
  QTest::addColumn<QByteArray>("value");   // what is sent
  QTest::addColumn<QByteArray>("stored");  // what a query then prints

  const QList<QByteArray> decimals = {"sv.startDelay", "sv.spawnTime", "sv.manDownTime",
                                      "sv.endDelay"};
  const QList<QByteArray> wholes = {"sv.numPlayersNeededToStart",
                                    "sv.soldierFriendlyFire",
                                    "sv.soldierSplashFriendlyFire",
                                    "sv.vehicleFriendlyFire",
                                    "sv.vehicleSplashFriendlyFire",
                                    "sv.ticketRatio",
                                    "sv.timeLimit",
                                    "sv.roundsPerMap",
                                    "sv.scoreLimit",
                                    "sv.tkNumPunishToKick",
                                    "sv.voteTime",
                                    "sv.minPlayersForVoting",
                                    "sv.maxPlayers"};
  const QList<QByteArray> booleans = {
      "sv.allowFreeCam",  "sv.allowExternalViews", "sv.allowNoseCam",
      "sv.hitIndicator",  "sv.tkPunishEnabled",    "sv.tkPunishByDefault",
      "sv.votingEnabled", "sv.autoRecord",         "sv.autoBalanceTeam"};
  // Makes sure no setting is forgotten: the 4 + 13 + 9 names listed above must add up to the
  // game's own count. A setting added to the game but not here fails at this point, before any row
  // is made.
  QCOMPARE(decimals.size() + wholes.size() + booleans.size(), TGameState::kSettingCount);
  // Joins name and case into the row's tag, such as "sv.endDelay decimal", so the same case can be
  // used for many settings without the tags colliding.
  const auto row = [](const QByteArray& name, const char* what, const QByteArray& value,
                      const QByteArray& stored) {
    QTest::addRow("%s %s", name.constData(), what) << name << value << stored;
  };
  // All three values lie above 10, so the floor of sv.endDelay does not interfere and it can share
  // these rows with the unclamped settings.
  for (const QByteArray& name : decimals) {
    row(name, "decimal", "37.25", "37.25");
    row(name, "whole decimal", "40.0", "40");
    row(name, "seven digits", "12.345678", "12.3457");
  }
  // Both values lie between 0 and 100, so the friendly-fire settings in this list pass through
  // their clamp unchanged.
  for (const QByteArray& name : wholes) {
    row(name, "whole", "37", "37");
    row(name, "decimal cut", "42.9", "42");
  }
  for (const QByteArray& name : booleans) {
    row(name, "on", "1", "1");
    row(name, "off", "0", "0");
    row(name, "any other number is on", "7", "1");
  }
  // Picks the four friendly-fire settings by position, indexes 1 to 4 of the list above.
  // Reordering that list, or inserting a name near its start, would apply the clamp rows to the
  // wrong settings.
  for (const QByteArray& name : wholes.mid(1, 4)) {
    row(name, "above 100", "101", "100");
    row(name, "below 0", "-1", "0");
    row(name, "edge 0", "0", "0");
    row(name, "edge 100", "100", "100");
  }
  // The floor is tested from both sides: 9.5 is raised to 10, while 10 itself stays.
  row("sv.endDelay", "below 10", "9.5", "10");
  row("sv.endDelay", "negative", "-20", "10");
  row("sv.endDelay", "edge 10", "10", "10");
  row("sv.endDelay", "large", "3600", "3600");
  // Only these are clamped.
  row("sv.startDelay", "below 10", "3", "3");
  row("sv.ticketRatio", "above 100", "250", "250");
  row("sv.spawnTime", "negative", "-2.5", "-2.5");
  // A negative zero must not show its sign in the reply.
  row("sv.spawnTime", "minus zero", "-0", "0");
  // With more than six digits before the point, the number switches to exponent form: 1234567
  // prints as 1.23457e+06.
  row("sv.spawnTime", "large", "1234567", "1.23457e+06");
  // How a console reads the value word: blanks separate words, a leading number counts.
  row("sv.startDelay", "blanks around", " 20 ", "20");
  row("sv.startDelay", "tab before", "\t21", "21");
  // Quotes around the value are taken off before it is read as a number.
  row("sv.startDelay", "quoted", "\"22\"", "22");
  // Reading stops at the first character that cannot belong to a number, so 23abc gives 23. With
  // no number at the start, as in "abc" below, the result is 0.
  row("sv.startDelay", "trailing letters", "23abc", "23");
  row("sv.startDelay", "exponent", "2.5e1", "25");
  row("sv.startDelay", "sign", "+24", "24");
  row("sv.startDelay", "not a number", "abc", "0");
  // 1e400 exceeds what a double can hold. It has to end up as 0, not as infinity, which a query
  // would otherwise print.
  row("sv.startDelay", "too large to hold", "1e400", "0");
  row("sv.voteTime", "second word ignored", "30 40", "30");
}

// A set is always answered with an empty line in these rows, even when the value was clamped or
// unreadable, so a client has to query to learn what was stored. SettingText returns the same text
// as the console, without the line feed.
void TSimStateTest::SettingsEverywhere() {
  QFETCH(QByteArray, name);
  QFETCH(QByteArray, value);
  QFETCH(QByteArray, stored);
  TSession s;
  QCOMPARE(s.Exec(name + ' ' + value), QByteArray("\n"));
  QCOMPARE(s.Exec(name), stored + '\n');
  QCOMPARE(s.Exec(name.toUpper()), stored + '\n');
  QCOMPARE(s.game.SettingText(name), stored);
}

// Two forms of the message are checked: argument is the rest of the line as sent, with quotes and
// trailing blanks, and text is what players would read.
void TSimStateTest::Chat_data() {
  QTest::addColumn<QByteArray>("command");
  QTest::addColumn<int>("team");  // -1: to all
  QTest::addColumn<QByteArray>("argument");
  QTest::addColumn<QByteArray>("text");

  QTest::newRow("team, as the client sends it")
      << QByteArray("game.sayTeam 1 \"|ccc| Admin: Bob - hello\"") << 1
      << QByteArray("\"|ccc| Admin: Bob - hello\"") << QByteArray("|ccc| Admin: Bob - hello");
  QTest::newRow("all") << QByteArray("game.sayAll \"Kicking Bob for Camping\"") << -1
                       << QByteArray("\"Kicking Bob for Camping\"")
                       << QByteArray("Kicking Bob for Camping");
  // Blanks before the argument are skipped. Those after the closing quote stay in argument but not
  // in text, while blanks between the quotes belong to the message.
  QTest::newRow("any case, blanks kept inside")
      << QByteArray("GAME.SAYALL   \"  two  blanks \"  ") << -1
      << QByteArray("\"  two  blanks \"  ") << QByteArray("  two  blanks ");
  // The team number and the blanks around it are taken off first, so neither form of the message
  // contains them.
  QTest::newRow("team 2, extra blanks")
      << QByteArray("game.sayteam  2   \"go\"") << 2 << QByteArray("\"go\"") << QByteArray("go");
  QTest::newRow("unquoted") << QByteArray("game.sayAll hello there") << -1
                            << QByteArray("hello there") << QByteArray("hello there");
  // Just the outer pair of quotes is removed; quotes within the message stay.
  QTest::newRow("quotes inside") << QByteArray("game.sayAll \"say \"hi\" now\"") << -1
                                 << QByteArray("\"say \"hi\" now\"")
                                 << QByteArray("say \"hi\" now");
  // Without a closing quote the opening one is still dropped, and the rest of the line is the
  // message.
  QTest::newRow("unclosed quote") << QByteArray("game.sayAll \"open end") << -1
                                  << QByteArray("\"open end") << QByteArray("open end");
  // Bytes above 0x7f must pass through unchanged. The literal is split before the "e", which is a
  // hex digit and would otherwise extend the \xdf escape.
  QTest::newRow("8-bit text") << QByteArray(
                                     "game.sayAll \"gr\xfc\xdf"
                                     "e\"")
                              << -1
                              << QByteArray(
                                     "\"gr\xfc\xdf"
                                     "e\"")
                              << QByteArray(
                                     "gr\xfc\xdf"
                                     "e");
  // An empty message is still recorded as a chat line, with empty text.
  QTest::newRow("empty") << QByteArray("game.sayAll \"\"") << -1 << QByteArray("\"\"")
                         << QByteArray();
}

void TSimStateTest::Chat() {
  QFETCH(QByteArray, command);
  QFETCH(int, team);
  QFETCH(QByteArray, argument);
  QFETCH(QByteArray, text);
  TSession s;
  QCOMPARE(s.Exec(command), QByteArray("\n"));
  // Has to come before first() below: on an empty list this check fails and leaves the test, so no
  // missing element is read.
  QCOMPARE(s.game.ChatLines().size(), 1);
  const TChatLine& line = s.game.ChatLines().first();
  // The data uses -1 for a message to all because its column is a plain int; the game records that
  // case as an empty optional.
  QCOMPARE(line.team, team < 0 ? std::nullopt : std::optional<int>(team));
  QCOMPARE(line.argument, argument);
  QCOMPARE(line.text, text);
}

// Goes through both switches in one session, because what matters is how each state follows from
// the one before.
void TSimStateTest::PauseAndRecorder() {
  TSession s;
  QVERIFY(!s.game.IsPaused());
  QCOMPARE(s.Exec("gameLogic.togglePause"), QByteArray("\n"));
  QVERIFY(s.game.IsPaused());
  QCOMPARE(s.Exec("GAMELOGIC.TOGGLEPAUSE"), QByteArray("\n"));
  QVERIFY(!s.game.IsPaused());
  // An extra word is ignored, and the toggle still counts. This is the third one, so the game is
  // paused again.
  s.Exec("gamelogic.togglepause extra");
  QVERIFY(s.game.IsPaused());

  QVERIFY(!s.game.IsRecording());
  // The trailing blank is not part of the demo's name, as the check of DemoName below shows.
  QCOMPARE(s.Exec("demo.recordDemo match_01 "), QByteArray("\n"));
  QVERIFY(s.game.IsRecording());
  QCOMPARE(s.game.DemoName(), QByteArray("match_01"));
  QCOMPARE(s.Exec("demo.stopRecording"), QByteArray("\n"));
  QVERIFY(!s.game.IsRecording());
  QCOMPARE(s.game.DemoName(), QByteArray("match_01"));  // the last one stays readable
  // Stopping when nothing is being recorded is harmless and gets the same reply.
  QCOMPARE(s.Exec("demo.stoprecording"), QByteArray("\n"));
  QVERIFY(!s.game.IsRecording());
  s.Exec("DEMO.RECORDDEMO final");
  QVERIFY(s.game.IsRecording());
  QCOMPARE(s.game.DemoName(), QByteArray("final"));
  // Neither touches the chat or the anti-cheat records.
  QVERIFY(s.game.ChatLines().isEmpty());
  QVERIFY(s.game.PunkBusterKicks().isEmpty() && s.game.PunkBusterScreenshots().isEmpty());
}

// Anti-cheat commands number players by slot, which is the player id plus one. Each row checks
// both the recorded argument and the effect on the player list, since a kick is recorded even when
// its slot matches nobody.
void TSimStateTest::AntiCheat_data() {
  QTest::addColumn<QByteArray>("command");
  QTest::addColumn<QByteArrayList>("kicks");
  QTest::addColumn<QByteArrayList>("screenshots");
  QTest::addColumn<QByteArray>("players");

  QTest::newRow("kick slot 8 is player 7") << QByteArray("PB_SV_Kick 8 0 Admin: Team killing")
                                           << QByteArrayList{"8 0 Admin: Team killing"}
                                           << QByteArrayList{} << kPlayer0 + kPlayer12 + kPlayer23;
  QTest::newRow("kick slot 1 is player 0, any case")
      << QByteArray("pb_sv_kick 1 5 \"Camping\"") << QByteArrayList{"1 5 \"Camping\""}
      << QByteArrayList{} << kPlayer7 + kPlayer12 + kPlayer23;
  // Slot 7 stands for id 6, which nobody has. Player 7 must stay, which would fail if the slot
  // were used as an id directly.
  QTest::newRow("kick slot 7 is nobody")
      << QByteArray("PB_SV_Kick 7 0 x") << QByteArrayList{"7 0 x"} << QByteArrayList{}
      << kPlayerList;
  // Slot 0 would be id -1, which no player has.
  QTest::newRow("kick slot 0 is nobody")
      << QByteArray("PB_SV_Kick 0 0 x") << QByteArrayList{"0 0 x"} << QByteArrayList{}
      << kPlayerList;
  // One less than this slot does not fit in a 32-bit int, so the step from slot to id must not be
  // done in a way that wraps round to some real id.
  QTest::newRow("kick the lowest int is nobody")
      << QByteArray("PB_SV_Kick -2147483648 0 x") << QByteArrayList{"-2147483648 0 x"}
      << QByteArrayList{} << kPlayerList;
  QTest::newRow("kick by name removes no one")
      << QByteArray("PB_SV_Kick Hawk 0 x") << QByteArrayList{"Hawk 0 x"} << QByteArrayList{}
      << kPlayerList;
  QTest::newRow("screenshot") << QByteArray("PB_SV_GetSs 13") << QByteArrayList{}
                              << QByteArrayList{"13"} << kPlayerList;
  // The argument is recorded from its first non-blank character to the end of the line, so the
  // quotes and the trailing blank are kept.
  QTest::newRow("screenshot, blanks kept")
      << QByteArray("pb_sv_getss  \"Ghost Rider\" ") << QByteArrayList{}
      << QByteArrayList{"\"Ghost Rider\" "} << kPlayerList;
}

void TSimStateTest::AntiCheat() {
  QFETCH(QByteArray, command);
  QFETCH(QByteArrayList, kicks);
  QFETCH(QByteArrayList, screenshots);
  QFETCH(QByteArray, players);
  TSession s;
  QCOMPARE(s.Exec(command), QByteArray("\n"));
  QCOMPARE(s.game.PunkBusterKicks(), kicks);
  QCOMPARE(s.game.PunkBusterScreenshots(), screenshots);
  QCOMPARE(s.Exec("admin.listPlayers"), players);
}

// Handle reports which listing, if any, a line asked for, so that its caller can treat listings
// specially. The kind follows the command as understood, whatever its case, framing, extra blanks
// or trailing carriage return.
void TSimStateTest::ListRequests_data() {
  QTest::addColumn<bool>("loggedIn");
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<TListKind>("kind");
  QTest::newRow("players") << true << QByteArray("exec admin.listPlayers") << TListKind::Players;
  QTest::newRow("players, lower case, framed") << true
                                               << QByteArray(
                                                      "\x02"
                                                      "exec admin.listplayers")
                                               << TListKind::Players;
  QTest::newRow("bans") << true << QByteArray("exec ADMIN.LISTBANNEDKEYS") << TListKind::Bans;
  QTest::newRow("maps") << true << QByteArray("exec  mapList.list\r") << TListKind::Maps;
  QTest::newRow("current map is no list")
      << true << QByteArray("exec mapList.currentMap") << TListKind::None;
  QTest::newRow("kick is no list")
      << true << QByteArray("exec admin.kickPlayer 7") << TListKind::None;
  // A line that was refused must not count as a listing, although its text names one. The same
  // goes for a console command sent without exec.
  QTest::newRow("not logged in") << false << QByteArray("exec admin.listPlayers")
                                 << TListKind::None;
  QTest::newRow("not after exec") << true << QByteArray("admin.listPlayers") << TListKind::None;
}

void TSimStateTest::ListRequests() {
  QFETCH(bool, loggedIn);
  QFETCH(QByteArray, line);
  QFETCH(TListKind, kind);
  // The fixture is not loaded here: the kind depends on the command and the login, not on the rows
  // the listing holds.
  TGameState game;
  TRconSession session(&game, kSeed, u"password"_s, false);
  if (loggedIn) session.Handle("login " + kDigest);
  QCOMPARE(session.Handle(line).list, kind);
}

// Rows of an endless listing look like the real thing and continue where the last batch
// stopped.
void TSimStateTest::EndlessRows_data() {
  // Each pattern describes one complete row including its line feed, so that EndlessRows can
  // repeat it for a whole batch.
  QTest::addColumn<TListKind>("kind");
  QTest::addColumn<QString>("row");
  QTest::addColumn<int>("linesPerRow");
  // Ids are padded to at least three characters, hence two blanks or digits followed by one or
  // more digits. A player takes two lines, the second with the key hash, which is why linesPerRow
  // is 2.
  QTest::newRow("players")
      << TListKind::Players
      << u"Id:[ 0-9]{2}[0-9]+ -  Player [0-9]+ is remote ip: [0-9.]+:[0-9]+ ->\n"
         " {9}CD-key hash: [0-9a-f]{32} \n"_s
      << 2;
  QTest::newRow("bans") << TListKind::Bans
                        << u"Key: [0-9a-f]{32} (Perm|Round|Time Left: [0-9]+)\n"_s << 1;
  QTest::newRow("maps") << TListKind::Maps << u"[0-9]+: \"[a-z0-9_]+\" gpm_cq (16|32|64)\n"_s << 1;
}

void TSimStateTest::EndlessRows() {
  QFETCH(TListKind, kind);
  QFETCH(QString, row);
  QFETCH(int, linesPerRow);
  // The Sim:: prefix is needed: inside this class the bare name means the test slot. Starting at
  // 995 makes the ten rows run to 1004, so the numbers grow from three to four digits within one
  // batch.
  const QByteArray rows = Sim::EndlessRows(kind, 995, 10);
  QCOMPARE(rows.count('\n'), 10 * linesPerRow);
  // Requires the batch to be ten such rows from start to end, with nothing between or after them.
  const QRegularExpression all(u"^(%1){10}$"_s.arg(row));
  QVERIFY2(all.match(QString::fromLatin1(rows)).hasMatch(), rows.constData());
  // Four rows from 995 end at 998, so the second call starts at 999. The joined pieces must equal
  // the single batch: rows depend on their index alone, not on how the listing was cut up.
  QCOMPARE(Sim::EndlessRows(kind, 995, 4) + Sim::EndlessRows(kind, 999, 6), rows);
  // Guards against rows that repeat: the next five must differ from the first five.
  QVERIFY(Sim::EndlessRows(kind, 0, 5) != Sim::EndlessRows(kind, 5, 5));
}

// The generated players have to include the awkward cases a client must parse, so the loop counts
// each kind and the test then demands at least one of each.
void TSimStateTest::GeneratedRoster() {
  const QList<TSimPlayer> roster = GenerateRoster(kMaxPlayers);
  QCOMPARE(roster.size(), kMaxPlayers);
  QSet<QByteArray> names;
  int tagged = 0, tagless = 0, bots = 0, withoutKey = 0, blanks = 0, dashes = 0;
  const QRegularExpression hash(u"^[0-9a-f]{32}$"_s);
  for (int i = 0; i < roster.size(); ++i) {
    const TSimPlayer& p = roster[i];
    QCOMPARE(p.id, i);
    names.insert(p.name);
    tagged += !p.clanTag.isEmpty();
    // Bots are left out of this count and of withoutKey, so that they cannot stand in for a human
    // player without a tag or a key.
    tagless += p.clanTag.isEmpty() && !p.bot;
    bots += p.bot;
    withoutKey += !p.bot && p.keyHash.isEmpty();
    blanks += p.name.contains(' ');
    dashes += p.name.contains('-');
    if (!p.keyHash.isEmpty()) {
      QVERIFY(hash.match(QString::fromLatin1(p.keyHash)).hasMatch());
    }
  }
  // A set drops duplicates, so equal sizes mean that all names differ.
  QCOMPARE(names.size(), roster.size());
  QVERIFY(tagged > 0 && tagless > 0 && bots > 0 && withoutKey > 0 && blanks > 0 && dashes > 0);

  // The same on every run, and a shorter roster is the start of a longer one.
  TGameState a, b;
  // The rosters are compared through their listings, which covers the fields a client sees.
  a.SetPlayers(GenerateRoster(10));
  b.SetPlayers(roster.first(10));
  QCOMPARE(a.ListPlayers(), b.ListPlayers());

  const QList<TSimPlayer> plain = DefaultRoster();
  QVERIFY(plain.size() >= 3);
  QCOMPARE(std::count_if(plain.begin(), plain.end(), [](const TSimPlayer& p) { return p.bot; }), 1);
}

// Uses enough bans to show up repeated keys and to include all three kinds of term.
void TSimStateTest::GeneratedBans() {
  constexpr int kCount = 3000;
  TGameState game;
  game.SetBans(GenerateBans(kCount));
  // Two separate calls must agree on the same entry, so the generator may not depend on a random
  // seed that changes.
  QCOMPARE(GenerateBans(kCount)[1234].key, game.Bans()[1234].key);
  const QList<QByteArray> lines = game.ListBannedKeys().split('\n');
  // Each row ends in a line feed, so splitting leaves one more piece than there are bans, and that
  // last piece is empty.
  QCOMPARE(lines.size(), kCount + 1);
  QVERIFY(lines.last().isEmpty());
  // The time left must start with a digit from 1 to 9, which rules out 0 and padded numbers.
  const QRegularExpression row(u"^Key: ([0-9a-f]{32}) (Perm|Round|Time Left: [1-9][0-9]*)$"_s);
  QSet<QString> keys;
  QSet<QString> kinds;
  for (int i = 0; i < kCount; ++i) {
    const auto match = row.match(QString::fromLatin1(lines[i]));
    QVERIFY2(match.hasMatch(), lines[i].constData());
    keys.insert(match.captured(1));
    // Cut to four letters so that all timed bans fall together: "Time Left: 600" and "Time Left:
    // 30" both become "Time", and "Round" becomes "Roun", as spelled in the check below.
    kinds.insert(match.captured(2).left(4));
  }
  QCOMPARE(keys.size(), kCount);
  QCOMPARE(kinds, (QSet<QString>{u"Perm"_s, u"Roun"_s, u"Time"_s}));
}

void TSimStateTest::GeneratedRotation() {
  TSession s;
  s.game.SetRotation(GenerateRotation(30), 0);
  const QList<QByteArray> lines = s.Exec("maplist.list").split('\n');
  // Thirty rows plus the empty piece after the last line feed.
  QCOMPARE(lines.size(), 31);
  QCOMPARE(lines[0], QByteArray("0: \"strike_at_karkand\" gpm_cq 64"));
  QCOMPARE(lines[29].left(4), QByteArray("29: "));
  // Every generated entry must be one the server itself would accept.
  TSession other;
  // The second game starts with an empty rotation and takes the entries one by one through
  // mapList.append, which checks map, mode and size. A generated combination it does not know
  // would answer 0.
  other.game.SetRotation({}, 0);
  for (const TSimMap& map : s.game.Rotation()) {
    QCOMPARE(other.Exec("mapList.append " + map.name + ' ' + map.mode + ' ' +
                        QByteArray::number(map.size)),
             QByteArray("1\n"));
  }
}

// Rows give the content of a players file and either the listing it leads to or a part of the
// error it must cause. The errors name the line, so the rows also pin down how lines are counted.
void TSimStateTest::PlayersFile_data() {
  QTest::addColumn<QByteArray>("content");
  QTest::addColumn<QString>("error");  // empty: accepted
  QTest::addColumn<QByteArray>("listing");

  // The macro is a string literal holding the data directory, and the compiler joins it with the
  // text that follows.
  QFile shipped(QString::fromUtf8(KORVANE_TEST_DATA "/sim/players.txt"));
  QVERIFY(shipped.open(QIODevice::ReadOnly));
  const QByteArray good = shipped.readAll();
  // The file on disk must produce exactly the fixture's player list, so a change to one has to be
  // made in the other.
  QTest::newRow("test data") << good << QString() << kPlayerList;
  QByteArray crlf = good;
  crlf.replace("\n", "\r\n");
  QTest::newRow("CR LF") << crlf << QString() << kPlayerList;
  // A line starting with # is skipped. A file with no players is valid and gives an empty listing.
  QTest::newRow("empty") << QByteArray("# nobody\n") << QString() << QByteArray("\n");
  // The fields are id, tag, name, address and key hash. The last may be left out, and the listing
  // then has no key-hash line for that player.
  QTest::newRow("four fields") << QByteArray("3|TAG|A b-c|203.0.113.1:5\n") << QString()
                               << QByteArray("Id:  3 - TAG A b-c is remote ip: 203.0.113.1:5\n");
  QTest::newRow("bad id") << QByteArray("x||Bob|203.0.113.1:5|\n") << u"line 1"_s << QByteArray();
  QTest::newRow("id too big") << QByteArray("\n256||Bob|bot|\n") << u"line 2"_s << QByteArray();
  QTest::newRow("id twice") << QByteArray("1||Bob|bot|\n1||Ann|bot|\n") << u"line 2"_s
                            << QByteArray();
  QTest::newRow("too few fields") << QByteArray("1|Bob|bot\n") << u"line 1"_s << QByteArray();
  // A name of nothing but blanks counts as empty. The address is required too, as the next row
  // shows; bots have the word "bot" in that place.
  QTest::newRow("empty name") << QByteArray("1|TAG| |bot|\n") << u"line 1"_s << QByteArray();
  QTest::newRow("no address") << QByteArray("1||Bob||\n") << u"line 1"_s << QByteArray();
  QByteArray many;
  // The loop includes kMaxPlayers itself, so ids 0 to 64 make 65 rows. The first 64 are accepted,
  // and the error must name the 65th line.
  for (int i = 0; i <= kMaxPlayers; ++i) many += QByteArray::number(i) + "||P|bot|\n";
  QTest::newRow("65 players") << many << u"line 65"_s << QByteArray();
}

void TSimStateTest::PlayersFile() {
  QFETCH(QByteArray, content);
  QFETCH(QString, error);
  QFETCH(QByteArray, listing);
  // The directory and the file in it are deleted when this object goes out of scope, also when a
  // check fails and returns early.
  QTemporaryDir dir;
  QFile file(dir.filePath(u"players.txt"_s));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(content);
  // Closing flushes the buffered content to disk; Setup opens the file by its path and could
  // otherwise find it empty or cut short.
  file.close();

  TSimOptions options;
  options.playersFile = file.fileName();
  TGameState game;
  QString message;
  // The result must agree with whether the row expects an error. The listing is compared for
  // accepted files, and the message for refused ones.
  QCOMPARE(game.Setup(options, &message), error.isEmpty());
  if (error.isEmpty()) {
    QCOMPARE(game.ListPlayers(), listing);
  } else {
    QVERIFY2(message.contains(error), qPrintable(message));
  }
}

// Parses a command line holding nothing but the program name, then sets up a game from the
// untouched options, so both the defaults and what the game makes of them are covered.
void TSimStateTest::OptionsDefaults() {
  TSimOptions options;
  QString error;
  QVERIFY(ParseSimArguments({u"korvane-sim"_s}, &options, &error));
  QCOMPARE(options.host, u"127.0.0.1"_s);
  QCOMPARE(options.port, quint16(4711));
  QCOMPARE(options.password, u"password"_s);
  QVERIFY(options.seed.isEmpty());
  // -1 means the option was not given. It cannot be 0, because OptionsAll passes 0 as a real value
  // for drop-after.
  QCOMPARE(options.dropAfter, qint64(-1));
  QCOMPARE(options.stallAfter, qint64(-1));
  QVERIFY(!options.garbage && !options.endlessLists);
  // Here too -1 stands for "not given", and Setup then picks its own roster and rotation, as
  // checked below. An explicit 0 is a valid choice; OptionsAll uses it for the maps.
  QCOMPARE(options.players, -1);
  QCOMPARE(options.maps, -1);
  QVERIFY(!options.coalesce && !options.modManager && !options.showHelp);
  QVERIFY(!options.laterPassword && !options.pace && !options.control);
  // The option itself is empty, and Pace() supplies the stock pace in its place.
  QCOMPARE(options.Pace(), TPace::Stock);

  TGameState game;
  QVERIFY(game.Setup(options, &error));
  QCOMPARE(game.Players().size(), DefaultRoster().size());
  QCOMPARE(game.Rotation().size(), 3);
  QCOMPARE(game.CurrentMap(), 0);
  QVERIFY(game.Bans().empty());
}

void TSimStateTest::OptionsAll() {
  // Mixes the two ways to give a value, "--port=0" and a separate word. The password is an empty
  // separate word, which must be taken as its value and not skipped.
  const QStringList args = {u"korvane-sim"_s,
                            u"--host"_s,
                            u"127.0.0.2"_s,
                            u"--port=0"_s,
                            u"--password"_s,
                            QString(),
                            u"--seed"_s,
                            u"PXYHKqLrFfENvONV"_s,
                            u"--transcript"_s,
                            u"/tmp/t.txt"_s,
                            u"--chunk"_s,
                            u"3"_s,
                            u"--coalesce"_s,
                            u"--delay"_s,
                            u"250"_s,
                            u"--drop-after"_s,
                            u"0"_s,
                            u"--stall-after"_s,
                            u"77"_s,
                            u"--garbage"_s,
                            u"--endless-list"_s,
                            u"--players"_s,
                            u"64"_s,
                            u"--bans"_s,
                            u"1000000"_s,
                            u"--maps"_s,
                            u"0"_s,
                            u"--modmanager"_s,
                            u"--later-password"_s,
                            u"two words"_s,
                            u"--pace"_s,
                            u"stock"_s,
                            u"--control"_s};
  TSimOptions options;
  QString error;
  QVERIFY2(ParseSimArguments(args, &options, &error), qPrintable(error));
  QCOMPARE(options.host, u"127.0.0.2"_s);
  QCOMPARE(options.port, quint16(0));
  // An empty password that was asked for must not be replaced by the default "password".
  QVERIFY(options.password.isEmpty());
  QCOMPARE(options.seed, QByteArray("PXYHKqLrFfENvONV"));
  QCOMPARE(options.transcriptPath, u"/tmp/t.txt"_s);
  QCOMPARE(options.chunk, 3);
  QVERIFY(options.coalesce);
  QCOMPARE(options.delayMs, 250);
  QCOMPARE(options.dropAfter, qint64(0));
  QCOMPARE(options.stallAfter, qint64(77));
  QVERIFY(options.garbage && options.endlessLists);
  QCOMPARE(options.players, 64);
  QCOMPARE(options.bans, 1000000);
  QCOMPARE(options.maps, 0);
  QVERIFY(options.modManager);
  QCOMPARE(options.laterPassword, std::optional<QString>(u"two words"_s));
  QCOMPARE(options.Pace(), TPace::Stock);
  QVERIFY(options.control);

  // The options object is reused with its earlier values, so showHelp is the one field worth
  // checking after this call.
  QVERIFY(ParseSimArguments({u"korvane-sim"_s, u"--help"_s}, &options, &error));
  QVERIFY(options.showHelp);
  QVERIFY(SimUsage().contains(u"--players-file"_s));
}

// Each row is a command line the parser must refuse. Several sit just past a limit, such as port
// 65536 or 65 players.
void TSimStateTest::OptionsRejected_data() {
  QTest::addColumn<QStringList>("args");
  // Puts the program name in front, since the parser expects it as the first argument. Without it
  // the tested option would stand in that place.
  const auto row = [](const char* name, QStringList args) {
    args.prepend(u"korvane-sim"_s);
    QTest::newRow(name) << args;
  };
  row("unknown option", {u"--bogus"_s});
  row("stray argument", {u"4711"_s});
  row("port not a number", {u"--port"_s, u"abc"_s});
  row("port too big", {u"--port"_s, u"65536"_s});
  row("port missing", {u"--port"_s});
  // The host has to be a numeric address; a host name is not looked up.
  row("host not an address", {u"--host"_s, u"example"_s});
  row("seed with blank", {u"--seed"_s, u"abc def"_s});
  row("empty seed", {u"--seed"_s, QString()});
  // The smallest chunk must be above 0, as pieces of no bytes would never get a reply across.
  row("chunk 0", {u"--chunk"_s, u"0"_s});
  row("negative delay", {u"--delay"_s, u"-1"_s});
  row("negative drop", {u"--drop-after"_s, u"-5"_s});
  row("stall not a number", {u"--stall-after"_s, u"ten"_s});
  // -1 is the default kept for "not given", yet it is refused as a typed value. Leaving the option
  // out is the way to have no stall.
  row("negative stall", {u"--stall-after"_s, u"-1"_s});
  // An option that is a plain switch takes no value, not even one that looks like "on".
  row("garbage with a value", {u"--garbage=1"_s});
  row("65 players", {u"--players"_s, u"65"_s});
  // Both options decide who is on the server, so they exclude each other, even though each is
  // valid alone.
  row("players twice over", {u"--players"_s, u"3"_s, u"--players-file"_s, u"x.txt"_s});
  row("negative bans", {u"--bans"_s, u"-1"_s});
  row("maps not a number", {u"--maps"_s, u"three"_s});
  row("unknown pace", {u"--pace"_s, u"fast"_s});
  // Pace names are matched exactly, unlike console names.
  row("pace in capitals", {u"--pace"_s, u"STOCK"_s});
  row("control with a value", {u"--control=1"_s});
}

void TSimStateTest::OptionsRejected() {
  QFETCH(QStringList, args);
  TSimOptions options;
  QString error;
  QVERIFY(!ParseSimArguments(args, &options, &error));
  // A refusal without a text would leave the user with no reason, so the message must be filled in
  // too.
  QVERIFY(!error.isEmpty());
}

// Bytes from blank to tilde are written as they are, except the backslash, which is doubled. The
// rest become \x and two lower-case hex digits, so a transcript line stays printable and can be
// read back without doubt.
void TSimStateTest::TranscriptEscape_data() {
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<QByteArray>("escaped");
  QTest::newRow("plain") << QByteArray("exec admin.listPlayers")
                         << QByteArray("exec admin.listPlayers");
  QTest::newRow("frame") << QByteArray("\x02login 0123") << QByteArray("\\x02login 0123");
  QTest::newRow("backslash") << QByteArray("a\\b") << QByteArray("a\\\\b");
  // This is why the backslash is doubled: the four typed characters \x02 come out as \\x02, while
  // the single byte 2 in the "frame" row comes out as \x02.
  QTest::newRow("escaped-looking text") << QByteArray("\\x02") << QByteArray("\\\\x02");
  QTest::newRow("CR") << QByteArray("exec x\r") << QByteArray("exec x\\x0d");
  // Checks both edges: blank and tilde stay, and their outer neighbours 0x1f and 0x7f are escaped.
  QTest::newRow("edges of printable") << QByteArray(" ~\x1f\x7f") << QByteArray(" ~\\x1f\\x7f");
  // The length is given because the data starts with a NUL; without it the literal would be taken
  // as an empty string.
  QTest::newRow("NUL and high bytes")
      << QByteArray("\x00\x80\xff\xAB", 4) << QByteArray("\\x00\\x80\\xff\\xab");
  QTest::newRow("tab and quote") << QByteArray("\t\"") << QByteArray("\\x09\"");
  QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TSimStateTest::TranscriptEscape() {
  QFETCH(QByteArray, line);
  QFETCH(QByteArray, escaped);
  QCOMPARE(EscapeTranscriptLine(line), escaped);
}

// Random arguments to every command must never crash the console or break its state.
void TSimStateTest::ConsoleSurvivesGarbage() {
  // The empty name at the end produces lines that have no command, or whose first word is one of
  // the arguments.
  const QByteArrayList names = {"admin.listPlayers",
                                "admin.kickPlayer",
                                "admin.banPlayerKey",
                                "admin.listBannedKeys",
                                "admin.addKeyToBanList",
                                "admin.removeKeyFromBanList",
                                "admin.clearBanList",
                                "mapList.append",
                                "mapList.remove",
                                "maplist.list",
                                "mapList.currentMap",
                                "admin.runNextLevel",
                                "sv.endDelay",
                                "sv.allowFreeCam",
                                "game.sayTeam",
                                "demo.recordDemo",
                                "PB_SV_Kick",
                                ""};
  // Chosen to upset the parsing: numbers too large for an int or a double, "nan", lone and empty
  // quotes, an empty word, control bytes and bytes that are not valid UTF-8, mixed with words that
  // are valid for some commands.
  const QByteArrayList words = {"0",         "7",     "-1",   "99999999999999999999",
                                "perm",      "round", "\"",   "\"\"",
                                "1e400",     "nan",   "",     "gpm_cq",
                                "kubra_dam", "\t",    "\x04", "\x02",
                                "\xff\xfe",  "0x10"};
  // A fixed seed makes each run send the same lines, so a failure can be repeated.
  QRandomGenerator random(20240611);
  TSession s;
  for (int i = 0; i < 20000; ++i) {
    QByteArray line = names[random.bounded(names.size())];
    // Adds 0 to 4 words. About one gap in three is two blanks wide, and about one word in four is
    // made of random bytes instead of being taken from the list.
    for (int w = random.bounded(5); w > 0; --w) {
      line += random.bounded(3) == 0 ? "  " : " ";
      if (random.bounded(4) == 0) {
        // The upper bound is exclusive, so a random word has 1 to 7 bytes, each of any value
        // including NUL and line feed.
        for (int b = random.bounded(1, 8); b > 0; --b) line += char(random.bounded(256));
      } else {
        line += words[random.bounded(words.size())];
      }
    }
    // Calls the console directly, past the login and the framing of the session, which would hide
    // the raw reply.
    const TConsoleReply reply = s.game.RunConsole(line);
    // The rule the rcon layer builds on: output is empty or ends in a line feed, unless it is
    // marked verbatim and is to be sent as it stands.
    QVERIFY(reply.verbatim || reply.output.isEmpty() || reply.output.endsWith('\n'));
    // Kicks and bans would soon empty the server and leave the player commands nothing to act on,
    // so the roster is put back every 97 lines.
    if (i % 97 == 0) s.game.SetPlayers(Roster());
  }
  // After all the lines no two players may share an id: a repeated id would make the set smaller
  // than the list.
  QSet<int> ids;
  for (const TSimPlayer& p : s.game.Players()) ids.insert(p.id);
  QCOMPARE(ids.size(), s.game.Players().size());
  const int current = s.game.CurrentMap();
  // The current index must be -1 for an empty rotation and otherwise lie within it, however many
  // maps were added, removed or stepped through.
  QVERIFY(s.game.Rotation().isEmpty() ? current == -1
                                      : current >= 0 && current < s.game.Rotation().size());
  // The floor of 10 has to hold for whatever was sent, "nan" included. A stored NaN would fail
  // here as well, since comparing it with 10 gives false.
  const QByteArray endDelay = s.game.SettingText("sv.endDelay");
  QVERIFY2(endDelay.toDouble() >= 10, endDelay.constData());
}

// Runs the tests with a core application and no display. The moc file included after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TSimStateTest)
#include "tst_simstate.moc"
