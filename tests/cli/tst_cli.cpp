// korvane-cli end to end: the real program against korvane-sim child processes.

#include "config/savedconnections.h"
#include "rcon/wire.h"
#include "support/clirunner.h"
#include "support/simprocess.h"
#include "support/terminalsession.h"
#include "support/testfiles.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Empty parts are dropped, so the line break at the end of the output adds no entry: "a\nb\n"
// gives two lines, not three. Blank lines inside the output vanish too, so a count taken from this
// result covers lines with text.
QStringList Lines(const QByteArray& bytes) {
  return QString::fromUtf8(bytes).split(u'\n', Qt::SkipEmptyParts);
}

// A port nobody listens on: taken, then freed.
quint16 FreePort() {
  // Port 0 makes the system pick a free port. It is read before close(), because a server that is
  // not listening reports port 0.
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  const quint16 port = server.serverPort();
  server.close();
  return port;
}

// The roster the simulator is given, and what --json must give back.
struct TRosterPlayer {
  // A bot carries neither address nor hash, a player may lack a clan tag or a hash, and an absent
  // text is an empty string.
  int id;
  QString tag, name, address, hash;
  bool bot;
};
// The rows cover the awkward cases: ids of one to three digits, including 0; no tag; a bot; quotes
// and a backslash in a name; and " - " inside a name, the separator the raw listing uses itself.
// The tests rely on details here: 7 is kicked, the hash of row 0 must turn up among the bans, and
// 99 must stay unused because it stands for a player who is not found. CheckRoster compares by
// position, so the order counts as well.
const QList<TRosterPlayer> kRoster = {
    {0, u"[KRV]"_s, u"Sgt Pepper"_s, u"203.0.113.5:56036"_s, u"0ceccae0be0de2e33147d89b5c0f2233"_s,
     false},
    {7, QString(), u"Viper-1"_s, u"198.51.100.7:49152"_s, u"2a2b2c2d2e2f30313233343536373839"_s,
     false},
    {12, QString(), u"Hawk"_s, QString(), QString(), true},
    {23, u"=DOG="_s, u"Ghost \"Rider\" \\ x"_s, u"203.0.113.9:1024"_s, QString(), false},
    {101, u"[-=A=-]"_s, u"Jean - Luc"_s, u"10.0.0.1:1"_s, u"ffffffffffffffffffffffffffffffff"_s,
     false},
};

// Writes one line per player with the fields parted by "|", so no field may contain that
// character. The bot becomes "12||Hawk|bot|": an empty tag, the word bot where the address would
// be, and an empty hash.
QByteArray RosterFile() {
  QByteArray text = "# id|clan tag|name|ip:port or bot|CD-key hash\n";
  for (const TRosterPlayer& p : kRoster)
    text += (QString::number(p.id) + u'|' + p.tag + u'|' + p.name + u'|' +
             (p.bot ? u"bot"_s : p.address) + u'|' + p.hash + u'\n')
                .toUtf8();
  return text;
}

// korvane-cli on a terminal, its environment set as RunCli sets a run's.
void SetRunEnv(TTerminalSession& cli, const TCliRun& env) {
  // A run without a password passes no value, which is different from passing an empty one.
  // PasswordFromTerminal depends on this to be asked for the password.
  cli.SetEnv("KORVANE_PASSWORD",
             env.password ? std::optional<QByteArray>(env.password->toUtf8()) : std::nullopt);
  // An empty configHome is replaced by a folder that is not meant to exist, so that the
  // settings.ini of whoever runs the tests does not change the outcome.
  cli.SetEnv("XDG_CONFIG_HOME",
             (env.configHome.isEmpty() ? u"/nonexistent/korvane-test"_s : env.configHome).toUtf8());
}

}  // namespace

// Qt Test calls the private slots: initTestCase once, then init and cleanup around each test
// function and each of its data rows. Every row therefore meets a freshly started m_sim with three
// bans, the roster's players and an empty transcript, and may change them freely. Tests that need
// other simulator options start a local TSimProcess next to it.
class TCliTest : public QObject {
  Q_OBJECT

 private:
  // Shared by all tests of the run and removed with the object. Files are told apart by name
  // alone, and a second Write to the same name replaces the first.
  QTemporaryDir m_dir;
  TSimProcess m_sim;
  QString m_rosterPath;

  // Gives back the full path, or an empty string when the file cannot be opened. The QFile is
  // closed on return, which flushes it, so a child process started afterwards reads the whole
  // content.
  QString Write(const QString& name, const QByteArray& content) {
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return QString();
    file.write(content);
    return path;
  }

  // Starts a simulator with the password that Run and most other runs use, then adds the extra
  // options. It returns a bool instead of checking by itself, because QVERIFY only leaves the
  // function it stands in; callers wrap the call in QVERIFY. The process's own error text is
  // logged, as the failed check would show no more than the expression.
  bool StartSim(TSimProcess& sim, const QStringList& extra = {}) {
    if (sim.Start(QStringList{u"--password"_s, u"s3cret pw"_s} + extra)) return true;
    qWarning() << sim.ErrorText();
    return false;
  }

  static QString Port(const TSimProcess& sim) { return QString::number(sim.Port()); }

  QStringList HostArgs(const TSimProcess& sim) const {
    return {u"--host"_s, u"127.0.0.1"_s, u"--port"_s, QString::number(sim.Port())};
  }

  TCliResult Run(const QStringList& commands) {
    // The address goes ahead of the commands, so it is still read as options when the commands
    // begin with "--", as in one of the "say" rows.
    return RunCli(HostArgs(m_sim) + commands, WithPassword(u"s3cret pw"_s));
  }

  // Compares a --json players array with the roster, field by field.
  void CheckRoster(const QJsonArray& players) {
    // The sizes are compared first, so that the indexing below stays in range. A failed QCOMPARE
    // leaves this helper and marks the test as failed, but the calling test function goes on.
    QCOMPARE(players.size(), kRoster.size());
    for (qsizetype i = 0; i < kRoster.size(); ++i) {
      const QJsonObject got = players[i].toObject();
      const TRosterPlayer& want = kRoster[i];
      // The default of -1 matters because 0 is a real id: a missing or non-numeric "id" would
      // otherwise pass as the first player.
      QCOMPARE(got[u"id"_s].toInt(-1), want.id);
      QCOMPARE(got[u"clanTag"_s].toString(), want.tag);
      QCOMPARE(got[u"name"_s].toString(), want.name);
      // An absent or null value also reads as an empty string here, so for the bot this accepts an
      // empty address as well as none.
      QCOMPARE(got[u"address"_s].toString(), want.address);
      QCOMPARE(got[u"keyHash"_s].toString(), want.hash);
      // The default is the opposite of the wanted value, so a missing "bot" field fails for
      // players and bots alike.
      QCOMPARE(got[u"bot"_s].toBool(!want.bot), want.bot);
    }
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(m_dir.isValid());
    // Written once, before the first init, which hands the path to each simulator it starts.
    m_rosterPath = Write(u"roster.txt"_s, RosterFile());
    // What the runs record goes to a store of the test's own, never the user's.
    qputenv("KORVANE_STORE", m_dir.filePath(u"korvane.db"_s).toLocal8Bit());
  }

