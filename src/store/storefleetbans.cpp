/*
 * Stores fleet bans, coordinates who enforces them, and tracks which keys sit in each server's own
 * ban list. The writing methods check Writable() first, and an empty optional means failure, as
 * distinct from a false, a zero or an empty list. An enforcement runs in two calls:
 * ClaimEnforcement gives the caller a session, and FinishEnforcement takes that same claim back;
 * RecordEnforcement stores one that is already done. PushNativeBan and TakeEndedNativeBans mark
 * rows as removed and return the keys this caller now has to remove.
 */
#include "store/storedatabase.h"

#include "store/storeinternal.h"
#include "store/storesql.h"

#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

// Fleet bans, their enforcements and the keys pushed to the servers' own ban lists.

using namespace Qt::StringLiterals;
using namespace StoreInternal;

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
  // The duration is worked out rather than read: a ban from 12:00:00 to 12:10:00 gives 600. When
  // either time is invalid, the field keeps its default.
  if (ban.expiresAt.isValid() && ban.at.isValid())
    ban.durationSeconds = ban.at.secsTo(ban.expiresAt);
  return ban;
}

qint64 CountOf(const QSqlQuery& query) {
  return query.value(0).toLongLong();
}

// A key and the ban it was pushed for.
std::pair<QString, QString> NativeBanOf(const QSqlQuery& query) {
  return {query.value(0).toString(), query.value(1).toString()};
}
}  // namespace

std::optional<TFleetBan> TStoreDatabase::AddFleetBan(TFleetBan ban, QString* error) {
  if (!Writable(error)) return std::nullopt;
  // Fixed before the insert, because the same id selects the row again below.
  ban.id = IdOf(ban.id);
  // A negative duration is stored as 0. The statement takes the value in two places, so it is
  // bound twice.
  const qlonglong seconds = std::max<qint64>(0, ban.durationSeconds);
  if (!Exec(TStoreSql::InsertFleetBan,
            {ban.id, Text(ban.keyHash), Text(ban.scope), Text(ban.reason), Text(ban.operatorName),
             seconds, seconds},
            error))
    return std::nullopt;
  // The result is read back from the store instead of echoing the argument, so the caller sees the
  // times and the active flag as the database has them.
  return FirstOf(Exec(TStoreSql::FleetBan, {ban.id}, error), FleetBanOf,
                 u"the ban was not stored"_s, error);
}

// Returns how many bans were changed; 0 is a success that matched nothing, while an empty result
// is a failure. The scope is bound three times because the statement uses it in three places.
std::optional<int> TStoreDatabase::RevokeFleetBans(const QString& keyHash, const QString& scope,
                                                   const QString& operatorName, QString* error) {
  if (!Writable(error)) return std::nullopt;
  return Changed(Exec(TStoreSql::RevokeFleetBans,
                      {Text(operatorName), Text(keyHash), Text(scope), Text(scope), Text(scope)},
                      error));
}

std::optional<QList<TFleetBan>> TStoreDatabase::FleetBans(bool activeOnly, QString* error) {
  return RowsOf(Exec(activeOnly ? TStoreSql::ActiveFleetBans : TStoreSql::FleetBans, {}, error),
                FleetBanOf);
}

// Three outcomes: empty on failure, a claim with a session when this holder got it, and a claim
// with an empty session when it did not. Callers must check the session before they act on the
// claim.
std::optional<TEnforcementClaim> TStoreDatabase::ClaimEnforcement(TEnforcementClaim claim,
                                                                  QString* error) {
  if (!Writable(error)) return std::nullopt;
  // The count and the insert belong together with the dropping of stale claims; each early return
  // below rolls all of it back.
  TTransaction transaction(*this);
  if (!transaction.Begin(error)) return std::nullopt;
  // A holder that died between its claim and its kick would keep the sighting forever.
  if (!Exec(TStoreSql::DropStaleClaims,
            {claim.banId, claim.server, qlonglong(m_options.staleClaimMs)}, error))
    return std::nullopt;
  // Every watcher numbers the sighting alike: the kicks done before it.
  const std::optional<qint64> kicks =
      FirstOf(Exec(TStoreSql::KickCount, {claim.banId, claim.server}, error), CountOf,
              u"no count"_s, error);
  if (!kicks) return std::nullopt;
  // With two kicks done, each watcher tries session "2". The one whose insert changes no row has
  // lost the claim.
  const QString session = QString::number(*kicks);
  const std::optional<bool> taken =
      Matched(Exec(TStoreSql::InsertClaim,
                   {claim.banId, claim.server, session, Text(claim.keyHash), claim.playerId,
                    Text(claim.holder), claim.banId},
                   error));
  // A lost claim is committed too, so the stale claims dropped above stay dropped.
  if (!taken || !transaction.Commit(error)) return std::nullopt;
  claim.session = *taken ? session : QString();
  return claim;
}

