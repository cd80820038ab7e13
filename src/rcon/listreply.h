#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

// The three lists the server sends, recognised by how a reply begins.
enum class TListKind { Maps, Players, Bans };
inline constexpr TListKind kListKinds[] = {TListKind::Maps, TListKind::Players, TListKind::Bans};

struct TListFormat {
  TListKind kind;
  QByteArrayView marker;  // how the reply begins, exact case
  QString request;        // the list's own request
};

const TListFormat& ListFormat(TListKind kind);

// The list a reply belongs to: one that begins with a list's marker, or an empty reply to a
// list's own request (the server's "nothing to list"). False for any other reply.
bool ListOfReply(const QString& command, QByteArrayView text, TListKind* kind);

// The lines of a reply, without line feeds; empty lines carry nothing and are dropped.
QStringList ReplyLines(QByteArrayView text);
// Adds the lines of text from offset `from` to `lines`: only whole lines (up to the last line
// feed) unless `toEnd`. Returns the offset where the next call goes on.
qsizetype AppendReplyLines(QByteArrayView text, qsizetype from, bool toEnd, QStringList* lines);
