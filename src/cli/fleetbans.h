#pragma once

#include "cli/options.h"

#include <QString>

#include <optional>

// korvane-cli's fleet-ban commands: they write and read the player store and connect to no
// server (korvane-watch enforces what they record).
//   fleet-ban KEYHASH --scope all|group:NAME|server:NAME [--for 7d] --reason TEXT
//   fleet-unban KEYHASH [--scope SCOPE]
//   fleet-bans
// Text, or with --json one object a line; times in ISO 8601 UTC.

class TAppSettings;

enum class TFleetBanVerb { Ban, Unban, List };

struct TFleetBanCommand {
  TFleetBanVerb verb = TFleetBanVerb::List;
  QString keyHash;     // lower case
  QString scope;       // empty for an unban of every scope
  qint64 seconds = 0;  // 0: permanent
  QString reason;
};

inline constexpr qint64 kLongestBanSeconds = qint64(3650) * 86400;

// The command word is fleet-ban, fleet-unban or fleet-bans.
bool IsFleetBanCommand(const TOptions& options);
// "30m", "1h", "7d", "2w": seconds; empty for anything else, zero or longer than ten years.
std::optional<qint64> ParseBanDuration(const QString& text);
// The command, checked whole before anything is opened; empty with *error on bad usage.
std::optional<TFleetBanCommand> ParseFleetBanCommand(const TOptions& options, QString* error);
// Runs it; the exit code.
int RunFleetBanCommand(const TOptions& options, const TAppSettings& settings);
