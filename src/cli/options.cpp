/*
 * Turns the argument list into one TOptions and holds the help text. ParseOptions goes through the
 * arguments once from left to right: an option is consumed together with its value, and what is no
 * option gathers in commandArgs in its order. Once the first command word is "schedule", nearly
 * everything after it goes there unread, as the job's own words. The first mistake ends the pass
 * with a message in *error, and nothing is printed here. Apart from the timeout, values are stored
 * without a check, so the code that uses one has to check it.
 */
#include "cli/options.h"

using namespace Qt::StringLiterals;

namespace {

// Plain text for people, read by no code: a new option or command has to be added here as well as
// where it is handled. As a raw string it needs no escapes for its quotes, and it ends at the
// first closing bracket followed by a quote, so that pair must not appear inside the text.
const char kHelp[] =
    R"(Usage: korvane-cli --host HOST[:PORT] [--port PORT] [options] [--] [COMMAND...]
       korvane-cli [--servers FILE] (--all | --server NAME... | --group NAME) [options] [--]
                   [COMMAND...]
       korvane-cli [--servers FILE] --list-servers
       korvane-cli [--store STORE] [--json] history TEXT
       korvane-cli [--store STORE] [--json] audit [--since DATE] [--server NAME]
       korvane-cli [--store STORE] [--json] fleet-ban KEYHASH --scope SCOPE [--for TIME]
                   --reason TEXT
       korvane-cli [--store STORE] [--json] fleet-unban KEYHASH [--scope SCOPE]
       korvane-cli [--store STORE] [--json] fleet-bans
       korvane-cli [--store STORE] [--json] alerts list [--since DATE]
       korvane-cli [--store STORE] [--json] alerts rule add KIND [VALUES] [--note TEXT]
       korvane-cli [--store STORE] [--json] alerts rule (list | remove ID)
       korvane-cli [--store STORE] [--json] alerts webhook add URL [--format discord|json]
       korvane-cli [--store STORE] [--json] alerts webhook (list | remove ID | enable ID)
       korvane-cli [--store STORE] [--json] schedule add (--every 15m | --at HH:MM
                   [--days mon,fri] [--tz ZONE]) [--warn 10,5,1 --warn-text TEXT]
                   [--when-empty | --min-players N] [--server NAME | --group NAME]
                   --command TEXT
       korvane-cli [--store STORE] [--json] schedule (list | remove ID | run-now ID)
       korvane-cli [--store STORE] [--json] team (whoami | list | grant LOGIN ROLE |
                   revoke LOGIN | ban-limit TIME | password [remove])
       korvane-cli [--store STORE] [--csv | --json] population [--server NAME | --group NAME]
                   [--since 7d] [--every 1h]

Logs in to a game server's remote console, runs the commands in order (each waits for its own
reply), prints the replies and exits. Without commands and with a terminal on standard input
it prompts for commands (line editing, history; Ctrl-D leaves).

Each COMMAND argument is one whole command: quote a command that has arguments, e.g.
  korvane-cli --host h players "kick 7" "say map change in 5"
A named command whose arguments are not in the same argument (say, then vote) is a usage
error. "--" ends the options, so a command after it may start with "-".

