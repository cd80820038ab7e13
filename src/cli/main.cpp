// korvane-cli: the remote console from a shell, a script or an interactive prompt.

#include "cli/exitcodes.h"
#include "cli/namedcommand.h"
#include "cli/output.h"
#include "cli/serverrun.h"
#include "cli/terminal.h"
#include "config/programfolders.h"
#include "config/savedconnections.h"
#include "config/settingsini.h"
#include "rcon/rconconnection.h"
#include "rcon/rcontranscript.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <csignal>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Printed by --help, and by "help" at the prompt. Nothing reads this text to parse anything: the
// options are matched in ParseOptions and the command words in ParseNamedCommand, so a change to
// either needs the matching change here by hand. It is a raw string, so blanks and line ends go
// out just as they stand.
const char kHelp[] = R"(Usage: korvane-cli --host HOST[:PORT] [--port PORT] [options] [--] [COMMAND...]
       korvane-cli [--servers FILE] (--all | --server NAME...) [options] [--] [COMMAND...]
       korvane-cli [--servers FILE] --list-servers

Logs in to a game server's remote console, runs the commands in order (each waits for its own
reply), prints the replies and exits. Without commands and with a terminal on standard input
it prompts for commands (line editing, history; Ctrl-D leaves).

Each COMMAND argument is one whole command: quote a command that has arguments, e.g.
  korvane-cli --host h players "kick 7" "say map change in 5"
A named command whose arguments are not in the same argument (say, then vote) is a usage
error. "--" ends the options, so a command after it may start with "-".

Commands:
  players                    the player list
  bans                       the ban list
  maps                       the map rotation
  kick ID                    kick the player with this ID
  ban ID round|perm          ban the player's key for the round or for good
  say "TEXT"                 a message to everybody
  settings                   the 25 gameplay settings, "<variable> <value>" each
  set VARIABLE VALUE         set one of them (sv.startDelay or startDelay)
  anything else              sent as it is, e.g. "exec admin.listPlayers"

Options:
  --host HOST[:PORT]         the server's address (an IPv6 address with a port: [ADDR]:PORT)
  --port PORT                its remote console port (default 4711)
  --servers FILE             servers saved by the program (its settings.ini; by default the
                             one the program itself uses: beside it, or ~/.config/korvane)
  --all                      every server in that file
  --server NAME              a server of that file by name; repeat or separate by commas
  --list-servers             print the names of the saved servers and exit
  --script FILE              commands from FILE ("-": standard input), one a line, # comments
  --stop-on-error            after a failed command run no more (stderr names its file and line)
  --json                     one JSON object per command and line; players, bans and maps as
                             arrays of objects, settings as an object, every other reply as
                             "text"; each object names its "server"
  --timeout SECONDS          longest wait for each reply and for the login (default 20)
  --transcript FILE          append every command sent and every reply line received, with a
                             time and the server's name (the login is never written); UTF-8,
                             created readable by you only
  --version                  the version
  -h, --help                 this text

Password: from the environment variable KORVANE_PASSWORD, or the first line of
--password-file FILE, or asked on the terminal without echo; never as an argument. Servers
from --servers use their saved password when they have one.

Several servers run at once; every output line starts with the server's name and ": ".
One server's failure does not stop the others.

Exit codes (with several results, the worst: 5, then 2, then 1, then 3, then 0):
  0  done
  1  login refused
  2  could not connect, the connection dropped, or no reply in time
  3  the server refused a command ("Player not found.", 0 from a map append or remove), did
     not know it, or a list reply could not be read
  4  bad usage (nothing was sent)
  5  standard output could not be written (a full disk, a closed pipe)

--json: one object a line. Every object has "server" and "ok" (true or false); a failed one
has "error". A command's object has "command" and, when ok, "players", "bans" or "maps"
(arrays; a map's "size" is null when the server gives none), "settings" (numbers as numbers)
or "text". A server that could not connect or log in, or dropped, gets an object with its
"error".
)";

