#pragma once

#include "cli/options.h"
#include "store/teamrecords.h"

#include <QString>

#include <optional>

// korvane-cli's team commands, on a team's PostgreSQL store; they connect to no server.
//   team whoami                   who this login is there, and its role
//   team list                     the team: each login and its role (an owner's)
//   team grant LOGIN ROLE         gives the login that role alone (an owner's)
//   team revoke LOGIN             takes every role of the login (an owner's)
//   team ban-limit TIME           the longest fleet ban a moderator may make (an owner's)
//   team password [remove]        keeps this login's password in the system keyring (from the
//                                 terminal, or the first line of standard input), or drops it
// Creating a login stays the database administrator's (createuser). Text, or with --json one
// object a line.

class TAppSettings;

enum class TTeamVerb { WhoAmI, List, Grant, Revoke, BanLimit, Password, ForgetPassword };

struct TTeamCommand {
  TTeamVerb verb = TTeamVerb::WhoAmI;
  QString login;
  TTeamRole role = TTeamRole::None;
  qint64 seconds = 0;  // ban-limit
};

// The first command word is team.
bool IsTeamCommand(const TOptions& options);
// The command, checked whole before anything is opened; empty with *error on bad usage.
std::optional<TTeamCommand> ParseTeamCommand(const TOptions& options, QString* error);
// Runs it; the exit code.
int RunTeamCommand(const TOptions& options, const TAppSettings& settings);
