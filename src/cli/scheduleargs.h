#pragma once

#include "store/schedulerecords.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The arguments of `schedule add` (the words after it):
//   (--every 15m | --at HH:MM [--days mon,fri] [--tz ZONE]) [--warn 10,5,1 --warn-text TEXT]
//   [--when-empty | --min-players N] [--server NAME | --group NAME] [--grace MINUTES]
//   [--missed collapse|skip] --command TEXT
// "--name=value" works too. defaultZone is the zone an --at job gets without --tz (the
// caller's own, written into the job so every watcher agrees). sinceMs becomes the job's
// creation moment. Nullopt and *error (one line, for the user) for anything wrong.
std::optional<TScheduleJob> ParseScheduleArgs(const QStringList& args,
                                              const QByteArray& defaultZone, qint64 sinceMs,
                                              QString* error);
