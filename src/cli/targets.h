#pragma once

#include "cli/options.h"
#include "cli/serverrun.h"
#include "config/savedconnections.h"

#include <QString>

#include <optional>
#include <vector>

// The settings.ini the program itself uses: beside the executable of a portable copy, else in
// the user's configuration folder.
QString ProgramSettingsPath();

// The file of saved servers: the one given with --servers, else (without --host) the
// settings.ini the program itself uses; empty when neither applies.
QString ServersFile(const TOptions& options);

// The servers saved in that file; *error set when it cannot be read.
QList<TSavedConnection> SavedConnections(const QString& path, QString* error);

// A port number from 1 to 65535, blanks around it allowed.
bool ParsePort(const QString& text, int* port);

// The servers to run on: those chosen from the saved servers (--all, --server or --group), each
// with its saved password, or the one of --host (HOST, HOST:PORT or [ADDRESS]:PORT) and --port. A
// saved server whose port is no port number is kept with its problem set, so the others still
// run. An empty optional and *error set on bad usage.
std::optional<std::vector<TServerTarget>> ResolveTargets(const TOptions& options, QString* error);
