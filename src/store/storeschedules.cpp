/*
 * Keeps scheduled commands in the store and settles which of several runners carries out an
 * occurrence. A runner reads a server's jobs, last occurrences and open requests through
 * ScheduleWork, claims one occurrence with ClaimScheduleRun and closes it with FinishScheduleRun.
 * The claims rest on the tables' unique keys: an insert that adds no row means that the occurrence
 * or warning is already held. The row helpers bind and read by position, so their order must
 * follow the column lists in the SQL.
 */
#include "store/storedatabase.h"

#include "store/storeinternal.h"
#include "store/storesql.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

// Scheduled commands: jobs, requests, runs and countdown warnings.

using namespace Qt::StringLiterals;
using namespace StoreInternal;

namespace {
// These words are stored in run_condition and read back by ConditionFrom, which takes an unknown
// word as Always. Changing one here alone would make existing conditional jobs run
// unconditionally.
QString ConditionName(TScheduleCondition condition) {
  switch (condition) {
    case TScheduleCondition::WhenEmpty:
      return u"when-empty"_s;
    case TScheduleCondition::MinPlayers:
      return u"min-players"_s;
    case TScheduleCondition::Always:
      break;
  }
  return u"always"_s;
}

TScheduleCondition ConditionFrom(const QString& name) {
  if (name == u"when-empty"_s) return TScheduleCondition::WhenEmpty;
  if (name == u"min-players"_s) return TScheduleCondition::MinPlayers;
  return TScheduleCondition::Always;
}

// Follows kJobColumns' order; AddScheduleJob appends the operator's name as the last value. A time
// of day becomes minutes since midnight, so 04:30 is stored as 270, and -1 stands for no time
// because 0 is midnight.
QVariantList JobColumns(const TScheduleJob& job) {
  QStringList warn;
  for (const int minutes : job.warnMinutes) warn.append(QString::number(minutes));
  return {job.everyMinutes,
          job.at.isValid() ? job.at.hour() * 60 + job.at.minute() : -1,
          job.days,
          Text(QString::fromLatin1(job.timeZone)),
          Text(warn.join(u',')),
          Text(job.warnText),
          ConditionName(job.condition),
          job.minPlayers,
          Text(job.server),
          Text(job.group),
          Text(job.command),
          job.graceMinutes,
          job.missed == TMissedRuns::Skip ? u"skip"_s : u"collapse"_s,
          qlonglong(job.sinceMs)};
}

TScheduleJob JobOf(const QSqlQuery& query) {
  TScheduleJob job;
  job.id = query.value(0).toLongLong();
  job.everyMinutes = query.value(1).toInt();
  const int atMinute = query.value(2).toInt();
  // 270 gives 270 / 60 = 4 and 270 % 60 = 30, so 04:30. For -1 the time stays invalid, which
  // JobColumns writes as -1 again.
  if (atMinute >= 0) job.at = QTime(atMinute / 60, atMinute % 60);
  job.days = query.value(3).toInt();
  job.timeZone = query.value(4).toString().toLatin1();
  // A job without warnings is stored as an empty text. Without SkipEmptyParts that would split
  // into one empty part and read back as a warning at 0 minutes.
  const QStringList warn = query.value(5).toString().split(u',', Qt::SkipEmptyParts);
  for (const QString& minutes : warn) job.warnMinutes.append(minutes.toInt());
  job.warnText = query.value(6).toString();
  job.condition = ConditionFrom(query.value(7).toString());
  job.minPlayers = query.value(8).toInt();
  job.server = query.value(9).toString();
  job.group = query.value(10).toString();
  job.command = query.value(11).toString();
  job.graceMinutes = query.value(12).toInt();
  job.missed = query.value(13).toString() == u"skip"_s ? TMissedRuns::Skip : TMissedRuns::Collapse;
  job.sinceMs = query.value(14).toLongLong();
  job.operatorName = query.value(15).toString();
  job.author = query.value(16).toString();
  // Worked out by the query at each read, not stored with the job: always 1 on SQLite, while on
  // PostgreSQL it follows the role the author's login holds now.
  job.authorMayRun = query.value(17).toInt() != 0;
  return job;
}

QVariantList RunColumns(const TScheduleRun& run) {
  return {qlonglong(run.jobId), Text(run.server), qlonglong(run.occurrenceMs), run.manual ? 1 : 0,
          Text(run.holder),     Text(run.status), qlonglong(run.startedMs),    Text(run.result)};
}

TScheduleRun RunOf(const QSqlQuery& query) {
  TScheduleRun run;
  run.jobId = query.value(0).toLongLong();
  run.server = query.value(1).toString();
  run.occurrenceMs = query.value(2).toLongLong();
  run.manual = query.value(3).toInt() != 0;
  run.holder = query.value(4).toString();
  run.status = query.value(5).toString();
  run.startedMs = query.value(6).toLongLong();
  run.result = query.value(7).toString();
  // finished_at is NULL until the run is finished or failed as stale; -1 keeps that apart from a
  // real time.
  run.finishedMs = query.value(8).isNull() ? -1 : query.value(8).toLongLong();
  return run;
}

TRunRequest RequestOf(const QSqlQuery& query) {
  return {query.value(0).toLongLong(), query.value(1).toLongLong()};
}
}  // namespace

