#pragma once

#include "store/storelocation.h"

#include <QStringList>
#include <QVariantList>

// Every SQL text of the player store is here: the schema's migrations and each statement the
// store runs, so what the store asks of a database is read in one place.
//
// The schema is the same on SQLite and PostgreSQL, except for the search indexes, which each
// engine builds its own way. store_version holds one row with the version the store was last
// migrated to; a program opens a store whose version is newer than kStoreSchemaVersion
// read-only.
//
// Times are milliseconds since 1970 UTC in BIGINT columns. Names are searched through
// name_folded (the name case-folded by the program), so a fragment matches the same way on
// both databases; a fragment of three characters or more goes through a trigram index (its
// own table on SQLite, pg_trgm on PostgreSQL), which only narrows what the same LIKE checks.
// Rows that two writers may both add are keyed by what makes them the same (the player's key
// hash and the name, the address, the server; an audit or ledger entry by the id its writer
// gave it), so a second write of the same event changes nothing.
//
// Fleet bans take every time from the database's clock (DbNow), never a writer's: watchers on
// machines whose clocks differ judge "active" alike. An unban is a row of its own; a claim is
// a row unique per ban, server and sighting, and only the writer that inserted it acts.
//
// Alerts are rows unique by rule, server and subject, inserted with ON CONFLICT DO NOTHING:
// the subject is a player's presence on the server (alert_presences, one row per server and
// key, whose start stays while the key is seen again within the gap) or an episode of a rule
// on a server (alert_episodes: an outage, a crossing of a player count; at most one open),
// so two watchers, a restart or a reconnect name the same event alike.
//
// Webhook destinations (webhooks) keep their URL as given: it holds the destination's secret
// token, which the watchers need to send, so the store is as private as the rest of it (an
// owner-only file, a PostgreSQL role) and every program shows the URL redacted. There are no
// delivery rows: only the watcher that wrote an alert posts it, once to each destination, so an
// alert is never sent twice; what a watcher still held when it stopped is not sent at all.
//
// On PostgreSQL a trigger notifies kAlertChannel with the id of each alert inserted (at its
// commit), so a window shows it at once; SQLite has no such thing and is polled.
//
// Scheduled commands: schedule_runs holds one row per job, server and occurrence, inserted
// before the command goes out, so two watchers run each occurrence once; a partial unique
// index lets at most one run of a job be running on a server. A countdown warning is claimed
// the same way (schedule_warnings). "Run now" is a request row; its run is claimed under the
// moment it was asked for. Occurrences and run times are the runner's clock (the one its
// schedule is computed on), so a test drives them with its own.
//
// Watchers share the servers: each beats a row of `watchers` (holder, started_at, beat_at, by
// the database's clock) every lease round, and the live ones (a beat within a lease) divide the
// servers between them. On PostgreSQL a trigger on alert_rules, fleet_bans,
// fleet_ban_revocations and schedule_jobs sends "<kind> <id>" on kRulesChannel with every
// change, so the watchers read them again at once.
//
// A team on one PostgreSQL store (migration 11): each person is a login granted one of the
// group roles korvane_viewer, _moderator, _admin, _owner (each holds the one below it) or
// korvane_watcher, and the database enforces what each may do: the grants of kStoreGrants,
// row-level security and SECURITY DEFINER functions with a fixed search_path where a rule needs
// logic. Who did something is written by the database (session_user), whatever the client
// sends, except for the login that owns the tables: it may change them anyway, and a store of
// one login keeps the author text it is given. SQLite, one person's, has none of this.
//
// Population: population_minutes holds one sample per server and minute (the minute by the
// database's clock), so two watchers of one server never double it. Each hour that ended is
// rolled up into population_hours (per server: samples, up samples, least, sum and most
// players, largest limit), whose sums keep the mean exact; charts of a week or more read
// those, and the minutes of the hours not rolled up yet. Minutes go after MinuteSamplesDays,
// each hour's rolled up again in the transaction that deletes them; hourly rows after
// HourSamplesDays.
inline constexpr int kStoreSchemaVersion = 12;

