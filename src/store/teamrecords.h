#pragma once

#include <QList>
#include <QString>

#include <optional>

using namespace Qt::StringLiterals;

// A team on one PostgreSQL store: who a login is there and what its role lets it do. The
// database enforces the rules (store/storesql.cpp, migration 11); what is here only mirrors
// them, so the front ends can say who you are, disable what you may not do and name the role
// it needs.

// The team's roles, lowest first; Watcher stands beside them (korvane-watch's logins).
enum class TTeamRole { None, Viewer, Moderator, Admin, Owner, Watcher };

// "viewer", ..., "watcher"; "" for None. The database's group role is "korvane_" and this.
QString TeamRoleName(TTeamRole role);
std::optional<TTeamRole> TeamRoleFrom(const QString& name);
// "a viewer", "an admin".
QString TeamRoleWithArticle(TTeamRole role);

// What a role may do, as the database allows it.
enum class TTeamAction {
  ReadAddresses,   // players' addresses
  Record,          // what a direct connection sees and does: sightings, audit, ban ledger
  FleetBan,        // up to the moderators' limit
  LongFleetBan,    // longer than that, or permanent
  RevokeFleetBan,  // their own at least
  AlertRules,      // alert rules and webhook destinations
  Schedules,       // scheduled jobs and "run now"
  Team,            // grant, revoke and list the team; its settings
  Watch,           // leases, claims, enforcements, alerts, runs
};

bool TeamRoleMay(TTeamRole role, TTeamAction action);
// The least role that may (the watcher's own for Watch).
TTeamRole TeamRoleFor(TTeamAction action);

// Who the store's connection is. A store that is no team's (SQLite) allows everything.
struct TStoreIdentity {
  bool team = false;  // a PostgreSQL store: the rules below hold
  QString login;      // the database's session user
  TTeamRole role = TTeamRole::None;
  bool storeOwner = false;  // owns the store's tables: the rules cannot bind it
  qint64 moderatorBanLimitSeconds = 24 * 3600;

  bool May(TTeamAction action) const { return !team || TeamRoleMay(role, action); }
  // May ban for that long (0: permanent).
  bool MayBanFor(qint64 seconds) const;
  // "alice (moderator)", "alice (no role)".
  QString Text() const;
  // "Team store: alice (moderator)"; empty for a store that is no team's.
  QString StatusText() const;
  // A tooltip for what this login may not do: "Needs the admin role (alice is a moderator)".
  QString NeedsText(TTeamAction action) const;

  friend bool operator==(const TStoreIdentity&, const TStoreIdentity&) = default;
};

// "24 hours", "90 minutes": how the database says the moderators' limit.
QString BanLimitText(qint64 seconds);

// A refusal by the team store's rules, as every front end says it: "Refused by the team
// store: a moderator may ban for at most 24 hours". TStoreDatabase gives a refusal's error in
// this form, so a caller tells it from an outage by the text alone.
QString StoreRefusal(const QString& reason);
bool IsStoreRefusal(const QString& error);

// One login of `team list`.
struct TTeamMember {
  QString login;
  TTeamRole role = TTeamRole::None;
  bool storeOwner = false;

  friend bool operator==(const TTeamMember&, const TTeamMember&) = default;
};
