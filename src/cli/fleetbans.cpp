/*
 * Handles the commands that add, revoke and list fleet bans in the player store.
 * RunFleetBanCommand has ParseFleetBanCommand check the whole command line first, so bad usage
 * returns before RunOnStore is called. The checked command then selects one database call, and its
 * result is printed as JSON or text. One error string serves both the parser and the database
 * calls.
 */
#include "cli/fleetbans.h"

#include "base/timetext.h"
#include "cli/exitcodes.h"
#include "cli/output.h"
#include "cli/storecommand.h"
#include "store/fleetrecords.h"
#include "store/playerrecords.h"
#include "store/playerstore.h"
#include "store/storedatabase.h"

#include <QJsonObject>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {
const QString kBan = u"fleet-ban"_s;
const QString kUnban = u"fleet-unban"_s;
const QString kList = u"fleet-bans"_s;

// revokedBy is null unless revokedAt is valid, so a ban that was not revoked differs from one
// revoked under an empty name.
QByteArray BanJson(const TFleetBan& ban) {
  return JsonLine(QJsonObject{
      {u"id"_s, ban.id},
      {u"keyHash"_s, ban.keyHash},
      {u"scope"_s, ban.scope},
      {u"reason"_s, ban.reason},
      {u"operator"_s, ban.operatorName},
      {u"bannedAt"_s, JsonTime(ban.at)},
      {u"expiresAt"_s, JsonTime(ban.expiresAt)},
      {u"revokedAt"_s, JsonTime(ban.revokedAt)},
      {u"revokedBy"_s, ban.revokedAt.isValid() ? QJsonValue(ban.revokedBy) : QJsonValue()},
      {u"active"_s, ban.active}});
}

// Two spaces part the fields. The reason is free text and may hold spaces itself, so it comes
// last, after the optional revoked part. Whether the ban is active is taken from the record, not
// worked out here from its times.
QByteArray BanText(const TFleetBan& ban) {
  QString text = ban.id + u"  "_s + ban.keyHash + u"  "_s + ban.scope + u"  "_s +
                 (ban.active ? u"active"_s : u"ended"_s) + u"  banned "_s + IsoUtc(ban.at) +
                 u" by "_s + ban.operatorName + u"  "_s +
                 (ban.Permanent() ? u"permanent"_s : u"until "_s + IsoUtc(ban.expiresAt));
  if (ban.revokedAt.isValid())
    text += u"  revoked "_s + IsoUtc(ban.revokedAt) + u" by "_s + ban.revokedBy;
  return TextLine(text + u"  reason: "_s + ban.reason);
}

}  // namespace

// With no command words value(0) is an empty string, which matches none of the three, so the
// caller goes on to other kinds of command.
bool IsFleetBanCommand(const TOptions& options) {
  const QString first = CommandWords(options).value(0);
  return first == kBan || first == kUnban || first == kList;
}

std::optional<qint64> ParseBanDuration(const QString& text) {
  // One to six digits and one lower-case unit, with nothing between them: "7d" matches, "7 d",
  // "7D" and "1h30m" do not. Six digits also keep the product small: 999999 weeks is 604799395200
  // seconds, far within qint64.
  static const QRegularExpression kDuration(u"^([0-9]{1,6})([mhdw])$"_s);
  const QRegularExpressionMatch match = kDuration.match(text.trimmed());
  if (!match.hasMatch()) return std::nullopt;
  const qint64 count = match.captured(1).toLongLong();
  const QChar unit = match.captured(2).front();
  const qint64 unitSeconds = unit == u'm'   ? 60
                             : unit == u'h' ? 3600
                             : unit == u'd' ? 86400
                                            : 7 * 86400;
  const qint64 seconds = count * unitSeconds;
  // "2w" gives 2 * 604800 = 1209600 seconds. "0m" matches the pattern but gives 0 and is refused
  // here, like a length above the limit.
  if (seconds <= 0 || seconds > kLongestBanSeconds) return std::nullopt;
  return seconds;
}

