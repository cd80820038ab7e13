#pragma once

#include <QString>

#include <optional>

// One row of the ban list: "Key: <hash> Perm", "Key: <hash> Round" or
// "Key: <hash> Time Left: <seconds>". The lenient reader the window uses and the strict one
// korvane-cli uses, side by side.

// Lenient: the text between "Key: " and the next blank; empty when there is none.
QString BanHashOfRow(const QString& row);

// Strict.

// How long a ban holds: for good, for the round, or for a number of seconds.
enum class TBanSpan { Perm, Round, Timed };

struct TBanFields {
  QString key;
  TBanSpan span = TBanSpan::Perm;
  qint64 secondsLeft = -1;  // Timed only; -1 otherwise

  friend bool operator==(const TBanFields&, const TBanFields&) = default;
};

// Every field of one of the three forms; empty for any other row.
std::optional<TBanFields> ParseBanRow(const QString& row);

// "perm", "round" or "timed".
QString BanSpanName(TBanSpan span);
