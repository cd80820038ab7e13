#include "rcon/replycodec.h"

#include "rcon/protocol.h"
#include "rcon/wire.h"

namespace {
using Rcon::kSeedMarker;
constexpr qsizetype kSeedLength = 16;
// A peer that never sends a seed must not grow the greeting without bound.
constexpr qsizetype kGreetingLimit = 64 * 1024;
// Past this a reply is long; it is then given room for this much.
constexpr qsizetype kLongReplyBytes = 1024 * 1024;
constexpr qsizetype kLongReplyRoom = qsizetype(160) * 1024 * 1024;
// The greeting ends with the seed line's line feed and one blank line.
constexpr int kGreetingTailLineFeeds = 2;
}  // namespace

void TReplyCodec::Reset() {
  m_phase = TPhase::Greeting;
  m_greeting.clear();
  m_tailLineFeeds = 0;
  m_partial.clear();
  m_scanned = 0;
  m_items.clear();
}

TReplyCodec::TItem TReplyCodec::TakeItem() {
  TItem item = std::move(m_items.front());
  m_items.pop_front();
  return item;
}

void TReplyCodec::Feed(QByteArrayView bytes) {
  if (m_phase == TPhase::Greeting) {
    FeedGreeting(bytes);
    return;
  }
  if (m_phase == TPhase::GreetingTail) bytes = FeedGreetingTail(bytes);
  if (m_phase == TPhase::Replies) FeedReplies(bytes);
}

void TReplyCodec::FeedGreeting(QByteArrayView bytes) {
  m_greeting.append(bytes);
  const qsizetype marker = m_greeting.indexOf(kSeedMarker);
  if (marker < 0) {
    if (m_greeting.size() > kGreetingLimit)
      m_greeting.remove(0, m_greeting.size() - kSeedMarker.size());
    return;
  }
  // The seed is complete at 16 characters, or earlier when its line ends.
  const qsizetype seedStart = marker + kSeedMarker.size();
  qsizetype seedEnd = seedStart;
  while (seedEnd < m_greeting.size() && seedEnd - seedStart < kSeedLength &&
         m_greeting.at(seedEnd) != kLineFeed && m_greeting.at(seedEnd) != '\r')
    ++seedEnd;
  const bool complete = seedEnd - seedStart == kSeedLength || seedEnd < m_greeting.size();
  if (!complete) return;
  m_items.push_back({TItem::TKind::Seed, m_greeting.mid(seedStart, seedEnd - seedStart)});
  const QByteArray rest = m_greeting.mid(seedEnd);
  m_greeting.clear();
  m_phase = TPhase::GreetingTail;
  m_tailLineFeeds = 0;
  Feed(rest);
}

QByteArrayView TReplyCodec::FeedGreetingTail(QByteArrayView bytes) {
  // Only line ends can belong to the greeting; the first other byte starts a reply.
  qsizetype i = 0;
  for (; i < bytes.size() && m_tailLineFeeds < kGreetingTailLineFeeds; ++i) {
    const char c = bytes.at(i);
    if (c == kLineFeed)
      ++m_tailLineFeeds;
    else if (c != '\r')
      break;
  }
  if (m_tailLineFeeds >= kGreetingTailLineFeeds || i < bytes.size()) m_phase = TPhase::Replies;
  return bytes.sliced(i);
}

void TReplyCodec::FeedReplies(QByteArrayView bytes) {
  // A long reply gets its whole room at once: untouched room costs no memory, and growing a
  // buffer of many megabytes a step at a time would copy it inside a single read.
  if (m_partial.size() + bytes.size() > m_partial.capacity() && m_partial.size() >= kLongReplyBytes)
    m_partial.reserve(qMax(kLongReplyRoom, 2 * (m_partial.size() + bytes.size())));
  m_partial.append(bytes);
  for (;;) {
    const qsizetype end = m_partial.indexOf(kReplyTerminator, m_scanned);
    if (end < 0) {
      m_scanned = m_partial.size();
      return;
    }
    QByteArray reply;
    if (end + 1 == m_partial.size()) {
      // The usual case: the buffer holds exactly one reply; hand it over without a copy.
      reply = std::move(m_partial);
      reply.chop(1);
      m_partial = QByteArray();
    } else {
      reply = m_partial.left(end);
      m_partial.remove(0, end + 1);
    }
    m_scanned = 0;
    m_items.push_back({TItem::TKind::Reply, std::move(reply)});
  }
}
