/*
 * Checks the form of a ban's scope text and decides which saved servers it covers.
 */
#include "store/fleetrecords.h"

using namespace Qt::StringLiterals;

bool IsBanScope(const QString& scope) {
  if (scope == kScopeAll) return true;
  for (const QString& prefix : {kScopeGroup, kScopeServer})
    if (scope.startsWith(prefix) && !scope.mid(prefix.size()).trimmed().isEmpty()) return true;
  return false;
}

bool BanScopeCovers(const QString& scope, const QString& name, const QString& group) {
  if (scope == kScopeAll) return true;
  if (scope.startsWith(kScopeServer)) return scope.mid(kScopeServer.size()) == name;
  // A server without a group is covered by no group scope; otherwise a bare "group:" would match
  // it.
  if (scope.startsWith(kScopeGroup))
    return !group.isEmpty() &&
           scope.mid(kScopeGroup.size()).compare(group, Qt::CaseInsensitive) == 0;
  return false;
}