std::optional<TScheduleJob> TStoreDatabase::AddScheduleJob(TScheduleJob job,
                                                           const QString& operatorName,
                                                           QString* error) {
  if (job.command.trimmed().isEmpty()) {
    *error = u"the command is empty"_s;
    return std::nullopt;
  }
  if (!Writable(error)) return std::nullopt;
  const std::optional<qint64> id = FirstOf(
      Exec(TStoreSql::InsertScheduleJob, JobColumns(job) << Text(operatorName), error),
      [](const QSqlQuery& query) { return query.value(0).toLongLong(); },
      u"the job was not stored"_s, error);
  if (!id) return std::nullopt;
  job.id = *id;
  return job;
}

std::optional<QList<TScheduleJob>> TStoreDatabase::ScheduleJobs(QString* error) {
  return RowsOf(Exec(TStoreSql::ScheduleJobs, {}, error), JobOf);
}

// Neither statement touches the job's runs or warnings, so its history stays. Job ids are
// generated and, on SQLite, AUTOINCREMENT keeps a removed id from being given to a later job.
std::optional<bool> TStoreDatabase::RemoveScheduleJob(qint64 id, QString* error) {
  return RemoveWith(TStoreSql::DeleteJobRequests, TStoreSql::DeleteScheduleJob, qlonglong(id),
                    error);
}

// The insert selects from schedule_jobs, so an unknown id adds no row, just as a repeated request
// does. The job list is read only then, to tell the two apart: true for the repeat, false for the
// missing job.
std::optional<bool> TStoreDatabase::RequestScheduleRun(qint64 id, qint64 atMs,
                                                       const QString& operatorName,
                                                       QString* error) {
  if (!Writable(error)) return std::nullopt;
  const std::optional<bool> requested = Matched(Exec(
      TStoreSql::InsertRunRequest, {qlonglong(atMs), Text(operatorName), qlonglong(id)}, error));
  if (!requested) return std::nullopt;
  if (*requested) return true;
  // The same moment asked twice is one request; no job is none.
  const std::optional<QList<TScheduleJob>> jobs = ScheduleJobs(error);
  if (!jobs) return std::nullopt;
  return std::any_of(jobs->begin(), jobs->end(),
                     [id](const TScheduleJob& job) { return job.id == id; });
}

// Reads all that a runner needs to decide what is due on one server. A request stays open for this
// server until a run whose occurrence equals the requested time exists here, so a run on another
// server does not use it up.
std::optional<TScheduleWork> TStoreDatabase::ScheduleWork(const QString& server, qint64 nowMs,
                                                          qint64 staleBeforeMs,
                                                          qint64 requestsAfterMs, QString* error) {
  // Comes before the reads and any new claim: a run left as running by a runner that went away
  // would hold the job's one running place on this server. A read-only store skips the update and
  // still returns the work.
  if (!ReadOnly() && !Exec(TStoreSql::FailStaleRuns,
                           {qlonglong(nowMs), u"did not finish (its runner went away)"_s,
                            Text(server), qlonglong(staleBeforeMs)},
                           error))
    return std::nullopt;
  TScheduleWork work;
  std::optional<QList<TScheduleJob>> jobs = ScheduleJobs(error);
  if (!jobs) return std::nullopt;
  work.jobs = std::move(*jobs);
  const std::optional<QList<std::pair<qint64, qint64>>> last =
      RowsOf(Exec(TStoreSql::LastScheduledRuns, {Text(server)}, error), [](const QSqlQuery& query) {
        return std::pair{query.value(0).toLongLong(), query.value(1).toLongLong()};
      });
  if (!last) return std::nullopt;
  // Manual runs are left out by the query, so running a job by hand does not move its schedule. A
  // job with no scheduled run here has no entry.
  for (const auto& [jobId, occurrenceMs] : *last) work.lastRuns.insert(jobId, occurrenceMs);
  std::optional<QList<TRunRequest>> requests = RowsOf(
      Exec(TStoreSql::RunRequests, {Text(server), qlonglong(requestsAfterMs)}, error), RequestOf);
  if (!requests) return std::nullopt;
  work.requests = std::move(*requests);
  return work;
}

