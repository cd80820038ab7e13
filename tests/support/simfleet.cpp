/*
 * Prepares a fleet for a test: the settings text, the simulator's arguments and a saved entry for
 * each port.
 */
#include "support/simfleet.h"

#include "config/savedconnections.h"

using namespace Qt::StringLiterals;

QByteArray FleetSettings(int probeTimeoutMs) {
  return "[Settings]\nFleetPollSeconds=1\nProbeAfterMs=3000\nProbeTimeoutMs=" +
         QByteArray::number(probeTimeoutMs) +
         "\nReplyStallMs=3000\nAutoReconnect=1\nReconnectDelayMs=100\nPlayerPollSeconds=0\n";
}

QStringList SimFleetArgs(int servers, int players, const QString& password) {
  return {u"--servers"_s, QString::number(servers), u"--password"_s,
          password,       u"--players"_s,           QString::number(players)};
}

QString SaveServers(TAppSettings& settings, const QList<quint16>& ports, const QStringList& names,
                    const QString& password, const QStringList& groups) {
  TSavedConnections saved(settings.Ini());
  for (int i = 0; i < ports.size(); ++i) {
    // Past the end of a list value(i) gives an empty string, so names and groups may be shorter
    // than ports.
    const int slot = saved.Save(
        {names.value(i), u"127.0.0.1"_s, QString::number(ports[i]), password, groups.value(i)});
    // If the second port (i = 1) came back as slot 3, the loop would end here with the reason, and
    // the first entry would stay saved.
    if (slot != i)
      return u"%1 saved in slot %2: %3"_s.arg(names.value(i)).arg(slot).arg(saved.LastError());
  }
  return {};
}
