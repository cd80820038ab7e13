#include "cli/targets.h"

#include "config/savedconnections.h"
#include "config/settingsini.h"
#include "rcon/rconconnection.h"

#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

bool ValidPort(const QString& text, int* port) {
  bool ok = false;
  *port = text.trimmed().toInt(&ok, 10);
  return ok && *port > 0 && *port < 65536;
}

std::optional<std::vector<TServerTarget>> Fail(QString* error, const QString& why) {
  *error = why;
  return std::nullopt;
}

std::optional<std::vector<TServerTarget>> SavedTargets(const TOptions& options, QString* error) {
  if (!options.host.isEmpty() || !options.port.isEmpty())
    return Fail(error, u"--servers and --host/--port exclude each other"_s);
  if (options.all == !options.serverNames.isEmpty())
    return Fail(error, u"--servers needs either --all or --server NAME"_s);
  if (!QFileInfo::exists(options.serversFile))
    return Fail(error, options.serversFile + u": no such file"_s);
  TSettingsIni ini(options.serversFile);
  if (!ini.LastError().isEmpty())
    return Fail(error, options.serversFile + u": "_s + ini.LastError());
  const QList<TSavedConnection> saved = TSavedConnections(ini).List();
  QList<TSavedConnection> chosen;
  if (options.all) {
    chosen = saved;
  } else {
    for (const QString& name : options.serverNames) {
      auto found = std::find_if(saved.begin(), saved.end(),
                                [&](const TSavedConnection& c) { return c.name == name; });
      if (found == saved.end()) return Fail(error, u"no saved server named "_s + name);
      chosen.append(*found);
    }
  }
  if (chosen.isEmpty()) return Fail(error, options.serversFile + u": no saved servers"_s);
  std::vector<TServerTarget> targets;
  for (const TSavedConnection& connection : chosen) {
    TServerTarget target;
    target.name = connection.name;
    target.host = connection.address;
    target.password = connection.password;
    if (!ValidPort(connection.port, &target.port))
      target.problem = u"the saved port is not a port number: "_s + connection.port;
    targets.push_back(target);
  }
  return targets;
}

}  // namespace

std::optional<std::vector<TServerTarget>> ResolveTargets(const TOptions& options, QString* error) {
  if (!options.serversFile.isEmpty()) return SavedTargets(options, error);
  if (options.all || !options.serverNames.isEmpty())
    return Fail(error, u"--all and --server need --servers FILE"_s);
  if (options.host.isEmpty())
    return Fail(error, u"no server: give --host HOST or --servers FILE"_s);
  TServerTarget target;
  target.host = options.host;
  target.port = TRconConnection::kDefaultPort;
  if (!options.port.isEmpty() && !ValidPort(options.port, &target.port))
    return Fail(error, u"--port needs a port number (1 to 65535)"_s);
  target.name = target.host + u':' + QString::number(target.port);
  return std::vector<TServerTarget>{target};
}
