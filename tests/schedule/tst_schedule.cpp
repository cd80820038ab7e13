/*
 * Checks the schedule calculations with fixed times, without a timer or the system clock. Jobs
 * come from Every or Daily. NextOccurrence and LatestOccurrence are asked for moments,
 * DueOccurrence and DueWarnings for what a tick has to do. The caller keeps the state: the last
 * run, which has to be passed back so that an occurrence is not due again, and the previous tick,
 * from which warnings are looked for. Simulate plays that caller over a span of time and writes
 * the results as text. Times are milliseconds since the epoch in UTC; zones matter just inside a
 * job.
 */
#include "schedule/schedule.h"

#include <QDateTime>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

// Lets a job be the type of a test column, which Qt Test stores by meta-type. The macro has to
// stand outside the namespace below.
Q_DECLARE_METATYPE(TScheduleJob)

namespace {

constexpr qint64 kMinute = 60'000;

// The strings passed here end in Z and so are read as UTC; without it Qt would take them as local
// time and the results would depend on the machine. Milliseconds are optional.
qint64 At(const QString& iso) {
  const QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs);
  Q_ASSERT(time.isValid());
  return time.toMSecsSinceEpoch();
}

// Drops the milliseconds, so a comparison through this text is exact to the second.
QString Iso(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(u"yyyy-MM-ddTHH:mm:ssZ"_s);
}

QString Clock(qint64 ms) {
  return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(u"HH:mm:ss"_s);
}

// sinceMs is the moment from which the job counts; occurrences before it are not due. It doesn't
// shift the grid: a job of 15 minutes made at 10:20 still runs at 10:30.
TScheduleJob Every(int minutes, qint64 sinceMs) {
  TScheduleJob job;
  job.id = 7;
  job.everyMinutes = minutes;
  job.command = u"exec game.sayAll hello"_s;
  job.sinceMs = sinceMs;
  return job;
}

// days is a mask of DayBit values, and the time of day is meant in the given zone. The start of
// 2026 lies before the dates used in these tests, so it holds back no run unless a test sets
// sinceMs later.
TScheduleJob Daily(QTime at, const QByteArray& zone, int days = kAllDays) {
  TScheduleJob job;
  job.id = 9;
  job.at = at;
  job.timeZone = zone;
  job.days = days;
  job.command = u"exec admin.restartMap"_s;
  job.sinceMs = At(u"2026-01-01T00:00:00Z"_s);
  return job;
}

// A watcher's ticks from `from` to `to` (both included), `step` apart: what it would send, as
// "run HH:MM:SS +passed @HH:MM:SS" and "warn N for HH:MM:SS @HH:MM:SS: text". The first tick
// looks back kOnTimeMs for warnings, as after a start.
QStringList Simulate(const TScheduleJob& job, qint64* lastRun, qint64 from, qint64 to,
                     qint64 step) {
  QStringList events;
  // Only the first window is widened like this; after that each one starts at the tick before.
  qint64 previous = from - kOnTimeMs;
  // The last step is shortened so that a tick falls exactly on `to`. With 13 s over 17 minutes,
  // tick 78 is at 1014 s and the next at 1020 s, not 1027 s. The step must be above zero, as the
  // loop ends on reaching `to`.
  for (qint64 now = from;; now = std::min(now + step, to)) {
    // Asked before the run, so that in one tick warnings are listed ahead of the command. The
    // three strings go into one arg() call, which keeps a percent sign in the warning text from
    // being taken for a place marker.
    for (const TScheduleWarning& warning : DueWarnings(job, previous, now))
      events.append(u"warn %1 for %2 @%3: %4"_s.arg(warning.minutes)
                        .arg(Clock(warning.occurrenceMs), Clock(now), warning.text));
    // The last run is stored as the time of the occurrence, not of the tick, so a late tick
    // doesn't shift the following runs. It is written through the pointer, which lets a second
    // simulation go on from the first.
    if (const auto due = DueOccurrence(job, *lastRun, now)) {
      events.append(
          u"run %1 +%2 @%3"_s.arg(Clock(due->occurrenceMs)).arg(due->passedOver).arg(Clock(now)));
      *lastRun = due->occurrenceMs;
    }
    // Windows of successive ticks meet at this moment. It counts for the earlier window and not
    // for the later, so no warning is lost or sent twice.
    previous = now;
    if (now == to) break;
  }
  return events;
}

}  // namespace

class TScheduleTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void EveryMinuteRunsOnTheMinuteWithoutDrift_data() {
    // The steps are all shorter than the period, so a tick can't pass over an occurrence.
    QTest::addColumn<qint64>("step");
    QTest::newRow("ticks every second") << qint64(1000);
    QTest::newRow("ticks every 7 s") << qint64(7000);
    QTest::newRow("ticks every 45 s") << qint64(45'000);
  }

  void EveryMinuteRunsOnTheMinuteWithoutDrift() {
    QFETCH(qint64, step);
    // The 300 ms put the ticks off the full minute: a period counted from the start would show as
    // drift.
    const qint64 start = At(u"2026-06-01T10:00:00.300Z"_s);
    const TScheduleJob job = Every(1, start);
    // -1 stands for a job that has not run yet.
    qint64 lastRun = -1;
    QList<qint64> runs;
    qint64 previous = start;
    for (qint64 now = start; now <= start + 10 * kMinute; now += step) {
      if (const auto due = DueOccurrence(job, lastRun, now)) {
        QCOMPARE(due->passedOver, 0);
        // Bounds the delay: what is due must not lie in the future nor be two steps old.
        QVERIFY(due->occurrenceMs > previous - step && due->occurrenceMs <= now);
        runs.append(due->occurrenceMs);
        lastRun = due->occurrenceMs;
      }
      previous = now;
    }
    // With 7 s the last tick of the loop comes 595 s after the start and with 45 s at 585 s, both
    // before 10:10. This last question at 600 s collects that run; with 1 s the loop has it
    // already and nothing more is due.
    if (const auto due = DueOccurrence(job, lastRun, start + 10 * kMinute))
      runs.append(due->occurrenceMs);
    QCOMPARE(runs.size(), 10);
    // Compared with exact minutes from 10:01 to 10:10, so an error that adds up would show in the
    // later runs.
    for (int i = 0; i < runs.size(); ++i)
      QCOMPARE(Iso(runs[i]), Iso(At(u"2026-06-01T10:00:00Z"_s) + (i + 1) * kMinute));
  }

  void EveryPeriodIsOnWholeMultiples_data() {
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("next");
    QTest::newRow("15 min") << 15 << u"2026-06-01T10:07:13Z"_s << u"2026-06-01T10:15:00Z"_s;
    // The search is strictly after the given moment, which lets a caller pass the last result to
    // get the following one.
    QTest::newRow("on an occurrence: the one after")
        << 15 << u"2026-06-01T10:15:00Z"_s << u"2026-06-01T10:30:00Z"_s;
    QTest::newRow("2 h") << 120 << u"2026-06-01T10:07:00Z"_s << u"2026-06-01T12:00:00Z"_s;
  }

  void EveryPeriodIsOnWholeMultiples() {
    QFETCH(int, minutes);
    QFETCH(QString, after);
    QFETCH(QString, next);
    // sinceMs is 0, so here the job's start has no say and the grid alone decides.
    QCOMPARE(Iso(NextOccurrence(Every(minutes, 0), At(after)).value()), Iso(At(next)));
  }

