/*
 * Formats times as text; the overload for milliseconds and RecentTimeText fall back on the other
 * two functions, so formats and the empty result stay the same.
 */
#include "base/timetext.h"

using namespace Qt::StringLiterals;

QString IsoUtc(const QDateTime& time) {
  return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QString IsoUtc(qint64 msSinceEpoch) {
  return IsoUtc(QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC));
}

QString LocalTimeText(const QDateTime& time, TTimePrecision precision) {
  if (!time.isValid()) return {};
  return time.toLocalTime().toString(precision == TTimePrecision::Seconds ? u"yyyy-MM-dd HH:mm:ss"_s
                                                                          : u"yyyy-MM-dd HH:mm"_s);
}

QString RecentTimeText(const QDateTime& time, TTimePrecision precision) {
  const QDateTime local = time.toLocalTime();
  // Days are compared in local time: at UTC+2, 22:30 UTC yesterday is today's 00:30:00.
  if (time.isValid() && local.date() == QDate::currentDate()) return local.toString(u"HH:mm:ss"_s);
  return LocalTimeText(time, precision);
}
