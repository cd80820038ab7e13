/*
 * Draws how many players were on a set of servers over time, with a tooltip and a summary line. A
 * choice of scope or range, a fleet signal, the timer or being shown leads to Refresh(), which
 * turns the two boxes into a query for the store; the answer goes through Show() to the plot. The
 * query and the points of the last answer are kept together, because the tooltip and the summary
 * need the query's start and step to make sense of the points. Rebuilding the scope box itself
 * starts no read.
 */
#include "fleet/populationchart.h"

#include "fleet/currentserver.h"
#include "fleet/serverfleet.h"
#include "session/serversession.h"
#include "store/playerstore.h"
#include "ui_populationchart.h"
#include "uisupport/chart.h"

#include <QDateTime>
#include <QLocale>
#include <QSet>
#include <QShowEvent>
#include <QToolTip>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// "2 h 10 min", "35 min".
QString DurationText(qint64 minutes) {
  // Whole hours drop the minutes: 35 gives "35 min", 120 gives "2 h", 130 gives "2 h 10 min".
  if (minutes < 60) return u"%1 min"_s.arg(minutes);
  if (minutes % 60 == 0) return u"%1 h"_s.arg(minutes / 60);
  return u"%1 h %2 min"_s.arg(minutes / 60).arg(minutes % 60);
}

// The C locale keeps day and month names English whatever the system's language. Buckets of a day
// or longer leave out the time.
QString When(qint64 ms, qint64 stepMs) {
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(ms);
  const QLocale c = QLocale::c();
  return stepMs >= kDayMs ? c.toString(at, u"ddd d MMM yyyy"_s)
                          : c.toString(at, u"ddd d MMM HH:mm"_s);
}

// The value axis' top: at least `top`, four steps of 1, 2 or 5 times a power of ten.
double NiceTop(double top) {
  // A step is never below 1, so an almost empty server still gets an axis of 0 to 4.
  const double step = std::max(1.0, top / 4);
  // The power of ten at or below the step, then the first factor that reaches the step. A top of
  // 130 needs steps of 32.5: the power is 10, 2.5 gives 25 (too small), 5 gives 50, so the axis
  // ends at 200. A top of 100 needs exactly 25 and stays 100.
  const double power = std::pow(10.0, std::floor(std::log10(step)));
  for (const double factor : {1.0, 2.0, 2.5, 5.0, 10.0})
    if (factor * power >= step) return 4 * factor * power;
  // Reached only if rounding in log10 put the power one too low; otherwise the factor 10 has
  // already matched.
  return 4 * 10 * power;
}

// Means within 0.05 of a whole number are written without a decimal: 11.97 gives "12", 11.9 stays
// "11.9".
QString Players(double value) {
  return std::abs(value - std::round(value)) < 0.05 ? QString::number(qint64(std::round(value)))
                                                    : QString::number(value, 'f', 1);
}
}  // namespace

TPopulationChart::TPopulationChart(TServerFleet& fleet, TCurrentServer& current,
                                   TPlayerStore& store, TClock clock, QWidget* parent)
    : QWidget(parent),
      m_ui(std::make_unique<Ui::TPopulationChart>()),
      m_fleet(fleet),
      m_current(current),
      m_store(store),
      m_clock(clock ? std::move(clock) : [] { return QDateTime::currentMSecsSinceEpoch(); }) {
  m_ui->setupUi(this);
  // Filled before the boxes are connected, so the first read is the one at the end of the
  // constructor.
  FillScopes();
  connect(m_ui->PopulationScopeBox, &QComboBox::currentIndexChanged, this,
          &TPopulationChart::PopulationScopeBoxChange);
  connect(m_ui->PopulationRangeBox, &QComboBox::currentIndexChanged, this,
          &TPopulationChart::PopulationRangeBoxChange);
  // The other scopes don't depend on which server is current, so they need no new read here.
  connect(&m_current, &TCurrentServer::CurrentChanged, this, [this] {
    if (m_ui->PopulationScopeBox->currentData().toString() == kCurrentScope) Refresh();
  });
  connect(&m_fleet, &TServerFleet::SessionsReset, this, &TPopulationChart::FillScopes);
  connect(&m_fleet, &TServerFleet::SessionAdded, this, &TPopulationChart::FillScopes);
  connect(&m_fleet, &TServerFleet::SessionRemoved, this, &TPopulationChart::FillScopes);
  connect(m_ui->PopulationPlot, &TChart::Pointed, this,
          [this](qint64 atMs, double, const QPoint& globalPos) {
            // A negative time stands for no moment on the chart. It gives an empty text, which
            // hides the tooltip, as a moment outside the range does.
            const QString text = atMs < 0 ? QString() : PointText(atMs);
            if (text.isEmpty())
              QToolTip::hideText();
            else
              QToolTip::showText(globalPos, text, m_ui->PopulationPlot);
          });
  m_refresh.setInterval(kRefreshMs);
  // Until it has been shown it still reads now and then: its dock comes out for samples.
  connect(&m_refresh, &QTimer::timeout, this, [this] {
    // A hidden chart that already has points skips the tick; showEvent() reads again when it comes
    // back.
    if (isVisible() || m_points.isEmpty()) Refresh();
  });
  m_refresh.start();
  Refresh();
}

