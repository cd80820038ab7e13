#include "store/storedatabase.h"

#include "config/programfolders.h"
#include "store/storesql.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>

using namespace Qt::StringLiterals;

namespace {
constexpr QFile::Permissions kPrivateFolder =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;

QString Reason(const QSqlError& error) {
  const QString text = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
  return text.simplified();
}

bool Run(QSqlQuery& query, QString* error) {
  if (query.exec()) return true;
  *error = Reason(query.lastError());
  return false;
}

bool RunText(const QSqlDatabase& db, const QString& sql, QString* error) {
  QSqlQuery query(db);
  if (query.exec(sql)) return true;
  *error = Reason(query.lastError());
  return false;
}

// Columns are NOT NULL; a null QString would be bound as NULL.
QVariant Text(const QString& text) {
  return text.isNull() ? QVariant(QString(u""_s)) : QVariant(text);
}

QVariant Ms(const QDateTime& time) {
  return time.isValid() ? QVariant(qlonglong(time.toMSecsSinceEpoch()))
                        : QVariant(QMetaType::fromType<qlonglong>());
}

QDateTime Time(const QVariant& value) {
  return value.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

void Bind(QSqlQuery& query, const QVariantList& values) {
  for (int i = 0; i < values.size(); ++i) query.bindValue(i, values[i]);
}

// Creates the folder (owner only) and the empty file (owner only) before SQLite opens it, so
// the file, and its -wal and -shm files that SQLite gives the file's mode, are never readable
// by others. An existing file that others can read is made private.
bool PrepareFile(const QString& path, QString* error) {
  const QFileInfo info(path);
  const QString folder = info.absolutePath();
  if (!QFileInfo(folder).isDir()) {
    if (!QDir().mkpath(folder)) {
      *error = u"Unable to create the folder %1"_s.arg(folder);
      return false;
    }
    QFile::setPermissions(folder, kPrivateFolder);
  }
  if (info.exists()) {
    if (info.isDir()) {
      *error = u"%1 is a folder"_s.arg(path);
      return false;
    }
    KeepToOwner(path);
    return true;
  }
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, kPrivateFile)) {
    // Another program opening the same new store made it meanwhile.
    if (QFileInfo(path).isFile()) {
      KeepToOwner(path);
      return true;
    }
    *error = u"Unable to create %1: %2"_s.arg(path, file.errorString());
    return false;
  }
  return true;
}

// An entry that came without an id is stored as a new one.
QString IdOf(const QString& id) {
  return id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : id;
}

TPlayerSummary SummaryOf(const QSqlQuery& query) {
  return {query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
          Time(query.value(3)), Time(query.value(4))};
}

// An audit entry as TStoreSql's audit statements select it.
TAuditEntry AuditOf(const QSqlQuery& query) {
  return {query.value(0).toString(), Time(query.value(1)),      query.value(2).toString(),
          query.value(3).toString(), query.value(4).toString(), query.value(5).toString(),
          query.value(6).toString(), query.value(7).toString()};
}
}  // namespace

struct TStoreDatabase::TStatements {
  explicit TStatements(const QSqlDatabase& db)
      : upsertPlayer(db),
        upsertName(db),
        upsertAddress(db),
        upsertServer(db),
        nearSessions(db),
        insertSession(db),
        updateSession(db),
        deleteSession(db),
        upsertPlayers(db),
        upsertNames(db),
        upsertAddresses(db),
        upsertServers(db),
        nearSessionsOf(db),
        deleteSessions(db),
        insertSessions(db) {}

  bool Prepare(TStoreKind kind, QString* error) {
    const std::pair<QSqlQuery*, TStoreSql> all[] = {
        {&upsertPlayer, TStoreSql::UpsertPlayer},   {&upsertName, TStoreSql::UpsertName},
        {&upsertAddress, TStoreSql::UpsertAddress}, {&upsertServer, TStoreSql::UpsertServer},
        {&nearSessions, TStoreSql::NearSessions},   {&insertSession, TStoreSql::InsertSession},
        {&updateSession, TStoreSql::UpdateSession}, {&deleteSession, TStoreSql::DeleteSession},
    };
    for (const auto& [query, statement] : all) {
      if (!query->prepare(StoreSql(statement, kind))) {
        *error = Reason(query->lastError());
        return false;
      }
    }
    nearSessions.setForwardOnly(true);
    if (kind != TStoreKind::PostgreSQL) return true;
    const std::pair<QSqlQuery*, TStoreSql> sets[] = {
        {&upsertPlayers, TStoreSql::UpsertPlayers},
        {&upsertNames, TStoreSql::UpsertNames},
        {&upsertAddresses, TStoreSql::UpsertAddresses},
        {&upsertServers, TStoreSql::UpsertServers},
        {&nearSessionsOf, TStoreSql::NearSessionsOf},
        {&deleteSessions, TStoreSql::DeleteSessions},
        {&insertSessions, TStoreSql::InsertSessions},
    };
    for (const auto& [query, statement] : sets) {
      if (!query->prepare(StoreSql(statement, kind))) {
        *error = Reason(query->lastError());
        return false;
      }
    }
    nearSessionsOf.setForwardOnly(true);
    setBased = true;
    return true;
  }

  QSqlQuery upsertPlayer;
  QSqlQuery upsertName;
  QSqlQuery upsertAddress;
  QSqlQuery upsertServer;
  QSqlQuery nearSessions;
  QSqlQuery insertSession;
  QSqlQuery updateSession;
  QSqlQuery deleteSession;
  // PostgreSQL: a transaction's sightings in a few statements, each one round trip.
  QSqlQuery upsertPlayers;
  QSqlQuery upsertNames;
  QSqlQuery upsertAddresses;
  QSqlQuery upsertServers;
  QSqlQuery nearSessionsOf;
  QSqlQuery deleteSessions;
  QSqlQuery insertSessions;
  bool setBased = false;
};

// The search statements, each prepared on first use and kept, on SQLite: preparing costs
// about as much as an indexed search. PostgreSQL plans each search for its values, which is
// how its prefix conditions find their indexes, so there each search is prepared anew.
struct TStoreDatabase::TSearches {
  explicit TSearches(const QSqlDatabase& db) : m_db(db) {}

  QSqlQuery* Get(TStoreSql statement, TStoreKind kind, QString* error) {
    if (kind == TStoreKind::PostgreSQL) m_prepared.clear();
    auto found = m_prepared.find(statement);
    if (found != m_prepared.end()) return &found->second;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(StoreSql(statement, kind))) {
      *error = Reason(query.lastError());
      return nullptr;
    }
    return &m_prepared.emplace(statement, std::move(query)).first->second;
  }

 private:
  QSqlDatabase m_db;
  std::map<TStoreSql, QSqlQuery> m_prepared;
};

TStoreDatabase::TStoreDatabase(const TStoreLocation& location, const TStoreOptions& options)
    : m_location(location), m_options(options) {
  static std::atomic<int> counter{0};
  m_connectionName = u"korvane-store-%1"_s.arg(++counter);
}

TStoreDatabase::~TStoreDatabase() {
  m_statements.reset();
  m_searches.reset();
  {
    QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
    if (db.isValid()) db.close();
  }
  if (QSqlDatabase::contains(m_connectionName)) QSqlDatabase::removeDatabase(m_connectionName);
}

bool TStoreDatabase::IsOpen() const {
  return QSqlDatabase::database(m_connectionName, false).isOpen();
}

