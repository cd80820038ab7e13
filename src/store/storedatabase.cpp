/*
 * Opens one Qt SQL connection to the store, on SQLite or PostgreSQL, brings its tables up to the
 * schema this build knows and runs the statements the other methods need. Open must succeed before
 * anything is written: it connects, applies settings, migrates, and then either marks the session
 * read-only or prepares the sighting statements. Catalogue statements run through Prepare, Run and
 * Exec, raw text through RunText, and a failure in these passes through Failed, which rolls back
 * and words the error. The flag m_inTransaction ties that rollback to TTransaction, so callers
 * just return after an error.
 */
#include "store/storedatabase.h"

#include "config/programfolders.h"
#include "store/storeinternal.h"
#include "store/storesql.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QVariant>

#include <atomic>

using namespace Qt::StringLiterals;

namespace StoreInternal {
// The database's message is preferred over the driver's, and simplified() folds line breaks and
// runs of spaces so the reason fits on one line.
QString Reason(const QSqlError& error) {
  const QString text = error.databaseText().isEmpty() ? error.driverText() : error.databaseText();
  return text.simplified();
}

// Values go in by position, so their order must be that of the statement's placeholders.
void Bind(QSqlQuery& query, const QVariantList& values) {
  for (int i = 0; i < values.size(); ++i) query.bindValue(i, values[i]);
}

// Qt binds a null QString as SQL NULL, so a null text is swapped for a string literal first.
QVariant Text(const QString& text) {
  return text.isNull() ? QVariant(QString(u""_s)) : QVariant(text);
}

// An invalid time becomes a typed NULL rather than 0, which would read back as 1970; one second
// past the epoch is stored as 1000.
QVariant Ms(const QDateTime& time) {
  return time.isValid() ? QVariant(qlonglong(time.toMSecsSinceEpoch()))
                        : QVariant(QMetaType::fromType<qlonglong>());
}

QDateTime Time(const QVariant& value) {
  return value.isNull() ? QDateTime() : QDateTime::fromMSecsSinceEpoch(value.toLongLong(), Qt::UTC);
}

QString IdOf(const QString& id) {
  return id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : id;
}

// Keeps three outcomes apart: no value when the statement failed, false when it ran but touched no
// row, true when it touched at least one.
std::optional<bool> Matched(std::optional<QSqlQuery> query) {
  if (!query) return std::nullopt;
  return query->numRowsAffected() > 0;
}

std::optional<int> Changed(std::optional<QSqlQuery> query) {
  if (!query) return std::nullopt;
  return query->numRowsAffected();
}
}  // namespace StoreInternal

using namespace StoreInternal;

namespace {
constexpr QFile::Permissions kPrivateFolder =
    QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kPrivateFile = QFile::ReadOwner | QFile::WriteOwner;

// Creates the folder (owner only) and the empty file (owner only) before SQLite opens it, so
// the file, and its -wal and -shm files that SQLite gives the file's mode, are never readable
// by others. An existing file that others can read is made private.
bool PrepareFile(const QString& path, QString* error) {
  const QFileInfo info(path);
  const QString folder = info.absolutePath();
  // Only a folder made here is restricted; one that already exists keeps its mode.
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
  // NewOnly makes the open fail if the file has appeared since the check above, where WriteOnly
  // alone would truncate another program's store.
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
}  // namespace

TStoreDatabase::TStoreDatabase(const TStoreLocation& location, const TStoreOptions& options)
    : m_location(location), m_options(options) {
  // Qt keeps connections in one registry per process, so each object needs its own name; the
  // atomic counter keeps names distinct when objects are made on several threads.
  static std::atomic<int> counter{0};
  m_connectionName = u"korvane-store-%1"_s.arg(++counter);
}

TStoreDatabase::~TStoreDatabase() {
  // Prepared queries hold on to the connection, so they go before it is closed and removed.
  m_statements.reset();
  m_searches.reset();
  {
    // The handle lives in its own block because removeDatabase expects no QSqlDatabase copy of
    // that connection to be in use.
    QSqlDatabase db = Connection();
    if (db.isValid()) db.close();
  }
  if (QSqlDatabase::contains(m_connectionName)) QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase TStoreDatabase::Connection() const {
  // With false, looking the connection up does not open it; by default Qt would open a closed one,
  // and IsOpen would change what it asks about.
  return QSqlDatabase::database(m_connectionName, false);
}

bool TStoreDatabase::IsOpen() const {
  return Connection().isOpen();
}

bool TStoreDatabase::Open(QString* error) {
  const bool sqlite = m_location.kind == TStoreKind::SQLite;
  const QString driver = sqlite ? u"QSQLITE"_s : u"QPSQL"_s;
  // Checked before PrepareFile, so a missing driver does not leave an empty database file behind.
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
    // Without one from the keyring, libpq reads PGPASSWORD or ~/.pgpass itself.
    db.setHostName(m_location.host);
    db.setPort(m_location.port);
    db.setUserName(m_location.user);
    if (!m_options.password.isEmpty()) db.setPassword(m_options.password);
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
      // Code 5 is SQLite's busy error. Any other failure ends the wait at once; at the default
      // 5000 ms, with 10 ms sleeps, that allows at most about 500 tries.
      if (mode.lastError().nativeErrorCode() != u"5"_s ||
          waited.elapsed() >= m_options.busyTimeoutMs) {
        *error = Reason(mode.lastError());
        return false;
      }
      QThread::msleep(10);
    }
    // SQLite answers with the mode it ended up in instead of failing, so a file that stayed in
    // "delete" mode shows only here.
    if (mode.value(0).toString().compare(u"wal"_s, Qt::CaseInsensitive) != 0) {
      *error = u"%1 cannot be put in WAL mode"_s.arg(m_location.filePath);
      return false;
    }
    mode.finish();
    if (!RunText(TStoreSql::SynchronousFull, error) || !RunText(TStoreSql::CacheSize, error))
      return false;
    if (m_options.sqliteMaxPageCount > 0 &&
        !RunText(StoreSql(TStoreSql::MaxPageCount, kind).arg(m_options.sqliteMaxPageCount), error))
      return false;
  }
  if (!sqlite && !RunText(TStoreSql::QuietNotices, error)) return false;
  if (!Migrate(error)) return false;
  if (!sqlite && !ReadIdentity(error)) return false;
  // A store of a newer schema skips PrepareSightings; Writable turns its writes away with
  // m_readOnlyReason.
  if (ReadOnly()) return RunText(TStoreSql::ReadOnly, error);
  return PrepareSightings(error);
}