  // Europe/Berlin goes from 02:00 CET to 03:00 CEST on 2026-03-29 and from 03:00 CEST back to
  // 02:00 CET on 2026-10-25, both at 01:00 UTC. A day's ticks, a minute apart, run the job
  // once, at the wall-clock time or, in the gap, at the first minute after it.
  void DaylightSavingDaysRunOnce_data() {
    QTest::addColumn<QTime>("at");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("runsAt");
    const QDate spring(2026, 3, 29);
    const QDate autumn(2026, 10, 25);
    QTest::newRow("spring, 02:30 does not exist: 03:00")
        << QTime(2, 30) << spring << u"2026-03-29T01:00:00Z"_s;
    QTest::newRow("spring, 03:00") << QTime(3, 0) << spring << u"2026-03-29T01:00:00Z"_s;
    QTest::newRow("spring, 01:30 CET") << QTime(1, 30) << spring << u"2026-03-29T00:30:00Z"_s;
    QTest::newRow("spring, the day after")
        << QTime(2, 30) << spring.addDays(1) << u"2026-03-30T00:30:00Z"_s;
    // The first 02:30 is still CEST, UTC+2, and so 00:30 UTC. The second, in CET, would be 01:30
    // UTC and must not run the job again.
    QTest::newRow("autumn, 02:30 twice: the first")
        << QTime(2, 30) << autumn << u"2026-10-25T00:30:00Z"_s;
    QTest::newRow("autumn, 03:00 CET") << QTime(3, 0) << autumn << u"2026-10-25T02:00:00Z"_s;
    QTest::newRow("autumn, 01:30 CEST") << QTime(1, 30) << autumn << u"2026-10-24T23:30:00Z"_s;
    QTest::newRow("autumn, the day before")
        << QTime(2, 30) << autumn.addDays(-1) << u"2026-10-24T00:30:00Z"_s;
  }

  void DaylightSavingDaysRunOnce() {
    QFETCH(QTime, at);
    QFETCH(QDate, day);
    QFETCH(QString, runsAt);
    const QTimeZone berlin("Europe/Berlin");
    // Fails here with a clear cause if the system has no data for the zone.
    QVERIFY(berlin.isValid());
    const TScheduleJob job = Daily(at, "Europe/Berlin");
    // Both ends are local midnights, so the span is as long as the day really is: 23 hours in
    // spring, 25 in autumn. Adding 24 hours would cut off or overrun the day.
    const qint64 dayStart = QDateTime(day, QTime(0, 0), berlin).toMSecsSinceEpoch();
    const qint64 dayEnd = QDateTime(day.addDays(1), QTime(0, 0), berlin).toMSecsSinceEpoch();
    // One millisecond before midnight, because the search leaves out the moment it starts from.
    QCOMPARE(Iso(NextOccurrence(job, dayStart - 1).value()), runsAt);
    // Makes the run of the day before count as done; otherwise the first ticks could report it.
    qint64 lastRun = dayStart - 1;
    QList<QString> runs;
    for (qint64 now = dayStart; now < dayEnd; now += kMinute)
      if (const auto due = DueOccurrence(job, lastRun, now)) {
        runs.append(Iso(due->occurrenceMs));
        lastRun = due->occurrenceMs;
      }
    // Comparing the whole list proves that the job ran once, not just that it ran at the right
    // time.
    QCOMPARE(runs, QList<QString>{runsAt});
  }

  void WeekdaysAndZones_data() {
    QTest::addColumn<QTime>("at");
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("next");
    // 2026-06-03 is a Wednesday; Berlin is UTC+2 in June.
    QTest::newRow("mon,fri in Berlin")
        << QTime(20, 0) << QByteArray("Europe/Berlin") << (DayBit(1) | DayBit(5))
        << u"2026-06-03T12:00:00Z"_s
        << QStringList{u"2026-06-05T18:00:00Z"_s, u"2026-06-08T18:00:00Z"_s,
                       u"2026-06-12T18:00:00Z"_s, u"2026-06-15T18:00:00Z"_s};
    // The search starts exactly on today's occurrence and must give tomorrow's.
    QTest::newRow("every day, after today's")
        << QTime(6, 0) << QByteArray("UTC") << kAllDays << u"2026-06-03T06:00:00Z"_s
        << QStringList{u"2026-06-04T06:00:00Z"_s, u"2026-06-05T06:00:00Z"_s};
    // Sunday the 7th at 00:30 in Berlin is still Saturday the 6th, 22:30, in UTC. The weekday has
    // to be tested on the local date.
    QTest::newRow("sunday only, local day not UTC day")
        << QTime(0, 30) << QByteArray("Europe/Berlin") << DayBit(7) << u"2026-06-03T12:00:00Z"_s
        << QStringList{u"2026-06-06T22:30:00Z"_s, u"2026-06-13T22:30:00Z"_s};
    // The opposite case: Wednesday 23:00 in New York, UTC-4 in June, is 03:00 UTC on Thursday.
    QTest::newRow("west of UTC") << QTime(23, 0) << QByteArray("America/New_York") << DayBit(3)
                                 << u"2026-06-03T12:00:00Z"_s
                                 << QStringList{u"2026-06-04T03:00:00Z"_s,
                                                u"2026-06-11T03:00:00Z"_s};
  }