bool TStoreDatabase::Open(QString* error) {
  const bool sqlite = m_location.kind == TStoreKind::SQLite;
  const QString driver = sqlite ? u"QSQLITE"_s : u"QPSQL"_s;
  if (!QSqlDatabase::isDriverAvailable(driver)) {
    *error = sqlite ? u"the Qt SQLite driver is not installed (libqt6sql6-sqlite)"_s
                    : u"the Qt PostgreSQL driver is not installed (libqt6sql6-psql)"_s;
    return false;
  }
  if (sqlite && !PrepareFile(m_location.filePath, error)) return false;

  QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_connectionName);
  if (sqlite) {
    db.setDatabaseName(m_location.filePath);
    db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(m_options.busyTimeoutMs));
  } else {
    // No password: libpq reads PGPASSWORD or ~/.pgpass itself.
    db.setHostName(m_location.host);
    db.setPort(m_location.port);
    db.setUserName(m_location.user);
    db.setDatabaseName(m_location.database);
    QString options = u"connect_timeout=%1"_s.arg(m_options.connectTimeoutSeconds);
    if (!m_location.sslMode.isEmpty()) options += u";sslmode="_s + m_location.sslMode;
    db.setConnectOptions(options);
  }
  if (!db.open()) {
    *error = Reason(db.lastError());
    return false;
  }
  const TStoreKind kind = m_location.kind;
  if (sqlite) {
    QSqlQuery mode(db);
    // Another program setting up the same new file holds it for a moment, and the change of
    // journal mode does not wait on the busy timeout: it is asked again until then.
    QElapsedTimer waited;
    waited.start();
    while (!mode.exec(StoreSql(TStoreSql::WalMode, kind)) || !mode.next()) {
      if (mode.lastError().nativeErrorCode() != u"5"_s ||
          waited.elapsed() >= m_options.busyTimeoutMs) {
        *error = Reason(mode.lastError());
        return false;
      }
      QThread::msleep(10);
    }
    if (mode.value(0).toString().compare(u"wal"_s, Qt::CaseInsensitive) != 0) {
      *error = u"%1 cannot be put in WAL mode"_s.arg(m_location.filePath);
      return false;
    }
    mode.finish();
    if (!RunText(db, StoreSql(TStoreSql::SynchronousFull, kind), error) ||
        !RunText(db, StoreSql(TStoreSql::CacheSize, kind), error))
      return false;
    if (m_options.sqliteMaxPageCount > 0 &&
        !RunText(db, StoreSql(TStoreSql::MaxPageCount, kind).arg(m_options.sqliteMaxPageCount),
                 error))
      return false;
  }
  if (!sqlite && !RunText(db, StoreSql(TStoreSql::QuietNotices, kind), error)) return false;
  if (!Migrate(error)) return false;
  if (ReadOnly()) return RunText(db, StoreSql(TStoreSql::ReadOnly, kind), error);
  m_statements = std::make_unique<TStatements>(db);
  return m_statements->Prepare(m_location.kind, error);
}

bool TStoreDatabase::Begin(QString* error) {
  return RunText(QSqlDatabase::database(m_connectionName, false),
                 StoreSql(TStoreSql::Begin, m_location.kind), error);
}

void TStoreDatabase::Rollback() {
  QString ignored;
  RunText(QSqlDatabase::database(m_connectionName, false),
          StoreSql(TStoreSql::Rollback, m_location.kind), &ignored);
}

bool TStoreDatabase::Migrate(QString* error) {
  const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
  const TStoreKind kind = m_location.kind;
  if (!Begin(error)) return false;
  auto fail = [this] {
    Rollback();
    return false;
  };
  if (kind == TStoreKind::PostgreSQL &&
      !RunText(db, StoreSql(TStoreSql::MigrationLock, kind), error))
    return fail();
  if (!RunText(db, StoreSql(TStoreSql::CreateVersionTable, kind), error)) return fail();
  QSqlQuery read(db);
  if (!read.exec(StoreSql(TStoreSql::ReadVersion, kind)) || !read.next()) {
    *error = Reason(read.lastError());
    return fail();
  }
  m_version = read.value(0).isNull() ? 0 : read.value(0).toInt();
  read.finish();
  if (m_version > kStoreSchemaVersion) {
    Rollback();
    m_readOnlyReason =
        u"The player store %1 was made by a newer Korvane (schema version %2; this one knows "
        u"up to %3), so it is open read-only and nothing new is recorded."_s
            .arg(m_location.Display())
            .arg(m_version)
            .arg(kStoreSchemaVersion);
    return true;
  }
  if (m_version == kStoreSchemaVersion) {
    Rollback();
    return true;
  }
  for (int version = m_version + 1; version <= kStoreSchemaVersion; ++version) {
    for (const QString& statement : StoreMigration(version, kind)) {
      if (RunText(db, statement, error)) continue;
      if (statement == StoreSql(TStoreSql::TrigramExtension, kind))
        *error =
            u"the player search needs PostgreSQL's pg_trgm extension in the database %1, and "
            u"this user cannot create it (%2); a database administrator creates it once, "
            u"connected to that database: CREATE EXTENSION pg_trgm;"_s.arg(m_location.database,
                                                                           *error);
      return fail();
    }
  }
  if (!RunText(db, StoreSql(TStoreSql::ClearVersion, kind), error) ||
      !RunText(db, StoreSql(TStoreSql::WriteVersion, kind), error) ||
      !RunText(db, StoreSql(TStoreSql::Commit, kind), error))
    return fail();
  m_version = kStoreSchemaVersion;
  return true;
}

bool TStoreDatabase::Write(const QList<TStoreEvent>& events, QString* error) {
  if (ReadOnly()) {
    *error = m_readOnlyReason;
    return false;
  }
  if (!m_statements) {
    *error = u"the store is not open"_s;
    return false;
  }
  if (!Begin(error)) return false;
  bool ok = WriteSightings(events, error);
  for (qsizetype i = 0; ok && i < events.size(); ++i) ok = WriteOther(events[i], error);
  if (ok)
    ok = RunText(QSqlDatabase::database(m_connectionName, false),
                 StoreSql(TStoreSql::Commit, m_location.kind), error);
  if (!ok) Rollback();
  return ok;
}

bool TStoreDatabase::WriteSightings(const QList<TStoreEvent>& events, QString* error) {
  struct TSighting {
    const TSeenPlayer* row;
    const QString* server;
    qint64 at;
  };
  std::vector<TSighting> sightings;
  for (const TStoreEvent& event : events) {
    const auto* list = std::get_if<TPlayerListSeen>(&event);
    if (!list) continue;
    const qint64 at = list->at.toMSecsSinceEpoch();
    for (const TSeenPlayer& row : list->players)
      if (!row.keyHash.isEmpty()) sightings.push_back({&row, &list->server, at});
  }
  // Every writer takes the players' rows in the same order, so two of them writing the same
  // players wait for each other instead of deadlocking (PostgreSQL locks the row it upserts).
  std::stable_sort(sightings.begin(), sightings.end(), [](const TSighting& a, const TSighting& b) {
    return a.row->keyHash < b.row->keyHash;
  });
  TStatements& s = *m_statements;
  if (s.setBased) {
    std::vector<TSightingRow> rows;
    rows.reserve(sightings.size());
    for (const TSighting& sighting : sightings)
      rows.push_back({sighting.row->keyHash, sighting.row->name,
                      AddressWithoutPort(sighting.row->address), *sighting.server, sighting.at});
    return WriteSightingsAtOnce(rows, error);
  }
  for (const TSighting& sighting : sightings) {
    const QString& key = sighting.row->keyHash;
    const QVariant at = qlonglong(sighting.at);
    const QString address = AddressWithoutPort(sighting.row->address);
    Bind(s.upsertPlayer, {key, at, at, Text(sighting.row->name), Text(address)});
    if (!Run(s.upsertPlayer, error)) return false;
    Bind(s.upsertName,
         {key, Text(sighting.row->name), Text(sighting.row->name.toCaseFolded()), at, at});
    if (!Run(s.upsertName, error)) return false;
    if (!address.isEmpty()) {
      Bind(s.upsertAddress, {key, address, at, at});
      if (!Run(s.upsertAddress, error)) return false;
    }
    Bind(s.upsertServer, {key, Text(*sighting.server), at, at});
    if (!Run(s.upsertServer, error)) return false;
    if (!MergeSession(key, *sighting.server, sighting.at, error)) return false;
  }
  return true;
}

