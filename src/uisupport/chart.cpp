/*
 * Draws lines, shaded time spans and rows of bars over a time axis with Qt Charts. The axes hold
 * the current ranges: TimeRange and ValueRange read them back, the view uses them to turn the
 * pointer's place into a time and a value, and the shaded areas take their extent from them when
 * added. Set the ranges, or the rows, before adding spans, because areas already added are not
 * rebuilt. m_inks remembers the ink of each series, so a palette change can recolour them all.
 */
#include "uisupport/chart.h"

#include <QtCharts/QAreaSeries>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegend>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <QDateTime>
#include <QEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// Milliseconds, the unit of the time axis and of each series' x values.
constexpr qint64 kHour = 60 * 60 * 1000;
constexpr qint64 kDay = 24 * kHour;
// How far a bar of a row reaches above and below the row's line.
constexpr double kRowHalfHeight = 0.32;

// A share of 0 gives a and 1 gives b; the alpha of both is ignored.
QColor Mix(const QColor& a, const QColor& b, double share) {
  return QColor::fromRgbF(float(a.redF() * (1 - share) + b.redF() * share),
                          float(a.greenF() * (1 - share) + b.greenF() * share),
                          float(a.blueF() * (1 - share) + b.blueF() * share));
}

bool IsDark(const QPalette& palette) {
  return palette.color(QPalette::Base).lightnessF() < 0.5;
}
}  // namespace

// The view: tells the owner where the pointer is, and zooms back out on a right click.
class TChart::TView : public QChartView {
 public:
  // Without mouse tracking, move events would arrive only while a button is held, and Pointed
  // would not follow a hovering pointer.
  TView(QChart* chart, TChart& owner) : QChartView(chart), m_owner(owner) {
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
  }

  // Set through SetZoomable, together with the rubber band.
  bool zoomable = false;

 protected:
  void mouseMoveEvent(QMouseEvent* event) override {
    QChartView::mouseMoveEvent(event);
    const QRectF plot = chart()->plotArea();
    const QPointF at = event->position();
    // A time of -1 tells listeners that the pointer is off the plot. The size checks also keep the
    // divisions below from dividing by zero.
    if (!plot.contains(at) || plot.width() <= 0 || plot.height() <= 0) {
      Q_EMIT m_owner.Pointed(-1, 0, event->globalPosition().toPoint());
      return;
    }
    const auto [fromMs, toMs] = m_owner.TimeRange();
    const auto [low, high] = m_owner.ValueRange();
    const double x = (at.x() - plot.left()) / plot.width();
    // Screen y grows downwards, so the share is measured up from the bottom edge.
    const double y = (plot.bottom() - at.y()) / plot.height();
    // On a plot 800 px wide showing one day, a pointer 200 px from the left edge gives x = 0.25
    // and a time 6 hours after fromMs.
    Q_EMIT m_owner.Pointed(qint64(double(fromMs) + x * double(toMs - fromMs)),
                           low + y * (high - low), event->globalPosition().toPoint());
  }
  void leaveEvent(QEvent* event) override {
    QChartView::leaveEvent(event);
    Q_EMIT m_owner.Pointed(-1, 0, {});
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Resets the zoom completely in one click. Returning here keeps QChartView's own right-click
    // step from running as well.
    if (zoomable && event->button() == Qt::RightButton) {
      chart()->zoomReset();
      event->accept();
      return;
    }
    QChartView::mouseReleaseEvent(event);
  }

 private:
  // The view is a child widget of its owner, so the reference stays valid while the view lives.
  TChart& m_owner;
};

// The order matters: the range setters need both axes on the chart, and ApplyPalette also needs
// m_view.
TChart::TChart(QWidget* parent) : QWidget(parent) {
  m_chart = new QChart();
  m_chart->setAnimationOptions(QChart::NoAnimation);
  m_chart->setMargins(QMargins(4, 4, 4, 4));
  m_chart->setBackgroundRoundness(0);
  m_chart->legend()->setAlignment(Qt::AlignBottom);
  auto* time = new QDateTimeAxis(m_chart);
  time->setObjectName(u"TimeAxis"_s);
  m_chart->addAxis(time, Qt::AlignBottom);
  auto* values = new QValueAxis(m_chart);
  // resizeEvent, SetValueRange and SetRows look axes up by object name among the chart's children,
  // so the names must match there.
  values->setObjectName(u"ValueAxis"_s);
  values->setLabelFormat(u"%d"_s);
  m_chart->addAxis(values, Qt::AlignLeft);
  m_view = new TView(m_chart, *this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_view);
  setMinimumSize(240, 140);
  SetTimeRange(0, kDay);
  SetValueRange(0, 1);
  ApplyPalette();
}