  void WeekdaysAndZones() {
    QFETCH(QTime, at);
    QFETCH(QByteArray, zone);
    QFETCH(int, days);
    QFETCH(QString, from);
    QFETCH(QStringList, next);
    const TScheduleJob job = Daily(at, zone, days);
    QStringList found;
    qint64 after = At(from);
    // Each result is the start of the next search. If the search gave nothing, value() would throw
    // instead of letting the loop go on.
    while (found.size() < next.size()) {
      after = NextOccurrence(job, after).value();
      found.append(Iso(after));
      // LatestOccurrence includes the moment it is asked for, unlike NextOccurrence. One
      // millisecond earlier it has to give an older occurrence.
      QCOMPARE(LatestOccurrence(job, after), after);
      QCOMPARE(LatestOccurrence(job, after - 1) < after, true);
    }
    QCOMPARE(found, next);
  }

  void NoOccurrenceForAJobThatCannotRun_data() {
    QTest::addColumn<TScheduleJob>("job");
    // An empty mask leaves no weekday to run on.
    QTest::newRow("no day") << Daily(QTime(20, 0), "UTC", 0);
    // An unknown zone must not fall back to UTC or local time, since the job would then run at the
    // wrong hour.
    QTest::newRow("unknown zone") << Daily(QTime(20, 0), "Mars/Olympus_Mons");
  }

  void NoOccurrenceForAJobThatCannotRun() {
    QFETCH(TScheduleJob, job);
    const qint64 now = At(u"2026-06-03T12:00:00Z"_s);
    // All three questions have to cope with such a job and give an empty result; a search for the
    // next day must come to an end.
    QVERIFY(!NextOccurrence(job, now));
    QVERIFY(!DueOccurrence(job, -1, now));
    QVERIFY(DueWarnings(job, now - kOnTimeMs, now).isEmpty());
  }

