#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What korvane-watch is asked to do, as its arguments say.
struct TWatchOptions {
  QString store;     // --store: a file or a postgresql:// address; empty: as korvane-cli finds it
  QString settings;  // --settings: the settings.ini whose saved servers are watched
  QString name;      // --name: the holder of this watcher's leases
  bool help = false;
  bool version = false;
};

// The options of args (args[0] is the program), "--option VALUE" or "--option=VALUE". An
// empty optional and *error set (one line) on bad usage.
std::optional<TWatchOptions> ParseWatchOptions(const QStringList& args, QString* error);

// What --help prints.
QByteArray WatchHelpText();

// The holder's name when --name gives none: the host's name and the process id.
QString DefaultHolderName();
