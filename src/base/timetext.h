#pragma once

#include <QDateTime>
#include <QString>

// Times as the programs write them, one function for each kind of text.

// For programs to read (korvane-cli's output, a webhook's message): ISO 8601 in UTC to the
// millisecond, "2026-05-28T20:26:40.001Z"; empty for a time that is not valid.
QString IsoUtc(const QDateTime& time);
QString IsoUtc(qint64 msSinceEpoch);

enum class TTimePrecision { Minutes, Seconds };

// For a person, in local time: "2026-05-28 22:26:40", or "2026-05-28 22:26" to the minute;
// empty for a time that is not valid.
QString LocalTimeText(const QDateTime& time, TTimePrecision precision);

// As LocalTimeText, but a time of today by its clock time alone, to the second: "22:26:40".
QString RecentTimeText(const QDateTime& time, TTimePrecision precision);
