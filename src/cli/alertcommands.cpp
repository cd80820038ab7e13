/*
 * Parses and runs the alerts commands, which work on the rules, alerts and webhooks of the player
 * store. ParseAlertCommand checks words and options and fills a TAlertCommand without touching the
 * store. RunAlertCommand calls it first, reads the webhook URL from standard input when asked to,
 * and then acts on the database inside RunOnStore. Results leave through TOutput::Out, one JSON or
 * text line for each item, built by the small formatting functions; refusals and notes go through
 * TOutput::Err, so they do not mix with the results.
 */
#include "cli/alertcommands.h"

#include "alerts/alertevents.h"
#include "alerts/webhook.h"
#include "base/timetext.h"
#include "cli/exitcodes.h"
#include "cli/output.h"
#include "cli/shortids.h"
#include "cli/storecommand.h"
#include "store/playerstore.h"
#include "store/storedatabase.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QTextStream>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
const QString kAlerts = u"alerts"_s;

// Gives the id whole, where RuleText shortens it, so a reader of the JSON needs no list of the
// other rules.
QByteArray RuleJson(const TAlertRule& rule) {
  return JsonLine(QJsonObject{{u"id"_s, rule.id},
                              {u"kind"_s, AlertRuleKindName(rule.kind)},
                              {u"value"_s, rule.value},
                              {u"note"_s, rule.note},
                              {u"amount"_s, rule.amount},
                              {u"rearm"_s, rule.rearm},
                              {u"operator"_s, rule.operatorName},
                              {u"createdAt"_s, IsoUtc(rule.createdAt)}});
}

// The rules' ids, for the short forms.
QStringList RuleIds(const QList<TAlertRule>& rules) {
  QStringList ids;
  for (const TAlertRule& rule : rules) ids.append(rule.id);
  return ids;
}

// ruleIds holds the ids that the short form is worked out against, so a caller passes those of all
// stored rules.
QByteArray RuleText(const TAlertRule& rule, const QStringList& ruleIds) {
  return TextLine(ShortId(rule.id, ruleIds) + u"  "_s + AlertRuleKindName(rule.kind) + u"  "_s +
                  AlertRuleText(rule) + u"  added "_s + IsoUtc(rule.createdAt) + u" by "_s +
                  rule.operatorName);
}

QByteArray AlertJson(const TAlert& alert) {
  return JsonLine(QJsonObject{{u"id"_s, alert.id},
                              {u"time"_s, IsoUtc(alert.at)},
                              {u"server"_s, alert.server},
                              {u"rule"_s, alert.ruleId},
                              {u"kind"_s, alert.kind},
                              {u"event"_s, alert.event},
                              {u"keyHash"_s, alert.keyHash},
                              {u"player"_s, alert.playerName},
                              {u"detail"_s, alert.detail}});
}

QByteArray AlertText(const TAlert& alert, const QStringList& ruleIds) {
  QString text = IsoUtc(alert.at) + u"  "_s + alert.server + u"  "_s + AlertTitle(alert);
  // Either one is enough to show the pair; the missing half is then just empty.
  if (!alert.playerName.isEmpty() || !alert.keyHash.isEmpty())
    text += u"  "_s + alert.playerName + u" "_s + alert.keyHash;
  if (!alert.detail.isEmpty()) text += u"  "_s + alert.detail;
  return TextLine(text + u"  rule "_s + ShortId(alert.ruleId, ruleIds));
}

// Serves both outputs, so the JSON state is also either "active" or "disabled: " followed by the
// reason.
QString WebhookState(const TWebhookDestination& destination) {
  return destination.Disabled() ? u"disabled: "_s + destination.disabledReason : u"active"_s;
}

// Never the URL itself: its path holds the webhook's token.
QString ShownUrl(const TWebhookDestination& destination) {
  return RedactedUrl(QUrl(destination.url));
}