// The row is matched by ban, server, session and holder, so the claim must be the one
// ClaimEnforcement returned. False means that no row was changed.
std::optional<bool> TStoreDatabase::FinishEnforcement(const TEnforcementClaim& claim, bool kicked,
                                                      QString* error) {
  if (!Writable(error)) return std::nullopt;
  return Matched(Exec(kicked ? TStoreSql::FinishClaim : TStoreSql::ReleaseClaim,
                      {claim.banId, claim.server, claim.session, Text(claim.holder)}, error));
}

std::optional<bool> TStoreDatabase::RecordEnforcement(const TEnforcementClaim& claim,
                                                      QString* error) {
  if (!Writable(error)) return std::nullopt;
  // After every claim there is: a writer taking the same number meanwhile makes it try the next.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Counted anew on each attempt. With three claims stored it tries "3"; if that insert changes
    // no row, the next pass counts again and may try "4".
    const std::optional<qint64> claims =
        FirstOf(Exec(TStoreSql::ClaimCount, {claim.banId, claim.server}, error), CountOf,
                u"no count"_s, error);
    if (!claims) return std::nullopt;
    const std::optional<bool> inserted =
        Matched(Exec(TStoreSql::InsertDoneClaim,
                     {claim.banId, claim.server, QString::number(*claims), Text(claim.keyHash),
                      claim.playerId, Text(claim.holder)},
                     error));
    // A failed statement ends the loop at once; only an insert that ran but changed nothing is
    // tried again.
    if (!inserted) return std::nullopt;
    if (*inserted) return true;
  }
  *error = u"the enforcement could not be numbered"_s;
  return std::nullopt;
}

std::optional<QStringList> TStoreDatabase::PushNativeBan(const QString& server,
                                                         const QString& keyHash,
                                                         const QString& banId,
                                                         const QString& holder, int cap,
                                                         QString* error) {
  if (!Writable(error)) return std::nullopt;
  // Inserted before the list is read, so the new ban counts towards the cap.
  if (!Exec(TStoreSql::InsertNativeBan, {server, keyHash, banId, Text(holder)}, error))
    return std::nullopt;
  const std::optional<QList<std::pair<QString, QString>>> pushed =
      RowsOf(Exec(TStoreSql::OpenNativeBans, {server}, error), NativeBanOf);
  if (!pushed) return std::nullopt;
  QStringList remove;
  // Takes the surplus from the front of the list, in the order the statement returns it. With five
  // open bans and a cap of 3, rows 0 and 1 go; with two open bans the bound is -1 and nothing
  // does. A negative cap counts as 0 and clears the list.
  for (qsizetype i = 0; i < pushed->size() - std::max(0, cap); ++i) {
    // This banId hides the parameter: each row is marked under the ban it was pushed for, not
    // under the new one.
    const auto& [key, banId] = (*pushed)[i];
    const std::optional<bool> marked =
        Matched(Exec(TStoreSql::MarkNativeRemoved, {server, key, banId}, error));
    if (!marked) return std::nullopt;
    // Only a key whose row this call changed is returned, so two writers do not both remove it.
    if (*marked) remove.append(key);
  }
  return remove;
}

std::optional<QStringList> TStoreDatabase::TakeEndedNativeBans(const QString& server,
                                                               QString* error) {
  if (!Writable(error)) return std::nullopt;
  const std::optional<QList<std::pair<QString, QString>>> ended =
      RowsOf(Exec(TStoreSql::EndedNativeBans, {server}, error), NativeBanOf);
  if (!ended) return std::nullopt;
  QStringList remove;
  // A key pushed for two ended bans has two rows here. Both are marked, but the key is returned
  // once, since one removal is enough.
  for (const auto& [key, banId] : *ended) {
    const std::optional<bool> marked =
        Matched(Exec(TStoreSql::MarkNativeRemoved, {server, key, banId}, error));
    if (!marked) return std::nullopt;
    // Another writer that marked it first removes it.
    if (*marked && !remove.contains(key)) remove.append(key);
  }
  return remove;
}
