/*
 * Translates team roles to and from their names, decides which role may do what, and builds the
 * texts shown about it. The permission checks rest on the numeric order of TTeamRole, with Watcher
 * treated apart because it stands outside that order.
 */
#include "store/teamrecords.h"

namespace {
// Written by StoreRefusal and matched by IsStoreRefusal, so both must keep using this one
// constant.
const QString kRefused = u"Refused by the team store: "_s;

struct TRoleName {
  TTeamRole role;
  const char16_t* name;
};
// Serves both directions of the translation. None is absent: it maps to and from the empty string.
constexpr TRoleName kRoleNames[] = {
    {TTeamRole::Viewer, u"viewer"},   {TTeamRole::Moderator, u"moderator"},
    {TTeamRole::Admin, u"admin"},     {TTeamRole::Owner, u"owner"},
    {TTeamRole::Watcher, u"watcher"},
};
}  // namespace

QString TeamRoleName(TTeamRole role) {
  for (const TRoleName& known : kRoleNames)
    if (known.role == role) return QString::fromUtf16(known.name);
  return {};
}

// The match is exact, so "Admin" gives no role.
std::optional<TTeamRole> TeamRoleFrom(const QString& name) {
  if (name.isEmpty()) return TTeamRole::None;
  for (const TRoleName& known : kRoleNames)
    if (name == QString::fromUtf16(known.name)) return known.role;
  return std::nullopt;
}

QString TeamRoleWithArticle(TTeamRole role) {
  if (role == TTeamRole::None) return u"a login without a role"_s;
  const QString name = TeamRoleName(role);
  return (role == TTeamRole::Admin || role == TTeamRole::Owner ? u"an "_s : u"a "_s) + name;
}

// Watcher has the highest enum value and would pass every comparison below, so it is settled
// first. Watch is settled next because Owner ranks below Watcher and would fail.
bool TeamRoleMay(TTeamRole role, TTeamAction action) {
  if (role == TTeamRole::Watcher)
    return action == TTeamAction::ReadAddresses || action == TTeamAction::Record ||
           action == TTeamAction::Watch;
  if (action == TTeamAction::Watch) return role == TTeamRole::Owner;
  return role != TTeamRole::None && int(role) >= int(TeamRoleFor(action));
}

TTeamRole TeamRoleFor(TTeamAction action) {
  switch (action) {
    case TTeamAction::Record:
    case TTeamAction::FleetBan:
    case TTeamAction::RevokeFleetBan:
      return TTeamRole::Moderator;
    case TTeamAction::ReadAddresses:
    case TTeamAction::LongFleetBan:
    case TTeamAction::AlertRules:
    case TTeamAction::Schedules:
      return TTeamRole::Admin;
    case TTeamAction::Team:
      return TTeamRole::Owner;
    case TTeamAction::Watch:
      return TTeamRole::Watcher;
  }
  // A value outside the enum asks for the strictest ordinary role.
  return TTeamRole::Owner;
}

bool TStoreIdentity::MayBanFor(qint64 seconds) const {
  if (May(TTeamAction::LongFleetBan)) return true;
  // With a limit of 86400, a moderator may ban for 86400 seconds but not 86401, nor for 0, which
  // is permanent.
  return May(TTeamAction::FleetBan) && seconds > 0 && seconds <= moderatorBanLimitSeconds;
}

QString TStoreIdentity::Text() const {
  return login + u" ("_s + (role == TTeamRole::None ? u"no role"_s : TeamRoleName(role)) + u')';
}

QString TStoreIdentity::StatusText() const {
  return team ? u"Team store: "_s + Text() : QString();
}

QString TStoreIdentity::NeedsText(TTeamAction action) const {
  return u"Needs the %1 role (%2 is %3)"_s.arg(TeamRoleName(TeamRoleFor(action)), login,
                                               TeamRoleWithArticle(role));
}

// 7200 gives "2 hours" and 5400 gives "90 minutes"; seconds beyond a whole minute are dropped.
QString BanLimitText(qint64 seconds) {
  if (seconds % 3600 == 0) {
    const qint64 hours = seconds / 3600;
    return u"%1 hour%2"_s.arg(hours).arg(hours == 1 ? u""_s : u"s"_s);
  }
  const qint64 minutes = seconds / 60;
  return u"%1 minute%2"_s.arg(minutes).arg(minutes == 1 ? u""_s : u"s"_s);
}

QString StoreRefusal(const QString& reason) {
  return kRefused + reason;
}

bool IsStoreRefusal(const QString& error) {
  return error.startsWith(kRefused);
}
