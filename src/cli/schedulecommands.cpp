/*
 * Carries out the schedule commands add, list, remove and run-now on the player store.
 * ParseScheduleCommand checks the words first, so bad usage ends before RunOnStore is called. The
 * verb then runs in the function given to RunOnStore, which prints through TOutput and returns the
 * exit code. Text and JSON lines are made from the same job, next run and last run.
 */
#include "cli/schedulecommands.h"

#include "base/timetext.h"
#include "cli/exitcodes.h"
#include "cli/output.h"
#include "cli/scheduleargs.h"
#include "cli/shortids.h"
#include "cli/storecommand.h"
#include "store/playerstore.h"
#include "store/storedatabase.h"

#include <QDateTime>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {
const QString kSchedule = u"schedule"_s;

// A server's name comes before a group's, though the parser refuses a job with both. Neither means
// all servers.
QString TargetText(const TScheduleJob& job) {
  if (!job.server.isEmpty()) return u"server "_s + job.server;
  if (!job.group.isEmpty()) return u"group "_s + job.group;
  return u"all servers"_s;
}

QString ConditionText(const TScheduleJob& job) {
  switch (job.condition) {
    case TScheduleCondition::WhenEmpty:
      return u"when empty"_s;
    case TScheduleCondition::MinPlayers:
      return u"with %1 or more players"_s.arg(job.minPlayers);
    // Always leaves the switch for the return below it, which also catches a value that is none of
    // the enumerators.
    case TScheduleCondition::Always:
      break;
  }
  return u"always"_s;
}

// The minutes in the job's own order, such as "10,5,1"; empty for a job without warnings.
QString WarnText(const TScheduleJob& job) {
  QStringList minutes;
  for (const int m : job.warnMinutes) minutes.append(QString::number(m));
  return minutes.join(u',');
}

// A QJsonValue made without an argument is null, so a text that is missing can be told from one
// that has content.
QJsonValue OrNull(const QString& text) {
  return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// Every job has the same keys: without a next run, nextRun is null, and without a last one the
// four last keys are. Once there is a run, lastResult stays a string even when empty, while an
// empty server or status becomes null. The warnings are one string, not an array.
QByteArray JobJson(const TScheduleJob& job, const std::optional<qint64>& next,
                   const TScheduleRun* last) {
  return JsonLine(
      QJsonObject{{u"id"_s, job.id},
                  {u"schedule"_s, DescribeSchedule(job)},
                  {u"target"_s, TargetText(job)},
                  {u"condition"_s, ConditionText(job)},
                  {u"command"_s, job.command},
                  {u"warn"_s, WarnText(job)},
                  {u"warnText"_s, job.warnText},
                  {u"nextRun"_s, next ? QJsonValue(IsoUtc(*next)) : QJsonValue()},
                  {u"lastRun"_s, last ? QJsonValue(IsoUtc(last->occurrenceMs)) : QJsonValue()},
                  {u"lastServer"_s, last ? OrNull(last->server) : QJsonValue()},
                  {u"lastStatus"_s, last ? OrNull(last->status) : QJsonValue()},
                  {u"lastResult"_s, last ? QJsonValue(last->result) : QJsonValue()}});
}

// The same facts on one line, parted by two blanks. Warnings are named only when there are some,
// and a run's result only when it is not empty; a missing next or last run is written out as
// "never" or "none".
QByteArray JobText(const TScheduleJob& job, const std::optional<qint64>& next,
                   const TScheduleRun* last) {
  QString text = QString::number(job.id) + u"  "_s + DescribeSchedule(job) + u"  "_s +
                 TargetText(job) + u"  "_s + ConditionText(job) + u"  "_s + job.command;
  if (!job.warnMinutes.isEmpty()) text += u"  warn "_s + WarnText(job);
  text += u"  next "_s + (next ? IsoUtc(*next) : u"never"_s);
  if (last)
    text += u"  last "_s + IsoUtc(last->occurrenceMs) + u" "_s + last->server + u" "_s +
            last->status + (last->result.isEmpty() ? QString() : u" ("_s + last->result + u")"_s);
  else
    text += u"  last none"_s;
  return TextLine(text);
}

std::optional<qint64> JobId(const QString& text) {
  // No sign, no leading zero and at most 18 digits; a qint64 holds every such number, so the
  // conversion cannot overflow.
  static const QRegularExpression kId(u"^[1-9][0-9]{0,17}$"_s);
  if (!kId.match(text).hasMatch()) return std::nullopt;
  return text.toLongLong();
}
}  // namespace

// value(0) gives an empty string when there are no words, so this can be asked of any options.
bool IsScheduleCommand(const TOptions& options) {
  return options.commandArgs.value(0) == kSchedule;
}

