/*
 * Divides the servers among watchers through leases kept in the store, each held under a holder's
 * name for a limited time. TakeLeases asks for every server given, ShareLeases settles for a fair
 * part of them and gives some back when it has too many, and ReleaseLeases ends all of a holder's
 * leases. Each of these works in one transaction and reports its result only after the commit, so
 * a caller never acts on a lease that was rolled back. ShareLeases is meant to be called again and
 * again, as each round renews its leases and moves the balance a little.
 */
#include "store/storedatabase.h"

#include "store/storeinternal.h"
#include "store/storesql.h"

#include <QSet>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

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
  // A server given twice would otherwise be taken twice and listed twice in the result.
  sorted.removeDuplicates();
  TTransaction transaction(*this);
  if (!transaction.Begin(error)) return std::nullopt;
  std::optional<QSqlQuery> take = Prepare(TStoreSql::TakeLease, error);
  if (!take) return std::nullopt;
  QStringList held;
  for (const QString& server : std::as_const(sorted)) {
    Bind(*take, {Text(server), Text(holder), qlonglong(leaseMs)});
    if (!Run(*take, error)) return std::nullopt;
    // The statement answers with the lease's holder. A server counts as held only when that is
    // this holder; no row, or another name, means it was not obtained, which is no error.
    if (take->next() && take->value(0).toString() == holder) held.append(server);
    // Ends the result so that the same prepared statement can be bound for the next server.
    take->finish();
  }
  if (!transaction.Commit(error)) return std::nullopt;
  return held;
}

namespace {
// Rows of watchers silent this many leases are dropped: they stopped without saying so.
constexpr qint64 kDropAfterLeases = 10;
}  // namespace

// Reports this watcher as alive, counts the live ones, works out a share, then renews, releases
// and takes leases to approach it. The result lists what is held after the round and what was let
// go in it.
std::optional<TLeaseRound> TStoreDatabase::ShareLeases(const QString& holder,
                                                       const QStringList& servers, qint64 leaseMs,
                                                       QString* error) {
  if (!Writable(error)) return std::nullopt;
  QStringList sorted = servers;
  sorted.sort();
  sorted.removeDuplicates();
  TTransaction transaction(*this);
  // The holder's own beat comes before the count, so that the count can include it. With a lease
  // of 30000 ms, watchers silent for 300000 ms are dropped.
  if (!transaction.Begin(error) || !Exec(TStoreSql::BeatWatcher, {Text(holder)}, error) ||
      !Exec(TStoreSql::DropWatchers, {qlonglong(leaseMs * kDropAfterLeases)}, error))
    return std::nullopt;
  TLeaseRound round;
  {
    // The inner scope ends this query before the next statement runs.
    std::optional<QSqlQuery> live = Exec(TStoreSql::LiveWatchers, {qlonglong(leaseMs)}, error);
    if (!live) return std::nullopt;
    // At least 1, which also keeps the division for the share below from dividing by zero.
    round.watchers = live->next() ? std::max(1, live->value(0).toInt()) : 1;
  }
  const std::optional<QList<TServerLease>> leases = Leases(error);
  if (!leases) return std::nullopt;
  QSet<QString> mine;
  QSet<QString> taken;  // live leases of others
  // The holder's own leases go into `mine` even when they have run out, so they are renewed first.
  // A lapsed lease of another holder is in neither set and is free to take.
  for (const TServerLease& lease : *leases) {
    if (lease.holder == holder)
      mine.insert(lease.server);
    else if (lease.remainingMs > 0)
      taken.insert(lease.server);
  }
  // Rounded up past the even part so that the shares cover every server: ten servers and three
  // watchers give 4 each, 12 places in all.
  const qsizetype share = sorted.size() / round.watchers + 1;
  qsizetype kept = 0;
  // Counts only the requested servers; a lease on any other server does not use up the share.
  for (const QString& server : std::as_const(sorted)) kept += mine.contains(server) ? 1 : 0;
  // Over its share: the last of its own go, a tenth of the servers at most.
  QSet<QString> giving;
  // With 20 servers, two watchers and all 20 held, the share is 11 and the surplus 9, but only 2
  // go in this round. Below the share the value is negative and the loop does nothing.
  qsizetype surplus = std::min(kept - share, std::max<qsizetype>(1, sorted.size() / 10));
  for (qsizetype i = sorted.size() - 1; i >= 0 && surplus > 0; --i)
    if (mine.contains(sorted[i])) {
      giving.insert(sorted[i]);
      --surplus;
    }
  kept -= giving.size();
  // Places left for new servers. A watcher that is still over its share after giving some up gets
  // 0 and only renews.
  qsizetype room = std::max<qsizetype>(0, share - kept);

  // Every row in name order, whatever is done to it: two watchers wait for each other instead
  // of deadlocking.
  std::optional<QSqlQuery> take = Prepare(TStoreSql::TakeLease, error);
  std::optional<QSqlQuery> release = Prepare(TStoreSql::ReleaseLease, error);
  if (!take || !release) return std::nullopt;
  for (const QString& server : std::as_const(sorted)) {
    if (giving.contains(server)) {
      Bind(*release, {Text(server), Text(holder)});
      if (!Run(*release, error)) return std::nullopt;
      round.letGo.append(server);
      continue;
    }
    const bool renew = mine.contains(server);
    // Renewals ignore `room`; only servers not yet held need a free place.
    if (!renew && (taken.contains(server) || room == 0)) continue;
    Bind(*take, {Text(server), Text(holder), qlonglong(leaseMs)});
    if (!Run(*take, error)) return std::nullopt;
    if (take->next() && take->value(0).toString() == holder) {
      round.held.append(server);
      // Only a lease really obtained uses a place. If another watcher got there first, the place
      // stays open for a later server.
      if (!renew) --room;
    }
    take->finish();
  }
  if (!transaction.Commit(error)) return std::nullopt;
  return round;
}

std::optional<int> TStoreDatabase::ReleaseLeases(const QString& holder, QString* error) {
  if (!Writable(error)) return std::nullopt;
  TTransaction transaction(*this);
  if (!transaction.Begin(error)) return std::nullopt;
  // The leases and the watcher's own row end in one commit, so the others do not count a watcher
  // that has given up its servers.
  const std::optional<int> ended = Changed(Exec(TStoreSql::ReleaseLeases, {Text(holder)}, error));
  if (!ended || !Exec(TStoreSql::EndWatcher, {Text(holder)}, error) || !transaction.Commit(error))
    return std::nullopt;
  return ended;
}

std::optional<QList<TServerLease>> TStoreDatabase::Leases(QString* error) {
  // The row fills TServerLease by position, so the statement's column order must match the order
  // of its fields.
  return RowsOf(Exec(TStoreSql::Leases, {}, error), [](const QSqlQuery& query) {
    return TServerLease{query.value(0).toString(), query.value(1).toString(),
                        query.value(2).toLongLong(), query.value(3).toLongLong()};
  });
}
