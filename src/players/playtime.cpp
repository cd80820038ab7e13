/*
 * Turns a player's sessions into minutes per weekday and hour, into time spans per server, and a
 * number of minutes into text. Both session functions skip a session without a valid start and
 * take its end from the same helper, so they agree on how long it lasted.
 */
#include "players/playtime.h"

#include <QHash>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// The later of the recorded end and the start plus kLeastSessionMs, so a session whose end equals
// its start still counts one minute.
qint64 EndOf(const TPlayerSession& session) {
  const qint64 started = session.started.toMSecsSinceEpoch();
  return std::max(session.ended.toMSecsSinceEpoch(), started + kLeastSessionMs);
}
}  // namespace

TWeekHours WeekHourMinutes(const QList<TPlayerSession>& sessions, const QTimeZone& zone) {
  TWeekHours minutes{};
  for (const TPlayerSession& session : sessions) {
    if (!session.started.isValid()) continue;
    qint64 at = session.started.toMSecsSinceEpoch();
    const qint64 end = EndOf(session);
    // Hour by hour of the zone's clock, so a session over midnight or a change of the clocks
    // lands where the clock showed it.
    while (at < end) {
      const QDateTime local = QDateTime::fromMSecsSinceEpoch(at, zone);
      const QDateTime hourStart(local.date(), QTime(local.time().hour(), 0), zone);
      qint64 next = hourStart.addSecs(3600).toMSecsSinceEpoch();
      if (next <= at) next = at + 3600 * 1000;  // a clock that went back over this hour
      // A session from 10:50 to 11:20 gives 10 minutes to hour 10, then 20 to hour 11.
      const qint64 piece = std::min(end, next) - at;
      minutes[size_t(local.date().dayOfWeek() - 1)][size_t(local.time().hour())] +=
          double(piece) / 60000.0;
      at += piece;
    }
  }
  return minutes;
}

QList<TSessionRow> SessionRows(const QList<TPlayerSession>& sessions) {
  QList<TSessionRow> rows;
  QHash<QString, qsizetype> rowOf;
  QHash<QString, qint64> lastOf;
  for (const TPlayerSession& session : sessions) {
    if (!session.started.isValid()) continue;
    auto found = rowOf.constFind(session.server);
    if (found == rowOf.constEnd()) {
      // An index, not a pointer, since appending can move the rows.
      found = rowOf.insert(session.server, rows.size());
      rows.append({session.server, {}});
    }
    const qint64 end = EndOf(session);
    rows[*found].spans.append({session.started.toMSecsSinceEpoch(), end});
    // Sessions may come in any order, so the latest end is kept.
    lastOf[session.server] = std::max(lastOf.value(session.server), end);
  }
  for (TSessionRow& row : rows) std::sort(row.spans.begin(), row.spans.end());
  // Servers with the same last end stay in order of first appearance.
  std::stable_sort(rows.begin(), rows.end(), [&](const TSessionRow& a, const TSessionRow& b) {
    return lastOf.value(a.server) > lastOf.value(b.server);
  });
  return rows;
}

QString MinutesText(double minutes) {
  // Rounded before the split, so 59.6 gives "1 h" and not "60 min".
  const qint64 whole = qint64(std::llround(minutes));
  if (whole < 60) return u"%1 min"_s.arg(whole);
  if (whole % 60 == 0) return u"%1 h"_s.arg(whole / 60);
  return u"%1 h %2 min"_s.arg(whole / 60).arg(whole % 60);
}
