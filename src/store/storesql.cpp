#include "store/storesql.h"

#include "store/populationrecords.h"

using namespace Qt::StringLiterals;

namespace {
// Any number will do, as long as every Korvane uses the same: it serialises migrations of one
// PostgreSQL database.
constexpr qint64 kMigrationLock = 0x4b6f7276616e65;

// A short fragment's first try walks this many newest players per result wanted: enough for
// a fragment one player in ten holds, and a few milliseconds over a million players.
constexpr int kNewestPerHit = 10;

// The columns of a row as its record holds them, in order.
constexpr QStringView kAuditColumns =
    u"entry_id, at, server, operator_name, command, target_hash, target_name, result";
constexpr QStringView kAlertColumns =
    u"alert_id, rule_id, kind, server, subject, event, key_hash, player_name, detail, holder, "
    u"raised_at";
constexpr QStringView kJobColumns =
    u"every_minutes, at_minute, days, time_zone, warn_minutes, warn_text, run_condition, "
    u"min_players, server, group_name, command, grace_minutes, missed, since_ms";

// Audit entries in TAuditEntry's order.
QString SelectAudit(const QString& rest) {
  return u"SELECT %1 FROM audit_log "_s.arg(kAuditColumns) + rest;
}

// A player's names, addresses or servers, the latest first.
QString SeenValues(const QString& column, const QString& table) {
  return u"SELECT %1, first_seen, last_seen FROM %2 WHERE key_hash = ? "
         u"ORDER BY last_seen DESC, first_seen DESC"_s.arg(column, table);
}
// The database's clock in ms since 1970: leases and fleet bans never take a watcher's, and
// SQLite's 'now' stays the same within a statement.
QString DbNow(TStoreKind kind) {
  return kind == TStoreKind::SQLite
             ? u"CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER)"_s
             : u"CAST(EXTRACT(EPOCH FROM now()) * 1000 AS BIGINT)"_s;
}

// now() + an interval of `?` seconds, in ms (SQLite: in whole ms, its julianday would round).
QString DbNowPlusSeconds(TStoreKind kind) {
  return kind == TStoreKind::SQLite
             ? u"(%1 + ? * 1000)"_s.arg(DbNow(kind))
             : u"CAST(EXTRACT(EPOCH FROM now() + make_interval(secs => ?)) * 1000 AS BIGINT)"_s;
}

QString ActiveBan(TStoreKind kind) {
  return u"(r.ban_id IS NULL AND (b.expires_at IS NULL OR b.expires_at > %1))"_s.arg(DbNow(kind));
}

QString SelectFleetBans(TStoreKind kind, const QString& rest) {
  return u"SELECT b.ban_id, b.key_hash, b.scope, b.reason, b.operator_name, b.banned_at, "
         u"b.expires_at, r.revoked_at, r.operator_name, CASE WHEN %1 THEN 1 ELSE 0 END "
         u"FROM fleet_bans b LEFT JOIN fleet_ban_revocations r ON r.ban_id = b.ban_id "_s.arg(
             ActiveBan(kind)) +
         rest;
}

// The first minute the hourly rows do not hold yet: the hour after the newest of them. Every
// hour is rolled up for all servers at once, so it holds for each.
QString RolledUpTo() {
  return u"(SELECT COALESCE(MAX(hour) + %1, 0) FROM population_hours)"_s.arg(kHourMs);
}

// A chart's buckets. Each row of the minutes or hours is first summed per server and bucket,
// then the servers are added up: a bucket's mean is the sum of each server's mean in it.
QString PopulationSelect(TStoreSql statement, TStoreKind kind) {
  const bool all =
      statement == TStoreSql::PopulationMinutesAll || statement == TStoreSql::PopulationHoursAll;
  const bool hours = statement == TStoreSql::PopulationHours ||
                     statement == TStoreSql::PopulationHoursAll ||
                     statement == TStoreSql::PopulationHoursByServer;
  // Of a JSON array of names: PostgreSQL's planner takes an array to its index, SQLite's an IN.
  const QString servers =
      all ? QString()
      : kind == TStoreKind::SQLite
          ? u"server IN (SELECT value FROM json_each(?)) AND "_s
          : u"server = ANY (ARRAY(SELECT json_array_elements_text(CAST(? AS json)))) AND "_s;
  QString rows =
      u"SELECT server, minute AS t, 1 AS n, 1 - up AS d, players AS s, players AS lo, "
      u"players AS hi, max_players AS mp FROM population_minutes WHERE %1minute >= ? AND "
      u"minute < ?"_s.arg(servers);
  if (hours)
    rows =
        u"SELECT server, hour AS t, samples AS n, samples - up_samples AS d, players_sum AS s, "
        u"players_min AS lo, players_max AS hi, max_players AS mp FROM population_hours "
        u"WHERE %1hour >= ? AND hour < ? UNION ALL "_s.arg(servers) +
        rows + u" AND minute >= "_s + RolledUpTo();
  const QString perServer =
      u"SELECT server, (t - ?) / ? AS b, SUM(n) AS n, SUM(d) AS d, SUM(s) AS s, MIN(lo) AS lo, "
      u"MAX(hi) AS hi, MAX(mp) AS mp FROM ("_s +
      rows + u") r GROUP BY server, b"_s;
  if (statement == TStoreSql::PopulationHoursByServer)
    return u"SELECT server, b, n, d, CAST(s AS DOUBLE PRECISION) / n, lo, hi, mp FROM ("_s +
           perServer + u") g ORDER BY server, b"_s;
  return u"SELECT b, SUM(n), SUM(d), SUM(CAST(s AS DOUBLE PRECISION) / n), SUM(lo), SUM(hi), "
         u"SUM(mp) FROM ("_s +
         perServer + u") g GROUP BY b ORDER BY b"_s;
}

// `column` begins with the text bound: SQLite compares text byte by byte, so a prefix is a
// range its indexes serve (the text and the least text after all it begins); on PostgreSQL a
// range would follow the database's collation, LIKE does not (and the pattern indexes serve
// it).
QString Prefix(const QString& column, TStoreKind kind) {
  return kind == TStoreKind::SQLite ? u"%1 >= ? AND %1 < ?"_s.arg(column)
                                    : u"%1 LIKE ? ESCAPE '!'"_s.arg(column);
}

// A JSON array bound to one placeholder, as rows with these typed members (PostgreSQL).
QString JsonRows(const QString& columns) {
  return u"json_to_recordset(CAST(? AS json)) AS r(%1)"_s.arg(columns);
}

// What an upsert of a sighting changes in a row already there: later sightings win the
// "last" columns; an earlier one, written late by another writer, only moves the first-seen
// time.
QString SeenUpdate(const QString& table) {
  return u"first_seen = CASE WHEN excluded.first_seen < %1.first_seen "
         u"THEN excluded.first_seen ELSE %1.first_seen END, "
         u"last_seen = CASE WHEN excluded.last_seen > %1.last_seen "
         u"THEN excluded.last_seen ELSE %1.last_seen END"_s.arg(table);
}

QString PlayerUpdate() {
  return u"last_name = CASE WHEN excluded.last_seen >= players.last_seen "
         u"THEN excluded.last_name ELSE players.last_name END, "
         u"last_address = CASE WHEN excluded.last_seen >= players.last_seen "
         u"THEN excluded.last_address ELSE players.last_address END, "_s +
         SeenUpdate(u"players"_s);
}

// A table a sighting upserts into: one row a statement (`row`), or on PostgreSQL all of a
// transaction's rows as one JSON array (`set`), in key order, so two writers lock the same
// players in the same order.
struct TSightingTable {
  TStoreSql row;
  TStoreSql set;
  const char16_t* table;
  const char16_t* columns;
  const char16_t* key;     // what makes two rows the same
  const char16_t* json;    // the set's JSON members, typed
  const char16_t* select;  // the members as the columns
  const char16_t* order;   // the members as the key
};

constexpr TSightingTable kSightingTables[] = {
    {TStoreSql::UpsertPlayer, TStoreSql::UpsertPlayers, u"players",
     u"key_hash, first_seen, last_seen, last_name, last_address", u"key_hash",
     u"k text, f bigint, l bigint, n text, a text", u"r.k, r.f, r.l, r.n, r.a", u"r.k"},
    {TStoreSql::UpsertName, TStoreSql::UpsertNames, u"player_names",
     u"key_hash, name, name_folded, first_seen, last_seen", u"key_hash, name",
     u"k text, n text, c text, f bigint, l bigint", u"r.k, r.n, r.c, r.f, r.l", u"r.k, r.n"},
    {TStoreSql::UpsertAddress, TStoreSql::UpsertAddresses, u"player_addresses",
     u"key_hash, address, first_seen, last_seen", u"key_hash, address",
     u"k text, n text, f bigint, l bigint", u"r.k, r.n, r.f, r.l", u"r.k, r.n"},
    {TStoreSql::UpsertServer, TStoreSql::UpsertServers, u"player_servers",
     u"key_hash, server, first_seen, last_seen", u"key_hash, server",
     u"k text, n text, f bigint, l bigint", u"r.k, r.n, r.f, r.l", u"r.k, r.n"},
};

QString SightingUpsert(TStoreSql statement) {
  for (const TSightingTable& t : kSightingTables) {
    if (statement != t.row && statement != t.set) continue;
    const QString table = QString::fromUtf16(t.table);
    const QString columns = QString::fromUtf16(t.columns);
    const QString rows =
        statement == t.row ? u"VALUES (?"_s + u", ?"_s.repeated(columns.count(u',')) + u")"_s
                           : u"SELECT %1 FROM %2 ORDER BY %3"_s.arg(
                                 QString::fromUtf16(t.select), JsonRows(QString::fromUtf16(t.json)),
                                 QString::fromUtf16(t.order));
    return u"INSERT INTO %1 (%2) %3 ON CONFLICT (%4) DO UPDATE SET "_s.arg(
               table, columns, rows, QString::fromUtf16(t.key)) +
           (table == u"players"_s ? PlayerUpdate() : SeenUpdate(table));
  }
  return {};
}

// The indexes a search over a million players needs, each engine its own: name fragments by
// trigram, and on PostgreSQL prefixes by byte, which the default collation's indexes do not
// serve for LIKE.
QStringList SearchIndexes(TStoreKind kind) {
  if (kind == TStoreKind::PostgreSQL)
    return {
        StoreSql(TStoreSql::TrigramExtension, kind),
        u"CREATE INDEX player_names_trigram ON player_names USING gin (name_folded gin_trgm_ops)"_s,
        u"CREATE INDEX players_key_prefix ON players (key_hash text_pattern_ops)"_s,
        u"CREATE INDEX player_addresses_prefix ON player_addresses (address text_pattern_ops)"_s,
    };
  // A table of its own rather than one over player_names' rowids, which VACUUM may renumber.
  // Names are only ever added; a removal scans, which is fine for something never done.
  const QString add =
      u"INSERT INTO player_name_trigrams (name_folded, key_hash) "
      u"VALUES (new.name_folded, new.key_hash);"_s;
  const QString remove =
      u"DELETE FROM player_name_trigrams WHERE rowid = (SELECT rowid FROM "
      u"player_name_trigrams WHERE key_hash = old.key_hash AND "
      u"name_folded = old.name_folded LIMIT 1);"_s;
  return {
      u"CREATE VIRTUAL TABLE player_name_trigrams USING fts5(name_folded, "
      u"key_hash UNINDEXED, tokenize = 'trigram')"_s,
      u"INSERT INTO player_name_trigrams (name_folded, key_hash) "
      u"SELECT name_folded, key_hash FROM player_names"_s,
      u"CREATE TRIGGER player_names_trigrams_add AFTER INSERT ON player_names BEGIN "_s + add +
          u" END"_s,
      u"CREATE TRIGGER player_names_trigrams_remove AFTER DELETE ON player_names BEGIN "_s +
          remove + u" END"_s,
      u"CREATE TRIGGER player_names_trigrams_change AFTER UPDATE OF key_hash, name_folded "
      u"ON player_names BEGIN "_s +
          remove + u" "_s + add + u" END"_s,
  };
}
}  // namespace