TChart::~TChart() = default;

// A height of 200 px gives 200 / 40 + 1 = 6 ticks. The legend moves to the right once the widget
// is more than four times as wide as high, where a row below would cost too much height.
void TChart::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // About one value label per 40 px of height, 3 to 7 of them.
  if (auto* values = m_chart->findChild<QValueAxis*>(u"ValueAxis"_s))
    values->setTickCount(std::clamp(height() / 40, 2, 6) + 1);
  m_chart->legend()->setAlignment(width() > 4 * height() ? Qt::AlignRight : Qt::AlignBottom);
}

void TChart::Clear() {
  // removeAllSeries deletes the series, so their pointers must leave m_inks or the next
  // ApplyPalette would use dangling keys. The axes, their ranges and the rows stay.
  m_inks.clear();
  m_chart->removeAllSeries();
}

void TChart::SetTimeRange(qint64 fromMs, qint64 toMs) {
  auto* axis = static_cast<QDateTimeAxis*>(m_chart->axes(Qt::Horizontal).value(0));
  const qint64 length = toMs - fromMs;
  axis->setFormat(length <= 2 * kDay    ? u"HH:mm"_s
                  : length <= 60 * kDay ? u"d MMM"_s
                                        : u"MMM yyyy"_s);
  // Ticks on whole hours or days when the range is made of them: every 4 hours of a day, every
  // day of a week, every 5 days of a month.
  const qint64 unit = length <= 2 * kDay ? 4 * kHour : length <= 10 * kDay ? kDay : 5 * kDay;
  // One day has 24 / 4 = 6 parts and so 7 ticks; a week has 7 parts and 8 ticks. A range that is
  // no whole multiple, such as one hour, is cut into 6 equal parts.
  const qint64 parts = length % unit == 0 ? length / unit : 6;
  // The clamp covers an empty range (0 parts become 2) and long ones: 90 days make 18 parts, held
  // to 12, so those ticks are 7.5 days apart.
  axis->setTickCount(int(std::clamp<qint64>(parts, 2, 12)) + 1);
  axis->setRange(QDateTime::fromMSecsSinceEpoch(fromMs), QDateTime::fromMSecsSinceEpoch(toMs));
}

void TChart::SetValueRange(double low, double high, const QString& title) {
  // Looked up by name because SetRows takes this axis off the chart, after which axes() no longer
  // lists it.
  auto* axis = m_chart->findChild<QValueAxis*>(u"ValueAxis"_s);
  axis->setRange(low, high);
  axis->setTitleText(title);
  axis->setTitleVisible(!title.isEmpty());
}

// The first call replaces the value axis with a category axis, and later calls refill that one.
// Call it before adding series, since they attach to whichever vertical axis is on the chart at
// that time. The names must be unique, as QCategoryAxis tells its categories apart by label.
void TChart::SetRows(const QStringList& names) {
  m_rows = names;
  QList<QAbstractAxis*> vertical = m_chart->axes(Qt::Vertical);
  auto* rows = m_chart->findChild<QCategoryAxis*>(u"RowAxis"_s);
  if (!rows) {
    rows = new QCategoryAxis(m_chart);
    rows->setObjectName(u"RowAxis"_s);
    rows->setLabelsPosition(QCategoryAxis::AxisLabelsPositionCenter);
    rows->setGridLineVisible(false);
    for (QAbstractAxis* axis : vertical) {
      axis->setVisible(false);
      m_chart->removeAxis(axis);
      // removeAxis hands the axis over to the caller. Giving it back to the chart as a child keeps
      // it findable by name and has it deleted with the chart.
      axis->setParent(m_chart);
    }
    m_chart->addAxis(rows, Qt::AlignLeft);
  }
  for (const QString& label : rows->categoriesLabels()) rows->remove(label);
  // Row 0 at the top, as a list reads.
  rows->setStartValue(-0.5);
  // Categories must be appended with rising end values, so the last name goes first. With three
  // names the ends are 0.5, 1.5 and 2.5, which centres row 0 on 2, the same height AddRowSpans
  // works out.
  for (qsizetype i = names.size() - 1; i >= 0; --i)
    rows->append(names[i], double(names.size() - 1 - i) + 0.5);
  // Without names the range is still -0.5 to 0.5, not an empty one.
  rows->setRange(-0.5, std::max<double>(0.5, double(names.size()) - 0.5));
  // Colours a newly added axis, and fills existing areas again because their opacity depends on
  // m_rows.
  ApplyPalette();
}

