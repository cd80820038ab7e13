/*
 * Splits a map list row such as 3: "name" mode 16 into index, map, mode and optional size, and
 * gives nullopt for a row of another shape.
 */
#include "rcon/maplist.h"

#include <QStringList>

QString MapPositionOfRow(const QString& row) {
  const qsizetype colon = row.indexOf(u':');
  return colon < 0 ? QString() : row.left(colon);
}

std::optional<TMapFields> ParseMapRow(const QString& row) {
  TMapFields fields;
  const QString position = MapPositionOfRow(row);
  bool ok = false;
  fields.index = position.toInt(&ok);
  // toInt ignores surrounding spaces, so " 3" is turned away by the comparison.
  if (!ok || position.trimmed() != position) return std::nullopt;
  const qsizetype open = row.indexOf(u'"', position.size());
  const qsizetype close = row.lastIndexOf(u'"');
  // The opening quote must stand two places after the index: past the colon and one more
  // character.
  if (open != position.size() + 2 || close <= open) return std::nullopt;
  fields.map = row.mid(open + 1, close - open - 1);
  const QStringList rest = row.mid(close + 1).split(u' ', Qt::SkipEmptyParts);
  if (rest.isEmpty() || rest.size() > 2) return std::nullopt;
  fields.mode = rest[0];
  if (rest.size() == 2) {
    fields.size = rest[1].toInt(&ok);
    if (!ok) return std::nullopt;
  }
  return fields;
}