// Returns Claimed when the caller should run the command, Taken when this occurrence already has a
// row, and Overlap when an earlier run of the job is still going on this server.
std::optional<TRunClaim> TStoreDatabase::ClaimScheduleRun(const TScheduleRun& run, QString* error) {
  if (!Writable(error)) return std::nullopt;
  // Holds the insert, the check and the skipped row together, so the claim counts only once Commit
  // succeeds.
  TTransaction transaction(*this);
  if (!transaction.Begin(error)) return std::nullopt;
  const std::optional<bool> inserted =
      Matched(Exec(TStoreSql::InsertScheduleRun, RunColumns(run), error));
  if (!inserted) return std::nullopt;
  TRunClaim claim = TRunClaim::Claimed;
  // Two unique keys can refuse the row: the occurrence's own, or the index allowing one running
  // row per job and server. ON CONFLICT DO NOTHING does not say which, so the occurrence is looked
  // up.
  if (!*inserted) {
    std::optional<QSqlQuery> exists =
        Exec(TStoreSql::ScheduleRunExists,
             {qlonglong(run.jobId), Text(run.server), qlonglong(run.occurrenceMs)}, error);
    if (!exists) return std::nullopt;
    if (exists->next()) {
      claim = TRunClaim::Taken;
    } else {
      // Only the running index refused it: the occurrence is recorded as skipped.
      exists.reset();
      // The running index covers only rows with status 'running', so a row with the skipped status
      // can be added beside the unfinished run. For a scheduled run it also counts as the last
      // occurrence in ScheduleWork.
      TScheduleRun skipped = run;
      skipped.status = kRunSkipped;
      skipped.result = u"the previous run had not finished"_s;
      const std::optional<bool> recorded =
          Matched(Exec(TStoreSql::InsertScheduleRun, RunColumns(skipped), error));
      if (!recorded) return std::nullopt;
      // If even this insert adds nothing, another writer recorded the occurrence after the lookup.
      claim = *recorded ? TRunClaim::Overlap : TRunClaim::Taken;
    }
  }
  if (!transaction.Commit(error)) return std::nullopt;
  return claim;
}

// Updates only a row that is still running. A runner that finishes after ScheduleWork failed its
// run as stale gets false, and the recorded failure stays.
std::optional<bool> TStoreDatabase::FinishScheduleRun(const TScheduleRun& run, QString* error) {
  if (!Writable(error)) return std::nullopt;
  return Matched(Exec(TStoreSql::FinishScheduleRun,
                      {Text(run.status), qlonglong(run.finishedMs), Text(run.result),
                       qlonglong(run.jobId), Text(run.server), qlonglong(run.occurrenceMs)},
                      error));
}

// The minutes are part of the key, so the 10-minute and 5-minute warnings of one occurrence are
// claimed separately, each by one runner.
std::optional<bool> TStoreDatabase::ClaimScheduleWarning(qint64 jobId, const QString& server,
                                                         qint64 occurrenceMs, int minutes,
                                                         qint64 nowMs, QString* error) {
  if (!Writable(error)) return std::nullopt;
  return Matched(Exec(
      TStoreSql::InsertWarningClaim,
      {qlonglong(jobId), Text(server), qlonglong(occurrenceMs), minutes, qlonglong(nowMs)}, error));
}

// Gives the run with the latest occurrence for each job and server, manual ones included, unlike
// the last runs in ScheduleWork. Runs of removed jobs can appear too, since only schedule_runs is
// read.
std::optional<QList<TScheduleRun>> TStoreDatabase::LastScheduleRuns(QString* error) {
  return RowsOf(Exec(TStoreSql::LastRuns, {}, error), RunOf);
}
