#pragma once

#include "cli/options.h"
#include "schedule/schedule.h"

#include <QString>

#include <optional>

// korvane-cli's schedule commands: they read and write the player store and connect to no
// server (korvane-watch runs the jobs on the servers it holds).
//   schedule add (--every 15m | --at HH:MM [--days mon,fri] [--tz ZONE]) ... --command TEXT
//   schedule list
//   schedule remove ID
//   schedule run-now ID
// Text, or with --json one object a line; times in ISO 8601 UTC.

class TAppSettings;

enum class TScheduleVerb { Add, List, Remove, RunNow };

struct TScheduleCommand {
  TScheduleVerb verb = TScheduleVerb::List;
  TScheduleJob job;  // add
  qint64 id = 0;     // remove, run-now
};

// The first command word is schedule.
bool IsScheduleCommand(const TOptions& options);
// The command, checked whole before anything is opened; empty with *error on bad usage. An
// --at job without --tz gets defaultZone; nowMs is the new job's start.
std::optional<TScheduleCommand> ParseScheduleCommand(const TOptions& options,
                                                     const QByteArray& defaultZone, qint64 nowMs,
                                                     QString* error);
// Runs it; the exit code.
int RunScheduleCommand(const TOptions& options, const TAppSettings& settings);
