/*
 * Stores alert rules, raises alerts and keeps the webhook destinations. Alerts come about in three
 * ways: from player hits tied to a presence, from a rule's episode opening or ending on a server,
 * or singly as the caller gives them. For the first two the subject is built from a start time
 * read back from the store, so the same presence or episode gives the same subject again. Methods
 * answer no value on failure, which is distinct from an empty or false answer when nothing matched
 * or was inserted.
 */
#include "store/storedatabase.h"

#include "store/storeinternal.h"
#include "store/storesql.h"

#include <QHash>
#include <QSqlQuery>
#include <QVariant>

// Alert rules, alerts and webhook destinations.

using namespace Qt::StringLiterals;
using namespace StoreInternal;

namespace {
// Reads by position, so the order here must stay that of the columns TStoreSql::AlertRules
// selects. A kind name that is not recognised reads as WatchedKey instead of failing the whole
// list.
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

// Columns 0 to 9 are in the order AlertColumns binds them; the time follows as column 10.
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

// The ten values every alert insert starts with; statements that need more have them appended by
// the caller. The time is not among them, so an alert handed back by a raising method does not
// carry the stored time in `at`.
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
// Shared by the Webhooks and WebhookByUrl statements, which must both give these eight columns in
// this order. A null reason reads as an empty string.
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

// For statements whose first column is a start in milliseconds: TouchPresence, OpenEpisodeStart
// and EndEpisode.
qint64 StartedOf(const QSqlQuery& query) {
  return query.value(0).toLongLong();
}
}  // namespace

std::optional<TAlertRule> TStoreDatabase::AddAlertRule(TAlertRule rule, QString* error) {
  if (const QString problem = AlertRuleProblem(rule); !problem.isEmpty()) {
    *error = problem;
    return std::nullopt;
  }
  if (!Writable(error)) return std::nullopt;
  rule.id = IdOf(rule.id);
  // Only a watched key is lowered; the values of other kinds keep the case they were given.
  if (rule.kind == TAlertRuleKind::WatchedKey) rule.value = rule.value.toLower();
  if (!Exec(TStoreSql::InsertAlertRule,
            {rule.id, AlertRuleKindName(rule.kind), Text(rule.value), Text(rule.note),
             qlonglong(rule.amount), qlonglong(rule.rearm), Text(rule.operatorName)},
            error))
    return std::nullopt;
  // Reads the rule back so that the caller gets it as stored, with the creation time the insert
  // was not given.
  const std::optional<QList<TAlertRule>> rules = AlertRules(error);
  if (!rules) return std::nullopt;
  for (const TAlertRule& stored : *rules)
    if (stored.id == rule.id) return stored;
  *error = u"the rule was not stored"_s;
  return std::nullopt;
}

std::optional<QList<TAlertRule>> TStoreDatabase::AlertRules(QString* error) {
  return RowsOf(Exec(TStoreSql::AlertRules, {}, error), AlertRuleOf);
}

std::optional<bool> TStoreDatabase::RemoveAlertRule(const QString& id, QString* error) {
  return RemoveWith(TStoreSql::DeleteRuleEpisodes, TStoreSql::DeleteAlertRule, Text(id), error);
}

