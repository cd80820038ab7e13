/*
 * Turns the command line into the servers a command runs on. ResolveTargets sends any choice among
 * saved servers to SavedTargets, which reads the settings file and copies each chosen entry into a
 * target; otherwise it builds a single target from the host and port options. Failures travel as
 * an empty optional with the reason in *error, which ResolveTargets clears first because
 * SavedTargets tells a failed read by that string alone.
 */
#include "cli/targets.h"

#include "config/programfolders.h"
#include "config/settingsini.h"
#include "rcon/rconconnection.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

std::optional<std::vector<TServerTarget>> Fail(QString* error, const QString& why) {
  *error = why;
  return std::nullopt;
}

// "HOST:PORT" (one colon) or "[ADDRESS]:PORT" into its parts; the port stays empty without one.
void SplitHostPort(const QString& text, QString* host, QString* port) {
  *host = text;
  if (text.startsWith(u'[')) {
    const qsizetype close = text.indexOf(u']');
    // Without a closing bracket the whole text stays the host and the port stays empty.
    if (close < 0) return;
    *host = text.mid(1, close - 1);
    // "[::1]:2000" gives host ::1 and port 2000; text after the bracket that doesn't start with a
    // colon is dropped.
    if (text.mid(close + 1).startsWith(u':')) *port = text.mid(close + 2);
    return;
  }
  // More than one colon is an IPv6 address without a port.
  if (text.count(u':') != 1) return;
  const qsizetype colon = text.indexOf(u':');
  *host = text.left(colon);
  *port = text.mid(colon + 1);
}

std::optional<std::vector<TServerTarget>> SavedTargets(const TOptions& options, QString* error) {
  if (!options.host.isEmpty() || !options.port.isEmpty())
    return Fail(error, u"--servers and --host/--port exclude each other"_s);
  // Exactly one way of choosing may be used. Several --server names count as one, since the list
  // is tested as a whole.
  if (int(options.all) + int(!options.serverNames.isEmpty()) + int(!options.group.isEmpty()) != 1)
    return Fail(error, u"--servers needs one of --all, --server NAME or --group NAME"_s);
  const QString serversFile = ServersFile(options);
  const QList<TSavedConnection> saved = SavedConnections(serversFile, error);
  // An empty list is no failure by itself, so the error text is what separates an unreadable file
  // from one with no servers.
  if (!error->isEmpty()) return std::nullopt;
  QList<TSavedConnection> chosen;
  if (options.all) {
    chosen = saved;
  } else if (!options.group.isEmpty()) {
    QStringList groups;
    for (const TSavedConnection& connection : saved) {
      if (connection.group.compare(options.group, Qt::CaseInsensitive) == 0)
        chosen.append(connection);
      // Collects the group names for the message below; "EU" and "eu" are listed once, in the
      // spelling met first.
      if (!connection.group.isEmpty() && !groups.contains(connection.group, Qt::CaseInsensitive))
        groups.append(connection.group);
    }
    if (chosen.isEmpty()) {
      return Fail(error, u"no saved server in group "_s + options.group + u"; groups: "_s +
                             (groups.isEmpty() ? u"none"_s : groups.join(u", "_s)));
    }
  } else {
    for (const QString& name : options.serverNames) {
      // Names must match in case, unlike groups. The first saved server of that name is taken, and
      // targets keep the order of the command line; a name given twice yields two targets.
      auto found = std::find_if(saved.begin(), saved.end(),
                                [&](const TSavedConnection& c) { return c.name == name; });
      if (found == saved.end()) return Fail(error, u"no saved server named "_s + name);
      chosen.append(*found);
    }
  }
  // Reached with nothing chosen only under --all, as the other two branches have already returned
  // by then.
  if (chosen.isEmpty()) return Fail(error, serversFile + u": no saved servers"_s);
  std::vector<TServerTarget> targets;
  for (const TSavedConnection& connection : chosen) {
    TServerTarget target;
    target.name = connection.name;
    target.host = connection.address;
    target.password = connection.password;
    if (!ParsePort(connection.port, &target.port))
      target.problem = u"the saved port is not a port number: "_s + connection.port;
    targets.push_back(target);
  }
  return targets;
}

}  // namespace

bool ParsePort(const QString& text, int* port) {
  // *port is written even when the answer is false: text that is no number leaves 0 there, and
  // "70000" leaves 70000. Callers must go by the result.
  bool ok = false;
  *port = text.trimmed().toInt(&ok, 10);
  return ok && *port > 0 && *port < 65536;
}

QString ProgramSettingsPath() {
  return SettingsIniPath(QCoreApplication::applicationDirPath(), DefaultUserConfigFolder());
}

QString ServersFile(const TOptions& options) {
  if (!options.serversFile.isEmpty()) return options.serversFile;
  if (!options.host.isEmpty()) return QString();
  return ProgramSettingsPath();
}

QList<TSavedConnection> SavedConnections(const QString& path, QString* error) {
  if (!QFileInfo::exists(path)) {
    *error = path + u": no such file"_s;
    return {};
  }
  TSettingsIni ini(path);
  if (!ini.LastError().isEmpty()) {
    *error = path + u": "_s + ini.LastError();
    return {};
  }
  return TSavedConnections(ini).List();
}

std::optional<std::vector<TServerTarget>> ResolveTargets(const TOptions& options, QString* error) {
  error->clear();
  if (!options.serversFile.isEmpty() || options.all || !options.serverNames.isEmpty() ||
      !options.group.isEmpty())
    return SavedTargets(options, error);
  if (options.host.isEmpty())
    return Fail(error, u"no server: give --host HOST or --all / --server NAME / --group NAME"_s);
  TServerTarget target;
  QString portText;
  SplitHostPort(options.host, &target.host, &portText);
  // The ports are compared as text. "--host h:2000 --port 2000" passes, while "--host h:2000
  // --port 3000" is refused instead of one silently winning.
  if (!portText.isEmpty() && !options.port.isEmpty() && portText != options.port)
    return Fail(error, u"--host gives port "_s + portText + u", --port "_s + options.port);
  if (portText.isEmpty()) portText = options.port;
  if (target.host.isEmpty()) return Fail(error, u"--host needs a host name or address"_s);
  // The default goes in first and stays when neither option gave a port; ParsePort overwrites it
  // otherwise.
  target.port = TRconConnection::kDefaultPort;
  if (!portText.isEmpty() && !ParsePort(portText, &target.port))
    return Fail(error, u"the port must be a number from 1 to 65535: "_s + portText);
  target.name = ServerAddress(target.host, target.port);
  return std::vector<TServerTarget>{target};
}