// Defined here, where the Ui class is complete; unique_ptr can't delete the type the header only
// declares.
TPopulationChart::~TPopulationChart() = default;

TChart& TPopulationChart::Plot() {
  return *m_ui->PopulationPlot;
}

// Rebuilds the scope list from the fleet's groups and keeps the choice by its data, not its
// position, since groups may come and go before it.
void TPopulationChart::FillScopes() {
  QComboBox* box = m_ui->PopulationScopeBox;
  const QString chosen = box->currentData().toString();
  QStringList groups;
  QSet<QString> folded;
  for (int i = 0; i < m_fleet.Count(); ++i) {
    const QString group = m_fleet.Status(i).group;
    // Groups that differ only in case are one entry, spelled as the first server has it: "EU" and
    // "eu" show as "EU". Servers() must compare the same way, or such a group would lose members.
    if (!group.isEmpty() && !folded.contains(group.toCaseFolded())) {
      folded.insert(group.toCaseFolded());
      groups.append(group);
    }
  }
  groups.sort(Qt::CaseInsensitive);
  // clear() and addItem() change the current index; without the blocker each rebuild would start
  // reads for choices nobody made.
  const QSignalBlocker blocker(box);
  box->clear();
  box->addItem(u"Current server"_s, QString::fromUtf16(kCurrentScope));
  for (const QString& group : std::as_const(groups))
    box->addItem(u"Group "_s + group, QString::fromUtf16(kGroupPrefix) + group);
  box->addItem(u"All servers"_s, QString::fromUtf16(kAllScope));
  // findData() gives -1 when the chosen group is gone or nothing was chosen yet; that falls back
  // to the first entry, the current server.
  box->setCurrentIndex(std::max(0, box->findData(chosen)));
}

// An empty list means every server to the store. A group with no servers left gives an empty list
// too, so Refresh() has to tell the two apart by the scope.
QStringList TPopulationChart::Servers() const {
  const QString scope = m_ui->PopulationScopeBox->currentData().toString();
  if (scope == kAllScope) return {};
  if (scope.startsWith(kGroupPrefix)) {
    const QString group = scope.mid(QStringView(kGroupPrefix).size());
    QStringList servers;
    for (int i = 0; i < m_fleet.Count(); ++i)
      if (m_fleet.Status(i).group.compare(group, Qt::CaseInsensitive) == 0)
        servers.append(m_fleet.Status(i).name);
    return servers;
  }
  return {m_current.Session().Name()};
}

QPair<qint64, qint64> TPopulationChart::RangeOf(TRange range, qint64 nowMs) {
  if (range == Day) {
    // The end is the next full hour, so the running hour is included: at 14:25 the range is 15:00
    // yesterday to 15:00 today. At exactly 14:00 it also ends at 15:00.
    const qint64 to = nowMs - nowMs % kHourMs + kHourMs;
    return {to - kDayMs, to};
  }
  const int days = range == Week ? 7 : range == Month ? 30 : 365;
  const QDate today = QDateTime::fromMSecsSinceEpoch(nowMs).date();
  // Today counts as one of the days: for a week on 10 March, 1 - 7 goes back six days, giving 4
  // March 00:00 to 11 March 00:00. Working with dates keeps both ends at local midnight when the
  // clocks change in between, so the range may be an hour longer or shorter than its days.
  return {QDateTime(today.addDays(1 - days), QTime(0, 0)).toMSecsSinceEpoch(),
          QDateTime(today.addDays(1), QTime(0, 0)).toMSecsSinceEpoch()};
}

void TPopulationChart::PopulationScopeBoxChange(int) {
  Refresh();
}

void TPopulationChart::PopulationRangeBoxChange(int) {
  Refresh();
}

void TPopulationChart::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, such as a window being restored, and
  // start no read.
  if (!event->spontaneous()) Refresh();
}

void TPopulationChart::Refresh() {
  // The box's index is taken as a TRange, so its entries must stand in the order of that enum. No
  // selection (-1) counts as Day.
  const auto [fromMs, toMs] =
      RangeOf(TRange(std::max(0, m_ui->PopulationRangeBox->currentIndex())), m_clock());
  TPopulationQuery query;
  query.servers = Servers();
  query.fromMs = fromMs;
  query.toMs = toMs;
  query.stepMs = PopulationStepFor(toMs - fromMs);
  // A group without servers has nothing to read (no servers would mean every server).
  const bool none =
      query.servers.isEmpty() && m_ui->PopulationScopeBox->currentData().toString() != kAllScope;
  // Replacing the context drops an answer still on its way. This comes before the empty group's
  // early return, or a late answer for the former scope would be drawn over the empty chart.
  m_reading = std::make_unique<QObject>();
  if (none) {
    m_query = query;
    return Show({});
  }
  m_store.Ask(
      m_reading.get(), &TStoreDatabase::Population, query,
      [this, query](TStoreResult<QList<TPopulationPoint>> result) {
        // Set with the answer, not when asking: until then the old points stay on screen, and
        // PointText() needs the query they came from.
        m_query = query;
        if (!result.value) {
          m_ui->PopulationSummaryLabel->setText(TPlayerStore::UnavailableText(result.error));
          return;
        }
        Show(*result.value);
      });
}

