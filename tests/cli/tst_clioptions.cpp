/*
 * Checks how a command line becomes servers, commands and a password by calling the steps directly
 * and comparing both the result and the exact error text. Most tests are tables: a _data function
 * adds rows, and the function of the same name runs once per row. ParseOptions comes first, and
 * its TOptions goes on to ResolveTargets, ReadCommands or ResolvePassword, the last of which fills
 * passwords into the resolved targets. Rows share one temporary directory and the process
 * environment, so files are rewritten and KORVANE_PASSWORD is cleared around each run.
 */
#include "cli/commandinput.h"
#include "cli/exitcodes.h"
#include "cli/options.h"
#include "cli/password.h"
#include "cli/targets.h"
#include "config/savedconnections.h"
#include "config/settingsini.h"
#include "support/testfiles.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// korvane-cli's preparation in process: options, servers, commands and the password, each
// checked before anything connects. tst_cli runs the program itself.
class TCliOptionsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Of several results the worst counts: 5, 6, 2, 1, 3, 0, whichever comes first.
  void TheWorseExitCodeCounts_data() {
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("worse");
    // Worst first: a code at a lower index must win over each code after it. The 6 in both loops
    // below is this array's length, so a new exit code needs its place here and the larger bound
    // there.
    const int order[] = {kExitOutput,       kExitRoleRefused, kExitConnection,
                         kExitLoginRefused, kExitRefused,     kExitDone};
    // Each unordered pair of different codes once, 15 in all, and two rows for each. A code paired
    // with itself is not covered.
    for (int i = 0; i < 6; ++i)
      for (int j = i + 1; j < 6; ++j) {
        QTest::addRow("%d over %d", order[i], order[j]) << order[i] << order[j] << order[i];
        // The same pair with its operands swapped and the same expected answer, so a function that
        // simply returned its first argument would fail here.
        QTest::addRow("%d over %d, second", order[i], order[j]) << order[j] << order[i] << order[i];
      }
  }
  void TheWorseExitCodeCounts() {
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, worse);
    QCOMPARE(WorseExitCode(a, b), worse);
  }

  // Qt Test calls init before and cleanup after each row, not just once per function. A
  // KORVANE_PASSWORD set in the developer's shell or by an earlier row would otherwise answer for
  // the password sources under test.
  void init() { qunsetenv("KORVANE_PASSWORD"); }
  void cleanup() { qunsetenv("KORVANE_PASSWORD"); }

  void Options_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");  // empty: accepted
    QTest::newRow("host and a command")
        << QStringList{u"--host"_s, u"h"_s, u"players"_s} << QString();
    QTest::newRow("value after =") << QStringList{u"--host=h"_s, u"--port=1"_s} << QString();
    QTest::newRow("options after the commands")
        << QStringList{u"players"_s, u"--host"_s, u"h"_s} << QString();
    QTest::newRow("missing value") << QStringList{u"--host"_s} << u"--host needs a value"_s;
    // The error is compared whole, so the refusal has to come from the option's name and leave its
    // value out.
    QTest::newRow("password as an argument")
        << QStringList{u"--host"_s, u"h"_s, u"--password=hunter2"_s}
        << u"the password is not taken as an argument: use KORVANE_PASSWORD, --password-file "
           "FILE or the prompt"_s;
    QTest::newRow("-p") << QStringList{u"-p"_s, u"x"_s}
                        << u"the password is not taken as an argument: use KORVANE_PASSWORD, "
                           "--password-file FILE or the prompt"_s;
    QTest::newRow("timeout zero") << QStringList{u"--timeout"_s, u"0"_s}
                                  << u"--timeout needs a number of seconds above 0"_s;
    QTest::newRow("timeout a word")
        << QStringList{u"--timeout=soon"_s} << u"--timeout needs a number of seconds above 0"_s;
    // A flag refuses a value even when it looks like "on"; --json=1 is an error and not another
    // way to write --json.
    QTest::newRow("flag with a value") << QStringList{u"--json=1"_s} << u"--json takes no value"_s;
    QTest::newRow("unknown option") << QStringList{u"--colour"_s} << u"unknown option --colour"_s;
  }

  void Options() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QString why;
    // The program name goes first, as in a real argument list, and the rows hold only what follows
    // it.
    const std::optional<TOptions> options =
        ParseOptions(QStringList{u"korvane-cli"_s} + args, &why);
    // An empty error column means two things at once: options came back, and the reason was left
    // empty.
    QCOMPARE(options.has_value(), error.isEmpty());
    QCOMPARE(why, error);
    // The refused password never shows up in the reason.
    QVERIFY(!why.contains(u"hunter2"_s));
  }

  void OptionsStopAtDoubleDash() {
    QString error;
    // "a, b" is one argument that yields two names, split at the comma and with the space trimmed.
    // After the double dash --all is an ordinary command argument, which is why options->all must
    // stay false.
    const std::optional<TOptions> options = ParseOptions(
        {u"korvane-cli"_s, u"--json"_s, u"--server"_s, u"a, b"_s, u"--"_s, u"--all"_s, u"-"_s},
        &error);
    QVERIFY2(options, qPrintable(error));
    QVERIFY(options->json);
    QVERIFY(!options->all);
    QCOMPARE(options->serverNames, (QStringList{u"a"_s, u"b"_s}));
    QCOMPARE(options->commandArgs, (QStringList{u"--all"_s, u"-"_s}));
  }

  void TargetOfHost_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("name");  // empty: refused with error
    QTest::addColumn<QString>("error");
    QTest::newRow("default port") << QStringList{u"--host"_s, u"h"_s} << u"h:4711"_s << QString();
    // The leading space in the port is deliberate: it is dropped, and the name still reads
    // h:16567.
    QTest::newRow("port") << QStringList{u"--host"_s, u"h"_s, u"--port"_s, u" 16567"_s}
                          << u"h:16567"_s << QString();
    QTest::newRow("port in the host")
        << QStringList{u"--host"_s, u"h:16567"_s} << u"h:16567"_s << QString();
    // Brackets separate the address from the port and do not appear in the target's name.
    QTest::newRow("IPv6 address and port")
        << QStringList{u"--host"_s, u"[::1]:16567"_s} << u"::1:16567"_s << QString();
    // Without brackets the last colon is not taken for a port separator: ::1 stays whole and gets
    // the default 4711.
    QTest::newRow("IPv6 address alone")
        << QStringList{u"--host"_s, u"::1"_s} << u"::1:4711"_s << QString();
    QTest::newRow("two ports") << QStringList{u"--host"_s, u"h:1"_s, u"--port"_s, u"2"_s}
                               << QString() << u"--host gives port 1, --port 2"_s;
    // 65536 is the first value above the valid range.
    QTest::newRow("port out of range")
        << QStringList{u"--host"_s, u"h"_s, u"--port"_s, u"65536"_s} << QString()
        << u"the port must be a number from 1 to 65535: 65536"_s;
    // Everything before the colon is the host, so :4711 has a port but an empty host.
    QTest::newRow("no host name") << QStringList{u"--host"_s, u":4711"_s} << QString()
                                  << u"--host needs a host name or address"_s;
    QTest::newRow("no server")
        << QStringList{} << QString()
        << u"no server: give --host HOST or --all / --server NAME / --group NAME"_s;
  }

  void TargetOfHost() {
    QFETCH(QStringList, args);
    QFETCH(QString, name);
    QFETCH(QString, error);
    QString why;
    const std::optional<TOptions> options =
        ParseOptions(QStringList{u"korvane-cli"_s} + args, &why);
    // Parsing has to succeed for the refused rows too: conflicts between host and port are found
    // by ResolveTargets, not by ParseOptions.
    QVERIFY2(options, qPrintable(why));
    const auto targets = ResolveTargets(*options, &why);
    QCOMPARE(why, error);
    QCOMPARE(targets.has_value(), !name.isEmpty());
    if (!targets) return;
    QCOMPARE(targets->size(), size_t(1));
    QCOMPARE(targets->front().name, name);
  }

  void SavedTargets_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("names");  // empty: refused with error
    QTest::addColumn<QString>("error");
    QTest::newRow("all") << QStringList{u"--all"_s}
                         << QStringList{u"alpha"_s, u"bravo"_s, u"charlie"_s} << QString();
    // The file holds alpha before bravo, so this row tells the order of the request from the order
    // of the file.
    QTest::newRow("by name, in the order given")
        << QStringList{u"--server"_s, u"bravo,alpha"_s} << QStringList{u"bravo"_s, u"alpha"_s}
        << QString();
    QTest::newRow("unknown name") << QStringList{u"--server"_s, u"delta"_s} << QStringList()
                                  << u"no saved server named delta"_s;
    QTest::newRow("neither --all nor --server")
        << QStringList{} << QStringList()
        << u"--servers needs one of --all, --server NAME or --group NAME"_s;
    QTest::newRow("group, any case")
        << QStringList{u"--group"_s, u"eu"_s} << QStringList{u"alpha"_s, u"charlie"_s} << QString();
    QTest::newRow("group as --group=NAME")
        << QStringList{u"--group=US"_s} << QStringList{u"bravo"_s} << QString();
    // alpha's EU and charlie's eu count as one group, listed once in alpha's spelling.
    QTest::newRow("unknown group names the known ones")
        << QStringList{u"--group"_s, u"Asia"_s} << QStringList()
        << u"no saved server in group Asia; groups: EU, us"_s;
    QTest::newRow("group and --all")
        << QStringList{u"--group"_s, u"EU"_s, u"--all"_s} << QStringList()
        << u"--servers needs one of --all, --server NAME or --group NAME"_s;
    QTest::newRow("with --host") << QStringList{u"--all"_s, u"--host"_s, u"h"_s} << QStringList()
                                 << u"--servers and --host/--port exclude each other"_s;
  }

  void SavedTargets() {
    QFETCH(QStringList, args);
    QFETCH(QStringList, names);
    QFETCH(QString, error);
    const QString file = SavedServers();
    QString why;
    // The rows' arguments follow --servers, so the row without arguments still names a file and
    // gets the error for a missing selection, not the one for a missing server.
    const auto options =
        ParseOptions(QStringList{u"korvane-cli"_s, u"--servers"_s, file} + args, &why);
    QVERIFY2(options, qPrintable(why));
    const auto targets = ResolveTargets(*options, &why);
    QCOMPARE(why, error);
    QCOMPARE(targets.has_value(), !names.isEmpty());
    if (!targets) return;
    QStringList got;
    for (const TServerTarget& target : *targets) got.append(target.name);
    QCOMPARE(got, names);
    // Each keeps its own saved password; a bad saved port is a problem of that server alone.
    for (const TServerTarget& target : *targets) {
      // The expected password is built from the name's first letter: alpha gives pw-a and charlie
      // pw-c, matching what SavedServers stores. Passwords mixed up between servers would show
      // here.
      QCOMPARE(target.password, target.name == u"bravo"_s ? QString() : u"pw-"_s + target.name[0]);
      QCOMPARE(target.problem.isEmpty(), target.name != u"bravo"_s);
    }
  }

  void MissingServersFile() {
    QString error;
    const auto options = ParseOptions(
        {u"korvane-cli"_s, u"--servers"_s, m_dir.filePath(u"none.ini"_s), u"--all"_s}, &error);
    // A path that does not exist passes the parser; the file is first missed when the targets are
    // resolved.
    QVERIFY(options);
    QVERIFY(!ResolveTargets(*options, &error));
    QCOMPARE(error, m_dir.filePath(u"none.ini"_s) + u": no such file"_s);
  }

  void Commands_data() {
    QTest::addColumn<QStringList>("args");
    // Null and set differ here: a null QByteArray leaves --script off the command line altogether.
    QTest::addColumn<QByteArray>("script");  // set: written to a file given as --script
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QStringList>("lines");  // the commands' lines; empty with an error
    QTest::addColumn<QString>("error");
    QTest::newRow("each argument one command")
        << QStringList{u"kick 3"_s, u"ban 4 perm"_s, u"say hi all"_s, u"exec admin.listPlayers"_s,
                       u"players"_s}
        << QByteArray() << false
        << QStringList{u"kick 3"_s, u"ban 4 perm"_s, u"say hi all"_s, u"exec admin.listPlayers"_s,
                       u"players"_s}
        << QString();
    // Since each argument is a command of its own, "kick" arrives here without its ID, and the
    // message explains the quoting.
    QTest::newRow("a named word apart from its arguments")
        << QStringList{u"kick"_s, u"3"_s} << QByteArray() << false << QStringList()
        << u"usage: kick ID; each command is one argument, so quote it whole: korvane-cli ... "
           "\"kick ID\""_s;
    // Covers an empty line, an indented comment and CRLF endings; the carriage return must not end
    // up in "kick 2".
    QTest::newRow("script skips blanks and comments")
        << QStringList{} << QByteArray("players\n\n  # a comment\r\nkick 2\r\n") << false
        << QStringList{u"players"_s, u"kick 2"_s} << QString();
    // %1: the script's path.
    QTest::newRow("script line number") << QStringList{} << QByteArray("players\n# x\nkick\n")
                                        << false << QStringList() << u"%1 line 3: usage: kick ID"_s;
    QTest::newRow("commands and a script")
        << QStringList{u"players"_s} << QByteArray("maps\n") << true << QStringList()
        << u"give commands or --script, not both"_s;
    QTest::newRow("bad argument command") << QStringList{u"ban x perm"_s} << QByteArray() << true
                                          << QStringList() << u"usage: ban ID round|perm"_s;
    QTest::newRow("prompt without a terminal")
        << QStringList{} << QByteArray() << false << QStringList()
        << u"no command given (standard input is no terminal: use --script -)"_s;
    // Accepted with an empty list: no commands on a terminal is a valid result, unlike the same
    // arguments without one in the row above.
    QTest::newRow("prompt") << QStringList{} << QByteArray() << true << QStringList() << QString();
  }

  void Commands() {
    QFETCH(QStringList, args);
    QFETCH(QByteArray, script);
    QFETCH(bool, terminal);
    QFETCH(QStringList, lines);
    QFETCH(QString, error);
    QStringList all = QStringList{u"korvane-cli"_s} + args;
    if (!script.isNull()) {
      WriteFile(m_dir.filePath(u"script.txt"_s), script);
      all << u"--script"_s << m_dir.filePath(u"script.txt"_s);
    }
    // Filled in here because the temporary directory's path is not fixed. Calling arg() on a text
    // without a place marker would print a Qt warning, hence the test first.
    if (error.contains(u"%1"_s)) error = error.arg(m_dir.filePath(u"script.txt"_s));
    QString why;
    const auto options = ParseOptions(all, &why);
    QVERIFY2(options, qPrintable(why));
    // Whether there is a terminal is passed in, so both cases run the same however the test itself
    // is started.
    const auto commands = ReadCommands(*options, terminal, &why);
    QCOMPARE(why, error);
    QCOMPARE(commands.has_value(), error.isEmpty());
    if (!commands) return;
    QStringList got;
    for (const TNamedCommand& command : *commands) got.append(command.line);
    QCOMPARE(got, lines);
  }

  void Password_data() {
    QTest::addColumn<QByteArray>("file");  // set: given as --password-file
    QTest::addColumn<QByteArray>("environment");
    QTest::addColumn<QString>("answer");    // the prompt's; null: no terminal
    QTest::addColumn<QString>("password");  // null: refused
    // All three sources are offered, and the file must win. Only its first line counts, without
    // the CRLF.
    QTest::newRow("file's first line")
        << QByteArray("s3cret\r\nsecond\n") << QByteArray("env") << u"typed"_s << u"s3cret"_s;
    // With no file, the environment comes before the prompt, although the prompt could answer.
    QTest::newRow("environment") << QByteArray() << QByteArray("env pw") << u"typed"_s
                                 << u"env pw"_s;
    QTest::newRow("prompt") << QByteArray() << QByteArray() << u"typed"_s << u"typed"_s;
    QTest::newRow("no terminal") << QByteArray() << QByteArray() << QString() << QString();
  }

  void Password() {
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, environment);
    QFETCH(QString, answer);
    QFETCH(QString, password);
    QStringList args = {u"korvane-cli"_s, u"--host"_s, u"h"_s};
    if (!file.isNull()) {
      WriteFile(m_dir.filePath(u"pw"_s), file);
      args << u"--password-file"_s << m_dir.filePath(u"pw"_s);
    }
    if (!environment.isNull()) qputenv("KORVANE_PASSWORD", environment);
    QString error;
    const auto options = ParseOptions(args, &error);
    QVERIFY(options);
    std::vector<TServerTarget> targets = *ResolveTargets(*options, &error);
    int asked = 0;
    // Stands in for the terminal prompt and counts its calls. An empty optional plays the missing
    // terminal, which differs from a typed empty password.
    const TPasswordPrompt ask = [&]() -> std::optional<QString> {
      ++asked;
      return answer.isNull() ? std::nullopt : std::optional<QString>(answer);
    };
    QCOMPARE(ResolvePassword(*options, &targets, ask, &error), !password.isNull());
    // The prompt is the last resort and is tried exactly once, also in the row where it has no
    // answer; a file or the environment keeps it from being called.
    QCOMPARE(asked, file.isNull() && environment.isNull() ? 1 : 0);
    if (password.isNull()) {
      QCOMPARE(error,
               u"no password: set KORVANE_PASSWORD, use --password-file FILE, or run on a "
               "terminal"_s);
      return;
    }
    QCOMPARE(targets.front().password, password);
  }

  // One target has its password and the other has a problem, so neither needs asking for. Success
  // with no file, no environment value and no prompt shows that both are passed over.
  void SavedPasswordsNeedNoOther() {
    std::vector<TServerTarget> targets(2);
    targets[0].password = u"saved"_s;
    targets[1].problem = u"the saved port is not a port number: x"_s;
    QString error;
    bool asked = false;
    QVERIFY(ResolvePassword(
        TOptions{}, &targets,
        [&] {
          asked = true;
          return std::nullopt;
        },
        &error));
    QVERIFY(!asked);
    QCOMPARE(targets[0].password, u"saved"_s);
  }

  void UnreadablePasswordFile() {
    TOptions options;
    options.passwordFile = m_dir.filePath(u"missing"_s);
    std::vector<TServerTarget> targets(1);
    QString error;
    // The prompt could supply a password here, yet the call must fail: a password file that was
    // named but cannot be read is final, with no falling back to another source.
    QVERIFY(!ResolvePassword(
        options, &targets, [] { return u"typed"_s; }, &error));
    // Only the start is compared, so the wording of the reason after the path stays open.
    QVERIFY2(error.startsWith(u"--password-file "_s + options.passwordFile + u": "_s),
             qPrintable(error));
  }

 private:
  // alpha and charlie (saved passwords, group EU, written two ways) and bravo (no password, a
  // port that is no number, group us).
  QString SavedServers() {
    const QString path = m_dir.filePath(u"servers.ini"_s);
    // Each SavedTargets row calls this again on the same path. Starting from no file keeps the
    // servers of earlier rows from remaining beside the new ones.
    QFile::remove(path);
    TSettingsIni ini(path);
    TSavedConnections saved(ini);
    if (saved.Save({u"alpha"_s, u"127.0.0.1"_s, u"4711"_s, u"pw-a"_s, u"EU"_s}) < 0 ||
        saved.Save({u"bravo"_s, u"127.0.0.2"_s, u"port"_s, QString(), u"us"_s}) < 0 ||
        saved.Save({u"charlie"_s, u"127.0.0.3"_s, u"4712"_s, u"pw-c"_s, u"eu"_s}) < 0)
      qWarning("cannot save the servers: %s", qPrintable(saved.LastError()));
    return path;
  }

  // Shared by all tests of the run and deleted with the object. none.ini and missing are never
  // written to it, which the tests for absent files rely on.
  QTemporaryDir m_dir;
};

// Needs only a core application, so the test runs without a display.
QTEST_GUILESS_MAIN(TCliOptionsTest)
#include "tst_clioptions.moc"