QByteArray WebhookJson(const TWebhookDestination& destination) {
  return JsonLine(QJsonObject{{u"id"_s, destination.id},
                              {u"url"_s, ShownUrl(destination)},
                              {u"format"_s, destination.format},
                              {u"state"_s, WebhookState(destination)},
                              {u"disabledAt"_s, JsonTime(destination.disabledAt)},
                              {u"dropped"_s, destination.dropped},
                              {u"createdAt"_s, IsoUtc(destination.createdAt)}});
}

QByteArray WebhookText(const TWebhookDestination& destination) {
  QString text = destination.id + u"  "_s + ShownUrl(destination) + u"  "_s + destination.format +
                 u"  "_s + WebhookState(destination);
  // A valid disabledAt is what adds the time; the state text before it depends on Disabled()
  // instead.
  if (destination.disabledAt.isValid())
    text += u" (since "_s + IsoUtc(destination.disabledAt) + u')';
  return TextLine(text + u"  dropped "_s + QString::number(destination.dropped));
}

// Takes one to six digits, so the result lies between 0 and 999999 and toInt cannot overflow.
// "060" gives 60, while "-5", "1.5" and an empty text give nullopt.
std::optional<int> Count(const QString& text) {
  static const QRegularExpression kCount(u"^[0-9]{1,6}$"_s);
  if (!kCount.match(text).hasMatch()) return std::nullopt;
  return text.toInt();
}
}  // namespace

bool IsAlertCommand(const TOptions& options) {
  // value(0) is an empty string when there are no words, so an empty command line simply does not
  // match.
  return CommandWords(options).value(0) == kAlerts;
}