// The series has to be on the chart before it can take the chart's axes or have legend markers, so
// addSeries comes first.
void TChart::Attach(QXYSeries* series, TInk ink, bool legend) {
  m_chart->addSeries(series);
  series->attachAxis(m_chart->axes(Qt::Horizontal).value(0));
  series->attachAxis(m_chart->axes(Qt::Vertical).value(0));
  m_inks.insert(series, ink);
  ApplyInk(series, ink);
  if (!legend)
    for (QLegendMarker* marker : m_chart->legend()->markers(series)) marker->setVisible(false);
}

// Splits the points wherever two neighbours lie more than gapMs apart, so no line is drawn across
// missing data; zero or less turns this off. The points must be in time order.
void TChart::AddLine(const QString& name, const QList<QPointF>& points, TInk ink, qint64 gapMs) {
  qsizetype start = 0;
  bool first = true;
  // Running one past the last index closes the final piece. For x = 0, 60, 300 and a gap of 100, i
  // = 2 closes the piece of 0 and 60, and i = 3 closes the piece of 300 alone.
  for (qsizetype i = 1; i <= points.size(); ++i) {
    if (i < points.size() && (gapMs <= 0 || points[i].x() - points[i - 1].x() <= double(gapMs)))
      continue;
    auto* line = new QLineSeries();
    line->setName(name);
    line->replace(points.mid(start, i - start));
    // Pieces share one name, so just the first keeps its legend entry.
    Attach(line, ink, first);
    first = false;
    start = i;
  }
  // An empty series still puts the name in the legend and in Series().
  if (points.isEmpty()) {
    auto* line = new QLineSeries();
    line->setName(name);
    Attach(line, ink, true);
  }
}

// The spans fill the height of the value range as it is now; a later SetValueRange does not
// stretch them.
void TChart::AddSpans(const QString& name, const QList<TChartSpan>& spans, TInk ink) {
  const auto [low, high] = ValueRange();
  AddArea(name, spans, low, high, ink);
}

void TChart::AddRowSpans(int row, const QList<TChartSpan>& spans, TInk ink) {
  // Turns a list index into a height on the row axis, so SetRows must have run first.
  const double y = double(m_rows.size() - 1 - row);
  QAreaSeries* area =
      AddArea(m_rows.value(row), spans, y - kRowHalfHeight, y + kRowHalfHeight, ink);
  // The row's label on the axis already names it.
  for (QLegendMarker* marker : m_chart->legend()->markers(area)) marker->setVisible(false);
}

QAreaSeries* TChart::AddArea(const QString& name, const QList<TChartSpan>& spans, double low,
                             double high, TInk ink) {
  const auto [fromMs, toMs] = TimeRange();
  // The upper edge is a baseline that steps up for each span. A span from 2 to 4 in a range of 0
  // to 10 gives x = 0, 2, 2, 4, 4, 10 at low, low, high, high, low, low. Spans should be in order,
  // apart and within the range, or the outline doubles back.
  QList<QPointF> upper{{double(fromMs), low}};
  for (const TChartSpan& span : spans) {
    upper << QPointF(double(span.fromMs), low) << QPointF(double(span.fromMs), high)
          << QPointF(double(span.toMs), high) << QPointF(double(span.toMs), low);
  }
  upper << QPointF(double(toMs), low);
  auto* top = new QLineSeries();
  top->replace(upper);
  auto* bottom = new QLineSeries();
  bottom->replace({QPointF(double(fromMs), low), QPointF(double(toMs), low)});
  auto* area = new QAreaSeries(top, bottom);
  // An area does not own its edges: they go with it.
  top->setParent(area);
  bottom->setParent(area);
  area->setName(name);
  m_chart->addSeries(area);
  area->attachAxis(m_chart->axes(Qt::Horizontal).value(0));
  area->attachAxis(m_chart->axes(Qt::Vertical).value(0));
  m_inks.insert(area, ink);
  ApplyInk(area, ink);
  return area;
}

void TChart::SetZoomable(bool zoomable) {
  // The flag enables the right-click reset and the rubber band enables zooming by dragging, so
  // they change together.
  m_view->zoomable = zoomable;
  m_view->setRubberBand(zoomable ? QChartView::HorizontalRubberBand : QChartView::NoRubberBand);
}

void TChart::SetLegendVisible(bool visible) {
  m_chart->legend()->setVisible(visible);
}

