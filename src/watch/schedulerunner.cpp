/*
 * Drives one server's scheduled commands from a repeating tick, which fails runs whose reply is
 * overdue, reads the jobs again when the last read is old, and then works through what is due. A
 * run is claimed in the store, sent once the claim is granted, and held in m_inFlight under its
 * ticket until a reply, a timeout or a lost connection ends it through Finish. Store answers come
 * later, so m_lastRuns and m_claiming are updated before the asking, to keep later ticks from
 * claiming the same occurrence again.
 */
#include "watch/schedulerunner.h"

#include "rcon/protocol.h"
#include "session/serversession.h"
#include "store/playerstore.h"
#include "store/sharedstore.h"
#include "watch/fleetrules.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace {
// Latin-1 gives every byte a character, so no reply fails to decode.
QString ReplyText(const QByteArray& text) {
  return QString::fromLatin1(text).trimmed();
}

QString AuthorRefused(const TScheduleJob& job) {
  return u"its author %1 no longer holds a role that may run it"_s.arg(job.author);
}
}  // namespace

TScheduleRunner::TScheduleRunner(TServerSession& session, TSharedStore* store,
                                 TScheduleRunnerOptions options, TScheduleClock clock,
                                 QObject* parent)
    : QObject(parent),
      m_session(session),
      m_store(store),
      m_options(std::move(options)),
      m_clock(clock ? std::move(clock) : [] { return QDateTime::currentMSecsSinceEpoch(); }) {
  connect(&m_session, &TServerSession::PlayersListed, this,
          [this](const QList<TPlayerFields>& players) {
            m_players = int(players.size());
            m_listed = true;
          });
  // Until a list comes after this login, jobs with a condition wait, as the old count says nothing
  // of the server now.
  connect(&m_session, &TServerSession::LoggedIn, this, [this] { m_listed = false; });
  connect(&m_session.Router(), &TReplyRouter::Routed, this, &TScheduleRunner::OnReply);
  connect(&m_session.Router(), &TReplyRouter::ConnectionLost, this, [this] {
    m_listed = false;
    // Copied and cleared before the loop, so whatever Finish sets off finds no ended run still in
    // m_inFlight.
    const QList<TScheduleRun> runs = m_inFlight.values();
    m_inFlight.clear();
    for (const TScheduleRun& run : runs)
      Finish(run, kRunFailed, u"the connection was lost before the reply"_s);
  });
  m_tick.setInterval(m_options.tickMs);
  connect(&m_tick, &QTimer::timeout, this, &TScheduleRunner::Tick);
  m_tick.start();
}

TScheduleRunner::~TScheduleRunner() {
  // A server let go of (another watcher takes it over) leaves no run of ours running.
  TPlayerStore* store = m_store ? m_store->Opened() : nullptr;
  if (!store) return;
  // Finish is not used here: it would emit Ran and ask the store in the name of a runner that is
  // being destroyed. The request names the store instead, and its answer is dropped.
  for (TScheduleRun run : std::as_const(m_inFlight)) {
    run.status = kRunFailed;
    run.finishedMs = m_clock();
    run.result = u"the watcher let go of the server before the reply"_s;
    store->Ask(store, &TStoreDatabase::FinishScheduleRun, run, [](TStoreResult<bool>) {});
  }
}

void TScheduleRunner::FollowJobs(TFleetRules& jobs) {
  m_source = &jobs;
  connect(&jobs, &TFleetRules::Read, this, &TScheduleRunner::Wake);
  Wake();
}

// Matches the timer to the work there is: a job in the shared list that targets this server, or a
// run in flight, which needs ticks to time out. Without a shared list the timer is left running.
void TScheduleRunner::Wake() {
  if (!m_source) return;
  const QList<TScheduleJob>& jobs = m_source->Jobs();
  const bool wanted = !m_inFlight.isEmpty() ||
                      std::any_of(jobs.cbegin(), jobs.cend(),
                                  [this](const TScheduleJob& job) { return Targets(job); });
  if (wanted == m_tick.isActive()) return;
  if (!wanted) return m_tick.stop();
  // Back from a rest as after a start: no warning is sent late, and the jobs are read first.
  m_lastTickMs = -1;
  m_readAt.invalidate();
  m_tick.start();
}

