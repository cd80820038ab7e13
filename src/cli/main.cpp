// korvane-cli: the remote console from a shell, a script or an interactive prompt.

#include "cli/exitcodes.h"
#include "cli/namedcommand.h"
#include "cli/output.h"
#include "cli/serverrun.h"
#include "cli/terminal.h"
#include "config/savedconnections.h"
#include "config/settingsini.h"
#include "rcon/rconconnection.h"
#include "rcon/rcontranscript.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const char kHelp[] = R"(Usage: korvane-cli --host HOST [--port PORT] [options] [COMMAND...]
       korvane-cli --servers FILE (--all | --server NAME...) [options] [COMMAND...]

Logs in to a game server's remote console, runs the commands in order (each waits for its own
reply), prints the replies and exits. Without commands and with a terminal on standard input
it prompts for commands (line editing, history; Ctrl-D leaves).

Commands (an argument with blanks is one whole command; a named word takes the arguments its
command needs, so `kick 3` and "kick 3" are the same):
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
  --host HOST                the server's address
  --port PORT                its remote console port (default 4711)
  --servers FILE             servers saved by the program (its settings.ini)
  --all                      every server in that file
  --server NAME              a server of that file by name; repeat or separate by commas
  --script FILE              commands from FILE ("-": standard input), one a line, # comments
  --json                     one JSON object per command and line; players, bans and maps as
                             arrays of objects, settings as an object, every other reply as
                             "text"; each object names its "server"
  --timeout SECONDS          longest wait for each reply and for the login (default 20)
  --transcript FILE          append every command sent and every reply line received, with a
                             time and the server's name (the login is never written)
  -h, --help                 this text

Password: from the environment variable KORVANE_PASSWORD, or the first line of
--password-file FILE, or asked on the terminal without echo; never as an argument. Servers
from --servers use their saved password when they have one.

Several servers run at once; every output line starts with the server's name and ": ".
One server's failure does not stop the others.

Exit codes (with several servers, the highest):
  0  done
  1  login refused
  2  could not connect, the connection dropped, or no reply in time
  3  a command was unknown to the server
  4  bad usage
)";

struct TOptions {
  QString host;
  QString port;
  QString passwordFile;
  QString serversFile;
  QStringList serverNames;
  bool all = false;
  QString script;
  bool hasScript = false;
  bool json = false;
  double timeoutSeconds = 20;
  QString transcript;
  QStringList commandArgs;
  bool help = false;
};

int Usage(const QString& message) {
  TOutput::Err(message);
  TOutput::Err(u"try korvane-cli --help"_s);
  return kExitUsage;
}

// Reads the options; an empty optional and *code set on bad usage.
std::optional<TOptions> ParseOptions(const QStringList& args, int* code) {
  TOptions options;
  static const QStringList kWithValue = {u"--host"_s,    u"--port"_s,      u"--password-file"_s,
                                         u"--servers"_s, u"--server"_s,    u"--script"_s,
                                         u"--timeout"_s, u"--transcript"_s};
  bool commands = false;
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& arg = args[i];
    // Options may stand anywhere, before or after the commands, until "--".
    if (commands || !arg.startsWith(u'-') || arg == u"-"_s) {
      options.commandArgs.append(arg);
      continue;
    }
    if (arg == u"--"_s) {
      commands = true;
      continue;
    }
    QString name = arg;
    std::optional<QString> value;
    if (const qsizetype equals = arg.indexOf(u'='); equals > 0) {
      name = arg.left(equals);
      value = arg.mid(equals + 1);
    }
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
        value = args[++i];
      }
      if (name == u"--host"_s) options.host = *value;
      if (name == u"--port"_s) options.port = *value;
      if (name == u"--password-file"_s) options.passwordFile = *value;
      if (name == u"--servers"_s) options.serversFile = *value;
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
        options.timeoutSeconds = value->toDouble(&ok);
        if (!ok || options.timeoutSeconds <= 0 || options.timeoutSeconds > 86400) {
          *code = Usage(u"--timeout needs a number of seconds above 0"_s);
          return std::nullopt;
        }
      }
      continue;
    }
    if (value) {
      *code = Usage(name + u" takes no value"_s);
      return std::nullopt;
    }
    if (name == u"--json"_s) {
      options.json = true;
    } else if (name == u"--all"_s) {
      options.all = true;
    } else if (name == u"--help"_s || name == u"-h"_s) {
      options.help = true;
    } else {
      *code = Usage(u"unknown option "_s + name);
      return std::nullopt;
    }
  }
  return options;
}