namespace {
// The first and last time of what a set of sightings saw, and what the latest of them saw.
struct TSeen {
  qint64 first = 0;
  qint64 last = 0;
  QString name;
  QString address;
};

// Adds a sighting; of sightings at the same time the later one wins, as when written one by one.
void See(TSeen* seen, bool isNew, qint64 at, const QString& name = {},
         const QString& address = {}) {
  if (isNew) {
    *seen = {at, at, name, address};
    return;
  }
  seen->first = std::min(seen->first, at);
  if (at >= seen->last) {
    seen->last = at;
    seen->name = name;
    seen->address = address;
  }
}

QString Json(const QJsonArray& rows) {
  return QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact));
}

bool RunJson(QSqlQuery& query, const QJsonArray& rows, QString* error) {
  if (rows.isEmpty()) return true;
  query.bindValue(0, Json(rows));
  return Run(query, error);
}

// What one sighting does to a player's sessions on one server (started -> ended), as
// MergeSession does it in the database.
void MergeInto(std::map<qint64, qint64>* sessions, qint64 at, qint64 gap) {
  qint64 started = at;
  qint64 ended = at;
  std::vector<qint64> near;
  for (auto it = sessions->begin(); it != sessions->end() && it->first <= at + gap; ++it) {
    if (it->second < at - gap) continue;
    near.push_back(it->first);
    started = std::min(started, it->first);
    ended = std::max(ended, it->second);
  }
  for (const qint64 from : near) sessions->erase(from);
  (*sessions)[started] = ended;
}
}  // namespace

// Each table's rows merged by key first (one statement may not change a row twice), then one
// statement per table; sessions are read for every player at once, merged here as one
// sighting after another would merge them, and what changed is deleted and written anew.
bool TStoreDatabase::WriteSightingsAtOnce(const std::vector<TSightingRow>& rows, QString* error) {
  TStatements& s = *m_statements;
  std::map<QString, TSeen> players;
  std::map<std::pair<QString, QString>, TSeen> names;
  std::map<std::pair<QString, QString>, TSeen> addresses;
  std::map<std::pair<QString, QString>, TSeen> servers;
  std::map<std::pair<QString, QString>, std::vector<qint64>> times;
  for (const TSightingRow& row : rows) {
    auto [player, newPlayer] = players.try_emplace(row.key);
    See(&player->second, newPlayer, row.at, Text(row.name).toString(), row.address);
    auto [name, newName] = names.try_emplace({row.key, Text(row.name).toString()});
    See(&name->second, newName, row.at);
    if (!row.address.isEmpty()) {
      auto [address, newAddress] = addresses.try_emplace({row.key, row.address});
      See(&address->second, newAddress, row.at);
    }
    auto [server, newServer] = servers.try_emplace({row.key, Text(row.server).toString()});
    See(&server->second, newServer, row.at);
    times[{row.key, Text(row.server).toString()}].push_back(row.at);
  }

  QJsonArray json;
  for (const auto& [key, seen] : players)
    json.append(QJsonObject{{u"k"_s, key},
                            {u"f"_s, seen.first},
                            {u"l"_s, seen.last},
                            {u"n"_s, seen.name},
                            {u"a"_s, seen.address}});
  if (!RunJson(s.upsertPlayers, json, error)) return false;
  json = {};
  for (const auto& [key, seen] : names)
    json.append(QJsonObject{{u"k"_s, key.first},
                            {u"n"_s, key.second},
                            {u"c"_s, key.second.toCaseFolded()},
                            {u"f"_s, seen.first},
                            {u"l"_s, seen.last}});
  if (!RunJson(s.upsertNames, json, error)) return false;
  for (auto [table, query] :
       {std::pair{&addresses, &s.upsertAddresses}, std::pair{&servers, &s.upsertServers}}) {
    json = {};
    for (const auto& [key, seen] : *table)
      json.append(QJsonObject{
          {u"k"_s, key.first}, {u"n"_s, key.second}, {u"f"_s, seen.first}, {u"l"_s, seen.last}});
    if (!RunJson(*query, json, error)) return false;
  }

  const qint64 gap = qint64(m_options.sessionGapSeconds) * 1000;
  json = {};
  for (const auto& [key, at] : times) {
    const auto [low, high] = std::minmax_element(at.begin(), at.end());
    json.append(QJsonObject{
        {u"k"_s, key.first}, {u"v"_s, key.second}, {u"lo"_s, *low - gap}, {u"hi"_s, *high + gap}});
  }
  std::map<std::pair<QString, QString>, std::map<qint64, qint64>> before;
  if (!json.isEmpty()) {
    s.nearSessionsOf.bindValue(0, Json(json));
    if (!Run(s.nearSessionsOf, error)) return false;
    while (s.nearSessionsOf.next())
      before[{s.nearSessionsOf.value(0).toString(), s.nearSessionsOf.value(1).toString()}]
            [s.nearSessionsOf.value(2).toLongLong()] = s.nearSessionsOf.value(3).toLongLong();
    s.nearSessionsOf.finish();
  }
  QJsonArray gone;
  QJsonArray added;
  for (const auto& [key, at] : times) {
    const std::map<qint64, qint64>& old = before[key];
    std::map<qint64, qint64> now = old;
    for (const qint64 t : at) MergeInto(&now, t, gap);
    for (const auto& [started, ended] : old) {
      const auto kept = now.find(started);
      if (kept == now.end() || kept->second != ended)
        gone.append(QJsonObject{{u"k"_s, key.first}, {u"v"_s, key.second}, {u"t"_s, started}});
    }
    for (const auto& [started, ended] : now) {
      const auto was = old.find(started);
      if (was == old.end() || was->second != ended)
        added.append(QJsonObject{
            {u"k"_s, key.first}, {u"v"_s, key.second}, {u"t"_s, started}, {u"e"_s, ended}});
    }
  }
  return RunJson(s.deleteSessions, gone, error) && RunJson(s.insertSessions, added, error);
}

// A sighting within the gap of a session of the same player and server belongs to it; one
// that bridges two sessions (written late by another writer) joins them.
bool TStoreDatabase::MergeSession(const QString& keyHash, const QString& server, qint64 at,
                                  QString* error) {
  TStatements& s = *m_statements;
  const qint64 gap = qint64(m_options.sessionGapSeconds) * 1000;
  Bind(s.nearSessions, {keyHash, Text(server), qlonglong(at - gap), qlonglong(at + gap)});
  if (!Run(s.nearSessions, error)) return false;
  std::vector<std::pair<qint64, qint64>> near;
  while (s.nearSessions.next())
    near.emplace_back(s.nearSessions.value(0).toLongLong(), s.nearSessions.value(1).toLongLong());
  s.nearSessions.finish();
  if (near.empty()) {
    Bind(s.insertSession, {keyHash, Text(server), qlonglong(at), qlonglong(at)});
    return Run(s.insertSession, error);
  }
  qint64 started = at;
  qint64 ended = at;
  for (const auto& [from, to] : near) {
    started = std::min(started, from);
    ended = std::max(ended, to);
  }
  for (size_t i = 1; i < near.size(); ++i) {
    Bind(s.deleteSession, {keyHash, Text(server), qlonglong(near[i].first)});
    if (!Run(s.deleteSession, error)) return false;
  }
  if (started == near.front().first && ended == near.front().second) return true;
  Bind(s.updateSession, {qlonglong(started), qlonglong(ended), keyHash, Text(server),
                         qlonglong(near.front().first)});
  return Run(s.updateSession, error);
}

