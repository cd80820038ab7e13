#pragma once

#include <QString>

#include <optional>

// How long a ban holds: for good, for the round, or for a number of seconds.
enum class TBanSpan { Perm, Round, Timed };

struct TBanFields {
  QString key;
  TBanSpan span = TBanSpan::Perm;
  qint64 secondsLeft = -1;  // Timed only; -1 otherwise

  friend bool operator==(const TBanFields&, const TBanFields&) = default;
};

// "Key: <hash> Perm", "Key: <hash> Round" or "Key: <hash> Time Left: <seconds>"; empty for any
// other row.
std::optional<TBanFields> ParseBanRow(const QString& row);

// "perm", "round" or "timed".
QString BanSpanName(TBanSpan span);
