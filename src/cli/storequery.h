#pragma once

#include "cli/options.h"

class TAppSettings;

// korvane-cli's commands that read the player store and never connect to a server:
//   history TEXT                       players by name fragment, key hash or address prefix
//   audit [--since DATE] [--server NAME]  the audit log
// Text, or with --json one object a line; times in ISO 8601 UTC.

// The command words are history or audit.
bool IsStoreQuery(const TOptions& options);
// Runs it; the exit code.
int RunStoreQuery(const TOptions& options, const TAppSettings& settings);
