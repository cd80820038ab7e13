#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>

class QAbstractSeries;
class QAreaSeries;
class QChart;
class QXYSeries;

// A stretch of the time axis, ms since 1970 UTC, [fromMs, toMs).
struct TChartSpan {
  qint64 fromMs = 0;
  qint64 toMs = 0;

  friend bool operator==(const TChartSpan&, const TChartSpan&) = default;
};

// A chart over time: lines, shaded spans and rows of bars on a time axis shown in local time,
// against a value axis or rows of names. Its colours are the widget palette's and follow it
// (a dark theme too). The one class of ours that draws through QtCharts, whose successor is a
// different module: nothing else includes it.
class TChart : public QWidget {
  Q_OBJECT

 public:
  // Which of the palette's colours a series takes.
  enum class TInk {
    Main,     // the palette's highlight
    Second,   // the text colour, faded: a limit, a reference
    Warning,  // red, faded: down time
  };
  enum class TKind { Line, Area };
  // A series as the chart draws it: what a test and a tooltip read. A line broken into pieces
  // reads as one, its points in order.
  struct TSeriesData {
    QString name;
    TKind kind = TKind::Line;
    QList<QPointF> points;  // an area's upper edge
    QList<QPointF> lower;   // an area's lower edge; empty: the value axis' zero
  };

  explicit TChart(QWidget* parent = nullptr);
  ~TChart() override;

  // Every series goes; the axes stay as they are.
  void Clear();
  // The time axis, its labels as fits the range's length.
  void SetTimeRange(qint64 fromMs, qint64 toMs);
  void SetValueRange(double low, double high, const QString& title = {});
  // Rows of names (from the top down) in place of the value axis; row i is drawn around i.
  void SetRows(const QStringList& names);

  // A line through the points (x in ms since 1970 UTC), broken where two points are more than
  // gapMs apart (0: never).
  void AddLine(const QString& name, const QList<QPointF>& points, TInk ink, qint64 gapMs = 0);
  // The spans shaded over the whole height of the value axis.
  void AddSpans(const QString& name, const QList<TChartSpan>& spans, TInk ink);
  // The spans as a bar along row `row` (SetRows); no legend entry.
  void AddRowSpans(int row, const QList<TChartSpan>& spans, TInk ink);

  // Dragging over the plot zooms into that stretch of time; a right click zooms back out.
  void SetZoomable(bool zoomable);
  void SetLegendVisible(bool visible);

  QList<TSeriesData> Series() const;
  QPair<qint64, qint64> TimeRange() const;
  QPair<double, double> ValueRange() const;
  QStringList Rows() const { return m_rows; }
  // The stretch of time one pixel of the plot covers now.
  double MsPerPixel() const;

 Q_SIGNALS:
  // The pointer is over the plot at that moment and value (in rows: the row's number); atMs -1
  // when it left the plot.
  void Pointed(qint64 atMs, double value, const QPoint& globalPos);

 protected:
  void changeEvent(QEvent* event) override;
  // A low chart (a dock at 1280x800) keeps its labels whole: fewer value ticks, the legend
  // beside the plot instead of under it.
  void resizeEvent(QResizeEvent* event) override;

 private:
  class TView;
  void Attach(QXYSeries* series, TInk ink, bool legend);
  // Spans shaded from low to high on the value axis.
  QAreaSeries* AddArea(const QString& name, const QList<TChartSpan>& spans, double low, double high,
                       TInk ink);
  void ApplyPalette();
  void ApplyInk(QAbstractSeries* series, TInk ink) const;
  QColor InkColour(TInk ink) const;

  TView* m_view = nullptr;
  QChart* m_chart = nullptr;
  QHash<QAbstractSeries*, TInk> m_inks;
  QStringList m_rows;
};
