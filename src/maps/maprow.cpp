/*
 * Takes "3" from a row starting "3:"; no colon gives an empty string.
 */
#include "maps/maprow.h"

QString MapPositionOfRow(const QString& row) {
  const qsizetype colon = row.indexOf(u':');
  return colon < 0 ? QString() : row.left(colon);
}
