// korvane-cli's population command: checked whole before the store is opened, and its CSV,
// JSON and text of a known series read from a store on both databases.

#include "base/timetext.h"
#include "cli/options.h"
#include "cli/populationcommand.h"
#include "config/appsettings.h"
#include "config/savedconnections.h"
#include "store/populationrecords.h"
#include "store/storedatabase.h"
#include "store/storetesting.h"
#include "support/backends.h"
#include "support/clirunner.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// A fixed moment: 2026-03-02 10:17 UTC.
const qint64 kNow = QDateTime(QDate(2026, 3, 2), QTime(10, 17), Qt::UTC).toMSecsSinceEpoch();

// Parses the arguments as the program would, with the program name put in front because
// ParseOptions expects a full command line. If parsing fails, it logs the reason and returns
// default options, so the calling row goes on to its own checks and the log says why they failed.
TOptions Options(const QStringList& args) {
  QString error;
  const std::optional<TOptions> options =
      ParseOptions(QStringList{u"korvane-cli"_s} + args, &error);
  if (!options) qWarning("options: %s", qPrintable(error));
  return options.value_or(TOptions());
}

// The groups of alpha and bravo differ in case alone and charlie has none, so a group lookup that
// minded case would find one server instead of two, and one that ignored groups would find three.
const QList<TSavedConnection> kSaved{
    {u"alpha"_s, u"127.0.0.1"_s, u"4711"_s, {}, u"Europe"_s},
    {u"bravo"_s, u"127.0.0.1"_s, u"4712"_s, {}, u"europe"_s},
    {u"charlie"_s, u"127.0.0.1"_s, u"4713"_s, {}, {}},
};
}  // namespace

// Works at two levels. The parsing rows call ParsePopulationCommand in-process with the fixed kNow
// and touch no store, while the series test fills a store itself and then runs korvane-cli on it,
// comparing the output text exactly.
class TPopulationCliTest : public QObject {
  Q_OBJECT

  TBackends m_backends;