void TScheduleRunner::Tick() {
  if (m_source) {
    // The end of a run does not call Wake, so it is here that a runner whose jobs have gone comes
    // to rest after its last reply.
    Wake();
    if (!m_tick.isActive()) return;
  }
  // A tick during a read does nothing, not even the timeouts; a read that succeeds calls Work
  // itself.
  if (m_reading) return;
  const qint64 now = m_clock();
  // A reply that does not come within the time fails its run; a late one is not taken.
  for (auto it = m_inFlight.begin(); it != m_inFlight.end();) {
    if (now - it->startedMs < m_options.replyTimeoutMs) {
      ++it;
      continue;
    }
    const TScheduleRun run = *it;
    it = m_inFlight.erase(it);
    Finish(run, kRunFailed, u"no reply within %1 s"_s.arg(m_options.replyTimeoutMs / 1000));
  }
  // m_readAt is restarted only by a read that succeeds, so a failed one is tried again on the next
  // tick.
  if (!m_readAt.isValid() || m_readAt.elapsed() >= m_options.refreshMs) return Refresh(now);
  Work(now);
}

// Reads jobs, last runs and "run now" requests with one request. The two windows go in as moments,
// not spans: at 12:00 with the defaults, both are 11:50.
void TScheduleRunner::Refresh(qint64 now) {
  TPlayerStore* store = m_store ? m_store->Open() : nullptr;
  if (!store) return;
  m_reading = true;
  store->Ask(
      this, &TStoreDatabase::ScheduleWork, m_options.serverName, now, now - m_options.staleRunMs,
      now - m_options.requestWindowMs, [this, now](TStoreResult<TScheduleWork> work) {
        m_reading = false;
        if (!work.value) return Failed(u"read the scheduled jobs"_s, work.error);
        m_readAt.start();
        m_jobs.clear();
        QSet<qint64> ids;
        for (const TScheduleJob& job : std::as_const(work.value->jobs)) {
          if (!Targets(job)) continue;
          m_jobs.append(job);
          ids.insert(job.id);
        }
        // Claims of ours the store may not have answered yet stay.
        for (auto it = work.value->lastRuns.cbegin(); it != work.value->lastRuns.cend(); ++it)
          m_lastRuns[it.key()] = std::max(m_lastRuns.value(it.key(), -1), it.value());
        // Jobs that are gone or no longer target this server are forgotten, so the hash does not
        // keep growing.
        for (auto it = m_lastRuns.begin(); it != m_lastRuns.end();)
          it = ids.contains(it.key()) ? std::next(it) : m_lastRuns.erase(it);
        // The list read replaces the queue. A request whose claim is on its way is left out, or it
        // would be claimed a second time.
        m_requests.clear();
        for (const TRunRequest& request : std::as_const(work.value->requests))
          if (ids.contains(request.jobId) &&
              !m_claiming.contains({request.jobId, request.requestedMs}))
            m_requests.append(request);
        // This is the moment the read was asked for, not the present one; what fell due while it
        // was on its way is found by the next tick, whose window starts here.
        Work(now);
      });
}

// A server name decides alone, and the group counts only without one: a job for "eu-alpha" with
// group "eu" does not run on "eu-beta" of that group. A job with neither targets every server.
bool TScheduleRunner::Targets(const TScheduleJob& job) const {
  if (!job.server.isEmpty())
    return job.server.compare(m_options.serverName, Qt::CaseInsensitive) == 0;
  if (!job.group.isEmpty()) return job.group.compare(m_options.group, Qt::CaseInsensitive) == 0;
  return true;
}