// Works through the hits in one transaction: finds the start of each player's presence, then
// inserts one alert per hit. The alerts are returned only after the commit, so a caller does not
// announce any that were not stored.
std::optional<QList<TAlert>> TStoreDatabase::RaisePlayerAlerts(const QString& server,
                                                               const QString& holder,
                                                               const QList<TPlayerAlertHit>& hits,
                                                               qint64 gapMs, QString* error) {
  if (!Writable(error)) return std::nullopt;
  TTransaction transaction(*this);
  if (!transaction.Begin(error)) return std::nullopt;
  std::optional<QSqlQuery> touch = Prepare(TStoreSql::TouchPresence, error);
  // Prepared once and bound anew for each hit. Insert stays empty if either preparation failed, so
  // the one test below covers both.
  std::optional<QSqlQuery> insert = touch ? Prepare(TStoreSql::InsertAlert, error) : std::nullopt;
  if (!insert) return std::nullopt;
  // Key hash to presence start, so a key is touched once per call however many rules it hits. Two
  // rules hitting key ab12 with start 5000 make one touch and two inserts, both with the subject
  // ab12@5000.
  QHash<QString, qint64> started;
  QList<TAlert> raised;
  for (const TPlayerAlertHit& hit : hits) {
    auto found = started.constFind(hit.keyHash);
    if (found == started.constEnd()) {
      Bind(*touch, {Text(server), Text(hit.keyHash), qlonglong(gapMs)});
      if (!Run(*touch, error)) return std::nullopt;
      if (!touch->next()) {
        *error = u"the presence was not stored"_s;
        return std::nullopt;
      }
      found = started.insert(hit.keyHash, StartedOf(*touch));
      // Releases the result so the statement can be bound again for the next key and holds no open
      // cursor while alerts are inserted.
      touch->finish();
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
    Bind(*insert, AlertColumns(alert));
    if (!Run(*insert, error)) return std::nullopt;
    // An insert that added no row is no error; that alert is left out of the answer.
    if (insert->numRowsAffected() == 1) raised.append(alert);
  }
  if (!transaction.Commit(error)) return std::nullopt;
  return raised;
}

// Opens the rule's episode on the server and inserts an alert for it. When the insert adds
// nothing, the transaction is still committed, so the episode stays open, and the answer is a
// default TAlert; no value means failure.
std::optional<TAlert> TStoreDatabase::RaiseEpisode(TAlert alert, qint64 flapMs, QString* error) {
  if (!Writable(error)) return std::nullopt;
  TTransaction transaction(*this);
  const QVariantList episode{Text(alert.ruleId), Text(alert.server)};
  if (!transaction.Begin(error) || !Exec(TStoreSql::OpenEpisode, episode, error))
    return std::nullopt;
  // The start is taken from the stored episode, not from a clock here, because EndEpisode later
  // rebuilds this subject from the same start.
  const std::optional<qint64> started = FirstOf(Exec(TStoreSql::OpenEpisodeStart, episode, error),
                                                StartedOf, u"the episode was not stored"_s, error);
  if (!started) return std::nullopt;
  alert.id = IdOf({});
  alert.subject = alert.event + u"@"_s + QString::number(*started);
  QVariantList values = AlertColumns(alert);
  // These four values belong to InsertAlertUnlessRecent alone: it takes fourteen, InsertAlert ten.
  // Both tests of flapMs must agree, or the values will not fit the statement.
  if (flapMs > 0)
    values << Text(alert.ruleId) << Text(alert.server) << Text(alert.event) << qlonglong(flapMs);
  const std::optional<bool> made = Matched(Exec(
      flapMs > 0 ? TStoreSql::InsertAlertUnlessRecent : TStoreSql::InsertAlert, values, error));
  if (!made || !transaction.Commit(error)) return std::nullopt;
  return *made ? alert : TAlert();
}

// Ends the rule's episode on the server and, if `after` names an event, inserts an alert for the
// ending. With an empty `after` the episode ends silently. A default TAlert says that no alert was
// inserted, which includes the case that no episode was open.
std::optional<TAlert> TStoreDatabase::EndEpisode(TAlert alert, const QString& after,
                                                 QString* error) {
  if (!Writable(error)) return std::nullopt;
  TTransaction transaction(*this);
  if (!transaction.Begin(error)) return std::nullopt;
  const std::optional<QList<qint64>> ended = RowsOf(
      Exec(TStoreSql::EndEpisode, {Text(alert.ruleId), Text(alert.server)}, error), StartedOf);
  if (!ended) return std::nullopt;
  bool made = false;
  if (!after.isEmpty()) {
    for (const qint64 started : *ended) {
      alert.id = IdOf({});
      alert.subject = alert.event + u"@"_s + QString::number(started);
      // The last value is the subject RaiseEpisode gave the `after` event of the same episode: for
      // an event named down and a start of 5000, down@5000. Changing the form of the subject in
      // one method means changing it in the other.
      const std::optional<bool> inserted =
          Matched(Exec(TStoreSql::InsertAlertAfter,
                       AlertColumns(alert) << Text(alert.ruleId) << Text(alert.server)
                                           << after + u"@"_s + QString::number(started),
                       error));
      if (!inserted) return std::nullopt;
      made = made || *inserted;
    }
  }
  if (!transaction.Commit(error)) return std::nullopt;
  return made ? alert : TAlert();
}

std::optional<QList<TAlert>> TStoreDatabase::Alerts(const QDateTime& since, QString* error) {
  // An invalid `since` is bound as 0, the beginning of 1970 UTC.
  return RowsOf(
      Exec(TStoreSql::AlertsSince,
           {since.isValid() ? qlonglong(since.toMSecsSinceEpoch()) : qlonglong(0)}, error),
      AlertOf);
}

std::optional<QString> TStoreDatabase::BannedAddressKey(const QString& keyHash,
                                                        const QString& address, int days,
                                                        QString* error) {
  // Widened before multiplying: 30 days are 2592000000 ms, more than a 32-bit int holds.
  const qlonglong ms = qlonglong(days) * 86400000;
  const std::optional<QList<QString>> keys =
      RowsOf(Exec(TStoreSql::BannedAddressKey,
                  {Text(AddressWithoutPort(address)), Text(keyHash), ms, Text(keyHash), ms}, error),
             [](const QSqlQuery& query) { return query.value(0).toString(); });
  if (!keys) return std::nullopt;
  // No match gives an empty string, as value(0) of an empty list does; a failed query has already
  // returned no value.
  return keys->value(0);
}

// Inserts the destination, then looks it up by URL. If that URL was stored already, the answer is
// the earlier row, with its own id, format and operator, not the one passed in.
std::optional<TWebhookDestination> TStoreDatabase::AddWebhook(TWebhookDestination destination,
                                                              bool* existed, QString* error) {
  if (!Writable(error)) return std::nullopt;
  destination.id = IdOf(destination.id);
  if (!Exec(TStoreSql::InsertWebhook,
            {destination.id, Text(destination.url), Text(destination.format),
             Text(destination.operatorName)},
            error))
    return std::nullopt;
  const std::optional<TWebhookDestination> found =
      FirstOf(Exec(TStoreSql::WebhookByUrl, {Text(destination.url)}, error), WebhookOf,
              u"the webhook was not stored"_s, error);
  // A differing id shows that the row found is not the one just offered. `existed` may be null,
  // and is left untouched on failure.
  if (found && existed) *existed = found->id != destination.id;
  return found;
}

std::optional<QList<TWebhookDestination>> TStoreDatabase::Webhooks(QString* error) {
  return RowsOf(Exec(TStoreSql::Webhooks, {}, error), WebhookOf);
}

// False means no destination has this id; the same holds for the other methods that take a
// webhook's id.
std::optional<bool> TStoreDatabase::RemoveWebhook(const QString& id, QString* error) {
  if (!Writable(error)) return std::nullopt;
  return Matched(Exec(TStoreSql::DeleteWebhook, {Text(id)}, error));
}

std::optional<bool> TStoreDatabase::EnableWebhook(const QString& id, QString* error) {
  if (!Writable(error)) return std::nullopt;
  return Matched(Exec(TStoreSql::EnableWebhook, {Text(id)}, error));
}

std::optional<bool> TStoreDatabase::DisableWebhook(const QString& id, const QString& reason,
                                                   QString* error) {
  if (!Writable(error)) return std::nullopt;
  // An empty reason is replaced so that a disabled destination can be told by its reason:
  // WebhookOf reads a missing one as empty. The reason is bound ahead of the id.
  return Matched(Exec(TStoreSql::DisableWebhook,
                      {Text(reason.isEmpty() ? u"disabled"_s : reason), Text(id)}, error));
}

std::optional<bool> TStoreDatabase::AddWebhookDropped(const QString& id, qint64 count,
                                                      QString* error) {
  if (!Writable(error)) return std::nullopt;
  return Matched(Exec(TStoreSql::AddWebhookDropped, {qlonglong(count), Text(id)}, error));
}

// Inserts a single alert, which needs no transaction of its own. The subject is used as the caller
// built it, and an id already set is passed on to IdOf, where the other raising methods ask for a
// fresh one. A default TAlert means the insert added no row.
std::optional<TAlert> TStoreDatabase::RaiseAlert(TAlert alert, QString* error) {
  if (!Writable(error)) return std::nullopt;
  alert.id = IdOf(alert.id);
  const std::optional<bool> inserted =
      Matched(Exec(TStoreSql::InsertAlert, AlertColumns(alert), error));
  if (!inserted) return std::nullopt;
  return *inserted ? alert : TAlert();
}
