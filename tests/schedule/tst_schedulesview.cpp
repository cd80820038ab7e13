// The window's Schedules list: hidden until the store has a job, then the jobs with their next
// and last runs, as korvane-cli and korvane-watch leave them in the store.
#include "schedule/schedulesview.h"
#include "store/storedatabase.h"
#include "support/appfixture.h"

#include <QDockWidget>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {
// Gives the texts of one top-level row, one for each column. For a row that does not exist
// topLevelItem() returns null, the loop never starts and the list is empty, so a comparison fails
// instead of crashing.
QStringList Row(const QTreeWidget* view, int row) {
  QStringList texts;
  const QTreeWidgetItem* item = view->topLevelItem(row);
  for (int column = 0; item && column < TSchedulesView::ColumnCount; ++column)
    texts.append(item->text(column));
  return texts;
}
}  // namespace

class TSchedulesViewTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void ListsTheStoresJobs() {
    TAppFixture app;
    app.Start();
    app.mainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainForm.get()));
    auto* view = app.Find<TSchedulesView>("SchedulesView");
    QVERIFY(view);
    QDockWidget* dock = app.mainForm->SchedulesDock();
    QVERIFY(dock);
    // Leaves time for a first read of the empty store; checked at once, the dock could be hidden
    // merely because nothing had been read yet.
    QTest::qWait(200);
    QVERIFY(!dock->isVisible());

    TStoreLocation location;
    location.filePath = QDir(app.storeDir.path()).filePath(u"korvane.db"_s);
    // The test writes through its own database object on korvane.db in the fixture's store
    // directory, so the window can learn of the jobs only by reading the store.
    TStoreDatabase database(location);
    QString error;
    QVERIFY2(database.Open(&error), qPrintable(error));
    TScheduleJob every;
    every.everyMinutes = 15;
    every.warnMinutes = {10, 5, 1};
    every.warnText = u"restart in {minutes} min"_s;
    every.server = u"alpha"_s;
    every.command = u"exec admin.restartMap"_s;
    const std::optional<TScheduleJob> first = database.AddScheduleJob(every, u"ann"_s, &error);
    QVERIFY2(first, qPrintable(error));
    TScheduleJob at;
    at.at = QTime(4, 30);
    // Bits 1 and 5 are the days the list later shows as "mon,fri".
    at.days = DayBit(1) | DayBit(5);
    at.timeZone = "Europe/Berlin";
    at.condition = TScheduleCondition::WhenEmpty;
    at.group = u"eu"_s;
    at.command = u"exec maplist.save"_s;
    QVERIFY2(database.AddScheduleJob(at, u"ann"_s, &error), qPrintable(error));
    // Integer division rounds down to a multiple of 900000 ms, which is 15 minutes: 2000000 /
    // 900000 is 2, giving 1800000. The 15-minute job's next run is then exactly ranAt + 900000.
    const qint64 ranAt = QDateTime::currentMSecsSinceEpoch() / 900000 * 900000;
    TScheduleRun run{first->id, u"alpha"_s, ranAt, false, u"w1"_s, kRunRunning, ranAt, -1, {}};
    // A run is claimed while running and then finished through the same struct; the "done (alpha)"
    // text expected below comes from the finished state.
    QCOMPARE(database.ClaimScheduleRun(run, &error), std::optional(TRunClaim::Claimed));
    run.status = kRunDone;
    run.finishedMs = ranAt + 1000;
    QCOMPARE(database.FinishScheduleRun(run, &error), std::optional(true));

    // The new rows may arrive after Refresh() returns, so the checks poll for up to ten seconds.
    view->Refresh();
    QTRY_VERIFY_WITH_TIMEOUT(dock->isVisible(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(view->topLevelItemCount(), 2, 10000);
    const QString ran = QDateTime::fromMSecsSinceEpoch(ranAt).toString(u"yyyy-MM-dd HH:mm"_s);
    const QString next =
        QDateTime::fromMSecsSinceEpoch(ranAt + 900000).toString(u"yyyy-MM-dd HH:mm"_s);
    QCOMPARE(Row(view, 0),
             (QStringList{u"every 15 min, warns 10,5,1"_s, u"alpha"_s, u"exec admin.restartMap"_s,
                          next, ran + u"  done (alpha)"_s}));
    const QStringList second = Row(view, 1);
    // The next run of this job depends on today's date, so only the first three columns are
    // compared exactly. It has never run, so its last run stays empty.
    QCOMPARE(second.mid(0, 3), (QStringList{u"04:30 mon,fri Europe/Berlin, when empty"_s,
                                            u"group eu"_s, u"exec maplist.save"_s}));
    QVERIFY(!second[TSchedulesView::NextRun].isEmpty());
    QCOMPARE(second[TSchedulesView::LastRun], QString());

    // A job removed goes from the list with the next read.
    QCOMPARE(database.RemoveScheduleJob(first->id, &error), std::optional(true));
    // The second job must survive: the count falls from two to one, not to zero.
    view->Refresh();
    QTRY_COMPARE_WITH_TIMEOUT(view->topLevelItemCount(), 1, 10000);

    // A picture for a human to look at, when asked for.
    if (const QString folder = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR"); !folder.isEmpty()) {
      // The first job was removed above, so it is added again and the run is claimed under the new
      // job's id.
      const std::optional<TScheduleJob> again = database.AddScheduleJob(every, u"ann"_s, &error);
      QVERIFY(again);
      run.jobId = again->id;
      run.status = kRunRunning;
      QCOMPARE(database.ClaimScheduleRun(run, &error), std::optional(TRunClaim::Claimed));
      run.status = kRunDone;
      QCOMPARE(database.FinishScheduleRun(run, &error), std::optional(true));
      view->Refresh();
      QTRY_COMPARE_WITH_TIMEOUT(view->topLevelItemCount(), 2, 10000);
      QTest::qWait(300);
      QVERIFY(app.mainForm->grab().save(QDir(folder).filePath(u"SchedulesDock.png"_s)));
    }
  }
};

QTEST_MAIN(TSchedulesViewTest)
#include "tst_schedulesview.moc"
