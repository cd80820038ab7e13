/*
 * Builds the choices for a fleet ban by looking the current server up among the saved connections;
 * caption and stored scope are made together, so the menu text never has to be parsed back.
 */
#include "players/fleetbanchoice.h"

#include "rcon/rconconnection.h"
#include "store/fleetrecords.h"

using namespace Qt::StringLiterals;

QList<TFleetBanScopeChoice> FleetBanScopes(const QList<TSavedConnection>& saved,
                                           const QString& address) {
  QList<TFleetBanScopeChoice> scopes{{u"All servers"_s, kScopeAll}};
  for (const TSavedConnection& connection : saved) {
    bool ok = false;
    const int port = connection.port.trimmed().toInt(&ok);
    // An entry with an unreadable port or no name cannot be offered and is passed over.
    if (!ok || connection.name.isEmpty() || ServerAddress(connection.address, port) != address)
      continue;
    if (!connection.group.trimmed().isEmpty())
      scopes.append(
          {u"Group "_s + connection.group.trimmed(), kScopeGroup + connection.group.trimmed()});
    scopes.append({u"This server ("_s + connection.name + u')', kScopeServer + connection.name});
    // The first match ends the search, so there are at most three scopes even when an address is
    // saved twice.
    break;
  }
  return scopes;
}

QList<TFleetBanDurationChoice> FleetBanDurations() {
  return {{u"1 hour"_s, 3600},
          {u"1 day"_s, 86400},
          {u"7 days"_s, 7 * 86400},
          {u"30 days"_s, 30 * 86400},
          {u"Permanent"_s, 0}};
}
