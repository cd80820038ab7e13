#pragma once

#include "store/alertrecords.h"
#include "store/fleetrecords.h"
#include "store/playerrecords.h"
#include "store/populationrecords.h"
#include "store/schedulerecords.h"
#include "store/storelocation.h"
#include "store/teamrecords.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

struct TStoreOptions {
  int queueBound = 2000;  // events held in memory while the store cannot take them
  int retryFirstMs = 500;
  int retryMaxMs = 30000;
  int sessionGapSeconds = 300;    // sightings closer than this on one server are one session
  int busyTimeoutMs = 5000;       // SQLite: how long a write waits for another writer
  int connectTimeoutSeconds = 5;  // PostgreSQL
  int batchEvents = 256;          // events per transaction
  int sqliteMaxPageCount = 0;     // SQLite's max_page_count; 0 leaves SQLite's own limit
  int staleClaimMs = 30000;       // a claim not carried out by then is taken as abandoned
  // PostgreSQL: the login's password (from the system keyring); empty leaves it to libpq
  // (PGPASSWORD, ~/.pgpass).
  QString password;
};

inline constexpr int kDefaultSearchLimit = 500;

class QSqlDatabase;
class QSqlError;
class QSqlQuery;
enum class TStoreSql;

// One connection to the player store, used from one thread. Every method either does all of
// its work or reports why not; nothing here retries. TPlayerStore runs it on its own thread.
// The methods live in one file per subject: storedatabase.cpp (opening, migrations, Write),
// storeplayers.cpp, storeleases.cpp, storefleetbans.cpp, storealerts.cpp, storeschedules.cpp,
// storeteam.cpp, storepopulation.cpp.
//
// On a team's PostgreSQL store the database decides what the login may do: a statement it
// refuses fails with StoreRefusal()'s text (IsStoreRefusal tells it from an outage), and a
// login that may not read addresses gets the players without them. A login that does not own
// the store never creates or changes its tables: it opens the store as it is, or is told that
// the owner upgrades it first.
class TStoreDatabase {
 public:
  explicit TStoreDatabase(const TStoreLocation& location, const TStoreOptions& options = {});
  ~TStoreDatabase();
  TStoreDatabase(const TStoreDatabase&) = delete;
  TStoreDatabase& operator=(const TStoreDatabase&) = delete;

  // Connects, makes an SQLite file and its folder private, and migrates the schema. A store
  // of a newer schema opens read-only: true, with ReadOnlyReason() set.
  bool Open(QString* error);
  bool IsOpen() const;
  bool ReadOnly() const { return !m_readOnlyReason.isEmpty(); }
  QString ReadOnlyReason() const { return m_readOnlyReason; }
  int SchemaVersion() const { return m_version; }
  // Who this connection is, as read at Open() (or by ReadIdentity since).
  const TStoreIdentity& Identity() const { return m_identity; }

  // Writes the events in one transaction. Writing an event again changes nothing.
  bool Write(const QList<TStoreEvent>& events, QString* error);

  // Players whose name holds `text` (case-insensitive), whose key hash or an address of whom
  // begins with it; the most recently seen first. An empty text gives the latest players.
  std::optional<QList<TPlayerSummary>> Search(const QString& text, int limit, QString* error);
  std::optional<TPlayerDetails> Details(const QString& keyHash, QString* error);
  // Entries at or after `since` (all when null), of `server` when it is not empty.
  std::optional<QList<TAuditEntry>> Audit(const QDateTime& since, const QString& server,
                                          QString* error);
  std::optional<QList<TBanLedgerEntry>> Ledger(const QString& keyHash, QString* error);

  // Takes or renews, in one transaction, the lease of each server for `leaseMs` by the
  // database's clock, and gives the servers `holder` now holds. A server whose lease another
  // holder has and has not let expire is not among them.
  std::optional<QStringList> TakeLeases(const QString& holder, const QStringList& servers,
                                        qint64 leaseMs, QString* error);
  // One round of a watcher sharing the servers with the others, in one transaction: it beats
  // its row of `watchers`, counts the live ones (a beat within `leaseMs`) and holds at most
  // its share, the servers divided by them plus one. It renews its leases, gives up what is
  // over its share (its last in name order, at most a tenth of the servers a round, so the
  // others take them over a few at a time) and takes free or expired leases while under it.
  std::optional<TLeaseRound> ShareLeases(const QString& holder, const QStringList& servers,
                                         qint64 leaseMs, QString* error);
  // Ends every lease of `holder`, and its row of the watchers: the number of leases ended.
  std::optional<int> ReleaseLeases(const QString& holder, QString* error);
  std::optional<QList<TServerLease>> Leases(QString* error);
  // Fleet bans. Every time is the database's; "active" is judged by its clock.
  // Stores a new ban (an id is made when it has none) and answers it as stored.
  std::optional<TFleetBan> AddFleetBan(TFleetBan ban, QString* error);
  // Revokes the active bans of the key (of that scope only, a group named in any case, unless
  // the scope is empty): how many.
  std::optional<int> RevokeFleetBans(const QString& keyHash, const QString& scope,
                                     const QString& operatorName, QString* error);
  // Every ban, the newest first, or the active ones, the oldest first.
  std::optional<QList<TFleetBan>> FleetBans(bool activeOnly, QString* error);
  // Takes the claim of the next sighting of claim.banId on claim.server: the claim with its
  // session filled when this writer took it, an empty session when another writer holds it
  // or the ban is no longer active.
  std::optional<TEnforcementClaim> ClaimEnforcement(TEnforcementClaim claim, QString* error);
  // The claim's kick was done (true) or nothing was (the claim goes).
  std::optional<bool> FinishEnforcement(const TEnforcementClaim& claim, bool kicked,
                                        QString* error);
  // A kick done while the store could not be asked, written afterwards as a claim of its own.
  std::optional<bool> RecordEnforcement(const TEnforcementClaim& claim, QString* error);
  // Notes the key pushed to the server's own list; answers the keys to take off it again
  // (marked removed here) so that at most `cap` stay, the oldest going first.
  std::optional<QStringList> PushNativeBan(const QString& server, const QString& keyHash,
                                           const QString& banId, const QString& holder, int cap,
                                           QString* error);
  // The keys pushed to the server whose ban has ended, marked removed: the caller removes them.
  std::optional<QStringList> TakeEndedNativeBans(const QString& server, QString* error);