bool TStoreDatabase::WriteOther(const TStoreEvent& event, QString* error) {
  const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
  const TStoreKind kind = m_location.kind;
  QSqlQuery query(db);
  if (const auto* entry = std::get_if<TAuditEntry>(&event)) {
    query.prepare(StoreSql(TStoreSql::InsertAudit, kind));
    Bind(query, {IdOf(entry->id), Ms(entry->at), Text(entry->server), Text(entry->operatorName),
                 Text(entry->command), Text(entry->targetHash), Text(entry->targetName),
                 Text(entry->result)});
    return Run(query, error);
  }
  if (const auto* ban = std::get_if<TBanRecord>(&event)) {
    query.prepare(StoreSql(TStoreSql::InsertBan, kind));
    Bind(query, {IdOf(ban->id), Text(ban->keyHash), Text(ban->server), Text(ban->kind),
                 Text(ban->reason), Text(ban->operatorName), Ms(ban->at)});
    if (!Run(query, error)) return false;
    // A new ban of the same key on the same server takes the place of an older open one.
    QSqlQuery close(db);
    close.prepare(StoreSql(TStoreSql::CloseOlderBan, kind));
    Bind(close, {Ms(ban->at), Text(ban->operatorName), Text(ban->keyHash), Text(ban->server),
                 Ms(ban->at)});
    return Run(close, error);
  }
  if (const auto* unban = std::get_if<TBanClose>(&event)) {
    QVariantList values{Ms(unban->at), Text(unban->operatorName), Text(unban->server),
                        Ms(unban->at)};
    if (!unban->keyHash.isEmpty()) values << unban->keyHash;
    query.prepare(StoreSql(
        unban->keyHash.isEmpty() ? TStoreSql::CloseServerBans : TStoreSql::CloseKeyBans, kind));
    Bind(query, values);
    return Run(query, error);
  }
  return true;
}

std::optional<QList<TPlayerSummary>> TStoreDatabase::Search(const QString& text, int limit,
                                                            QString* error) {
  if (!m_searches)
    m_searches = std::make_unique<TSearches>(QSqlDatabase::database(m_connectionName, false));
  const QString trimmed = text.trimmed();
  const TSearchQuery search = trimmed.isEmpty() ? TSearchQuery{TStoreSql::Recent, {limit}}
                                                : SearchQuery(trimmed, limit, m_location.kind);
  auto run = [&](TStoreSql statement,
                 const QVariantList& values) -> std::optional<QList<TPlayerSummary>> {
    QSqlQuery* query = m_searches->Get(statement, m_location.kind, error);
    if (!query) return std::nullopt;
    Bind(*query, values);
    if (!Run(*query, error)) return std::nullopt;
    QList<TPlayerSummary> found;
    while (query->next()) found.append(SummaryOf(*query));
    query->finish();
    return found;
  };
  if (search.newest > 0) {
    std::optional<QList<TPlayerSummary>> newest =
        run(TStoreSql::SearchNewest, QVariantList{search.newest} + search.values);
    if (!newest || newest->size() >= limit) return newest;
  }
  return run(search.statement, search.values);
}

std::optional<TPlayerDetails> TStoreDatabase::Details(const QString& keyHash, QString* error) {
  const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
  const TStoreKind kind = m_location.kind;
  TPlayerDetails details;
  QSqlQuery query(db);
  query.setForwardOnly(true);
  query.prepare(StoreSql(TStoreSql::Player, kind));
  Bind(query, {keyHash});
  if (!Run(query, error)) return std::nullopt;
  if (query.next()) {
    details.found = true;
    details.summary = SummaryOf(query);
  }
  const std::pair<TStoreSql, QList<TSeenValue>*> seen[] = {
      {TStoreSql::PlayerNames, &details.names},
      {TStoreSql::PlayerAddresses, &details.addresses},
      {TStoreSql::PlayerServers, &details.servers},
  };
  for (const auto& [select, values] : seen) {
    query.prepare(StoreSql(select, kind));
    Bind(query, {keyHash});
    if (!Run(query, error)) return std::nullopt;
    while (query.next())
      values->append({query.value(0).toString(), Time(query.value(1)), Time(query.value(2))});
  }
  query.prepare(StoreSql(TStoreSql::PlayerSessions, kind));
  Bind(query, {keyHash});
  if (!Run(query, error)) return std::nullopt;
  while (query.next())
    details.sessions.append(
        {query.value(0).toString(), Time(query.value(1)), Time(query.value(2))});
  query.finish();

  std::optional<QList<TBanLedgerEntry>> ledger = Ledger(keyHash, error);
  if (!ledger) return std::nullopt;
  details.ledger = *ledger;
  QSqlQuery audit(db);
  audit.setForwardOnly(true);
  audit.prepare(StoreSql(TStoreSql::PlayerAudit, kind));
  Bind(audit, {keyHash});
  if (!Run(audit, error)) return std::nullopt;
  while (audit.next()) details.audit.append(AuditOf(audit));
  return details;
}

std::optional<QList<TAuditEntry>> TStoreDatabase::Audit(const QDateTime& since,
                                                        const QString& server, QString* error) {
  QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
  query.setForwardOnly(true);
  QVariantList values{
      qlonglong(since.isValid() ? since.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min())};
  if (!server.isEmpty()) values << server;
  query.prepare(StoreSql(server.isEmpty() ? TStoreSql::AuditSince : TStoreSql::AuditSinceOnServer,
                         m_location.kind));
  Bind(query, values);
  if (!Run(query, error)) return std::nullopt;
  QList<TAuditEntry> entries;
  while (query.next()) entries.append(AuditOf(query));
  return entries;
}

std::optional<QList<TBanLedgerEntry>> TStoreDatabase::Ledger(const QString& keyHash,
                                                             QString* error) {
  QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
  query.setForwardOnly(true);
  query.prepare(StoreSql(TStoreSql::Ledger, m_location.kind));
  Bind(query, {keyHash});
  if (!Run(query, error)) return std::nullopt;
  QList<TBanLedgerEntry> entries;
  while (query.next()) {
    TBanLedgerEntry entry;
    entry.ban = {query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                 query.value(3).toString(), query.value(4).toString(), query.value(5).toString(),
                 Time(query.value(6))};
    entry.closedAt = Time(query.value(7));
    entry.closedBy = query.value(8).toString();
    entries.append(entry);
  }
  return entries;
}

std::optional<QStringList> TStoreDatabase::TakeLeases(const QString& holder,
                                                      const QStringList& servers, qint64 leaseMs,
                                                      QString* error) {
  if (ReadOnly()) {
    *error = m_readOnlyReason;
    return std::nullopt;
  }
  const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
  // Every holder takes the rows in the same order: two of them wait instead of deadlocking.
  QStringList sorted = servers;
  sorted.sort();
  sorted.removeDuplicates();
  if (!Begin(error)) return std::nullopt;
  QSqlQuery take(db);
  take.setForwardOnly(true);
  if (!take.prepare(StoreSql(TStoreSql::TakeLease, m_location.kind))) {
    *error = Reason(take.lastError());
    Rollback();
    return std::nullopt;
  }
  QStringList held;
  for (const QString& server : std::as_const(sorted)) {
    Bind(take, {Text(server), Text(holder), qlonglong(leaseMs)});
    if (!Run(take, error)) {
      Rollback();
      return std::nullopt;
    }
    if (take.next() && take.value(0).toString() == holder) held.append(server);
    take.finish();
  }
  if (!RunText(db, StoreSql(TStoreSql::Commit, m_location.kind), error)) {
    Rollback();
    return std::nullopt;
  }
  return held;
}

std::optional<int> TStoreDatabase::ReleaseLeases(const QString& holder, QString* error) {
  if (ReadOnly()) {
    *error = m_readOnlyReason;
    return std::nullopt;
  }
  QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
  query.prepare(StoreSql(TStoreSql::ReleaseLeases, m_location.kind));
  Bind(query, {Text(holder)});
  if (!Run(query, error)) return std::nullopt;
  return query.numRowsAffected();
}

std::optional<QList<TServerLease>> TStoreDatabase::Leases(QString* error) {
  QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
  query.setForwardOnly(true);
  query.prepare(StoreSql(TStoreSql::Leases, m_location.kind));
  if (!Run(query, error)) return std::nullopt;
  QList<TServerLease> leases;
  while (query.next())
    leases.append({query.value(0).toString(), query.value(1).toString(),
                   query.value(2).toLongLong(), query.value(3).toLongLong()});
  return leases;
}

bool TStoreDatabase::Writable(QString* error) const {
  if (ReadOnly()) {
    *error = m_readOnlyReason;
    return false;
  }
  if (!IsOpen()) {
    *error = u"the store is not open"_s;
    return false;
  }
  return true;
}

