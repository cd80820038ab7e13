#pragma once

#include <QString>
#include <QStringList>

// A player row is the entry's first line ("Id:...") joined directly with its key-hash line.
QStringList PairPlayerLines(const QStringList& lines);

// Rows ordered by player ID (at most 64, so a plain sort is fine).
void SortPlayerRows(QStringList& rows);

// The ID text of a row: the two characters after "Id: " (" 7" for player 7), or empty when
// the row is not a whole entry.
QString PlayerIdOfRow(const QString& row);
// The name between "- " and " is remote ip:".
QString PlayerNameOfRow(const QString& row);
// The anti-cheat service counts players from 1; false when the ID text is not a number or is
// the largest int.
bool PunkBusterSlot(const QString& idText, int* slot);
