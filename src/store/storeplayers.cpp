/*
 * Writes what was seen of players and the audit and ban events, and answers the questions asked
 * about them. PrepareSightings must succeed before WriteSightings, which uses the prepared
 * statements without checking for them. From a batch of events WriteSightings takes only the
 * player lists; the other kinds go one at a time through WriteOther. On SQLite each sighting is
 * written by itself and ends in MergeSession, while on PostgreSQL WriteSightingsAtOnce merges the
 * batch in memory first, and both must lead to the same rows. Searches keep their own statements,
 * apart from those of the sightings.
 */
#include "store/storedatabase.h"

#include "store/storeinternal.h"
#include "store/storesql.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <limits>
#include <map>

// Sightings, searches, a player's details, the audit log and the ban ledger.

using namespace Qt::StringLiterals;
using namespace StoreInternal;

namespace {
TPlayerSummary SummaryOf(const QSqlQuery& query) {
  return {query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
          Time(query.value(3)), Time(query.value(4))};
}

// A value (a name, an address, a server) or a session: what, first, last.
template <typename T>
T SeenOf(const QSqlQuery& query) {
  // Works for any type whose first three fields are a text and two times, in that order.
  return {query.value(0).toString(), Time(query.value(1)), Time(query.value(2))};
}

// An audit entry as TStoreSql's audit statements select it.
TAuditEntry AuditOf(const QSqlQuery& query) {
  return {query.value(0).toString(), Time(query.value(1)),      query.value(2).toString(),
          query.value(3).toString(), query.value(4).toString(), query.value(5).toString(),
          query.value(6).toString(), query.value(7).toString()};
}

TBanLedgerEntry LedgerEntryOf(const QSqlQuery& query) {
  TBanLedgerEntry entry;
  entry.ban = {query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
               query.value(3).toString(), query.value(4).toString(), query.value(5).toString(),
               Time(query.value(6))};
  entry.closedAt = Time(query.value(7));
  entry.closedBy = query.value(8).toString();
  return entry;
}
}  // namespace

bool TStoreDatabase::PrepareSightings(QString* error) {
  // Pairs a member of TStatements with the statement to prepare into it, so a new statement needs
  // one more row in the table below.
  struct TPrepared {
    QSqlQuery TStatements::*query;
    TStoreSql statement;
    bool setBased;
  };
  const TPrepared all[] = {
      {&TStatements::upsertPlayer, TStoreSql::UpsertPlayer, false},
      {&TStatements::upsertName, TStoreSql::UpsertName, false},
      {&TStatements::upsertAddress, TStoreSql::UpsertAddress, false},
      {&TStatements::upsertServer, TStoreSql::UpsertServer, false},
      {&TStatements::nearSessions, TStoreSql::NearSessions, false},
      {&TStatements::insertSession, TStoreSql::InsertSession, false},
      {&TStatements::updateSession, TStoreSql::UpdateSession, false},
      {&TStatements::deleteSession, TStoreSql::DeleteSession, false},
      {&TStatements::upsertPlayers, TStoreSql::UpsertPlayers, true},
      {&TStatements::upsertNames, TStoreSql::UpsertNames, true},
      {&TStatements::upsertAddresses, TStoreSql::UpsertAddresses, true},
      {&TStatements::upsertServers, TStoreSql::UpsertServers, true},
      {&TStatements::nearSessionsOf, TStoreSql::NearSessionsOf, true},
      {&TStatements::deleteSessions, TStoreSql::DeleteSessions, true},
      {&TStatements::insertSessions, TStoreSql::InsertSessions, true},
  };
  // Filled aside and handed over only when every statement is prepared; a failure halfway leaves
  // m_statements as it was.
  auto statements = std::make_unique<TStatements>();
  statements->setBased = m_location.kind == TStoreKind::PostgreSQL;
  // A moderator writes addresses without reading them: through the owner's function.
  const bool blind = !m_identity.May(TTeamAction::ReadAddresses);
  for (const TPrepared& prepared : all) {
    // SQLite skips the statements that take whole sets; PostgreSQL prepares both kinds.
    if (prepared.setBased && !statements->setBased) continue;
    TStoreSql statement = prepared.statement;
    // Only the set-based statements are replaced, since those are the ones WriteSightings uses on
    // PostgreSQL.
    if (blind && statement == TStoreSql::UpsertPlayers) statement = TStoreSql::RecordPlayers;
    if (blind && statement == TStoreSql::UpsertAddresses) statement = TStoreSql::RecordAddresses;
    std::optional<QSqlQuery> query = Prepare(statement, error);
    if (!query) return false;
    (*statements).*prepared.query = std::move(*query);
  }
  m_statements = std::move(statements);
  return true;
}

