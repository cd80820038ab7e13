/*
 * Parses and runs the team commands against a shared PostgreSQL store. RunTeamCommand first has
 * ParseTeamCommand check the words and options, then resolves the store's location and refuses
 * other kinds of store. The password verbs go to SavePassword, which opens the store itself with
 * the password just typed; the other verbs run inside RunOnStore, whose callback prints the result
 * and returns the exit code. One error string serves all these steps, each filling it just before
 * it is reported.
 */
#include "cli/teamcommands.h"

#include "cli/exitcodes.h"
#include "cli/fleetbans.h"
#include "cli/output.h"
#include "cli/storecommand.h"
#include "cli/targets.h"
#include "cli/terminal.h"
#include "config/appsettings.h"
#include "store/storedatabase.h"
#include "store/storepassword.h"

#include <QJsonObject>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {
const QString kTeam = u"team"_s;

QString RoleText(TTeamRole role) {
  return role == TTeamRole::None ? u"no role"_s : TeamRoleName(role);
}

// No role becomes JSON null, so a script needn't compare against the words shown in text output.
QJsonValue RoleJson(TTeamRole role) {
  return role == TTeamRole::None ? QJsonValue() : QJsonValue(TeamRoleName(role));
}

QByteArray MemberText(const TTeamMember& member) {
  return TextLine(member.login + u"  "_s + RoleText(member.role) +
                  (member.storeOwner ? u"  (owns the store)"_s : QString()));
}

QByteArray MemberJson(const TTeamMember& member) {
  return JsonLine(QJsonObject{{u"login"_s, member.login},
                              {u"role"_s, RoleJson(member.role)},
                              {u"storeOwner"_s, member.storeOwner}});
}

// The password, from the terminal without echo, else the first line of standard input.
std::optional<QString> ReadLoginPassword(const TStoreLocation& location) {
  if (StdinIsTerminal())
    return AskPassword(u"Password of %1 for %2: "_s.arg(
        location.user.isEmpty() ? u"this login"_s : location.user, location.Display()));
  QTextStream in(stdin);
  // A null line means the input ended before anything was read; an empty first line comes back as
  // an empty string instead. SavePassword refuses both.
  const QString line = in.readLine();
  if (line.isNull()) return std::nullopt;
  return line;
}

// Checked by opening the store with it, then kept in the keyring and named in settings.ini.
int SavePassword(const TStoreLocation& location, bool remove) {
  QString password;
  // When removing, nothing is asked or checked and the password stays empty; that empty string is
  // what SaveStorePassword then receives.
  if (!remove) {
    const std::optional<QString> typed = ReadLoginPassword(location);
    // An empty entry has to stop here: passed on, it would look just like the removal below.
    if (!typed || typed->isEmpty())
      return StoreCommandUsage(u"team password needs the password on standard input"_s);
    password = *typed;
    TStoreOptions options;
    options.password = password;
    TStoreDatabase database(location, options);
    QString error;
    // A password the store doesn't open with ends the command before the keyring or settings.ini
    // is touched.
    if (!database.Open(&error)) return StoreUnavailable(error);
  }
  QString failure;
  SaveStorePassword(location, password, [&failure](const QString& why) { failure = why; });
  // The flag in settings.ini changes after the keyring step reported no failure, so a refused
  // password isn't announced there as kept.
  if (!failure.isEmpty()) {
    TOutput::Err(u"The system keyring did not take the password: "_s + failure);
    return kExitConnection;
  }
  // The caller's settings are const, so a separate object is opened for writing on the program's
  // own settings.ini.
  TAppSettings settings;
  settings.Open(ProgramSettingsPath());
  if (!settings.SetFlag(TAppSetting::StorePasswordInKeyring, !remove)) {
    TOutput::Err(u"cannot write "_s + ProgramSettingsPath());
    return kExitOutput;
  }
  TOutput::Out(TextLine(
      remove ? u"the password of %1 is no longer kept"_s.arg(location.Display())
             : u"the password of %1 is kept in the system keyring"_s.arg(location.Display())));
  return kExitDone;
}
}  // namespace

