/*
 * Turns a job's plan into instants by arithmetic on UTC milliseconds. A job with a positive
 * everyMinutes runs on a grid of multiples of its period counted from the epoch; any other job
 * runs at a wall-clock time on chosen weekdays, and each local date is converted to an instant on
 * its own. NextOccurrence and LatestOccurrence search that grid or those dates, and due runs,
 * passed-over counts and warnings are derived from them. No state is kept between calls, so the
 * last run and previous tick passed in are what prevent a repeat.
 */
#include "schedule/schedule.h"

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kMinuteMs = 60'000;
constexpr qint64 kDayMs = 86'400'000;
constexpr qint64 kEpochJulianDay = 2'440'588;  // 1970-01-01
// Enough to find one occurrence of a job that runs on one day of the week, plus the days a
// wall-clock time can move across at a zone's change.
constexpr int kDaysToSearch = 9;
// Counting what a run stands for, or warnings ahead, stops here.
constexpr int kMaxSteps = 10'000;

// Rounds towards minus infinity where C++ division rounds towards zero: -1 by 60000 gives -1, not
// 0, so instants before 1970 stay on the same grid.
qint64 FloorDiv(qint64 a, qint64 b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

qint64 OffsetMsAt(const QTimeZone& zone, qint64 utcMs) {
  return qint64(zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(utcMs, QTimeZone::utc()))) * 1000;
}

// The instant of the job's wall-clock time on this local date. A time that exists twice (the
// clocks go back) is the first of the two; a time that does not exist (they go forward) moves
// to the first moment after the gap, which is the next minute the clock shows.
std::optional<qint64> OccurrenceOn(const TScheduleJob& job, const QTimeZone& zone, QDate date) {
  if ((job.days & DayBit(date.dayOfWeek())) == 0) return std::nullopt;
  // The local time counted as if it were UTC; subtracting the zone's offset makes it an instant.
  const qint64 wall =
      (date.toJulianDay() - kEpochJulianDay) * kDayMs + job.at.msecsSinceStartOfDay();
  // A change of offset falls at most once within a day either side.
  const qint64 before = wall - OffsetMsAt(zone, wall - kDayMs);
  // When Berlin's clocks go back, 02:30 has offsets +2 h and +1 h, giving 00:30 and 01:30 UTC.
  // Both convert back to 02:30, so the smaller, 00:30, wins.
  const qint64 after = wall - OffsetMsAt(zone, wall + kDayMs);
  std::optional<qint64> first;
  for (const qint64 candidate : {before, after})
    if (candidate + OffsetMsAt(zone, candidate) == wall && (!first || candidate < *first))
      first = candidate;
  if (first) return first;
  // Neither candidate converts back, so the time lies in a gap. Berlin's missing 02:30 gives 00:30
  // and 01:30 UTC; the first change after the earlier one is 01:00 UTC, shown as 03:00.
  const QTimeZone::OffsetData change = zone.nextTransition(
      QDateTime::fromMSecsSinceEpoch(std::min(before, after) - 1, QTimeZone::utc()));
  if (!change.atUtc.isValid()) return std::nullopt;
  return change.atUtc.toMSecsSinceEpoch();
}

QDate LocalDate(const QTimeZone& zone, qint64 utcMs) {
  return QDateTime::fromMSecsSinceEpoch(utcMs, zone).date();
}

qint64 PeriodMs(const TScheduleJob& job) {
  return qint64(job.everyMinutes) * kMinuteMs;
}

// The zone is filled in only for wall-clock jobs, so callers must handle everyMinutes before using
// it.
bool Usable(const TScheduleJob& job, QTimeZone* zone) {
  if (job.everyMinutes > 0) return true;
  if ((job.days & kAllDays) == 0 || !job.at.isValid()) return false;
  *zone = QTimeZone(job.timeZone);
  return zone->isValid();
}

}  // namespace

const QStringList& DayNames() {
  static const QStringList names = {u"mon"_s, u"tue"_s, u"wed"_s, u"thu"_s,
                                    u"fri"_s, u"sat"_s, u"sun"_s};
  return names;
}

std::optional<qint64> NextOccurrence(const TScheduleJob& job, qint64 afterMs) {
  QTimeZone zone;
  if (!Usable(job, &zone)) return std::nullopt;
  // Strictly later even on the grid: every 15 minutes, asked at exactly 00:15, gives 00:30.
  if (job.everyMinutes > 0) return (FloorDiv(afterMs, PeriodMs(job)) + 1) * PeriodMs(job);
  const QDate today = LocalDate(zone, afterMs);
  // Dates rise, so the first hit is the earliest. Day 7 brings back today's weekday when today's
  // time has passed.
  for (int day = -1; day <= kDaysToSearch; ++day)
    if (const auto at = OccurrenceOn(job, zone, today.addDays(day)); at && *at > afterMs) return at;
  return std::nullopt;
}

