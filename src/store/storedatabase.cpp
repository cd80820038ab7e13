#include "store/storedatabase.h"

#include "config/programfolders.h"
#include "store/storesql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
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
        deleteSession(db) {}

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
    if (!mode.exec(StoreSql(TStoreSql::WalMode, kind)) || !mode.next()) {
      *error = Reason(mode.lastError());
      return false;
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