// The SQLSTATE of a refusal by the team's rules (a class 42 code of our own): its message is
// said to the person as it is. A refusal by a grant is PostgreSQL's 42501.
inline constexpr char kTeamRefusalState[] = "42K01";
inline constexpr char kPrivilegeRefusalState[] = "42501";

// The PostgreSQL channel every new alert's id is sent on.
inline constexpr char kAlertChannel[] = "korvane_alerts";
// The PostgreSQL channel a change of what watchers judge and run by is told on:
// "alert_rule <id>", "fleet_ban <id>", "fleet_ban_revocation <id>" or "schedule_job <id>".
inline constexpr char kRulesChannel[] = "korvane_rules";

// The statements that take a store from version `version - 1` to `version` (1 ... current).
QStringList StoreMigration(int version, TStoreKind kind);
// The migration that makes a store a team's, and whether a statement of it makes or nests the
// team's roles (which needs CREATEROLE unless they are there).
inline constexpr int kTeamSchemaVersion = 11;
bool MakesTeamRoles(const QString& statement);

// The statements the store runs. Positional placeholders (?) in the order the comments give;
// "%1" is filled in by the caller where a statement takes no placeholder.
enum class TStoreSql {
  // The sightings' statements, prepared once per connection. A benchmark runs these very
  // texts through another interface, UpsertPlayer to Recent, so they stay first.
  UpsertPlayer,   // key, first seen, last seen, name, address
  UpsertName,     // key, name, folded name, first seen, last seen
  UpsertAddress,  // key, address, first seen, last seen
  UpsertServer,   // key, server, first seen, last seen
  NearSessions,   // key, server, earliest end, latest start -> started, ended
  InsertSession,  // key, server, started, ended
  UpdateSession,  // new started, new ended, key, server, old started
  DeleteSession,  // key, server, started
  Search,         // a fragment of 3 characters or more; the values are SearchQuery's
  SearchShort,    // a shorter one, which no trigram index serves
  SearchNewest,   // the same among the newest players: how many, then SearchShort's values
  Recent,         // limit

  // The audit log and the ledger.
  InsertAudit,      // id, at, server, operator, command, target hash, target name, result
  InsertBan,        // id, key, server, kind, reason, operator, banned at
  CloseOlderBan,    // closed at, by, key, server, the new ban's time
  CloseServerBans,  // closed at, by, server, up to
  CloseKeyBans,     // closed at, by, server, up to, key

  // One player's details; each takes the key.
  Player,           // -> key, last name, last address, first seen, last seen
  PlayerNames,      // -> name, first seen, last seen
  PlayerAddresses,  // -> address, first seen, last seen
  PlayerServers,    // -> server, first seen, last seen
  PlayerSessions,   // -> server, started, ended
  PlayerAudit,      // -> an audit entry in TAuditEntry's order
  Ledger,           // -> id, key, server, kind, reason, operator, banned at, closed at, closed by

  // Who watches which server. Times come from the database's clock alone, never a watcher's.
  TakeLease,      // server, holder, lease ms -> holder (no row: another holds it)
  ReleaseLeases,  // holder
  ReleaseLease,   // server, holder
  Leases,         // -> server, holder, held ms, remaining ms
  BeatWatcher,    // holder: its row made or its beat moved to now
  EndWatcher,     // holder
  DropWatchers,   // ms: the rows of watchers silent that long
  LiveWatchers,   // ms -> how many watchers beat within that
  // Fleet bans. A fleet ban is selected in TFleetBan's order: id, key, scope, reason,
  // operator, banned at, expires at, revoked at, revoked by, active (1 or 0).
  InsertFleetBan,     // id, key, scope, reason, operator, seconds, seconds (0: permanent)
  FleetBan,           // id -> a fleet ban
  FleetBans,          // -> every fleet ban, the newest first
  ActiveFleetBans,    // -> the active ones
  RevokeFleetBans,    // operator, key, scope, scope ('' for any): revokes the active ones
  DropStaleClaims,    // ban, server, age in ms: claims never carried out (their holder died)
  KickCount,          // ban, server -> the kicks done on that server
  ClaimCount,         // ban, server -> every claim on that server
  InsertClaim,        // ban, server, session, key, player id, holder, ban (active then)
  FinishClaim,        // ban, server, session, holder: the kick was done
  ReleaseClaim,       // ban, server, session, holder: nothing was done
  InsertDoneClaim,    // ban, server, session, key, player id, holder (the kick was done)
  InsertNativeBan,    // server, key, ban, holder
  OpenNativeBans,     // server -> key, ban: pushed and not removed, the oldest first
  EndedNativeBans,    // server -> key, ban: pushed, not removed, and the ban no longer active
  MarkNativeRemoved,  // server, key, ban: only the writer that changes the row removes it

