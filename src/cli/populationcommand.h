#pragma once

#include "cli/options.h"
#include "config/savedconnections.h"
#include "store/populationrecords.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// korvane-cli's population command: how many played, read from the player store's samples
// (korvane-watch writes them); no server is connected.
//   population [--server NAME | --group NAME] [--since 7d] [--every 1h] [--csv | --json]
// A line per bucket with samples: its start (ISO 8601 UTC), the mean, least and most players,
// the player limit, the minutes sampled and of them down. For several servers each figure is
// the sum of each server's own.

class TAppSettings;

enum class TPopulationFormat { Text, Csv, Json };

struct TPopulationCommand {
  TPopulationQuery query;
  TPopulationFormat format = TPopulationFormat::Text;
};

// The command word is population.
bool IsPopulationCommand(const TOptions& options);
// The command, checked whole before anything is opened: --group is looked up in `saved`; the
// range ends with the bucket that holds nowMs. Empty with *error on bad usage.
std::optional<TPopulationCommand> ParsePopulationCommand(const TOptions& options,
                                                         const QList<TSavedConnection>& saved,
                                                         qint64 nowMs, QString* error);
// The output's lines: a CSV's begin with a header line.
QByteArray PopulationOutput(const QList<TPopulationPoint>& points, TPopulationFormat format);
// Runs it; the exit code.
int RunPopulationCommand(const TOptions& options, const TAppSettings& settings);