  void CountdownWarningsThenTheCommand_data() {
    QTest::addColumn<qint64>("step");
    QTest::newRow("ticks every second") << qint64(1000);
    QTest::newRow("ticks every 13 s") << qint64(13'000);
  }

  void CountdownWarningsThenTheCommand() {
    QFETCH(qint64, step);
    TScheduleJob job = Daily(QTime(20, 0), "UTC");
    job.warnMinutes = {10, 5, 1};
    job.warnText = u"Restart in {minutes} min"_s;
    // An hour before the run, so that all three warnings lie after the job's start.
    job.sinceMs = At(u"2026-06-03T19:00:00Z"_s);
    qint64 lastRun = -1;
    const QStringList events =
        Simulate(job, &lastRun, At(u"2026-06-03T19:45:00Z"_s), At(u"2026-06-03T20:02:00Z"_s), step);
    // The first tick at or after each moment.
    const auto tick = [&](const QString& hhmm) {
      const qint64 from = At(u"2026-06-03T19:45:00Z"_s);
      const qint64 at = At(u"2026-06-03T"_s + hhmm + u"Z"_s);
      // Rounds up to a whole number of steps. With 13 s, 19:50:00 is 300 s after the start: 24
      // steps make 312 s, so the tick is at 19:50:12. With 1 s the moment itself is a tick.
      return Clock(from + ((at - from + step - 1) / step) * step);
    };
    // The warnings name the minutes set in the job, not the time really left, even when the tick
    // is some seconds late.
    QCOMPARE(events, (QStringList{
                         u"warn 10 for 20:00:00 @%1: Restart in 10 min"_s.arg(tick(u"19:50:00"_s)),
                         u"warn 5 for 20:00:00 @%1: Restart in 5 min"_s.arg(tick(u"19:55:00"_s)),
                         u"warn 1 for 20:00:00 @%1: Restart in 1 min"_s.arg(tick(u"19:59:00"_s)),
                         u"run 20:00:00 +0 @%1"_s.arg(tick(u"20:00:00"_s)),
                     }));
  }

  // Every 15 minutes with warnings at T-5 and T-1; the watcher runs 10:00 to 10:05, is gone,
  // and comes back at `back` to run until 10:50.
  void OfflineThroughOccurrences_data() {
    QTest::addColumn<TMissedRuns>("missed");
    QTest::addColumn<QString>("back");
    QTest::addColumn<QStringList>("events");
    // Both warnings before 10:45 come on time once the watcher is back before 10:40, whatever was
    // missed.
    const QStringList warn45 = {u"warn 5 for 10:45:00 @10:40:00: in 5"_s,
                                u"warn 1 for 10:45:00 @10:44:00: in 1"_s};
    // At 10:33 two occurrences have been missed. Just the newer one runs, three minutes late, and
    // +1 counts the 10:15 that it stands for.
    QTest::newRow("collapse: one run for 10:15 and 10:30")
        << TMissedRuns::Collapse << u"10:33:00"_s
        << QStringList{u"run 10:30:00 +1 @10:33:00"_s} + warn45 +
               QStringList{u"run 10:45:00 +0 @10:45:00"_s};
    // Nothing is made up for at 10:33, but the missed ones are not forgotten: the run at 10:45
    // reports 10:15 and 10:30 as passed over.
    QTest::newRow("skip: none") << TMissedRuns::Skip << u"10:33:00"_s
                                << warn45 + QStringList{u"run 10:45:00 +2 @10:45:00"_s};
    // At 10:38 the newest missed occurrence is eight minutes old, which is too late to make up
    // for; three minutes in the first row were not.
    QTest::newRow("collapse, newest past the grace: none")
        << TMissedRuns::Collapse << u"10:38:00"_s
        << warn45 + QStringList{u"run 10:45:00 +2 @10:45:00"_s};
    // A warning 20 s late is still sent, while one 50 s late, as in the next row, is dropped. T-5
    // is more than four minutes old by then.
    QTest::newRow("back 20 s after T-1: T-1 only, T-5 never late")
        << TMissedRuns::Collapse << u"10:44:20"_s
        << QStringList{u"warn 1 for 10:45:00 @10:44:20: in 1"_s, u"run 10:45:00 +2 @10:45:00"_s};
    QTest::newRow("back 50 s after T-1: no warning")
        << TMissedRuns::Skip << u"10:44:50"_s << QStringList{u"run 10:45:00 +2 @10:45:00"_s};
  }

  void OfflineThroughOccurrences() {
    QFETCH(TMissedRuns, missed);
    QFETCH(QString, back);
    QFETCH(QStringList, events);
    // Made at 10:00:30, so the occurrence of 10:00 is older than the job and doesn't count as
    // missed.
    TScheduleJob job = Every(15, At(u"2026-06-03T10:00:30Z"_s));
    job.warnMinutes = {5, 1};
    job.warnText = u"in {minutes}"_s;
    job.missed = missed;
    qint64 lastRun = -1;
    // The first stay sends nothing, because the first warning would be at 10:10. lastRun remains
    // -1, so missed runs are counted from sinceMs.
    QCOMPARE(
        Simulate(job, &lastRun, At(u"2026-06-03T10:00:00Z"_s), At(u"2026-06-03T10:05:00Z"_s), 1000),
        QStringList());
    // Goes on with the same lastRun, while the window for warnings starts anew, as after a
    // restart.
    QCOMPARE(Simulate(job, &lastRun, At(u"2026-06-03T"_s + back + u"Z"_s),
                      At(u"2026-06-03T10:50:00Z"_s), 1000),
             events);
  }

  // Every tick after a run asks again; the occurrence that ran is never due twice, nor one
  // older than the job.
  void AnOccurrenceIsDueOnce() {
    const TScheduleJob job = Every(15, At(u"2026-06-03T10:20:00Z"_s));
    // The latest quarter is 10:15, before the job was made at 10:20, so it is not due although
    // nothing has run yet.
    QVERIFY(!DueOccurrence(job, -1, At(u"2026-06-03T10:20:10Z"_s)));
    const auto due = DueOccurrence(job, -1, At(u"2026-06-03T10:30:01Z"_s));
    QVERIFY(due);
    QCOMPARE(Iso(due->occurrenceMs), u"2026-06-03T10:30:00Z"_s);
    // Asked again with the time of that run, the answer is empty until the next quarter, here up
    // to one second before 10:45.
    QVERIFY(!DueOccurrence(job, due->occurrenceMs, At(u"2026-06-03T10:30:02Z"_s)));
    QVERIFY(!DueOccurrence(job, due->occurrenceMs, At(u"2026-06-03T10:44:59Z"_s)));
  }

  void Conditions_data() {
    QTest::addColumn<TScheduleCondition>("condition");
    QTest::addColumn<int>("minPlayers");
    QTest::addColumn<int>("players");
    QTest::addColumn<bool>("holds");
    // The number of players has no effect on this condition.
    QTest::newRow("always, full") << TScheduleCondition::Always << 0 << 64 << true;
    QTest::newRow("when empty, empty") << TScheduleCondition::WhenEmpty << 0 << 0 << true;
    QTest::newRow("when empty, one player") << TScheduleCondition::WhenEmpty << 0 << 1 << false;
    // The minimum itself is enough; the next row has one player fewer and fails.
    QTest::newRow("at least 4, with 4") << TScheduleCondition::MinPlayers << 4 << 4 << true;
    QTest::newRow("at least 4, with 3") << TScheduleCondition::MinPlayers << 4 << 3 << false;
  }

  void Conditions() {
    QFETCH(TScheduleCondition, condition);
    QFETCH(int, minPlayers);
    QFETCH(int, players);
    QFETCH(bool, holds);
    // The schedule of the job is of no account here; the test sets just the two fields the
    // condition is made of.
    TScheduleJob job = Every(15, 0);
    job.condition = condition;
    job.minPlayers = minPlayers;
    QCOMPARE(ConditionHolds(job, players), holds);
  }

  void DescribeSchedule_data() {
    QTest::addColumn<TScheduleJob>("job");
    QTest::addColumn<QString>("text");
    QTest::newRow("every") << Every(15, 0) << u"every 15 min"_s;
    // With all days set the text leaves the weekdays out and begins with the time.
    QTest::newRow("every day") << Daily(QTime(6, 0), "UTC") << u"06:00 UTC"_s;
    // Days are given by short names, joined by a comma without a blank, between time and zone.
    QTest::newRow("two days") << Daily(QTime(20, 0), "Europe/Berlin", DayBit(1) | DayBit(5))
                              << u"20:00 mon,fri Europe/Berlin"_s;
  }

  void DescribeSchedule() {
    QFETCH(TScheduleJob, job);
    QFETCH(QString, text);
    // The :: is needed because the slot of the same name hides the function.
    QCOMPARE(::DescribeSchedule(job), text);
  }
};

// No GUI is needed: the functions under test get the time as an argument and return values.
QTEST_GUILESS_MAIN(TScheduleTest)
#include "tst_schedule.moc"
