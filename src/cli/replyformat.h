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
// "<variable> <value>" per setting. prefix (the server's name and ": " when there are several
// servers, else empty) goes in front of every line.
QByteArray FormatText(const TNamedCommand& command, const QList<QByteArray>& replies,
                      const QString& prefix);

// Takes output a piece at a time.
using TOutputSink = std::function<void(QByteArrayView)>;

// JSON: one object on one line, {"server":..., "command":..., then "players", "bans" or
// "maps" as arrays of objects, "settings" as an object of variable to value, or "text" (the
// replies' text) for every other command}. Written as it is made, in pieces of some tens of
// kilobytes that end between rows, so a list of any length needs no more memory than a piece.
void WriteJson(const TNamedCommand& command, const QList<QByteArray>& replies,
               const QString& server, const TOutputSink& sink);

// A JSON string literal of the text.
void AppendJsonString(QByteArray& out, QStringView text);