namespace {
// A fleet ban as TStoreSql's fleet-ban statements select it.
TFleetBan FleetBanOf(const QSqlQuery& query) {
  TFleetBan ban;
  ban.id = query.value(0).toString();
  ban.keyHash = query.value(1).toString();
  ban.scope = query.value(2).toString();
  ban.reason = query.value(3).toString();
  ban.operatorName = query.value(4).toString();
  ban.at = Time(query.value(5));
  ban.expiresAt = Time(query.value(6));
  ban.revokedAt = Time(query.value(7));
  ban.revokedBy = query.value(8).toString();
  ban.active = query.value(9).toInt() == 1;
  if (ban.expiresAt.isValid() && ban.at.isValid())
    ban.durationSeconds = ban.at.secsTo(ban.expiresAt);
  return ban;
}

std::optional<qint64> Count(QSqlQuery& query, QString* error) {
  if (!Run(query, error)) return std::nullopt;
  if (!query.next()) {
    *error = u"no count"_s;
    return std::nullopt;
  }
  return query.value(0).toLongLong();
}
}  // namespace

std::optional<TFleetBan> TStoreDatabase::AddFleetBan(TFleetBan ban, QString* error) {
  if (!Writable(error)) return std::nullopt;
  const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
  ban.id = IdOf(ban.id);
  const qlonglong seconds = std::max<qint64>(0, ban.durationSeconds);
  QSqlQuery insert(db);
  insert.prepare(StoreSql(TStoreSql::InsertFleetBan, m_location.kind));
  Bind(insert, {ban.id, Text(ban.keyHash), Text(ban.scope), Text(ban.reason),
                Text(ban.operatorName), seconds, seconds});
  if (!Run(insert, error)) return std::nullopt;
  QSqlQuery read(db);
  read.setForwardOnly(true);
  read.prepare(StoreSql(TStoreSql::FleetBan, m_location.kind));
  Bind(read, {ban.id});
  if (!Run(read, error)) return std::nullopt;
  if (!read.next()) {
    *error = u"the ban was not stored"_s;
    return std::nullopt;
  }
  return FleetBanOf(read);
}

std::optional<int> TStoreDatabase::RevokeFleetBans(const QString& keyHash, const QString& scope,
                                                   const QString& operatorName, QString* error) {
  if (!Writable(error)) return std::nullopt;
  QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
  query.prepare(StoreSql(TStoreSql::RevokeFleetBans, m_location.kind));
  Bind(query, {Text(operatorName), Text(keyHash), Text(scope), Text(scope), Text(scope)});
  if (!Run(query, error)) return std::nullopt;
  return query.numRowsAffected();
}

std::optional<QList<TFleetBan>> TStoreDatabase::FleetBans(bool activeOnly, QString* error) {
  QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
  query.setForwardOnly(true);
  query.prepare(
      StoreSql(activeOnly ? TStoreSql::ActiveFleetBans : TStoreSql::FleetBans, m_location.kind));
  if (!Run(query, error)) return std::nullopt;
  QList<TFleetBan> bans;
  while (query.next()) bans.append(FleetBanOf(query));
  return bans;
}

std::optional<TEnforcementClaim> TStoreDatabase::ClaimEnforcement(TEnforcementClaim claim,
                                                                  QString* error) {
  if (!Writable(error)) return std::nullopt;
  const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
  const TStoreKind kind = m_location.kind;
  if (!Begin(error)) return std::nullopt;
  auto fail = [this] {
    Rollback();
    return std::nullopt;
  };
  // A holder that died between its claim and its kick would keep the sighting forever.
  QSqlQuery stale(db);
  stale.prepare(StoreSql(TStoreSql::DropStaleClaims, kind));
  Bind(stale, {claim.banId, claim.server, qlonglong(m_options.staleClaimMs)});
  if (!Run(stale, error)) return fail();
  // Every watcher numbers the sighting alike: the kicks done before it.
  QSqlQuery count(db);
  count.setForwardOnly(true);
  count.prepare(StoreSql(TStoreSql::KickCount, kind));
  Bind(count, {claim.banId, claim.server});
  const std::optional<qint64> kicks = Count(count, error);
  if (!kicks) return fail();
  count.finish();
  const QString session = QString::number(*kicks);
  QSqlQuery insert(db);
  insert.prepare(StoreSql(TStoreSql::InsertClaim, kind));
  Bind(insert, {claim.banId, claim.server, session, Text(claim.keyHash), claim.playerId,
                Text(claim.holder), claim.banId});
  if (!Run(insert, error)) return fail();
  const bool taken = insert.numRowsAffected() == 1;
  if (!RunText(db, StoreSql(TStoreSql::Commit, kind), error)) return fail();
  claim.session = taken ? session : QString();
  return claim;
}

std::optional<bool> TStoreDatabase::FinishEnforcement(const TEnforcementClaim& claim, bool kicked,
                                                      QString* error) {
  if (!Writable(error)) return std::nullopt;
  QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
  query.prepare(
      StoreSql(kicked ? TStoreSql::FinishClaim : TStoreSql::ReleaseClaim, m_location.kind));
  Bind(query, {claim.banId, claim.server, claim.session, Text(claim.holder)});
  if (!Run(query, error)) return std::nullopt;
  return query.numRowsAffected() == 1;
}

std::optional<bool> TStoreDatabase::RecordEnforcement(const TEnforcementClaim& claim,
                                                      QString* error) {
  if (!Writable(error)) return std::nullopt;
  const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
  const TStoreKind kind = m_location.kind;
  // After every claim there is: a writer taking the same number meanwhile makes it try the next.
  for (int attempt = 0; attempt < 5; ++attempt) {
    QSqlQuery count(db);
    count.setForwardOnly(true);
    count.prepare(StoreSql(TStoreSql::ClaimCount, kind));
    Bind(count, {claim.banId, claim.server});
    const std::optional<qint64> claims = Count(count, error);
    if (!claims) return std::nullopt;
    count.finish();
    QSqlQuery insert(db);
    insert.prepare(StoreSql(TStoreSql::InsertDoneClaim, kind));
    Bind(insert, {claim.banId, claim.server, QString::number(*claims), Text(claim.keyHash),
                  claim.playerId, Text(claim.holder)});
    if (!Run(insert, error)) return std::nullopt;
    if (insert.numRowsAffected() == 1) return true;
  }
  *error = u"the enforcement could not be numbered"_s;
  return std::nullopt;
}

bool TStoreDatabase::MarkNativeRemoved(const QString& server, const QString& keyHash,
                                       const QString& banId, bool* marked, QString* error) {
  QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
  query.prepare(StoreSql(TStoreSql::MarkNativeRemoved, m_location.kind));
  Bind(query, {server, keyHash, banId});
  if (!Run(query, error)) return false;
  *marked = query.numRowsAffected() == 1;
  return true;
}

std::optional<QStringList> TStoreDatabase::PushNativeBan(const QString& server,
                                                         const QString& keyHash,
                                                         const QString& banId,
                                                         const QString& holder, int cap,
                                                         QString* error) {
  if (!Writable(error)) return std::nullopt;
  const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
  const TStoreKind kind = m_location.kind;
  QSqlQuery insert(db);
  insert.prepare(StoreSql(TStoreSql::InsertNativeBan, kind));
  Bind(insert, {server, keyHash, banId, Text(holder)});
  if (!Run(insert, error)) return std::nullopt;
  QSqlQuery open(db);
  open.setForwardOnly(true);
  open.prepare(StoreSql(TStoreSql::OpenNativeBans, kind));
  Bind(open, {server});
  if (!Run(open, error)) return std::nullopt;
  QList<std::pair<QString, QString>> pushed;
  while (open.next()) pushed.append({open.value(0).toString(), open.value(1).toString()});
  open.finish();
  QStringList remove;
  for (qsizetype i = 0; i < pushed.size() - std::max(0, cap); ++i) {
    bool marked = false;
    if (!MarkNativeRemoved(server, pushed[i].first, pushed[i].second, &marked, error))
      return std::nullopt;
    if (marked) remove.append(pushed[i].first);
  }
  return remove;
}