bool TStoreDatabase::WriteSightings(const QList<TStoreEvent>& events, QString* error) {
  // Points into `events` instead of copying, so the sightings are valid only while that list is
  // unchanged.
  struct TSighting {
    const TSeenPlayer* row;
    const QString* server;
    qint64 at;
  };
  std::vector<TSighting> sightings;
  for (const TStoreEvent& event : events) {
    const auto* list = std::get_if<TPlayerListSeen>(&event);
    if (!list) continue;
    const qint64 at = list->at.toMSecsSinceEpoch();
    // A player without a key hash cannot be told from others, so the row is left out altogether.
    for (const TSeenPlayer& row : list->players)
      if (!row.keyHash.isEmpty()) sightings.push_back({&row, &list->server, at});
  }
  // Every writer takes the players' rows in the same order, so two of them writing the same
  // players wait for each other instead of deadlocking (PostgreSQL locks the row it upserts).
  std::stable_sort(sightings.begin(), sightings.end(), [](const TSighting& a, const TSighting& b) {
    // Compares the key only. The sort is stable, so sightings of one player stay in the order of
    // the events, and of two at the same time the later one is written last.
    return a.row->keyHash < b.row->keyHash;
  });
  TStatements& s = *m_statements;
  if (s.setBased) {
    std::vector<TSightingRow> rows;
    rows.reserve(sightings.size());
    for (const TSighting& sighting : sightings)
      rows.push_back({sighting.row->keyHash, sighting.row->name,
                      AddressWithoutPort(sighting.row->address), *sighting.server, sighting.at});
    return WriteSightingsAtOnce(rows, error);
  }
  for (const TSighting& sighting : sightings) {
    const QString& key = sighting.row->keyHash;
    const QVariant at = qlonglong(sighting.at);
    const QString address = AddressWithoutPort(sighting.row->address);
    // The time is bound twice, as the first and the last time seen.
    Bind(s.upsertPlayer, {key, at, at, Text(sighting.row->name), Text(address)});
    if (!Run(s.upsertPlayer, error)) return false;
    // The case-folded name is stored beside the real one.
    Bind(s.upsertName,
         {key, Text(sighting.row->name), Text(sighting.row->name.toCaseFolded()), at, at});
    if (!Run(s.upsertName, error)) return false;
    // An unknown address gets no row of its own, though the player's row above is still written
    // with an empty text.
    if (!address.isEmpty()) {
      Bind(s.upsertAddress, {key, address, at, at});
      if (!Run(s.upsertAddress, error)) return false;
    }
    Bind(s.upsertServer, {key, Text(*sighting.server), at, at});
    if (!Run(s.upsertServer, error)) return false;
    if (!MergeSession(key, *sighting.server, sighting.at, error)) return false;
  }
  return true;
}

namespace {
// The first and last time of what a set of sightings saw, and what the latest of them saw.
struct TSeen {
  // `name` and `address` belong to the sighting at `last`, not to the one at `first`.
  qint64 first = 0;
  qint64 last = 0;
  QString name;
  QString address;
};

// Adds a sighting; of sightings at the same time the later one wins, as when written one by one.
void See(TSeen* seen, bool isNew, qint64 at, const QString& name = {},
         const QString& address = {}) {
  // A fresh map entry holds zeros, and taking the minimum with 0 would make every first time 0; so
  // the first sighting sets all the fields.
  if (isNew) {
    *seen = {at, at, name, address};
    return;
  }
  seen->first = std::min(seen->first, at);
  // Sightings at 100 with name A, at 50 with B and at 100 with C give first 50, last 100 and name
  // C. The one at 50 moves only `first`.
  if (at >= seen->last) {
    seen->last = at;
    seen->name = name;
    seen->address = address;
  }
}

QString Json(const QJsonArray& rows) {
  return QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact));
}

