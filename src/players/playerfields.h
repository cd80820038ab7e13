#pragma once

#include <QString>

#include <optional>

// The fields of one player row (an entry's first line joined with its key-hash line, as
// PairPlayerLines gives it).
struct TPlayerFields {
  int id = -1;
  QString clanTag;  // empty for a player without one
  QString name;
  QString address;  // "ip:port"; empty for a bot
  QString keyHash;  // empty when the server listed none
  bool bot = false;

  friend bool operator==(const TPlayerFields&, const TPlayerFields&) = default;
};

// The server writes the name as "<clan tag> <name>", so the tag is everything before the first
// blank of that text (nothing when it begins with the blank). Empty when the row is not a
// player entry.
std::optional<TPlayerFields> ParsePlayerRow(const QString& row);
