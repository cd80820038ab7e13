/*
 * Tells which list a reply carries and cuts reply text into lines, either all at once or piece by
 * piece as the text grows.
 */
#include "rcon/listreply.h"

#include "rcon/protocol.h"
#include "rcon/wire.h"

const TListFormat& ListFormat(TListKind kind) {
  static const TListFormat kFormats[] = {
      {TListKind::Maps, Rcon::kMapsStart, Rcon::kListMaps},
      {TListKind::Players, Rcon::kPlayersStart, Rcon::kListPlayers},
      {TListKind::Bans, Rcon::kBansStart, Rcon::kListBans},
  };
  // The kind is the index, so the rows above must keep the order of TListKind.
  return kFormats[int(kind)];
}

namespace {
bool IsBlank(QByteArrayView text) {
  for (const char c : text)
    if (c != '\n' && c != '\r') return false;
  return true;
}
}  // namespace

bool ListOfReply(const QString& command, QByteArrayView text, TListKind* kind) {
  for (const TListKind candidate : kListKinds) {
    const TListFormat& format = ListFormat(candidate);
    // A blank reply has no marker, so the command that was sent decides.
    const bool ownEmptyReply =
        IsBlank(text) && command.trimmed().compare(format.request, Qt::CaseInsensitive) == 0;
    if (text.startsWith(format.marker) || ownEmptyReply) {
      *kind = candidate;
      return true;
    }
  }
  return false;
}

QStringList ReplyLines(QByteArrayView text) {
  QStringList lines;
  lines.reserve(text.count('\n') + 1);
  AppendReplyLines(text, 0, true, &lines);
  return lines;
}

qsizetype AppendReplyLines(QByteArrayView text, qsizetype from, bool toEnd, QStringList* lines) {
  qsizetype start = from;
  while (start < text.size()) {
    qsizetype end = text.indexOf('\n', start);
    if (end < 0) {
      if (!toEnd) break;
      end = text.size();
    }
    if (end > start) lines->append(FromWire(text.sliced(start, end - start)));
    start = end + 1;
  }
  // For "a\nb" from 0 this is 2 without toEnd, so "b" is read again once complete; with toEnd it
  // is 3, the size.
  return qMin(start, text.size());
}
