// korvane-cli's schedule commands: checked whole before the store is opened, and run against
// a store on both databases.

#include "cli/exitcodes.h"
#include "cli/options.h"
#include "cli/scheduleargs.h"
#include "cli/schedulecommands.h"
#include "store/storedatabase.h"
#include "support/backends.h"
#include "support/clirunner.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

// Lets a TScheduleJob be a column of test data and be fetched by QFETCH. It has to stand at global
// scope, outside the unnamed namespace, and before the first use as a column.
Q_DECLARE_METATYPE(TScheduleJob)

namespace {
// Deliberately not UTC in the tests that use it: a zone that came from a fixed default instead of
// the caller or the environment would show in the expected text.
const QByteArray kZone = "Europe/Berlin";

// korvane-cli in kZone: where an --at job without --tz is.
TCliRun InZone() {
  TCliRun run;
  run.environment.insert(u"TZ"_s, QString::fromLatin1(kZone));
  return run;
}

// Runs the program with TZ set, so that the zone of an --at job without --tz does not depend on
// the machine the test runs on.
TCliResult RunInZone(const QString& store, const QStringList& args) {
  return RunCli(store, args, InZone());
}

}  // namespace

// Goes through three layers: ParseScheduleArgs turns a job's own arguments into a job,
// ParseScheduleCommand handles the whole command line around them, and the last two tests run the
// program, first with usage errors and then on a store. The exact error texts are compared in the
// first two, so rewording a message means changing the rows here.
class TScheduleCliTest : public QObject {
  Q_OBJECT

  TBackends m_backends;

 private Q_SLOTS:
  void ParseScheduleArgs_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");
    QTest::addColumn<TScheduleJob>("job");
    // Builds the expected job from a default one plus the time and command the rows share; change
    // sets what the row's arguments alter. Since whole jobs are compared, fields left alone check
    // the defaults as well. The 1000 must match the time ParseScheduleArgs is called with below.
    const auto job = [](auto change) {
      TScheduleJob made;
      made.sinceMs = 1000;
      made.command = u"exec admin.restartMap"_s;
      change(made);
      return made;
    };
    const QString restart = u"exec admin.restartMap"_s;

    QTest::newRow("every 15m") << QStringList{u"--every"_s, u"15m"_s, u"--command"_s, restart}
                               << QString() << job([](TScheduleJob& j) { j.everyMinutes = 15; });
    // Covers two things at once: hours become minutes, 2 * 60 = 120, and an option may carry its
    // value after an equals sign, even a value with a blank in it.
    QTest::newRow("every 2h, name=value")
        << QStringList{u"--every=2h"_s, u"--command=exec admin.restartMap"_s} << QString()
        << job([](TScheduleJob& j) { j.everyMinutes = 120; });
    QTest::newRow("at with days, zone, warnings")
        << QStringList{u"--at"_s,        u"20:00"_s,
                       u"--days"_s,      u"mon,FRI"_s,
                       u"--tz"_s,        u"Europe/Berlin"_s,
                       u"--warn"_s,      u"1,10,5,5"_s,
                       u"--warn-text"_s, u"Restart in {minutes} min"_s,
                       u"--command"_s,   restart}
        << QString() << job([](TScheduleJob& j) {
             j.at = QTime(20, 0);
             // Days count from Monday as 1, so mon and FRI give bits 1 and 5; the case of a day
             // name does not matter.
             j.days = DayBit(1) | DayBit(5);
             j.timeZone = "Europe/Berlin";
             // From 1,10,5,5 the parser drops the repeated 5 and puts the longest warning first.
             j.warnMinutes = {10, 5, 1};
             j.warnText = u"Restart in {minutes} min"_s;
           });
    // A one-digit hour is accepted. The zone is the default passed to the parser, here UTC; the
    // jobs made with --every above carry no zone, as they do not hang on a time of day.
    QTest::newRow("at without zone: the default")
        << QStringList{u"--at"_s, u"7:05"_s, u"--command"_s, restart} << QString()
        << job([](TScheduleJob& j) {
             j.at = QTime(7, 5);
             j.timeZone = "UTC";
           });
    QTest::newRow("when empty, one server")
        << QStringList{u"--every"_s,   u"30m"_s, u"--when-empty"_s, u"--server"_s, u"alpha"_s,
                       u"--command"_s, restart}
        << QString() << job([](TScheduleJob& j) {
             j.everyMinutes = 30;
             j.condition = TScheduleCondition::WhenEmpty;
             j.server = u"alpha"_s;
           });
    // Sets the less common fields together: a player minimum, a group instead of a server, a grace
    // period and skipping of missed runs.
    QTest::newRow("min players, group, grace, skip")
        << QStringList{u"--at"_s,     u"04:00"_s, u"--min-players"_s, u"4"_s,
                       u"--group"_s,  u"eu"_s,    u"--grace"_s,       u"10"_s,
                       u"--missed"_s, u"skip"_s,  u"--command"_s,     restart}
        << QString() << job([](TScheduleJob& j) {
             j.at = QTime(4, 0);
             j.timeZone = "UTC";
             j.condition = TScheduleCondition::MinPlayers;
             j.minPlayers = 4;
             j.group = u"eu"_s;
             j.graceMinutes = 10;
             j.missed = TMissedRuns::Skip;
           });

