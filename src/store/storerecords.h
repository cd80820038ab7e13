#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

using namespace Qt::StringLiterals;

#include <optional>
#include <variant>

// What the program hands the player store, and what the store answers. Plain values, so the
// store knows no feature and any caller (the window, korvane-cli) can fill them.

// One row of a player list as the server gave it.
struct TSeenPlayer {
  QString keyHash;  // rows without one (bots, players still joining) are not recorded
  QString name;
  QString address;  // "ip:port" as listed; the store keeps the address without the port
};

// A player list received from a server: a refresh, a resync or a background poll alike.
struct TPlayerListSeen {
  QString server;  // "host:port" as the program connected to it
  QDateTime at;    // when the list arrived
  QList<TSeenPlayer> players;
};

// A command sent on a user's behalf.
struct TAuditEntry {
  QString id;  // unique per entry (RecordAudit fills it when empty), so a retry is stored once
  QDateTime at;
  QString server;
  QString operatorName;
  QString command;
  QString targetHash;  // empty when the command names no player
  QString targetName;
  QString result;  // the reply, or "not sent"

  friend bool operator==(const TAuditEntry&, const TAuditEntry&) = default;
};

// A ban made through the program.
struct TBanRecord {
  QString id;  // unique per ban (RecordBan fills it when empty)
  QString keyHash;
  QString server;
  QString kind;
  QString reason;  // empty when the ban came from a button
  QString operatorName;
  QDateTime at;

  friend bool operator==(const TBanRecord&, const TBanRecord&) = default;
};

// An unban (keyHash set) or a clear of the whole list (keyHash empty): closes the open bans
// of that server made before `at`.
struct TBanClose {
  QString server;
  QString keyHash;
  QString operatorName;
  QDateTime at;
};

// A ban as the ledger has it; closedAt is null while the ban is open.
struct TBanLedgerEntry {
  TBanRecord ban;
  QDateTime closedAt;
  QString closedBy;

  friend bool operator==(const TBanLedgerEntry&, const TBanLedgerEntry&) = default;
};

// One search hit.
struct TPlayerSummary {
  QString keyHash;
  QString lastName;
  QString lastAddress;
  QDateTime firstSeen;
  QDateTime lastSeen;

  friend bool operator==(const TPlayerSummary&, const TPlayerSummary&) = default;
};

// A name, an address or a server of a player, with when it was first and last seen.
struct TSeenValue {
  QString value;
  QDateTime firstSeen;
  QDateTime lastSeen;

  friend bool operator==(const TSeenValue&, const TSeenValue&) = default;
};

// Consecutive sightings of a player on one server.
struct TPlayerSession {
  QString server;
  QDateTime started;
  QDateTime ended;

  friend bool operator==(const TPlayerSession&, const TPlayerSession&) = default;
};

// Everything the store knows of one key hash; `found` is false for a key it never saw.
struct TPlayerDetails {
  bool found = false;
  TPlayerSummary summary;
  QList<TSeenValue> names;         // newest first
  QList<TSeenValue> addresses;     // newest first
  QList<TSeenValue> servers;       // newest first
  QList<TPlayerSession> sessions;  // newest first
  QList<TAuditEntry> audit;        // oldest first
  QList<TBanLedgerEntry> ledger;   // oldest first
};

// Who watches a server: one row of server_leases as the database sees it now. The ages are
// measured with the database's clock, so every reader agrees with the holders.
struct TServerLease {
  QString server;          // the saved connection's name
  QString holder;          // the watcher's name
  qint64 heldMs = 0;       // since this holder took it
  qint64 remainingMs = 0;  // until it expires; 0 or less: expired (another may take it)

  friend bool operator==(const TServerLease&, const TServerLease&) = default;
};

// A ban held on every server of its scope, enforced by whoever watches each server. Its times
// come from the database's clock, so watchers whose clocks differ agree on when it ends.
struct TFleetBan {
  QString id;  // unique per ban (filled when empty)
  QString keyHash;
  QString scope;  // "all", "group:NAME" or "server:NAME" (see BanScopeCovers)
  QString reason;
  QString operatorName;
  qint64 durationSeconds = 0;  // asked for: 0 is permanent
  // As the store has it.
  QDateTime at;
  QDateTime expiresAt;  // null: permanent
  QDateTime revokedAt;  // null: not revoked
  QString revokedBy;
  bool active = false;  // neither revoked nor expired, by the database's clock when read

