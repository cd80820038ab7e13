#pragma once

#include "cli/options.h"
#include "store/storelocation.h"

#include <QDateTime>
#include <QString>

#include <optional>

// korvane-cli's commands that read the player store and never connect to a server:
//   history TEXT                       players by name fragment, key hash or address prefix
//   audit [--since DATE] [--server NAME]  the audit log
// Text, or with --json one object a line; times in ISO 8601 UTC.

// The command words are history or audit.
bool IsStoreQuery(const TOptions& options);
// Runs it; the exit code.
int RunStoreQuery(const TOptions& options);

// Where the store korvane-cli uses may be named: --store, KORVANE_STORE, [Store] Url of the
// settings.ini the window uses, or the default file.
TStoreLocationSources CliStoreSources(const TOptions& options);

// Every store command's two ways to end early, with their exit codes: a usage error (the
// message and the hint to --help) and a store that cannot be opened.
int StoreCommandUsage(const QString& message);
int StoreUnavailable(const QString& reason);

// The operator korvane-cli's audit entries name: [Settings] OperatorName of the settings.ini
// the window uses, else the login name.
QString CliOperatorName();

// --since: a date (midnight UTC) or a date and time, ISO 8601; UTC unless it says otherwise.
std::optional<QDateTime> ParseSince(const QString& text);
