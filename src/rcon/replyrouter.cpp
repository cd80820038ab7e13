#include "rcon/replyrouter.h"

TReplyRouter::TReplyRouter(QObject* parent) : QObject(parent) {}

void TReplyRouter::Attach(TRconConnection* connection) {
  connect(connection, &TRconConnection::ReplyArriving, this, &TReplyRouter::OnReplyArriving);
  connect(connection, &TRconConnection::ReplyReceived, this, &TReplyRouter::Route);
  connect(connection, &TRconConnection::Disconnected, this, &TReplyRouter::OnDisconnected);
}

void TReplyRouter::OnReplyArriving(QByteArrayView head) {
  for (const TListKind kind : kListKinds)
    if (head.startsWith(ListFormat(kind).marker)) StartList(kind);
}

void TReplyRouter::Route(const TReply& reply) {
  const QByteArrayView text = reply.text;
  if (text.startsWith("Authentication failed")) Q_EMIT LoginFailed();
  if (text.startsWith("Authentication successful")) Q_EMIT LoginSucceeded();
  if (text.startsWith("unknown command")) Q_EMIT UnknownCommand();

  TListKind kind;
  if (ListOfReply(reply.command, text, &kind)) {
    StartList(kind);
    Q_EMIT ListReplaced(kind, ReplyLines(text));
    FinishList(kind);
  }

  Q_EMIT Routed(reply);
}

void TReplyRouter::OnDisconnected() {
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