QString TStoreDatabase::Sql(TStoreSql statement) const {
  // The identity is asked on each call, so the text follows the latest ReadIdentity and not just
  // the one at Open.
  return StoreSql(statement, m_location.kind, m_identity.May(TTeamAction::ReadAddresses));
}

bool TStoreDatabase::Writable(QString* error) const {
  // Tested first so that a read-only store gives its own reason, not the general one below.
  if (ReadOnly()) {
    *error = m_readOnlyReason;
    return false;
  }
  if (!IsOpen() || !m_statements) {
    *error = u"the store is not open"_s;
    return false;
  }
  return true;
}

std::optional<QSqlQuery> TStoreDatabase::Prepare(TStoreSql statement, QString* error) {
  QSqlQuery query(Connection());
  query.setForwardOnly(true);
  // Noted before preparing, so that Failed can name the statement even when prepare itself is
  // refused.
  m_lastStatement = statement;
  if (query.prepare(Sql(statement))) return query;
  Failed(query.lastError(), error);
  return std::nullopt;
}

bool TStoreDatabase::Run(QSqlQuery& query, QString* error) {
  // Failed returns false in every case, so this fills in the error and yields false in one
  // expression.
  return query.exec() || Failed(query.lastError(), error);
}

std::optional<QSqlQuery> TStoreDatabase::Exec(TStoreSql statement, const QVariantList& values,
                                              QString* error) {
  std::optional<QSqlQuery> query = Prepare(statement, error);
  if (!query) return std::nullopt;
  Bind(*query, values);
  if (!Run(*query, error)) return std::nullopt;
  return query;
}

bool TStoreDatabase::RunText(const QString& sql, QString* error) {
  QSqlQuery query(Connection());
  return query.exec(sql) || Failed(query.lastError(), error);
}

bool TStoreDatabase::RunText(TStoreSql statement, QString* error) {
  return RunText(StoreSql(statement, m_location.kind), error);
}

bool TStoreDatabase::Failed(const QSqlError& failure, QString* error) {
  // Copied first, since a statement prepared while the identity is read again would overwrite
  // m_lastStatement.
  const std::optional<TStoreSql> statement = m_lastStatement;
  // Must come before the identity is read: PostgreSQL rejects further statements in a failed
  // transaction until it is rolled back.
  Rollback();
  // A grant's refusal names the login's role: as it is now, which may be why.
  if (m_identity.team && !m_readingIdentity &&
      failure.nativeErrorCode() == QLatin1StringView(kPrivilegeRefusalState)) {
    // A refusal while reading the identity comes back into Failed; the flag stops it from
    // recursing, and its text is dropped so the first failure is the one reported.
    m_readingIdentity = true;
    QString ignored;
    ReadIdentity(&ignored);
    m_readingIdentity = false;
  }
  *error = RefusalOf(failure, m_identity, statement).value_or(Reason(failure));
  return false;
}

// Does nothing outside a transaction. The statement is run directly rather than by RunText, so a
// failing rollback cannot call Failed again.
void TStoreDatabase::Rollback() {
  if (!m_inTransaction) return;
  m_inTransaction = false;
  QSqlQuery(Connection()).exec(StoreSql(TStoreSql::Rollback, m_location.kind));
}

bool TStoreDatabase::TTransaction::Begin(QString* error) {
  m_database.m_inTransaction = m_database.RunText(TStoreSql::Begin, error);
  return m_database.m_inTransaction;
}

