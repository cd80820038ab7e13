#pragma once

#include "cli/options.h"
#include "store/alertrecords.h"

#include <QDateTime>
#include <QString>

#include <optional>

// korvane-cli's alert commands: they read and write the player store and connect to no server
// (korvane-watch evaluates the rules on the servers it holds).
//   alerts list [--since DATE]
//   alerts rule add KIND [VALUES] [--note TEXT]
//   alerts rule list
//   alerts rule remove ID
//   alerts webhook add URL [--format discord|json]   ("-": the URL from standard input)
//   alerts webhook list | remove ID | enable ID
// Text, or with --json one object a line; times in ISO 8601 UTC. A webhook's URL holds its
// token: it is stored as given and shown only redacted.

class TAppSettings;

enum class TAlertVerb {
  List,
  RuleAdd,
  RuleList,
  RuleRemove,
  WebhookAdd,
  WebhookList,
  WebhookRemove,
  WebhookEnable,
};

struct TAlertCommand {
  TAlertVerb verb = TAlertVerb::List;
  QDateTime since;  // list: null for all
  TAlertRule rule;  // add: checked (AlertRuleProblem)
  QString ruleId;   // remove
  // webhook add: the URL, checked, or "-" to read it from standard input; the format's name
  QString webhookUrl;
  QString webhookFormat;
  QString webhookId;  // webhook remove, enable
};

// The first command word is alerts.
bool IsAlertCommand(const TOptions& options);
// The command, checked whole before anything is opened; empty with *error on bad usage.
std::optional<TAlertCommand> ParseAlertCommand(const TOptions& options, QString* error);
// Runs it; the exit code.
int RunAlertCommand(const TOptions& options, const TAppSettings& settings);
