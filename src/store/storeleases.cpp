#include "store/storedatabase.h"

#include "store/storeinternal.h"
#include "store/storesql.h"

#include <QSqlQuery>
#include <QVariant>

// Who watches which server.

using namespace Qt::StringLiterals;
using namespace StoreInternal;

std::optional<QStringList> TStoreDatabase::TakeLeases(const QString& holder,
                                                      const QStringList& servers, qint64 leaseMs,
                                                      QString* error) {
  if (!Writable(error)) return std::nullopt;
  // Every holder takes the rows in the same order: two of them wait instead of deadlocking.
  QStringList sorted = servers;
  sorted.sort();
  sorted.removeDuplicates();
  TTransaction transaction(*this);
  if (!transaction.Begin(error)) return std::nullopt;
  std::optional<QSqlQuery> take = Prepare(TStoreSql::TakeLease, error);
  if (!take) return std::nullopt;
  QStringList held;
  for (const QString& server : std::as_const(sorted)) {
    Bind(*take, {Text(server), Text(holder), qlonglong(leaseMs)});
    if (!Run(*take, error)) return std::nullopt;
    if (take->next() && take->value(0).toString() == holder) held.append(server);
    take->finish();
  }
  if (!transaction.Commit(error)) return std::nullopt;
  return held;
}

std::optional<int> TStoreDatabase::ReleaseLeases(const QString& holder, QString* error) {
  if (!Writable(error)) return std::nullopt;
  return Changed(Exec(TStoreSql::ReleaseLeases, {Text(holder)}, error));
}

std::optional<QList<TServerLease>> TStoreDatabase::Leases(QString* error) {
  return RowsOf(Exec(TStoreSql::Leases, {}, error), [](const QSqlQuery& query) {
    return TServerLease{query.value(0).toString(), query.value(1).toString(),
                        query.value(2).toLongLong(), query.value(3).toLongLong()};
  });
}