// What one sighting does to a player's sessions on one server (started -> ended), as
// MergeSession does it in the database.
void MergeInto(std::map<qint64, qint64>* sessions, qint64 at, qint64 gap) {
  // With a gap of 10, sessions 100 to 120 and 135 to 150 and a sighting at 127, both are near, and
  // one session from 100 to 150 replaces them. With no session near, the sighting becomes one that
  // starts and ends at `at`.
  qint64 started = at;
  qint64 ended = at;
  std::vector<qint64> near;
  // The map is ordered by start, so the loop can stop at the first session that begins after the
  // gap. One that ended too early is only skipped, since later ones may still be near.
  for (auto it = sessions->begin(); it != sessions->end() && it->first <= at + gap; ++it) {
    if (it->second < at - gap) continue;
    // Collected first and erased after the loop, because erasing the current element would
    // invalidate the iterator.
    near.push_back(it->first);
    started = std::min(started, it->first);
    ended = std::max(ended, it->second);
  }
  for (const qint64 from : near) sessions->erase(from);
  (*sessions)[started] = ended;
}
}  // namespace

// Each table's rows merged by key first (one statement may not change a row twice), then one
// statement per table; sessions are read for every player at once, merged here as one
// sighting after another would merge them, and what changed is deleted and written anew.
bool TStoreDatabase::WriteSightingsAtOnce(const std::vector<TSightingRow>& rows, QString* error) {
  TStatements& s = *m_statements;
  // Each set-based statement takes a single value, a JSON array of rows. An empty array counts as
  // done and saves the round trip.
  auto runJson = [&](QSqlQuery& query, const QJsonArray& rows) {
    if (rows.isEmpty()) return true;
    query.bindValue(0, Json(rows));
    return Run(query, error);
  };
  std::map<QString, TSeen> players;
  std::map<std::pair<QString, QString>, TSeen> names;
  std::map<std::pair<QString, QString>, TSeen> addresses;
  std::map<std::pair<QString, QString>, TSeen> servers;
  std::map<std::pair<QString, QString>, std::vector<qint64>> times;
  for (const TSightingRow& row : rows) {
    // try_emplace tells whether the key is new, which See() needs to choose between setting and
    // merging.
    auto [player, newPlayer] = players.try_emplace(row.key);
    See(&player->second, newPlayer, row.at, Text(row.name).toString(), row.address);
    auto [name, newName] = names.try_emplace({row.key, Text(row.name).toString()});
    // Only the times matter for names, addresses and servers, so name and address are left at
    // their empty defaults.
    See(&name->second, newName, row.at);
    if (!row.address.isEmpty()) {
      auto [address, newAddress] = addresses.try_emplace({row.key, row.address});
      See(&address->second, newAddress, row.at);
    }
    auto [server, newServer] = servers.try_emplace({row.key, Text(row.server).toString()});
    See(&server->second, newServer, row.at);
    // Sessions need every single time, not just the first and last: two sightings far apart may
    // belong to different sessions.
    times[{row.key, Text(row.server).toString()}].push_back(row.at);
  }

  QJsonArray json;
  // The one-letter names are what the statement reads from each object, so both must change
  // together. The map yields the players in key order, which keeps the order of the sort in
  // WriteSightings.
  for (const auto& [key, seen] : players)
    json.append(QJsonObject{{u"k"_s, key},
                            {u"f"_s, seen.first},
                            {u"l"_s, seen.last},
                            {u"n"_s, seen.name},
                            {u"a"_s, seen.address}});
  if (!runJson(s.upsertPlayers, json)) return false;
  json = {};
  for (const auto& [key, seen] : names)
    json.append(QJsonObject{{u"k"_s, key.first},
                            {u"n"_s, key.second},
                            {u"c"_s, key.second.toCaseFolded()},
                            {u"f"_s, seen.first},
                            {u"l"_s, seen.last}});
  if (!runJson(s.upsertNames, json)) return false;
  // Addresses and servers have rows of the same shape, with the address or the server under "n".
  for (auto [table, query] :
       {std::pair{&addresses, &s.upsertAddresses}, std::pair{&servers, &s.upsertServers}}) {
    json = {};
    for (const auto& [key, seen] : *table)
      json.append(QJsonObject{
          {u"k"_s, key.first}, {u"n"_s, key.second}, {u"f"_s, seen.first}, {u"l"_s, seen.last}});
    if (!runJson(*query, json)) return false;
  }

  // The option is in seconds and the stored times in milliseconds: 300 becomes 300000.
  const qint64 gap = qint64(m_options.sessionGapSeconds) * 1000;
  json = {};
  for (const auto& [key, at] : times) {
    // One window per player and server, wide enough for each of its sightings. With times 1000 and
    // 5000 and a gap of 300 it runs from 700 to 5300, so any session that MergeInto could join has
    // been read.
    const auto [low, high] = std::minmax_element(at.begin(), at.end());
    json.append(QJsonObject{
        {u"k"_s, key.first}, {u"v"_s, key.second}, {u"lo"_s, *low - gap}, {u"hi"_s, *high + gap}});
  }
  // For each player and server, the sessions already stored, from start to end, in the form
  // MergeInto works on.
  std::map<std::pair<QString, QString>, std::map<qint64, qint64>> before;
  if (!json.isEmpty()) {
    s.nearSessionsOf.bindValue(0, Json(json));
    if (!Run(s.nearSessionsOf, error)) return false;
    while (s.nearSessionsOf.next())
      before[{s.nearSessionsOf.value(0).toString(), s.nearSessionsOf.value(1).toString()}]
            [s.nearSessionsOf.value(2).toLongLong()] = s.nearSessionsOf.value(3).toLongLong();
    s.nearSessionsOf.finish();
  }
  QJsonArray gone;
  QJsonArray added;
  for (const auto& [key, at] : times) {
    // Creates an empty map when nothing was read for this pair, and then all its sessions are new.
    const std::map<qint64, qint64>& old = before[key];
    std::map<qint64, qint64> now = old;
    for (const qint64 t : at) MergeInto(&now, t, gap);
    // A session is named by its start, so one that only grew counts as changed. With a gap of 10,
    // a stored 100 to 120 and a sighting at 125 put 100 into `gone` and 100 to 125 into `added`.
    // An unchanged session is in neither list.
    for (const auto& [started, ended] : old) {
      const auto kept = now.find(started);
      if (kept == now.end() || kept->second != ended)
        gone.append(QJsonObject{{u"k"_s, key.first}, {u"v"_s, key.second}, {u"t"_s, started}});
    }
    for (const auto& [started, ended] : now) {
      const auto was = old.find(started);
      if (was == old.end() || was->second != ended)
        added.append(QJsonObject{
            {u"k"_s, key.first}, {u"v"_s, key.second}, {u"t"_s, started}, {u"e"_s, ended}});
    }
  }
  // The deletes must come first: a session that grew is written again under the same start, and a
  // later delete would take the new row away.
  return runJson(s.deleteSessions, gone) && runJson(s.insertSessions, added);
}