  void init() {
    // The three generated bans are counted on later: JsonMatchesTheRoster expects exactly three,
    // and KickAndBanChangeTheLists expects four after adding one.
    QVERIFY(StartSim(m_sim, {u"--players-file"_s, m_rosterPath, u"--bans"_s, u"3"_s}));
  }

  // Qt Test also calls this after a failed test, so a simulator does not outlive the row it was
  // started for.
  void cleanup() { m_sim.Stop(); }

  // Each named command: what reaches the server, and what is printed.
  void NamedCommands_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("sent");  // as the simulator's transcript writes it
    // Lines that must be among the output; others may stand beside them. An empty list checks no
    // output at all, only the exit code and what was sent.
    QTest::addColumn<QStringList>("printed");
    // A column as wide as its longest text, the ids to the right, "-" for what is not listed.
    QTest::newRow("players, a table")
        << QStringList{u"players"_s} << u"\\x02exec admin.listplayers"_s
        << QStringList{
               u" ID  NAME                     ADDRESS             KEY HASH"_s,
               u"  0  [KRV] Sgt Pepper         203.0.113.5:56036   0ceccae0be0de2e33147d89b5c0f2233"_s,
               u"  7  Viper-1                  198.51.100.7:49152  2a2b2c2d2e2f30313233343536373839"_s,
               u" 12  Hawk                     bot                 -"_s,
               u" 23  =DOG= Ghost \"Rider\" \\ x  203.0.113.9:1024    -"_s,
               u"101  [-=A=-] Jean - Luc       10.0.0.1:1          ffffffffffffffffffffffffffffffff"_s};
    // The raw listing keeps the server's own wording, bots included, where the table shows "bot"
    // and "-" in the columns.
    QTest::newRow("players, raw") << QStringList{u"--raw"_s, u"players"_s}
                                  << u"\\x02exec admin.listplayers"_s
                                  << QStringList{
                                         u"Id:  0 - [KRV] Sgt Pepper is remote ip: "
                                         "203.0.113.5:56036 ->"_s,
                                         u"Id: 12 -  Hawk is local. is an AI bot."_s};
    QTest::newRow("raw console command")
        << QStringList{u"exec admin.listPlayers"_s} << u"\\x02exec admin.listPlayers"_s
        << QStringList{u"Id: 12 -  Hawk is local. is an AI bot."_s};
    // The banned keys are generated by the simulator, so no line is expected here; the JSON tests
    // look into the list itself.
    QTest::newRow("bans") << QStringList{u"bans"_s} << u"\\x02exec admin.listBannedKeys"_s
                          << QStringList{};
    QTest::newRow("maps") << QStringList{u"maps"_s} << u"\\x02exec maplist.list"_s
                          << QStringList{u"0: \"strike_at_karkand\" gpm_cq 64"_s};
    // The kick is answered before the list is asked for, so the player is gone from it.
    QTest::newRow("kick") << QStringList{u"kick 7"_s, u"players"_s}
                          << u"\\x02exec admin.kickplayer 7"_s << QStringList{};
    QTest::newRow("ban perm") << QStringList{u"ban 0 perm"_s}
                              << u"\\x02exec admin.banplayerkey 0 perm"_s << QStringList{};
    QTest::newRow("ban round") << QStringList{u"ban 7 round"_s}
                               << u"\\x02exec admin.banplayerkey 7 round"_s << QStringList{};
    // Two blanks between the words must survive. They do because the whole command is one
    // argument, which is passed on without being split and joined again. The text goes out quoted,
    // behind the "|ccc| " prefix.
    QTest::newRow("say") << QStringList{u"say hello  all"_s}
                         << u"\\x02exec game.sayAll \"|ccc| hello  all\""_s << QStringList{};
    QTest::newRow("say after --, starting with -")
        << QStringList{u"--"_s, u"say -5 points"_s}
        << u"\\x02exec game.sayAll \"|ccc| -5 points\""_s << QStringList{};
    // This one command asks for many settings; the transcript is checked for one of them and the
    // output for four.
    QTest::newRow("settings") << QStringList{u"settings"_s} << u"\\x02exec sv.autoBalanceTeam"_s
                              << QStringList{u"sv.startDelay 15"_s, u"sv.endDelay 15"_s,
                                             u"sv.allowFreeCam 0"_s, u"sv.autoBalanceTeam 1"_s};
    // The name is given without "sv." and goes out with it. Reading it back with a raw command
    // prints the bare value, while "settings" prints name and value.
    QTest::newRow("set, then read back") << QStringList{u"set endDelay 25"_s, u"exec sv.endDelay"_s}
                                         << u"\\x02exec sv.endDelay 25"_s << QStringList{u"25"_s};
  }

  void NamedCommands() {
    QFETCH(QStringList, args);
    QFETCH(QString, sent);
    QFETCH(QStringList, printed);
    const TCliResult result = Run(args);
    // The exit code is checked first, with the program's error output as the message, since a
    // failed run would make the checks below fail without a reason.
    QVERIFY2(result.code == 0, result.err.constData());
    // This asks for a whole entry of the list, with case counting, so "listplayers" and
    // "listPlayers" are different commands here. The expected texts hold a backslash followed by
    // x02, as the transcript spells the control byte, not the byte itself.
    QVERIFY(m_sim.Transcript().contains(sent));
    const QStringList lines = Lines(result.out);
    for (const QString& line : printed) QVERIFY2(lines.contains(line), qPrintable(line));
  }

  void KickAndBanChangeTheLists() {
    const TCliResult result =
        Run({u"kick 7"_s, u"ban 0 perm"_s, u"--json"_s, u"players"_s, u"bans"_s});
    QCOMPARE(result.code, 0);
    // With --json each command prints one object on one line, in the order given: kick, ban,
    // players, bans. Trimming removes the last line break, which would otherwise give an empty
    // fifth piece.
    const QList<QByteArray> objects = result.out.trimmed().split('\n');
    QCOMPARE(objects.size(), 4);
    const QJsonArray players = QJsonDocument::fromJson(objects[2]).object()[u"players"_s].toArray();
    for (const QJsonValue& player : players) QVERIFY(player.toObject()[u"id"_s].toInt() != 7);
    const QJsonArray bans = QJsonDocument::fromJson(objects[3]).object()[u"bans"_s].toArray();
    // Three bans from init and the one just added, which is expected at the end of the list.
    QCOMPARE(bans.size(), 4);
    // The command names the player by id 0, but the ban list holds the key hash, so the server
    // must have looked it up in the roster.
    QCOMPARE(bans.last().toObject()[u"key"_s].toString(), kRoster[0].hash);
    QCOMPARE(bans.last().toObject()[u"kind"_s].toString(), u"perm"_s);
  }

  void SettingsAreTheTwentyFive() {
    const TCliResult result = Run({u"settings"_s});
    QCOMPARE(result.code, 0);
    const QStringList lines = Lines(result.out);
    // One line per setting. A setting added to or taken from the command's output changes this
    // number.
    QCOMPARE(lines.size(), 25);
    for (const QString& line : lines) QVERIFY2(line.startsWith(u"sv."_s), qPrintable(line));
  }

  void ScriptWithComments_data() {
    QTest::addColumn<bool>("fromStdin");
    QTest::newRow("file") << false;
    QTest::newRow("standard input") << true;
  }

  void ScriptWithComments() {
    QFETCH(bool, fromStdin);
    // Covers a comment at the start of a line, an empty line, an indented comment, and a "#"
    // inside a command, which belongs to the text and must be sent.
    const QByteArray script =
        "# set up the round\n"
        "\n"
        "set startDelay 42\n"
        "   # indented comment\n"
        "exec sv.startDelay\n"
        "say no # comment here\n";
    const QString path = Write(u"script.txt"_s, script);
    TCliRun env = WithPassword(u"s3cret pw"_s);
    // The name "-" makes the program read the script from standard input. The file is written in
    // both rows but only named in the other one.
    if (fromStdin) env.input = script;
    const TCliResult result =
        RunCli(HostArgs(m_sim) + QStringList{u"--script"_s, fromStdin ? u"-"_s : path}, env);
    QVERIFY2(result.code == 0, result.err.constData());
    // Setting a value and saying something print nothing, so the value read back is the only line.
    QCOMPARE(Lines(result.out), QStringList{u"42"_s});
    // The whole list is compared, in order, so a comment line sent as a command would show up. The
    // login entry comes off first because it carries a digest rather than a fixed text.
    QStringList sent = m_sim.Transcript();
    sent.removeFirst();  // the login
    QCOMPARE(sent, (QStringList{u"\\x02exec sv.startDelay 42"_s, u"\\x02exec sv.startDelay"_s,
                                u"\\x02exec game.sayAll \"|ccc| no # comment here\""_s}));
  }

  void JsonMatchesTheRoster() {
    const TCliResult result =
        Run({u"--json"_s, u"players"_s, u"maps"_s, u"bans"_s, u"exec sv.spawnTime"_s});
    QCOMPARE(result.code, 0);
    const QList<QByteArray> objects = result.out.trimmed().split('\n');
    QCOMPARE(objects.size(), 4);
    // Filled by fromJson, so that output which is not valid JSON is reported with the parser's own
    // message and not as a missing field.
    QJsonParseError error;
    const QJsonObject players = QJsonDocument::fromJson(objects[0], &error).object();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(players[u"command"_s].toString(), u"players"_s);
    CheckRoster(players[u"players"_s].toArray());

    const QJsonArray maps = QJsonDocument::fromJson(objects[1]).object()[u"maps"_s].toArray();
    QCOMPARE(maps.size(), 3);
    // Comparing whole objects also catches an extra field, and a number written as a string: index
    // and size must be JSON numbers.
    QCOMPARE(maps[0].toObject(), (QJsonObject{{u"index"_s, 0},
                                              {u"map"_s, u"strike_at_karkand"_s},
                                              {u"mode"_s, u"gpm_cq"_s},
                                              {u"size"_s, 64}}));

    // Generated bans are Perm, Round and Time Left in turn.
    const QJsonArray bans = QJsonDocument::fromJson(objects[2]).object()[u"bans"_s].toArray();
    QCOMPARE(bans.size(), 3);
    QCOMPARE(bans[0].toObject()[u"kind"_s].toString(), u"perm"_s);
    // isNull() holds for a JSON null but not for a missing key, which reads as undefined. The
    // field must therefore be present even when a ban has no time.
    QVERIFY(bans[0].toObject()[u"timeLeft"_s].isNull());
    QCOMPARE(bans[1].toObject()[u"kind"_s].toString(), u"round"_s);
    QCOMPARE(bans[2].toObject()[u"kind"_s].toString(), u"timed"_s);
    // A missing or null time gives -1 and fails, as does a ban with no time left.
    QVERIFY(bans[2].toObject()[u"timeLeft"_s].toInt(-1) > 0);
    // 32 characters is the length of the key hashes in the roster.
    QCOMPARE(bans[2].toObject()[u"key"_s].toString().size(), 32);

    // The text of a raw command keeps the line break that ended the reply.
    QCOMPARE(QJsonDocument::fromJson(objects[3]).object()[u"text"_s].toString(), u"15\n"_s);
  }

  // Lists far longer than one piece of output: every row comes through whole, in order, on
  // one line per command.
  void LongJsonListsComeWhole() {
    // Large enough that the reply and the output cannot be expected to pass in one read or write,
    // yet quick to generate.
    constexpr int kBans = 5000;
    TSimProcess sim;
    QVERIFY(StartSim(sim, {u"--bans"_s, QString::number(kBans)}));
    // Takes the place of Run, which would ask m_sim and its three bans.
    const auto run = [&](const QStringList& commands) {
      return RunCli(HostArgs(sim) + commands, WithPassword(u"s3cret pw"_s));
    };
    const TCliResult plain = run({u"exec admin.listBannedKeys"_s});
    QVERIFY2(plain.code == 0, plain.err.constData());
    // The plain rows are the yardstick: both JSON forms below are compared with them row by row,
    // so the keys need not be known in advance.
    const QStringList rows = Lines(plain.out);
    QCOMPARE(rows.size(), kBans);

    const TCliResult json = run({u"--json"_s, u"bans"_s, u"exec admin.listBannedKeys"_s});
    QVERIFY2(json.code == 0, json.err.constData());
    // Line breaks inside a JSON string are written as escapes, so even the raw text with its 5000
    // rows stays on one line, and two commands give two pieces.
    const QList<QByteArray> objects = json.out.trimmed().split('\n');
    QCOMPARE(objects.size(), 2);
    QJsonParseError error;
    const QJsonArray bans =
        QJsonDocument::fromJson(objects[0], &error).object()[u"bans"_s].toArray();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    QCOMPARE(bans.size(), kBans);
    // The blank after the key is part of the comparison. Without it a key cut short would still
    // match as a prefix: "Key: ab" begins the row "Key: abcd ", but "Key: ab " does not.
    for (int i = 0; i < kBans; ++i)
      QVERIFY2(rows[i].startsWith(u"Key: "_s + bans[i].toObject()[u"key"_s].toString() + u' '),
               qPrintable(rows[i]));
    const QString text = QJsonDocument::fromJson(objects[1], &error).object()[u"text"_s].toString();
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    // Split in the same way as Lines does it, so the break at the end of the text does not count
    // as a row.
    QCOMPARE(text.split(u'\n', Qt::SkipEmptyParts), rows);
  }

  void ReplyInOneBytePieces() {
    TSimProcess chunked;
    // The smallest piece size splits every boundary the program looks for, so the reply is only
    // right if the pieces are joined before they are read.
    QVERIFY(StartSim(chunked, {u"--chunk"_s, u"1"_s, u"--players-file"_s, m_rosterPath}));
    const TCliResult result = RunCli(HostArgs(chunked) + QStringList{u"--json"_s, u"players"_s},
                                     WithPassword(u"s3cret pw"_s));
    QVERIFY2(result.code == 0, result.err.constData());
    // With a single command the whole output is one JSON document; the line break after it is
    // white space to the parser.
    CheckRoster(QJsonDocument::fromJson(result.out).object()[u"players"_s].toArray());
  }

  // The exit codes these tests hold the program to are 0 for success, 1 for a refused login, 2 for
  // a server that could not be reached or was lost, 3 for a refused or unknown command, 4 for
  // wrong usage and 5 for output that could not be written. Scripts depend on these numbers.
  void LoginRefused() {
    const TCliResult result =
        RunCli(HostArgs(m_sim) + QStringList{u"players"_s}, WithPassword(u"wrong"_s));
    QCOMPARE(result.code, 1);
    // The message belongs on standard error alone, so a script reading standard output gets
    // nothing it could take for a player list.
    QVERIFY(result.out.isEmpty());
    QVERIFY(result.err.contains("login refused"));
  }

  void ClosedPort() {
    const TCliResult result = RunCli(
        {u"--host"_s, u"127.0.0.1"_s, u"--port"_s, QString::number(FreePort()), u"players"_s},
        WithPassword(u"x"_s));
    QCOMPARE(result.code, 2);
    // Plain words, the number kept for those who know it.
    QVERIFY2(result.err.contains(": connection refused (error 10061)"), result.err.constData());
  }

  void ConnectionGoesSilent() {
    TSimProcess stalled;
    // The greeting is about 80 bytes: the login's answer never comes.
    QVERIFY(StartSim(stalled, {u"--stall-after"_s, u"120"_s}));
    // Started after the simulator is up, so that its start does not count towards the time.
    QElapsedTimer clock;
    clock.start();
    const TCliResult result =
        RunCli(HostArgs(stalled) + QStringList{u"--timeout"_s, u"1"_s, u"players"_s},
               WithPassword(u"s3cret pw"_s));
    // Silence during the login counts as a lost connection and not as a refused login, which would
    // give 1.
    QCOMPARE(result.code, 2);
    QVERIFY(result.err.contains("no reply within 1 s"));
    // Far above the timeout of 1 s, so a slow machine passes while a program that waits on without
    // end does not.
    QVERIFY(clock.elapsed() < 10000);
  }

  void UnknownCommand_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("rcon word") << QStringList{u"frobnicate"_s, u"maps"_s};
    // The first row fails on a word that is sent as it stands, this one on a command name behind
    // "exec"; both must be recognised from the server's reply.
    QTest::newRow("console command") << QStringList{u"exec admin.frobnicate"_s, u"maps"_s};
  }

  void UnknownCommand() {
    QFETCH(QStringList, args);
    const TCliResult result = Run(args);
    QCOMPARE(result.code, 3);
    // The commands after it still run.
    QVERIFY(Lines(result.out).contains(u"0: \"strike_at_karkand\" gpm_cq 64"_s));
  }

  void BadUsage_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("server");  // sim: the simulator's address; host: --host alone
    // A null server text matches none of the names BadUsage knows, so no --host is given at all.
    QTest::newRow("no server") << QStringList{u"players"_s} << QString();
    // The first command is correct. Nothing may be sent for it either, so all commands have to be
    // checked before the program connects.
    QTest::newRow("kick without id") << QStringList{u"players"_s, u"kick"_s} << u"sim"_s;
    // Each argument is one whole command: a word and its text apart are not one.
    QTest::newRow("say, then its text apart")
        << QStringList{u"say"_s, u"vote"_s, u"kick"_s, u"3"_s, u"now"_s} << u"sim"_s;
    QTest::newRow("kick, then its id apart") << QStringList{u"kick"_s, u"3"_s} << u"sim"_s;
    // The host argument already holds a port, which makes the second one a contradiction even
    // though both are valid alone.
    QTest::newRow("both --host port and --port")
        << QStringList{u"--port"_s, u"1"_s, u"players"_s} << u"host:port"_s;
    QTest::newRow("ban forever") << QStringList{u"ban 1 forever"_s} << u"sim"_s;
    QTest::newRow("unknown setting") << QStringList{u"set sv.gravity 1"_s} << u"sim"_s;
    QTest::newRow("unknown option") << QStringList{u"--colour"_s, u"players"_s} << u"sim"_s;
    QTest::newRow("password argument")
        << QStringList{u"--password=s3cret pw"_s, u"players"_s} << u"sim"_s;
    // Uses the host alone, because the simulator's address would bring a valid --port of its own
    // and blur what is being refused.
    QTest::newRow("bad port") << QStringList{u"--port"_s, u"http"_s, u"players"_s} << u"host"_s;
    QTest::newRow("bad timeout") << QStringList{u"--timeout"_s, u"0"_s, u"players"_s} << u"sim"_s;
    // The run's standard input is no terminal, so the program cannot fall back to its interactive
    // prompt.
    QTest::newRow("no command, no terminal") << QStringList{} << u"sim"_s;
    QTest::newRow("server without file") << QStringList{u"--all"_s, u"players"_s} << u"sim"_s;
  }

  void BadUsage() {
    QFETCH(QStringList, args);
    QFETCH(QString, server);
    // Turns the row's server name into options: "sim" gives host and port apart, "host" no port,
    // "host:port" both in one argument, and anything else nothing.
    const QStringList host = server == u"sim"_s    ? HostArgs(m_sim)
                             : server == u"host"_s ? QStringList{u"--host"_s, u"127.0.0.1"_s}
                             : server == u"host:port"_s
                                 ? QStringList{u"--host"_s, u"127.0.0.1:"_s + Port(m_sim)}
                                 : QStringList{};
    const TCliResult result = RunCli(host + args, WithPassword(u"s3cret pw"_s));
    QCOMPARE(result.code, 4);
    QVERIFY(!result.err.isEmpty());
    // Nothing was checked by connecting: the server saw no command at all.
    QVERIFY(m_sim.Transcript().isEmpty());
    // One row puts the password on the command line, where it is refused. Searching for its first
    // word also catches a message that quotes just part of the argument.
    QVERIFY2(!result.err.contains("s3cret") && !result.out.contains("s3cret"),
             "the password was printed");
  }

  void SeveralServersOneDown() {
    TSimProcess second, third;
    QVERIFY(StartSim(second));
    QVERIFY(StartSim(third, {u"--players"_s, u"0"_s}));
    const quint16 down = FreePort();
    third.Stop();
    // Passwords scrambled with the file's own key, as the program saves them.
    const QString key = u"k3y!"_s;
    // The key used here has to be the ScrambleKey written into the same file, or the program would
    // recover a different password and the logins would fail.
    const QString scrambled = Encrypt(u"s3cret pw"_s, key);
    QByteArray ini = "[Settings]\nScrambleKey=" + key.toLatin1() + "\nLastConnection=0\n";
    const QList<std::pair<QString, quint16>> servers = {
        {u"alpha"_s, m_sim.Port()}, {u"bravo"_s, second.Port()}, {u"charlie"_s, down}};
    // Builds connection0 to connection2. Only number 1, bravo, gets no group, so the group EU is
    // alpha and charlie: one server that answers and one that is down.
    for (int i = 0; i < servers.size(); ++i)
      ini += "[connection" + QByteArray::number(i) + "]\nconnname=" + servers[i].first.toLatin1() +
             "\nipaddress=127.0.0.1\nport=" + QByteArray::number(servers[i].second) +
             "\npassword=" + ToWire(scrambled) + (i == 1 ? "\n" : "\nGroup=EU\n");
    const QString path = Write(u"settings.ini"_s, ini);
    const QString transcript = m_dir.filePath(u"several.txt"_s);

    // No password is passed in the environment, so each login has to use the one saved in the
    // file.
    const TCliResult result = RunCli({u"--servers"_s, path, u"--all"_s, u"--transcript"_s,
                                      transcript, u"maps"_s, u"exec sv.spawnTime"_s});
    // One server out of reach decides the exit code, although both commands worked on the other
    // two.
    QCOMPARE(result.code, 2);
    const QStringList lines = Lines(result.out);
    for (const QString& name : {u"alpha"_s, u"bravo"_s}) {
      QVERIFY(lines.contains(name + u": 0: \"strike_at_karkand\" gpm_cq 64"_s));
      QVERIFY(lines.contains(name + u": 15"_s));
    }
    // With several servers every output line names its server, and the one that is down adds none
    // here; it appears on standard error.
    for (const QString& line : lines)
      QVERIFY2(line.startsWith(u"alpha: "_s) || line.startsWith(u"bravo: "_s), qPrintable(line));
    QVERIFY(result.err.contains("charlie: could not connect"));
    // A line per command closes the run, naming the server that failed and why.
    const QStringList errLines = Lines(result.err);
    QVERIFY(errLines.contains(u"korvane-cli: maps: 2 of 3 done; failed: charlie (offline)"_s));
    QVERIFY(errLines.contains(
        u"korvane-cli: exec sv.spawnTime: 2 of 3 done; failed: charlie (offline)"_s));
    QFile file(transcript);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // In the transcript ">" marks what was sent and "<" what came back, each behind the server's
    // name. The named command "maps" is recorded as the console command that really went out.
    QVERIFY(written.contains(" alpha > exec maplist.list\n"));
    QVERIFY(written.contains(" bravo < 15\n"));

    // One server by name, the other left alone; no prefix is needed for one.
    const qsizetype alphaSaw = m_sim.Transcript().size();
    const TCliResult one = RunCli({u"--servers"_s, path, u"--server"_s, u"bravo"_s, u"maps"_s});
    QCOMPARE(one.code, 0);
    QVERIFY(Lines(one.out).contains(u"0: \"strike_at_karkand\" gpm_cq 64"_s));
    // An unchanged count means that alpha received not even a login.
    QCOMPARE(m_sim.Transcript().size(), alphaSaw);
    // The closing summary is kept for runs on several servers.
    QVERIFY(!one.err.contains(" done"));

    // A group, named in any case: alpha and charlie, bravo left alone; --json keeps an object
    // per server and command.
    const qsizetype bravoSaw = second.Transcript().size();
    // The file says "EU" and the run asks for "eu", so a match shows that case is ignored.
    const TCliResult group =
        RunCli({u"--servers"_s, path, u"--group"_s, u"eu"_s, u"--json"_s, u"exec sv.spawnTime"_s});
    QCOMPARE(group.code, 2);
    QCOMPARE(second.Transcript().size(), bravoSaw);
    const QStringList objects = Lines(group.out);
    // One command on two servers. The server that is down still gets its object, with ok false, so
    // a script can account for each server it asked for.
    QCOMPARE(objects.size(), 2);
    QStringList named;
    for (const QString& line : objects) {
      const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
      named.append(object[u"server"_s].toString());
      QCOMPARE(object[u"ok"_s].toBool(), named.last() == u"alpha"_s);
    }
    // Sorted so that the test does not depend on which server finishes first.
    named.sort();
    QCOMPARE(named, (QStringList{u"alpha"_s, u"charlie"_s}));
    QVERIFY(Lines(group.err).contains(
        u"korvane-cli: exec sv.spawnTime: 1 of 2 done; failed: charlie (offline)"_s));
    // The message lists the groups that do exist. This is a usage error, found in the file before
    // anything connects.
    const TCliResult noGroup = RunCli({u"--servers"_s, path, u"--group"_s, u"US"_s, u"maps"_s});
    QCOMPARE(noGroup.code, 4);
    QVERIFY2(noGroup.err.contains("no saved server in group US; groups: EU"),
             noGroup.err.constData());
    const TCliResult unknown = RunCli({u"--servers"_s, path, u"--server"_s, u"delta"_s, u"maps"_s});
    QCOMPARE(unknown.code, 4);
  }

  // The summary of a run on several servers says for each command how many did it and, per
  // server that did not, why: the command refused, no reply, offline, login refused.
  void SummaryNamesEachFailure() {
    TSimProcess sims;
    // One process plays four servers, each with a port of its own in Ports(). The control commands
    // count from 0, so server 1 is bravo, and server 0, alpha, is left working.
    QVERIFY(StartSim(sims, {u"--servers"_s, u"4"_s, u"--control"_s}));
    QVERIFY(sims.Control(u"server 1 stall"_s));
    QVERIFY(sims.Control(u"server 2 stop"_s));
    QVERIFY(sims.Control(u"server 3 password other"_s));
    const QString key = u"k3y!"_s;
    QByteArray ini = "[Settings]\nScrambleKey=" + key.toLatin1() + '\n';
    const QStringList names = {u"alpha"_s, u"bravo"_s, u"charlie"_s, u"delta"_s};
    for (int i = 0; i < names.size(); ++i)
      ini += "[connection" + QByteArray::number(i) + "]\nconnname=" + names[i].toLatin1() +
             "\nipaddress=127.0.0.1\nport=" + QByteArray::number(sims.Ports()[i]) +
             "\npassword=" + ToWire(Encrypt(u"s3cret pw"_s, key)) + "\nGroup=all\n";
    const QString path = Write(u"summary.ini"_s, ini);
    // The short timeout keeps the wait for the stalled server to a second or so. The group is
    // written "all" in the file and asked for as "ALL".
    const TCliResult result = RunCli({u"--servers"_s, path, u"--group"_s, u"ALL"_s, u"--timeout"_s,
                                      u"1"_s, u"exec sv.spawnTime"_s, u"kick 99"_s});
    // The run meets a refused command, a refused login and lost servers together; the lost
    // connection decides, ahead of 1 and 3.
    QCOMPARE(result.code, 2);
    const QStringList lines = Lines(result.err);
    // The same three servers fail for the same reasons with both commands, in the order of the
    // file. Only alpha differs: it answers the first command and refuses to kick a player it does
    // not have.
    const QString why = u"bravo (no reply), charlie (offline), delta (login refused)"_s;
    QVERIFY2(lines.contains(u"korvane-cli: exec sv.spawnTime: 1 of 4 done; failed: "_s + why),
             result.err.constData());
    QVERIFY2(
        lines.contains(u"korvane-cli: kick 99: 0 of 4 done; failed: alpha (refused), "_s + why),
        result.err.constData());
  }

  void PasswordSources_data() {
    QTest::addColumn<QString>("source");
    QTest::newRow("environment") << u"env"_s;
    QTest::newRow("password file") << u"file"_s;
    QTest::newRow("saved connection, default key") << u"saved"_s;
  }

  void PasswordSources() {
    QFETCH(QString, source);
    TSimProcess sim;
    const QString password = u"Pässwörd 7"_s;  // 8-bit, with a blank
    // A fixed seed makes the login digest predictable, so the test can work it out for itself.
    const QString seed = u"PXYHKqLrFfENvONV"_s;
    QVERIFY(sim.Start({u"--password"_s, password, u"--seed"_s, seed}));
    // The login sends the MD5 of the seed followed by the password, in hex. A single wrong byte in
    // the password gives another digest, which makes this a check of the encoding as well.
    const QString digest = MD5Hex(seed + password);
    // Each row has its own transcript, so the search for secrets below reads what this run wrote.
    const QString transcript = m_dir.filePath(u"password-"_s + source + u".txt"_s);
    QStringList args = {u"--transcript"_s, transcript, u"--json"_s, u"maps"_s, u"players"_s};
    // Stays empty for the file and the saved connection, so a password can come from nowhere but
    // the source under test.
    TCliRun env;
    if (source == u"env"_s) {
      env.password = password;
      args = HostArgs(sim) + args;
    } else if (source == u"file"_s) {
      // The line ending behind the password is not part of it. If it were kept, the digest would
      // not match.
      args = HostArgs(sim) +
             QStringList{u"--password-file"_s, Write(u"pw.txt"_s, password.toUtf8() + "\r\n")} +
             args;
    } else {
      // There is no ScrambleKey in this file, so the program has to fall back to the default key,
      // the one used here to scramble.
      const QByteArray ini = "[connection0]\nconnname=one\nipaddress=127.0.0.1\nport=" +
                             QByteArray::number(sim.Port()) +
                             "\npassword=" + ToWire(Encrypt(password, DefaultScrambleKey())) + '\n';
      args = QStringList{u"--servers"_s, Write(u"saved.ini"_s, ini), u"--all"_s} + args;
    }
    const TCliResult result = RunCli(args, env);
    QVERIFY2(result.code == 0, result.err.constData());
    QCOMPARE(Lines(result.out).size(), 2);
    // The simulator saw the right digest, so the password arrived whole.
    QVERIFY(sim.Transcript().contains(u"\\x02login "_s + digest));
    QFile file(transcript);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // Proves that the transcript was written; without this, the search for secrets could pass on
    // an empty file.
    QVERIFY(written.contains("> exec maplist.list"));
    // Looks for the password as UTF-8 and as the bytes sent to the server, for the digest, and for
    // the first letters alone, which would give away a shortened copy.
    for (const QByteArray& secret :
         {password.toUtf8(), ToWire(password), digest.toLatin1(), QByteArray("P\xc3\xa4ss")}) {
      QVERIFY2(
          !result.out.contains(secret) && !result.err.contains(secret) && !written.contains(secret),
          "a password or its digest was printed or written");
    }
    QVERIFY(!written.contains("login"));
  }

  // The prompt on a terminal: no echo, and the password typed there is the one used.
  void PasswordFromTerminal() {
    TSimProcess sim;
    const QByteArray password = "typed pw";
    QVERIFY(sim.Start({u"--password"_s, QString::fromLatin1(password)}));
    TTerminalSession cli(KORVANE_CLI_PATH);
    // An empty run sets no password, which is what makes the program ask for one.
    SetRunEnv(cli, {});
    QVERIFY(cli.Start(HostArgs(sim) << u"maps"_s));
    // The result is kept and checked after Wait(). A QVERIFY here would leave the function on
    // failure, before the program had been waited for.
    const bool answered = cli.WaitFor("Password: ");
    if (answered) cli.Type(password + '\n');
    const int code = cli.Wait();
    QVERIFY(answered);
    QVERIFY(!cli.TypeFailed());
    QCOMPARE(code, 0);
    QVERIFY(cli.Seen().contains("0: \"strike_at_karkand\" gpm_cq 64"));
    // Seen() holds all that the terminal showed, so an echo would put the typed text into it.
    QVERIFY2(!cli.Seen().contains(password), "the typed password was echoed");
  }

  // Every way a text reaches a command from the command line: a line break in it is refused
  // before anything connects, so the server sees nothing at all.
  void LineBreaksNeverReachTheWire_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("script");  // written to a file and given with --script
    QTest::newRow("raw command, LF")
        << QStringList{u"exec sv.startDelay\nexec admin.clearBanList"_s} << QByteArray();
    QTest::newRow("say text, LF") << QStringList{u"say hi\nexec admin.kickPlayer 2"_s}
                                  << QByteArray();
    // Only the second line is at fault. The "maps" before it must not be sent either.
    QTest::newRow("script line, CR")
        << QStringList() << QByteArray("maps\nsay hi\rexec admin.clearBanList\n");
    // The length is given because a C string would end at the NUL byte. It is made up of 5 bytes
    // for "maps" and its break, 18 up to the NUL, 1 for the NUL and 23 after it, so 47 leaves off
    // the last line break.
    QTest::newRow("script line, NUL")
        << QStringList() << QByteArray("maps\nexec sv.startDelay\0exec admin.clearBanList\n", 47);
  }

  void LineBreaksNeverReachTheWire() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, script);
    if (!script.isEmpty()) args = {u"--script"_s, Write(u"breaks.txt"_s, script)};
    const TCliResult result = Run(args);
    QCOMPARE(result.code, 4);
    QVERIFY2(result.err.contains("contains a line break, nothing sent"), result.err.constData());
    if (!script.isEmpty())
      QVERIFY2(result.err.contains("breaks.txt line 2"), result.err.constData());
    // Not even a login is recorded, so the refusal came before connecting.
    QCOMPARE(m_sim.Transcript(), QStringList());
  }

  // What a script sees of each failure: the exit code, and with --json one object per command
  // or per server that failed as a whole, each saying whether it is ok.
  void FailuresAScriptCanSee_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("server");  // sim, down (nobody listens), drop (drops mid-list)
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("errors");  // per JSON object: empty when ok, else a part of it
    const QString pw = u"s3cret pw"_s;
    // The second command succeeds, shown by its empty error text, yet the exit code still tells of
    // the first one.
    QTest::newRow("player not found") << QStringList{u"kick 99"_s, u"maps"_s} << u"sim"_s << pw << 3
                                      << QStringList{u"Player not found."_s, QString()};
    // The server answers this with a bare 0 instead of an error text, and that has to count as a
    // refusal.
    QTest::newRow("map append answered 0")
        << QStringList{u"exec mapList.append no_such_map gpm_cq 16"_s} << u"sim"_s << pw << 3
        << QStringList{u"the server refused: 0"_s};
    QTest::newRow("map remove answered 0") << QStringList{u"exec mapList.remove 99"_s} << u"sim"_s
                                           << pw << 3 << QStringList{u"the server refused: 0"_s};
    QTest::newRow("unknown command")
        << QStringList{u"frobnicate"_s} << u"sim"_s << pw << 3 << QStringList{u"did not know"_s};
    QTest::newRow("login refused") << QStringList{u"players"_s} << u"sim"_s << u"wrong"_s << 1
                                   << QStringList{u"login refused"_s};
    QTest::newRow("could not connect") << QStringList{u"players"_s} << u"down"_s << pw << 2
                                       << QStringList{u"connection refused (error 10061)"_s};
    // A dropped connection is worse than the refused command before it.
    QTest::newRow("unknown command, then dropped")
        << QStringList{u"frobnicate"_s, u"players"_s} << u"drop"_s << pw << 2
        << QStringList{u"did not know"_s, u"the connection closed"_s};
  }

  void FailuresAScriptCanSee() {
    QFETCH(QStringList, args);
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(int, code);
    QFETCH(QStringList, errors);
    // Declared outside the branch so that it lives through both runs below; it is only started for
    // the "drop" rows.
    TSimProcess dropping;
    QStringList host = HostArgs(m_sim);
    if (server == u"down"_s) host = {u"--host"_s, u"127.0.0.1:"_s + QString::number(FreePort())};
    if (server == u"drop"_s) {
      // The greeting, the login's answer and the first reply get through; the list does not.
      QVERIFY(StartSim(dropping, {u"--players-file"_s, m_rosterPath, u"--drop-after"_s, u"200"_s}));
      host = HostArgs(dropping);
    }
    // Both runs use the same server, one after the other, so the rows hold commands whose answer
    // is the same the second time. The exit code must not depend on --json.
    for (const bool json : {false, true}) {
      const TCliResult result = RunCli(
          host + (json ? QStringList{u"--json"_s} : QStringList()) + args, WithPassword(password));
      QVERIFY2(result.code == code, result.err.constData());
      if (!json) continue;
      const QList<QByteArray> lines = result.out.trimmed().split('\n');
      // A server that fails as a whole gives a single object, as in the rows for a refused login
      // and a refused connection.
      QCOMPARE(lines.size(), errors.size());
      for (qsizetype i = 0; i < lines.size(); ++i) {
        QJsonParseError parse{};
        const QJsonObject object = QJsonDocument::fromJson(lines[i], &parse).object();
        QVERIFY2(parse.error == QJsonParseError::NoError, lines[i].constData());
        QCOMPARE(object[u"ok"_s].toBool(), errors[i].isEmpty());
        // contains() is true for an empty text, so for a command that went well this line adds
        // nothing to the check of "ok" above it.
        QVERIFY2(object[u"error"_s].toString().contains(errors[i]), lines[i].constData());
        QVERIFY(object.contains(u"server"_s));
      }
    }
  }

  // Settings that are numbers are JSON numbers; a map without a size has size null.
  void JsonValues() {
    // The map is appended without a size, so the list has one entry with a size and one without.
    const TCliResult result =
        Run({u"--json"_s, u"exec mapList.append dalian_plant gpm_cq"_s, u"maps"_s, u"settings"_s});
    QVERIFY2(result.code == 0, result.err.constData());
    const QList<QByteArray> lines = result.out.trimmed().split('\n');
    QCOMPARE(lines.size(), 3);
    const QJsonArray maps = QJsonDocument::fromJson(lines[1]).object()[u"maps"_s].toArray();
    QVERIFY(maps.size() >= 2);
    // Compared as a QJsonValue, so that a string "64" would not pass for the number.
    QCOMPARE(maps.first().toObject()[u"size"_s], QJsonValue(64));
    QCOMPARE(maps.last().toObject()[u"map"_s].toString(), u"dalian_plant"_s);
    // The key must be there with the value null; a missing key reads as undefined and fails.
    QVERIFY(maps.last().toObject()[u"size"_s].isNull());
    const QJsonObject settings =
        QJsonDocument::fromJson(lines[2]).object()[u"settings"_s].toObject();
    QCOMPARE(settings[u"sv.startDelay"_s], QJsonValue(15));
  }

  // Output that cannot be written is a failure of its own, with a message.
  void UnwritableOutput() {
    TCliRun env = WithPassword(u"s3cret pw"_s);
    // On Linux this device opens normally but fails each write as if the disk were full, so the
    // error appears only when the output is written.
    env.stdoutFile = u"/dev/full"_s;
    const TCliResult result = RunCli(HostArgs(m_sim) + QStringList{u"--json"_s, u"bans"_s}, env);
    QCOMPARE(result.code, 5);
    QVERIFY2(result.err.contains("cannot write standard output"), result.err.constData());
  }

  void StopOnErrorNamesFileAndLine() {
    const QString path = Write(u"steps.txt"_s, "maps\n# next one fails\nkick 99\nmaps\n");
    const TCliResult result = Run({u"--stop-on-error"_s, u"--script"_s, path});
    QCOMPARE(result.code, 3);
    QVERIFY2(result.err.contains("steps.txt line 3"), result.err.constData());
    QStringList sent = m_sim.Transcript();
    sent.removeFirst();  // the login
    // The second "maps" is missing from the list, which shows that the script ended at the failed
    // kick.
    QCOMPARE(sent, (QStringList{u"\\x02exec maplist.list"_s, u"\\x02exec admin.kickplayer 99"_s}));
  }

  void TranscriptIsPrivateAndUtf8() {
    const QString path = m_dir.filePath(u"private.txt"_s);
    // A file that already exists would keep its permissions, so an older one is removed to test
    // those given to a new file.
    QFile::remove(path);
    const TCliResult result = Run({u"--transcript"_s, path, u"say caf\u00e9"_s});
    QCOMPARE(result.code, 0);
    QFile file(path);
    // Masks out the rights of group and others to read or write; none of the four may be set.
    QCOMPARE(file.permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // These two bytes are the letter é in UTF-8.
    QVERIFY(file.readAll().contains("caf\xc3\xa9"));
  }

  // Without --servers the user's own settings.ini is used, as the window finds it.
  void SavedServersFromTheUsersFolder() {
    const QString home = m_dir.filePath(u"config"_s);
    QVERIFY(QDir().mkpath(home + u"/korvane"_s));
    QFile ini(home + u"/korvane/settings.ini"_s);
    QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The saved password is empty, so the one from the environment is needed for the login below.
    ini.write(
        "[Settings]\nLastConnection=0\n[connection0]\nconnname=alpha\nipaddress=127.0.0.1\n"
        "port=" +
        QByteArray::number(m_sim.Port()) + "\npassword=\n");
    // Flushes the text to disk before the program, a separate process, reads it.
    ini.close();
    TCliRun env = WithPassword(u"s3cret pw"_s);
    env.configHome = home;
    const TCliResult list = RunCli({u"--list-servers"_s}, env);
    QCOMPARE(list.code, 0);
    QCOMPARE(Lines(list.out), QStringList{u"alpha"_s});
    const TCliResult maps = RunCli({u"--server"_s, u"alpha"_s, u"maps"_s}, env);
    QVERIFY2(maps.code == 0, maps.err.constData());
    QVERIFY(Lines(maps.out).contains(u"0: \"strike_at_karkand\" gpm_cq 64"_s));
  }

  void VersionAndHostPort() {
    const TCliResult version = RunCli({u"--version"_s});
    QCOMPARE(version.code, 0);
    QVERIFY(version.out.startsWith("korvane-cli "));
    const TCliResult maps = RunCli({u"--host"_s, u"127.0.0.1:"_s + Port(m_sim), u"maps"_s},
                                   WithPassword(u"s3cret pw"_s));
    QVERIFY2(maps.code == 0, maps.err.constData());
  }

  // Interactive mode on a terminal: a prompt, commands one by one; Ctrl-D leaves, Ctrl-C
  // clears the line and a second one on an empty line leaves.
  void InteractiveSession_data() {
    QTest::addColumn<QList<QByteArray>>("inputs");  // one per prompt shown
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<QString>("sent");  // the last command the server received
    // \x04 is Ctrl-D. The terminal turns a line feed into "\r\n", and the "\n" ahead of 33
    // requires the value to stand at the start of a line.
    QTest::newRow("Ctrl-D") << QList<QByteArray>{"set startDelay 33\n", "exec sv.startDelay\n",
                                                 "\x04"}
                            << QByteArray("\n33\r\n") << u"\\x02exec sv.startDelay"_s;
    // \x03 is Ctrl-C. The first one throws away a command that was typed but not entered; after
    // the next command, two on an empty line leave. The start delay reads 15 because nothing has
    // changed it.
    QTest::newRow("Ctrl-C twice") << QList<QByteArray>{"exec admin.clearBanList\x03",
                                                       "exec sv.startDelay\n", "\x03", "\x03"}
                                  << QByteArray("\n15\r\n") << u"\\x02exec sv.startDelay"_s;
  }

  void InteractiveSession() {
    QFETCH(QList<QByteArray>, inputs);
    QFETCH(QByteArray, shown);
    QFETCH(QString, sent);
    TTerminalSession cli(KORVANE_CLI_PATH);
    SetRunEnv(cli, WithPassword(u"s3cret pw"_s));
    QVERIFY(cli.Start(HostArgs(m_sim)));
    qsizetype next = 0;
    qsizetype answered = 0;  // how much had been seen when the last input was typed
    // Waits for a prompt beyond the last mark before typing. If one does not come, the loop ends
    // with next short of the number of inputs, which is checked further down.
    for (; next < inputs.size() && cli.WaitForPrompt(answered); ++next) {
      // Taken before typing, so that the prompt being answered now is not mistaken for the next
      // one.
      answered = cli.Mark();
      cli.Type(inputs[next]);
    }
    const int code = cli.Wait();
    QVERIFY2(next == inputs.size(), cli.Seen().toPercentEncoding(" >:").constData());
    QVERIFY(!cli.TypeFailed());
    QCOMPARE(code, 0);
    QVERIFY2(cli.Seen().contains(shown), cli.Seen().constData());
    // The last entry is the command read before leaving, so the keys used to leave sent nothing
    // more.
    QCOMPARE(m_sim.Transcript().last(), sent);
  }

  // The prompt stays connected across a server restart: the loss is told, the same login
  // comes back, a command typed meanwhile waits and then runs, and a command cut off by the
  // drop is reported, never sent again.
  void PromptAcrossARestart() {
    TSimProcess sim;
    QVERIFY(StartSim(sim, {u"--control"_s}));
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(u"korvane"_s));
    // Shortens the waits, so that the loss of a silent server is noticed within seconds.
    WriteFile(home.filePath(u"korvane/settings.ini"_s),
              "[Settings]\nReconnectDelayMs=50\nProbeAfterMs=300\nProbeTimeoutMs=2000\n");
    TTerminalSession cli(KORVANE_CLI_PATH);
    TCliRun env = WithPassword(u"s3cret pw"_s);
    env.configHome = home.path();
    SetRunEnv(cli, env);
    QVERIFY(cli.Start(HostArgs(sim)));
    QVERIFY2(cli.WaitFor("> "), cli.Seen().constData());
    cli.Type("exec sv.startDelay\n");
    QVERIFY2(cli.WaitFor("15\r\n"), cli.Seen().constData());

    // Down for a while: the drop is told at the prompt, and a command typed then waits.
    qsizetype mark = cli.Mark();
    // The server stays away long enough for the message to be seen and a command to be typed
    // before it is back. The delay set above is 50 ms, but the message gives whole seconds and
    // shows 1.
    QVERIFY(sim.Control(u"restart 1500"_s));
    QVERIFY2(cli.WaitFor("Connection lost, reconnecting in 1 s...", mark), cli.Seen().constData());
    cli.Type("set startDelay 33\n");
    QVERIFY2(cli.WaitFor("Reconnected", mark), cli.Seen().constData());
    // A new mark is needed: the echo of "set startDelay 33" also ends in 33 and a line break, and
    // an older mark would let it pass for the reply.
    mark = cli.Mark();
    cli.Type("exec sv.startDelay\n");
    QVERIFY2(cli.WaitFor("33\r\n", mark), cli.Seen().constData());
    // One login at the start and one after the restart.
    QCOMPARE(sim.Transcript().filter(u"login "_s).size(), 2);

    // A command whose reply never comes: reported, and not sent again once back.
    mark = cli.Mark();
    // The connection stays open but nothing is answered, so the program has to find out by its own
    // probe that the server is gone.
    QVERIFY(sim.Control(u"silent on"_s));
    cli.Type("exec admin.runNextLevel\n");
    QVERIFY2(cli.WaitFor("may or may not have run", mark), cli.Seen().constData());
    // The server has to answer again before the program can log in anew.
    QVERIFY(sim.Control(u"silent off"_s));
    QVERIFY2(cli.WaitFor("Reconnected", mark), cli.Seen().constData());
    cli.Type("exec sv.startDelay\n");
    QVERIFY2(cli.WaitFor("33\r\n", mark), cli.Seen().constData());
    // Whether the server recorded the command does not matter, so none is accepted as well as one;
    // two would mean it had been sent again.
    QVERIFY(sim.Transcript().filter(u"runNextLevel"_s, Qt::CaseInsensitive).size() <= 1);
    // The cut-off command counts as a dropped connection.
    const int code = cli.Finish();
    QVERIFY2(code == 2, cli.Seen().toPercentEncoding(" >:.,").constData());
    QVERIFY(!cli.TypeFailed());
  }

  // A password changed while the server was down: the prompt offers one more try.
  void PromptAsksOnceMoreForARefusedPassword() {
    TSimProcess sim;
    QVERIFY(StartSim(sim, {u"--control"_s}));
    QTemporaryDir home;
    QVERIFY(QDir(home.path()).mkpath(u"korvane"_s));
    WriteFile(home.filePath(u"korvane/settings.ini"_s), "[Settings]\nReconnectDelayMs=50\n");
    TTerminalSession cli(KORVANE_CLI_PATH);
    TCliRun env = WithPassword(u"s3cret pw"_s);
    env.configHome = home.path();
    SetRunEnv(cli, env);
    QVERIFY(cli.Start(HostArgs(sim)));
    QVERIFY2(cli.WaitFor("> "), cli.Seen().constData());
    // The open connection is already logged in, so the new password only takes effect at the login
    // after the restart. The order of these two control commands therefore matters.
    QVERIFY(sim.Control(u"password new pw"_s));
    QVERIFY(sim.Control(u"restart"_s));
    QVERIFY2(cli.WaitFor("Reconnecting stopped: the password was refused."),
             cli.Seen().constData());
    QVERIFY2(cli.WaitFor("password: "), cli.Seen().constData());
    // The first login and the one refused. The old password must not be tried again while the
    // program waits for a new one.
    QCOMPARE(sim.Transcript().filter(u"login "_s).size(), 2);
    const qsizetype mark = cli.Mark();
    cli.Type("new pw\n");
    QVERIFY2(cli.WaitFor("Reconnected", mark), cli.Seen().constData());
    cli.Type("exec sv.startDelay\n");
    QVERIFY2(cli.WaitFor("15\r\n", mark), cli.Seen().constData());
    // The password typed at this second prompt must not be echoed either.
    QVERIFY(!cli.Seen().contains("new pw"));
    // No command was cut off here, so the session ends with 0, unlike the one in
    // PromptAcrossARestart.
    QCOMPARE(cli.Finish(), 0);
  }
};

// Provides a main() with an event loop but no graphical interface, so the tests run without a
// display.
QTEST_GUILESS_MAIN(TCliTest)
#include "tst_cli.moc"