// A team on one PostgreSQL store (migration 11). What each role may do on each table: one
// row per table, privileges and roles (each role holds the ones below it, korvane_watcher only
// its own), with the columns when a role may use only some. A later migration that adds a
// table adds its rows here under its own number; migration 11 applies every row up to 11.
namespace {
namespace Team {
enum TRoles : unsigned {
  kViewer = 1,
  kModerator = 2,
  kAdmin = 4,
  kOwner = 8,
  kWatcher = 16,
};

struct TGrant {
  int since;  // the migration that made the table
  const char16_t* table;
  const char16_t* privileges;
  const char16_t* columns;  // null: the whole table
  unsigned roles;
};

constexpr TGrant kGrants[] = {
    {1, u"store_version", u"SELECT", nullptr, kViewer},
    // Addresses are read by admins and owners (and the watchers, whose alerts match them).
    {1, u"players", u"SELECT", u"key_hash, first_seen, last_seen, last_name", kViewer},
    {1, u"players", u"SELECT", u"last_address", kAdmin | kWatcher},
    {1, u"players", u"INSERT, UPDATE", nullptr, kModerator | kWatcher},
    {1, u"player_names", u"SELECT", nullptr, kViewer},
    {1, u"player_names", u"INSERT, UPDATE", nullptr, kModerator | kWatcher},
    {1, u"player_addresses", u"SELECT", nullptr, kAdmin | kWatcher},
    {1, u"player_addresses", u"INSERT, UPDATE", nullptr, kModerator | kWatcher},
    {1, u"player_servers", u"SELECT", nullptr, kViewer},
    {1, u"player_servers", u"INSERT, UPDATE", nullptr, kModerator | kWatcher},
    {1, u"player_sessions", u"SELECT", nullptr, kViewer},
    {1, u"player_sessions", u"INSERT, UPDATE, DELETE", nullptr, kModerator | kWatcher},
    {2, u"audit_log", u"SELECT", nullptr, kViewer},
    {2, u"audit_log", u"INSERT", nullptr, kModerator | kWatcher},
    {2, u"ban_ledger", u"SELECT", nullptr, kViewer},
    {2, u"ban_ledger", u"INSERT", nullptr, kModerator | kWatcher},
    {2, u"ban_ledger", u"UPDATE", u"closed_at, closed_by", kModerator | kWatcher},
    {3, u"server_leases", u"SELECT", nullptr, kViewer},
    {3, u"server_leases", u"INSERT, UPDATE, DELETE", nullptr, kOwner | kWatcher},
    // Who may make or end which ban is row-level security's (kPolicies).
    {4, u"fleet_bans", u"SELECT", nullptr, kViewer},
    {4, u"fleet_bans", u"INSERT", nullptr, kModerator},
    {4, u"fleet_ban_revocations", u"SELECT", nullptr, kViewer},
    {4, u"fleet_ban_revocations", u"INSERT", nullptr, kModerator},
    {4, u"fleet_enforcements", u"SELECT", nullptr, kViewer},
    {4, u"fleet_enforcements", u"INSERT, UPDATE, DELETE", nullptr, kOwner | kWatcher},
    {4, u"fleet_native_bans", u"SELECT", nullptr, kViewer},
    {4, u"fleet_native_bans", u"INSERT, UPDATE", nullptr, kOwner | kWatcher},
    {6, u"alert_rules", u"SELECT", nullptr, kViewer},
    {6, u"alert_rules", u"INSERT, DELETE", nullptr, kAdmin},
    {6, u"alerts", u"SELECT", nullptr, kViewer},
    {6, u"alerts", u"INSERT", nullptr, kOwner | kWatcher},
    {6, u"alert_presences", u"SELECT", nullptr, kViewer},
    {6, u"alert_presences", u"INSERT, UPDATE", nullptr, kOwner | kWatcher},
    {6, u"alert_episodes", u"SELECT", nullptr, kViewer},
    {6, u"alert_episodes", u"INSERT, UPDATE", nullptr, kOwner | kWatcher},
    {6, u"alert_episodes", u"DELETE", nullptr, kAdmin},  // with their rule
    // A destination's URL holds its token.
    {7, u"webhooks", u"SELECT", nullptr, kAdmin | kWatcher},
    {7, u"webhooks", u"INSERT, DELETE", nullptr, kAdmin},
    {7, u"webhooks", u"UPDATE", u"disabled_reason, disabled_at", kAdmin | kWatcher},
    {7, u"webhooks", u"UPDATE", u"dropped", kOwner | kWatcher},
    {9, u"schedule_jobs", u"SELECT", nullptr, kViewer},
    {9, u"schedule_jobs", u"INSERT, DELETE", nullptr, kAdmin},
    {9, u"schedule_runs", u"SELECT", nullptr, kViewer},
    {9, u"schedule_runs", u"INSERT, UPDATE", nullptr, kOwner | kWatcher},
    {9, u"schedule_requests", u"SELECT", nullptr, kViewer},
    {9, u"schedule_requests", u"INSERT, DELETE", nullptr, kAdmin},
    {9, u"schedule_warnings", u"SELECT", nullptr, kViewer},
    {9, u"schedule_warnings", u"INSERT", nullptr, kOwner | kWatcher},
    {10, u"watchers", u"SELECT", nullptr, kViewer},
    {10, u"watchers", u"INSERT, UPDATE, DELETE", nullptr, kOwner | kWatcher},
    {11, u"team_settings", u"SELECT", nullptr, kViewer},
    {11, u"team_settings", u"UPDATE", u"moderator_ban_limit_seconds", kOwner},
    // Samples are the watchers' to write and roll up.
    {12, u"population_minutes", u"SELECT", nullptr, kViewer},
    {12, u"population_minutes", u"INSERT, DELETE", nullptr, kOwner | kWatcher},
    {12, u"population_hours", u"SELECT", nullptr, kViewer},
    {12, u"population_hours", u"INSERT, UPDATE, DELETE", nullptr, kOwner | kWatcher},
};

// The rows that name who did something, and the columns the database fills with the author:
// on insert, and on an update of the second (the ban ledger's close).
struct TAuthored {
  const char16_t* table;
  const char16_t* inserted;
  const char16_t* updated;  // null: none
};

constexpr TAuthored kAuthored[] = {
    {u"audit_log", u"operator_name", nullptr},
    {u"ban_ledger", u"operator_name", u"closed_by"},
    {u"fleet_bans", u"operator_name", nullptr},
    {u"fleet_ban_revocations", u"operator_name", nullptr},
    {u"alert_rules", u"operator_name", nullptr},
    {u"webhooks", u"operator_name", nullptr},
    {u"schedule_jobs", u"operator_name", nullptr},
    {u"schedule_requests", u"operator_name", nullptr},
};

// Rows one role may add and another may not, decided by the functions below; every role that
// may read the table sees every row.
struct TPolicy {
  const char16_t* table;
  const char16_t* insertCheck;
};

constexpr TPolicy kPolicies[] = {
    {u"fleet_bans", u"korvane_may_ban(expires_at)"},
    {u"fleet_ban_revocations", u"korvane_may_revoke(ban_id)"},
    // A job runs only while its author may run it, whatever a watcher read before.
    {u"schedule_runs", u"status <> 'running' OR korvane_job_may_run(job_id)"},
};

constexpr const char16_t* kRoleNames[] = {u"viewer", u"moderator", u"admin", u"owner", u"watcher"};

QString RoleList(unsigned roles) {
  QStringList names;
  for (int i = 0; i < 5; ++i)
    if (roles & (1u << i)) names << u"korvane_"_s + QString::fromUtf16(kRoleNames[i]);
  return names.join(u", "_s);
}

QStringList Grants(int version) {
  QStringList statements;
  for (const TGrant& grant : kGrants) {
    if (version == 11 ? grant.since > 11 : grant.since != version) continue;
    const QString privileges = QString::fromUtf16(grant.privileges);
    statements << u"GRANT %1 ON %2 TO %3"_s.arg(
        grant.columns ? u"%1 (%2)"_s.arg(privileges, QString::fromUtf16(grant.columns))
                      : privileges,
        QString::fromUtf16(grant.table), RoleList(grant.roles));
  }
  return statements;
}

// A plpgsql function whose search_path is the store's schema (pinned by the migration's first
// statement) and pg_temp last: nothing a login puts first on its own path is found.
QString Function(const QString& signature, const QString& returns, const QString& traits,
                 const QString& body) {
  return u"CREATE FUNCTION %1 RETURNS %2 LANGUAGE plpgsql %3 SET search_path FROM CURRENT "
         u"AS $$ %4 $$"_s.arg(signature, returns, traits, body);
}

// The moderators' sightings: the very upsert every other role runs, as the store's owner.
QString RecordFunction(const QString& name, TStoreSql statement) {
  return Function(
      name + u"(rows json)"_s, u"void"_s, u"SECURITY DEFINER"_s,
      u"BEGIN IF NOT korvane_role_of(session_user) IN "
      u"('moderator', 'admin', 'owner', 'watcher') THEN "
      u"PERFORM korvane_refuse(korvane_as_role(session_user) || "
      u"' may not record what a server shows'); END IF; "_s +
          StoreSql(statement, TStoreKind::PostgreSQL).replace(u"CAST(? AS json)"_s, u"rows"_s) +
          u"; END"_s);
}

// Roles are the cluster's: another store may have made them, and a database administrator
// may have made them for an owner without CREATEROLE.
const QString kMakeRoles =
    u"DO $$ DECLARE r text; BEGIN FOREACH r IN ARRAY ARRAY['korvane_viewer', "
    u"'korvane_moderator', 'korvane_admin', 'korvane_owner', 'korvane_watcher'] LOOP "
    u"IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = r) THEN "
    u"EXECUTE format('CREATE ROLE %I NOLOGIN', r); END IF; END LOOP; END $$"_s;
const QString kNestRoles =
    u"DO $$ DECLARE pair text[]; BEGIN FOREACH pair SLICE 1 IN ARRAY ARRAY["
    u"['korvane_viewer', 'korvane_moderator'], ['korvane_moderator', 'korvane_admin'], "
    u"['korvane_admin', 'korvane_owner'], ['korvane_viewer', 'korvane_watcher']] LOOP "
    u"IF NOT pg_has_role(pair[2], pair[1], 'MEMBER') THEN "
    u"EXECUTE format('GRANT %I TO %I', pair[1], pair[2]); END IF; END LOOP; "
    u"IF NOT has_schema_privilege('korvane_viewer', current_schema(), 'USAGE') THEN "
    u"EXECUTE format('GRANT USAGE ON SCHEMA %I TO korvane_viewer', current_schema()); "
    u"END IF; END $$"_s;

const QString kTeamRoles = u"ARRAY['viewer', 'moderator', 'admin', 'owner', 'watcher']"_s;
const QString kOwnersOnly =
    u"IF korvane_role_of(session_user) <> 'owner' THEN "
    u"PERFORM korvane_refuse('only an owner manages the team'); END IF; "_s;

QStringList Migration() {
  QStringList statements = {
      // What is made here is the store owner's, also when a superuser migrates it: the
      // functions that act for a caller run with the owner's rights, no more.
      u"DO $$ BEGIN EXECUTE format('SET LOCAL ROLE %I', (SELECT pg_get_userbyid(relowner) "
      u"FROM pg_class WHERE oid = 'store_version'::regclass)); END $$"_s,
      // Every name below is the store's schema's, and so is each function's search_path.
      u"DO $$ BEGIN EXECUTE format('SET LOCAL search_path = %I, pg_temp', (SELECT n.nspname "
      u"FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
      u"WHERE c.oid = 'store_version'::regclass)); END $$"_s,
      kMakeRoles,
      kNestRoles,
      // The version alone, so a login without a role is told so rather than refused.
      u"GRANT SELECT ON store_version TO PUBLIC"_s,
      u"CREATE TABLE team_settings (single BOOLEAN PRIMARY KEY DEFAULT TRUE CHECK (single), "
      u"moderator_ban_limit_seconds BIGINT NOT NULL CHECK (moderator_ban_limit_seconds > 0))"_s,
      u"INSERT INTO team_settings (moderator_ban_limit_seconds) VALUES (86400)"_s,
      // Rows made before were made by this login, the owner, whatever author text they name.
      u"ALTER TABLE fleet_bans ADD COLUMN author_login TEXT NOT NULL DEFAULT current_user, "
      u"ADD COLUMN author_role TEXT NOT NULL DEFAULT 'owner'"_s,
      u"ALTER TABLE schedule_jobs ADD COLUMN author_login TEXT NOT NULL DEFAULT current_user"_s,
      u"ALTER TABLE fleet_bans ALTER COLUMN author_login SET DEFAULT session_user"_s,
      u"ALTER TABLE schedule_jobs ALTER COLUMN author_login SET DEFAULT session_user"_s,

      u"CREATE FUNCTION korvane_store_owner() RETURNS text LANGUAGE sql STABLE "
      u"SET search_path FROM CURRENT AS $$ SELECT pg_get_userbyid(relowner)::text "
      u"FROM pg_class WHERE oid = 'store_version'::regclass $$"_s,
      // The highest role a login holds (a watcher holds the viewer's reads, and is a watcher);
      // the store's owner (and a superuser) is an owner.
      Function(u"korvane_role_of(login text)"_s, u"text"_s, u"STABLE"_s,
               u"DECLARE r text; BEGIN "
               u"IF login = korvane_store_owner() THEN RETURN 'owner'; END IF; "
               u"IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = login) THEN RETURN ''; "
               u"END IF; FOREACH r IN ARRAY ARRAY['owner', 'admin', 'moderator', 'watcher', "
               u"'viewer'] LOOP IF pg_has_role(login, 'korvane_' || r, 'MEMBER') THEN "
               u"RETURN r; END IF; END LOOP; RETURN ''; END"_s),
      // "a moderator": how a refusal names the login's role.
      Function(u"korvane_as_role(login text)"_s, u"text"_s, u"STABLE"_s,
               u"DECLARE r text := korvane_role_of(login); BEGIN "
               u"RETURN CASE WHEN r = '' THEN 'a login without a role' "
               u"WHEN r IN ('admin', 'owner') THEN 'an ' || r ELSE 'a ' || r END; END"_s),
      Function(u"korvane_refuse(message text)"_s, u"boolean"_s, QString(),
               u"BEGIN RAISE EXCEPTION USING ERRCODE = '%1', MESSAGE = message; END"_s.arg(
                   QLatin1StringView(kTeamRefusalState))),
      // Who did what a row says: its writer's login. The one place that names it, so a row
      // a watcher writes for a request it claimed may one day name the request's author.
      Function(u"korvane_author_of(source text, fields jsonb)"_s, u"text"_s, u"STABLE"_s,
               u"BEGIN RETURN session_user::text; END"_s),
      // Fills the author columns the trigger names (unless the store's owner writes), and the
      // login and role that made the row where the table keeps them.
      Function(u"korvane_stamp_author()"_s, u"trigger"_s, QString(),
               u"DECLARE stamp jsonb := jsonb_build_object('author_login', "
               u"session_user::text, 'author_role', korvane_role_of(session_user)); "
               u"author text; col text; BEGIN "
               u"IF TG_OP = 'UPDATE' THEN stamp := '{}'; END IF; "
               u"IF session_user::text <> korvane_store_owner() THEN "
               u"author := korvane_author_of(TG_TABLE_NAME, to_jsonb(NEW)); "
               u"FOREACH col IN ARRAY TG_ARGV LOOP "
               u"stamp := stamp || jsonb_build_object(col, author); END LOOP; END IF; "
               u"RETURN jsonb_populate_record(NEW, stamp); END"_s),
      Function(u"korvane_ban_limit()"_s, u"bigint"_s, u"STABLE SECURITY DEFINER"_s,
               u"BEGIN RETURN (SELECT moderator_ban_limit_seconds FROM team_settings); END"_s),
      Function(u"korvane_ban_limit_text(seconds bigint)"_s, u"text"_s, u"IMMUTABLE"_s,
               u"BEGIN RETURN CASE WHEN seconds % 3600 = 0 THEN (seconds / 3600) || "
               u"CASE WHEN seconds = 3600 THEN ' hour' ELSE ' hours' END "
               u"ELSE (seconds / 60) || CASE WHEN seconds / 60 = 1 THEN ' minute' "
               u"ELSE ' minutes' END END; END"_s),
      // A moderator's fleet ban ends within the team's limit, by the database's clock.
      Function(u"korvane_may_ban(expires_at bigint)"_s, u"boolean"_s, u"STABLE SECURITY DEFINER"_s,
               u"DECLARE me text := korvane_role_of(session_user); "
               u"limit_s bigint := korvane_ban_limit(); BEGIN "
               u"IF me IN ('admin', 'owner') THEN RETURN true; END IF; "
               u"IF me <> 'moderator' THEN RETURN korvane_refuse(korvane_as_role(session_user) "
               u"|| ' may not fleet ban'); END IF; "
               // A second of slack: a client's "24 h" is counted from its own statement.
               u"IF expires_at IS NULL OR expires_at > CAST(EXTRACT(EPOCH FROM now()) * 1000 "
               u"AS BIGINT) + limit_s * 1000 + 1000 THEN RETURN korvane_refuse("
               u"'a moderator may ban for at most ' || korvane_ban_limit_text(limit_s)); "
               u"END IF; RETURN true; END"_s),
      // A lower rank never ends what a higher one did: a moderator ends their own bans, an
      // admin theirs and moderators', an owner any.
      Function(u"korvane_may_revoke(ban text)"_s, u"boolean"_s, u"STABLE SECURITY DEFINER"_s,
               u"DECLARE me text := korvane_role_of(session_user); made record; BEGIN "
               u"IF me = 'owner' THEN RETURN true; END IF; "
               u"SELECT author_login, author_role INTO made FROM fleet_bans WHERE ban_id = ban; "
               u"IF me IN ('moderator', 'admin') AND (made.author_login = session_user::text "
               u"OR (me = 'admin' AND made.author_role IN ('viewer', 'moderator'))) "
               u"THEN RETURN true; END IF; "
               u"RETURN korvane_refuse(CASE me "
               u"WHEN 'moderator' THEN 'a moderator may revoke only their own fleet bans' "
               u"WHEN 'admin' THEN 'an admin may revoke only their own fleet bans and "
               u"moderators''' ELSE korvane_as_role(session_user) || "
               u"' may not revoke fleet bans' END); END"_s),
      Function(u"korvane_may_run(login text)"_s, u"boolean"_s, u"STABLE"_s,
               u"BEGIN RETURN korvane_role_of(login) IN ('admin', 'owner'); END"_s),
      Function(u"korvane_job_may_run(job bigint)"_s, u"boolean"_s, u"STABLE SECURITY DEFINER"_s,
               u"DECLARE author text; BEGIN "
               u"SELECT author_login INTO author FROM schedule_jobs WHERE job_id = job; "
               u"IF NOT FOUND OR korvane_may_run(author) THEN RETURN true; END IF; "
               u"RETURN korvane_refuse(format('job %s: its author %s no longer holds a role "
               u"that may run it', job, author)); END"_s),
      Function(u"korvane_identity()"_s,
               u"TABLE (login text, role text, store_owner boolean, ban_limit bigint)"_s,
               u"STABLE"_s,
               u"BEGIN RETURN QUERY SELECT session_user::text, korvane_role_of(session_user), "
               u"session_user::text = korvane_store_owner(), korvane_ban_limit(); END"_s),
      RecordFunction(u"korvane_record_players"_s, TStoreSql::UpsertPlayers),
      RecordFunction(u"korvane_record_addresses"_s, TStoreSql::UpsertAddresses),
      // The team: an owner's, carried out with the store owner's right to grant the roles.
      Function(u"korvane_holds(login text, role text)"_s, u"boolean"_s, u"STABLE"_s,
               u"BEGIN RETURN EXISTS (SELECT FROM pg_auth_members m JOIN pg_roles g "
               u"ON g.oid = m.roleid JOIN pg_roles u ON u.oid = m.member "
               u"WHERE g.rolname = 'korvane_' || role AND u.rolname = login); END"_s),
      Function(u"korvane_team_grant(login text, role text)"_s, u"void"_s, u"SECURITY DEFINER"_s,
               u"DECLARE r text; BEGIN "_s + kOwnersOnly +
                   u"IF role IS NULL OR NOT role = ANY (%1) THEN "
                   u"RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = format('there is no "
                   u"role %s: viewer, moderator, admin, owner or watcher', role); END IF; "
                   u"IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = login AND rolcanlogin) "
                   u"THEN RAISE EXCEPTION USING ERRCODE = '42704', MESSAGE = format('there is "
                   u"no login %s: the database''s administrator creates it (createuser)', "
                   u"login); END IF; "
                   u"IF login = korvane_store_owner() THEN PERFORM korvane_refuse(format("
                   u"'%s owns the store, which no role changes', login)); END IF; "
                   u"FOREACH r IN ARRAY %1 LOOP IF r <> role AND korvane_holds(login, r) "
                   u"THEN EXECUTE format('REVOKE %I FROM %I', 'korvane_' || r, login); END IF; "
                   u"END LOOP; "
                   u"EXECUTE format('GRANT %I TO %I', 'korvane_' || role, login); END"_s.arg(
                       kTeamRoles)),
      Function(u"korvane_team_revoke(login text)"_s, u"integer"_s, u"SECURITY DEFINER"_s,
               u"DECLARE r text; taken integer := 0; BEGIN "_s + kOwnersOnly +
                   u"FOREACH r IN ARRAY %1 LOOP IF korvane_holds(login, r) THEN "
                   u"EXECUTE format('REVOKE %I FROM %I', 'korvane_' || r, login); "
                   u"taken := taken + 1; END IF; END LOOP; RETURN taken; END"_s.arg(kTeamRoles)),
      Function(u"korvane_team_members()"_s, u"TABLE (login text, role text, store_owner boolean)"_s,
               u"STABLE SECURITY DEFINER"_s,
               u"BEGIN "_s + kOwnersOnly +
                   u"RETURN QUERY SELECT u.rolname::text, korvane_role_of(u.rolname), "
                   u"u.rolname = korvane_store_owner() FROM pg_roles u WHERE u.rolcanlogin AND "
                   u"(u.rolname = korvane_store_owner() OR EXISTS (SELECT FROM "
                   u"pg_auth_members m JOIN pg_roles g ON g.oid = m.roleid WHERE "
                   u"m.member = u.oid AND g.rolname IN ('korvane_viewer', 'korvane_moderator', "
                   u"'korvane_admin', 'korvane_owner', 'korvane_watcher'))) ORDER BY 1; END"_s),
      // Functions are everyone's to run unless said otherwise; these act for a role.
      u"REVOKE EXECUTE ON FUNCTION korvane_record_players(json), "
      u"korvane_record_addresses(json), korvane_team_grant(text, text), "
      u"korvane_team_revoke(text), korvane_team_members() FROM PUBLIC"_s,
      u"GRANT EXECUTE ON FUNCTION korvane_record_players(json), "
      u"korvane_record_addresses(json) TO korvane_moderator, korvane_watcher"_s,
      u"GRANT EXECUTE ON FUNCTION korvane_team_grant(text, text), korvane_team_revoke(text), "
      u"korvane_team_members() TO korvane_owner"_s,
  };
  for (const TAuthored& authored : kAuthored) {
    const QString table = QString::fromUtf16(authored.table);
    statements << u"CREATE TRIGGER %1_author BEFORE INSERT ON %1 FOR EACH ROW "
                  u"EXECUTE FUNCTION korvane_stamp_author('%2')"_s.arg(
                      table, QString::fromUtf16(authored.inserted));
    if (authored.updated)
      statements << u"CREATE TRIGGER %1_author_update BEFORE UPDATE OF %2 ON %1 FOR EACH ROW "
                    u"EXECUTE FUNCTION korvane_stamp_author('%2')"_s.arg(
                        table, QString::fromUtf16(authored.updated));
  }
  for (const TPolicy& policy : kPolicies) {
    const QString table = QString::fromUtf16(policy.table);
    statements << u"ALTER TABLE %1 ENABLE ROW LEVEL SECURITY"_s.arg(table)
               << u"CREATE POLICY %1_read ON %1 FOR SELECT USING (true)"_s.arg(table)
               << u"CREATE POLICY %1_add ON %1 FOR INSERT WITH CHECK (%2)"_s.arg(
                      table, QString::fromUtf16(policy.insertCheck))
               << u"CREATE POLICY %1_change ON %1 FOR UPDATE USING (true)"_s.arg(table);
  }
  return statements + Grants(11);
}
}  // namespace Team
}  // namespace