std::optional<qint64> LatestOccurrence(const TScheduleJob& job, qint64 atMs) {
  QTimeZone zone;
  if (!Usable(job, &zone)) return std::nullopt;
  if (job.everyMinutes > 0) return FloorDiv(atMs, PeriodMs(job)) * PeriodMs(job);
  const QDate today = LocalDate(zone, atMs);
  for (int day = 1; day >= -kDaysToSearch; --day)
    if (const auto at = OccurrenceOn(job, zone, today.addDays(day)); at && *at <= atMs) return at;
  return std::nullopt;
}

std::optional<TDueOccurrence> DueOccurrence(const TScheduleJob& job, qint64 lastRunMs,
                                            qint64 nowMs) {
  const std::optional<qint64> latest = LatestOccurrence(job, nowMs);
  // An occurrence exactly at the last run or at sinceMs does not count as due.
  const qint64 floor = std::max(lastRunMs, job.sinceMs);
  if (!latest || *latest <= floor) return std::nullopt;
  // A grace of 0 minutes still leaves the ordinary 30 seconds.
  const qint64 allowed = job.missed == TMissedRuns::Collapse
                             ? std::max(kOnTimeMs, qint64(job.graceMinutes) * kMinuteMs)
                             : kOnTimeMs;
  if (nowMs - *latest > allowed) return std::nullopt;
  TDueOccurrence due{*latest, 0};
  if (job.everyMinutes > 0) {
    // Every 15 minutes, with floor 10:00 and latest 11:00, the first candidate is 10:15, and 45 /
    // 15 gives 3 passed over. The cap is applied in 64 bits, before narrowing to int.
    due.passedOver = int(std::min<qint64>(
        (*latest - (FloorDiv(floor, PeriodMs(job)) + 1) * PeriodMs(job)) / PeriodMs(job),
        kMaxSteps));
    return due;
  }
  // Wall-clock occurrences are not evenly spaced, so they are counted one at a time.
  for (std::optional<qint64> at = NextOccurrence(job, floor);
       at && *at < *latest && due.passedOver < kMaxSteps; at = NextOccurrence(job, *at))
    ++due.passedOver;
  return due;
}

QList<TScheduleWarning> DueWarnings(const TScheduleJob& job, qint64 sinceMs, qint64 nowMs) {
  QList<TScheduleWarning> due;
  if (job.warnMinutes.isEmpty()) return due;
  const qint64 ahead =
      qint64(*std::max_element(job.warnMinutes.begin(), job.warnMinutes.end())) * kMinuteMs;
  int steps = 0;
  // One tick can concern several occurrences: every 10 minutes with a 15-minute warning, 10:05 is
  // the warning time for 10:20, not 10:10. The longest lead tells when to stop.
  for (std::optional<qint64> occurrence = NextOccurrence(job, std::max(nowMs, job.sinceMs));
       occurrence && *occurrence - ahead <= nowMs && ++steps < kMaxSteps;
       occurrence = NextOccurrence(job, *occurrence)) {
    for (const int minutes : job.warnMinutes) {
      const qint64 at = *occurrence - qint64(minutes) * kMinuteMs;
      // Open at sinceMs and closed at nowMs, so a warning on the boundary of two ticks belongs to
      // just one.
      if (at > sinceMs && at > job.sinceMs && at <= nowMs && nowMs - at <= kOnTimeMs)
        due.append({job.id, *occurrence, minutes, at, WarningText(job.warnText, minutes)});
    }
  }
  std::sort(due.begin(), due.end(),
            [](const TScheduleWarning& a, const TScheduleWarning& b) { return a.atMs < b.atMs; });
  return due;
}

QString WarningText(const QString& warnText, int minutes) {
  QString text = warnText;
  return text.replace(u"{minutes}"_s, QString::number(minutes));
}

bool ConditionHolds(const TScheduleJob& job, int players) {
  switch (job.condition) {
    case TScheduleCondition::Always:
      return true;
    case TScheduleCondition::WhenEmpty:
      return players == 0;
    case TScheduleCondition::MinPlayers:
      return players >= job.minPlayers;
  }
  return false;
}

QString DescribeSchedule(const TScheduleJob& job) {
  if (job.everyMinutes > 0) return u"every %1 min"_s.arg(job.everyMinutes);
  QStringList days;
  for (int day = 1; day <= 7; ++day)
    if (job.days & DayBit(day)) days.append(DayNames()[day - 1]);
  QString text = job.at.toString(u"HH:mm"_s);
  if ((job.days & kAllDays) != kAllDays) text += u' ' + days.join(u',');
  return text + u' ' + QString::fromLatin1(job.timeZone);
}