// Takes each job's warnings first, then its due occurrence, and the "run now" requests last.
// Before a player list has come, a warning goes out without its condition being judged, while a
// run with a condition waits.
void TScheduleRunner::Work(qint64 now) {
  // After a start, a warning up to kOnTimeMs old is still on time; never one older.
  const qint64 since = m_lastTickMs < 0 ? now - kOnTimeMs : std::min(m_lastTickMs, now);
  // If the clock was set back, say from 12:05 to 12:00, the window above starts at now instead of
  // after it.
  m_lastTickMs = now;
  const bool loggedIn = m_session.State() == TServerSession::TState::LoggedIn;
  for (const TScheduleJob& job : std::as_const(m_jobs)) {
    // A server that is away gets no warnings: they are never sent late.
    // A job its author may no longer run warns of nothing either.
    if (loggedIn && job.authorMayRun)
      for (const TScheduleWarning& warning : DueWarnings(job, since, now))
        if (!m_listed || ConditionHolds(job, m_players)) Warn(warning);
    // -1 stands for a job with no known run.
    const std::optional<TDueOccurrence> due = DueOccurrence(job, m_lastRuns.value(job.id, -1), now);
    if (!due || m_claiming.contains({job.id, due->occurrenceMs})) continue;
    if (!loggedIn) {
      // A server that is down when an occurrence falls due fails it, so it leaves a trace and
      // never runs late on the server's return; one still on its way in may yet make it.
      if (!ServerDown()) continue;
      // Claimed with its end already filled in, so Claim records it and no command is sent.
      TScheduleRun run;
      run.jobId = job.id;
      run.server = m_options.serverName;
      run.occurrenceMs = due->occurrenceMs;
      run.holder = m_options.holder;
      run.status = kRunFailed;
      run.startedMs = now;
      run.finishedMs = now;
      const QString error = m_session.LastError();
      run.result = kServerDown + (error.isEmpty() ? QString() : u": "_s + error);
      Claim(job, run, due->passedOver);
      continue;
    }
    // Without a list m_players may still be 0, which would pass for an empty server. The
    // occurrence is left unclaimed, so it is looked at again on the next tick.
    if (job.condition != TScheduleCondition::Always && !m_listed) {
      m_session.PollPlayers();  // judged on the list, when it comes
      continue;
    }
    TScheduleRun run;
    run.jobId = job.id;
    run.server = m_options.serverName;
    run.occurrenceMs = due->occurrenceMs;
    run.holder = m_options.holder;
    run.startedMs = now;
    // The author comes before the condition, so a refused job says so whatever the player count.
    // Only a run claimed as kRunRunning leads to a command.
    if (!job.authorMayRun) {
      run.status = kRunSkipped;
      run.finishedMs = now;
      run.result = AuthorRefused(job);
    } else if (ConditionHolds(job, m_players)) {
      run.status = kRunRunning;
    } else {
      run.status = kRunSkipped;
      run.finishedMs = now;
      // With minPlayers 10 and 4 players on, this reads "fewer than 10 players (4)".
      run.result = job.condition == TScheduleCondition::WhenEmpty
                       ? u"the server was not empty (%1 players)"_s.arg(m_players)
                       : u"fewer than %1 players (%2)"_s.arg(job.minPlayers).arg(m_players);
    }
    Claim(job, run, due->passedOver);
  }
  // Requests stay queued while the session is not logged in, for as long as the reads still bring
  // them.
  if (!loggedIn) return;
  // "Run now": one run under the moment it was asked for, whatever the schedule says.
  const QList<TRunRequest> requests = std::exchange(m_requests, {});
  // The queue is already emptied, so a claim that fails can put its request back. A request whose
  // job is not among those read last is dropped.
  for (const TRunRequest& request : requests) {
    const auto job = std::find_if(m_jobs.cbegin(), m_jobs.cend(),
                                  [&](const TScheduleJob& j) { return j.id == request.jobId; });
    if (job == m_jobs.cend() || m_claiming.contains({request.jobId, request.requestedMs})) continue;
    TScheduleRun run;
    run.jobId = request.jobId;
    run.server = m_options.serverName;
    // The moment of asking stands in for the occurrence and so makes the claim's key: two runners
    // that see one request compete for the same claim.
    run.occurrenceMs = request.requestedMs;
    run.manual = true;
    run.holder = m_options.holder;
    run.status = kRunRunning;
    run.startedMs = now;
    if (!job->authorMayRun) {
      run.status = kRunSkipped;
      run.finishedMs = now;
      run.result = AuthorRefused(*job);
    }
    // The job's condition is not looked at for a manual run, and it covers no missed occurrences,
    // hence the 0.
    Claim(*job, run, 0);
  }
}

