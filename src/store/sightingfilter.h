#pragma once

#include "store/playerrecords.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

// What of one server's player lists the store must be given to answer as if it had every list:
// a player's rows when the player appears, leaves or changes name or address, and "still here"
// at most once per seenEveryMs. One who leaves (or whose name or address changes) is written
// once more as the last list had them, at that list's time, so names, addresses and sessions
// end where every list would end them; only what is still going on lags, by less than the
// period. Keyed by key hash; rows without one are not recorded, as the store does.
//
// Take() each list in turn, End() when the lists stop (a lost connection, a close): the players
// of the last list are then written at its time, unless they were already.
class TSightingFilter {
 public:
  explicit TSightingFilter(qint64 seenEveryMs = 60000) : m_seenEveryMs(seenEveryMs) {}

  void SetSeenEveryMs(qint64 ms) { m_seenEveryMs = std::max<qint64>(0, ms); }
  qint64 SeenEveryMs() const { return m_seenEveryMs; }

  // What to write for this list: those gone or changed since the last list, at its time, and
  // those new, changed or due, at this one's. A list of another server ends the last one's.
  QList<TPlayerListSeen> Take(const TPlayerListSeen& list);
  QList<TPlayerListSeen> End();

 private:
  // A key's rows in one list, in the list's order.
  using TRows = QList<TSeenPlayer>;
  struct TPresent {
    TRows rows;
    qint64 writtenMs = 0;  // when these rows (or older ones of the key) were last written
  };
  static bool Same(const TRows& a, const TRows& b);

  qint64 m_seenEveryMs;
  QString m_server;
  QDateTime m_lastAt;
  QList<QString> m_order;  // the keys of the last list, in its order
  QHash<QString, TPresent> m_present;
};