  // Alert rules and alerts; every time is the database's.
  InsertAlertRule,     // id, kind, value, note, amount, rearm, operator
  AlertRules,          // -> id, kind, value, note, amount, rearm, operator, created at
  DeleteAlertRule,     // id
  DeleteRuleEpisodes,  // id
  TouchPresence,       // server, key, gap ms -> started: the presence, new or going on
  // An alert's columns: id, rule, kind, server, subject, event, key, player name, detail,
  // holder.
  InsertAlert,              // an alert's columns
  InsertAlertUnlessRecent,  // an alert's columns, rule, server, event, ms: none that recent
  InsertAlertAfter,         // an alert's columns, rule, server, subject: that one exists
  OpenEpisode,              // rule, server: opened unless one is open
  OpenEpisodeStart,         // rule, server -> started
  EndEpisode,               // rule, server -> started of the episode it ended
  AlertsSince,              // since -> an alert in TAlert's order, the newest first
  // A transaction's sightings as one statement each, on PostgreSQL: `?` is a JSON array of
  // objects, one per row, with the members named after each statement (no key twice).
  UpsertPlayers,    // [{k: key, f: first seen, l: last seen, n: name, a: address}]
  UpsertNames,      // [{k: key, n: name, c: folded name, f: first seen, l: last seen}]
  UpsertAddresses,  // [{k: key, n: address, f: first seen, l: last seen}]
  UpsertServers,    // [{k: key, n: server, f: first seen, l: last seen}]
  NearSessionsOf,   // [{k: key, v: server, lo: earliest end, hi: latest start}]
                    // -> key, server, started, ended
  DeleteSessions,   // [{k: key, v: server, t: started}]
  InsertSessions,   // [{k: key, v: server, t: started, e: ended}]
  // Webhook destinations, selected in TWebhookDestination's order: id, url, format, operator,
  // created at, disabled reason, disabled at, dropped.
  InsertWebhook,      // id, url, format, operator: nothing when the URL is listed
  Webhooks,           // -> every destination, the oldest first
  WebhookByUrl,       // url -> a destination
  DeleteWebhook,      // id
  EnableWebhook,      // id
  DisableWebhook,     // reason, id: only one that is enabled
  AddWebhookDropped,  // count, id
  // address, key, ms, key, ms -> a key with an active fleet ban that used the address within
  // ms, when the key was first seen within ms (or not yet)
  BannedAddressKey,

  // Scheduled commands. A job's columns, in TScheduleJob's order: every minutes, minute of
  // the day (-1: none), days, zone, warn minutes ("10,5,1"), warn text, condition, min
  // players, server, group, command, grace minutes, missed, since ms.
  InsertScheduleJob,  // a job's columns, operator -> job id
  ScheduleJobs,       // -> job id, a job's columns, the oldest first
  DeleteScheduleJob,  // id
  DeleteJobRequests,  // id
  InsertRunRequest,   // job id, requested at, operator: when the job exists
  RunRequests,        // server, since -> job id, requested at: not yet run on the server
  LastScheduledRuns,  // server -> job id, newest scheduled occurrence claimed there
  FailStaleRuns,      // finished at, result, server, started before
  // A run's columns: job id, server, occurrence, manual, holder, status, started at, result.
  InsertScheduleRun,   // a run's columns: nothing when the occurrence is taken or one runs
  ScheduleRunExists,   // job id, server, occurrence -> 1
  FinishScheduleRun,   // status, finished at, result, job id, server, occurrence
  InsertWarningClaim,  // job id, server, occurrence, minutes, claimed at
  // -> a run's columns and finished at: each job's newest run (by occurrence) on any server
  LastRuns,

