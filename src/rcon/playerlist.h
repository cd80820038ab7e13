#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

using namespace Qt::StringLiterals;

// The player list as the server writes it: an entry's first line ("Id: 7 - Tag Name is remote
// ip: a:p ->") followed by its key-hash line ("CD-key hash: <hash>"); a bot's entry has no
// address and no hash: "Id: 17 - Hawk is local. is an AI bot.". What reads one list reads
// these: the window's rows, korvane-cli's output and what a session records.

// The texts of an entry that readers look for.
inline const QString kPlayerRemoteIp = u"is remote ip:"_s;
inline const QString kPlayerLocal = u" is local."_s;
inline const QString kPlayerKeyHash = u"CD-key hash:"_s;

// A row is an entry's first line joined with the line after it, unless that is another entry.
QStringList PairPlayerLines(const QStringList& lines);

struct TPlayerFields {
  int id = -1;
  QString clanTag;  // empty for a player without one
  QString name;
  QString address;  // "ip:port"; empty for a bot
  QString keyHash;  // empty when the server listed none
  bool bot = false;

  // The name as listed: clan tag and name.
  QString ListedName() const { return clanTag.isEmpty() ? name : clanTag + u' ' + name; }

  friend bool operator==(const TPlayerFields&, const TPlayerFields&) = default;
};

// The strict reader: every field of a row or nothing. The server writes the name as
// "<clan tag> <name>", so the tag is everything before the first blank of that text (nothing
// when it begins with the blank). Empty when the row is not a player entry.
std::optional<TPlayerFields> ParsePlayerRow(const QString& row);

// The players of a list's lines: each row paired and read, those that are no player entry left
// out. Every reader of a player list takes it from here, parsed once.
QList<TPlayerFields> ParsePlayerList(const QStringList& lines);
