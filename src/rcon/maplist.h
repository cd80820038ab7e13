#pragma once

#include <QString>

#include <optional>

// One entry of the map rotation as the server lists it: `<index>: "<map>" <mode> <size>`, the
// size left out when 0. What reads a rotation reads these: the Maps tab, korvane-cli's output
// and the fleet naming a server's current map.

// The position number of a row, all the text before its first colon.
QString MapPositionOfRow(const QString& row);

struct TMapFields {
  int index = -1;
  QString map;
  QString mode;
  int size = 0;

  friend bool operator==(const TMapFields&, const TMapFields&) = default;
};

// Strict: every field or nothing; empty when the row is not a rotation entry.
std::optional<TMapFields> ParseMapRow(const QString& row);
