#pragma once

#include <QStringList>

// Exit codes of korvane-watch.
inline constexpr int kWatchExitDone = 0;
// The leases could not be let go on exit (the store was unreachable); they run out by
// themselves.
inline constexpr int kWatchExitUnreleased = 1;
// Bad options, settings that cannot be read, no saved servers, a store location that is no
// location: nothing was started.
inline constexpr int kWatchExitUsage = 2;

// korvane-watch from its arguments to its exit code: checks the options, the settings and the
// store location, then watches the servers it holds a lease of until SIGTERM or SIGINT.
// Needs a QCoreApplication.
int RunKorvaneWatch(const QStringList& args);
