#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

using namespace Qt::StringLiterals;

// Alert rules, the alerts raised by them, and where alerts are sent.

// What an alert rule watches for. Its text names (AlertRuleKindName) are what the store and
// korvane-cli use.
enum class TAlertRuleKind {
  WatchedKey,     // value: a key hash
  NamePattern,    // value: a regular expression over the listed name (clan tag and name)
  FleetBanned,    // a key with an active fleet ban appears
  BannedAddress,  // amount: days; a new key from an address a banned key used within them
  ServerDown,     // down after [Alerts] DownAfterPolls failed polls, and back up
  PlayerCount,    // amount: the threshold; rearm: where it re-arms (see TAlertRule)
};

// One rule, kept in the store so a team shares it.
struct TAlertRule {
  QString id;  // made when empty
  TAlertRuleKind kind = TAlertRuleKind::WatchedKey;
  QString value;
  QString note;
  // PlayerCount: with amount above rearm it fires when the count reaches amount (a server
  // filling up) and re-arms once it is back at rearm or below; with amount below rearm it
  // fires at amount or fewer (emptying) and re-arms at rearm or more.
  int amount = 0;
  int rearm = 0;
  QString operatorName;
  QDateTime createdAt;  // as the store has it

  friend bool operator==(const TAlertRule&, const TAlertRule&) = default;
};

QString AlertRuleKindName(TAlertRuleKind kind);
std::optional<TAlertRuleKind> AlertRuleKindFrom(const QString& name);
// Why the rule cannot be kept (an invalid pattern, a key hash that is not one, a threshold
// without hysteresis), or empty.
QString AlertRuleProblem(const TAlertRule& rule);
// The rule in a few words: "watched key 0123... (note)".
QString AlertRuleText(const TAlertRule& rule);

// What an alert says happened (TAlert::event): a player a rule matched joined, a server went
// down or came back up, a player count crossed its threshold.
inline const QString kAlertEventJoined = u"joined"_s;
inline const QString kAlertEventDown = u"down"_s;
inline const QString kAlertEventUp = u"up"_s;
inline const QString kAlertEventPlayers = u"players"_s;

// One alert: unique in the store by its rule, server and subject (the player's presence on
// the server, or the episode of a server outage or a crossing), so the same event is written
// once whoever sees it and however often.
struct TAlert {
  QString id;
  QString ruleId;
  QString kind;  // the rule's kind name when raised
  QString server;
  QString subject;
  QString event;  // one of the kAlertEvent names
  QString keyHash;
  QString playerName;
  QString detail;
  QString holder;  // the watcher that wrote it
  QDateTime at;    // by the database's clock

  friend bool operator==(const TAlert&, const TAlert&) = default;
};

// A player a rule matched in one list, for TStoreDatabase::RaisePlayerAlerts.
struct TPlayerAlertHit {
  QString ruleId;
  QString kind;
  QString keyHash;
  QString playerName;
  QString detail;
};

// A webhook alerts are sent to. The URL holds the destination's secret token: it is kept as
// given (the watchers send to it) and shown only redacted.
struct TWebhookDestination {
  QString id;  // made when empty
  QString url;
  QString format;  // "discord" or "json"
  QString operatorName;
  QDateTime createdAt;
  // Set when the destination refused us for good (401, 403, 404): nothing is sent until an
  // admin enables it again.
  QString disabledReason;
  QDateTime disabledAt;
  qint64 dropped = 0;  // alerts pushed out of a full queue, by every watcher

  bool Disabled() const { return !disabledReason.isEmpty(); }
  friend bool operator==(const TWebhookDestination&, const TWebhookDestination&) = default;
};
