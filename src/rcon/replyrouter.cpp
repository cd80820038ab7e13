#include "rcon/replyrouter.h"

#include "base/background.h"
#include "rcon/protocol.h"

#include <atomic>

namespace {
constexpr qsizetype kLongListLines = 20000;
constexpr qsizetype kLongListRoom = 4 * 1024 * 1024;

// A long list gets room for its rows at once (see the codec): no copy of millions of rows.
void MakeRoom(QStringList& lines) {
  if (lines.size() >= kLongListLines && lines.capacity() == lines.size())
    lines.reserve(qMax(kLongListRoom, 2 * lines.size()));
}
}  // namespace

// A long list's lines, split on the background thread; once handed over, only that thread
// touches them until they are handed back.
struct TReplyRouter::TSplit {
  TListKind kind = TListKind::Maps;
  QStringList lines;
  std::atomic<bool> cancelled{false};
};

TReplyRouter::TReplyRouter(QObject* parent) : QObject(parent) {}

TReplyRouter::~TReplyRouter() {
  DropArrivingLines();
}

void TReplyRouter::Attach(TRconConnection* connection) {
  m_connection = connection;
  connect(connection, &TRconConnection::ReplyArriving, this, &TReplyRouter::OnReplyArriving);
  connect(connection, &TRconConnection::ReplyReceived, this, &TReplyRouter::Route);
  connect(connection, &TRconConnection::Disconnected, this, &TReplyRouter::OnDisconnected);
}

void TReplyRouter::OnReplyArriving(QByteArrayView partial) {
  // A later reply: it is read from its start again once the wait is over.
  if (m_waiting) return;
  if (!m_reading && m_connection && m_quiet.contains(m_connection->TicketInFlight())) return;
  if (!m_reading) {
    for (const TListKind kind : kListKinds) {
      if (!partial.startsWith(ListFormat(kind).marker)) continue;
      StartList(kind);
      m_reading = true;
      m_readingKind = kind;
      m_readUpTo = 0;
    }
  }
  if (!m_reading) return;
  if (!m_split && partial.size() <= kBackgroundSplitBytes) {
    MakeRoom(m_readLines);
    m_readUpTo = AppendReplyLines(partial, m_readUpTo, false, &m_readLines);
    return;
  }
  // Long: the whole lines that came are split on the background thread.
  const qsizetype end = partial.lastIndexOf('\n') + 1;
  if (end <= m_readUpTo) return;
  SplitInBackground(partial.sliced(m_readUpTo, end - m_readUpTo).toByteArray(), false);
  m_readUpTo = end;
}

void TReplyRouter::SplitInBackground(QByteArray bytes, bool toEnd) {
  if (!m_split) {
    m_split = std::make_shared<TSplit>();
    m_split->kind = m_readingKind;
    // The list grows in an array of the background thread's own: growing the window's would
    // copy it under the lock of the window thread's heap, and stall the window meanwhile.
    Background::Post([split = m_split, lines = std::move(m_readLines)]() mutable {
      split->lines.reserve(2 * lines.size());
      for (QString& line : lines) split->lines.append(std::move(line));
    });
    m_readLines = QStringList();
  }
  Background::Post([split = m_split, bytes = std::move(bytes), toEnd]() mutable {
    if (!split->cancelled) {
      MakeRoom(split->lines);
      AppendReplyLines(bytes, 0, toEnd, &split->lines);
    }
    // Freed where it was allocated, for the same reason.
    Background::ToOwnerThread([bytes = std::move(bytes)] {});
  });
}

void TReplyRouter::DropArrivingLines() {
  if (m_split) {
    m_split->cancelled = true;
    // Rows made on the background thread are freed there.
    Background::Post([split = m_split] { QStringList().swap(split->lines); });
    m_split.reset();
  }
  m_reading = false;
  m_readLines = QStringList();
  m_readUpTo = 0;
}

void TReplyRouter::Route(const TReply& reply) {
  if (m_waiting) {
    m_queue.push_back(reply);
    return;
  }
  Process(reply);
}

void TReplyRouter::Process(const TReply& reply) {
  const QByteArrayView text = reply.text;
  if (Rcon::IsLoginRefused(text)) Q_EMIT LoginFailed();
  if (Rcon::IsLoginAccepted(text)) Q_EMIT LoginSucceeded();
  // The window reports only the rcon word unknown; a console command's answer shows nowhere.
  if (Rcon::UnknownCommandOfReply(text) == Rcon::TUnknownCommand::RconWord) Q_EMIT UnknownCommand();

  TListKind kind;
  if (!m_quiet.remove(reply.ticket) && ListOfReply(reply.command, text, &kind)) {
    const bool read = m_reading && m_readingKind == kind;
    const qsizetype from = read ? m_readUpTo : 0;
    if ((read && m_split) || text.size() - from > kBackgroundSplitBytes) {
      if (!read) {
        DropArrivingLines();
        m_readingKind = kind;
      }
      SplitInBackground(from == 0 ? reply.text : reply.text.sliced(from), true);
      const std::shared_ptr<TSplit> split = std::move(m_split);
      DropArrivingLines();
      StartList(kind);
      m_waiting = reply;
      Background::Run<QStringList>(
          this,
          [split]() -> QStringList {
            return split->cancelled ? QStringList() : std::move(split->lines);
          },
          [this, split](QStringList lines) { OnSplitDone(split, std::move(lines)); });
      return;
    }
    QStringList lines;
    if (read) {
      lines = std::move(m_readLines);
      AppendReplyLines(text, m_readUpTo, true, &lines);
    } else {
      lines = ReplyLines(text);
    }
    DropArrivingLines();
    Replace(kind, lines);
  }
  DropArrivingLines();

  Q_EMIT Routed(reply);
}

void TReplyRouter::Replace(TListKind kind, const QStringList& lines) {
  StartList(kind);
  Q_EMIT ListReplaced(kind, lines);
  FinishList(kind);
}

void TReplyRouter::OnSplitDone(const std::shared_ptr<TSplit>& split, QStringList lines) {
  if (!m_waiting) return;
  TReply reply = std::move(*m_waiting);
  m_waiting.reset();
  Replace(split->kind, lines);
  Q_EMIT Routed(reply);
  // A long reply's buffer is large enough for its freeing to take a while.
  Background::Release(std::move(reply.text));
  Background::Release(std::move(lines));
  // What came meanwhile, in order, until another long list has to wait.
  while (!m_waiting && !m_queue.empty()) {
    const std::optional<TReply> next = std::move(m_queue.front());
    m_queue.pop_front();
    if (next)
      Process(*next);
    else
      ProcessDisconnect();
  }
}

void TReplyRouter::OnDisconnected() {
  if (m_waiting) {
    m_queue.push_back(std::nullopt);
    return;
  }
  ProcessDisconnect();
}

void TReplyRouter::ProcessDisconnect() {
  DropArrivingLines();
  m_quiet.clear();
  for (const TListKind kind : kListKinds) FinishList(kind);
  Q_EMIT ConnectionLost();
}

void TReplyRouter::StartList(TListKind kind) {
  if (m_arriving[int(kind)]) return;
  m_arriving[int(kind)] = true;
  Q_EMIT ListStarted(kind);
}

void TReplyRouter::FinishList(TListKind kind) {
  if (!m_arriving[int(kind)]) return;
  m_arriving[int(kind)] = false;
  Q_EMIT ListFinished(kind);
}