// Decides whether a due occurrence is failed now or left for a later tick.
bool TScheduleRunner::ServerDown() const {
  switch (m_session.State()) {
    case TServerSession::TState::LoggedIn:
    case TServerSession::TState::Connecting:
      return false;
    case TServerSession::TState::Offline:
      // Not tried yet (its turn to connect has not come) is not down.
      return !m_session.LastError().isEmpty();
    case TServerSession::TState::Reconnecting:
    case TServerSession::TState::Stopped:
      break;
  }
  return true;
}

// The claim comes before the message, so two runners do not both send it. The price is that a
// claimed warning which cannot be sent is lost: the claim is not given back.
void TScheduleRunner::Warn(const TScheduleWarning& warning) {
  TPlayerStore* store = m_store ? m_store->Open() : nullptr;
  if (!store) return;
  // Raised before each request and lowered first thing in its answer, on failure too; Idle relies
  // on the two staying paired.
  ++m_storeCalls;
  store->Ask(this, &TStoreDatabase::ClaimScheduleWarning, warning.jobId, m_options.serverName,
             warning.occurrenceMs, warning.minutes, m_clock(),
             [this, warning](TStoreResult<bool> claimed) {
               --m_storeCalls;
               if (!claimed.value) return Failed(u"claim a warning"_s, claimed.error);
               if (!*claimed.value) return;  // another runner sends it
               if (m_session.SendCommand(Rcon::SayCommand(Rcon::kSayAll, warning.text)) == 0) {
                 Q_EMIT Notice(u"%1: job %2: the warning was not sent"_s.arg(m_options.serverName)
                                   .arg(warning.jobId));
                 return;
               }
               Q_EMIT Warned(warning);
             });
}

// Records the run before anything is sent; only the answer Claimed lets a command go out. Runs
// already skipped or failed take the same path, so a single runner reports them.
void TScheduleRunner::Claim(const TScheduleJob& job, TScheduleRun run, int passedOver) {
  TPlayerStore* store = m_store ? m_store->Open() : nullptr;
  if (!store) return;
  if (passedOver > 0 && run.status == kRunRunning)
    run.result = u"covers %1 missed"_s.arg(passedOver);
  const QPair<qint64, qint64> key{run.jobId, run.occurrenceMs};
  m_claiming.insert(key);
  // Moved on before the store answers, so ticks in the meantime judge by it. A failed claim
  // restores the previous value unless a newer occurrence has replaced it since. A manual run
  // leaves it alone, as its moment is not one of the schedule's.
  const qint64 previous = m_lastRuns.value(run.jobId, -1);
  if (!run.manual) m_lastRuns[run.jobId] = std::max(previous, run.occurrenceMs);
  ++m_storeCalls;
  store->Ask(this, &TStoreDatabase::ClaimScheduleRun, run,
             [this, job, run, key, previous](TStoreResult<TRunClaim> claim) {
               --m_storeCalls;
               m_claiming.remove(key);
               if (!claim.value) {
                 // Tried again on a later tick while it is still due.
                 if (!run.manual && m_lastRuns.value(run.jobId) == run.occurrenceMs)
                   m_lastRuns[run.jobId] = previous;
                 // Work took this request out of the queue, so it is put back for a later tick.
                 if (run.manual) m_requests.append({run.jobId, run.occurrenceMs});
                 return Failed(u"claim a run"_s, claim.error);
               }
               m_lastError.clear();
               switch (*claim.value) {
                 // The occurrence belongs to another runner, which reports it; nothing is said
                 // here.
                 case TRunClaim::Taken:
                   return;
                 // The run was asked for as running but is told as skipped, and never reaches
                 // Send.
                 case TRunClaim::Overlap: {
                   TScheduleRun skipped = run;
                   skipped.status = kRunSkipped;
                   skipped.result = u"the previous run had not finished"_s;
                   Q_EMIT Ran(skipped);
                   return;
                 }
                 case TRunClaim::Claimed:
                   if (run.status == kRunRunning) return Send(job, run);
                   Q_EMIT Ran(run);
                   if (!job.authorMayRun) AlertAuthor(job);
                   return;
               }
             });
}