 private Q_SLOTS:
  // What each usage asks the store, and the usages refused before anything is opened.
  void ParsesOrRefuses_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("error");  // a part of it; empty: parsed
    QTest::addColumn<QStringList>("servers");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<qint64>("step");
    // The end of the hour kNow falls in: 10:17 gives 11:00. The default range starts at the hour
    // holding the moment seven days back, 10:00 on 23 February, which is hourEnd less seven days
    // and one more hour.
    const qint64 hourEnd = kNow - kNow % kHourMs + kHourMs;
    QTest::newRow("defaults: every server, 7 days by the hour")
        << QStringList{u"population"_s} << QString() << QStringList()
        << hourEnd - 7 * kDayMs - kHourMs << hourEnd << kHourMs;
    // Without --every, a range of one day comes in 5-minute steps. Both ends move outwards to a
    // step: 10:17 a day earlier becomes 10:15, and the end becomes 10:20.
    QTest::newRow("a server, a day by 5 minutes")
        << QStringList{u"population"_s, u"--server"_s, u"alpha"_s, u"--since"_s, u"1d"_s}
        << QString() << QStringList{u"alpha"_s} << kNow - kDayMs - 2 * kMinuteMs
        << kNow + 3 * kMinuteMs << 5 * kMinuteMs;
    // EUROPE finds both spellings of the saved group. The end is midnight after kNow's day, 3
    // March, so the day still running is part of the range.
    QTest::newRow("a group in any case, since a date, by the day")
        << QStringList{u"population"_s, u"--group"_s, u"EUROPE"_s, u"--since"_s,
                       u"2026-01-01"_s, u"--every"_s, u"1d"_s,     u"--csv"_s}
        << QString() << QStringList{u"alpha"_s, u"bravo"_s}
        << QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()
        << QDateTime(QDate(2026, 3, 3), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch() << kDayMs;
    // 08:17, two hours back, falls to 08:15, and 10:17 rises to 10:30, thirteen minutes on.
    QTest::newRow("every 15 minutes")
        << QStringList{u"population"_s, u"--since"_s, u"2h"_s, u"--every"_s, u"15m"_s} << QString()
        << QStringList() << kNow - 2 * kHourMs - 2 * kMinuteMs << kNow + 13 * kMinuteMs
        << 15 * kMinuteMs;
    // Adds a row named after its own arguments. The empty server list and the zeros only fill the
    // columns, since the test returns before it fetches them when an error is expected.
    const auto refused = [](QStringList args, const QString& error) {
      QTest::addRow("%s", qPrintable(args.join(u' ')))
          << (QStringList{u"population"_s} + args) << error << QStringList() << qint64(0)
          << qint64(0) << qint64(0);
    };
    refused({u"--server"_s, u"alpha"_s, u"--group"_s, u"Europe"_s}, u"not both"_s);
    refused({u"--csv"_s, u"--json"_s}, u"not both"_s);
    refused({u"--group"_s, u"Asia"_s}, u"no saved server is in the group Asia"_s);
    // A unit that is accepted elsewhere is not enough: 90m is refused although 15m and 1h pass,
    // and so are zero, weeks and a plain word.
    refused({u"--every"_s, u"90m"_s}, u"--every"_s);
    refused({u"--every"_s, u"0m"_s}, u"--every"_s);
    refused({u"--every"_s, u"2w"_s}, u"--every"_s);
    refused({u"--every"_s, u"hourly"_s}, u"--every"_s);
    refused({u"--since"_s, u"yesterday"_s}, u"--since"_s);
    // Future is measured against the kNow handed to the parser, not the machine's clock, so this
    // row gives the same answer whenever it runs.
    refused({u"--since"_s, u"2030-01-01"_s}, u"future"_s);
    refused({u"--host"_s, u"127.0.0.1"_s}, u"connects to no server"_s);
    refused({u"now"_s}, u"nothing else"_s);
  }
  void ParsesOrRefuses() {
    QFETCH(QStringList, args);
    QFETCH(QString, error);
    QString why;
    const std::optional<TPopulationCommand> command =
        ParsePopulationCommand(Options(args), kSaved, kNow, &why);
    if (!error.isEmpty()) {
      QVERIFY(!command);
      // The error column holds just a fragment, so the wording around it can change without
      // breaking the row.
      QVERIFY2(why.contains(error), qPrintable(why));
      return;
    }
    QVERIFY2(command, qPrintable(why));
    QFETCH(QStringList, servers);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(qint64, step);
    QCOMPARE(command->query.servers, servers);
    // Compared as dates so that a failure prints readable times instead of two long millisecond
    // counts.
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(command->query.fromMs, Qt::UTC),
             QDateTime::fromMSecsSinceEpoch(from, Qt::UTC));
    QCOMPARE(QDateTime::fromMSecsSinceEpoch(command->query.toMs, Qt::UTC),
             QDateTime::fromMSecsSinceEpoch(to, Qt::UTC));
    QCOMPARE(command->query.stepMs, step);
  }

  // A known series through korvane-cli: two hours of alpha (ten minutes down in the first)
  // and one of bravo, one of them rolled up; a group sums its servers.
  void CsvJsonAndTextOfAKnownSeries_data() { AddBackends(); }
  void CsvJsonAndTextOfAKnownSeries() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The program reads its own clock, so the series hangs on the real time and not on kNow. At
    // 10:17 the two hours are 06:00 and 07:00: both are over, and both lie well inside --since 1d
    // even if the clock passes an hour during the test.
    const qint64 first = now - now % kHourMs - 4 * kHourMs;
    const qint64 second = first + kHourMs;
    {
      // The block closes this connection before korvane-cli opens the same store.
      TStoreHand store(location);
      QStringList rows;
      for (int m = 0; m < 60; ++m) {
        // Minutes 10 to 19 have no players and a last value of 0. They still count as samples, so
        // the hour's average is 50 * 12 / 60 = 10.00 with a minimum of 0, 60 samples and 10 down.
        const bool down = m >= 10 && m < 20;
        rows << u"('alpha', %1, %2, 64, %3)"_s.arg(first + m * kMinuteMs)
                    .arg(down ? 0 : 12)
                    .arg(down ? 0 : 1);
        // Integer division gives 0, 0, 1, 1 and so on up to 29, 29, which averages 14.50. Bravo's
        // constant 3 and NULL limit make its share of the group's sums easy to see.
        rows << u"('alpha', %1, %2, 64, 1)"_s.arg(second + m * kMinuteMs).arg(m / 2);
        rows << u"('bravo', %1, 3, NULL, 1)"_s.arg(second + m * kMinuteMs);
      }
      QVERIFY(store.Exec(u"INSERT INTO population_minutes VALUES "_s + rows.join(u',')));
      QString error;
      // The step must be of kind Hour; otherwise the output below would not prove that a rolled-up
      // hour reads like one kept by the minute.
      const std::optional<TRollupStep> step =
          store.Database().RollUpPopulation(14 * kDayMs, 400 * kDayMs, &error);
      QVERIFY2(step && step->kind == TRollupStep::TKind::Hour, qPrintable(error));
    }
    const QString store = StoreText(location);
    const QStringList hourly{u"--since"_s, u"1d"_s, u"--every"_s, u"1h"_s};
    const TCliResult csv =
        RunCli(store, QStringList{u"population"_s, u"--server"_s, u"alpha"_s, u"--csv"_s} + hourly);
    QCOMPARE(csv.code, 0);
    // The empty last element is what split leaves after the final newline. With it the comparison
    // also proves that hours without samples get no line, although the range covers a day.
    QCOMPARE(QString::fromUtf8(csv.out).split(u'\n'),
             (QStringList{u"time,players,min,max,limit,samples,down"_s,
                          u"%1,10.00,0,12,64,60,10"_s.arg(IsoUtc(first)),
                          u"%1,14.50,0,29,64,60,0"_s.arg(IsoUtc(second)), QString()}));

    // The group of both, from the saved servers of a settings.ini.
    QTemporaryDir folder;
    const QString servers = QDir(folder.path()).filePath(u"settings.ini"_s);
    {
      // saved works on the ini owned by settings, so settings is declared first and destroyed
      // last. Both are gone before the program reads the file.
      TAppSettings settings;
      settings.Open(servers);
      TSavedConnections saved(settings.Ini());
      for (const TSavedConnection& connection : kSaved) QVERIFY(saved.Save(connection) >= 0);
    }
    // In the second hour the group adds up to 14.5 + 3 = 17.5 players, from 0 + 3 to 29 + 3, with
    // 120 samples. Bravo's NULL adds nothing to the limit of 64, and the first hour holds alpha's
    // samples alone.
    const TCliResult json = RunCli(store, QStringList{u"population"_s, u"--servers"_s, servers,
                                                      u"--group"_s, u"europe"_s, u"--json"_s} +
                                              hourly);
    QCOMPARE(json.code, 0);
    // Members in the order QJsonDocument writes them.
    QCOMPARE(
        QString::fromUtf8(json.out).split(u'\n'),
        (QStringList{
            uR"({"down":10,"limit":64,"max":12,"min":0,"players":10,"samples":60,"time":"%1"})"_s
                .arg(IsoUtc(first)),
            uR"({"down":0,"limit":64,"max":32,"min":3,"players":17.5,"samples":120,"time":"%1"})"_s
                .arg(IsoUtc(second)),
            QString()}));
    const TCliResult text =
        RunCli(store, QStringList{u"population"_s, u"--server"_s, u"bravo"_s} + hourly);
    QCOMPARE(text.code, 0);
    // Bravo has samples in the second hour only, hence one line, and its NULL limit prints as a
    // dash.
    QCOMPARE(QString::fromUtf8(text.out),
             u"%1  players 3.00 (3 to 3)  limit -  sampled 60 min, down 0\n"_s.arg(IsoUtc(second)));
  }

  void UsageErrorsOpenNothing() {
    QTemporaryDir folder;
    const QString store = QDir(folder.path()).filePath(u"none.db"_s);
    // The first two calls are wrong uses of population itself; the last two give --csv to history
    // and --every to players.
    CheckUsageErrors(store, {{u"population"_s, u"--every"_s, u"7m30s"_s},
                             {u"population"_s, u"--csv"_s, u"--json"_s},
                             {u"--csv"_s, u"history"_s, u"alpha"_s},
                             {u"players"_s, u"--host"_s, u"127.0.0.1"_s, u"--every"_s, u"1h"_s}});
  }
};

QTEST_GUILESS_MAIN(TPopulationCliTest)
#include "tst_populationcli.moc"