bool IsTeamCommand(const TOptions& options) {
  // value(0) yields an empty string when there are no command words, which simply doesn't match.
  return CommandWords(options).value(0) == kTeam;
}

std::optional<TTeamCommand> ParseTeamCommand(const TOptions& options, QString* error) {
  // Sets the reason and returns nullopt, so each refusal below is a single return statement.
  auto fail = [error](const QString& why) {
    *error = why;
    return std::nullopt;
  };
  // Options that belong to other commands are refused rather than ignored, so that someone who
  // adds --server, for instance, doesn't believe the command was limited to that server.
  if (!options.host.isEmpty() || options.all || options.hasScript ||
      !options.transcript.isEmpty() || !options.serverNames.isEmpty() || !options.group.isEmpty() ||
      !options.since.isEmpty() || !options.scope.isEmpty() || !options.duration.isEmpty() ||
      options.hasReason || !options.note.isEmpty() || !options.format.isEmpty())
    return fail(u"team keeps to the player store and takes only --store and --json"_s);
  const QStringList words = CommandWords(options);
  // For a bare "team" the verb is empty, matches no branch and ends at the last refusal, which
  // lists the verbs.
  const QString verb = words.value(1);
  TTeamCommand command;
  if (verb == u"whoami"_s || verb == u"list"_s) {
    // The counts include "team" and the verb: 2 here means no arguments, and grant's 4 means a
    // login and a role.
    if (words.size() != 2) return fail(u"team "_s + verb + u" takes no arguments"_s);
    command.verb = verb == u"list"_s ? TTeamVerb::List : TTeamVerb::WhoAmI;
    return command;
  }
  if (verb == u"grant"_s) {
    if (words.size() != 4) return fail(u"team grant takes a login and a role"_s);
    const std::optional<TTeamRole> role = TeamRoleFrom(words[3]);
    // The role None is refused as well as an unknown word; taking roles away is the work of
    // revoke.
    if (!role || *role == TTeamRole::None)
      return fail(u"the role is viewer, moderator, admin, owner or watcher"_s);
    command.verb = TTeamVerb::Grant;
    command.login = words[2];
    command.role = *role;
    return command;
  }
  if (verb == u"revoke"_s) {
    if (words.size() != 3) return fail(u"team revoke takes a login"_s);
    command.verb = TTeamVerb::Revoke;
    command.login = words[2];
    return command;
  }
  if (verb == u"ban-limit"_s) {
    // The count is tested first because words[2] exists only with three words. A missing time, a
    // surplus word and an unreadable time all end in the same message.
    const std::optional<qint64> seconds =
        words.size() == 3 ? ParseBanDuration(words[2]) : std::nullopt;
    if (!seconds) return fail(u"team ban-limit takes a time such as 12h or 1d"_s);
    command.verb = TTeamVerb::BanLimit;
    command.seconds = *seconds;
    return command;
  }
  if (verb == u"password"_s) {
    // The one argument accepted is the exact word remove, so a password typed on the command line
    // by mistake is refused and not taken as one.
    if (words.size() > 3 || (words.size() == 3 && words[2] != u"remove"_s))
      return fail(u"team password takes nothing, or remove"_s);
    command.verb = words.size() == 3 ? TTeamVerb::ForgetPassword : TTeamVerb::Password;
    return command;
  }
  return fail(u"team takes whoami, list, grant, revoke, ban-limit or password"_s);
}