// One alert per job and author, whichever runner and server comes first: the store keeps
// it unique by rule, server and subject, and this one names no server.
void TScheduleRunner::AlertAuthor(const TScheduleJob& job) {
  TPlayerStore* store = m_store ? m_store->Open() : nullptr;
  if (!store) return;
  TAlert alert;
  alert.ruleId = u"schedule"_s;
  alert.kind = u"schedule"_s;
  alert.subject = u"job %1 by %2"_s.arg(job.id).arg(job.author);
  alert.event = kRunSkipped;
  alert.detail = u"job %1 (%2) is skipped: %3"_s.arg(job.id).arg(job.command, AuthorRefused(job));
  alert.holder = m_options.holder;
  ++m_storeCalls;
  store->Ask(this, &TStoreDatabase::RaiseAlert, alert, [this](TStoreResult<TAlert> raised) {
    --m_storeCalls;
    if (!raised.value) return Failed(u"raise an alert"_s, raised.error);
    // Only an alert that comes back with an id is passed on; without one there is nothing new to
    // deliver.
    if (!raised.value->id.isEmpty()) Q_EMIT Alerted(*raised.value);
  });
}

// Works on the copy of the job held since the claim, so a job read again in the meantime does not
// change the command.
void TScheduleRunner::Send(const TScheduleJob& job, TScheduleRun run) {
  const TTicket ticket = m_session.SendCommand(job.command);
  // Ticket 0 means nothing was sent and no reply will come, so the claimed run is failed at once
  // instead of waiting for the timeout.
  if (ticket == 0) {
    const bool lineBreak = m_session.Client().LastRefusal() == TSendRefusal::LineBreak;
    return Finish(run, kRunFailed,
                  lineBreak ? u"the command holds a line break"_s : u"not connected"_s);
  }
  // startedMs is still that of the claim, so the time the store took to answer counts towards
  // replyTimeoutMs.
  m_inFlight.insert(ticket, run);
}

void TScheduleRunner::OnReply(const TReply& reply) {
  const auto found = m_inFlight.find(reply.ticket);
  // Not a run of ours, or one that has already timed out.
  if (found == m_inFlight.end()) return;
  const TScheduleRun run = *found;
  m_inFlight.erase(found);
  Finish(run, kRunDone, ReplyText(reply.text));
}

// Ran is emitted before the store is asked, so the end of a run is told even when there is no
// store to write it to. A write that fails gives a notice and is not tried again.
void TScheduleRunner::Finish(TScheduleRun run, const QString& status, const QString& result) {
  run.status = status;
  run.finishedMs = m_clock();
  // A note made at the claim is kept in front: "covers 2 missed" and the reply "ok" become "covers
  // 2 missed; ok". When either is empty the other stands alone, without the separator.
  run.result = run.result.isEmpty()
                   ? result
                   : (result.isEmpty() ? run.result : run.result + u"; "_s + result);
  Q_EMIT Ran(run);
  TPlayerStore* store = m_store ? m_store->Open() : nullptr;
  if (!store) return;
  ++m_storeCalls;
  store->Ask(this, &TStoreDatabase::FinishScheduleRun, run, [this](TStoreResult<bool> finished) {
    --m_storeCalls;
    if (!finished.value) Failed(u"finish a run"_s, finished.error);
  });
}

// Compares the error alone, not what was tried, so a read and a claim that fail in a row for the
// same reason give one notice.
void TScheduleRunner::Failed(const QString& what, const QString& error) {
  // Said once until something succeeds again: a store that is away fails every tick.
  if (error == m_lastError) return;
  m_lastError = error;
  Q_EMIT Notice(u"%1: cannot %2: %3"_s.arg(m_options.serverName, what, error));
}
