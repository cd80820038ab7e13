#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QTime>

using namespace Qt::StringLiterals;

// Scheduled commands as the store keeps them: the jobs, their runs on each server and the
// "run now" requests. When a job falls due is src/schedule's.

// Days of the week as bits, Monday first (QDate::dayOfWeek() 1..7 is bit 0..6).
inline constexpr int kAllDays = 0x7f;
inline constexpr int DayBit(int dayOfWeek) {
  return 1 << (dayOfWeek - 1);
}

enum class TScheduleCondition { Always, WhenEmpty, MinPlayers };

// What to do with occurrences that passed while no watcher ran the job.
enum class TMissedRuns {
  Collapse,  // they make one run, if the newest of them is at most graceMinutes old
  Skip,      // they are dropped; only an occurrence seen on time runs
};

struct TScheduleJob {
  qint64 id = 0;
  // Every everyMinutes minutes, at whole multiples of the period since 1970 UTC (so every 15
  // minutes is :00, :15, :30, :45), or, with everyMinutes 0, at the wall-clock time `at` on
  // the `days` of the week in the IANA zone `timeZone`.
  int everyMinutes = 0;
  QTime at;
  int days = kAllDays;
  QByteArray timeZone;
  // Countdown warnings, minutes before an occurrence, largest first; "{minutes}" in warnText
  // becomes the number.
  QList<int> warnMinutes;
  QString warnText;
  TScheduleCondition condition = TScheduleCondition::Always;
  int minPlayers = 0;
  // One of the two, or neither for every server the watcher holds.
  QString server;
  QString group;
  QString command;
  int graceMinutes = 5;
  TMissedRuns missed = TMissedRuns::Collapse;
  // Occurrences at or before this moment (the job's creation) are never due.
  qint64 sinceMs = 0;
  // As the store has them: who added the job (the author text and, on a team's store, the
  // login), and whether that login may run jobs now; a job whose author may not is skipped.
  QString operatorName;
  QString author;
  bool authorMayRun = true;

  friend bool operator==(const TScheduleJob&, const TScheduleJob&) = default;
};

// One run of a scheduled job on one server: unique by job, server and occurrence (the
// scheduled instant, or for "run now" the moment it was asked for). Times are the runner's
// clock, in ms since 1970 UTC.
struct TScheduleRun {
  qint64 jobId = 0;
  QString server;
  qint64 occurrenceMs = 0;
  bool manual = false;  // run now
  QString holder;       // the watcher that ran it
  QString status;       // kRunRunning, kRunDone, kRunFailed, kRunSkipped
  qint64 startedMs = 0;
  qint64 finishedMs = -1;  // -1 while running
  QString result;          // the server's reply, or why it failed or was skipped

  friend bool operator==(const TScheduleRun&, const TScheduleRun&) = default;
};

inline const QString kRunRunning = u"running"_s;
inline const QString kRunDone = u"done"_s;
inline const QString kRunFailed = u"failed"_s;
inline const QString kRunSkipped = u"skipped"_s;

// What TStoreDatabase::ClaimScheduleRun found.
enum class TRunClaim {
  Claimed,  // the row is ours: the caller runs it (or it is recorded as it was given)
  Taken,    // another writer has that occurrence
  Overlap,  // another run of the job is still running there: recorded as skipped
};

// A "run now" not yet run on a server.
struct TRunRequest {
  qint64 jobId = 0;
  qint64 requestedMs = 0;

  friend bool operator==(const TRunRequest&, const TRunRequest&) = default;
};

// What a server's scheduler reads once every few seconds.
struct TScheduleWork {
  QList<TScheduleJob> jobs;
  QHash<qint64, qint64> lastRuns;  // job id -> the newest scheduled occurrence claimed here
  QList<TRunRequest> requests;     // "run now" not yet run here, the oldest first
};