  // Alert rules: a rule with a problem (AlertRuleProblem) is refused with it as the error.
  std::optional<TAlertRule> AddAlertRule(TAlertRule rule, QString* error);
  std::optional<QList<TAlertRule>> AlertRules(QString* error);
  // Whether a rule of that id was there.
  std::optional<bool> RemoveAlertRule(const QString& id, QString* error);
  // Writes an alert for each hit on `server`, its subject the key's presence there (which
  // goes on while the key is seen again within `gapMs`): the alerts new in the store.
  std::optional<QList<TAlert>> RaisePlayerAlerts(const QString& server, const QString& holder,
                                                 const QList<TPlayerAlertHit>& hits, qint64 gapMs,
                                                 QString* error);
  // Opens the rule's episode on `server` (or joins the open one) and writes `alert` for it
  // (its subject made from the episode); with flapMs > 0 only when no alert of the same rule,
  // server and event is younger than that. The alert when new, else an empty one.
  std::optional<TAlert> RaiseEpisode(TAlert alert, qint64 flapMs, QString* error);
  // Ends the rule's open episode on `server`; with `after` (the event of the alert that
  // opened it) writes `alert` when that episode's alert was written. The alert when new.
  std::optional<TAlert> EndEpisode(TAlert alert, const QString& after, QString* error);
  // Alerts raised at or after `since` (all when null), the newest first.
  std::optional<QList<TAlert>> Alerts(const QDateTime& since, QString* error);
  // Webhook destinations. Adding a URL already listed changes nothing and answers the one
  // listed (with *existed set).
  std::optional<TWebhookDestination> AddWebhook(TWebhookDestination destination, bool* existed,
                                                QString* error);
  std::optional<QList<TWebhookDestination>> Webhooks(QString* error);
  // Each: whether a destination of that id was there.
  std::optional<bool> RemoveWebhook(const QString& id, QString* error);
  std::optional<bool> EnableWebhook(const QString& id, QString* error);
  // Disables an enabled one; one disabled already keeps its first reason.
  std::optional<bool> DisableWebhook(const QString& id, const QString& reason, QString* error);
  std::optional<bool> AddWebhookDropped(const QString& id, qint64 count, QString* error);
  // A key with an active fleet ban that used `address` within `days`, when `keyHash` was
  // first seen within them too (a new key); empty for none.
  std::optional<QString> BannedAddressKey(const QString& keyHash, const QString& address, int days,
                                          QString* error);

  // Scheduled commands. A job is stored with a new id (its id is ignored) and answered as
  // stored; one with a problem (ScheduleJobProblem) is refused with it.
  std::optional<TScheduleJob> AddScheduleJob(TScheduleJob job, const QString& operatorName,
                                             QString* error);
  std::optional<QList<TScheduleJob>> ScheduleJobs(QString* error);
  // Whether the job was there; its runs stay as they were.
  std::optional<bool> RemoveScheduleJob(qint64 id, QString* error);
  // Asks for one run of the job on each of its servers, under the moment `atMs`; false when
  // there is no such job.
  std::optional<bool> RequestScheduleRun(qint64 id, qint64 atMs, const QString& operatorName,
                                         QString* error);
  // The jobs, the newest scheduled occurrence claimed on `server` per job, and the requests
  // after `requestsAfterMs` not yet run there. Runs on `server` still running that started
  // before `staleBeforeMs` are marked failed first: their runner is gone.
  std::optional<TScheduleWork> ScheduleWork(const QString& server, qint64 nowMs,
                                            qint64 staleBeforeMs, qint64 requestsAfterMs,
                                            QString* error);
  // Inserts the run as given (status running, or skipped with its reason). Only the writer
  // that inserted it acts on it.
  std::optional<TRunClaim> ClaimScheduleRun(const TScheduleRun& run, QString* error);
  // Ends a running run with its status (done or failed), time and result; false when it was
  // no longer running (marked failed as stale meanwhile).
  std::optional<bool> FinishScheduleRun(const TScheduleRun& run, QString* error);
  // Whether this writer claimed the warning (job, server, occurrence, minutes) first.
  std::optional<bool> ClaimScheduleWarning(qint64 jobId, const QString& server, qint64 occurrenceMs,
                                           int minutes, qint64 nowMs, QString* error);
  // The newest run (by occurrence) of each job on each server it ran on.
  std::optional<QList<TScheduleRun>> LastScheduleRuns(QString* error);
  // Writes an alert that no rule raised (a job skipped for its author); the alert when new,
  // else an empty one.
  std::optional<TAlert> RaiseAlert(TAlert alert, QString* error);

