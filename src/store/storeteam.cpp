/*
 * Words database failures as refusals a person can act on, and reads and changes who belongs to a
 * team store. ReadIdentity asks the server for the login, its role and the moderators' ban limit
 * and keeps the answer in m_identity; RefusalOf combines such an identity with the failed
 * statement to say which role was missing. The commands that change the team check Writable first
 * and return an empty optional on failure, with the reason in error. SQLite stores have no team,
 * so the migration and identity checks let them through without a query.
 */
#include "store/storedatabase.h"

#include "store/storeinternal.h"
#include "store/storesql.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

// A team on one PostgreSQL store: who this login is, and the owner's commands.

using namespace Qt::StringLiterals;
using namespace StoreInternal;

namespace {
// What a statement does, for a refusal by a grant: the role it needs.
std::optional<TTeamAction> ActionOf(TStoreSql statement) {
  switch (statement) {
    case TStoreSql::UpsertPlayer:
    case TStoreSql::UpsertName:
    case TStoreSql::UpsertAddress:
    case TStoreSql::UpsertServer:
    case TStoreSql::NearSessions:
    case TStoreSql::InsertSession:
    case TStoreSql::UpdateSession:
    case TStoreSql::DeleteSession:
    case TStoreSql::UpsertPlayers:
    case TStoreSql::UpsertNames:
    case TStoreSql::UpsertAddresses:
    case TStoreSql::UpsertServers:
    case TStoreSql::NearSessionsOf:
    case TStoreSql::DeleteSessions:
    case TStoreSql::InsertSessions:
    case TStoreSql::RecordPlayers:
    case TStoreSql::RecordAddresses:
    case TStoreSql::InsertAudit:
    // InsertBan and the three statements that close bans count as recording; fleet bans have
    // actions of their own below.
    case TStoreSql::InsertBan:
    case TStoreSql::CloseOlderBan:
    case TStoreSql::CloseServerBans:
    case TStoreSql::CloseKeyBans:
      return TTeamAction::Record;
    case TStoreSql::PlayerAddresses:
    case TStoreSql::BannedAddressKey:
      return TTeamAction::ReadAddresses;
    case TStoreSql::InsertFleetBan:
      return TTeamAction::FleetBan;
    case TStoreSql::RevokeFleetBans:
      return TTeamAction::RevokeFleetBan;
    case TStoreSql::InsertAlertRule:
    case TStoreSql::DeleteAlertRule:
    case TStoreSql::DeleteRuleEpisodes:
    case TStoreSql::InsertWebhook:
    // Reading webhooks sits with changing them, so a refused listing names admins too.
    case TStoreSql::Webhooks:
    case TStoreSql::WebhookByUrl:
    case TStoreSql::DeleteWebhook:
    case TStoreSql::EnableWebhook:
      return TTeamAction::AlertRules;
    case TStoreSql::InsertScheduleJob:
    case TStoreSql::DeleteScheduleJob:
    case TStoreSql::DeleteJobRequests:
    case TStoreSql::InsertRunRequest:
      return TTeamAction::Schedules;
    case TStoreSql::TeamGrant:
    case TStoreSql::TeamRevoke:
    case TStoreSql::TeamMembers:
    case TStoreSql::SetBanLimit:
      return TTeamAction::Team;
    case TStoreSql::TakeLease:
    case TStoreSql::ReleaseLeases:
    case TStoreSql::DropStaleClaims:
    case TStoreSql::InsertClaim:
    case TStoreSql::FinishClaim:
    case TStoreSql::ReleaseClaim:
    case TStoreSql::InsertDoneClaim:
    case TStoreSql::InsertNativeBan:
    case TStoreSql::MarkNativeRemoved:
    case TStoreSql::TouchPresence:
    case TStoreSql::InsertAlert:
    case TStoreSql::InsertAlertUnlessRecent:
    case TStoreSql::InsertAlertAfter:
    case TStoreSql::OpenEpisode:
    case TStoreSql::EndEpisode:
    // Disabling a webhook falls under watching, whereas EnableWebhook above falls under alert
    // rules.
    case TStoreSql::DisableWebhook:
    case TStoreSql::AddWebhookDropped:
    case TStoreSql::FailStaleRuns:
    case TStoreSql::InsertScheduleRun:
    case TStoreSql::FinishScheduleRun:
    case TStoreSql::InsertWarningClaim:
      return TTeamAction::Watch;
    // A statement without a case has no action, and RefusalOf then quotes the server's message
    // instead. Because of this default the compiler does not warn about a new enumerator, so each
    // new statement that needs a role has to be added above by hand.
    default:
      return std::nullopt;
  }
}

// What a role needs to be let do it, in a few words.
QString Needs(TTeamAction action) {
  switch (action) {
    case TTeamAction::ReadAddresses:
      return u"players' addresses are for admins"_s;
    case TTeamAction::Record:
      return u"recording what a server shows needs a moderator"_s;
    // ActionOf gives FleetBan whatever the ban's length, so both actions share one text.
    case TTeamAction::FleetBan:
    case TTeamAction::LongFleetBan:
      return u"fleet bans need a moderator"_s;
    case TTeamAction::RevokeFleetBan:
      return u"revoking fleet bans needs a moderator"_s;
    case TTeamAction::AlertRules:
      return u"alert rules and webhooks are for admins"_s;
    case TTeamAction::Schedules:
      return u"scheduled jobs are for admins"_s;
    case TTeamAction::Team:
      return u"only an owner manages the team"_s;
    case TTeamAction::Watch:
      return u"watching servers needs the watcher role"_s;
  }
  return {};
}

// PostgreSQL's own line: "ERROR:  the message", without its context.
QString PrimaryMessage(const QSqlError& failure) {
  QString text = failure.databaseText().section(u'\n', 0, 0).trimmed();
  for (const QString& prefix : {u"ERROR:"_s, u"FATAL:"_s})
    if (text.startsWith(prefix)) text = text.mid(prefix.size()).trimmed();
  // The driver puts the SQLSTATE after a one-line message.
  const qsizetype state = text.lastIndexOf(u'(');
  // The code is five characters in parentheses, seven in all. "denied (42501)" has 14 characters
  // with the "(" at index 7, and 14 - 7 == 7, so it becomes "denied". Trailing parentheses of
  // another length stay, and so does a text that is nothing but the code.
  if (state > 0 && text.endsWith(u')') && text.size() - state == 7)
    text = text.left(state).trimmed();
  return text;
}

// Expects the columns login, role name and owner flag, in that order. An unknown role name becomes
// None, so one odd row does not spoil the list.
TTeamMember MemberOf(const QSqlQuery& query) {
  return {query.value(0).toString(),
          TeamRoleFrom(query.value(1).toString()).value_or(TTeamRole::None),
          query.value(2).toBool()};
}
}  // namespace

