#pragma once

#include "rcon/rconconnection.h"
#include "schedule/schedule.h"
#include "store/alertrecords.h"
#include "store/schedulerecords.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <functional>

class TFleetRules;
class TServerSession;
class TSharedStore;

// What a run failed for a server that was down when its occurrence fell due says first.
inline const QString kServerDown = u"server down"_s;

// Milliseconds since 1970 UTC: the system's clock, or a test's.
using TScheduleClock = std::function<qint64()>;

struct TScheduleRunnerOptions {
  QString serverName;  // the saved connection's name: what jobs and runs name
  QString group;       // its Group=; empty for none
  QString holder;      // the watcher's name, written with each run
  int tickMs = 1000;
  int refreshMs = 5000;  // the jobs are read again once this old (real time)
  // By the runner's clock: a command whose reply has not come by then has failed; a run another
  // runner left running this long is taken as abandoned; a "run now" older than this is not run.
  qint64 replyTimeoutMs = 60 * 1000;
  qint64 staleRunMs = 10 * 60 * 1000;
  qint64 requestWindowMs = 10 * 60 * 1000;
};

// Runs the store's scheduled commands on the server of one session. Once a tick it sends the
// due countdown warnings (each claimed in the store first) as messages to the players, and
// claims the due occurrence of each job that targets the server: only the runner that inserted
// the claim runs it, so two watchers of one server run every occurrence once. The command goes
// through the session like a user's (audited, refused with a line break in it) and the run is
// marked done with the reply, or failed when none comes within replyTimeoutMs or the
// connection is lost: it is never left running. An occurrence whose condition does not hold is
// recorded as skipped, as is one that falls while the job's last run is still running there,
// and one whose author no longer holds a role that may run jobs (a team's store): then an alert
// says so, once for the job and author whichever runner writes it. One that falls due while
// the server is down is recorded as failed ("server down") then, and is not run when the
// server comes back; warnings go out only on time, never late.
//
// Attach one to each session whose server this process holds, like TBanEnforcer. Time comes
// from `clock`, so a test runs days of a schedule in seconds.
class TScheduleRunner : public QObject {
  Q_OBJECT

 public:
  TScheduleRunner(TServerSession& session, TSharedStore* store, TScheduleRunnerOptions options,
                  TScheduleClock clock = {}, QObject* parent = nullptr);
  ~TScheduleRunner() override;

  const TScheduleRunnerOptions& Options() const { return m_options; }
  // The jobs read last that target this server.
  const QList<TScheduleJob>& Jobs() const { return m_jobs; }
  // The runner's clock when it last looked at what is due; -1 before.
  qint64 LastTickMs() const { return m_lastTickMs; }
  // No claim, warning or end of a run waits for the store, and no run for its reply (a read
  // of the jobs may be on its way: what it finds due at a moment already looked at was
  // claimed then).
  bool Idle() const { return m_storeCalls == 0 && m_inFlight.isEmpty(); }

  // What the timer does; a tick while the store is being read waits for the next.
  void Tick();
  // The watcher's one read of the jobs for every server it holds: while none of them targets
  // this server and no run waits for its reply, the runner neither ticks nor reads the store.
  void FollowJobs(TFleetRules& jobs);

 Q_SIGNALS:
  // A run this runner ended: done, failed or skipped.
  void Ran(const TScheduleRun& run);
  // A countdown warning this runner sent.
  void Warned(const TScheduleWarning& warning);
  // An alert this runner wrote: a job skipped for its author.
  void Alerted(const TAlert& alert);
  void Notice(const QString& line);

 private:
  void Wake();
  void Refresh(qint64 now);
  void Work(qint64 now);
  bool Targets(const TScheduleJob& job) const;
  // Not logged in, and not about to be: an attempt failed or the connection was lost.
  bool ServerDown() const;
  void Warn(const TScheduleWarning& warning);
  void Claim(const TScheduleJob& job, TScheduleRun run, int passedOver);
  void AlertAuthor(const TScheduleJob& job);
  void Send(const TScheduleJob& job, TScheduleRun run);
  void OnReply(const TReply& reply);
  void Finish(TScheduleRun run, const QString& status, const QString& result);
  void Failed(const QString& what, const QString& error);

  TServerSession& m_session;
  TSharedStore* m_store;
  TScheduleRunnerOptions m_options;
  TScheduleClock m_clock;
  TFleetRules* m_source = nullptr;
  QTimer m_tick;
  QElapsedTimer m_readAt;
  bool m_reading = false;
  int m_storeCalls = 0;
  QList<TScheduleJob> m_jobs;
  QHash<qint64, qint64> m_lastRuns;  // job id -> newest scheduled occurrence claimed here
  QList<TRunRequest> m_requests;
  QSet<QPair<qint64, qint64>> m_claiming;  // (job id, occurrence) claims on their way
  qint64 m_lastTickMs = -1;
  int m_players = 0;
  bool m_listed = false;  // a player list came since the last login
  QHash<TTicket, TScheduleRun> m_inFlight;
  QString m_lastError;
};