// A sighting within the gap of a session of the same player and server belongs to it; one
// that bridges two sessions (written late by another writer) joins them.
bool TStoreDatabase::MergeSession(const QString& keyHash, const QString& server, qint64 at,
                                  QString* error) {
  TStatements& s = *m_statements;
  const qint64 gap = qint64(m_options.sessionGapSeconds) * 1000;
  // Asks for the sessions that touch the span from one gap before the sighting to one gap after
  // it.
  Bind(s.nearSessions, {keyHash, Text(server), qlonglong(at - gap), qlonglong(at + gap)});
  if (!Run(s.nearSessions, error)) return false;
  std::vector<std::pair<qint64, qint64>> near;
  while (s.nearSessions.next())
    near.emplace_back(s.nearSessions.value(0).toLongLong(), s.nearSessions.value(1).toLongLong());
  // The rows are copied out, so the statement can be released before others change the same table.
  s.nearSessions.finish();
  if (near.empty()) {
    // The first sighting makes a session of no length; later ones stretch it.
    Bind(s.insertSession, {keyHash, Text(server), qlonglong(at), qlonglong(at)});
    return Run(s.insertSession, error);
  }
  qint64 started = at;
  qint64 ended = at;
  for (const auto& [from, to] : near) {
    started = std::min(started, from);
    ended = std::max(ended, to);
  }
  // Keeps the first session found and deletes the others, whose times are already part of
  // `started` and `ended`.
  for (size_t i = 1; i < near.size(); ++i) {
    Bind(s.deleteSession, {keyHash, Text(server), qlonglong(near[i].first)});
    if (!Run(s.deleteSession, error)) return false;
  }
  // A sighting inside the session changes nothing: 150 within 100 to 200 needs no write.
  if (started == near.front().first && ended == near.front().second) return true;
  // The row is found by its old start, since `started` may be earlier than that.
  Bind(s.updateSession, {qlonglong(started), qlonglong(ended), keyHash, Text(server),
                         qlonglong(near.front().first)});
  return Run(s.updateSession, error);
}