// What the arguments said, before any of it is resolved. ParseOptions fills it, and main turns it
// into targets, commands and run settings. Options that exclude each other can both be set in
// here; main is where such pairs are refused.
struct TOptions {
  QString host;
  // Kept as text so that main can tell a missing port (empty, the default applies) from one that
  // is not a number.
  QString port;
  QString passwordFile;
  // Empty when --servers was not given; main then picks the program's own file, unless --host is
  // set.
  QString serversFile;
  QStringList serverNames;
  bool all = false;
  QString script;
  // Set even when FILE is an empty text, so "--script" with a bad path is reported as such and
  // never mistaken for a request for the prompt.
  bool hasScript = false;
  bool json = false;
  double timeoutSeconds = 20;
  QString transcript;
  // In the order given; each entry is one whole command, blanks included.
  QStringList commandArgs;
  bool help = false;
  bool version = false;
  bool listServers = false;
  bool stopOnError = false;
};

// Hands back the exit code so that a caller can report and leave in one statement.
int Usage(const QString& message) {
  TOutput::Err(message);
  TOutput::Err(u"try korvane-cli --help"_s);
  return kExitUsage;
}

// Reads the options; an empty optional and *code set on bad usage.
std::optional<TOptions> ParseOptions(const QStringList& args, int* code) {
  TOptions options;
  // These take a value, either as "--port 4711" or as "--port=4711". A new option with a value
  // needs an entry here and an assignment below; without the entry it ends as an unknown option.
  static const QStringList kWithValue = {u"--host"_s,    u"--port"_s,      u"--password-file"_s,
                                         u"--servers"_s, u"--server"_s,    u"--script"_s,
                                         u"--timeout"_s, u"--transcript"_s};
  // Turns true at "--" and stays so: from then on each argument is a command.
  bool commands = false;
  // Starts at 1 because args[0] is the program itself.
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& arg = args[i];
    // Options may stand anywhere, before or after the commands, until "--".
    if (commands || !arg.startsWith(u'-') || arg == u"-"_s) {
      // A lone "-" comes here too, since it is no option name; as the value of --script it is
      // consumed further down and does not reach this test.
      options.commandArgs.append(arg);
      continue;
    }
    if (arg == u"--"_s) {
      commands = true;
      continue;
    }
    QString name = arg;
    std::optional<QString> value;
    // Splits at the first "=" only, so "--script=a=b.txt" gives the name "--script" and the value
    // "a=b.txt". An argument without "=" leaves value empty, which is different from "--host=",
    // where the value is present but blank.
    if (const qsizetype equals = arg.indexOf(u'='); equals > 0) {
      name = arg.left(equals);
      value = arg.mid(equals + 1);
    }
    // Tested ahead of the option lists so that the user learns the other ways to give a password
    // instead of reading "unknown option".
    if (name == u"--password"_s || name == u"-p"_s) {
      // Arguments are visible to every user of the machine; its value is never repeated.
      *code = Usage(
          u"the password is not taken as an argument: use KORVANE_PASSWORD, "
          "--password-file FILE or the prompt"_s);
      return std::nullopt;
    }
    if (kWithValue.contains(name)) {
      if (!value) {
        if (i + 1 >= args.size()) {
          *code = Usage(name + u" needs a value"_s);
          return std::nullopt;
        }
        // The next argument is taken whatever it looks like, which is what lets "--script -" work.
        // Moving i past it keeps it from being read again as a command.
        value = args[++i];
      }
      // A repeated option overwrites the earlier value. --server is the exception: it adds to the
      // list.
      if (name == u"--host"_s) options.host = *value;
      if (name == u"--port"_s) options.port = *value;
      if (name == u"--password-file"_s) options.passwordFile = *value;
      if (name == u"--servers"_s) options.serversFile = *value;
      // "--server alpha,bravo" and "--server alpha --server bravo" give the same two names. The
      // blank after a comma is trimmed, as in "alpha, bravo".
      if (name == u"--server"_s)
        for (const QString& one : value->split(u',', Qt::SkipEmptyParts))
          options.serverNames.append(one.trimmed());
      if (name == u"--script"_s) {
        options.script = *value;
        options.hasScript = true;
      }
      if (name == u"--transcript"_s) options.transcript = *value;
      if (name == u"--timeout"_s) {
        bool ok = false;
        // Fractions are accepted: 2.5 becomes 2500 ms in main. The upper limit is one day, and
        // 86400 s is 86,400,000 ms, which still fits the int used there.
        options.timeoutSeconds = value->toDouble(&ok);
        if (!ok || options.timeoutSeconds <= 0 || options.timeoutSeconds > 86400) {
          *code = Usage(u"--timeout needs a number of seconds above 0"_s);
          return std::nullopt;
        }
      }
      continue;
    }
    // Refuses "--json=yes"; dropping the value silently would hide a mistake.
    if (value) {
      *code = Usage(name + u" takes no value"_s);
      return std::nullopt;
    }
    if (name == u"--json"_s) {
      options.json = true;
    } else if (name == u"--all"_s) {
      options.all = true;
    } else if (name == u"--version"_s) {
      options.version = true;
    } else if (name == u"--list-servers"_s) {
      options.listServers = true;
    } else if (name == u"--stop-on-error"_s) {
      options.stopOnError = true;
    } else if (name == u"--help"_s || name == u"-h"_s) {
      options.help = true;
    } else {
      *code = Usage(u"unknown option "_s + name);
      return std::nullopt;
    }
  }
  // Only single options have been checked so far; how they combine is judged in main, once help
  // and version are out of the way.
  return options;
}

