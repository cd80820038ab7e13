#pragma once

#include "cli/options.h"
#include "cli/serverrun.h"

#include <QString>

#include <optional>
#include <vector>

// The servers to run on: those chosen from a file of saved servers (--servers with --all or
// --server), each with its saved password, or the one of --host and --port. A saved server
// whose port is no port number is kept with its problem set, so the others still run. An empty
// optional and *error set on bad usage.
std::optional<std::vector<TServerTarget>> ResolveTargets(const TOptions& options, QString* error);
