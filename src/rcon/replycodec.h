#pragma once

#include <QByteArray>
#include <QString>

#include <deque>

// Cuts the byte stream of one connection into the greeting's seed and whole replies.
// No socket in here: bytes go in, complete items come out, the partial rest stays inside.
class TReplyCodec {
 public:
  struct TItem {
    enum class TKind { Seed, Reply };
    TKind kind = TKind::Reply;
    QByteArray text;  // the seed, or the reply without its terminator
  };

  // A new connection: the greeting comes first again.
  void Reset();
  void Feed(QByteArrayView bytes);

  bool HasItem() const { return !m_items.empty(); }
  TItem TakeItem();

  // The start of the reply being received, empty between replies.
  QByteArrayView Partial() const {
    return m_phase == TPhase::Replies ? m_partial : QByteArrayView();
  }

 private:
  enum class TPhase { Greeting, GreetingTail, Replies };

  void FeedGreeting(QByteArrayView bytes);
  QByteArrayView FeedGreetingTail(QByteArrayView bytes);
  void FeedReplies(QByteArrayView bytes);

  TPhase m_phase = TPhase::Greeting;
  QByteArray m_greeting;
  int m_tailLineFeeds = 0;
  QByteArray m_partial;
  qsizetype m_scanned = 0;  // bytes of m_partial known to hold no terminator
  std::deque<TItem> m_items;
};
