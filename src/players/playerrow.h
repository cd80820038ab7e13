#pragma once

#include "rcon/playerlist.h"

#include <QString>
#include <QStringList>

// One row of the player list (rcon/playerlist.h pairs the lines and holds the strict reader
// korvane-cli and the sessions use). The lenient reader here is the window's: it takes the
// fields from where they stand in a whole row and keeps going on a damaged one.

// Rows ordered by player ID (at most 64, so a plain sort is fine).
void SortPlayerRows(QStringList& rows);
// The ID text of a row: the two characters after "Id: " (" 7" for player 7), or empty when
// the row is not a whole entry.
QString PlayerIdOfRow(const QString& row);
// The name between "- " and " is remote ip:".
QString PlayerNameOfRow(const QString& row);
// The name Tab completion offers: the listed name, a bot's too; empty when the row has none.
QString CompletionNameOfRow(const QString& row);
// Who holds a player slot: the key hash of the row, empty for bots and players without one.
QString KeyHashOfRow(const QString& row);
// The anti-cheat service counts players from 1; false when the ID text is not a number or is
// the largest int.
bool PunkBusterSlot(const QString& idText, int* slot);
