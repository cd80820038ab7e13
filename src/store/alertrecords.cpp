/*
 * Turns alert rules into text and back, and checks them before they are kept. One constant table
 * pairs each kind with its stored name, and both lookups scan it, so the two directions cannot
 * disagree. The check and the description each switch on the kind and read just the fields that
 * kind uses. No function here changes any state, so they can be called in any order.
 */
#include "store/alertrecords.h"

#include "store/playerrecords.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {
struct TKindName {
  TAlertRuleKind kind;
  QString name;
};
// A new kind needs a row here: without one its name comes out empty and its text is not
// recognised.
const TKindName kKindNames[] = {
    {TAlertRuleKind::WatchedKey, u"key"_s},
    {TAlertRuleKind::NamePattern, u"name"_s},
    {TAlertRuleKind::FleetBanned, u"fleet-banned"_s},
    {TAlertRuleKind::BannedAddress, u"banned-address"_s},
    {TAlertRuleKind::ServerDown, u"down"_s},
    {TAlertRuleKind::PlayerCount, u"players"_s},
};

}  // namespace

QString AlertRuleKindName(TAlertRuleKind kind) {
  for (const TKindName& entry : kKindNames)
    if (entry.kind == kind) return entry.name;
  return {};
}

// The match is exact and case-sensitive: "down" gives ServerDown, "Down" gives nullopt.
std::optional<TAlertRuleKind> AlertRuleKindFrom(const QString& name) {
  for (const TKindName& entry : kKindNames)
    if (entry.name == name) return entry.kind;
  return std::nullopt;
}

QString AlertRuleProblem(const TAlertRule& rule) {
  switch (rule.kind) {
    case TAlertRuleKind::WatchedKey:
      return IsKeyHash(rule.value) ? QString() : u"not a key hash: "_s + rule.value;
    case TAlertRuleKind::NamePattern: {
      // An empty pattern is a valid expression that matches every name, so it has to be refused
      // before the syntax check.
      if (rule.value.isEmpty()) return u"the name pattern is empty"_s;
      const QRegularExpression pattern(rule.value);
      return pattern.isValid()
                 ? QString()
                 : u"invalid name pattern at offset %1: %2"_s.arg(pattern.patternErrorOffset())
                       .arg(pattern.errorString());
    }
    case TAlertRuleKind::BannedAddress:
      return rule.amount >= 1 ? QString() : u"the number of days must be 1 or more"_s;
    case TAlertRuleKind::PlayerCount:
      if (rule.amount < 0 || rule.rearm < 0) return u"player counts cannot be negative"_s;
      return rule.amount != rule.rearm ? QString()
                                       : u"the count that re-arms must differ from the threshold"_s;
    case TAlertRuleKind::FleetBanned:
    case TAlertRuleKind::ServerDown:
      return {};
  }
  // Reached only by a value outside the enumerators, such as a bad cast.
  return u"unknown rule kind"_s;
}

QString AlertRuleText(const TAlertRule& rule) {
  QString text;
  switch (rule.kind) {
    case TAlertRuleKind::WatchedKey:
      text = u"watched key "_s + rule.value;
      break;
    case TAlertRuleKind::NamePattern:
      text = u"name matches "_s + rule.value;
      break;
    case TAlertRuleKind::FleetBanned:
      text = u"fleet-banned key appears"_s;
      break;
    case TAlertRuleKind::BannedAddress:
      text = u"new key from an address a banned key used within %1 days"_s.arg(rule.amount);
      break;
    case TAlertRuleKind::ServerDown:
      text = u"server down and back up"_s;
      break;
    case TAlertRuleKind::PlayerCount:
      // The larger number gives the direction: amount 20 with rearm 15 reads "20 players or more
      // (re-arms at 15 or fewer)".
      text = (rule.amount > rule.rearm ? u"%1 players or more (re-arms at %2 or fewer)"_s
                                       : u"%1 players or fewer (re-arms at %2 or more)"_s)
                 .arg(rule.amount)
                 .arg(rule.rearm);
      break;
  }
  return rule.note.isEmpty() ? text : text + u" ("_s + rule.note + u")"_s;
}