// Command-line arguments into command lines: an argument with a blank is a whole command, a
// named word takes the arguments its command needs, anything else stands alone.
QStringList CommandLinesOfArgs(const QStringList& args) {
  QStringList lines;
  for (qsizetype i = 0; i < args.size(); ++i) {
    QString line = args[i];
    if (!line.contains(u' ')) {
      for (const TNamedWord& word : NamedWords()) {
        if (word.word.compare(line, Qt::CaseInsensitive) != 0) continue;
        const int take = word.arguments < 0 ? 1 : word.arguments;
        for (int k = 0; k < take && i + 1 < args.size(); ++k) line += u' ' + args[++i];
        break;
      }
    }
    lines.append(line);
  }
  return lines;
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
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
      *error = path + u": "_s + file.errorString();
      return std::nullopt;
    }
  }
  QStringList lines;
  const QByteArray bytes = file.readAll();
  for (const QByteArray& raw : bytes.split('\n')) lines.append(QString::fromUtf8(raw));
  return lines;
}

bool IsSkipped(const QString& line) {
  const QString trimmed = line.trimmed();
  return trimmed.isEmpty() || trimmed.startsWith(u'#');
}

std::optional<QString> ReadPasswordFile(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = u"--password-file "_s + path + u": "_s + file.errorString();
    return std::nullopt;
  }
  QByteArray line = file.readLine();
  if (line.endsWith('\n')) line.chop(1);
  if (line.endsWith('\r')) line.chop(1);
  return QString::fromUtf8(line);
}

bool ValidPort(const QString& text, int* port) {
  bool ok = false;
  *port = text.trimmed().toInt(&ok, 10);
  return ok && *port > 0 && *port < 65536;
}

// Runs the event loop until every run is idle or has ended.
void WaitForAll(const std::vector<std::unique_ptr<TServerRun>>& runs) {
  auto settled = [&runs] {
    for (const auto& run : runs)
      if (!run->Idle() && !run->Ended()) return false;
    return true;
  };
  if (settled()) return;
  QEventLoop loop;
  for (const auto& run : runs)
    QObject::connect(run.get(), &TServerRun::Settled, &loop, [&] {
      if (settled()) loop.quit();
    });
  loop.exec();
}