// Gives the refusal's text, or nothing when the failure is not about permission and the caller
// must treat it as an ordinary error.
std::optional<QString> StoreInternal::RefusalOf(const QSqlError& failure,
                                                const TStoreIdentity& identity,
                                                std::optional<TStoreSql> statement) {
  const QString state = failure.nativeErrorCode();
  // This state is tested before identity.team, so a message raised under it gets through even if
  // the identity has not been read yet.
  if (state == QLatin1StringView(kTeamRefusalState)) return StoreRefusal(PrimaryMessage(failure));
  if (!identity.team || state != QLatin1StringView(kPrivilegeRefusalState)) return std::nullopt;
  // A store owner without a role skips this advice and gets one of the texts below.
  if (identity.role == TTeamRole::None && !identity.storeOwner)
    return StoreRefusal(
        u"%1 holds no role in the team store; an owner grants one"_s.arg(identity.login));
  const std::optional<TTeamAction> action = statement ? ActionOf(*statement) : std::nullopt;
  const QString who = u"%1 is %2"_s.arg(identity.login, TeamRoleWithArticle(identity.role));
  if (!action) return StoreRefusal(PrimaryMessage(failure) + u" ("_s + who + u')');
  // A moderator refused InsertScheduleJob reads "Refused by the team store: scheduled jobs are for
  // admins (alice is a moderator)".
  return StoreRefusal(Needs(*action) + u" ("_s + who + u')');
}

