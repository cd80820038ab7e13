#pragma once

#include <QString>

#include <optional>

// One entry of the map rotation: `<index>: "<map>" <mode> <size>`, the size left out when 0.
// The lenient reader the window uses and the strict one korvane-cli uses, side by side.

// Lenient: the position number of a row, all the text before its first colon.
QString MapPositionOfRow(const QString& row);

// Strict.

struct TMapFields {
  int index = -1;
  QString map;
  QString mode;
  int size = 0;

  friend bool operator==(const TMapFields&, const TMapFields&) = default;
};

// Empty when the row is not a rotation entry.
std::optional<TMapFields> ParseMapRow(const QString& row);
