#pragma once

// What the files of TStoreDatabase share; nothing outside them includes it.

#include "store/storedatabase.h"
#include "store/storesql.h"

#include <QDateTime>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <map>
#include <optional>
#include <type_traits>

namespace StoreInternal {
QString Reason(const QSqlError& error);
void Bind(QSqlQuery& query, const QVariantList& values);
// Columns are NOT NULL; a null QString would be bound as NULL.
QVariant Text(const QString& text);
QVariant Ms(const QDateTime& time);
QDateTime Time(const QVariant& value);
// An entry that came without an id is stored as a new one.
QString IdOf(const QString& id);

template <typename Row>
using TRowOf = std::invoke_result_t<Row, const QSqlQuery&>;

// Every row a statement run by TStoreDatabase::Exec selected, each read by `row`.
template <typename Row>
std::optional<QList<TRowOf<Row>>> RowsOf(std::optional<QSqlQuery> query, Row row) {
  if (!query) return std::nullopt;
  QList<TRowOf<Row>> rows;
  while (query->next()) rows.append(row(*query));
  return rows;
}

// Its first row; none, with `missing` as the error, when it selected none.
template <typename Row>
std::optional<TRowOf<Row>> FirstOf(std::optional<QSqlQuery> query, Row row, const QString& missing,
                                   QString* error) {
  if (!query) return std::nullopt;
  if (query->next()) return row(*query);
  *error = missing;
  return std::nullopt;
}

// Whether it changed a row. Read at once: SQLite counts the connection's last statement.
std::optional<bool> Matched(std::optional<QSqlQuery> query);
// How many rows it changed.
std::optional<int> Changed(std::optional<QSqlQuery> query);

// A refusal by the team store's rules or grants, as StoreRefusal() says it (storeteam.cpp):
// the rules' own words, or for a grant what `statement` needs and who `identity` is. None for
// any other failure.
std::optional<QString> RefusalOf(const QSqlError& failure, const TStoreIdentity& identity,
                                 std::optional<TStoreSql> statement);
}  // namespace StoreInternal

// A transaction on the store's connection: rolled back when it ends without a commit, or at
// once when a statement in it fails (PostgreSQL has aborted it then, and the statements still
// prepared can be freed only after it ends).
class TStoreDatabase::TTransaction {
 public:
  explicit TTransaction(TStoreDatabase& database) : m_database(database) {}
  ~TTransaction() { m_database.Rollback(); }
  TTransaction(const TTransaction&) = delete;
  TTransaction& operator=(const TTransaction&) = delete;

  bool Begin(QString* error);
  bool Commit(QString* error);

 private:
  TStoreDatabase& m_database;
};

// The sightings' statements, prepared once per connection.
struct TStoreDatabase::TStatements {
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
  std::map<TStoreSql, QSqlQuery> prepared;
};