// A named word given alone although its command takes arguments: how to quote it instead.
QString QuotingHint(const QString& arg, const QString& error) {
  // Must match the prefix that ParseNamedCommand puts before its usage errors, as the form to
  // quote is cut out of that message.
  static const QString kUsage = u"usage: "_s;
  for (const TNamedWord& word : NamedWords()) {
    // The hint is given only when the argument is nothing but the word. For "kick" followed by a
    // separate "7" the first argument is "kick", so it fits; "kick abc" is quoted already and gets
    // no hint.
    if (word.arguments == 0 || word.word.compare(arg.trimmed(), Qt::CaseInsensitive) != 0)
      continue;
    // For "kick" the error is "usage: kick ID", so the hint shows "kick ID" in quotes. With an
    // error of another shape the word itself is shown.
    const QString form = error.startsWith(kUsage) ? error.mid(kUsage.size()) : arg.trimmed();
    return u"; each command is one argument, so quote it whole: korvane-cli ... \""_s + form +
           u"\""_s;
  }
  return {};
}

// "HOST:PORT" (one colon) or "[ADDRESS]:PORT" into its parts; the port stays empty without one.
void SplitHostPort(const QString& text, QString* host, QString* port) {
  *host = text;
  if (text.startsWith(u'[')) {
    // "[::1]:4711" has its bracket at index 4, so the host is the 3 characters "::1" and the port
    // is "4711". Without a closing bracket the text stays whole as the host.
    const qsizetype close = text.indexOf(u']');
    if (close < 0) return;
    *host = text.mid(1, close - 1);
    // "[::1]" alone leaves the port empty, and main then uses --port or the default.
    if (text.mid(close + 1).startsWith(u':')) *port = text.mid(close + 2);
    return;
  }
  // More than one colon is an IPv6 address without a port.
  if (text.count(u':') != 1) return;
  // Exactly one colon is left at this point: "myhost:4711" becomes "myhost" and "4711".
  const qsizetype colon = text.indexOf(u':');
  *host = text.left(colon);
  *port = text.mid(colon + 1);
}

// Script lines: one command a line; blank lines and lines starting with # are skipped.
std::optional<QStringList> ReadScript(const QString& path, QString* error) {
  QFile file;
  if (path == u"-"_s) {
    if (!file.open(stdin, QIODevice::ReadOnly)) {
      *error = u"cannot read standard input"_s;
      return std::nullopt;
    }
  } else {
    // The name is set only in this branch, because the other one opens the existing stdin handle.
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
      *error = path + u": "_s + file.errorString();
      return std::nullopt;
    }
  }
  // Blank and comment lines are kept in the result, as main counts entries to name the line of a
  // bad command. A final line end adds one empty entry, which IsSkipped drops later.
  QStringList lines;
  const QByteArray bytes = file.readAll();
  for (QByteArray raw : bytes.split('\n')) {
    // A file written on Windows: CR LF ends the line, the CR is no part of the command.
    if (raw.endsWith('\r')) raw.chop(1);
    lines.append(QString::fromUtf8(raw));
  }
  return lines;
}

