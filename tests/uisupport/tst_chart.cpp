// TChart and THeatMap as their owners use them, read back from the chart's series and axes
// and the map's cells, not from pixels.

#include "uisupport/chart.h"
#include "uisupport/heatmap.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 kHour = 3600 * 1000;
const qint64 kStart = QDateTime(QDate(2026, 3, 2), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();

QList<QPointF> Points(const QList<int>& hours) {
  QList<QPointF> points;
  for (const int hour : hours) points.append({double(kStart + hour * kHour), double(hour * 10)});
  return points;
}

// The stretches of an area's upper edge at its top, as [from, to) pairs.
QList<TChartSpan> SpansOf(const TChart::TSeriesData& area, double top) {
  QList<TChartSpan> spans;
  for (qsizetype i = 1; i < area.points.size(); ++i)
    if (area.points[i - 1].y() == top && area.points[i].y() == top)
      spans.append({qint64(area.points[i - 1].x()), qint64(area.points[i].x())});
  return spans;
}
}  // namespace

class TChartTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A line broken at its gaps reads back whole, its points in order; spans shade the value
  // axis' height; Clear() leaves the axes as they were.
  void LinesSpansAndAxes() {
    TChart chart;
    chart.SetTimeRange(kStart, kStart + 24 * kHour);
    chart.SetValueRange(0, 64, u"players"_s);
    const QList<QPointF> line = Points({0, 1, 2, 6, 7, 20});
    chart.AddLine(u"players"_s, line, TChart::TInk::Main, 2 * kHour);
    chart.AddSpans(
        u"down"_s,
        {{kStart + 3 * kHour, kStart + 5 * kHour}, {kStart + 9 * kHour, kStart + 10 * kHour}},
        TChart::TInk::Warning);
    const QList<TChart::TSeriesData> series = chart.Series();
    QCOMPARE(series.size(), 2);
    QCOMPARE(series[0].name, u"players"_s);
    QCOMPARE(int(series[0].kind), int(TChart::TKind::Line));
    QCOMPARE(series[0].points, line);
    QCOMPARE(series[1].name, u"down"_s);
    QCOMPARE(int(series[1].kind), int(TChart::TKind::Area));
    QCOMPARE(SpansOf(series[1], 64),
             (QList<TChartSpan>{{kStart + 3 * kHour, kStart + 5 * kHour},
                                {kStart + 9 * kHour, kStart + 10 * kHour}}));
    QCOMPARE(chart.TimeRange(), (QPair<qint64, qint64>(kStart, kStart + 24 * kHour)));
    QCOMPARE(chart.ValueRange(), (QPair<double, double>(0, 64)));
    chart.Clear();
    QVERIFY(chart.Series().isEmpty());
    QCOMPARE(chart.TimeRange(), (QPair<qint64, qint64>(kStart, kStart + 24 * kHour)));
  }

  // Rows of names take the value axis' place: row 0 at the top, a bar per span on its row.
  void RowsOfSpans() {
    TChart chart;
    chart.SetTimeRange(kStart, kStart + 24 * kHour);
    chart.SetRows({u"alpha"_s, u"bravo"_s, u"charlie"_s});
    chart.AddRowSpans(0, {{kStart + kHour, kStart + 2 * kHour}}, TChart::TInk::Main);
    chart.AddRowSpans(2, {{kStart + 5 * kHour, kStart + 6 * kHour}}, TChart::TInk::Main);
    QCOMPARE(chart.Rows(), (QStringList{u"alpha"_s, u"bravo"_s, u"charlie"_s}));
    QCOMPARE(chart.ValueRange(), (QPair<double, double>(-0.5, 2.5)));
    const QList<TChart::TSeriesData> series = chart.Series();
    QCOMPARE(series.size(), 2);
    QCOMPARE(series[0].name, u"alpha"_s);
    // alpha, the first row, is drawn at the top: around 2.
    double top = -1;
    for (const QPointF& point : series[0].points) top = std::max(top, point.y());
    QVERIFY(top > 2 && top < 2.5);
    QCOMPARE(SpansOf(series[0], top), (QList<TChartSpan>{{kStart + kHour, kStart + 2 * kHour}}));
    double charlie = -1;
    for (const QPointF& point : series[1].points) charlie = std::max(charlie, point.y());
    QVERIFY(charlie > 0 && charlie < 0.5);
  }

  // The pointer over the plot is told as a moment of the time axis.
  void PointerIsAMoment() {
    TChart chart;
    chart.resize(800, 400);
    chart.SetTimeRange(kStart, kStart + 24 * kHour);
    chart.SetValueRange(0, 10);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QSignalSpy pointed(&chart, &TChart::Pointed);
    auto* view = chart.findChild<QAbstractScrollArea*>();
    QVERIFY(view);
    QWidget* viewport = view->viewport();
    // The middle of the widget is well inside the plot.
    QTest::mouseMove(viewport, viewport->rect().center());
    QTRY_VERIFY_WITH_TIMEOUT(!pointed.isEmpty(), 5000);
    const qint64 at = pointed.back().at(0).toLongLong();
    QVERIFY2(std::abs(at - (kStart + 12 * kHour)) < 2 * kHour, qPrintable(QString::number(at)));
  }

  // A heat map's cells are its values; the one under a point is found where it is drawn.
  void HeatMapCells() {
    THeatMap map;
    map.resize(24 * 20 + 60, 7 * 20 + 30);
    map.SetLabels({u"Mon"_s, u"Tue"_s, u"Wed"_s, u"Thu"_s, u"Fri"_s, u"Sat"_s, u"Sun"_s},
                  QStringList(24, u"00"_s), 3);
    QList<QList<double>> values(7, QList<double>(24, 0));
    values[2][21] = 90;
    map.SetValues(values);
    QCOMPARE(map.Values(), values);
    QCOMPARE(map.Top(), 90.0);
    QCOMPARE(map.CellAt({-5, -5}), (QPair<int, int>(-1, -1)));
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    const QPair<int, int> corner = map.CellAt({map.width() - 3, 3});
    QCOMPARE(corner, (QPair<int, int>(0, 23)));
  }
};

QTEST_MAIN(TChartTest)
#include "tst_chart.moc"
