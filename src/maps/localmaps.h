#pragma once

#include <QString>
#include <QStringList>

// The local map list file: one entry per line (CRLF or LF), a last line without a line end
// still an entry, an empty line an empty entry. False with a readable error when unreadable.
bool ReadLocalMaps(const QString& path, QStringList* entries, QString* error);