// Shared by scripts and the prompt. Blanks before the # do not matter, but a # after a command is
// part of that command.
bool IsSkipped(const QString& line) {
  const QString trimmed = line.trimmed();
  return trimmed.isEmpty() || trimmed.startsWith(u'#');
}

// An empty optional means that the file could not be opened, with the reason in *error. An empty
// first line is still a result, the empty password.
std::optional<QString> ReadPasswordFile(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = u"--password-file "_s + path + u": "_s + file.errorString();
    return std::nullopt;
  }
  QByteArray line = file.readLine();
  // The LF has to go first: in a line ending with CR LF the CR is last only after that. Other
  // blanks stay, because they may belong to the password.
  if (line.endsWith('\n')) line.chop(1);
  if (line.endsWith('\r')) line.chop(1);
  return QString::fromUtf8(line);
}

// Accepts 1 to 65535, with blanks around the number allowed. *port is written in either case and
// is 0 when the text is no number, so it must be used only after true.
bool ValidPort(const QString& text, int* port) {
  bool ok = false;
  *port = text.trimmed().toInt(&ok, 10);
  return ok && *port > 0 && *port < 65536;
}

// Runs the event loop until every run is idle or has ended.
void WaitForAll(const std::vector<std::unique_ptr<TServerRun>>& runs) {
  // A run that has ended counts as settled, so one lost server cannot keep the others waiting.
  auto settled = [&runs] {
    for (const auto& run : runs)
      if (!run->Idle() && !run->Ended()) return false;
    return true;
  };
  // Needed because the loop is left only on a Settled signal: if the runs are all settled already,
  // none may come and exec would not return.
  if (settled()) return;
  QEventLoop loop;
  // Each signal triggers a check of all runs, since one run settling says nothing about the rest.
  // The loop is the context object, so the connections vanish with it and the next call starts
  // with none left over.
  for (const auto& run : runs)
    QObject::connect(run.get(), &TServerRun::Settled, &loop, [&] {
      if (settled()) loop.quit();
    });
  loop.exec();
}

// Starts from "done" and folds in one run after another. By the order in the help text, one run
// with 1 and another with 3 give 1. With no runs at all, only a failed output can change the
// result.
int WorstCode(const std::vector<std::unique_ptr<TServerRun>>& runs) {
  int code = kExitDone;
  for (const auto& run : runs) code = WorseExitCode(code, run->ExitCode());
  // Checked last, after everything has been written, so that a failure in the final lines counts
  // too.
  if (TOutput::Failed()) {
    TOutput::Err(u"cannot write standard output: "_s + TOutput::ErrorText());
    code = WorseExitCode(code, kExitOutput);
  }
  return code;
}