bool MakesTeamRoles(const QString& statement) {
  return statement == Team::kMakeRoles || statement == Team::kNestRoles;
}

QStringList StoreMigration(int version, TStoreKind kind) {
  switch (version) {
    case 1:  // known players
      return {
          u"CREATE TABLE players (key_hash TEXT PRIMARY KEY, first_seen BIGINT NOT NULL, "
          u"last_seen BIGINT NOT NULL, last_name TEXT NOT NULL, last_address TEXT NOT NULL)"_s,
          u"CREATE INDEX players_last_seen ON players (last_seen)"_s,
          u"CREATE TABLE player_names (key_hash TEXT NOT NULL, name TEXT NOT NULL, "
          u"name_folded TEXT NOT NULL, first_seen BIGINT NOT NULL, last_seen BIGINT NOT NULL, "
          u"PRIMARY KEY (key_hash, name))"_s,
          u"CREATE TABLE player_addresses (key_hash TEXT NOT NULL, address TEXT NOT NULL, "
          u"first_seen BIGINT NOT NULL, last_seen BIGINT NOT NULL, "
          u"PRIMARY KEY (key_hash, address))"_s,
          u"CREATE INDEX player_addresses_address ON player_addresses (address)"_s,
          u"CREATE TABLE player_servers (key_hash TEXT NOT NULL, server TEXT NOT NULL, "
          u"first_seen BIGINT NOT NULL, last_seen BIGINT NOT NULL, "
          u"PRIMARY KEY (key_hash, server))"_s,
          u"CREATE TABLE player_sessions (key_hash TEXT NOT NULL, server TEXT NOT NULL, "
          u"started BIGINT NOT NULL, ended BIGINT NOT NULL, "
          u"PRIMARY KEY (key_hash, server, started))"_s,
          // A sighting looks for the sessions that end near it: usually only the latest.
          u"CREATE INDEX player_sessions_ended ON player_sessions (key_hash, server, ended)"_s,
      };
    case 2:  // audit log and ban ledger
      return {
          u"CREATE TABLE audit_log (entry_id TEXT PRIMARY KEY, at BIGINT NOT NULL, "
          u"server TEXT NOT NULL, operator_name TEXT NOT NULL, command TEXT NOT NULL, "
          u"target_hash TEXT NOT NULL, target_name TEXT NOT NULL, result TEXT NOT NULL)"_s,
          u"CREATE INDEX audit_log_at ON audit_log (at)"_s,
          u"CREATE INDEX audit_log_target ON audit_log (target_hash)"_s,
          u"CREATE TABLE ban_ledger (entry_id TEXT PRIMARY KEY, key_hash TEXT NOT NULL, "
          u"server TEXT NOT NULL, kind TEXT NOT NULL, reason TEXT NOT NULL, "
          u"operator_name TEXT NOT NULL, banned_at BIGINT NOT NULL, closed_at BIGINT, "
          u"closed_by TEXT)"_s,
          u"CREATE INDEX ban_ledger_key ON ban_ledger (key_hash, server)"_s,
      };
    case 3:  // who watches which server
      return {
          u"CREATE TABLE server_leases (server TEXT PRIMARY KEY, holder TEXT NOT NULL, "
          u"expires_at BIGINT NOT NULL, taken_at BIGINT NOT NULL)"_s,
          u"CREATE INDEX server_leases_holder ON server_leases (holder)"_s,
      };
    case 4:  // fleet bans
      return {
          u"CREATE TABLE fleet_bans (ban_id TEXT PRIMARY KEY, key_hash TEXT NOT NULL, "
          u"scope TEXT NOT NULL, reason TEXT NOT NULL, operator_name TEXT NOT NULL, "
          u"banned_at BIGINT NOT NULL, expires_at BIGINT)"_s,
          u"CREATE INDEX fleet_bans_key ON fleet_bans (key_hash)"_s,
          // An unban is a row: the ban itself stays as it was made.
          u"CREATE TABLE fleet_ban_revocations (ban_id TEXT PRIMARY KEY, "
          u"revoked_at BIGINT NOT NULL, operator_name TEXT NOT NULL)"_s,
          u"CREATE TABLE fleet_enforcements (ban_id TEXT NOT NULL, server TEXT NOT NULL, "
          u"player_session TEXT NOT NULL, key_hash TEXT NOT NULL, player_id INTEGER NOT NULL, "
          u"holder TEXT NOT NULL, claimed_at BIGINT NOT NULL, kicked_at BIGINT, "
          u"PRIMARY KEY (ban_id, server, player_session))"_s,
          // Keys added to a server's own ban list, to take off again when their ban ends.
          u"CREATE TABLE fleet_native_bans (server TEXT NOT NULL, key_hash TEXT NOT NULL, "
          u"ban_id TEXT NOT NULL, holder TEXT NOT NULL, pushed_at BIGINT NOT NULL, "
          u"removed_at BIGINT, PRIMARY KEY (server, key_hash, ban_id))"_s,
      };
    case 5:  // search indexes
      return SearchIndexes(kind);
    case 6:  // alert rules and alerts
      return {
          u"CREATE TABLE alert_rules (rule_id TEXT PRIMARY KEY, kind TEXT NOT NULL, "
          u"rule_value TEXT NOT NULL, note TEXT NOT NULL, amount BIGINT NOT NULL, "
          u"rearm BIGINT NOT NULL, operator_name TEXT NOT NULL, created_at BIGINT NOT NULL)"_s,
          u"CREATE TABLE alerts (alert_id TEXT PRIMARY KEY, rule_id TEXT NOT NULL, "
          u"kind TEXT NOT NULL, server TEXT NOT NULL, subject TEXT NOT NULL, "
          u"event TEXT NOT NULL, key_hash TEXT NOT NULL, player_name TEXT NOT NULL, "
          u"detail TEXT NOT NULL, holder TEXT NOT NULL, raised_at BIGINT NOT NULL, "
          u"UNIQUE (rule_id, server, subject))"_s,
          u"CREATE INDEX alerts_raised ON alerts (raised_at)"_s,
          u"CREATE INDEX alerts_rule_event ON alerts (rule_id, server, event, raised_at)"_s,
          u"CREATE TABLE alert_presences (server TEXT NOT NULL, key_hash TEXT NOT NULL, "
          u"started BIGINT NOT NULL, last_seen BIGINT NOT NULL, PRIMARY KEY (server, key_hash))"_s,
          u"CREATE TABLE alert_episodes (rule_id TEXT NOT NULL, server TEXT NOT NULL, "
          u"started BIGINT NOT NULL, ended BIGINT, PRIMARY KEY (rule_id, server, started))"_s,
          // At most one open episode per rule and server, whoever opens it.
          u"CREATE UNIQUE INDEX alert_episodes_open ON alert_episodes (rule_id, server) "
          u"WHERE ended IS NULL"_s,
      };
    case 7:  // webhook destinations
      return {
          u"CREATE TABLE webhooks (webhook_id TEXT PRIMARY KEY, url TEXT NOT NULL UNIQUE, "
          u"format TEXT NOT NULL, operator_name TEXT NOT NULL, created_at BIGINT NOT NULL, "
          u"disabled_reason TEXT, disabled_at BIGINT, dropped BIGINT NOT NULL DEFAULT 0)"_s,
      };
    case 8:  // new alerts told to listening windows
      if (kind == TStoreKind::SQLite) return {};
      // A trigger, so every writer's insert notifies, in the inserting transaction: the
      // notification goes out with its commit, and a conflict that inserts nothing sends none.
      return {
          u"CREATE FUNCTION korvane_alert_inserted() RETURNS trigger LANGUAGE plpgsql AS "
          u"$$ BEGIN PERFORM pg_notify('%1', NEW.alert_id); RETURN NULL; END $$"_s.arg(
              QLatin1StringView(kAlertChannel)),
          u"CREATE TRIGGER alerts_notify AFTER INSERT ON alerts FOR EACH ROW "
          u"EXECUTE FUNCTION korvane_alert_inserted()"_s,
      };
    case 9: {  // scheduled commands
      const QString id = kind == TStoreKind::SQLite
                             ? u"job_id INTEGER PRIMARY KEY AUTOINCREMENT"_s
                             : u"job_id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"_s;
      return {
          u"CREATE TABLE schedule_jobs (%1, every_minutes INTEGER NOT NULL, "
          u"at_minute INTEGER NOT NULL, days INTEGER NOT NULL, time_zone TEXT NOT NULL, "
          u"warn_minutes TEXT NOT NULL, warn_text TEXT NOT NULL, run_condition TEXT NOT NULL, "
          u"min_players INTEGER NOT NULL, server TEXT NOT NULL, group_name TEXT NOT NULL, "
          u"command TEXT NOT NULL, grace_minutes INTEGER NOT NULL, missed TEXT NOT NULL, "
          u"since_ms BIGINT NOT NULL, operator_name TEXT NOT NULL, "
          u"created_at BIGINT NOT NULL)"_s.arg(id),
          u"CREATE TABLE schedule_runs (job_id BIGINT NOT NULL, server TEXT NOT NULL, "
          u"occurrence BIGINT NOT NULL, manual INTEGER NOT NULL, holder TEXT NOT NULL, "
          u"status TEXT NOT NULL, started_at BIGINT NOT NULL, finished_at BIGINT, "
          u"result TEXT NOT NULL, PRIMARY KEY (job_id, server, occurrence))"_s,
          // No two runs of a job at once on one server, whoever starts them.
          u"CREATE UNIQUE INDEX schedule_runs_running ON schedule_runs (job_id, server) "
          u"WHERE status = 'running'"_s,
          u"CREATE TABLE schedule_requests (job_id BIGINT NOT NULL, requested_at BIGINT NOT NULL, "
          u"operator_name TEXT NOT NULL, PRIMARY KEY (job_id, requested_at))"_s,
          u"CREATE TABLE schedule_warnings (job_id BIGINT NOT NULL, server TEXT NOT NULL, "
          u"occurrence BIGINT NOT NULL, minutes INTEGER NOT NULL, claimed_at BIGINT NOT NULL, "
          u"PRIMARY KEY (job_id, server, occurrence, minutes))"_s,
      };
    }
    case 10: {  // watchers sharing the servers; rules and bans told to them
      QStringList statements = {
          u"CREATE TABLE watchers (holder TEXT PRIMARY KEY, started_at BIGINT NOT NULL, "
          u"beat_at BIGINT NOT NULL)"_s,
      };
      if (kind == TStoreKind::SQLite) return statements;
      // Only the kind and the id go out: a watcher reads what changed itself. Sent with the
      // commit, once per payload and transaction.
      statements << u"CREATE FUNCTION korvane_rules_changed() RETURNS trigger LANGUAGE plpgsql "
                    u"AS $$ DECLARE changed jsonb; BEGIN "
                    u"IF TG_OP = 'DELETE' THEN changed := to_jsonb(OLD); "
                    u"ELSE changed := to_jsonb(NEW); END IF; "
                    u"PERFORM pg_notify('%1', TG_ARGV[0] || ' ' || (changed ->> TG_ARGV[1])); "
                    u"RETURN NULL; END $$"_s.arg(QLatin1StringView(kRulesChannel));
      const std::pair<const char16_t*, const char16_t*> told[] = {
          {u"alert_rules", u"'alert_rule', 'rule_id'"},
          {u"fleet_bans", u"'fleet_ban', 'ban_id'"},
          {u"fleet_ban_revocations", u"'fleet_ban_revocation', 'ban_id'"},
          {u"schedule_jobs", u"'schedule_job', 'job_id'"},
      };
      for (const auto& [table, arguments] : told)
        statements << u"CREATE TRIGGER %1_notify AFTER INSERT OR UPDATE OR DELETE ON %1 "
                      u"FOR EACH ROW EXECUTE FUNCTION korvane_rules_changed(%2)"_s.arg(
                          QString::fromUtf16(table), QString::fromUtf16(arguments));
      return statements;
    }
    case 11:  // a team on one PostgreSQL store
      if (kind == TStoreKind::SQLite) return {};
      return Team::Migration();
    case 12: {  // population samples and their hourly roll-up
      // SQLite keeps each table in its key's order: a server's rows of a range lie together.
      const QString clustered = kind == TStoreKind::SQLite ? u" WITHOUT ROWID"_s : QString();
      QStringList statements = {
          u"CREATE TABLE population_minutes (server TEXT NOT NULL, minute BIGINT NOT NULL, "
          u"players INTEGER NOT NULL, max_players INTEGER, up INTEGER NOT NULL, "
          u"PRIMARY KEY (server, minute))"_s +
              clustered,
          // The roll-up walks the minutes in time across every server.
          u"CREATE INDEX population_minutes_minute ON population_minutes (minute)"_s,
          u"CREATE TABLE population_hours (server TEXT NOT NULL, hour BIGINT NOT NULL, "
          u"samples INTEGER NOT NULL, up_samples INTEGER NOT NULL, players_min INTEGER NOT NULL, "
          u"players_sum BIGINT NOT NULL, players_max INTEGER NOT NULL, max_players INTEGER, "
          u"PRIMARY KEY (server, hour))"_s +
              clustered,
          u"CREATE INDEX population_hours_hour ON population_hours (hour)"_s,
      };
      if (kind == TStoreKind::SQLite) return statements;
      return statements + Team::Grants(12);
    }
    default:
      return {};
  }
}

