/*
 * Thins out one server's player lists by comparing each with the one before it, key by key.
 * m_present, m_order and m_lastAt describe the last list and are replaced together once a new one
 * has been compared. The lists handed back are in time order, the last list's rows ahead of the
 * new one's.
 */
#include "store/sightingfilter.h"

// Compares position by position, so the same rows in another order count as changed.
bool TSightingFilter::Same(const TRows& a, const TRows& b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    // The store keeps the address without its port: a new port alone changes nothing there.
    if (a[i].name != b[i].name ||
        AddressWithoutPort(a[i].address) != AddressWithoutPort(b[i].address))
      return false;
  return true;
}

QList<TPlayerListSeen> TSightingFilter::Take(const TPlayerListSeen& list) {
  QList<TPlayerListSeen> written;
  if (!m_order.isEmpty() && list.server != m_server) written = End();
  m_server = list.server;
  const qint64 at = list.at.toMSecsSinceEpoch();
  const qint64 lastMs = m_lastAt.isValid() ? m_lastAt.toMSecsSinceEpoch() : 0;

  QHash<QString, TPresent> present;
  present.reserve(list.players.size());
  QList<QString> order;
  for (const TSeenPlayer& row : list.players) {
    if (row.keyHash.isEmpty()) continue;
    TPresent& entry = present[row.keyHash];
    // No rows yet means the key's first row, so a key with several rows enters the order once.
    if (entry.rows.isEmpty()) order.append(row.keyHash);
    entry.rows.append(row);
  }

  // Gone or changed: as the last list had them, at its time, unless written then already.
  TPlayerListSeen before{m_server, m_lastAt, {}};
  for (const QString& key : std::as_const(m_order)) {
    const TPresent& was = m_present[key];
    const auto now = present.constFind(key);
    if (now != present.cend() && Same(now->rows, was.rows)) continue;
    // With a period of 60000, a player written at 0, seen at 30000 and gone at 50000 is written
    // again at 30000.
    if (was.writtenMs != lastMs) before.players += was.rows;
  }
  // New, changed, or not written for the period: now.
  TPlayerListSeen current{m_server, list.at, {}};
  for (const QString& key : std::as_const(order)) {
    TPresent& entry = present[key];
    const auto was = m_present.constFind(key);
    const bool changed = was == m_present.cend() || !Same(was->rows, entry.rows);
    // Carried over so that the period runs from the last write, not the last sighting.
    if (!changed) entry.writtenMs = was->writtenMs;
    // The last test covers a clock set back; without it nothing would be due until the clock had
    // caught up.
    if (changed || at - entry.writtenMs >= m_seenEveryMs || at < entry.writtenMs) {
      current.players += entry.rows;
      entry.writtenMs = at;
    }
  }
  m_present = std::move(present);
  m_order = std::move(order);
  m_lastAt = list.at;
  if (!before.players.isEmpty()) written.append(std::move(before));
  if (!current.players.isEmpty()) written.append(std::move(current));
  return written;
}

QList<TPlayerListSeen> TSightingFilter::End() {
  // Takes the time before the state is cleared; a second End() therefore returns nothing.
  TPlayerListSeen last{m_server, m_lastAt, {}};
  const qint64 lastMs = m_lastAt.isValid() ? m_lastAt.toMSecsSinceEpoch() : 0;
  for (const QString& key : std::as_const(m_order))
    if (const TPresent& was = m_present[key]; was.writtenMs != lastMs) last.players += was.rows;
  m_order.clear();
  m_present.clear();
  m_lastAt = {};
  if (last.players.isEmpty()) return {};
  return {last};
}
