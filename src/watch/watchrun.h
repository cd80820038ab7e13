#pragma once

#include <QStringList>

#include <functional>

class TPlayerStore;
class TServerFleet;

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
// Needs a QCoreApplication. `started`, when given, sees the fleet and the store once both are
// made, before the first round (a benchmark running it in its own process measures them).
int RunKorvaneWatch(const QStringList& args,
                    const std::function<void(TServerFleet&, TPlayerStore&)>& started = {});
