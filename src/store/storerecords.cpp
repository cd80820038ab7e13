/*
 * Text helpers for the records: one strips the port from an address, the others check a ban scope
 * and match it against a server.
 */
#include "store/storerecords.h"

using namespace Qt::StringLiterals;

QString AddressWithoutPort(const QString& address) {
  if (address.startsWith(u'[')) {
    const qsizetype close = address.indexOf(u']');
    // Without a closing bracket the text is returned unchanged.
    return close > 0 ? address.mid(1, close - 1) : address;
  }
  const qsizetype colon = address.indexOf(u':');
  // Several colons without brackets: a bare IPv6 address, no port to take off.
  if (colon < 0 || address.indexOf(u':', colon + 1) >= 0) return address;
  return address.left(colon);
}

bool IsBanScope(const QString& scope) {
  if (scope == kScopeAll) return true;
  // A prefix followed only by spaces, such as "group:  ", is refused.
  for (const QString& prefix : {kScopeGroup, kScopeServer})
    if (scope.startsWith(prefix) && !scope.mid(prefix.size()).trimmed().isEmpty()) return true;
  return false;
}

bool BanScopeCovers(const QString& scope, const QString& name, const QString& group) {
  if (scope == kScopeAll) return true;
  // Server names must match exactly, including case.
  if (scope.startsWith(kScopeServer)) return scope.mid(kScopeServer.size()) == name;
  if (scope.startsWith(kScopeGroup))
    return !group.isEmpty() &&
           scope.mid(kScopeGroup.size()).compare(group, Qt::CaseInsensitive) == 0;
  return false;
}