  bool Permanent() const { return !expiresAt.isValid(); }
  friend bool operator==(const TFleetBan&, const TFleetBan&) = default;
};

// One enforcement of a fleet ban on one server: the claim that lets exactly one watcher act on
// one sighting of a banned player. `session` is the sighting's number on that server (how many
// kicks of the ban were done there before it), so every watcher names the same sighting alike.
struct TEnforcementClaim {
  QString banId;
  QString server;  // the saved name
  QString keyHash;
  int playerId = -1;
  QString holder;   // who claims: a watcher's name
  QString session;  // filled by the store when the claim is taken
};

inline const QString kScopeAll = u"all"_s;
inline const QString kScopeGroup = u"group:"_s;
inline const QString kScopeServer = u"server:"_s;

// "all", "group:NAME" or "server:NAME" with a name that is not blank.
bool IsBanScope(const QString& scope);
// Whether a ban of this scope holds on the saved server `name` of group `group` (groups
// compare in any case, as korvane-cli's --group does).
bool BanScopeCovers(const QString& scope, const QString& name, const QString& group);

// What an alert rule watches for. Its text names (AlertRuleKindName) are what the store and
// korvane-cli use.
enum class TAlertRuleKind {
  WatchedKey,     // value: a key hash
  NamePattern,    // value: a regular expression over the listed name (clan tag and name)
  FleetBanned,    // a key with an active fleet ban appears
  BannedAddress,  // amount: days; a new key from an address a banned key used within them
  ServerDown,     // down after [Alerts] DownAfterPolls failed polls, and back up
  PlayerCount,    // amount: the threshold; rearm: where it re-arms (see TAlertRule)
};

// One rule, kept in the store so a team shares it.
struct TAlertRule {
  QString id;  // made when empty
  TAlertRuleKind kind = TAlertRuleKind::WatchedKey;
  QString value;
  QString note;
  // PlayerCount: with amount above rearm it fires when the count reaches amount (a server
  // filling up) and re-arms once it is back at rearm or below; with amount below rearm it
  // fires at amount or fewer (emptying) and re-arms at rearm or more.
  int amount = 0;
  int rearm = 0;
  QString operatorName;
  QDateTime createdAt;  // as the store has it

  friend bool operator==(const TAlertRule&, const TAlertRule&) = default;
};

QString AlertRuleKindName(TAlertRuleKind kind);
std::optional<TAlertRuleKind> AlertRuleKindFrom(const QString& name);
// Why the rule cannot be kept (an invalid pattern, a key hash that is not one, a threshold
// without hysteresis), or empty.
QString AlertRuleProblem(const TAlertRule& rule);
// The rule in a few words: "watched key 0123... (note)".
QString AlertRuleText(const TAlertRule& rule);

// One alert: unique in the store by its rule, server and subject (the player's presence on
// the server, or the episode of a server outage or a crossing), so the same event is written
// once whoever sees it and however often.
struct TAlert {
  QString id;
  QString ruleId;
  QString kind;  // the rule's kind name when raised
  QString server;
  QString subject;
  QString event;  // "joined", "down", "up", "players"
  QString keyHash;
  QString playerName;
  QString detail;
  QString holder;  // the watcher that wrote it
  QDateTime at;    // by the database's clock

  friend bool operator==(const TAlert&, const TAlert&) = default;
};

// A player a rule matched in one list, for TStoreDatabase::RaisePlayerAlerts.
struct TPlayerAlertHit {
  QString ruleId;
  QString kind;
  QString keyHash;
  QString playerName;
  QString detail;
};

// A webhook alerts are sent to. The URL holds the destination's secret token: it is kept as
// given (the watchers send to it) and shown only redacted.
struct TWebhookDestination {
  QString id;  // made when empty
  QString url;
  QString format;  // "discord" or "json"
  QString operatorName;
  QDateTime createdAt;
  // Set when the destination refused us for good (401, 403, 404): nothing is sent until an
  // admin enables it again.
  QString disabledReason;
  QDateTime disabledAt;
  qint64 dropped = 0;  // alerts pushed out of a full queue, by every watcher

  bool Disabled() const { return !disabledReason.isEmpty(); }
  friend bool operator==(const TWebhookDestination&, const TWebhookDestination&) = default;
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

// One queued write.
using TStoreEvent = std::variant<TPlayerListSeen, TAuditEntry, TBanRecord, TBanClose>;

// "1.2.3.4:16567" -> "1.2.3.4", "[::1]:16567" -> "::1"; an address without a port as it is.
QString AddressWithoutPort(const QString& address);