  // A team (storeteam.cpp; PostgreSQL). Who this login is now, read again.
  std::optional<TStoreIdentity> ReadIdentity(QString* error);
  // An owner's: gives the login that role, its other roles gone (false: there is no such
  // login); takes all of them (how many it held); lists the team (the store's owner too);
  // sets the moderators' longest ban.
  std::optional<bool> GrantTeamRole(const QString& login, TTeamRole role, QString* error);
  std::optional<int> RevokeTeamRoles(const QString& login, QString* error);
  std::optional<QList<TTeamMember>> TeamMembers(QString* error);
  std::optional<bool> SetModeratorBanLimit(qint64 seconds, QString* error);

  // Population samples. The sample is filed under the database's minute, once per server and
  // minute: a second sample of that minute changes nothing (written is then false).
  std::optional<TSampleWrite> WritePopulationSample(const TPopulationSample& sample,
                                                    QString* error);
  // One step of the roll-up, in one transaction: the next hour that ended rolled up into
  // hourly rows (each server's count, up count, least, sum and most of its minutes, and its
  // largest limit); else the minutes of the oldest hour older than minuteKeepMs, rolled up
  // again and deleted; else a batch of hourly rows older than hourKeepMs deleted. What it did,
  // TKind::None when there was nothing to do. Two writers doing the same step write the same.
  std::optional<TRollupStep> RollUpPopulation(qint64 minuteKeepMs, qint64 hourKeepMs,
                                              QString* error);
  // The buckets of a chart that have samples, in order (see TPopulationQuery).
  std::optional<QList<TPopulationPoint>> Population(const TPopulationQuery& query, QString* error);
  // The same for each server of the query on its own; steps of whole hours.
  std::optional<TPopulationByServer> PopulationByServer(const TPopulationQuery& query,
                                                        QString* error);

 private:
  // What every subject's file shares (store/storeinternal.h; storedatabase.cpp).
  class TTransaction;
  struct TStatements;
  struct TSearches;
  struct TSightingRow {
    QString key;
    QString name;
    QString address;  // without the port
    QString server;
    qint64 at;
  };
  QSqlDatabase Connection() const;
  bool Writable(QString* error) const;
  // The statement prepared on the connection, forward only (its rows are read once, in order).
  std::optional<QSqlQuery> Prepare(TStoreSql statement, QString* error);
  bool Run(QSqlQuery& query, QString* error);
  // The statement prepared, given `values` and run: the query, to read what it selected.
  std::optional<QSqlQuery> Exec(TStoreSql statement, const QVariantList& values, QString* error);
  // Run as it is, unprepared: the connection's settings, transactions and migrations.
  bool RunText(const QString& sql, QString* error);
  bool RunText(TStoreSql statement, QString* error);
  // Says why a statement failed and ends the open transaction, if any (see TTransaction).
  bool Failed(const QSqlError& failure, QString* error);
  void Rollback();
  bool Migrate(QString* error);
  // Whether this login may migrate the store, which is at m_version (PostgreSQL: it owns it).
  bool MayMigrate(QString* error);
  // A statement's text for this connection (the addresses only for who may read them).
  QString Sql(TStoreSql statement) const;
  // Deletes `row` by its id after the rows that hang on it (`dependents`), in one
  // transaction: whether the row was there. Alert rules, scheduled jobs.
  std::optional<bool> RemoveWith(TStoreSql dependents, TStoreSql row, const QVariant& id,
                                 QString* error);

  // storeplayers.cpp
  bool PrepareSightings(QString* error);
  bool WriteSightings(const QList<TStoreEvent>& events, QString* error);
  bool WriteSightingsAtOnce(const std::vector<TSightingRow>& rows, QString* error);
  bool MergeSession(const QString& keyHash, const QString& server, qint64 at, QString* error);
  bool WriteOther(const TStoreEvent& event, QString* error);

  TStoreLocation m_location;
  TStoreOptions m_options;
  QString m_connectionName;
  std::unique_ptr<TStatements> m_statements;
  std::unique_ptr<TSearches> m_searches;
  QString m_readOnlyReason;
  TStoreIdentity m_identity;
  // The statement last prepared: a refusal by a grant is said as what that statement does.
  std::optional<TStoreSql> m_lastStatement;
  bool m_readingIdentity = false;  // Failed() reads it again once, never from within
  int m_version = 0;
  bool m_inTransaction = false;  // a TTransaction has begun and not ended
};