std::optional<QStringList> TStoreDatabase::TakeEndedNativeBans(const QString& server,
                                                               QString* error) {
  if (!Writable(error)) return std::nullopt;
  QSqlQuery ended(QSqlDatabase::database(m_connectionName, false));
  ended.setForwardOnly(true);
  ended.prepare(StoreSql(TStoreSql::EndedNativeBans, m_location.kind));
  Bind(ended, {server});
  if (!Run(ended, error)) return std::nullopt;
  QList<std::pair<QString, QString>> found;
  while (ended.next()) found.append({ended.value(0).toString(), ended.value(1).toString()});
  ended.finish();
  QStringList remove;
  for (const auto& [key, banId] : found) {
    bool marked = false;
    if (!MarkNativeRemoved(server, key, banId, &marked, error)) return std::nullopt;
    // Another writer that marked it first removes it.
    if (marked && !remove.contains(key)) remove.append(key);
  }
  return remove;
}

namespace {
TAlertRule AlertRuleOf(const QSqlQuery& query) {
  TAlertRule rule;
  rule.id = query.value(0).toString();
  rule.kind = AlertRuleKindFrom(query.value(1).toString()).value_or(TAlertRuleKind::WatchedKey);
  rule.value = query.value(2).toString();
  rule.note = query.value(3).toString();
  rule.amount = query.value(4).toInt();
  rule.rearm = query.value(5).toInt();
  rule.operatorName = query.value(6).toString();
  rule.createdAt = Time(query.value(7));
  return rule;
}

TAlert AlertOf(const QSqlQuery& query) {
  TAlert alert;
  alert.id = query.value(0).toString();
  alert.ruleId = query.value(1).toString();
  alert.kind = query.value(2).toString();
  alert.server = query.value(3).toString();
  alert.subject = query.value(4).toString();
  alert.event = query.value(5).toString();
  alert.keyHash = query.value(6).toString();
  alert.playerName = query.value(7).toString();
  alert.detail = query.value(8).toString();
  alert.holder = query.value(9).toString();
  alert.at = Time(query.value(10));
  return alert;
}

QVariantList AlertColumns(const TAlert& alert) {
  return {alert.id,
          Text(alert.ruleId),
          Text(alert.kind),
          Text(alert.server),
          Text(alert.subject),
          Text(alert.event),
          Text(alert.keyHash),
          Text(alert.playerName),
          Text(alert.detail),
          Text(alert.holder)};
}
}  // namespace

std::optional<TAlertRule> TStoreDatabase::AddAlertRule(TAlertRule rule, QString* error) {
  if (const QString problem = AlertRuleProblem(rule); !problem.isEmpty()) {
    *error = problem;
    return std::nullopt;
  }
  if (!Writable(error)) return std::nullopt;
  rule.id = IdOf(rule.id);
  if (rule.kind == TAlertRuleKind::WatchedKey) rule.value = rule.value.toLower();
  QSqlQuery insert(QSqlDatabase::database(m_connectionName, false));
  insert.prepare(StoreSql(TStoreSql::InsertAlertRule, m_location.kind));
  Bind(insert, {rule.id, AlertRuleKindName(rule.kind), Text(rule.value), Text(rule.note),
                qlonglong(rule.amount), qlonglong(rule.rearm), Text(rule.operatorName)});
  if (!Run(insert, error)) return std::nullopt;
  const std::optional<QList<TAlertRule>> rules = AlertRules(error);
  if (!rules) return std::nullopt;
  for (const TAlertRule& stored : *rules)
    if (stored.id == rule.id) return stored;
  *error = u"the rule was not stored"_s;
  return std::nullopt;
}

std::optional<QList<TAlertRule>> TStoreDatabase::AlertRules(QString* error) {
  QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
  query.setForwardOnly(true);
  query.prepare(StoreSql(TStoreSql::AlertRules, m_location.kind));
  if (!Run(query, error)) return std::nullopt;
  QList<TAlertRule> rules;
  while (query.next()) rules.append(AlertRuleOf(query));
  return rules;
}

std::optional<bool> TStoreDatabase::RemoveAlertRule(const QString& id, QString* error) {
  if (!Writable(error)) return std::nullopt;
  const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
  if (!Begin(error)) return std::nullopt;
  QSqlQuery remove(db);
  remove.prepare(StoreSql(TStoreSql::DeleteAlertRule, m_location.kind));
  Bind(remove, {Text(id)});
  QSqlQuery episodes(db);
  episodes.prepare(StoreSql(TStoreSql::DeleteRuleEpisodes, m_location.kind));
  Bind(episodes, {Text(id)});
  // SQLite counts the rows of the connection's last statement: the rule's goes last.
  if (!Run(episodes, error) || !Run(remove, error)) {
    Rollback();
    return std::nullopt;
  }
  const bool removed = remove.numRowsAffected() > 0;
  if (!RunText(db, StoreSql(TStoreSql::Commit, m_location.kind), error)) {
    Rollback();
    return std::nullopt;
  }
  return removed;
}

std::optional<QList<TAlert>> TStoreDatabase::RaisePlayerAlerts(const QString& server,
                                                               const QString& holder,
                                                               const QList<TPlayerAlertHit>& hits,
                                                               qint64 gapMs, QString* error) {
  if (!Writable(error)) return std::nullopt;
  const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
  const TStoreKind kind = m_location.kind;
  if (!Begin(error)) return std::nullopt;
  auto fail = [this] {
    Rollback();
    return std::nullopt;
  };
  QSqlQuery touch(db);
  touch.prepare(StoreSql(TStoreSql::TouchPresence, kind));
  QSqlQuery insert(db);
  insert.prepare(StoreSql(TStoreSql::InsertAlert, kind));
  QHash<QString, qint64> started;
  QList<TAlert> raised;
  for (const TPlayerAlertHit& hit : hits) {
    auto found = started.constFind(hit.keyHash);
    if (found == started.constEnd()) {
      Bind(touch, {Text(server), Text(hit.keyHash), qlonglong(gapMs)});
      if (!Run(touch, error)) return fail();
      if (!touch.next()) {
        *error = u"the presence was not stored"_s;
        return fail();
      }
      found = started.insert(hit.keyHash, touch.value(0).toLongLong());
      touch.finish();
    }
    TAlert alert;
    alert.id = IdOf({});
    alert.ruleId = hit.ruleId;
    alert.kind = hit.kind;
    alert.server = server;
    alert.subject = hit.keyHash + u"@"_s + QString::number(*found);
    alert.event = kAlertEventJoined;
    alert.keyHash = hit.keyHash;
    alert.playerName = hit.playerName;
    alert.detail = hit.detail;
    alert.holder = holder;
    Bind(insert, AlertColumns(alert));
    if (!Run(insert, error)) return fail();
    if (insert.numRowsAffected() == 1) raised.append(alert);
  }
  if (!RunText(db, StoreSql(TStoreSql::Commit, kind), error)) return fail();
  return raised;
}

