/*
 * Answers the history and audit queries from the player store, as text or as one JSON object a
 * line. RunStoreQuery checks the words and options before the store is opened, then searches or
 * reads the audit log inside RunOnStore and prints each row. Text output turns server addresses
 * into saved names, while JSON keeps them as stored. A server name given for the audit goes the
 * other way, from saved name to address, before the log is read.
 */
#include "cli/storequery.h"

#include "base/timetext.h"
#include "cli/exitcodes.h"
#include "cli/output.h"
#include "cli/storecommand.h"
#include "cli/targets.h"
#include "rcon/rconconnection.h"
#include "store/playerstore.h"
#include "store/storedatabase.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace {
const QString kHistory = u"history"_s;
const QString kAudit = u"audit"_s;

// `name` is the key each value goes under, which lets names, addresses and servers share one
// shape.
QJsonArray JsonValues(const QList<TSeenValue>& values, const QString& name) {
  QJsonArray array;
  for (const TSeenValue& value : values)
    array.append(QJsonObject{{name, value.value},
                             {u"firstSeen"_s, JsonTime(value.firstSeen)},
                             {u"lastSeen"_s, JsonTime(value.lastSeen)}});
  return array;
}

QByteArray HistoryJson(const TPlayerDetails& player) {
  return JsonLine(QJsonObject{{u"keyHash"_s, player.summary.keyHash},
                              {u"names"_s, JsonValues(player.names, u"name"_s)},
                              {u"addresses"_s, JsonValues(player.addresses, u"address"_s)},
                              {u"servers"_s, JsonValues(player.servers, u"server"_s)},
                              {u"firstSeen"_s, JsonTime(player.summary.firstSeen)},
                              {u"lastSeen"_s, JsonTime(player.summary.lastSeen)}});
}

// An empty list gives empty text, so the label before it stands alone on its line.
QString ValuesText(const QList<TSeenValue>& values) {
  QStringList parts;
  for (const TSeenValue& value : values)
    parts.append(value.value + u" ("_s + IsoUtc(value.firstSeen) + u" to "_s +
                 IsoUtc(value.lastSeen) + u')');
  return parts.join(u", "_s);
}

// The saved servers' names by their "host:port", when several are saved: what a line shows
// for a server the store names by its address.
using TServerNames = QHash<QString, QString>;

TServerNames ServerNames(const TOptions& options) {
  QString error;
  const QList<TSavedConnection> saved = SavedConnections(ServersFile(options), &error);
  TServerNames names;
  // With no names in the table, lookups fall back to the address, so text output shows addresses
  // when fewer than two servers are saved.
  if (saved.size() < 2) return names;
  // Entries whose port does not parse are left out. If two share an address and port, the later
  // one's name replaces the earlier.
  for (const TSavedConnection& connection : saved)
    if (int port = 0; ParsePort(connection.port, &port))
      names.insert(ServerAddress(connection.address, port), connection.name);
  return names;
}

QByteArray HistoryText(const TPlayerDetails& player, const TServerNames& names) {
  QString text = player.summary.keyHash + u"  first seen "_s + IsoUtc(player.summary.firstSeen) +
                 u"  last seen "_s + IsoUtc(player.summary.lastSeen) + u'\n';
  text += u"  names: "_s + ValuesText(player.names) + u'\n';
  text += u"  addresses: "_s + ValuesText(player.addresses) + u'\n';
  QList<TSeenValue> servers = player.servers;
  // Changes the copy, as the player is const. The second argument is the fallback: a server that
  // is not in the table keeps its address.
  for (TSeenValue& server : servers) server.value = names.value(server.value, server.value);
  text += u"  servers: "_s + ValuesText(servers) + u'\n';
  return text.toUtf8();
}

// The server stays as the store names it. Line breaks in a reply are escaped by the JSON, so an
// entry still takes one line.
QByteArray AuditJson(const TAuditEntry& entry) {
  return JsonLine(QJsonObject{{u"time"_s, JsonTime(entry.at)},
                              {u"server"_s, entry.server},
                              {u"operator"_s, entry.operatorName},
                              {u"command"_s, entry.command},
                              {u"targetHash"_s, entry.targetHash},
                              {u"targetName"_s, entry.targetName},
                              {u"result"_s, entry.result}});
}