int WorstCode(const std::vector<std::unique_ptr<TServerRun>>& runs) {
  int code = kExitDone;
  for (const auto& run : runs) code = std::max(code, run->ExitCode());
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(u"korvane-cli"_s);

  int code = kExitDone;
  const std::optional<TOptions> parsed = ParseOptions(QCoreApplication::arguments(), &code);
  if (!parsed) return code;
  const TOptions& options = *parsed;
  if (options.help) {
    TOutput::Out(QByteArray(kHelp));
    return kExitDone;
  }

  // Targets.
  std::vector<TServerTarget> targets;
  if (!options.serversFile.isEmpty()) {
    if (!options.host.isEmpty() || !options.port.isEmpty())
      return Usage(u"--servers and --host/--port exclude each other"_s);
    if (options.all == !options.serverNames.isEmpty())
      return Usage(u"--servers needs either --all or --server NAME"_s);
    if (!QFileInfo::exists(options.serversFile))
      return Usage(options.serversFile + u": no such file"_s);
    TSettingsIni ini(options.serversFile);
    if (!ini.LastError().isEmpty()) return Usage(options.serversFile + u": "_s + ini.LastError());
    const QList<TSavedConnection> saved = TSavedConnections(ini).List();
    QList<TSavedConnection> chosen;
    if (options.all) {
      chosen = saved;
    } else {
      for (const QString& name : options.serverNames) {
        auto found = std::find_if(saved.begin(), saved.end(),
                                  [&](const TSavedConnection& c) { return c.name == name; });
        if (found == saved.end()) return Usage(u"no saved server named "_s + name);
        chosen.append(*found);
      }
    }
    if (chosen.isEmpty()) return Usage(options.serversFile + u": no saved servers"_s);
    for (const TSavedConnection& connection : chosen) {
      TServerTarget target;
      target.name = connection.name;
      target.host = connection.address;
      target.password = connection.password;
      if (!ValidPort(connection.port, &target.port))
        target.problem = u"the saved port is not a port number: "_s + connection.port;
      targets.push_back(target);
    }
  } else {
    if (options.all || !options.serverNames.isEmpty())
      return Usage(u"--all and --server need --servers FILE"_s);
    if (options.host.isEmpty()) return Usage(u"no server: give --host HOST or --servers FILE"_s);
    TServerTarget target;
    target.host = options.host;
    target.port = TRconConnection::kDefaultPort;
    if (!options.port.isEmpty() && !ValidPort(options.port, &target.port))
      return Usage(u"--port needs a port number (1 to 65535)"_s);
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
    lines = CommandLinesOfArgs(options.commandArgs);
  }
  if (interactive && !StdinIsTerminal())
    return Usage(u"no command given (standard input is no terminal: use --script -)"_s);
  QList<TNamedCommand> commands;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (options.hasScript && IsSkipped(lines[i])) continue;
    TNamedCommand command = ParseNamedCommand(lines[i]);
    if (!command.Valid()) {
      const QString where =
          options.hasScript ? u"line "_s + QString::number(i + 1) + u": "_s : QString();
      return Usage(where + command.error);
    }
    commands.append(command);
  }

  // The password, only when a server has none saved.
  const bool needPassword = std::any_of(targets.begin(), targets.end(), [](const auto& t) {
    return t.password.isEmpty() && t.problem.isEmpty();
  });
  if (needPassword) {
    std::optional<QString> password;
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
    for (TServerTarget& target : targets)
      if (target.password.isEmpty()) target.password = *password;
  }

  TRconTranscript transcript;
  if (!options.transcript.isEmpty() && !transcript.Open(options.transcript))
    return Usage(u"--transcript "_s + options.transcript + u": "_s + transcript.ErrorString());

  TRunSettings settings;
  settings.json = options.json;
  settings.prefixLines = targets.size() > 1;
  settings.timeoutMs = int(options.timeoutSeconds * 1000);
  settings.transcript = transcript.IsOpen() ? &transcript : nullptr;

  std::vector<std::unique_ptr<TServerRun>> runs;
  for (TServerTarget& target : targets) {
    runs.push_back(std::make_unique<TServerRun>(std::move(target), settings));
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
      if (!line) break;
      const QString trimmed = line->trimmed();
      if (IsSkipped(trimmed)) continue;
      if (trimmed == u"quit"_s || trimmed == u"exit"_s) break;
      if (trimmed == u"help"_s) {
        TOutput::Out(QByteArray(kHelp));
        continue;
      }
      const TNamedCommand command = ParseNamedCommand(trimmed);
      if (!command.Valid()) {
        TOutput::Err(command.error);
        continue;
      }
      for (const auto& run : runs)
        if (!run->Ended()) run->Enqueue({command});
      WaitForAll(runs);
    }
  }

  for (const auto& run : runs) run->Finish();
  return WorstCode(runs);
}