void TPopulationChart::Show(const QList<TPopulationPoint>& points) {
  m_points = points;
  TChart& plot = *m_ui->PopulationPlot;
  const qint64 step = m_query.stepMs;
  plot.Clear();
  plot.SetTimeRange(m_query.fromMs, m_query.toMs);
  double top = 1;
  QList<QPointF> players;
  QList<QPointF> limits;
  QList<TChartSpan> down;
  for (const TPopulationPoint& point : points) {
    // A bucket's values are drawn at its middle, not at its start.
    const double middle = double(point.atMs + step / 2);
    players.append({middle, point.mean});
    // A negative limit means unknown; the bucket is left out of the limit line.
    if (point.maxPlayers >= 0) limits.append({middle, double(point.maxPlayers)});
    top = std::max({top, double(point.high), double(point.maxPlayers)});
    if (point.downSamples <= 0) continue;
    // Neighbouring buckets with down time become one span: with a step of an hour, 10:00 and 11:00
    // give 10:00 to 12:00, and 13:00 starts a new one. This relies on points coming in order of
    // time.
    if (!down.isEmpty() && down.back().toMs == point.atMs)
      down.back().toMs = point.atMs + step;
    else
      down.append({point.atMs, point.atMs + step});
  }
  plot.SetValueRange(0, NiceTop(top), u"players"_s);
  // A bucket without samples (no watcher held the server) breaks the lines.
  const qint64 gap = step + step / 2;
  plot.AddSpans(u"down"_s, down, TChart::TInk::Warning);
  // With buckets of 10 minutes the gap is 15: neighbours are 10 apart and join, while one missing
  // bucket leaves 20 and breaks the line.
  plot.AddLine(u"player limit"_s, limits, TChart::TInk::Second, gap);
  plot.AddLine(u"players"_s, players, TChart::TInk::Main, gap);
  m_ui->PopulationSummaryLabel->setText(SummaryText());
  Q_EMIT Read(int(points.size()));
}

QString TPopulationChart::PointText(qint64 atMs) const {
  const qint64 step = m_query.stepMs;
  // The range is half open, so its end belongs to no bucket. The check on the step also guards the
  // division below.
  if (step <= 0 || atMs < m_query.fromMs || atMs >= m_query.toMs) return {};
  // Rounds down to the bucket's start, counted from the range's start: from 1000 with a step of
  // 600, the moment 2450 gives 1000 + 2 * 600 = 2200. A point is found only if its time is exactly
  // that start.
  const qint64 bucket = m_query.fromMs + (atMs - m_query.fromMs) / step * step;
  const auto found = std::find_if(m_points.cbegin(), m_points.cend(),
                                  [bucket](const TPopulationPoint& p) { return p.atMs == bucket; });
  const QString span = When(bucket, step) + u" - "_s +
                       (step >= kDayMs ? u"a day"_s : DurationText(step / kMinuteMs));
  if (found == m_points.cend()) return span + u"\nno samples"_s;
  QStringList lines{
      span, u"%1 players (%2 to %3)"_s.arg(Players(found->mean)).arg(found->low).arg(found->high)};
  if (found->maxPlayers >= 0) lines.append(u"limit %1"_s.arg(found->maxPlayers));
  if (found->downSamples > 0)
    lines.append(u"down %1 of %2 sampled minutes"_s.arg(found->downSamples).arg(found->samples));
  return lines.join(u'\n');
}

QString TPopulationChart::SummaryText() const {
  // Returning here keeps front() and the division by the number of points valid.
  if (m_points.isEmpty())
    return u"No samples in this range: korvane-watch writes them for the servers it holds."_s;
  const TPopulationPoint* peak = &m_points.front();
  double sum = 0;
  qint64 down = 0;
  for (const TPopulationPoint& point : m_points) {
    // Of several equal peaks the earliest in the list is named.
    if (point.high > peak->high) peak = &point;
    sum += point.mean;
    // A down sample counts as one minute, as the sum goes to DurationText() unchanged.
    down += point.downSamples;
  }
  // The mean is over buckets that have samples, each with the same weight: 10 and 20 give 15.0
  // however many empty buckets lie between them.
  QString text = u"Peak %1 players (%2) - mean %3"_s.arg(peak->high)
                     .arg(When(peak->atMs, m_query.stepMs))
                     .arg(QString::number(sum / double(m_points.size()), 'f', 1));
  if (down > 0) text += u" - down %1"_s.arg(DurationText(down));
  return text;
}