QByteArray AuditText(const TAuditEntry& entry, const TServerNames& names) {
  QString text = IsoUtc(entry.at) + u"  "_s + names.value(entry.server, entry.server) + u"  "_s +
                 entry.operatorName + u"  "_s + entry.command;
  // A hash alone gives "[player ab12]"; with the name Kim it becomes "[player Kim ab12]". Entries
  // with neither leave the part out.
  if (!entry.targetHash.isEmpty() || !entry.targetName.isEmpty())
    text += u"  [player "_s +
            (entry.targetName.isEmpty() ? entry.targetHash
                                        : entry.targetName + u' ' + entry.targetHash) +
            u']';
  text += u"  -> "_s + (entry.result.isEmpty() ? u"(empty reply)"_s : entry.result);
  // A reply's own line breaks would start lines that are no entries.
  return text.replace(u'\n', u" / "_s).toUtf8() + '\n';
}

// A saved server's "host:port", as the audit log names it; the name as given otherwise.
QString AuditServerOf(const TOptions& options, const QString& name) {
  QString error;
  // The first entry with this name and a port that parses wins. A name that matches none is passed
  // on as typed, which lets a "host:port" be given directly.
  for (const TSavedConnection& saved : SavedConnections(ServersFile(options), &error))
    if (int port = 0; saved.name == name && ParsePort(saved.port, &port))
      return ServerAddress(saved.address, port);
  return name;
}

}  // namespace

bool IsStoreQuery(const TOptions& options) {
  if (options.commandArgs.isEmpty()) return false;
  const QString first = options.commandArgs.first().trimmed();
  // "history Kim" may come as one argument, so the blank after the word is tested; "historyKim" is
  // no query. For audit the first argument must be that word alone, and RunStoreQuery refuses
  // extra ones.
  return first == kAudit || first == kHistory || first.startsWith(kHistory + u' ');
}

// Call it only when IsStoreQuery() is true: the prefix test here would also take "historyKim" for
// history.
int RunStoreQuery(const TOptions& options, const TAppSettings& settings) {
  const QString words = options.commandArgs.join(u' ').trimmed();
  const bool history = words.startsWith(kHistory);
  // Only the ends are trimmed. Blanks inside the search text stay, so a name of several words is
  // searched for as given.
  const QString text = history ? words.mid(kHistory.size()).trimmed() : QString();
  if (history && text.isEmpty())
    return StoreCommandUsage(u"history needs a name, key hash or address"_s);
  if (!history && words != kAudit)
    return StoreCommandUsage(u"audit takes --since DATE and --server NAME, nothing else"_s);
  if (history && (!options.since.isEmpty() || !options.serverNames.isEmpty()))
    return StoreCommandUsage(u"--since and --server go with audit, not history"_s);
  std::optional<QDateTime> since;
  // The assignment inside the condition is meant: a text that does not parse leaves `since` empty
  // and is refused, while without the option it stays empty and no error is raised.
  if (!options.since.isEmpty() && !(since = ParseSince(options.since)))
    return StoreCommandUsage(u"--since needs a date such as 2024-05-01 or 2024-05-01T20:00:00Z"_s);
  // Only audit gets this far with a server name, since history was turned away above.
  if (options.serverNames.size() > 1) return StoreCommandUsage(u"audit takes one --server"_s);
  if (!options.host.isEmpty() || options.all || options.hasScript || !options.transcript.isEmpty())
    return StoreCommandUsage(
        words.section(u' ', 0, 0) +
        u" reads the player store and connects to no server: it takes no --host, "
        "--all, --script or --transcript"_s);

  // JSON shows no saved names, so the servers file is not read for them.
  const TServerNames names = options.json ? TServerNames() : ServerNames(options);
  // `false` marks the work as reading only, so a store opened read-only will do. The lambda may
  // capture by reference because RunOnStore returns its result and so runs it within this call.
  return RunOnStore(options, settings, false, [&](TStoreDatabase& database) {
    QString error;
    if (history) {
      const auto players = database.Search(text, kDefaultSearchLimit, &error);
      if (!players) return StoreUnavailable(error);
      for (const TPlayerSummary& summary : *players) {
        // Search gives summaries only, so each player's names, addresses and servers take a second
        // call by key hash. If one fails, the players already printed stay printed.
        const auto details = database.Details(summary.keyHash, &error);
        if (!details) return StoreUnavailable(error);
        // A player that was in the search result but is not found now is skipped, not treated as
        // an error.
        if (!details->found) continue;
        TOutput::Out(options.json ? HistoryJson(*details) : HistoryText(*details, names));
      }
    } else {
      const QString server = options.serverNames.isEmpty()
                                 ? QString()
                                 : AuditServerOf(options, options.serverNames.first());
      const auto entries = database.Audit(since.value_or(QDateTime()), server, &error);
      if (!entries) return StoreUnavailable(error);
      for (const TAuditEntry& entry : *entries)
        TOutput::Out(options.json ? AuditJson(entry) : AuditText(entry, names));
    }
    // Finding nothing is a success as well: no line is printed and the exit code is kExitDone.
    return kExitDone;
  });
}
