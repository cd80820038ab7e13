#pragma once

#include "config/appsettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// A fleet of saved servers for the tests of the fleet and of korvane-watch: korvane-sim
// running several servers in one process, saved in a settings.ini with short times.

// settings.ini's times for a case that takes seconds: a status poll a second (stretched by up
// to 20 %), a quiet link probed after 3 s and lost without an answer within probeTimeoutMs, a
// reply stalled after 3 s, a lost connection tried again after 0.1 s, no player poll.
QByteArray FleetSettings(int probeTimeoutMs);

// korvane-sim's arguments for `servers` servers of `players` players each, behind `password`.
QStringList SimFleetArgs(int servers, int players, const QString& password);

// Saves a server at 127.0.0.1 for each port, in order: names[i], `password`, the group
// groups.value(i) (none when empty); each in the slot of its index. Why not, or empty.
QString SaveServers(TAppSettings& settings, const QList<quint16>& ports, const QStringList& names,
                    const QString& password, const QStringList& groups = {});