// Writes one event that is not a player list. Which statement runs depends on the type the event
// holds.
bool TStoreDatabase::WriteOther(const TStoreEvent& event, QString* error) {
  if (const auto* entry = std::get_if<TAuditEntry>(&event)) {
    return Exec(TStoreSql::InsertAudit,
                {IdOf(entry->id), Ms(entry->at), Text(entry->server), Text(entry->operatorName),
                 Text(entry->command), Text(entry->targetHash), Text(entry->targetName),
                 Text(entry->result)},
                error)
        .has_value();
  }
  // The older ban is closed only if the new one was stored, so a failed insert does not leave the
  // key without an open ban. Its closing time and operator are those of the new ban.
  if (const auto* ban = std::get_if<TBanRecord>(&event)) {
    // A new ban of the same key on the same server takes the place of an older open one.
    return Exec(TStoreSql::InsertBan,
                {IdOf(ban->id), Text(ban->keyHash), Text(ban->server), Text(ban->kind),
                 Text(ban->reason), Text(ban->operatorName), Ms(ban->at)},
                error) &&
           Exec(TStoreSql::CloseOlderBan,
                {Ms(ban->at), Text(ban->operatorName), Text(ban->keyHash), Text(ban->server),
                 Ms(ban->at)},
                error);
  }
  if (const auto* unban = std::get_if<TBanClose>(&event)) {
    // The key is bound last, and only the statement for one key has a place for it. Without a key,
    // the statement for the whole server runs.
    QVariantList values{Ms(unban->at), Text(unban->operatorName), Text(unban->server),
                        Ms(unban->at)};
    if (!unban->keyHash.isEmpty()) values << unban->keyHash;
    return Exec(unban->keyHash.isEmpty() ? TStoreSql::CloseServerBans : TStoreSql::CloseKeyBans,
                values, error)
        .has_value();
  }
  // Other kinds, such as a player list, are not written here and do not count as a failure.
  return true;
}