// Reads back what is on the chart. Lines merge only when adjacent and of the same name, which is
// how AddLine leaves its pieces; two separate lines of one name added in a row would merge as
// well.
QList<TChart::TSeriesData> TChart::Series() const {
  QList<TSeriesData> all;
  for (QAbstractSeries* series : m_chart->series()) {
    TSeriesData data;
    data.name = series->name();
    if (auto* area = qobject_cast<QAreaSeries*>(series)) {
      data.kind = TKind::Area;
      data.points = area->upperSeries()->points();
      if (area->lowerSeries()) data.lower = area->lowerSeries()->points();
    } else if (auto* line = qobject_cast<QXYSeries*>(series)) {
      data.points = line->points();
      // The pieces of a broken line read as one.
      if (!all.isEmpty() && all.back().kind == TKind::Line && all.back().name == data.name) {
        all.back().points += data.points;
        continue;
      }
    }
    all.append(data);
  }
  return all;
}

// Zooming changes the axis, so while zoomed this is the visible range and not the one last set.
QPair<qint64, qint64> TChart::TimeRange() const {
  const auto* axis = static_cast<const QDateTimeAxis*>(m_chart->axes(Qt::Horizontal).value(0));
  return {axis->min().toMSecsSinceEpoch(), axis->max().toMSecsSinceEpoch()};
}

QPair<double, double> TChart::ValueRange() const {
  // The rows' axis is a value axis too.
  const auto* axis = static_cast<const QValueAxis*>(m_chart->axes(Qt::Vertical).value(0));
  return {axis->min(), axis->max()};
}

double TChart::MsPerPixel() const {
  const auto [fromMs, toMs] = TimeRange();
  const double width = m_chart->plotArea().width();
  // Zero stands for a plot that has no width yet. One day across 800 px gives 108000.
  return width > 0 ? double(toMs - fromMs) / width : 0;
}

void TChart::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) ApplyPalette();
}

QColor TChart::InkColour(TInk ink) const {
  const QPalette& colours = palette();
  switch (ink) {
    case TInk::Main:
      return colours.color(QPalette::Highlight);
    case TInk::Second:
      return Mix(colours.color(QPalette::Base), colours.color(QPalette::Text), 0.55);
    case TInk::Warning:
      // The lighter red goes on dark backgrounds, the darker one on light ones.
      return IsDark(colours) ? QColor(0xef, 0x53, 0x50) : QColor(0xd3, 0x2f, 0x2f);
  }
  return colours.color(QPalette::Text);
}

void TChart::ApplyInk(QAbstractSeries* series, TInk ink) const {
  const QColor colour = InkColour(ink);
  if (auto* area = qobject_cast<QAreaSeries*>(series)) {
    QColor fill = colour;
    // Down time lies under the lines; a row's bar is the thing itself.
    fill.setAlphaF(m_rows.isEmpty() ? (IsDark(palette()) ? 0.30f : 0.18f) : 0.85f);
    area->setBrush(fill);
    area->setPen(Qt::NoPen);
    return;
  }
  if (auto* line = qobject_cast<QLineSeries*>(series)) {
    QPen pen(colour);
    pen.setWidthF(ink == TInk::Main ? 2.0 : 1.5);
    // The dashes tell the second ink from the main one by more than colour.
    if (ink == TInk::Second) pen.setStyle(Qt::DashLine);
    line->setPen(pen);
  }
}

void TChart::ApplyPalette() {
  const QPalette& colours = palette();
  const QColor base = colours.color(QPalette::Base);
  const QColor text = colours.color(QPalette::Text);
  const QColor window = colours.color(QPalette::Window);
  m_chart->setBackgroundBrush(window);
  m_chart->setBackgroundPen(Qt::NoPen);
  m_chart->setPlotAreaBackgroundBrush(base);
  m_chart->setPlotAreaBackgroundVisible(true);
  m_chart->legend()->setLabelColor(colours.color(QPalette::WindowText));
  m_view->setBackgroundBrush(window);
  const QColor grid = Mix(base, text, 0.14);
  const QColor line = Mix(base, text, 0.45);
  // Covers just the axes now on the chart, which is why SetRows calls this after adding its own.
  for (QAbstractAxis* axis : m_chart->axes()) {
    axis->setLabelsColor(colours.color(QPalette::WindowText));
    axis->setTitleBrush(colours.color(QPalette::WindowText));
    axis->setGridLineColor(grid);
    axis->setLinePenColor(line);
    axis->setShadesVisible(false);
  }
  // The colours derive from the palette, so each remembered series is inked again.
  for (auto it = m_inks.cbegin(); it != m_inks.cend(); ++it) ApplyInk(it.key(), it.value());
}
