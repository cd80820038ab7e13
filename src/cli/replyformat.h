#pragma once

#include "cli/namedcommand.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// What the replies to one command look like on standard output, UTF-8, every line ending in a
// line feed.
//
// Text: the replies' lines as the server sent them, without empty lines; "settings" gives
// "<variable> <value>" per setting; "players" a table, a head line and a row per player
// (ID, name with its clan tag, address, key hash; "-" for none), its columns as wide as
// their longest text, unless `raw` (or the reply is no player list). prefix (the server's name
// and ": " when there are several servers, else empty) goes in front of every line.
QByteArray FormatText(const TNamedCommand& command, const QList<QByteArray>& replies,
                      const QString& prefix, bool raw = false);

// Takes output a piece at a time.
using TOutputSink = std::function<void(QByteArrayView)>;

// JSON: one object on one line, {"server":..., "command":..., "ok":true|false, "error" when
// not ok, then "players", "bans" or "maps" as arrays of objects, "settings" as an object of
// variable to value (numbers as JSON numbers), or "text" (the replies' text) for every other
// command}. error is empty when the command succeeded; a list that could not be read gives its
// text instead of rows. Written as it is made, in pieces of some tens of kilobytes that end
// between rows, so a list of any length needs no more memory than a piece.
void WriteJson(const TNamedCommand& command, const QList<QByteArray>& replies,
               const QString& server, const TOutputSink& sink, const QString& error = {});
// The same, whole, for tests.
QByteArray FormatJson(const TNamedCommand& command, const QList<QByteArray>& replies,
                      const QString& server, const QString& error = {});
// A server that failed as a whole (could not connect, login refused, dropped):
// {"server":..., "ok":false, "error":...}, with "command" when one was running.
QByteArray FormatJsonFailure(const QString& server, const QString& command, const QString& error);

// The reply to a list command is not that list (its first line is no row of it).
bool ListUnreadable(const TNamedCommand& command, const QList<QByteArray>& replies);

// A JSON string literal of the text.
void AppendJsonString(QByteArray& out, QStringView text);
