#pragma once

#include "store/storerecords.h"

#include <QString>
#include <QStringList>

#include <optional>

// One row of the player list: an entry's first line ("Id: 7 - Tag Name is remote ip: a:p ->")
// joined directly with its key-hash line ("CD-key hash: <hash>"). A bot's row has no address
// and no hash: "Id: 17 - Hawk is local. is an AI bot.".
//
// Two readers side by side: the lenient one the window uses, which takes the fields from where
// they stand in a whole row and keeps going on a damaged one, and the strict one korvane-cli
// uses, which gives every field or nothing.

// Lenient.

// A row is an entry's first line joined with the line after it, unless that is another entry.
QStringList PairPlayerLines(const QStringList& lines);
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

// Strict.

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

// The players of a player list reply's lines as the player store records them: each row with
// a key hash, its name as listed (clan tag and name) and its address.
QList<TSeenPlayer> SeenPlayersOfLines(const QStringList& lines);