std::optional<TFleetBanCommand> ParseFleetBanCommand(const TOptions& options, QString* error) {
  const QStringList words = CommandWords(options);
  const QString verb = words.value(0);
  // Sets *error and returns nullopt, which converts to the empty result, so each check below can
  // refuse in one statement. error must not be null.
  auto fail = [error](const QString& why) {
    *error = why;
    return std::nullopt;
  };
  // These options are refused rather than ignored, so nobody takes the command to have been
  // limited to the servers named with --server or --group.
  if (!options.host.isEmpty() || options.all || options.hasScript ||
      !options.transcript.isEmpty() || !options.serverNames.isEmpty() || !options.group.isEmpty() ||
      !options.since.isEmpty())
    return fail(verb +
                u" keeps to the player store and connects to no server: it takes no --host, "
                u"--all, --server, --group, --script, --transcript or --since (name servers "
                u"with --scope)"_s);
  TFleetBanCommand command;
  if (verb == kList) {
    command.verb = TFleetBanVerb::List;
    if (words.size() > 1) return fail(u"fleet-bans takes no arguments"_s);
    if (!options.scope.isEmpty() || !options.duration.isEmpty() || options.hasReason)
      return fail(u"fleet-bans takes no --scope, --for or --reason"_s);
    return command;
  }
  // Whatever is neither the list nor the ban word counts as an unban, so IsFleetBanCommand must
  // have accepted the options first.
  command.verb = verb == kBan ? TFleetBanVerb::Ban : TFleetBanVerb::Unban;
  if (words.size() != 2) return fail(verb + u" takes one key hash"_s);
  if (!IsKeyHash(words[1])) return fail(verb + u" needs a key hash of 32 hex digits"_s);
  // Lower case gives the store one spelling of a hash, however it was typed.
  command.keyHash = words[1].toLower();
  if (!options.scope.isEmpty() && !IsBanScope(options.scope))
    return fail(u"--scope is all, group:NAME or server:NAME"_s);
  command.scope = options.scope;
  // Unban returns before the check for a missing scope: it may go without one, and the empty scope
  // is then handed on to RevokeFleetBans.
  if (command.verb == TFleetBanVerb::Unban) {
    if (!options.duration.isEmpty() || options.hasReason)
      return fail(u"fleet-unban takes no --for or --reason"_s);
    return command;
  }
  if (command.scope.isEmpty())
    return fail(u"fleet-ban needs --scope all, group:NAME or server:NAME"_s);
  if (!options.duration.isEmpty()) {
    const std::optional<qint64> seconds = ParseBanDuration(options.duration);
    if (!seconds)
      return fail(u"--for is a number and m, h, d or w (30m, 1h, 7d, 2w), up to ten years"_s);
    command.seconds = *seconds;
  }
  // Trimmed before the test, so a reason of blanks alone is refused like a missing one.
  command.reason = options.reason.trimmed();
  if (command.reason.isEmpty()) return fail(u"fleet-ban needs --reason TEXT"_s);
  return command;
}

int RunFleetBanCommand(const TOptions& options, const TAppSettings& settings) {
  QString error;
  const std::optional<TFleetBanCommand> command = ParseFleetBanCommand(options, &error);
  if (!command) return StoreCommandUsage(error);
  return RunOnStore(options, settings, true, [&](TStoreDatabase& database) {
    switch (command->verb) {
      case TFleetBanVerb::Ban: {
        TFleetBan ban;
        ban.keyHash = command->keyHash;
        ban.scope = command->scope;
        ban.reason = command->reason;
        ban.operatorName = CliOperatorName(settings);
        ban.durationSeconds = command->seconds;
        const std::optional<TFleetBan> stored = database.AddFleetBan(ban, &error);
        if (!stored) return StoreUnavailable(error);
        // Prints the record the store returned, not the one filled in above, which has no id or
        // ban time set here.
        TOutput::Out(options.json ? BanJson(*stored) : BanText(*stored));
        break;
      }
      case TFleetBanVerb::Unban: {
        const std::optional<int> revoked = database.RevokeFleetBans(
            command->keyHash, command->scope, CliOperatorName(settings), &error);
        // An empty optional is a failure; a count of 0 is a result, printed as such and ending in
        // kExitDone.
        if (!revoked) return StoreUnavailable(error);
        TOutput::Out(options.json
                         ? JsonLine(QJsonObject{
                               {u"keyHash"_s, command->keyHash},
                               {u"scope"_s, command->scope.isEmpty() ? QJsonValue()
                                                                     : QJsonValue(command->scope)},
                               {u"revoked"_s, *revoked}})
                         : u"%1 active fleet ban(s) of %2 revoked\n"_s.arg(*revoked)
                               .arg(command->keyHash)
                               .toUtf8());
        break;
      }
      case TFleetBanVerb::List: {
        const std::optional<QList<TFleetBan>> bans = database.FleetBans(false, &error);
        if (!bans) return StoreUnavailable(error);
        // One line a ban; an empty list prints nothing and still ends in kExitDone.
        for (const TFleetBan& ban : *bans) TOutput::Out(options.json ? BanJson(ban) : BanText(ban));
        break;
      }
    }
    return kExitDone;
  });
}