std::optional<QList<TPlayerSummary>> TStoreDatabase::Search(const QString& text, int limit,
                                                            QString* error) {
  if (!m_searches) m_searches = std::make_unique<TSearches>();
  const TStoreKind kind = m_location.kind;
  const QString trimmed = text.trimmed();
  // Blank text lists recent players instead of searching. Otherwise SearchQuery is told whether
  // addresses may be read, so that it can choose the statement accordingly.
  const TSearchQuery search =
      trimmed.isEmpty()
          ? TSearchQuery{TStoreSql::Recent, {limit}}
          : SearchQuery(trimmed, limit, kind, m_identity.May(TTeamAction::ReadAddresses));
  // Runs a statement from the cache, preparing it when it is not there yet. An empty result means
  // an error, while an empty list means that nobody was found.
  auto run = [&](TStoreSql statement,
                 const QVariantList& values) -> std::optional<QList<TPlayerSummary>> {
    if (kind == TStoreKind::PostgreSQL) m_searches->prepared.clear();
    auto found = m_searches->prepared.find(statement);
    if (found == m_searches->prepared.end()) {
      std::optional<QSqlQuery> prepared = Prepare(statement, error);
      if (!prepared) return std::nullopt;
      found = m_searches->prepared.emplace(statement, std::move(*prepared)).first;
    }
    QSqlQuery& query = found->second;
    Bind(query, values);
    if (!Run(query, error)) return std::nullopt;
    QList<TPlayerSummary> players;
    while (query.next()) players.append(SummaryOf(query));
    // The statement stays in the cache, so its result is ended here rather than left open until
    // the next search.
    query.finish();
    return players;
  };
  // Some searches first try a statement limited by `newest`. With a limit of 50, fifty hits are
  // returned at once; with 49 the full search runs and its list replaces this one. An error is
  // returned without a second try.
  if (search.newest > 0) {
    std::optional<QList<TPlayerSummary>> newest =
        run(TStoreSql::SearchNewest, QVariantList{search.newest} + search.values);
    if (!newest || newest->size() >= limit) return newest;
  }
  return run(search.statement, search.values);
}

std::optional<TPlayerDetails> TStoreDatabase::Details(const QString& keyHash, QString* error) {
  TPlayerDetails details;
  const std::optional<QList<TPlayerSummary>> player =
      RowsOf(Exec(TStoreSql::Player, {keyHash}, error), SummaryOf);
  if (!player) return std::nullopt;
  // An unknown key is not an error: `found` is false and the other lists are still read.
  details.found = !player->isEmpty();
  if (details.found) details.summary = player->front();
  // Moves a result into its field and tells whether there was one, so that the reads below can be
  // chained and stop at the first failure.
  auto into = [](auto* list, auto found) {
    if (found) *list = std::move(*found);
    return found.has_value();
  };
  const std::pair<TStoreSql, QList<TSeenValue>*> seen[] = {
      {TStoreSql::PlayerNames, &details.names},
      {TStoreSql::PlayerAddresses, &details.addresses},
      {TStoreSql::PlayerServers, &details.servers},
  };
  for (const auto& [select, values] : seen) {
    // A login that may not read addresses is shown none.
    if (select == TStoreSql::PlayerAddresses && !m_identity.May(TTeamAction::ReadAddresses))
      continue;
    if (!into(values, RowsOf(Exec(select, {keyHash}, error), SeenOf<TSeenValue>)))
      return std::nullopt;
  }
  if (!into(&details.sessions,
            RowsOf(Exec(TStoreSql::PlayerSessions, {keyHash}, error), SeenOf<TPlayerSession>)) ||
      !into(&details.ledger, Ledger(keyHash, error)) ||
      !into(&details.audit, RowsOf(Exec(TStoreSql::PlayerAudit, {keyHash}, error), AuditOf)))
    return std::nullopt;
  return details;
}

std::optional<QList<TAuditEntry>> TStoreDatabase::Audit(const QDateTime& since,
                                                        const QString& server, QString* error) {
  // Without a valid date the smallest possible number is bound, so the same statement returns
  // entries of any age.
  QVariantList values{
      qlonglong(since.isValid() ? since.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min())};
  // Must agree with the choice of statement below: only the one for a single server takes a second
  // value.
  if (!server.isEmpty()) values << server;
  return RowsOf(
      Exec(server.isEmpty() ? TStoreSql::AuditSince : TStoreSql::AuditSinceOnServer, values, error),
      AuditOf);
}

std::optional<QList<TBanLedgerEntry>> TStoreDatabase::Ledger(const QString& keyHash,
                                                             QString* error) {
  return RowsOf(Exec(TStoreSql::Ledger, {keyHash}, error), LedgerEntryOf);
}
