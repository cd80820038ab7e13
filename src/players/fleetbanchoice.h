#pragma once

#include "config/savedconnections.h"

#include <QList>
#include <QString>

// What the window's fleet-ban menu offers: the scopes that make sense for the server it is
// connected to, and the durations.

struct TFleetBanScopeChoice {
  QString caption;  // as the menu shows it
  QString scope;    // as the store keeps it
};

struct TFleetBanDurationChoice {
  QString caption;
  qint64 seconds = 0;  // 0: permanent
};

// "All servers" always; "Group NAME" and "This server (NAME)" when `address` ("host:port")
// is a saved connection (with a group for the first), since watchers know servers by their
// saved names.
QList<TFleetBanScopeChoice> FleetBanScopes(const QList<TSavedConnection>& saved,
                                           const QString& address);
// 1 hour, 1 day, 7 days, 30 days, permanent.
QList<TFleetBanDurationChoice> FleetBanDurations();
