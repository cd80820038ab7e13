#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

using namespace Qt::StringLiterals;

// Who watches which server, and the bans held on every server of their scope.

// Who watches a server: one row of server_leases as the database sees it now. The ages are
// measured with the database's clock, so every reader agrees with the holders.
struct TServerLease {
  QString server;          // the saved connection's name
  QString holder;          // the watcher's name
  qint64 heldMs = 0;       // since this holder took it
  qint64 remainingMs = 0;  // until it expires; 0 or less: expired (another may take it)

  friend bool operator==(const TServerLease&, const TServerLease&) = default;
};

// What one round of a watcher sharing the servers came to.
struct TLeaseRound {
  QStringList held;   // the servers it holds now, in name order
  QStringList letGo;  // its own it gave up this round, for the others to take
  int watchers = 1;   // the live watchers it shares with, itself included
};

// A ban held on every server of its scope, enforced by whoever watches each server. Its times
// come from the database's clock, so watchers whose clocks differ agree on when it ends.
struct TFleetBan {
  QString id;  // unique per ban (filled when empty)
  QString keyHash;
  QString scope;  // "all", "group:NAME" or "server:NAME" (see BanScopeCovers)
  QString reason;
  QString operatorName;
  qint64 durationSeconds = 0;  // asked for: 0 is permanent
  // As the store has it.
  QDateTime at;
  QDateTime expiresAt;  // null: permanent
  QDateTime revokedAt;  // null: not revoked
  QString revokedBy;
  bool active = false;  // neither revoked nor expired, by the database's clock when read

  bool Permanent() const { return !expiresAt.isValid(); }
  friend bool operator==(const TFleetBan&, const TFleetBan&) = default;
};

// One enforcement of a fleet ban on one server: the claim that lets exactly one watcher act on
// one sighting of a banned player. `session` is the sighting's number on that server (how many
// kicks of the ban were done there before it), so every watcher names the same sighting alike.
struct TEnforcementClaim {
  QString banId;
  QString server;  // the saved name
  QString keyHash;
  int playerId = -1;
  QString holder;   // who claims: a watcher's name
  QString session;  // filled by the store when the claim is taken
};

inline const QString kScopeAll = u"all"_s;
inline const QString kScopeGroup = u"group:"_s;
inline const QString kScopeServer = u"server:"_s;

// "all", "group:NAME" or "server:NAME" with a name that is not blank.
bool IsBanScope(const QString& scope);
// Whether a ban of this scope holds on the saved server `name` of group `group` (groups
// compare in any case, as korvane-cli's --group does).
bool BanScopeCovers(const QString& scope, const QString& name, const QString& group);
