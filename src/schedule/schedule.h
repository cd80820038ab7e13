#pragma once

#include "store/schedulerecords.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>

// Scheduled commands: when a job's occurrences fall, what is due at a given moment and which
// countdown warnings are. Plain values in, plain values out: nothing here reads the system
// clock, the store or a server. The caller (the watcher holding a server's lease) passes "now"
// from its own clock, so tests run days on a clock they control.
//
// How a caller drives it, once a tick (every second or every poll):
//  - DueWarnings(job, previousTick, now): each warning is sent as a message to the players;
//    its key (job id, occurrence, minutes) is claimed in the store first when two watchers
//    could send it.
//  - DueOccurrence(job, lastRun, now): the occurrence to run, if any. Its identity is (job id,
//    occurrenceMs): the store claims that row uniquely before the command goes out, so two
//    watchers run it once; lastRun is the newest claimed scheduled occurrence of the job.
//  - ConditionHolds(job, players) decides at run time whether the command goes out or the
//    occurrence is recorded as skipped; a warning goes out only when it holds then too.
//  - The warning text goes to the players as a message (Rcon::kSayAll + text); it and the
//    command pass the connection's line-break guard as every command does.
// A job that is changed gets a new sinceMs, so what its old schedule missed is not due.
// "Run now" is not an occurrence of the schedule: it is claimed under the moment it was asked
// for and is never passed as lastRun, so the next scheduled occurrence stays where it was.

// An occurrence seen later than this after its time was missed (the watcher was not running),
// and a warning later than this after its time is dropped rather than sent late.
inline constexpr qint64 kOnTimeMs = 30'000;

// The first occurrence strictly after afterMs (ms since 1970 UTC); nullopt for a job that has
// none (no day chosen, an unknown zone).
std::optional<qint64> NextOccurrence(const TScheduleJob& job, qint64 afterMs);
// The newest occurrence at or before atMs.
std::optional<qint64> LatestOccurrence(const TScheduleJob& job, qint64 atMs);

struct TDueOccurrence {
  qint64 occurrenceMs = 0;  // the scheduled instant: with the job id, the occurrence's identity
  int passedOver = 0;  // older occurrences since lastRun that did not run (collapsed or skipped)
};

// What is due at nowMs given the scheduled instant of the job's last run (or -1 for none).
// Every occurrence in (lastRun, now] is considered; only the newest can run. It runs when seen
// within kOnTimeMs of its time, or, for TMissedRuns::Collapse, within graceMinutes; the older
// ones are covered by it. Nothing is due otherwise.
std::optional<TDueOccurrence> DueOccurrence(const TScheduleJob& job, qint64 lastRunMs,
                                            qint64 nowMs);

struct TScheduleWarning {
  qint64 jobId = 0;
  qint64 occurrenceMs = 0;
  int minutes = 0;
  qint64 atMs = 0;  // when it falls: occurrenceMs - minutes
  QString text;     // the job's warnText with the minutes filled in

  friend bool operator==(const TScheduleWarning&, const TScheduleWarning&) = default;
};

// The warnings whose time falls in (sinceMs, nowMs], at most kOnTimeMs ago and before their
// occurrence, in time order. sinceMs is the caller's previous tick (after a start: nowMs -
// kOnTimeMs), so a tick sees each warning once and a late one never.
QList<TScheduleWarning> DueWarnings(const TScheduleJob& job, qint64 sinceMs, qint64 nowMs);

QString WarningText(const QString& warnText, int minutes);

// Whether the job's condition lets it run with this many players on the server.
bool ConditionHolds(const TScheduleJob& job, int players);

// "mon" .. "sun", Monday first.
const QStringList& DayNames();

// The job's schedule in words for lists: "every 15 min", "20:00 mon,fri Europe/Berlin".
QString DescribeSchedule(const TScheduleJob& job);
