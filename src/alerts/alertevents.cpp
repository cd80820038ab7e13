/*
 * Turns an alert's stored kind and event into short text for people, once by what happened and
 * once by the rule behind it. Both functions parse the kind first and fall back on the stored text
 * when it is not a rule kind they know.
 */
#include "alerts/alertevents.h"

using namespace Qt::StringLiterals;

QString AlertTitle(const TAlert& alert) {
  const std::optional<TAlertRuleKind> kind = AlertRuleKindFrom(alert.kind);
  if (!kind) return alert.kind + u' ' + alert.event;
  switch (*kind) {
    case TAlertRuleKind::WatchedKey:
      return u"Watched player joined"_s;
    case TAlertRuleKind::NamePattern:
      return u"Player name matched"_s;
    case TAlertRuleKind::FleetBanned:
      return u"Fleet-banned player joined"_s;
    case TAlertRuleKind::BannedAddress:
      return u"New key from a banned address"_s;
    case TAlertRuleKind::ServerDown:
      // Only this kind looks at the event: "up" is the return, and whatever else is stored reads
      // as an outage.
      return alert.event == kAlertEventUp ? u"Server up"_s : u"Server down"_s;
    case TAlertRuleKind::PlayerCount:
      return u"Player count"_s;
  }
  // Reached by a kind with no case above.
  return alert.kind;
}

QString AlertRuleTitle(const TAlert& alert) {
  const std::optional<TAlertRuleKind> kind = AlertRuleKindFrom(alert.kind);
  if (!kind) return alert.kind;
  switch (*kind) {
    case TAlertRuleKind::WatchedKey:
      return u"Watched key"_s;
    case TAlertRuleKind::NamePattern:
      return u"Name pattern"_s;
    case TAlertRuleKind::FleetBanned:
      return u"Fleet ban"_s;
    case TAlertRuleKind::BannedAddress:
      return u"Banned address"_s;
    case TAlertRuleKind::ServerDown:
      return AlertTitle(alert);
    case TAlertRuleKind::PlayerCount:
      return u"Player count"_s;
  }
  return alert.kind;
}