std::optional<TAlert> TStoreDatabase::RaiseEpisode(TAlert alert, qint64 flapMs, QString* error) {
  if (!Writable(error)) return std::nullopt;
  const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
  const TStoreKind kind = m_location.kind;
  if (!Begin(error)) return std::nullopt;
  auto fail = [this] {
    Rollback();
    return std::nullopt;
  };
  QSqlQuery open(db);
  open.prepare(StoreSql(TStoreSql::OpenEpisode, kind));
  Bind(open, {Text(alert.ruleId), Text(alert.server)});
  if (!Run(open, error)) return fail();
  QSqlQuery start(db);
  start.setForwardOnly(true);
  start.prepare(StoreSql(TStoreSql::OpenEpisodeStart, kind));
  Bind(start, {Text(alert.ruleId), Text(alert.server)});
  if (!Run(start, error)) return fail();
  if (!start.next()) {
    *error = u"the episode was not stored"_s;
    return fail();
  }
  alert.id = IdOf({});
  alert.subject = alert.event + u"@"_s + QString::number(start.value(0).toLongLong());
  start.finish();
  QSqlQuery insert(db);
  QVariantList values = AlertColumns(alert);
  if (flapMs > 0) {
    insert.prepare(StoreSql(TStoreSql::InsertAlertUnlessRecent, kind));
    values << Text(alert.ruleId) << Text(alert.server) << Text(alert.event) << qlonglong(flapMs);
  } else {
    insert.prepare(StoreSql(TStoreSql::InsertAlert, kind));
  }
  Bind(insert, values);
  if (!Run(insert, error)) return fail();
  const bool made = insert.numRowsAffected() == 1;
  if (!RunText(db, StoreSql(TStoreSql::Commit, kind), error)) return fail();
  return made ? alert : TAlert();
}

std::optional<TAlert> TStoreDatabase::EndEpisode(TAlert alert, const QString& after,
                                                 QString* error) {
  if (!Writable(error)) return std::nullopt;
  const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
  const TStoreKind kind = m_location.kind;
  if (!Begin(error)) return std::nullopt;
  auto fail = [this] {
    Rollback();
    return std::nullopt;
  };
  QSqlQuery end(db);
  end.prepare(StoreSql(TStoreSql::EndEpisode, kind));
  Bind(end, {Text(alert.ruleId), Text(alert.server)});
  if (!Run(end, error)) return fail();
  QList<qint64> ended;
  while (end.next()) ended.append(end.value(0).toLongLong());
  end.finish();
  bool made = false;
  if (!after.isEmpty()) {
    for (const qint64 started : std::as_const(ended)) {
      alert.id = IdOf({});
      alert.subject = alert.event + u"@"_s + QString::number(started);
      QSqlQuery insert(db);
      insert.prepare(StoreSql(TStoreSql::InsertAlertAfter, kind));
      Bind(insert, AlertColumns(alert) << Text(alert.ruleId) << Text(alert.server)
                                       << after + u"@"_s + QString::number(started));
      if (!Run(insert, error)) return fail();
      made = made || insert.numRowsAffected() == 1;
    }
  }
  if (!RunText(db, StoreSql(TStoreSql::Commit, kind), error)) return fail();
  return made ? alert : TAlert();
}

std::optional<QList<TAlert>> TStoreDatabase::Alerts(const QDateTime& since, QString* error) {
  QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
  query.setForwardOnly(true);
  query.prepare(StoreSql(TStoreSql::AlertsSince, m_location.kind));
  Bind(query, {since.isValid() ? qlonglong(since.toMSecsSinceEpoch()) : qlonglong(0)});
  if (!Run(query, error)) return std::nullopt;
  QList<TAlert> alerts;
  while (query.next()) alerts.append(AlertOf(query));
  return alerts;
}

std::optional<QString> TStoreDatabase::BannedAddressKey(const QString& keyHash,
                                                        const QString& address, int days,
                                                        QString* error) {
  QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
  query.setForwardOnly(true);
  query.prepare(StoreSql(TStoreSql::BannedAddressKey, m_location.kind));
  const qlonglong ms = qlonglong(days) * 86400000;
  Bind(query, {Text(AddressWithoutPort(address)), Text(keyHash), ms, Text(keyHash), ms});
  if (!Run(query, error)) return std::nullopt;
  return query.next() ? query.value(0).toString() : QString();
}

namespace {
TWebhookDestination WebhookOf(const QSqlQuery& query) {
  TWebhookDestination destination;
  destination.id = query.value(0).toString();
  destination.url = query.value(1).toString();
  destination.format = query.value(2).toString();
  destination.operatorName = query.value(3).toString();
  destination.createdAt = Time(query.value(4));
  destination.disabledReason = query.value(5).toString();
  destination.disabledAt = Time(query.value(6));
  destination.dropped = query.value(7).toLongLong();
  return destination;
}
}  // namespace

std::optional<TWebhookDestination> TStoreDatabase::AddWebhook(TWebhookDestination destination,
                                                              bool* existed, QString* error) {
  if (!Writable(error)) return std::nullopt;
  const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
  destination.id = IdOf(destination.id);
  QSqlQuery insert(db);
  insert.prepare(StoreSql(TStoreSql::InsertWebhook, m_location.kind));
  Bind(insert, {destination.id, Text(destination.url), Text(destination.format),
                Text(destination.operatorName)});
  if (!Run(insert, error)) return std::nullopt;
  QSqlQuery stored(db);
  stored.setForwardOnly(true);
  stored.prepare(StoreSql(TStoreSql::WebhookByUrl, m_location.kind));
  Bind(stored, {Text(destination.url)});
  if (!Run(stored, error)) return std::nullopt;
  if (!stored.next()) {
    *error = u"the webhook was not stored"_s;
    return std::nullopt;
  }
  const TWebhookDestination found = WebhookOf(stored);
  if (existed) *existed = found.id != destination.id;
  return found;
}

std::optional<QList<TWebhookDestination>> TStoreDatabase::Webhooks(QString* error) {
  QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
  query.setForwardOnly(true);
  query.prepare(StoreSql(TStoreSql::Webhooks, m_location.kind));
  if (!Run(query, error)) return std::nullopt;
  QList<TWebhookDestination> destinations;
  while (query.next()) destinations.append(WebhookOf(query));
  return destinations;
}

namespace {
// Runs a statement that changes at most one row: whether it matched one.
std::optional<bool> ChangeOne(const QString& connection, const QString& sql,
                              const QVariantList& values, QString* error) {
  QSqlQuery query(QSqlDatabase::database(connection, false));
  query.prepare(sql);
  Bind(query, values);
  if (!Run(query, error)) return std::nullopt;
  return query.numRowsAffected() > 0;
}
}  // namespace

std::optional<bool> TStoreDatabase::RemoveWebhook(const QString& id, QString* error) {
  if (!Writable(error)) return std::nullopt;
  return ChangeOne(m_connectionName, StoreSql(TStoreSql::DeleteWebhook, m_location.kind),
                   {Text(id)}, error);
}

std::optional<bool> TStoreDatabase::EnableWebhook(const QString& id, QString* error) {
  if (!Writable(error)) return std::nullopt;
  return ChangeOne(m_connectionName, StoreSql(TStoreSql::EnableWebhook, m_location.kind),
                   {Text(id)}, error);
}

std::optional<bool> TStoreDatabase::DisableWebhook(const QString& id, const QString& reason,
                                                   QString* error) {
  if (!Writable(error)) return std::nullopt;
  return ChangeOne(m_connectionName, StoreSql(TStoreSql::DisableWebhook, m_location.kind),
                   {Text(reason.isEmpty() ? u"disabled"_s : reason), Text(id)}, error);
}

std::optional<bool> TStoreDatabase::AddWebhookDropped(const QString& id, qint64 count,
                                                      QString* error) {
  if (!Writable(error)) return std::nullopt;
  return ChangeOne(m_connectionName, StoreSql(TStoreSql::AddWebhookDropped, m_location.kind),
                   {qlonglong(count), Text(id)}, error);
}

namespace {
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
  if (atMinute >= 0) job.at = QTime(atMinute / 60, atMinute % 60);
  job.days = query.value(3).toInt();
  job.timeZone = query.value(4).toString().toLatin1();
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
  return job;
}

QVariantList RunColumns(const TScheduleRun& run) {
  return {qlonglong(run.jobId), Text(run.server), qlonglong(run.occurrenceMs), run.manual ? 1 : 0,
          Text(run.holder),     Text(run.status), qlonglong(run.startedMs),    Text(run.result)};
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
  QSqlQuery insert(QSqlDatabase::database(m_connectionName, false));
  insert.setForwardOnly(true);
  insert.prepare(StoreSql(TStoreSql::InsertScheduleJob, m_location.kind));
  Bind(insert, JobColumns(job) << Text(operatorName));
  if (!Run(insert, error)) return std::nullopt;
  if (!insert.next()) {
    *error = u"the job was not stored"_s;
    return std::nullopt;
  }
  job.id = insert.value(0).toLongLong();
  return job;
}