    // Adds a row that must fail with exactly this message. The default job is a filler and is not
    // compared, because nothing is parsed.
    const auto bad = [&](const char* name, const QStringList& args, const QString& error) {
      QTest::newRow(name) << args << error << TScheduleJob();
    };
    const QString cmd = u"--command"_s;
    bad("no time", {cmd, restart}, u"say when: --every 15m or --at HH:MM"_s);
    // A wildcard in either half of the time gets this hint towards --every instead of the general
    // HH:MM message, which is kept for times that are merely malformed or out of range.
    const QString every =
        u"--at takes one time of day; for a job that repeats, use --every (such "
        "as --every 15m)"_s;
    bad("at *:00", {u"--at"_s, u"*:00"_s, cmd, restart}, every);
    bad("at 20:*", {u"--at"_s, u"20:*"_s, cmd, restart}, every);
    const QString hhmm = u"--at needs a time of day as HH:MM, 00:00 to 23:59"_s;
    bad("at 24:00", {u"--at"_s, u"24:00"_s, cmd, restart}, hhmm);
    bad("at 20:60", {u"--at"_s, u"20:60"_s, cmd, restart}, hhmm);
    bad("at 8pm", {u"--at"_s, u"8pm"_s, cmd, restart}, hhmm);
    // One message serves a zero period, a number without a unit and a unit that is too fine, since
    // seconds are not offered.
    const QString period = u"--every needs minutes or hours, such as 15m or 2h (at most a week)"_s;
    bad("every 0m", {u"--every"_s, u"0m"_s, cmd, restart}, period);
    bad("every without a unit", {u"--every"_s, u"15"_s, cmd, restart}, period);
    bad("every in seconds", {u"--every"_s, u"30s"_s, cmd, restart}, period);
    bad("every and at", {u"--every"_s, u"15m"_s, u"--at"_s, u"20:00"_s, cmd, restart},
        u"--every and --at exclude each other"_s);
    bad("zone with every", {u"--every"_s, u"15m"_s, u"--tz"_s, u"UTC"_s, cmd, restart},
        u"--tz goes with --at, not --every"_s);
    bad("unknown zone", {u"--at"_s, u"20:00"_s, u"--tz"_s, u"Mars/Olympus_Mons"_s, cmd, restart},
        u"unknown time zone \"Mars/Olympus_Mons\" (an IANA name such as Europe/Berlin)"_s);
    bad("unknown day", {u"--at"_s, u"20:00"_s, u"--days"_s, u"mon,funday"_s, cmd, restart},
        u"--days: unknown day \"funday\" (use mon,tue,wed,thu,fri,sat,sun)"_s);
    // The trailing comma leaves an empty name after mon. It is refused like an unknown day, not
    // skipped, and the message quotes it as an empty string.
    bad("empty day", {u"--at"_s, u"20:00"_s, u"--days"_s, u"mon,"_s, cmd, restart},
        u"--days: unknown day \"\" (use mon,tue,wed,thu,fri,sat,sun)"_s);
    bad("no command", {u"--every"_s, u"15m"_s}, u"--command needs the text to send"_s);
    // Blanks alone count as no command, so this gets the same message as leaving the option out.
    bad("blank command", {u"--every"_s, u"15m"_s, cmd, u"  "_s},
        u"--command needs the text to send"_s);
    // LF, CR and NUL are treated alike. In the LF and CR rows the text after the break would read
    // as a command of its own, and a job is meant to send one line.
    const QString oneLine = u"--command holds a line break; it must be one line"_s;
    bad("command with LF", {u"--every"_s, u"15m"_s, cmd, u"exec game.sayAll a\nexec x"_s}, oneLine);
    bad("command with CR", {u"--every"_s, u"15m"_s, cmd, u"exec game.sayAll a\rexec x"_s}, oneLine);
    bad("command with NUL",
        {u"--every"_s, u"15m"_s, cmd, u"exec game.sayAll a"_s + QChar(0) + u"x"_s}, oneLine);
    bad("warn text with LF",
        {u"--every"_s, u"15m"_s, u"--warn"_s, u"1"_s, u"--warn-text"_s, u"a\nexec x"_s, cmd,
         restart},
        u"--warn-text holds a line break; it must be one line"_s);
    bad("warn without text", {u"--every"_s, u"15m"_s, u"--warn"_s, u"1"_s, cmd, restart},
        u"--warn and --warn-text go together"_s);
    // Zero is under the lower bound of 1, and one bad entry spoils the list even though the 5
    // beside it is fine.
    const QString warn = u"--warn needs minutes before the command, such as 10,5,1 (1 to 1440)"_s;
    bad("warn 0",
        {u"--at"_s, u"20:00"_s, u"--warn"_s, u"5,0"_s, u"--warn-text"_s, u"t"_s, cmd, restart},
        warn);
    bad("warn not a number",
        {u"--at"_s, u"20:00"_s, u"--warn"_s, u"ten"_s, u"--warn-text"_s, u"t"_s, cmd, restart},
        warn);
    // A warning ten minutes ahead of a run would come before the previous run of a job that
    // repeats after five, so the period limits the warnings.
    bad("warn past the period",
        {u"--every"_s, u"5m"_s, u"--warn"_s, u"10"_s, u"--warn-text"_s, u"t"_s, cmd, restart},
        u"--warn 10 does not fit a job every 5 min"_s);
    bad("empty and min players",
        {u"--every"_s, u"15m"_s, u"--when-empty"_s, u"--min-players"_s, u"3"_s, cmd, restart},
        u"--when-empty and --min-players exclude each other"_s);
    bad("min players 0", {u"--every"_s, u"15m"_s, u"--min-players"_s, u"0"_s, cmd, restart},
        u"--min-players needs a number from 1 to 256"_s);
    bad("server and group",
        {u"--every"_s, u"15m"_s, u"--server"_s, u"a"_s, u"--group"_s, u"b"_s, cmd, restart},
        u"--server and --group exclude each other"_s);
    bad("unknown option", {u"--every"_s, u"15m"_s, u"--sometimes"_s, cmd, restart},
        u"unknown option \"--sometimes\""_s);
    // --every stands last here, with nothing after it to take as its value.
    bad("value missing", {cmd, restart, u"--every"_s}, u"--every needs a value"_s);
    // The second --command is refused even though its text differs; neither the first nor the last
    // one wins.
    bad("given twice", {u"--every"_s, u"15m"_s, cmd, restart, cmd, u"exec x"_s},
        u"--command is given twice"_s);
    bad("flag with a value", {u"--every"_s, u"15m"_s, u"--when-empty=yes"_s, cmd, restart},
        u"--when-empty takes no value"_s);
    bad("missed: unknown", {u"--every"_s, u"15m"_s, u"--missed"_s, u"later"_s, cmd, restart},
        u"--missed is collapse or skip"_s);
    // The -1 is taken as the value of --grace and fails its range check, instead of being reported
    // as an unknown option.
    bad("negative grace", {u"--every"_s, u"15m"_s, u"--grace"_s, u"-1"_s, cmd, restart},
        u"--grace needs minutes from 0 to 1440"_s);
  }

  void ParseScheduleArgs() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(TScheduleJob, job);
    QString said;
    // The leading :: picks the parser under test, as this method has the same name and would hide
    // it. UTC is the default zone and 1000 the sinceMs the expected jobs carry.
    const std::optional<TScheduleJob> parsed = ::ParseScheduleArgs(args, "UTC", 1000, &said);
    QCOMPARE(said, error);
    // Together with the line above this pins the contract: either a job and no message, or a
    // message and no job.
    QCOMPARE(parsed.has_value(), error.isEmpty());
    if (parsed) QVERIFY(*parsed == job);
  }

  // What each command accepts, and the one line it says about what it does not. The job's
  // --server, --group and --command belong to the job, wherever --json and --store stand.
  void UsageIsCheckedFirst_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");     // empty: accepted
    QTest::addColumn<QString>("schedule");  // add: the job's schedule in words
    const QStringList add{u"schedule"_s, u"add"_s};
    // Kept apart from the add words so that rows can put other options between the two.
    const QStringList command{u"--command"_s, u"exec admin.restartMap"_s};
    QTest::newRow("every") << add + QStringList{u"--every"_s, u"15m"_s} + command << QString()
                           << u"every 15 min"_s;
    // No --tz is given, so the zone in the text must be the kZone that the test passes to
    // ParseScheduleCommand.
    QTest::newRow("at, this zone")
        << add + QStringList{u"--at"_s, u"20:00"_s, u"--days"_s, u"mon,fri"_s} + command
        << QString() << u"20:00 mon,fri Europe/Berlin"_s;
    // --json belongs to the program and is found in the middle of the job's options without
    // disturbing them. The 1h shows up as 60 min in the description.
    QTest::newRow("warnings, condition, server, json between")
        << add + QStringList{u"--every=1h"_s,   u"--warn"_s,      u"10,5,1"_s,
                             u"--json"_s,       u"--warn-text"_s, u"in {minutes} min"_s,
                             u"--when-empty"_s, u"--server"_s,    u"alpha"_s} +
               command
        << QString() << u"every 60 min"_s;
    // Directly after --command, --json is the text to send and not the output switch; taking it
    // out first would leave --command without a value.
    QTest::newRow("a command that looks like an option")
        << add + QStringList{u"--every"_s, u"5m"_s,        u"--group"_s,
                             u"eu"_s,      u"--command"_s, u"--json"_s}
        << QString() << u"every 5 min"_s;
    QTest::newRow("list") << QStringList{u"schedule"_s, u"list"_s} << QString() << QString();
    QTest::newRow("remove") << QStringList{u"schedule"_s, u"remove"_s, u"3"_s} << QString()
                            << QString();
    QTest::newRow("run-now") << QStringList{u"schedule"_s, u"run-now"_s, u"3"_s} << QString()
                             << QString();

    // The argument parser's message must come through the command parser unchanged.
    QTest::newRow("every minute by --at")
        << add + QStringList{u"--at"_s, u"*:05"_s} + command
        << u"--at takes one time of day; for a job that repeats, use --every (such as "
           u"--every 15m)"_s
        << QString();
    QTest::newRow("no command") << add + QStringList{u"--every"_s, u"15m"_s}
                                << u"--command needs the text to send"_s << QString();
    QTest::newRow("server and group")
        << add + QStringList{u"--every"_s, u"15m"_s, u"--server"_s, u"a"_s, u"--group"_s, u"g"_s} +
               command
        << u"--server and --group exclude each other"_s << QString();
    // Before the word schedule, --server is the program's own option and would name a server to
    // connect to. Behind schedule add the same option names the job's target, which is why the
    // message points there.
    QTest::newRow("a program's server before the command")
        << QStringList{u"--server"_s, u"alpha"_s, u"schedule"_s, u"list"_s}
        << u"schedule keeps to the player store and connects to no server: give a job's "
           u"--server or --group after schedule add"_s
        << QString();
    QTest::newRow("list with a word") << QStringList{u"schedule"_s, u"list"_s, u"all"_s}
                                      << u"schedule list takes no arguments"_s << QString();
    QTest::newRow("remove without id") << QStringList{u"schedule"_s, u"remove"_s}
                                       << u"schedule remove takes one job id"_s << QString();
    QTest::newRow("run-now, not a number") << QStringList{u"schedule"_s, u"run-now"_s, u"x1"_s}
                                           << u"schedule run-now takes one job id"_s << QString();
    QTest::newRow("unknown verb") << QStringList{u"schedule"_s, u"pause"_s, u"1"_s}
                                  << u"schedule takes add, list, remove or run-now"_s << QString();
  }
  void UsageIsCheckedFirst() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QFETCH(QString, schedule);
    QString why;
    // This step must succeed for the refused rows too: the errors under test come from
    // ParseScheduleCommand, not from the general option parser.
    const std::optional<TOptions> options =
        ParseOptions(QStringList{u"korvane-cli"_s} + args, &why);
    QVERIFY2(options, qPrintable(why));
    QVERIFY(IsScheduleCommand(*options));
    const std::optional<TScheduleCommand> parsed =
        ParseScheduleCommand(*options, kZone, 1'000'000, &why);
    // For accepted rows this also requires that why is still empty after both parsers have run.
    QCOMPARE(why, error);
    QCOMPARE(parsed.has_value(), error.isEmpty());
    // The other verbs have no schedule to describe, so for them being parsed is enough. The time
    // passed in must end up as the new job's sinceMs.
    if (parsed && parsed->verb == TScheduleVerb::Add) {
      QCOMPARE(DescribeSchedule(parsed->job), schedule);
      QCOMPARE(parsed->job.sinceMs, 1'000'000);
    }
  }

  // The program: a usage error is 4, prints nothing and leaves no store behind.
  void TheProgramStopsAtAUsageError() {
    // The store path lies in a subfolder, never, that this test does not make. The calls cover a
    // bad time, a command with a line break and a missing job id.
    CheckUsageErrors(
        QDir(m_backends.Folder()).filePath(u"never/korvane.db"_s),
        {{u"schedule"_s, u"add"_s, u"--at"_s, u"20:*"_s, u"--command"_s, u"x"_s},
         {u"schedule"_s, u"add"_s, u"--every"_s, u"15m"_s, u"--command"_s, u"say a\nkick 1"_s},
         {u"schedule"_s, u"remove"_s}},
        InZone());
  }

  // Jobs are added, listed with their next and last run, asked to run now and removed, on
  // both databases.
  void JobsAreKeptInTheStore_data() { AddBackends(); }
  void JobsAreKeptInTheStore() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStore(backend);
    // A store other than SQLite has to come with a database name; without one the test stops here
    // instead of running the program on an incomplete location.
    QVERIFY(location.kind == TStoreKind::SQLite || !location.database.isEmpty());
    const QString store = StoreText(location);
    const TCliResult every =
        RunInZone(store, {u"schedule"_s, u"add"_s, u"--every"_s, u"15m"_s, u"--warn"_s, u"5,1"_s,
                          u"--warn-text"_s, u"restart in {minutes}"_s, u"--server"_s, u"alpha"_s,
                          u"--command"_s, u"exec admin.restartMap"_s, u"--json"_s});
    QCOMPARE(every.code, kExitDone);
    // value(0) yields an empty object if nothing was printed, so the comparisons below fail
    // cleanly instead of reading past the end of the list.
    const QJsonObject added = JsonLines(every.out).value(0);
    QCOMPARE(added.value(u"schedule"_s).toString(), u"every 15 min"_s);
    QCOMPARE(added.value(u"target"_s).toString(), u"server alpha"_s);
    QCOMPARE(added.value(u"warn"_s).toString(), u"5,1"_s);
    const QDateTime next =
        QDateTime::fromString(added.value(u"nextRun"_s).toString(), Qt::ISODateWithMs);
    QVERIFY(next > QDateTime::currentDateTimeUtc());
    // Runs lie on multiples of the period counted from the epoch, not from the moment of adding: a
    // job added at 10:20 is next due at 10:30, not at 10:35.
    QCOMPARE(next.toSecsSinceEpoch() % (15 * 60), 0);
    QCOMPARE(
        RunInZone(store, {u"schedule"_s, u"add"_s, u"--at"_s, u"04:30"_s, u"--min-players"_s,
                          u"8"_s, u"--group"_s, u"eu"_s, u"--command"_s, u"exec maplist.save"_s})
            .code,
        kExitDone);

    const qint64 id = added.value(u"id"_s).toInteger();
    {
      // A run as korvane-watch records it.
      TStoreDatabase database(location);
      // The block closes this connection before the program is run on the store again. The run is
      // written straight to the database because no watcher is running here.
      QString error;
      QVERIFY2(database.Open(&error), qPrintable(error));
      // 900000 ms is 15 minutes after the epoch, which the lists below show as
      // 1970-01-01T00:15:00.000Z. A fixed time so long ago cannot be mistaken for a run that
      // really took place.
      TScheduleRun run{id, u"alpha"_s, 900000, false, u"w1"_s, kRunRunning, 900000, -1, {}};
      // The run is claimed as running first and then finished under the same identity, so run is
      // reused with just its status and finish time changed.
      QCOMPARE(database.ClaimScheduleRun(run, &error), std::optional(TRunClaim::Claimed));
      run.status = kRunDone;
      run.finishedMs = 901000;
      QCOMPARE(database.FinishScheduleRun(run, &error), std::optional(true));
    }
    const QList<QJsonObject> listed =
        JsonLines(RunInZone(store, {u"schedule"_s, u"list"_s, u"--json"_s}).out);
    QCOMPARE(listed.size(), 2);
    // The last run is shown by its 900000 and not by the 901000 at which it finished, which would
    // read 00:15:01.
    QCOMPARE(listed[0].value(u"lastRun"_s).toString(), u"1970-01-01T00:15:00.000Z"_s);
    QCOMPARE(listed[0].value(u"lastStatus"_s).toString(), kRunDone);
    QCOMPARE(listed[1].value(u"schedule"_s).toString(), u"04:30 Europe/Berlin"_s);
    QCOMPARE(listed[1].value(u"condition"_s).toString(), u"with 8 or more players"_s);
    // isNull is true for a JSON null but not for an absent member, so a job that has not run must
    // still carry the key.
    QVERIFY(listed[1].value(u"lastRun"_s).isNull());
    const TCliResult text = RunInZone(store, {u"schedule"_s, u"list"_s});
    QCOMPARE(text.code, kExitDone);
    // The line is checked in two pieces because the next run's time between them depends on the
    // clock.
    QVERIFY2(text.out.contains(" every 15 min  server alpha  always  exec admin.restartMap  warn "
                               "5,1  next "),
             text.out.constData());
    QVERIFY2(text.out.contains("  last 1970-01-01T00:15:00.000Z alpha done\n"),
             text.out.constData());

    const QString key = QString::number(id);
    // The order matters: run-now needs the job to be there, the first remove takes it away, and
    // after that both commands are refused for the same id. The one job left in the list is the
    // --at job, so removing touched nothing else.
    QCOMPARE(RunInZone(store, {u"schedule"_s, u"run-now"_s, key}).code, kExitDone);
    QCOMPARE(RunInZone(store, {u"schedule"_s, u"remove"_s, key}).code, kExitDone);
    QCOMPARE(RunInZone(store, {u"schedule"_s, u"remove"_s, key}).code, kExitRefused);
    QCOMPARE(RunInZone(store, {u"schedule"_s, u"run-now"_s, key}).code, kExitRefused);
    QCOMPARE(JsonLines(RunInZone(store, {u"schedule"_s, u"list"_s, u"--json"_s}).out).size(), 1);
  }
};

QTEST_GUILESS_MAIN(TScheduleCliTest)
#include "tst_schedulecli.moc"
