#pragma once

#include "base/workerthread.h"
#include "store/alertrecords.h"
#include "store/fleetrecords.h"
#include "store/playerrecords.h"
#include "store/schedulerecords.h"
#include "store/storedatabase.h"
#include "store/storelocation.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class TStoreWorker;
struct TStoreQueue;

// A query's answer: the value, or why the store could not give one.
template <typename T>
struct TStoreResult {
  std::optional<T> value;
  QString error;  // set when there is no value
};

template <typename T>
using TStoreCallback = std::function<void(TStoreResult<T>)>;

// The player store as the program uses it: writes and queries return at once and the store's
// own thread does the I/O, so a slow, locked, full or unreachable store never holds up the
// caller. Writes wait in a queue of at most TStoreOptions::queueBound events (past it the
// oldest go, and a notice says how many) until the store takes them, retried with growing
// pauses. A query answers its callback on the store's owner thread, unless the context object
// (an object of that thread) is gone by then; an answer nobody waits for any more is dropped.
class TPlayerStore : public QObject {
  Q_OBJECT

 public:
  explicit TPlayerStore(const TStoreLocation& location, const TStoreOptions& options = {},
                        QObject* parent = nullptr);
  // Gives the queue a short while to be written, then stops the thread.
  ~TPlayerStore() override;

  const TStoreLocation& Location() const { return m_location; }

  // Events without a time (a null `at`) are taken as happening now.
  void RecordPlayerList(TPlayerListSeen list);
  void RecordAudit(TAuditEntry entry);
  void RecordBan(TBanRecord ban);
  void RecordBanClose(TBanClose close);

  void Search(const QString& text, int limit, QObject* context,
              TStoreCallback<QList<TPlayerSummary>> done);
  void Search(const QString& text, QObject* context, TStoreCallback<QList<TPlayerSummary>> done) {
    Search(text, kDefaultSearchLimit, context, std::move(done));
  }
  void FindPlayer(const QString& keyHash, QObject* context, TStoreCallback<TPlayerDetails> done);
  // Entries at or after `since` (all when null), of `server` when it is not empty.
  void FindAudit(const QDateTime& since, const QString& server, QObject* context,
                 TStoreCallback<QList<TAuditEntry>> done);
  void FindLedger(const QString& keyHash, QObject* context,
                  TStoreCallback<QList<TBanLedgerEntry>> done);

  // Who watches which server (see TStoreDatabase::TakeLeases). Leases go ahead of nothing:
  // they wait behind the writes already queued, as queries do.
  void TakeLeases(const QString& holder, const QStringList& servers, qint64 leaseMs,
                  QObject* context, TStoreCallback<QStringList> done);
  void ReleaseLeases(const QString& holder, QObject* context, TStoreCallback<int> done);
  void FindLeases(QObject* context, TStoreCallback<QList<TServerLease>> done);
  // Fleet bans (see TStoreDatabase): each answers once the database has done it, so a caller
  // knows whether it holds a claim. Times and "active" are the database's.
  void AddFleetBan(TFleetBan ban, QObject* context, TStoreCallback<TFleetBan> done);
  void RevokeFleetBans(const QString& keyHash, const QString& scope, const QString& operatorName,
                       QObject* context, TStoreCallback<int> done);
  void FindFleetBans(bool activeOnly, QObject* context, TStoreCallback<QList<TFleetBan>> done);
  void ClaimEnforcement(TEnforcementClaim claim, QObject* context,
                        TStoreCallback<TEnforcementClaim> done);
  void FinishEnforcement(TEnforcementClaim claim, bool kicked, QObject* context,
                         TStoreCallback<bool> done);
  void RecordEnforcement(TEnforcementClaim claim, QObject* context, TStoreCallback<bool> done);
  void PushNativeBan(const QString& server, const QString& keyHash, const QString& banId,
                     const QString& holder, int cap, QObject* context,
                     TStoreCallback<QStringList> done);
  void TakeEndedNativeBans(const QString& server, QObject* context,
                           TStoreCallback<QStringList> done);

  // Alert rules and alerts (see TStoreDatabase); each answers once the database has done it.
  void AddAlertRule(TAlertRule rule, QObject* context, TStoreCallback<TAlertRule> done);
  void FindAlertRules(QObject* context, TStoreCallback<QList<TAlertRule>> done);
  void RemoveAlertRule(const QString& id, QObject* context, TStoreCallback<bool> done);
  void RaisePlayerAlerts(const QString& server, const QString& holder, QList<TPlayerAlertHit> hits,
                         qint64 gapMs, QObject* context, TStoreCallback<QList<TAlert>> done);
  void RaiseEpisode(TAlert alert, qint64 flapMs, QObject* context, TStoreCallback<TAlert> done);
  void EndEpisode(TAlert alert, const QString& after, QObject* context,
                  TStoreCallback<TAlert> done);
  void FindAlerts(const QDateTime& since, QObject* context, TStoreCallback<QList<TAlert>> done);
  // Webhook destinations (see TStoreDatabase).
  void FindWebhooks(QObject* context, TStoreCallback<QList<TWebhookDestination>> done);
  void DisableWebhook(const QString& id, const QString& reason, QObject* context,
                      TStoreCallback<bool> done);
  void AddWebhookDropped(const QString& id, qint64 count, QObject* context,
                         TStoreCallback<bool> done);
  void FindBannedAddressKey(const QString& keyHash, const QString& address, int days,
                            QObject* context, TStoreCallback<QString> done);

  // Scheduled commands (see TStoreDatabase); each answers once the database has done it.
  void FindScheduleJobs(QObject* context, TStoreCallback<QList<TScheduleJob>> done);
  void FindScheduleWork(const QString& server, qint64 nowMs, qint64 staleBeforeMs,
                        qint64 requestsAfterMs, QObject* context,
                        TStoreCallback<TScheduleWork> done);
  void ClaimScheduleRun(TScheduleRun run, QObject* context, TStoreCallback<TRunClaim> done);
  void FinishScheduleRun(TScheduleRun run, QObject* context, TStoreCallback<bool> done);
  void ClaimScheduleWarning(qint64 jobId, const QString& server, qint64 occurrenceMs, int minutes,
                            qint64 nowMs, QObject* context, TStoreCallback<bool> done);
  void FindLastScheduleRuns(QObject* context, TStoreCallback<QList<TScheduleRun>> done);

  // Events not yet written.
  int PendingEvents() const;
  // Tries at once to write every waiting event and blocks the calling thread until they are
  // written (true), an attempt failed or the time is up. For korvane-cli's exit and tests;
  // never call it from the window.
  bool Flush(int timeoutMs);

  static QString UnavailableText(const QString& reason);
  static QString BackText();

 Q_SIGNALS:
  // A line for the event log: unavailable, back, read-only, events dropped.
  void Notice(const QString& text);
  // A transaction with this many events was committed.
  void Written(int events);

 private:
  void Enqueue(TStoreEvent event);
  template <typename T>
  void Ask(QObject* context, std::function<std::optional<T>(TStoreDatabase&, QString*)> find,
           TStoreCallback<T> done);

  TStoreLocation m_location;
  TStoreOptions m_options;
  std::shared_ptr<TStoreQueue> m_queue;
  // Used on m_thread alone; it outlives the thread, which is stopped first.
  std::unique_ptr<TStoreWorker> m_worker;
  TWorkerThread m_thread;
};