Commands:
  players                    the player list: a table of ID, name, address and key hash
                             (--raw: the server's own lines)
  bans                       the ban list
  maps                       the map rotation
  kick ID                    kick the player with this ID
  ban ID round|perm          ban the player's key for the round or for good
  say "TEXT"                 a message to everybody
  settings                   the 25 gameplay settings, "<variable> <value>" each
  set VARIABLE VALUE         set one of them (sv.startDelay or startDelay)
  anything else              sent as it is, e.g. "exec admin.listPlayers"

Player store (read without connecting to any server):
  history TEXT               the players whose name holds TEXT (any case), or whose key hash
                             or address begins with it: names, addresses and servers, each
                             with when it was first and last seen
  audit                      the commands sent for users, oldest first; --since DATE (e.g.
                             2024-05-01 or 2024-05-01T20:00:00Z, UTC) and --server NAME (a
                             saved server, or HOST:PORT) narrow it
Fleet bans (kept in the player store, enforced by korvane-watch on every server of their
scope; no server is connected):
  fleet-ban KEYHASH          ban a key hash (32 hex digits); --scope all, group:NAME (the saved
                             servers whose Group= is NAME, any case) or server:NAME (a saved
                             server); --for 30m, 1h, 7d or 2w (permanent without it); --reason
  fleet-unban KEYHASH        end the key's active fleet bans (of --scope only, when given); the
                             bans stay in the store, ended
  fleet-bans                 every fleet ban, the newest first, with its end and whether it
                             holds now (by the store's clock)
Alerts (rules kept in the player store, evaluated by korvane-watch on the servers it holds;
no server is connected):
  alerts list                the alerts, the newest first; --since DATE narrows them
  alerts rule add KIND ...   a rule, one of:
                               key KEYHASH            a watched key hash
                               name PATTERN           a name matching a regular expression
                               fleet-banned           a key with an active fleet ban appears
                               banned-address DAYS    a new key from an address a fleet-banned
                                                      key used within DAYS days
                               down                   a server down and back up
                               players AT REARM       the player count reaches AT (falls to AT
                                                      when AT is below REARM); again only after
                                                      it went back to REARM
                             --note TEXT says why
  alerts rule list           every rule
  alerts rule remove ID      removes a rule (its alerts stay)
  alerts webhook add URL     korvane-watch sends every alert to this http(s) URL; --format
                             discord or json (the default). The URL holds the webhook's
                             token and every user of the machine can read a program's
                             arguments: "-" reads it from the first line of standard input
  alerts webhook list        the destinations (URLs shortened, without their token), each
                             "active" or "disabled: REASON", and the alerts dropped
  alerts webhook remove ID   sends no more alerts there
  alerts webhook enable ID   sends again to a destination disabled by HTTP 401, 403 or 404

Scheduled commands (kept in the player store, run by korvane-watch on the servers it holds;
no server is connected):
  schedule add ...           a job: --every 15m (or 2h), or --at HH:MM on --days (mon,...,sun;
                             every day without it) in --tz ZONE (such as Europe/Berlin; this
                             machine's zone without it); --warn 10,5,1 sends --warn-text
                             (with {minutes} filled in) that many minutes before; --when-empty
                             or --min-players N run it only then; --server NAME or --group
                             NAME (every server without them); --grace MINUTES (5) and
                             --missed collapse|skip say what happens to occurrences missed
                             while no watcher ran; --command TEXT is what is sent
  schedule list              every job: its schedule, target, condition, command, next run
                             and last run with its status
  schedule remove ID         removes a job (its runs stay)
  schedule run-now ID        runs the job once now on its servers; the next run stays

A team on one PostgreSQL store: each person signs in with a login of their own, and the
database decides what each may do by the role an owner gave it (viewer, moderator, admin,
owner; watcher for korvane-watch). What it refuses ends the run with exit code 6 and one line
"Refused by the team store: ...". The login's name is the author of what it records.
  team whoami                this login and its role
  team list                  every login of the team and its role (an owner's)
  team grant LOGIN ROLE      gives the login that role, and no other (an owner's); the
                             database's administrator creates logins (createuser)
  team revoke LOGIN          takes the login's roles (an owner's)
  team ban-limit TIME        the longest fleet ban a moderator may make, such as 12h or 1d
                             (an owner's; 24h at first)
  team password [remove]     keeps this login's password in the system keyring (typed on the
                             terminal, or the first line of standard input), checked first by
                             opening the store with it; every program then reads it there.
                             remove forgets it

Population (samples korvane-watch writes a minute apart for the servers it holds, kept
[Store] MinuteSamplesDays by the minute and [Store] HourSamplesDays by the hour):
  population                 a line per bucket: its start, the mean, least and most players,
                             the player limit and the minutes sampled and of them down;
                             --server NAME or --group NAME (the saved servers whose Group= is
                             NAME) sums those servers (every server without them); --since 7d
                             (a time back or a date; 7d without it) and --every 1h (5m for a
                             day or two, 1h up to 45 days, 1d beyond, without it; whole hours
                             from an hour on)
Every list received and every command sent for you is recorded in the player store, as the
program does. It is the program's korvane.db unless --store, KORVANE_STORE or [Store] Url
of settings.ini names a file or postgresql://USER@HOST:PORT/DATABASE (password from
PGPASSWORD, the system keyring after team password, or ~/.pgpass).

Options:
  --host HOST[:PORT]         the server's address (an IPv6 address with a port: [ADDR]:PORT)
  --port PORT                its remote console port (default 4711)
  --servers FILE             servers saved by the program (its settings.ini; by default the
                             one the program itself uses: beside it, or ~/.config/korvane)
  --all                      every server in that file
  --server NAME              a server of that file by name; repeat or separate by commas
  --group NAME               the servers of that file whose Group= is NAME (any case)
  --list-servers             print the names of the saved servers and exit
  --script FILE              commands from FILE ("-": standard input), one a line, # comments
  --stop-on-error            after a failed command run no more (stderr names its file and line)
  --json                     one JSON object per command and line; players, bans and maps as
                             arrays of objects, settings as an object, every other reply as
                             "text"; each object names its "server"
  --raw                      lists as the server sent them, not as a table
  --timeout SECONDS          longest wait for each reply and for the login (default 20)
  --transcript FILE          append every command sent and every reply line received, with a
                             time and the server's name (the login is never written); UTF-8,
                             created readable by you only
  --store STORE              the player store: a file or postgresql://USER@HOST:PORT/DATABASE
  --since DATE               audit: entries from then on
  --scope SCOPE              fleet-ban, fleet-unban: all, group:NAME or server:NAME
  --for TIME                 fleet-ban: how long, a number and m, h, d or w
  --reason TEXT              fleet-ban: why (required)
  --note TEXT                alerts rule add: a note kept with the rule
  --format FORMAT            alerts webhook add: discord or json
  --every TIME               population: the bucket width, a number and m, h or d
  --csv                      population: comma-separated values with a header line
  --version                  the version
  -h, --help                 this text

Password: from the environment variable KORVANE_PASSWORD, or the first line of
--password-file FILE, or asked on the terminal without echo; never as an argument. Servers
from --servers use their saved password when they have one, from the system keyring when
the program keeps it there (without a terminal only from an unlocked keyring, so nobody is
asked to unlock it), else from settings.ini.

Several servers run at once; every output line starts with the server's name and ": ".
One server's failure does not stop the others. The run ends with a line per command on
stderr, e.g. ban 7 perm: 8 of 10 done; failed: alpha (offline), bravo (no reply)

Exit codes (with several results, the worst: 5, then 6, then 2, then 1, then 3, then 0):
  0  done
  1  login refused
  2  could not connect, the connection dropped, or no reply in time
  3  the server refused a command ("Player not found.", 0 from a map append or remove), did
     not know it, or a list reply could not be read; team grant names no login
  4  bad usage (nothing was sent)
  5  standard output could not be written (a full disk, a closed pipe)
  6  the team store refused it: the login's role does not allow it

--json: one object a line. history: "keyHash", "names" (each "name", "firstSeen",
"lastSeen"), "addresses" and "servers" alike, "firstSeen", "lastSeen"; audit: "time",
"server", "operator", "command", "targetHash", "targetName", "result"; fleet-ban and
fleet-bans: "id", "keyHash", "scope", "reason", "operator", "bannedAt", "expiresAt" (null:
permanent), "revokedAt", "revokedBy" (null: not revoked), "active"; fleet-unban: "keyHash",
"scope", "revoked" (how many); alerts list: "id", "time", "server", "rule", "kind", "event",
"keyHash", "player", "detail"; alerts rule add and list: "id", "kind", "value", "note",
"amount", "rearm", "operator", "createdAt"; alerts rule remove: "id", "removed"; alerts
webhook add and list: "id", "url" (shortened), "format", "state", "disabledAt", "dropped",
"createdAt"; alerts webhook remove and enable: "id" and "removed" or "enabled"; schedule
add and list: "id", "schedule", "target", "condition", "command", "warn", "warnText",
"nextRun", "lastRun", "lastServer", "lastStatus", "lastResult" (null: none yet); schedule
remove and run-now: "id", "removed" or "requested"; team whoami: "login", "role" (null:
none), "storeOwner", "moderatorBanLimitSeconds"; team list: "login", "role", "storeOwner";
team grant: "login", "role"; team revoke: "login", "revoked" (how many); team ban-limit:
"moderatorBanLimitSeconds"; population: "time", "players" (the
mean), "min", "max", "limit" (null: unknown), "samples", "down"; times ISO 8601 UTC.
Server commands: Every object has "server" and "ok" (true or false); a failed one
has "error". A command's object has "command" and, when ok, "players", "bans" or "maps"
(arrays; a map's "size" is null when the server gives none), "settings" (numbers as numbers)
or "text". A server that could not connect or log in, or dropped, gets an object with its
"error".
)";

}  // namespace

// Hands out a copy as bytes, ready for output; the literal itself stays private to this file.
QByteArray HelpText() {
  return QByteArray(kHelp);
}

// An empty result means bad usage, with the reason in *error. On success *error is left untouched,
// so a caller should test the result and not the text. Printing the message and choosing the exit
// code are left to the caller.
std::optional<TOptions> ParseOptions(const QStringList& args, QString* error) {
  TOptions options;
  // An option listed here takes a value, as the next argument or after "=". A new one needs both
  // this entry and an assignment below: with the entry alone its value would be read and dropped,
  // and without it the name ends as unknown.
  static const QStringList kWithValue = {
      u"--host"_s,   u"--port"_s,   u"--password-file"_s, u"--servers"_s,    u"--server"_s,
      u"--group"_s,  u"--script"_s, u"--timeout"_s,       u"--transcript"_s, u"--store"_s,
      u"--since"_s,  u"--scope"_s,  u"--for"_s,           u"--reason"_s,     u"--note"_s,
      u"--format"_s, u"--every"_s};
  // After "schedule" the job's own options (its --server, --group, --command) are its words;
  // only --store and --json stay the program's.
  static const QStringList kScheduleWithValue = {
      u"--every"_s, u"--at"_s,        u"--days"_s,        u"--tz"_s,
      u"--warn"_s,  u"--warn-text"_s, u"--server"_s,      u"--group"_s,
      u"--grace"_s, u"--missed"_s,    u"--min-players"_s, u"--command"_s};
  // Set by "--" and not reset: all arguments after it are command words, even those that begin
  // with "-".
  bool commands = false;
  // Set once the first command word is "schedule". It changes who owns the options that follow:
  // the job, not the program.
  bool schedule = false;
  // args[0] is the program's own name, so reading starts at 1.
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& arg = args[i];
    // Only the first command word counts, so "history schedule" remains a search for that text.
    // The value of an earlier option does not count either, as it is skipped along with the
    // option.
    if (options.commandArgs.isEmpty() && arg == u"schedule"_s) schedule = true;
    // The word "schedule" itself does not enter this branch, because commandArgs is still empty
    // then; it is appended by the ordinary rule below. From the next argument on, --json and
    // --store fall through to the normal handling and the rest is collected. For "schedule add
    // --every 15m --json" the words are schedule, add, --every and 15m, and json is set.
    if (schedule && !options.commandArgs.isEmpty() && arg != u"--json"_s && arg != u"--store"_s &&
        !arg.startsWith(u"--store="_s)) {
      options.commandArgs.append(arg);
      // Takes the value along with its option, so that it is not examined by itself: in "--command
      // --json" the second word is the text to send and not the program's switch. When the value
      // is missing, the option is appended alone and the code that reads the job has to notice it.
      if (kScheduleWithValue.contains(arg) && i + 1 < args.size())
        options.commandArgs.append(args[++i]);
      // Skips the checks below, so an unknown or misspelt job option is not reported here. It
      // arrives in commandArgs as it was typed, as does a joined form such as "--every=15m", which
      // stays one word.
      continue;
    }
    // Options may stand anywhere, before or after the commands, until "--".
    if (commands || !arg.startsWith(u'-') || arg == u"-"_s) {
      // Takes plain words, a lone "-", and anything after "--". With "--" before "schedule", even
      // --json and --store end up here as words of the command.
      options.commandArgs.append(arg);
      continue;
    }
    // Only the first "--" is swallowed; a second one is appended above as a command word.
    if (arg == u"--"_s) {
      commands = true;
      continue;
    }
    // Stays the whole argument unless an "=" is found, so both spellings share the comparisons
    // that follow.
    QString name = arg;
    std::optional<QString> value;
    // Cuts at the first "=", so a value may contain more of them: "--reason=a=b" gives "a=b". The
    // optional tells "--note=", an empty value, from "--note", where the value is the next
    // argument.
    if (const qsizetype equals = arg.indexOf(u'='); equals > 0) {
      name = arg.left(equals);
      value = arg.mid(equals + 1);
    }
    // Comes before the value is fetched and before the general checks, so the user is told which
    // ways there are to give a password.
    if (name == u"--password"_s || name == u"-p"_s) {
      // Arguments are visible to every user of the machine; its value is never repeated.
      *error =
          u"the password is not taken as an argument: use KORVANE_PASSWORD, "
          "--password-file FILE or the prompt"_s;
      return std::nullopt;
    }
    if (kWithValue.contains(name)) {
      if (!value) {
        // An option at the very end has nothing to take; without this test the read below would go
        // past the list.
        if (i + 1 >= args.size()) {
          *error = name + u" needs a value"_s;
          return std::nullopt;
        }
        // Taken without looking at its form, so a value may begin with "-", as in "--script -".
        // The step of i keeps it from being seen again as an option or a command.
        value = args[++i];
      }
      // The comparisons are independent ifs, and a name matches at most one of them. Given twice,
      // an option keeps its last value; --server is the one that collects.
      if (name == u"--host"_s) options.host = *value;
      if (name == u"--port"_s) options.port = *value;
      if (name == u"--password-file"_s) options.passwordFile = *value;
      if (name == u"--servers"_s) options.serversFile = *value;
      // Splits at commas and drops empty parts, so "alpha,,bravo" gives two names. Repeating the
      // option adds further names behind the earlier ones, and a server whose name holds a comma
      // cannot be chosen this way.
      if (name == u"--server"_s)
        for (const QString& one : value->split(u',', Qt::SkipEmptyParts))
          options.serverNames.append(one.trimmed());
      if (name == u"--script"_s) {
        options.script = *value;
        // Records that the option was given at all, which an empty path in script could not show.
        options.hasScript = true;
      }
      // Trimmed like the server names, but not split: a comma is part of the group's name, and a
      // second --group replaces the first.
      if (name == u"--group"_s) options.group = value->trimmed();
      if (name == u"--transcript"_s) options.transcript = *value;
      // Only the text is kept, either a path or a postgresql address; nothing is opened while
      // parsing.
      if (name == u"--store"_s) options.store = *value;
      // Kept as typed, because the help allows both a date and a time back such as "7d", depending
      // on the command.
      if (name == u"--since"_s) options.since = *value;
      if (name == u"--scope"_s) options.scope = *value;
      // The time for --for, such as "7d", still as text. A wrong one passes here and has to be
      // refused by the command that reads it.
      if (name == u"--for"_s) options.duration = *value;
      if (name == u"--note"_s) options.note = *value;
      if (name == u"--format"_s) options.format = *value;
      // Reached only for --every outside a schedule, where it is a bucket width. After "schedule"
      // the same option has already gone to commandArgs as part of the job.
      if (name == u"--every"_s) options.every = *value;
      if (name == u"--reason"_s) {
        options.reason = *value;
        // Separates a missing --reason from an empty one, which the text alone cannot do.
        options.hasReason = true;
      }
      if (name == u"--timeout"_s) {
        bool ok = false;
        options.timeoutSeconds = value->toDouble(&ok);
        // Zero and negative times are refused, and so is more than 86400 seconds, which is one
        // day.
        if (!ok || options.timeoutSeconds <= 0 || options.timeoutSeconds > 86400) {
          *error = u"--timeout needs a number of seconds above 0"_s;
          return std::nullopt;
        }
      }
      // The option and its value are done; without this the name would run on into the switches
      // below and be reported as unknown.
      continue;
    }
    // What is left takes no value, so "--json=no" is an error. Ignoring the value would switch
    // JSON on, against what was asked.
    if (value) {
      *error = name + u" takes no value"_s;
      return std::nullopt;
    }
    if (name == u"--json"_s) {
      // The switches only set a flag and have no opposite, so giving one twice changes nothing.
      options.json = true;
    } else if (name == u"--raw"_s) {
      options.raw = true;
    } else if (name == u"--csv"_s) {
      // Not compared with --json here: both flags can be set in the result, and the code that
      // prints has to decide between them.
      options.csv = true;
    } else if (name == u"--all"_s) {
      options.all = true;
    } else if (name == u"--version"_s) {
      // Only noted, like --help: the pass goes on, so a mistake in a later argument is still
      // reported instead of the version.
      options.version = true;
    } else if (name == u"--list-servers"_s) {
      options.listServers = true;
    } else if (name == u"--stop-on-error"_s) {
      options.stopOnError = true;
    } else if (name == u"--help"_s || name == u"-h"_s) {
      options.help = true;
    } else {
      *error = u"unknown option "_s + name;
      // Stops at the first unknown name. Going on could turn the words after a misspelt option
      // into commands for a server.
      return std::nullopt;
    }
  }
  // Each option is sound by itself at this point, but whether they fit together, or fit the
  // command word, has not been looked at. An empty commandArgs is a valid result.
  return options;
}