// An empty list is not a failure in itself: a readable file may hold no servers. Callers therefore
// have to test *error, not the list.
QList<TSavedConnection> SavedConnections(const QString& path, QString* error) {
  if (!QFileInfo::exists(path)) {
    *error = path + u": no such file"_s;
    return {};
  }
  TSettingsIni ini(path);
  if (!ini.LastError().isEmpty()) {
    *error = path + u": "_s + ini.LastError();
    return {};
  }
  return TSavedConnections(ini).List();
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe is an error to report, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  // Must exist before arguments() and applicationDirPath() are called, and before any event loop
  // runs.
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(u"korvane-cli"_s);

  int code = kExitDone;
  const std::optional<TOptions> parsed = ParseOptions(QCoreApplication::arguments(), &code);
  if (!parsed) return code;
  const TOptions& options = *parsed;
  // Answered before servers, files or passwords are looked at, so both work without any
  // configuration. When both are given, help wins.
  if (options.help || options.version) {
    TOutput::Out(options.help ? QByteArray(kHelp)
                              : "korvane-cli " + QByteArray(KORVANE_VERSION) + '\n');
    return TOutput::Failed() ? WorstCode({}) : kExitDone;
  }
  // Saved servers: the file given, else the one the program itself uses.
  const QString serversFile =
      !options.serversFile.isEmpty() ? options.serversFile
      : options.host.isEmpty()
          ? SettingsIniPath(QCoreApplication::applicationDirPath(), DefaultUserConfigFolder())
          : QString();
  // Needs no password and no connection: the names come straight from the file, one a line.
  if (options.listServers) {
    QString error;
    const QList<TSavedConnection> saved = SavedConnections(serversFile, &error);
    if (!error.isEmpty()) return Usage(error);
    QByteArray names;
    for (const TSavedConnection& connection : saved) names += connection.name.toUtf8() + '\n';
    TOutput::Out(names);
    return TOutput::Failed() ? WorstCode({}) : kExitDone;
  }

  // Targets.
  std::vector<TServerTarget> targets;
  if (!options.serversFile.isEmpty() || options.all || !options.serverNames.isEmpty()) {
    if (!options.host.isEmpty() || !options.port.isEmpty())
      return Usage(u"--servers and --host/--port exclude each other"_s);
    // True when both sides agree, which covers the two wrong cases: --all together with names, and
    // neither of them.
    if (options.all == !options.serverNames.isEmpty())
      return Usage(u"--servers needs either --all or --server NAME"_s);
    QString error;
    const QList<TSavedConnection> saved = SavedConnections(serversFile, &error);
    if (!error.isEmpty()) return Usage(error);
    QList<TSavedConnection> chosen;
    if (options.all) {
      chosen = saved;
    } else {
      for (const QString& name : options.serverNames) {
        // The name must match exactly, including case. One unknown name stops the run before
        // anything connects, so no command reaches just a part of the wanted servers.
        auto found = std::find_if(saved.begin(), saved.end(),
                                  [&](const TSavedConnection& c) { return c.name == name; });
        if (found == saved.end()) return Usage(u"no saved server named "_s + name);
        chosen.append(*found);
      }
    }
    if (chosen.isEmpty()) return Usage(serversFile + u": no saved servers"_s);
    for (const TSavedConnection& connection : chosen) {
      TServerTarget target;
      target.name = connection.name;
      target.host = connection.address;
      target.password = connection.password;
      // A bad saved port is noted on its target instead of ending the program, so the other
      // servers still get their commands.
      if (!ValidPort(connection.port, &target.port))
        target.problem = u"the saved port is not a port number: "_s + connection.port;
      targets.push_back(target);
    }
  } else {
    if (options.host.isEmpty())
      return Usage(u"no server: give --host HOST or --all / --server NAME"_s);
    TServerTarget target;
    QString portText;
    SplitHostPort(options.host, &target.host, &portText);
    // The same port given twice is accepted; only a contradiction is refused. The two are compared
    // as text.
    if (!portText.isEmpty() && !options.port.isEmpty() && portText != options.port)
      return Usage(u"--host gives port "_s + portText + u", --port "_s + options.port);
    if (portText.isEmpty()) portText = options.port;
    if (target.host.isEmpty()) return Usage(u"--host needs a host name or address"_s);
    target.port = TRconConnection::kDefaultPort;
    if (!portText.isEmpty() && !ValidPort(portText, &target.port))
      return Usage(u"the port must be a number from 1 to 65535: "_s + portText);
    // Without a saved name, address and port identify the server in the output and in the prompt,
    // e.g. "myhost:4711".
    target.name = target.host + u':' + QString::number(target.port);
    targets.push_back(target);
  }

  // Commands, all checked before anything connects.
  const bool interactive = options.commandArgs.isEmpty() && !options.hasScript;
  QStringList lines;
  if (options.hasScript) {
    if (!options.commandArgs.isEmpty()) return Usage(u"give commands or --script, not both"_s);
    QString error;
    const std::optional<QStringList> script = ReadScript(options.script, &error);
    if (!script) return Usage(error);
    lines = *script;
  } else {
    // Each argument is one whole command.
    lines = options.commandArgs;
  }
  if (interactive && !StdinIsTerminal())
    return Usage(u"no command given (standard input is no terminal: use --script -)"_s);
  QList<TNamedCommand> commands;
  // The whole list is checked before the first connection, so a typing error in the last line of a
  // script cannot leave the earlier ones already carried out.
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (options.hasScript && IsSkipped(lines[i])) continue;
    TNamedCommand command = ParseNamedCommand(lines[i]);
    // i counts the skipped lines as well, so i + 1 is the line number an editor shows.
    if (options.hasScript)
      command.source = (options.script == u"-"_s ? u"standard input"_s : options.script) +
                       u" line "_s + QString::number(i + 1);
    if (!command.Valid()) {
      if (options.hasScript) return Usage(command.source + u": "_s + command.error);
      return Usage(command.error + QuotingHint(lines[i], command.error));
    }
    commands.append(command);
  }

  // The password, only when a server has none saved.
  const bool needPassword = std::any_of(targets.begin(), targets.end(), [](const auto& t) {
    // A target with a problem does not count: a password is not asked for on behalf of a server
    // with an unusable port.
    return t.password.isEmpty() && t.problem.isEmpty();
  });
  if (needPassword) {
    std::optional<QString> password;
    // The file comes before the environment, and the environment before the prompt. The variable
    // counts as given as soon as it is set, even if it is empty.
    if (!options.passwordFile.isEmpty()) {
      QString error;
      password = ReadPasswordFile(options.passwordFile, &error);
      if (!password) return Usage(error);
    } else if (qEnvironmentVariableIsSet("KORVANE_PASSWORD")) {
      password = qEnvironmentVariable("KORVANE_PASSWORD");
    } else {
      password = AskPassword(u"Password: "_s);
      if (!password)
        return Usage(
            u"no password: set KORVANE_PASSWORD, use --password-file FILE, or run on "
            "a terminal"_s);
    }
    // Saved passwords are left alone; the one password obtained here serves all servers without
    // their own.
    for (TServerTarget& target : targets)
      if (target.password.isEmpty()) target.password = *password;
  }

  // Declared before the runs, which hold a pointer to it: locals are destroyed in reverse order,
  // so it outlives them.
  TRconTranscript transcript;
  transcript.SetUtf8(true);
  if (!options.transcript.isEmpty() && !transcript.Open(options.transcript))
    return Usage(u"--transcript "_s + options.transcript + u": "_s + transcript.ErrorString());

  TRunSettings settings;
  settings.json = options.json;
  // Has to be read before the loop below moves the targets into their runs.
  settings.prefixLines = targets.size() > 1;
  settings.timeoutMs = int(options.timeoutSeconds * 1000);
  settings.transcript = transcript.IsOpen() ? &transcript : nullptr;
  settings.stopOnError = options.stopOnError;

  std::vector<std::unique_ptr<TServerRun>> runs;
  for (TServerTarget& target : targets) {
    runs.push_back(std::make_unique<TServerRun>(std::move(target), settings));
    // Queued before Start, so each run has its work when it begins. At the prompt the queue stays
    // empty and the first wait covers only the login.
    if (!interactive) runs.back()->Enqueue(commands);
  }
  for (const auto& run : runs) run->Start();
  WaitForAll(runs);

  if (interactive) {
    TLineEditor editor;
    const QString prompt = (runs.size() == 1 ? runs.front()->Name() : u"korvane"_s) + u"> "_s;
    auto anyAlive = [&runs] {
      return std::any_of(runs.begin(), runs.end(), [](const auto& run) { return !run->Ended(); });
    };
    while (anyAlive()) {
      const std::optional<QString> line = editor.ReadLine(prompt);
      // No line means that input has ended, as with Ctrl-D; the runs are still finished below.
      if (!line) break;
      const QString trimmed = line->trimmed();
      if (IsSkipped(trimmed)) continue;
      // Words of the prompt only: in a script or as an argument, "quit" and "exit" go to the
      // server like any other console command.
      if (trimmed == u"quit"_s || trimmed == u"exit"_s) break;
      if (trimmed == u"help"_s) {
        TOutput::Out(QByteArray(kHelp));
        continue;
      }
      const TNamedCommand command = ParseNamedCommand(trimmed);
      // A mistake at the prompt costs nothing but the message: the session goes on and the exit
      // code does not change.
      if (!command.Valid()) {
        TOutput::Err(command.error);
        continue;
      }
      for (const auto& run : runs)
        if (!run->Ended()) run->Enqueue({command});
      // The next prompt appears only after each server has answered or dropped, so replies do not
      // mix with the line being typed.
      WaitForAll(runs);
    }
  }

  // Before the codes are read, because WorstCode takes what each run reports at the end.
  for (const auto& run : runs) run->Finish();
  return WorstCode(runs);
}