// Returns nullopt with the reason in error, which must not be null. Options that do not belong to
// the chosen verb are refused rather than ignored, so each branch checks those it cannot use
// before it returns.
std::optional<TAlertCommand> ParseAlertCommand(const TOptions& options, QString* error) {
  const QStringList words = CommandWords(options);
  // Returns nullopt itself, so a refusal is a single return statement that also sets the message.
  auto fail = [error](const QString& why) {
    *error = why;
    return std::nullopt;
  };
  // Checked before the verb is looked at, so these options are refused for every alerts command.
  if (!options.host.isEmpty() || options.all || options.hasScript ||
      !options.transcript.isEmpty() || !options.serverNames.isEmpty() || !options.group.isEmpty() ||
      !options.scope.isEmpty() || !options.duration.isEmpty() || options.hasReason)
    return fail(
        u"alerts keeps to the player store and connects to no server: it takes no "
        u"--host, --all, --server, --group, --script, --transcript, --scope, --for or "
        u"--reason"_s);
  TAlertCommand command;
  // value() reads a missing word as empty, so "alerts" alone passes all the comparisons below and
  // ends at the message that lists the verbs.
  const QString verb = words.value(1);
  // Settled here for every verb at once; the branches below need no check of their own for
  // --format.
  if (!options.format.isEmpty() && (verb != u"webhook"_s || words.value(2) != u"add"_s))
    return fail(u"--format goes with alerts webhook add"_s);
  if (verb == u"webhook"_s) {
    if (!options.note.isEmpty()) return fail(u"--note goes with alerts rule add"_s);
    if (!options.since.isEmpty()) return fail(u"--since goes with alerts list"_s);
    const QString action = words.value(2);
    if (action == u"list"_s) {
      if (words.size() > 3) return fail(u"alerts webhook list takes no arguments"_s);
      command.verb = TAlertVerb::WebhookList;
      return command;
    }
    if (action == u"remove"_s || action == u"enable"_s) {
      // Four words with the id last: in "alerts webhook remove 7" the id is words[3].
      if (words.size() != 4)
        return fail(u"alerts webhook "_s + action + u" takes one webhook id"_s);
      command.verb = action == u"remove"_s ? TAlertVerb::WebhookRemove : TAlertVerb::WebhookEnable;
      command.webhookId = words[3];
      return command;
    }
    if (action != u"add"_s) return fail(u"alerts webhook takes add, list, remove or enable"_s);
    if (words.size() != 4)
      return fail(u"alerts webhook add takes one URL (\"-\": read it from standard input)"_s);
    // Without --format the webhook is a json one.
    const std::optional<TWebhookFormat> format =
        ParseWebhookFormat(options.format.isEmpty() ? u"json"_s : options.format);
    if (!format) return fail(u"--format takes discord or json"_s);
    command.verb = TAlertVerb::WebhookAdd;
    // The name comes from the parsed format, not from the option as typed, so the store gets one
    // spelling for each format.
    command.webhookFormat = WebhookFormatName(*format);
    command.webhookUrl = words[3];
    // A "-" passes unchecked, as the URL is not known yet; RunAlertCommand checks it once read.
    // ParseWebhookUrl fills in error itself, so fail is not used.
    if (command.webhookUrl != u"-"_s && !ParseWebhookUrl(command.webhookUrl, error))
      return std::nullopt;
    return command;
  }
  if (verb == u"list"_s) {
    if (words.size() > 2) return fail(u"alerts list takes no arguments"_s);
    if (!options.note.isEmpty()) return fail(u"--note goes with alerts rule add"_s);
    // Without --since the command's since keeps its initial value, which is handed to the database
    // as it is.
    if (!options.since.isEmpty()) {
      const std::optional<QDateTime> since = ParseSince(options.since);
      if (!since) return fail(u"--since needs a date such as 2024-05-01 or 2024-05-01T20:00:00Z"_s);
      command.since = *since;
    }
    // The verb is not set on this path: listing alerts relies on the verb a new TAlertCommand
    // starts with, so changing that default changes what this command does.
    return command;
  }
  if (verb != u"rule"_s)
    return fail(
        u"alerts takes list, rule add, rule list, rule remove, webhook add, webhook "
        u"list, webhook remove or webhook enable"_s);
  // From here on the verb is rule, and none of its actions takes --since. --note is refused action
  // by action, because add does take it.
  if (!options.since.isEmpty()) return fail(u"--since goes with alerts list"_s);
  const QString action = words.value(2);
  if (action == u"list"_s) {
    if (words.size() > 3) return fail(u"alerts rule list takes no arguments"_s);
    if (!options.note.isEmpty()) return fail(u"--note goes with alerts rule add"_s);
    command.verb = TAlertVerb::RuleList;
    return command;
  }
  if (action == u"remove"_s) {
    if (words.size() != 4) return fail(u"alerts rule remove takes one rule id"_s);
    if (!options.note.isEmpty()) return fail(u"--note goes with alerts rule add"_s);
    command.verb = TAlertVerb::RuleRemove;
    command.ruleId = words[3];
    return command;
  }
  if (action != u"add"_s) return fail(u"alerts rule takes add, list or remove"_s);
  command.verb = TAlertVerb::RuleAdd;
  const QString kindName = words.value(3);
  const std::optional<TAlertRuleKind> kind = AlertRuleKindFrom(kindName);
  if (!kind)
    return fail(
        u"alerts rule add needs a kind: key, name, fleet-banned, banned-address, down "
        u"or players"_s);
  TAlertRule& rule = command.rule;
  rule.kind = *kind;
  rule.note = options.note.trimmed();
  // What follows the kind: "alerts rule add players 60 50" leaves 60 and 50.
  const QStringList values = words.mid(4);
  switch (*kind) {
    case TAlertRuleKind::WatchedKey:
      if (values.size() != 1) return fail(u"alerts rule add key takes one key hash"_s);
      // Lower case, so that a hash typed in capitals gives the same stored value.
      rule.value = values[0].toLower();
      break;
    case TAlertRuleKind::NamePattern: {
      // The pattern is the rest as written: it may hold blanks.
      static const QRegularExpression kRest(u"^\\s*alerts\\s+rule\\s+add\\s+name\\s+(.*)$"_s,
                                            QRegularExpression::DotMatchesEverythingOption);
      // Matched against the joined arguments instead of the split words, so blanks inside the
      // pattern survive. From "alerts rule add name  Bad  Guy " the pattern is "Bad  Guy", trimmed
      // at the ends only.
      const QRegularExpressionMatch rest = kRest.match(options.commandArgs.join(u' '));
      rule.value = rest.hasMatch() ? rest.captured(1).trimmed() : QString();
      if (rule.value.isEmpty()) return fail(u"alerts rule add name takes a pattern"_s);
      break;
    }
    case TAlertRuleKind::BannedAddress: {
      // The number of values is tested first, so values[0] is read only when it exists; a wrong
      // number and a bad number end in the same message.
      const std::optional<int> days = values.size() == 1 ? Count(values[0]) : std::nullopt;
      if (!days) return fail(u"alerts rule add banned-address takes a number of days"_s);
      rule.amount = *days;
      break;
    }
    case TAlertRuleKind::PlayerCount: {
      const std::optional<int> at = values.size() == 2 ? Count(values[0]) : std::nullopt;
      const std::optional<int> rearm = values.size() == 2 ? Count(values[1]) : std::nullopt;
      if (!at || !rearm)
        return fail(
            u"alerts rule add players takes the count that fires and the count that "
            u"re-arms, e.g. players 60 50"_s);
      // With "players 60 50" the rule fires at 60 and re-arms at 50. How the two relate is not
      // compared here.
      rule.amount = *at;
      rule.rearm = *rearm;
      break;
    }
    case TAlertRuleKind::FleetBanned:
    case TAlertRuleKind::ServerDown:
      if (!values.isEmpty()) return fail(u"alerts rule add "_s + kindName + u" takes no values"_s);
      break;
  }
  // The last check, common to all kinds, after value, amount and rearm are filled in; an empty
  // text means the rule is accepted.
  if (const QString problem = AlertRuleProblem(rule); !problem.isEmpty()) return fail(problem);
  return command;
}