QString StoreSql(TStoreSql statement, TStoreKind kind, bool addresses) {
  // A player's last address, or an empty one for a login that may not read it.
  const auto lastAddress = [addresses](const QString& table) {
    return addresses ? table + u"last_address"_s : u"''"_s;
  };
  switch (statement) {
    case TStoreSql::UpsertPlayer:
    case TStoreSql::UpsertName:
    case TStoreSql::UpsertAddress:
    case TStoreSql::UpsertServer:
    case TStoreSql::UpsertPlayers:
    case TStoreSql::UpsertNames:
    case TStoreSql::UpsertAddresses:
    case TStoreSql::UpsertServers:
      return SightingUpsert(statement);
    case TStoreSql::NearSessionsOf:
      return u"SELECT s.key_hash, s.server, s.started, s.ended FROM "_s +
             JsonRows(u"k text, v text, lo bigint, hi bigint"_s) +
             u" JOIN player_sessions s ON s.key_hash = r.k AND s.server = r.v AND "
             u"s.ended >= r.lo AND s.started <= r.hi"_s;
    case TStoreSql::DeleteSessions:
      return u"DELETE FROM player_sessions s USING "_s + JsonRows(u"k text, v text, t bigint"_s) +
             u" WHERE s.key_hash = r.k AND s.server = r.v AND s.started = r.t"_s;
    case TStoreSql::InsertSessions:
      return u"INSERT INTO player_sessions (key_hash, server, started, ended) "
             u"SELECT r.k, r.v, r.t, r.e FROM "_s +
             JsonRows(u"k text, v text, t bigint, e bigint"_s) +
             u" ORDER BY r.k, r.v, r.t ON CONFLICT (key_hash, server, started) DO NOTHING"_s;
    case TStoreSql::NearSessions:
      return u"SELECT started, ended FROM player_sessions WHERE key_hash = ? AND server = ? "
             u"AND ended >= ? AND started <= ? ORDER BY started"_s;
    case TStoreSql::InsertSession:
      return u"INSERT INTO player_sessions (key_hash, server, started, ended) "
             u"VALUES (?, ?, ?, ?) ON CONFLICT (key_hash, server, started) DO NOTHING"_s;
    case TStoreSql::UpdateSession:
      return u"UPDATE player_sessions SET started = ?, ended = ? "
             u"WHERE key_hash = ? AND server = ? AND started = ?"_s;
    case TStoreSql::DeleteSession:
      return u"DELETE FROM player_sessions WHERE key_hash = ? AND server = ? AND started = ?"_s;
    case TStoreSql::Search:
    case TStoreSql::SearchShort: {
      // A fragment of three characters or more is looked up by its trigrams, which give every name
      // that holds it and maybe more; the same LIKE as for a short one decides. On PostgreSQL the
      // planner does that with the same text.
      const bool sqlite = kind == TStoreKind::SQLite;
      const QString names = sqlite && statement == TStoreSql::Search
                                ? u"SELECT key_hash FROM player_name_trigrams WHERE "
                                  u"player_name_trigrams MATCH ? AND name_folded LIKE ? "
                                  u"ESCAPE '!'"_s
                                : u"SELECT key_hash FROM player_names WHERE "
                                  u"name_folded LIKE ? ESCAPE '!'"_s;
      const QString byAddress = addresses
                                    ? u" UNION SELECT key_hash FROM player_addresses WHERE "_s +
                                          Prefix(u"address"_s, kind)
                                    : QString();
      return u"SELECT p.key_hash, p.last_name, %1, p.first_seen, p.last_seen "
             u"FROM players p WHERE p.key_hash IN ("_s.arg(lastAddress(u"p."_s)) +
             names + u" UNION SELECT key_hash FROM players WHERE "_s + Prefix(u"key_hash"_s, kind) +
             byAddress + u") ORDER BY p.last_seen DESC, p.key_hash LIMIT ?"_s;
    }
    case TStoreSql::SearchNewest: {
      // A short fragment is often common: walking the newest players in the answer's order
      // fills the limit long before a scan of every name would end.
      const QString byAddress =
          addresses ? u" OR EXISTS (SELECT 1 FROM player_addresses a WHERE a.key_hash = "
                      u"p.key_hash AND "_s +
                          Prefix(u"a.address"_s, kind) + u")"_s
                    : QString();
      return u"SELECT p.key_hash, p.last_name, %1, p.first_seen, p.last_seen "
             u"FROM (SELECT key_hash, last_name, %2 AS last_address, first_seen, last_seen "
             u"FROM players ORDER BY last_seen DESC, key_hash LIMIT ?) p WHERE "
             u"EXISTS (SELECT 1 FROM player_names n WHERE n.key_hash = p.key_hash AND "
             u"n.name_folded LIKE ? ESCAPE '!') OR "_s.arg(lastAddress(u"p."_s),
                                                           lastAddress(QString())) +
             Prefix(u"p.key_hash"_s, kind) + byAddress +
             u" ORDER BY p.last_seen DESC, p.key_hash LIMIT ?"_s;
    }
    case TStoreSql::Recent:
      return u"SELECT key_hash, last_name, %1, first_seen, last_seen FROM players "
             u"ORDER BY last_seen DESC, key_hash LIMIT ?"_s.arg(lastAddress(QString()));

    case TStoreSql::InsertAudit:
      return u"INSERT INTO audit_log (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
             u"ON CONFLICT (entry_id) DO NOTHING"_s.arg(kAuditColumns);
    case TStoreSql::InsertBan:
      return u"INSERT INTO ban_ledger (entry_id, key_hash, server, kind, reason, operator_name, "
             u"banned_at) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (entry_id) DO NOTHING"_s;
    case TStoreSql::CloseOlderBan:
      // A new ban of the same key on the same server takes the place of an older open one.
      return u"UPDATE ban_ledger SET closed_at = ?, closed_by = ? WHERE key_hash = ? AND "
             u"server = ? AND closed_at IS NULL AND banned_at < ?"_s;
    case TStoreSql::CloseServerBans:
      return u"UPDATE ban_ledger SET closed_at = ?, closed_by = ? WHERE server = ? AND "
             u"closed_at IS NULL AND banned_at <= ?"_s;
    case TStoreSql::CloseKeyBans:
      return StoreSql(TStoreSql::CloseServerBans, kind) + u" AND key_hash = ?"_s;

    case TStoreSql::Player:
      return u"SELECT key_hash, last_name, %1, first_seen, last_seen FROM players "
             u"WHERE key_hash = ?"_s.arg(lastAddress(QString()));
    case TStoreSql::PlayerNames:
      return SeenValues(u"name"_s, u"player_names"_s);
    case TStoreSql::PlayerAddresses:
      return SeenValues(u"address"_s, u"player_addresses"_s);
    case TStoreSql::PlayerServers:
      return SeenValues(u"server"_s, u"player_servers"_s);
    case TStoreSql::PlayerSessions:
      return u"SELECT server, started, ended FROM player_sessions WHERE key_hash = ? "
             u"ORDER BY started DESC, server"_s;
    case TStoreSql::PlayerAudit:
      return SelectAudit(u"WHERE target_hash = ? ORDER BY at, entry_id"_s);
    case TStoreSql::Ledger:
      return u"SELECT entry_id, key_hash, server, kind, reason, operator_name, banned_at, "
             u"closed_at, closed_by FROM ban_ledger WHERE key_hash = ? "
             u"ORDER BY banned_at, entry_id"_s;
    case TStoreSql::TakeLease: {
      // One statement decides: a new row, or the row of a lease that is ours or has expired.
      // The row of a live lease of another holder is left alone and nothing is returned, so
      // two watchers asking at once never both get it (PostgreSQL's upsert waits for the
      // other's row; SQLite writes one at a time).
      const QString now = DbNow(kind);
      return u"INSERT INTO server_leases AS l (server, holder, expires_at, taken_at) "
             u"VALUES (?, ?, %1 + ?, %1) ON CONFLICT (server) DO UPDATE SET "
             u"holder = excluded.holder, expires_at = excluded.expires_at, "
             u"taken_at = CASE WHEN l.holder = excluded.holder AND l.expires_at > %1 "
             u"THEN l.taken_at ELSE excluded.taken_at END "
             u"WHERE l.holder = excluded.holder OR l.expires_at <= %1 RETURNING holder"_s.arg(now);
    }
    case TStoreSql::ReleaseLeases:
      return u"DELETE FROM server_leases WHERE holder = ?"_s;
    case TStoreSql::ReleaseLease:
      return u"DELETE FROM server_leases WHERE server = ? AND holder = ?"_s;
    case TStoreSql::BeatWatcher:
      return u"INSERT INTO watchers (holder, started_at, beat_at) VALUES (?, %1, %1) "
             u"ON CONFLICT (holder) DO UPDATE SET beat_at = excluded.beat_at"_s.arg(DbNow(kind));
    case TStoreSql::EndWatcher:
      return u"DELETE FROM watchers WHERE holder = ?"_s;
    case TStoreSql::DropWatchers:
      return u"DELETE FROM watchers WHERE beat_at < %1 - ?"_s.arg(DbNow(kind));
    case TStoreSql::LiveWatchers:
      return u"SELECT COUNT(*) FROM watchers WHERE beat_at > %1 - ?"_s.arg(DbNow(kind));
    case TStoreSql::Leases: {
      const QString now = DbNow(kind);
      return u"SELECT server, holder, %1 - taken_at, expires_at - %1 FROM server_leases "
             u"ORDER BY server"_s.arg(now);
    }
    case TStoreSql::InsertFleetBan:
      return u"INSERT INTO fleet_bans (ban_id, key_hash, scope, reason, operator_name, "
             u"banned_at, expires_at) VALUES (?, ?, ?, ?, ?, %1, "
             u"CASE WHEN ? > 0 THEN %2 ELSE NULL END) ON CONFLICT (ban_id) DO NOTHING"_s.arg(
                 DbNow(kind), DbNowPlusSeconds(kind));
    case TStoreSql::FleetBan:
      return SelectFleetBans(kind, u"WHERE b.ban_id = ?"_s);
    case TStoreSql::FleetBans:
      return SelectFleetBans(kind, u"ORDER BY b.banned_at DESC, b.ban_id"_s);
    case TStoreSql::ActiveFleetBans:
      return SelectFleetBans(kind,
                             u"WHERE %1 ORDER BY b.banned_at, b.ban_id"_s.arg(ActiveBan(kind)));
    case TStoreSql::RevokeFleetBans:
      return u"INSERT INTO fleet_ban_revocations (ban_id, revoked_at, operator_name) "
             u"SELECT b.ban_id, %1, CAST(? AS TEXT) FROM fleet_bans b LEFT JOIN "
             u"fleet_ban_revocations r "
             u"ON r.ban_id = b.ban_id WHERE b.key_hash = ? AND (? = '' OR b.scope = ? OR "
             // A group's name matches in any case, as BanScopeCovers reads it.
             u"(b.scope LIKE 'group:%' AND LOWER(b.scope) = LOWER(?))) AND %2 "
             u"ON CONFLICT (ban_id) DO NOTHING"_s.arg(DbNow(kind), ActiveBan(kind));
    case TStoreSql::DropStaleClaims:
      return u"DELETE FROM fleet_enforcements WHERE ban_id = ? AND server = ? AND "
             u"kicked_at IS NULL AND claimed_at < %1 - ?"_s.arg(DbNow(kind));
    case TStoreSql::KickCount:
      return u"SELECT COUNT(*) FROM fleet_enforcements WHERE ban_id = ? AND server = ? AND "
             u"kicked_at IS NOT NULL"_s;
    case TStoreSql::ClaimCount:
      return u"SELECT COUNT(*) FROM fleet_enforcements WHERE ban_id = ? AND server = ?"_s;
    case TStoreSql::InsertClaim:
      // Taken only while the ban is active by the database's clock; two watchers asking for
      // the same sighting meet on the key, and only the first inserts.
      return u"INSERT INTO fleet_enforcements (ban_id, server, player_session, key_hash, "
             u"player_id, holder, claimed_at) SELECT CAST(? AS TEXT), CAST(? AS TEXT), "
             u"CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS INTEGER), CAST(? AS TEXT), %1 "
             u"WHERE EXISTS ("
             u"SELECT 1 FROM fleet_bans b LEFT JOIN fleet_ban_revocations r "
             u"ON r.ban_id = b.ban_id WHERE b.ban_id = ? AND %2) "
             u"ON CONFLICT (ban_id, server, player_session) DO NOTHING"_s.arg(DbNow(kind),
                                                                              ActiveBan(kind));
    case TStoreSql::FinishClaim:
      return u"UPDATE fleet_enforcements SET kicked_at = %1 WHERE ban_id = ? AND server = ? "
             u"AND player_session = ? AND holder = ? AND kicked_at IS NULL"_s.arg(DbNow(kind));
    case TStoreSql::ReleaseClaim:
      return u"DELETE FROM fleet_enforcements WHERE ban_id = ? AND server = ? AND "
             u"player_session = ? AND holder = ? AND kicked_at IS NULL"_s;
    case TStoreSql::InsertDoneClaim:
      return u"INSERT INTO fleet_enforcements (ban_id, server, player_session, key_hash, "
             u"player_id, holder, claimed_at, kicked_at) VALUES (?, ?, ?, ?, ?, ?, %1, %1) "
             u"ON CONFLICT (ban_id, server, player_session) DO NOTHING"_s.arg(DbNow(kind));
    case TStoreSql::InsertNativeBan:
      return u"INSERT INTO fleet_native_bans (server, key_hash, ban_id, holder, pushed_at) "
             u"VALUES (?, ?, ?, ?, %1) ON CONFLICT (server, key_hash, ban_id) DO NOTHING"_s.arg(
                 DbNow(kind));
    case TStoreSql::OpenNativeBans:
      return u"SELECT key_hash, ban_id FROM fleet_native_bans WHERE server = ? AND "
             u"removed_at IS NULL ORDER BY pushed_at, key_hash"_s;
    case TStoreSql::EndedNativeBans:
      return u"SELECT n.key_hash, n.ban_id FROM fleet_native_bans n JOIN fleet_bans b "
             u"ON b.ban_id = n.ban_id LEFT JOIN fleet_ban_revocations r ON r.ban_id = b.ban_id "
             u"WHERE n.server = ? AND n.removed_at IS NULL AND NOT %1 "
             u"ORDER BY n.pushed_at, n.key_hash"_s.arg(ActiveBan(kind));
    case TStoreSql::MarkNativeRemoved:
      return u"UPDATE fleet_native_bans SET removed_at = %1 WHERE server = ? AND key_hash = ? "
             u"AND ban_id = ? AND removed_at IS NULL"_s.arg(DbNow(kind));

    case TStoreSql::InsertAlertRule:
      return u"INSERT INTO alert_rules (rule_id, kind, rule_value, note, amount, rearm, "
             u"operator_name, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, %1)"_s.arg(DbNow(kind));
    case TStoreSql::AlertRules:
      return u"SELECT rule_id, kind, rule_value, note, amount, rearm, operator_name, "
             u"created_at FROM alert_rules ORDER BY created_at, rule_id"_s;
    case TStoreSql::DeleteAlertRule:
      return u"DELETE FROM alert_rules WHERE rule_id = ?"_s;
    case TStoreSql::DeleteRuleEpisodes:
      return u"DELETE FROM alert_episodes WHERE rule_id = ?"_s;
    case TStoreSql::TouchPresence: {
      // One statement: two writers touching the same presence meet on its row, so both get
      // the same start.
      const QString now = DbNow(kind);
      return u"INSERT INTO alert_presences AS p (server, key_hash, started, last_seen) "
             u"VALUES (?, ?, %1, %1) ON CONFLICT (server, key_hash) DO UPDATE SET "
             u"started = CASE WHEN p.last_seen < excluded.last_seen - ? "
             u"THEN excluded.started ELSE p.started END, "
             u"last_seen = CASE WHEN excluded.last_seen > p.last_seen "
             u"THEN excluded.last_seen ELSE p.last_seen END RETURNING started"_s.arg(now);
    }
    case TStoreSql::InsertAlert:
      return u"INSERT INTO alerts (%1) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, %2) "
             u"ON CONFLICT (rule_id, server, subject) DO NOTHING"_s.arg(kAlertColumns, DbNow(kind));
    case TStoreSql::InsertAlertUnlessRecent:
    case TStoreSql::InsertAlertAfter: {
      const QString now = DbNow(kind);
      const QString condition =
          statement == TStoreSql::InsertAlertUnlessRecent
              ? u"NOT EXISTS (SELECT 1 FROM alerts WHERE rule_id = ? AND server = ? AND "
                u"event = ? AND raised_at > %1 - ?)"_s.arg(now)
              : u"EXISTS (SELECT 1 FROM alerts WHERE rule_id = ? AND server = ? AND "
                u"subject = ?)"_s;
      return u"INSERT INTO alerts (%1) SELECT %2%3 WHERE "_s.arg(
                 kAlertColumns, u"CAST(? AS TEXT), "_s.repeated(10), now) +
             condition + u" ON CONFLICT (rule_id, server, subject) DO NOTHING"_s;
    }
    case TStoreSql::OpenEpisode:
      return u"INSERT INTO alert_episodes (rule_id, server, started, ended) "
             u"VALUES (?, ?, %1, NULL) ON CONFLICT DO NOTHING"_s.arg(DbNow(kind));
    case TStoreSql::OpenEpisodeStart:
      return u"SELECT started FROM alert_episodes WHERE rule_id = ? AND server = ? AND "
             u"ended IS NULL"_s;
    case TStoreSql::EndEpisode:
      return u"UPDATE alert_episodes SET ended = %1 WHERE rule_id = ? AND server = ? AND "
             u"ended IS NULL RETURNING started"_s.arg(DbNow(kind));
    case TStoreSql::AlertsSince:
      return u"SELECT %1 FROM alerts WHERE raised_at >= ? ORDER BY raised_at DESC, alert_id"_s.arg(
          kAlertColumns);
    case TStoreSql::InsertWebhook:
      return u"INSERT INTO webhooks (webhook_id, url, format, operator_name, created_at, "
             u"dropped) VALUES (?, ?, ?, ?, %1, 0) ON CONFLICT (url) DO NOTHING"_s.arg(DbNow(kind));
    case TStoreSql::Webhooks:
    case TStoreSql::WebhookByUrl:
      return u"SELECT webhook_id, url, format, operator_name, created_at, disabled_reason, "
             u"disabled_at, dropped FROM webhooks "_s +
             (statement == TStoreSql::Webhooks ? u"ORDER BY created_at, webhook_id"_s
                                               : u"WHERE url = ?"_s);
    case TStoreSql::DeleteWebhook:
      return u"DELETE FROM webhooks WHERE webhook_id = ?"_s;
    case TStoreSql::EnableWebhook:
      return u"UPDATE webhooks SET disabled_reason = NULL, disabled_at = NULL "
             u"WHERE webhook_id = ?"_s;
    case TStoreSql::DisableWebhook:
      return u"UPDATE webhooks SET disabled_reason = ?, disabled_at = %1 "
             u"WHERE webhook_id = ? AND disabled_reason IS NULL"_s.arg(DbNow(kind));
    case TStoreSql::AddWebhookDropped:
      return u"UPDATE webhooks SET dropped = dropped + ? WHERE webhook_id = ?"_s;
    case TStoreSql::BannedAddressKey: {
      const QString now = DbNow(kind);
      return u"SELECT a.key_hash FROM player_addresses a JOIN fleet_bans b "
             u"ON b.key_hash = a.key_hash LEFT JOIN fleet_ban_revocations r "
             u"ON r.ban_id = b.ban_id WHERE a.address = ? AND a.key_hash <> ? AND "
             u"a.last_seen >= %1 - ? AND %2 AND NOT EXISTS (SELECT 1 FROM players p "
             u"WHERE p.key_hash = ? AND p.first_seen < %1 - ?) "
             u"ORDER BY a.last_seen DESC, a.key_hash LIMIT 1"_s.arg(now, ActiveBan(kind));
    }

    case TStoreSql::InsertScheduleJob:
      return u"INSERT INTO schedule_jobs (%1, operator_name, created_at) "
             u"VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, %2) RETURNING job_id"_s.arg(
                 kJobColumns, DbNow(kind));
    case TStoreSql::ScheduleJobs:
      // Then its author, and whether the author may run it now (a team's rule).
      return u"SELECT job_id, %1, operator_name, %2 FROM schedule_jobs ORDER BY job_id"_s.arg(
          kJobColumns, kind == TStoreKind::SQLite
                           ? u"operator_name, 1"_s
                           : u"author_login, CASE WHEN korvane_may_run(author_login) THEN 1 "
                             u"ELSE 0 END"_s);
    case TStoreSql::DeleteScheduleJob:
      return u"DELETE FROM schedule_jobs WHERE job_id = ?"_s;
    case TStoreSql::DeleteJobRequests:
      return u"DELETE FROM schedule_requests WHERE job_id = ?"_s;
    case TStoreSql::InsertRunRequest:
      return u"INSERT INTO schedule_requests (job_id, requested_at, operator_name) "
             u"SELECT job_id, CAST(? AS BIGINT), CAST(? AS TEXT) FROM schedule_jobs WHERE job_id = ? ON CONFLICT DO NOTHING"_s;
    case TStoreSql::RunRequests:
      return u"SELECT q.job_id, q.requested_at FROM schedule_requests q WHERE NOT EXISTS "
             u"(SELECT 1 FROM schedule_runs r WHERE r.job_id = q.job_id AND r.server = ? AND "
             u"r.occurrence = q.requested_at) AND q.requested_at > ? "
             u"ORDER BY q.requested_at, q.job_id"_s;
    case TStoreSql::LastScheduledRuns:
      return u"SELECT job_id, MAX(occurrence) FROM schedule_runs WHERE server = ? AND "
             u"manual = 0 GROUP BY job_id"_s;
    case TStoreSql::FailStaleRuns:
      return u"UPDATE schedule_runs SET status = 'failed', finished_at = ?, result = ? "
             u"WHERE server = ? AND status = 'running' AND started_at < ?"_s;
    case TStoreSql::InsertScheduleRun:
      return u"INSERT INTO schedule_runs (job_id, server, occurrence, manual, holder, status, "
             u"started_at, result) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"_s;
    case TStoreSql::ScheduleRunExists:
      return u"SELECT 1 FROM schedule_runs WHERE job_id = ? AND server = ? AND occurrence = ?"_s;
    case TStoreSql::FinishScheduleRun:
      return u"UPDATE schedule_runs SET status = ?, finished_at = ?, result = ? "
             u"WHERE job_id = ? AND server = ? AND occurrence = ? AND status = 'running'"_s;
    case TStoreSql::InsertWarningClaim:
      return u"INSERT INTO schedule_warnings (job_id, server, occurrence, minutes, claimed_at) "
             u"VALUES (?, ?, ?, ?, ?) ON CONFLICT DO NOTHING"_s;
    case TStoreSql::LastRuns:
      return u"SELECT r.job_id, r.server, r.occurrence, r.manual, r.holder, r.status, "
             u"r.started_at, r.result, r.finished_at FROM schedule_runs r WHERE r.occurrence = "
             u"(SELECT MAX(o.occurrence) FROM schedule_runs o WHERE o.job_id = r.job_id AND "
             u"o.server = r.server) ORDER BY r.job_id, r.server"_s;

    case TStoreSql::DbNow:
      return u"SELECT "_s + DbNow(kind);
    case TStoreSql::InsertSample:
      return u"INSERT INTO population_minutes (server, minute, players, max_players, up) "
             u"VALUES (?, ?, ?, ?, ?) ON CONFLICT (server, minute) DO NOTHING"_s;
    case TStoreSql::RollUpHour:
      // Anew, not added to: an hour rolled up twice, or by two watchers at once, is the same.
      return u"INSERT INTO population_hours (server, hour, samples, up_samples, players_min, "
             u"players_sum, players_max, max_players) SELECT server, CAST(? AS BIGINT), "
             u"COUNT(*), SUM(up), MIN(players), SUM(players), MAX(players), MAX(max_players) "
             u"FROM population_minutes WHERE minute >= ? AND minute < ? GROUP BY server "
             u"ON CONFLICT (server, hour) DO UPDATE SET samples = excluded.samples, "
             u"up_samples = excluded.up_samples, players_min = excluded.players_min, "
             u"players_sum = excluded.players_sum, players_max = excluded.players_max, "
             u"max_players = excluded.max_players"_s;
    case TStoreSql::NextUnrolledMinute:
      return u"SELECT MIN(minute) FROM population_minutes WHERE minute >= "_s + RolledUpTo();
    case TStoreSql::OldestMinute:
      return u"SELECT MIN(minute) FROM population_minutes"_s;
    case TStoreSql::DeleteHourMinutes:
      return u"DELETE FROM population_minutes WHERE minute >= ? AND minute < ?"_s;
    case TStoreSql::DeleteOldHours:
      return u"DELETE FROM population_hours WHERE hour < ? AND (server, hour) IN "
             u"(SELECT server, hour FROM population_hours WHERE hour < ? ORDER BY hour LIMIT ?)"_s;
    case TStoreSql::PopulationMinutes:
    case TStoreSql::PopulationMinutesAll:
    case TStoreSql::PopulationHours:
    case TStoreSql::PopulationHoursAll:
    case TStoreSql::PopulationHoursByServer:
      return PopulationSelect(statement, kind);

    case TStoreSql::AuditSince:
      return SelectAudit(u"WHERE at >= ? ORDER BY at, entry_id"_s);
    case TStoreSql::AuditSinceOnServer:
      return SelectAudit(u"WHERE at >= ? AND server = ? ORDER BY at, entry_id"_s);

    case TStoreSql::WalMode:
      return u"PRAGMA journal_mode=WAL"_s;
    case TStoreSql::CacheSize:
      // A search over a million players reads index pages all over a file of a gigabyte;
      // SQLite's own 2 MB would read most of them from the system again each time.
      return u"PRAGMA cache_size=-65536"_s;
    case TStoreSql::SynchronousFull:
      // A commit is on disk when it returns, so a crash or a power cut loses nothing committed.
      return u"PRAGMA synchronous=FULL"_s;
    case TStoreSql::MaxPageCount:
      return u"PRAGMA max_page_count=%1"_s;
    case TStoreSql::QuietNotices:
      return u"SET client_min_messages TO WARNING"_s;
    case TStoreSql::ReadOnly:
      return kind == TStoreKind::SQLite ? u"PRAGMA query_only=ON"_s
                                        : u"SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"_s;
    case TStoreSql::Begin:
      // IMMEDIATE takes SQLite's write lock at once: two writers that both read first and then
      // wanted to write would otherwise fail instead of waiting their turn.
      return kind == TStoreKind::SQLite ? u"BEGIN IMMEDIATE"_s : u"BEGIN"_s;
    case TStoreSql::Commit:
      return u"COMMIT"_s;
    case TStoreSql::Rollback:
      return u"ROLLBACK"_s;

    case TStoreSql::MigrationLock:
      return u"SELECT pg_advisory_xact_lock(%1)"_s.arg(kMigrationLock);
    case TStoreSql::TrigramExtension:
      return u"CREATE EXTENSION IF NOT EXISTS pg_trgm"_s;
    case TStoreSql::CreateVersionTable:
      return u"CREATE TABLE IF NOT EXISTS store_version (version INTEGER NOT NULL)"_s;
    case TStoreSql::ReadVersion:
      return u"SELECT MAX(version) FROM store_version"_s;
    case TStoreSql::ClearVersion:
      return u"DELETE FROM store_version"_s;
    case TStoreSql::WriteVersion:
      return u"INSERT INTO store_version (version) VALUES (%1)"_s.arg(kStoreSchemaVersion);

    case TStoreSql::ListenerHeartbeat:
      return u"SELECT pg_backend_pid()"_s;

    case TStoreSql::VersionTableExists:
      return kind == TStoreKind::SQLite
                 ? u"SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND "
                   u"name = 'store_version'"_s
                 : u"SELECT CASE WHEN to_regclass('store_version') IS NULL THEN 0 ELSE 1 END"_s;
    case TStoreSql::StoreOwner:
      return u"SELECT pg_get_userbyid(relowner), pg_has_role(relowner, 'USAGE') FROM pg_class "
             u"WHERE oid = 'store_version'::regclass"_s;
    case TStoreSql::TeamIdentity:
      return u"SELECT login, role, store_owner, ban_limit FROM korvane_identity()"_s;
    case TStoreSql::RecordPlayers:
      return u"SELECT korvane_record_players(CAST(? AS json))"_s;
    case TStoreSql::RecordAddresses:
      return u"SELECT korvane_record_addresses(CAST(? AS json))"_s;
    case TStoreSql::TeamLogin:
      return u"SELECT 1 FROM pg_roles WHERE rolname = ? AND rolcanlogin"_s;
    case TStoreSql::TeamGrant:
      return u"SELECT korvane_team_grant(CAST(? AS TEXT), CAST(? AS TEXT))"_s;
    case TStoreSql::TeamRevoke:
      return u"SELECT korvane_team_revoke(CAST(? AS TEXT))"_s;
    case TStoreSql::TeamMembers:
      return u"SELECT login, role, store_owner FROM korvane_team_members()"_s;
    case TStoreSql::SetBanLimit:
      return u"UPDATE team_settings SET moderator_ban_limit_seconds = ?"_s;
  }
  return {};
}