std::optional<QList<TScheduleJob>> TStoreDatabase::ScheduleJobs(QString* error) {
  QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
  query.setForwardOnly(true);
  query.prepare(StoreSql(TStoreSql::ScheduleJobs, m_location.kind));
  if (!Run(query, error)) return std::nullopt;
  QList<TScheduleJob> jobs;
  while (query.next()) jobs.append(JobOf(query));
  return jobs;
}

std::optional<bool> TStoreDatabase::RemoveScheduleJob(qint64 id, QString* error) {
  if (!Writable(error)) return std::nullopt;
  const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
  if (!Begin(error)) return std::nullopt;
  QSqlQuery requests(db);
  requests.prepare(StoreSql(TStoreSql::DeleteJobRequests, m_location.kind));
  Bind(requests, {qlonglong(id)});
  QSqlQuery remove(db);
  remove.prepare(StoreSql(TStoreSql::DeleteScheduleJob, m_location.kind));
  Bind(remove, {qlonglong(id)});
  // SQLite counts the rows of the connection's last statement: the job's goes last.
  if (!Run(requests, error) || !Run(remove, error)) {
    Rollback();
    return std::nullopt;
  }
  const bool removed = remove.numRowsAffected() > 0;
  if (!RunText(db, StoreSql(TStoreSql::Commit, m_location.kind), error)) {
    Rollback();
    return std::nullopt;
  }
  return removed;
}

std::optional<bool> TStoreDatabase::RequestScheduleRun(qint64 id, qint64 atMs,
                                                       const QString& operatorName,
                                                       QString* error) {
  if (!Writable(error)) return std::nullopt;
  QSqlQuery insert(QSqlDatabase::database(m_connectionName, false));
  insert.prepare(StoreSql(TStoreSql::InsertRunRequest, m_location.kind));
  Bind(insert, {qlonglong(atMs), Text(operatorName), qlonglong(id)});
  if (!Run(insert, error)) return std::nullopt;
  if (insert.numRowsAffected() > 0) return true;
  // The same moment asked twice is one request; no job is none.
  const std::optional<QList<TScheduleJob>> jobs = ScheduleJobs(error);
  if (!jobs) return std::nullopt;
  return std::any_of(jobs->begin(), jobs->end(),
                     [id](const TScheduleJob& job) { return job.id == id; });
}

std::optional<TScheduleWork> TStoreDatabase::ScheduleWork(const QString& server, qint64 nowMs,
                                                          qint64 staleBeforeMs,
                                                          qint64 requestsAfterMs, QString* error) {
  const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
  const TStoreKind kind = m_location.kind;
  if (!ReadOnly()) {
    QSqlQuery stale(db);
    stale.prepare(StoreSql(TStoreSql::FailStaleRuns, kind));
    Bind(stale, {qlonglong(nowMs), u"did not finish (its runner went away)"_s, Text(server),
                 qlonglong(staleBeforeMs)});
    if (!Run(stale, error)) return std::nullopt;
  }
  TScheduleWork work;
  std::optional<QList<TScheduleJob>> jobs = ScheduleJobs(error);
  if (!jobs) return std::nullopt;
  work.jobs = std::move(*jobs);
  QSqlQuery last(db);
  last.setForwardOnly(true);
  last.prepare(StoreSql(TStoreSql::LastScheduledRuns, kind));
  Bind(last, {Text(server)});
  if (!Run(last, error)) return std::nullopt;
  while (last.next()) work.lastRuns.insert(last.value(0).toLongLong(), last.value(1).toLongLong());
  QSqlQuery requests(db);
  requests.setForwardOnly(true);
  requests.prepare(StoreSql(TStoreSql::RunRequests, kind));
  Bind(requests, {Text(server), qlonglong(requestsAfterMs)});
  if (!Run(requests, error)) return std::nullopt;
  while (requests.next())
    work.requests.append({requests.value(0).toLongLong(), requests.value(1).toLongLong()});
  return work;
}

std::optional<TRunClaim> TStoreDatabase::ClaimScheduleRun(const TScheduleRun& run, QString* error) {
  if (!Writable(error)) return std::nullopt;
  const QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
  const TStoreKind kind = m_location.kind;
  if (!Begin(error)) return std::nullopt;
  auto fail = [this] {
    Rollback();
    return std::nullopt;
  };
  QSqlQuery insert(db);
  insert.prepare(StoreSql(TStoreSql::InsertScheduleRun, kind));
  Bind(insert, RunColumns(run));
  if (!Run(insert, error)) return fail();
  TRunClaim claim = TRunClaim::Claimed;
  if (insert.numRowsAffected() != 1) {
    QSqlQuery exists(db);
    exists.setForwardOnly(true);
    exists.prepare(StoreSql(TStoreSql::ScheduleRunExists, kind));
    Bind(exists, {qlonglong(run.jobId), Text(run.server), qlonglong(run.occurrenceMs)});
    if (!Run(exists, error)) return fail();
    if (exists.next()) {
      claim = TRunClaim::Taken;
    } else {
      // Only the running index refused it: the occurrence is recorded as skipped.
      exists.finish();
      TScheduleRun skipped = run;
      skipped.status = kRunSkipped;
      skipped.result = u"the previous run had not finished"_s;
      QSqlQuery record(db);
      record.prepare(StoreSql(TStoreSql::InsertScheduleRun, kind));
      Bind(record, RunColumns(skipped));
      if (!Run(record, error)) return fail();
      claim = record.numRowsAffected() == 1 ? TRunClaim::Overlap : TRunClaim::Taken;
    }
  }
  if (!RunText(db, StoreSql(TStoreSql::Commit, kind), error)) return fail();
  return claim;
}

std::optional<bool> TStoreDatabase::FinishScheduleRun(const TScheduleRun& run, QString* error) {
  if (!Writable(error)) return std::nullopt;
  QSqlQuery update(QSqlDatabase::database(m_connectionName, false));
  update.prepare(StoreSql(TStoreSql::FinishScheduleRun, m_location.kind));
  Bind(update, {Text(run.status), qlonglong(run.finishedMs), Text(run.result), qlonglong(run.jobId),
                Text(run.server), qlonglong(run.occurrenceMs)});
  if (!Run(update, error)) return std::nullopt;
  return update.numRowsAffected() > 0;
}

std::optional<bool> TStoreDatabase::ClaimScheduleWarning(qint64 jobId, const QString& server,
                                                         qint64 occurrenceMs, int minutes,
                                                         qint64 nowMs, QString* error) {
  if (!Writable(error)) return std::nullopt;
  QSqlQuery insert(QSqlDatabase::database(m_connectionName, false));
  insert.prepare(StoreSql(TStoreSql::InsertWarningClaim, m_location.kind));
  Bind(insert,
       {qlonglong(jobId), Text(server), qlonglong(occurrenceMs), minutes, qlonglong(nowMs)});
  if (!Run(insert, error)) return std::nullopt;
  return insert.numRowsAffected() == 1;
}

std::optional<QList<TScheduleRun>> TStoreDatabase::LastScheduleRuns(QString* error) {
  QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
  query.setForwardOnly(true);
  query.prepare(StoreSql(TStoreSql::LastRuns, m_location.kind));
  if (!Run(query, error)) return std::nullopt;
  QList<TScheduleRun> runs;
  while (query.next()) {
    TScheduleRun run;
    run.jobId = query.value(0).toLongLong();
    run.server = query.value(1).toString();
    run.occurrenceMs = query.value(2).toLongLong();
    run.manual = query.value(3).toInt() != 0;
    run.holder = query.value(4).toString();
    run.status = query.value(5).toString();
    run.startedMs = query.value(6).toLongLong();
    run.result = query.value(7).toString();
    run.finishedMs = query.value(8).isNull() ? -1 : query.value(8).toLongLong();
    runs.append(run);
  }
  return runs;
}