  // Population samples. A chart's statements take a bucket's origin and width first; `servers`
  // is a JSON array of names. They answer a bucket's number (from the origin), samples, down
  // samples, mean, least, most and limit (NULL: none known).
  DbNow,                    // -> the database's clock in ms
  InsertSample,             // server, minute, players, limit (NULL: unknown), up
  RollUpHour,               // hour, hour, hour end: the hour's minutes as its hourly rows, anew
  NextUnrolledMinute,       // -> the first minute after the newest hourly row (NULL: none)
  OldestMinute,             // -> the oldest minute sample (NULL: none)
  DeleteHourMinutes,        // hour, hour end
  DeleteOldHours,           // before, before, how many: the oldest hourly rows before then
  PopulationMinutes,        // origin, width, servers, from, to
  PopulationMinutesAll,     // origin, width, from, to
  PopulationHours,          // origin, width, servers, from, to, servers, from, to
  PopulationHoursAll,       // origin, width, from, to, from, to
  PopulationHoursByServer,  // as PopulationHours -> the server, then a bucket's columns

  AuditSince,          // since -> an audit entry in TAuditEntry's order
  AuditSinceOnServer,  // since, server -> the same

  // The connection and its transactions.
  WalMode,          // SQLite -> the journal mode now
  SynchronousFull,  // SQLite
  CacheSize,        // SQLite
  MaxPageCount,     // SQLite; %1 pages
  QuietNotices,     // PostgreSQL: its notices (a table that already exists) are not shown
  ReadOnly,         // the session's transactions only read
  Begin,            // SQLite takes its write lock at once
  Commit,
  Rollback,

  // Migrating: one transaction, on PostgreSQL under a lock every Korvane takes.
  MigrationLock,     // PostgreSQL
  TrigramExtension,  // PostgreSQL, run by a migration: the one step that may need an admin
  CreateVersionTable,
  ReadVersion,  // -> the version, or NULL for a new store
  ClearVersion,
  WriteVersion,  // writes kStoreSchemaVersion

  // The alert listener's own connection (PostgreSQL).
  ListenerHeartbeat,  // -> the server process's id: cheap, and names the connection

  // A team on one PostgreSQL store.
  VersionTableExists,  // -> 1 when store_version is there (checked before anything is made)
  StoreOwner,          // PostgreSQL -> the login that owns the store, whether this one may
                       // migrate it (owns it, or is a superuser)
  TeamIdentity,        // PostgreSQL -> login, role name, owns the store, moderators' limit (s)
  // The moderators' sightings: they may write addresses but not read them, which an upsert
  // does, so theirs go through a function of the store's owner. [{...}] as UpsertPlayers and
  // UpsertAddresses.
  RecordPlayers,
  RecordAddresses,
  TeamLogin,    // login -> 1 when such a login is there
  TeamGrant,    // login, role name
  TeamRevoke,   // login -> the roles taken
  TeamMembers,  // -> login, role name, owns the store; by login
  SetBanLimit,  // seconds: the longest fleet ban a moderator may make
};

// `addresses` false gives the statements a login that may not read players' addresses runs:
// the same rows with the addresses left empty, and no search by address.
QString StoreSql(TStoreSql statement, TStoreKind kind, bool addresses = true);

// The statement and values that search for a text (trimmed, not empty). A short fragment
// names a window: SearchNewest over that many of the newest players answers first, and when
// it finds the limit, that is the answer (no later player could come before them);
// otherwise the statement does.
struct TSearchQuery {
  TStoreSql statement;
  QVariantList values;
  int newest = 0;
};
TSearchQuery SearchQuery(const QString& text, int limit, TStoreKind kind, bool addresses = true);
