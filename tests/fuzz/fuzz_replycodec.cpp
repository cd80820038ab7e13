// libFuzzer harness: any bytes, cut anywhere, give the same seed and replies as the bytes
// fed whole, and every reply's rows parse without crashing or holding a terminator.
#include "players/banrow.h"
#include "players/playerrow.h"
#include "rcon/listreply.h"
#include "rcon/maplist.h"
#include "rcon/replycodec.h"

#include <cstdint>
#include <cstdlib>

namespace {
QList<QByteArray> Drain(TReplyCodec& codec) {
  QList<QByteArray> items;
  while (codec.HasItem()) {
    const TReplyCodec::TItem item = codec.TakeItem();
    items.append((item.kind == TReplyCodec::TItem::TKind::Seed ? "S" : "R") + item.text);
  }
  return items;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the cuts; the rest is the stream.
  const size_t cutA = data[0], cutB = data[1];
  const QByteArray stream(reinterpret_cast<const char*>(data + 2), qsizetype(size - 2));

  TReplyCodec whole;
  whole.Feed(stream);
  const QList<QByteArray> expected = Drain(whole);

  TReplyCodec pieces;
  QList<QByteArray> got;
  qsizetype at = 0;
  for (size_t i = 0; at < stream.size(); ++i) {
    const qsizetype length = qMax<qsizetype>(1, qsizetype(i % 2 ? cutA : cutB) % 17);
    pieces.Feed(QByteArrayView(stream).sliced(at, qMin(length, stream.size() - at)));
    at += length;
    got += Drain(pieces);
  }
  if (got != expected) std::abort();

  for (const QByteArray& item : expected) {
    if (!item.startsWith('R')) continue;
    const QByteArrayView text = QByteArrayView(item).sliced(1);
    if (text.contains('\x04')) std::abort();
    for (const TListKind kind : kListKinds)
      for (const QString& row :
           kind == TListKind::Players ? PairPlayerLines(ReplyLines(text)) : ReplyLines(text)) {
        if (row.contains(u'\x04') || row.contains(u'\n')) std::abort();
        PlayerIdOfRow(row);
        PlayerNameOfRow(row);
        BanHashOfRow(row);
        MapPositionOfRow(row);
      }
  }
  return 0;
}