int RunTeamCommand(const TOptions& options, const TAppSettings& settings) {
  QString error;
  const std::optional<TTeamCommand> command = ParseTeamCommand(options, &error);
  if (!command) return StoreCommandUsage(error);
  const std::optional<TStoreLocation> location =
      ResolveStoreLocation(CliStoreSources(options, settings), &error);
  if (!location) return StoreCommandUsage(error);
  if (location->kind != TStoreKind::PostgreSQL)
    return StoreCommandUsage(
        u"the player store %1 is one person's file; a team shares a "
        u"PostgreSQL store (--store postgresql://USER@HOST:PORT/DATABASE)"_s.arg(
            location->Display()));
  // Branches off before RunOnStore because the store must be opened here with the typed password,
  // and forgetting one needs no open store at all.
  if (command->verb == TTeamVerb::Password || command->verb == TTeamVerb::ForgetPassword)
    return SavePassword(*location, command->verb == TTeamVerb::ForgetPassword);
  // Tells RunOnStore whether the command changes the store; whoami and list just read it.
  const bool writes = command->verb != TTeamVerb::WhoAmI && command->verb != TTeamVerb::List;
  return RunOnStore(options, settings, writes, [&](TStoreDatabase& database) {
    switch (command->verb) {
      case TTeamVerb::WhoAmI: {
        const TStoreIdentity& me = database.Identity();
        TOutput::Out(options.json ? JsonLine(QJsonObject{{u"login"_s, me.login},
                                                         {u"role"_s, RoleJson(me.role)},
                                                         {u"storeOwner"_s, me.storeOwner},
                                                         {u"moderatorBanLimitSeconds"_s,
                                                          me.moderatorBanLimitSeconds}})
                                  : TextLine(me.StatusText() +
                                             (me.storeOwner ? u", owns the store"_s : QString()) +
                                             u"; moderators ban for at most "_s +
                                             BanLimitText(me.moderatorBanLimitSeconds)));
        break;
      }
      case TTeamVerb::List: {
        // An empty optional is a failed query and error holds the reason; an empty list is a
        // success that prints nothing.
        const auto members = database.TeamMembers(&error);
        if (!members) return StoreUnavailable(error);
        for (const TTeamMember& member : *members)
          TOutput::Out(options.json ? MemberJson(member) : MemberText(member));
        break;
      }
      case TTeamVerb::Grant: {
        // Three outcomes: empty when the store failed, false when the login doesn't exist, true
        // when the role was given. The middle one has its own exit code, so scripts can tell a
        // missing login from an unavailable store.
        const std::optional<bool> granted =
            database.GrantTeamRole(command->login, command->role, &error);
        if (!granted) return StoreUnavailable(error);
        if (!*granted) {
          TOutput::Err(
              u"there is no login %1: the database's administrator creates it "
              u"(createuser)"_s.arg(command->login));
          return kExitRefused;
        }
        TOutput::Out(options.json ? JsonLine(QJsonObject{{u"login"_s, command->login},
                                                         {u"role"_s, RoleJson(command->role)}})
                                  : TextLine(command->login + u" is now "_s +
                                             TeamRoleWithArticle(command->role)));
        break;
      }
      case TTeamVerb::Revoke: {
        // The number of roles taken. Zero still counts as success, so revoking twice is harmless:
        // the second run says the login held no role and exits with kExitDone.
        const std::optional<int> taken = database.RevokeTeamRoles(command->login, &error);
        if (!taken) return StoreUnavailable(error);
        TOutput::Out(
            options.json
                ? JsonLine(QJsonObject{{u"login"_s, command->login}, {u"revoked"_s, *taken}})
                : TextLine(command->login +
                           (*taken > 0 ? u" holds no role any more"_s : u" held no role"_s)));
        break;
      }
      case TTeamVerb::BanLimit:
        if (!database.SetModeratorBanLimit(command->seconds, &error))
          return StoreUnavailable(error);
        TOutput::Out(
            options.json
                ? JsonLine(QJsonObject{{u"moderatorBanLimitSeconds"_s, command->seconds}})
                : TextLine(u"moderators ban for at most "_s + BanLimitText(command->seconds)));
        break;
      // Both verbs returned through SavePassword before this callback was made; the cases keep the
      // switch complete over TTeamVerb.
      case TTeamVerb::Password:
      case TTeamVerb::ForgetPassword:
        break;
    }
    return kExitDone;
  });
}