bool TStoreDatabase::TTransaction::Commit(QString* error) {
  // On failure RunText has already rolled back and cleared the flag through Failed.
  if (!m_database.RunText(TStoreSql::Commit, error)) return false;
  m_database.m_inTransaction = false;
  return true;
}

bool TStoreDatabase::Migrate(QString* error) {
  const TStoreKind kind = m_location.kind;
  TTransaction transaction(*this);
  if (!transaction.Begin(error)) return false;
  if (kind == TStoreKind::PostgreSQL && !RunText(TStoreSql::MigrationLock, error)) return false;
  // Looked for first: a login that may not create tables opens a store that is there.
  const std::optional<bool> exists = FirstOf(
      Exec(TStoreSql::VersionTableExists, {}, error),
      [](const QSqlQuery& query) { return query.value(0).toInt() > 0; },
      u"the store's tables could not be looked for"_s, error);
  if (!exists) return false;
  if (!*exists && !RunText(TStoreSql::CreateVersionTable, error)) {
    // The database's own reason, already in *error, is wrapped into the longer message as %2.
    if (kind == TStoreKind::PostgreSQL)
      *error =
          u"the database %1 holds no player store yet, and this login cannot make it (%2); "
          u"the login that is to own the store opens it first"_s.arg(m_location.database, *error);
    return false;
  }
  {
    // The block ends the query before the migrations run, as SQLite can refuse to change tables
    // while a read is still open.
    std::optional<QSqlQuery> read = Exec(TStoreSql::ReadVersion, {}, error);
    if (!read) return false;
    if (!read->next()) {
      *error = Reason(read->lastError());
      return false;
    }
    // A NULL version counts as 0, so the loop below begins with migration 1.
    m_version = read->value(0).isNull() ? 0 : read->value(0).toInt();
  }
  // Still a success for the caller: setting the reason is what makes ReadOnly() true.
  if (m_version > kStoreSchemaVersion) {
    m_readOnlyReason =
        u"The player store %1 was made by a newer Korvane (schema version %2; this one knows "
        u"up to %3), so it is open read-only and nothing new is recorded."_s
            .arg(m_location.Display())
            .arg(m_version)
            .arg(kStoreSchemaVersion);
    return true;
  }
  if (m_version == kStoreSchemaVersion) return true;
  // Reached only when the store is behind, so a login that may not migrate can still open a
  // current one.
  if (!MayMigrate(error)) return false;
  // Each version is a step on the one before: a store at 2 with a current version of 5 runs 3, 4
  // and 5 in that order.
  for (int version = m_version + 1; version <= kStoreSchemaVersion; ++version) {
    for (const QString& statement : StoreMigration(version, kind)) {
      if (RunText(statement, error)) continue;
      // Known statements are recognised by their text, to add what an administrator has to do;
      // other failures keep the plain reason.
      if (statement == StoreSql(TStoreSql::TrigramExtension, kind))
        *error =
            u"the player search needs PostgreSQL's pg_trgm extension in the database %1, and "
            u"this user cannot create it (%2); a database administrator creates it once, "
            u"connected to that database: CREATE EXTENSION pg_trgm;"_s.arg(m_location.database,
                                                                           *error);
      else if (MakesTeamRoles(statement))
        *error =
            u"the team's roles could not be made (%1); the store's owner needs "
            u"CREATEROLE, which a database administrator gives once: ALTER ROLE %2 "
            u"CREATEROLE;"_s.arg(*error, m_location.user.isEmpty() ? u"LOGIN"_s : m_location.user);
      return false;
    }
  }
  // The version row is replaced in the same transaction as the migrations, so a failure leaves the
  // old tables with the old number. m_version follows only after the commit.
  if (!RunText(TStoreSql::ClearVersion, error) || !RunText(TStoreSql::WriteVersion, error) ||
      !transaction.Commit(error))
    return false;
  m_version = kStoreSchemaVersion;
  return true;
}

// Sightings are written first as one batch, then every event is handed in order to WriteOther. The
// first failure undoes the whole list, so the caller can send it again.
bool TStoreDatabase::Write(const QList<TStoreEvent>& events, QString* error) {
  if (!Writable(error)) return false;
  TTransaction transaction(*this);
  if (!transaction.Begin(error) || !WriteSightings(events, error)) return false;
  for (const TStoreEvent& event : events)
    if (!WriteOther(event, error)) return false;
  return transaction.Commit(error);
}

std::optional<bool> TStoreDatabase::RemoveWith(TStoreSql dependents, TStoreSql row,
                                               const QVariant& id, QString* error) {
  if (!Writable(error)) return std::nullopt;
  TTransaction transaction(*this);
  if (!transaction.Begin(error) || !Exec(dependents, {id}, error)) return std::nullopt;
  // The answer comes from the row itself, not its dependents: an unknown id still commits and
  // gives false, while no value means an error.
  const std::optional<bool> removed = Matched(Exec(row, {id}, error));
  if (!removed || !transaction.Commit(error)) return std::nullopt;
  return removed;
}
