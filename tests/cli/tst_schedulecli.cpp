// korvane-cli's schedule commands: checked whole before the store is opened, and run against
// a store on both databases.

#include "cli/exitcodes.h"
#include "cli/options.h"
#include "cli/schedulecommands.h"
#include "store/storedatabase.h"
#include "support/backends.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
constexpr int kRunTimeoutMs = 30000;
const QByteArray kZone = "Europe/Berlin";

struct TCliResult {
  int code = -1;
  QByteArray out;
  QByteArray err;
};

TCliResult RunCli(const QString& store, const QStringList& args) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(u"KORVANE_STORE"_s);
  environment.insert(u"XDG_CONFIG_HOME"_s, u"/nonexistent/korvane-test"_s);
  environment.insert(u"TZ"_s, QString::fromLatin1(kZone));
  process.setProcessEnvironment(environment);
  process.start(QString::fromUtf8(KORVANE_CLI_PATH), QStringList{u"--store"_s, store} + args);
  TCliResult result;
  if (!process.waitForFinished(kRunTimeoutMs)) {
    process.kill();
    process.waitForFinished();
    return result;
  }
  result.code = process.exitCode();
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  return result;
}

QList<QJsonObject> JsonLines(const QByteArray& out) {
  QList<QJsonObject> objects;
  for (const QByteArray& line : out.split('\n'))
    if (!line.isEmpty()) objects << QJsonDocument::fromJson(line).object();
  return objects;
}

}  // namespace

class TScheduleCliTest : public QObject {
  Q_OBJECT

  TBackends m_backends;