std::optional<TScheduleCommand> ParseScheduleCommand(const TOptions& options,
                                                     const QByteArray& defaultZone, qint64 nowMs,
                                                     QString* error) {
  auto fail = [error](const QString& why) {
    *error = why;
    return std::nullopt;
  };
  // These options belong to other commands. A job's own --server or --group stands among the
  // command's words and is read by ParseScheduleArgs, so one that shows up here was given outside
  // them.
  if (!options.host.isEmpty() || options.all || options.hasScript ||
      !options.transcript.isEmpty() || !options.serverNames.isEmpty() || !options.group.isEmpty() ||
      !options.scope.isEmpty() || !options.duration.isEmpty() || options.hasReason ||
      !options.note.isEmpty() || !options.since.isEmpty())
    return fail(
        u"schedule keeps to the player store and connects to no server: give a job's "
        u"--server or --group after schedule add"_s);
  const QStringList& words = options.commandArgs;
  // Empty when "schedule" stands alone, which then ends at the last message below.
  const QString verb = words.value(1);
  TScheduleCommand command;
  if (verb == u"add"_s) {
    command.verb = TScheduleVerb::Add;
    const std::optional<TScheduleJob> job =
        ParseScheduleArgs(words.mid(2), defaultZone, nowMs, error);
    if (!job) return std::nullopt;
    command.job = *job;
    return command;
  }
  if (verb == u"list"_s) {
    if (words.size() > 2) return fail(u"schedule list takes no arguments"_s);
    // The verb is left as it was made, so this relies on List being the default of
    // TScheduleCommand.
    return command;
  }
  if (verb == u"remove"_s || verb == u"run-now"_s) {
    // The count is checked before the third word is read; a missing, extra or malformed id gets
    // the same message.
    const std::optional<qint64> id = words.size() == 3 ? JobId(words[2]) : std::nullopt;
    if (!id) return fail(u"schedule "_s + verb + u" takes one job id"_s);
    command.verb = verb == u"remove"_s ? TScheduleVerb::Remove : TScheduleVerb::RunNow;
    command.id = *id;
    return command;
  }
  return fail(u"schedule takes add, list, remove or run-now"_s);
}

int RunScheduleCommand(const TOptions& options, const TAppSettings& settings) {
  QString error;
  // One moment serves as the new job's start, as the point from which next runs are worked out and
  // as the time of a run-now request, so they agree with each other.
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  const std::optional<TScheduleCommand> command =
      ParseScheduleCommand(options, QTimeZone::systemTimeZoneId(), now, &error);
  if (!command) return StoreCommandUsage(error);
  // Listing is the one verb that only reads; the other three tell RunOnStore that they write.
  const bool writes = command->verb != TScheduleVerb::List;
  return RunOnStore(options, settings, writes, [&](TStoreDatabase& database) {
    switch (command->verb) {
      case TScheduleVerb::Add: {
        // From here on the stored job is used, not the parsed one. It has no runs yet, so the last
        // run is null.
        const std::optional<TScheduleJob> stored =
            database.AddScheduleJob(command->job, CliOperatorName(settings), &error);
        if (!stored) return StoreUnavailable(error);
        const std::optional<qint64> next = NextOccurrence(*stored, now);
        TOutput::Out(options.json ? JobJson(*stored, next, nullptr)
                                  : JobText(*stored, next, nullptr));
        break;
      }
      case TScheduleVerb::List: {
        const auto jobs = database.ScheduleJobs(&error);
        if (!jobs) return StoreUnavailable(error);
        // The runs are fetched once for all jobs and matched to each below. With no jobs nothing
        // is printed, and the command still succeeds.
        const auto runs = database.LastScheduleRuns(&error);
        if (!runs) return StoreUnavailable(error);
        for (const TScheduleJob& job : *jobs) {
          // The newest run, on whichever server.
          const TScheduleRun* last = nullptr;
          // With equal times the later entry wins, because of the >=. The pointer leads into the
          // fetched list, which lives until the loop over the jobs is done.
          for (const TScheduleRun& run : *runs)
            if (run.jobId == job.id && (!last || run.occurrenceMs >= last->occurrenceMs))
              last = &run;
          const std::optional<qint64> next = NextOccurrence(job, now);
          TOutput::Out(options.json ? JobJson(job, next, last) : JobText(job, next, last));
        }
        break;
      }
      case TScheduleVerb::Remove:
      case TScheduleVerb::RunNow: {
        // Both verbs find their job in the same way and differ only in the call made and the words
        // printed.
        const bool remove = command->verb == TScheduleVerb::Remove;
        // Whole or by a prefix that names one job alone.
        const auto jobs = database.ScheduleJobs(&error);
        if (!jobs) return StoreUnavailable(error);
        QStringList ids;
        for (const TScheduleJob& job : *jobs) ids.append(QString::number(job.id));
        const std::optional<QString> resolved =
            ResolveId(QString::number(command->id), ids, u"scheduled job"_s, &error);
        if (!resolved) {
          TOutput::Err(error);
          return kExitRefused;
        }
        const qint64 jobId = resolved->toLongLong();
        // Three outcomes: empty when the store failed, false when there was no such job, true when
        // it is done. False is still possible after the lookup above, as the job may have gone
        // since the list was read.
        const std::optional<bool> done =
            remove ? database.RemoveScheduleJob(jobId, &error)
                   : database.RequestScheduleRun(jobId, now, CliOperatorName(settings), &error);
        if (!done) return StoreUnavailable(error);
        const QString id = QString::number(jobId);
        if (!*done) {
          TOutput::Err(u"no scheduled job "_s + id);
          return kExitRefused;
        }
        // For job 12, JSON gives the id and "removed" or "requested" as true. For run-now that
        // reports the request only; the command is not sent from here.
        TOutput::Out(options.json
                         ? JsonLine(QJsonObject{{u"id"_s, jobId},
                                                {remove ? u"removed"_s : u"requested"_s, true}})
                         : TextLine(u"job "_s + id +
                                    (remove ? u" removed"_s : u" runs once on its servers"_s)));
        break;
      }
    }
    // Reached by each verb that succeeded; failures have returned their own code above.
    return kExitDone;
  });
}