// Returns the exit code of the program. The command is parsed in full before the store is opened,
// so a usage error never reaches the database.
int RunAlertCommand(const TOptions& options, const TAppSettings& settings) {
  QString error;
  std::optional<TAlertCommand> command = ParseAlertCommand(options, &error);
  if (!command) return StoreCommandUsage(error);
  if (command->verb == TAlertVerb::WebhookAdd && command->webhookUrl == u"-"_s) {
    QTextStream in(stdin);
    // Only the first line is read, and blanks around it are dropped. Given this way, the URL with
    // its token does not appear among the program's arguments.
    command->webhookUrl = in.readLine().trimmed();
    if (!ParseWebhookUrl(command->webhookUrl, &error)) return StoreCommandUsage(error);
  }
  // Names the three verbs that only read; everything else counts as writing. A new verb that only
  // reads must be added here, or it is run as a writer.
  const bool writes = command->verb != TAlertVerb::List && command->verb != TAlertVerb::RuleList &&
                      command->verb != TAlertVerb::WebhookList;
  // The lambda works on command and error by reference and returns the exit code.
  return RunOnStore(options, settings, writes, [&](TStoreDatabase& database) {
    switch (command->verb) {
      case TAlertVerb::List: {
        const auto alerts = database.Alerts(command->since, &error);
        if (!alerts) return StoreUnavailable(error);
        QStringList ruleIds;
        // The rules are read only for the short ids of the text form; the JSON form carries whole
        // ids and saves the query.
        if (!options.json) {
          const auto rules = database.AlertRules(&error);
          if (!rules) return StoreUnavailable(error);
          ruleIds = RuleIds(*rules);
        }
        for (const TAlert& alert : *alerts)
          TOutput::Out(options.json ? AlertJson(alert) : AlertText(alert, ruleIds));
        break;
      }
      case TAlertVerb::RuleAdd: {
        // A copy, completed with the operator's name, which comes from the settings that the
        // parser does not see.
        TAlertRule rule = command->rule;
        rule.operatorName = CliOperatorName(settings);
        const std::optional<TAlertRule> stored = database.AddAlertRule(rule, &error);
        if (!stored) return StoreUnavailable(error);
        if (options.json) {
          TOutput::Out(RuleJson(*stored));
          break;
        }
        // Read after the insert, so the new rule is among the ids its short form is compared with.
        // The rule is already stored by now, so a failed read only costs the list and does not
        // fail the command.
        const auto rules = database.AlertRules(&error);
        TOutput::Out(RuleText(*stored, rules ? RuleIds(*rules) : QStringList()));
        break;
      }
      case TAlertVerb::RuleList: {
        const auto rules = database.AlertRules(&error);
        if (!rules) return StoreUnavailable(error);
        const QStringList ids = RuleIds(*rules);
        for (const TAlertRule& rule : *rules)
          TOutput::Out(options.json ? RuleJson(rule) : RuleText(rule, ids));
        break;
      }
      case TAlertVerb::RuleRemove: {
        // Whole or by a prefix that names one rule alone.
        const auto rules = database.AlertRules(&error);
        if (!rules) return StoreUnavailable(error);
        const QStringList ids = RuleIds(*rules);
        // An id that cannot be resolved is a refusal with its own message, not a store failure.
        const std::optional<QString> id = ResolveId(command->ruleId, ids, u"alert rule"_s, &error);
        if (!id) {
          TOutput::Err(error);
          return kExitRefused;
        }
        const std::optional<bool> removed = database.RemoveAlertRule(*id, &error);
        if (!removed) return StoreUnavailable(error);
        // No value means the store failed, false that nothing was removed; the two end in
        // different messages.
        if (!*removed) {
          TOutput::Err(u"no alert rule "_s + command->ruleId);
          return kExitRefused;
        }
        // ids was read before the removal, so it still holds the removed rule and the short form
        // matches what a listing showed.
        TOutput::Out(options.json ? JsonLine(QJsonObject{{u"id"_s, *id}, {u"removed"_s, true}})
                                  : TextLine(u"alert rule "_s + ShortId(*id, ids) + u" removed"_s));
        break;
      }
      case TAlertVerb::WebhookAdd: {
        TWebhookDestination destination;
        destination.url = command->webhookUrl;
        destination.format = command->webhookFormat;
        destination.operatorName = CliOperatorName(settings);
        bool existed = false;
        const std::optional<TWebhookDestination> stored =
            database.AddWebhook(destination, &existed, &error);
        if (!stored) return StoreUnavailable(error);
        // A URL that is already listed is no failure: the note goes to the error output, the
        // webhook found is printed as usual and the command still ends with kExitDone.
        if (existed) TOutput::Err(u"this URL is already listed as webhook "_s + stored->id);
        TOutput::Out(options.json ? WebhookJson(*stored) : WebhookText(*stored));
        break;
      }
      case TAlertVerb::WebhookList: {
        const auto destinations = database.Webhooks(&error);
        if (!destinations) return StoreUnavailable(error);
        for (const TWebhookDestination& destination : *destinations)
          TOutput::Out(options.json ? WebhookJson(destination) : WebhookText(destination));
        break;
      }
      case TAlertVerb::WebhookRemove:
      case TAlertVerb::WebhookEnable: {
        // Both verbs share one path, as their database calls report alike: no value for a failure,
        // false for an unknown id. The id is passed on as typed, without the prefix lookup that
        // rules have.
        const bool remove = command->verb == TAlertVerb::WebhookRemove;
        const std::optional<bool> found = remove
                                              ? database.RemoveWebhook(command->webhookId, &error)
                                              : database.EnableWebhook(command->webhookId, &error);
        if (!found) return StoreUnavailable(error);
        if (!*found) {
          TOutput::Err(u"no webhook "_s + command->webhookId);
          return kExitRefused;
        }
        // Also the key of the JSON result, as in "enabled": true.
        const QString done = remove ? u"removed"_s : u"enabled"_s;
        TOutput::Out(options.json
                         ? JsonLine(QJsonObject{{u"id"_s, command->webhookId}, {done, true}})
                         : TextLine(u"webhook "_s + command->webhookId + u' ' + done));
        break;
      }
    }
    // Reached by each case that breaks out of the switch; failures and refusals have returned
    // before.
    return kExitDone;
  });
}
