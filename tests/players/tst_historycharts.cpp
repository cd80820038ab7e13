// The History tab's charts of the chosen player, in the program's window offscreen, over a
// store that knows his sessions: the week-by-hour heat map's cells and the timeline's rows
// and bars, read back from the widgets, not from pixels.

#include "store/playerrecords.h"
#include "store/storedatabase.h"
#include "support/appfixture.h"
#include "uisupport/chart.h"
#include "uisupport/heatmap.h"

#include <QTabWidget>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {
constexpr int kWaitMs = 15000;
const QString kKey = u"0123456789abcdef0123456789abcdef"_s;
const QString kKarkand = u"203.0.113.1:16567"_s;
const QString kOman = u"203.0.113.2:16567"_s;

QDateTime Local(int day, int hour, int minute) {
  return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

TPlayerListSeen Seen(const QString& server, const QDateTime& at) {
  return {server, at, {{kKey, u"Viper"_s, u"198.51.100.7:49152"_s}}};
}

// The stretches of an area's upper edge at its top.
QList<TChartSpan> SpansOf(const TChart::TSeriesData& area) {
  double top = -1e9;
  for (const QPointF& point : area.points) top = std::max(top, point.y());
  QList<TChartSpan> spans;
  for (qsizetype i = 1; i < area.points.size(); ++i)
    if (area.points[i - 1].y() == top && area.points[i].y() == top)
      spans.append({qint64(area.points[i - 1].x()), qint64(area.points[i].x())});
  return spans;
}
}  // namespace

class THistoryChartsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Monday 20:00 to 21:30 on one server, seen once on Friday at 08:15 on another: an hour and a
  // half of Monday evening and a minute of Friday morning; the server he played on last is the
  // timeline's first row.
  void HeatMapAndTimelineOfThePlayer() {
    TAppFixture app;
    {
      TStoreLocation location;
      location.filePath = QDir(app.storeDir.path()).filePath(u"korvane.db"_s);
      TStoreDatabase store(location);
      QString error;
      QVERIFY2(store.Open(&error), qPrintable(error));
      QList<TStoreEvent> events;
      for (int minute = 0; minute < 90; minute += 4)
        events.append(Seen(kKarkand, Local(2, 20, 0).addSecs(minute * 60)));
      events.append(Seen(kKarkand, Local(2, 21, 30)));
      events.append(Seen(kOman, Local(6, 8, 15)));
      QVERIFY2(store.Write(events, &error), qPrintable(error));
    }
    app.Start();
    app.mainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainForm.get()));
    auto* pages = app.Find<QTabWidget>("PageControl");
    pages->setCurrentWidget(app.Find("HistoryTabSheet"));
    app.Find<QLineEdit>("HistorySearchEdit")->setText(kKey);
    auto* results = app.Find<QTreeWidget>("HistoryResultsView");
    QTRY_COMPARE_WITH_TIMEOUT(results->topLevelItemCount(), 1, kWaitMs);
    results->setCurrentItem(results->topLevelItem(0));

    auto* heat = app.Find<THeatMap>("HistoryHeatMap");
    QTRY_VERIFY_WITH_TIMEOUT(heat->Top() > 0, kWaitMs);
    const QList<QList<double>>& cells = heat->Values();
    QCOMPARE(cells.size(), 7);
    QCOMPARE(cells[0][20], 60.0);
    QCOMPARE(cells[0][21], 30.0);
    QCOMPARE(cells[4][8], 1.0);
    double sum = 0;
    for (const QList<double>& day : cells)
      for (const double minutes : day) sum += minutes;
    QCOMPARE(sum, 91.0);

    auto* timeline = app.Find<TChart>("HistoryTimeline");
    QCOMPARE(timeline->Rows(), (QStringList{kOman, kKarkand}));
    const QList<TChart::TSeriesData> series = timeline->Series();
    QCOMPARE(series.size(), 2);
    const qint64 friday = Local(6, 8, 15).toMSecsSinceEpoch();
    QCOMPARE(series[0].name, kOman);
    QCOMPARE(SpansOf(series[0]), (QList<TChartSpan>{{friday, friday + 60 * 1000}}));
    QCOMPARE(series[1].name, kKarkand);
    QCOMPARE(SpansOf(series[1]), (QList<TChartSpan>{{Local(2, 20, 0).toMSecsSinceEpoch(),
                                                     Local(2, 21, 30).toMSecsSinceEpoch()}}));
    const auto [from, to] = timeline->TimeRange();
    QVERIFY(from < Local(2, 20, 0).toMSecsSinceEpoch());
    QVERIFY(to > friday + 60 * 1000);

    // Nobody chosen: nothing drawn.
    results->clearSelection();
    QTRY_COMPARE_WITH_TIMEOUT(heat->Top(), 0.0, kWaitMs);
    QVERIFY(timeline->Series().isEmpty());
  }
};

QTEST_MAIN(THistoryChartsTest)
#include "tst_historycharts.moc"
