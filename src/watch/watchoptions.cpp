/*
 * Turns the command line into a TWatchOptions and supplies the help text and the fallback holder
 * name. Parsing goes left to right and stops at the first bad argument. Options that take a value
 * are matched against one table, so both spellings share the same checks and a repeated option
 * keeps its last value.
 */
#include "watch/watchoptions.h"

#include <QCoreApplication>
#include <QSysInfo>

using namespace Qt::StringLiterals;

std::optional<TWatchOptions> ParseWatchOptions(const QStringList& args, QString* error) {
  TWatchOptions options;
  const std::pair<QString, QString*> valued[] = {
      {u"--store"_s, &options.store},
      {u"--settings"_s, &options.settings},
      {u"--name"_s, &options.name},
  };
  for (qsizetype i = 1; i < args.size(); ++i) {
    const QString& arg = args[i];
    // Does not end the parsing: a bad argument after --help still fails.
    if (arg == u"--help"_s || arg == u"-h"_s) {
      options.help = true;
      continue;
    }
    if (arg == u"--version"_s) {
      options.version = true;
      continue;
    }
    bool known = false;
    // The equals sign is part of the prefix tested, so --storex stays unknown, while --store=a=b
    // yields a=b, everything after the first one.
    for (const auto& [option, value] : valued) {
      if (arg == option) {
        // The next argument is taken whatever it looks like: --name --help sets the name to
        // --help.
        if (i + 1 >= args.size()) {
          *error = option + u" needs a value"_s;
          return std::nullopt;
        }
        *value = args[++i];
      } else if (arg.startsWith(option + u'=')) {
        *value = arg.mid(option.size() + 1);
      } else {
        continue;
      }
      known = true;
      // Both spellings end up here, so --name= is refused like --name with an empty argument, and
      // a field left empty means its option was not given.
      if (value->isEmpty()) {
        *error = option + u" needs a value"_s;
        return std::nullopt;
      }
      break;
    }
    if (!known) {
      *error = arg.startsWith(u'-') ? u"unknown option "_s + arg : u"unexpected argument "_s + arg;
      return std::nullopt;
    }
  }
  return options;
}

QByteArray WatchHelpText() {
  return "Usage: korvane-watch [--store URL] [--settings FILE] [--name NAME]\n"
         "\n"
         "Watches every saved server of a settings file around the clock: logs in, reads\n"
         "the player lists every [Settings] FleetPollSeconds and records them into the\n"
         "player store, until SIGTERM or SIGINT. Several watchers may share one store: each\n"
         "server is watched by the one holding its lease there ([Watch] LeaseSeconds).\n"
         "\n"
         "  --store URL       the player store: a file, or postgresql://USER@HOST:PORT/DB\n"
         "                    (default: KORVANE_STORE, [Store] Url, else the window's)\n"
         "  --settings FILE   the settings.ini whose saved servers are watched (default:\n"
         "                    the window's)\n"
         "  --name NAME       this watcher's name in the store (default: HOST:PID)\n"
         "  --help, --version\n"
         "\n"
         "Passwords: $CREDENTIALS_DIRECTORY/<saved name> when that file exists, else the\n"
         "saved connection's (settings.ini or the system keyring). Events go to standard\n"
         "error, one line each. Exit status: 0 after a signal, 2 for bad options or\n"
         "settings, 1 when the leases could not be let go on exit.\n";
}

// The process id keeps two watchers on one host apart, as in box:4711 and box:4712.
QString DefaultHolderName() {
  return QSysInfo::machineHostName() + u':' + QString::number(QCoreApplication::applicationPid());
}