namespace {
// LIKE with '!' as its escape: the text's own % and _ match themselves.
QString LikeEscaped(const QString& text) {
  QString escaped;
  escaped.reserve(text.size());
  for (const QChar c : text) {
    if (c == u'!' || c == u'%' || c == u'_') escaped += u'!';
    escaped += c;
  }
  return escaped;
}

// The least text greater than every text that begins with `prefix` (code point order, which
// is SQLite's byte order of UTF-8).
QString PrefixEnd(const QString& prefix) {
  if (prefix.isEmpty() || prefix.back().unicode() == 0xFFFF) return prefix + QChar(0xFFFF);
  QString end = prefix;
  end.back() = QChar(prefix.back().unicode() + 1);
  return end;
}

// An FTS5 phrase: the text as it is, between quotes.
QString Phrase(const QString& text) {
  return u"\""_s + QString(text).replace(u"\""_s, u"\"\""_s) + u"\""_s;
}
}  // namespace

TSearchQuery SearchQuery(const QString& text, int limit, TStoreKind kind, bool addresses) {
  // Key hashes are lower-case hex as the servers list them.
  const QString hash = text.toLower();
  const QString folded = text.toCaseFolded();
  // A trigram index finds only what holds a trigram of the fragment.
  const bool isShort = folded.toUcs4().size() < 3;
  TSearchQuery query{isShort ? TStoreSql::SearchShort : TStoreSql::Search, {}};
  QVariantList& values = query.values;
  if (kind == TStoreKind::SQLite && !isShort) values << Phrase(folded);
  values << u"%"_s + LikeEscaped(folded) + u"%"_s;
  if (kind == TStoreKind::SQLite) {
    values << hash << PrefixEnd(hash);
    if (addresses) values << text << PrefixEnd(text);
  } else {
    values << LikeEscaped(hash) + u"%"_s;
    if (addresses) values << LikeEscaped(text) + u"%"_s;
  }
  values << limit;
  if (isShort) query.newest = limit * kNewestPerHit;
  return query;
}