// For a PostgreSQL store with a nonzero version, the query gives the owner's name and a flag that
// decides whether this connection may upgrade. If it may not, the text names the owner who can.
// That path writes through error, so it must not be null.
bool TStoreDatabase::MayMigrate(QString* error) {
  if (m_location.kind == TStoreKind::SQLite || m_version == 0) return true;
  const std::optional<std::pair<QString, bool>> owner = FirstOf(
      Exec(TStoreSql::StoreOwner, {}, error),
      [](const QSqlQuery& query) {
        return std::pair{query.value(0).toString(), query.value(1).toBool()};
      },
      u"the store's owner could not be read"_s, error);
  if (!owner) return false;
  if (owner->second) return true;
  *error =
      u"the player store %1 has schema version %2 and this Korvane needs %3: its owner, %4, "
      u"opens it once with this Korvane to upgrade it"_s.arg(m_location.Display())
          .arg(m_version)
          .arg(kStoreSchemaVersion)
          .arg(owner->first);
  return false;
}

// Returns the identity and also refreshes m_identity. When the query fails, the previous
// m_identity stays as it was and the result is empty.
std::optional<TStoreIdentity> TStoreDatabase::ReadIdentity(QString* error) {
  if (m_location.kind == TStoreKind::SQLite) return m_identity;
  // A store of an older schema (read-only above it, or an error) has no team yet.
  if (m_version < kTeamSchemaVersion) return m_identity;
  const std::optional<TStoreIdentity> identity = FirstOf(
      Exec(TStoreSql::TeamIdentity, {}, error),
      [](const QSqlQuery& query) {
        TStoreIdentity identity;
        identity.team = true;
        identity.login = query.value(0).toString();
        // An empty or unknown role name counts as None, the role that is allowed nothing.
        identity.role = TeamRoleFrom(query.value(1).toString()).value_or(TTeamRole::None);
        identity.storeOwner = query.value(2).toBool();
        identity.moderatorBanLimitSeconds = query.value(3).toLongLong();
        return identity;
      },
      u"the team store did not say who this login is"_s, error);
  if (identity) m_identity = *identity;
  return identity;
}

// Three outcomes: true when granted, false when the server does not know the login, empty when a
// statement failed or the store is not writable.
std::optional<bool> TStoreDatabase::GrantTeamRole(const QString& login, TTeamRole role,
                                                  QString* error) {
  if (!Writable(error)) return std::nullopt;
  std::optional<QSqlQuery> known = Exec(TStoreSql::TeamLogin, {login}, error);
  if (!known) return std::nullopt;
  if (!known->next()) return false;
  // Drops the lookup's result before the grant runs on the same connection.
  known.reset();
  if (!Exec(TStoreSql::TeamGrant, {login, TeamRoleName(role)}, error)) return std::nullopt;
  return true;
}

// The number comes from the first column of the statement's reply, so zero is an answer and
// differs from an empty result.
std::optional<int> TStoreDatabase::RevokeTeamRoles(const QString& login, QString* error) {
  if (!Writable(error)) return std::nullopt;
  return FirstOf(
      Exec(TStoreSql::TeamRevoke, {login}, error),
      [](const QSqlQuery& query) { return query.value(0).toInt(); }, u"the store did not answer"_s,
      error);
}

std::optional<QList<TTeamMember>> TStoreDatabase::TeamMembers(QString* error) {
  return RowsOf(Exec(TStoreSql::TeamMembers, {}, error), MemberOf);
}

// Empty means the limit was not set; false means it was set but the identity could not be read
// again. The second read matters because MayBanFor compares against the limit kept in m_identity.
std::optional<bool> TStoreDatabase::SetModeratorBanLimit(qint64 seconds, QString* error) {
  if (!Writable(error)) return std::nullopt;
  if (!Exec(TStoreSql::SetBanLimit, {qlonglong(seconds)}, error)) return std::nullopt;
  return ReadIdentity(error).has_value();
}
