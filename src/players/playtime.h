#pragma once

#include "store/playerrecords.h"

#include <QList>
#include <QString>
#include <QTimeZone>

#include <array>

// When a player plays, from his sessions as the store keeps them: what the History tab draws.

// Minutes played per weekday (Monday first) and hour of the day, in the zone's time.
using TWeekHours = std::array<std::array<double, 24>, 7>;

// A session seen once counts as this long: he was there for a poll.
inline constexpr qint64 kLeastSessionMs = 60 * 1000;

TWeekHours WeekHourMinutes(const QList<TPlayerSession>& sessions,
                           const QTimeZone& zone = QTimeZone::systemTimeZone());

// His sessions on one server, [from, to) in ms since 1970 UTC, the oldest first.
struct TSessionRow {
  QString server;
  QList<QPair<qint64, qint64>> spans;
};

// One row per server, the server he played on last first.
QList<TSessionRow> SessionRows(const QList<TPlayerSession>& sessions);

// "3 h 20 min", "45 min", "0 min".
QString MinutesText(double minutes);