 private Q_SLOTS:
  // What each command accepts, and the one line it says about what it does not. The job's
  // --server, --group and --command belong to the job, wherever --json and --store stand.
  void UsageIsCheckedFirst_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");     // empty: accepted
    QTest::addColumn<QString>("schedule");  // add: the job's schedule in words
    const QStringList add{u"schedule"_s, u"add"_s};
    const QStringList command{u"--command"_s, u"exec admin.restartMap"_s};
    QTest::newRow("every") << add + QStringList{u"--every"_s, u"15m"_s} + command << QString()
                           << u"every 15 min"_s;
    QTest::newRow("at, this zone")
        << add + QStringList{u"--at"_s, u"20:00"_s, u"--days"_s, u"mon,fri"_s} + command
        << QString() << u"20:00 mon,fri Europe/Berlin"_s;
    QTest::newRow("warnings, condition, server, json between")
        << add + QStringList{u"--every=1h"_s,   u"--warn"_s,      u"10,5,1"_s,
                             u"--json"_s,       u"--warn-text"_s, u"in {minutes} min"_s,
                             u"--when-empty"_s, u"--server"_s,    u"alpha"_s} +
               command
        << QString() << u"every 60 min"_s;
    QTest::newRow("a command that looks like an option")
        << add + QStringList{u"--every"_s, u"5m"_s,        u"--group"_s,
                             u"eu"_s,      u"--command"_s, u"--json"_s}
        << QString() << u"every 5 min"_s;
    QTest::newRow("list") << QStringList{u"schedule"_s, u"list"_s} << QString() << QString();
    QTest::newRow("remove") << QStringList{u"schedule"_s, u"remove"_s, u"3"_s} << QString()
                            << QString();
    QTest::newRow("run-now") << QStringList{u"schedule"_s, u"run-now"_s, u"3"_s} << QString()
                             << QString();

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
    const std::optional<TOptions> options =
        ParseOptions(QStringList{u"korvane-cli"_s} + args, &why);
    QVERIFY2(options, qPrintable(why));
    QVERIFY(IsScheduleCommand(*options));
    const std::optional<TScheduleCommand> parsed =
        ParseScheduleCommand(*options, kZone, 1'000'000, &why);
    QCOMPARE(why, error);
    QCOMPARE(parsed.has_value(), error.isEmpty());
    if (parsed && parsed->verb == TScheduleVerb::Add) {
      QCOMPARE(DescribeSchedule(parsed->job), schedule);
      QCOMPARE(parsed->job.sinceMs, 1'000'000);
    }
  }

  // The program: a usage error is 4, prints nothing and leaves no store behind.
  void TheProgramStopsAtAUsageError() {
    const QString store = QDir(m_backends.Folder()).filePath(u"never/korvane.db"_s);
    for (const QStringList& args :
         {QStringList{u"schedule"_s, u"add"_s, u"--at"_s, u"20:*"_s, u"--command"_s, u"x"_s},
          QStringList{u"schedule"_s, u"add"_s, u"--every"_s, u"15m"_s, u"--command"_s,
                      u"say a\nkick 1"_s},
          QStringList{u"schedule"_s, u"remove"_s}}) {
      const TCliResult result = RunCli(store, args);
      QCOMPARE(result.code, kExitUsage);
      QVERIFY(result.out.isEmpty());
    }
    QVERIFY(!QFileInfo::exists(store));
  }

  // Jobs are added, listed with their next and last run, asked to run now and removed, on
  // both databases.
  void JobsAreKeptInTheStore_data() { AddBackends(); }
  void JobsAreKeptInTheStore() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStore(backend);
    QVERIFY(location.kind == TStoreKind::SQLite || !location.database.isEmpty());
    const QString store = StoreText(location);
    const TCliResult every =
        RunCli(store, {u"schedule"_s, u"add"_s, u"--every"_s, u"15m"_s, u"--warn"_s, u"5,1"_s,
                       u"--warn-text"_s, u"restart in {minutes}"_s, u"--server"_s, u"alpha"_s,
                       u"--command"_s, u"exec admin.restartMap"_s, u"--json"_s});
    QCOMPARE(every.code, kExitDone);
    const QJsonObject added = JsonLines(every.out).value(0);
    QCOMPARE(added.value(u"schedule"_s).toString(), u"every 15 min"_s);
    QCOMPARE(added.value(u"target"_s).toString(), u"server alpha"_s);
    QCOMPARE(added.value(u"warn"_s).toString(), u"5,1"_s);
    const QDateTime next =
        QDateTime::fromString(added.value(u"nextRun"_s).toString(), Qt::ISODateWithMs);
    QVERIFY(next > QDateTime::currentDateTimeUtc());
    QCOMPARE(next.toSecsSinceEpoch() % (15 * 60), 0);
    QCOMPARE(RunCli(store, {u"schedule"_s, u"add"_s, u"--at"_s, u"04:30"_s, u"--min-players"_s,
                            u"8"_s, u"--group"_s, u"eu"_s, u"--command"_s, u"exec maplist.save"_s})
                 .code,
             kExitDone);

    const qint64 id = added.value(u"id"_s).toInteger();
    {
      // A run as korvane-watch records it.
      TStoreDatabase database(location);
      QString error;
      QVERIFY2(database.Open(&error), qPrintable(error));
      TScheduleRun run{id, u"alpha"_s, 900000, false, u"w1"_s, kRunRunning, 900000, -1, {}};
      QCOMPARE(database.ClaimScheduleRun(run, &error), std::optional(TRunClaim::Claimed));
      run.status = kRunDone;
      run.finishedMs = 901000;
      QCOMPARE(database.FinishScheduleRun(run, &error), std::optional(true));
    }
    const QList<QJsonObject> listed =
        JsonLines(RunCli(store, {u"schedule"_s, u"list"_s, u"--json"_s}).out);
    QCOMPARE(listed.size(), 2);
    QCOMPARE(listed[0].value(u"lastRun"_s).toString(), u"1970-01-01T00:15:00.000Z"_s);
    QCOMPARE(listed[0].value(u"lastStatus"_s).toString(), kRunDone);
    QCOMPARE(listed[1].value(u"schedule"_s).toString(), u"04:30 Europe/Berlin"_s);
    QCOMPARE(listed[1].value(u"condition"_s).toString(), u"with 8 or more players"_s);
    QVERIFY(listed[1].value(u"lastRun"_s).isNull());
    const TCliResult text = RunCli(store, {u"schedule"_s, u"list"_s});
    QCOMPARE(text.code, kExitDone);
    QVERIFY2(text.out.contains(" every 15 min  server alpha  always  exec admin.restartMap  warn "
                               "5,1  next "),
             text.out.constData());
    QVERIFY2(text.out.contains("  last 1970-01-01T00:15:00.000Z alpha done\n"),
             text.out.constData());

    const QString key = QString::number(id);
    QCOMPARE(RunCli(store, {u"schedule"_s, u"run-now"_s, key}).code, kExitDone);
    QCOMPARE(RunCli(store, {u"schedule"_s, u"remove"_s, key}).code, kExitDone);
    QCOMPARE(RunCli(store, {u"schedule"_s, u"remove"_s, key}).code, kExitRefused);
    QCOMPARE(RunCli(store, {u"schedule"_s, u"run-now"_s, key}).code, kExitRefused);
    QCOMPARE(JsonLines(RunCli(store, {u"schedule"_s, u"list"_s, u"--json"_s}).out).size(), 1);
  }
};

QTEST_GUILESS_MAIN(TScheduleCliTest)
#include "tst_schedulecli.moc"
