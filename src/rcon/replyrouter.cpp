#include "rcon/replyrouter.h"

#include "rcon/protocol.h"

#include <QMetaMethod>

namespace {
constexpr qsizetype kLongListLines = 20000;
constexpr qsizetype kLongListRoom = 4 * 1024 * 1024;
}  // namespace

TReplyRouter::TReplyRouter(QObject* parent) : QObject(parent) {}

void TReplyRouter::Attach(TRconConnection* connection) {
  connect(connection, &TRconConnection::ReplyArriving, this, &TReplyRouter::OnReplyArriving);
  connect(connection, &TRconConnection::ReplyReceived, this, &TReplyRouter::Route);
  connect(connection, &TRconConnection::Disconnected, this, &TReplyRouter::OnDisconnected);
}

void TReplyRouter::OnReplyArriving(QByteArrayView partial) {
  if (!m_reading) {
    for (const TListKind kind : kListKinds) {
      if (!partial.startsWith(ListFormat(kind).marker)) continue;
      StartList(kind);
      // Nobody shows lists (a command-line client reads the replies itself): nothing to read.
      if (!isSignalConnected(QMetaMethod::fromSignal(&TReplyRouter::ListReplaced))) break;
      m_reading = true;
      m_readingKind = kind;
      m_readUpTo = 0;
    }
  }
  if (!m_reading) return;
  // A long list gets room for its rows at once (see the codec): no copy of millions of rows.
  if (m_readLines.size() >= kLongListLines && m_readLines.capacity() == m_readLines.size())
    m_readLines.reserve(qMax(kLongListRoom, 2 * m_readLines.size()));
  m_readUpTo = AppendReplyLines(partial, m_readUpTo, false, &m_readLines);
}

void TReplyRouter::DropArrivingLines() {
  m_reading = false;
  m_readLines = QStringList();
  m_readUpTo = 0;
}

void TReplyRouter::Route(const TReply& reply) {
  const QByteArrayView text = reply.text;
  if (Rcon::IsLoginRefused(text)) Q_EMIT LoginFailed();
  if (Rcon::IsLoginAccepted(text)) Q_EMIT LoginSucceeded();
  // The window reports only the rcon word unknown; a console command's answer shows nowhere.
  if (Rcon::UnknownCommandOfReply(text) == Rcon::TUnknownCommand::RconWord) Q_EMIT UnknownCommand();

  TListKind kind;
  if (ListOfReply(reply.command, text, &kind)) {
    QStringList lines;
    if (m_reading && m_readingKind == kind) {
      lines = std::move(m_readLines);
      AppendReplyLines(text, m_readUpTo, true, &lines);
    } else if (isSignalConnected(QMetaMethod::fromSignal(&TReplyRouter::ListReplaced))) {
      lines = ReplyLines(text);
    }
    DropArrivingLines();
    StartList(kind);
    Q_EMIT ListReplaced(kind, lines);
    FinishList(kind);
  }
  DropArrivingLines();

  Q_EMIT Routed(reply);
}

void TReplyRouter::OnDisconnected() {
  DropArrivingLines();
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
