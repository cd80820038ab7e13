#include "rcon/replyrouter.h"

#include "rcon/wire.h"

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
    Q_EMIT ListReplaced(kind, ListRows(kind, text));
    FinishList(kind);
  }

  if (m_currentMapPending && reply.command.compare(kCurrentMapRequest, Qt::CaseInsensitive) == 0) {
    // Cleared before showing: replies that arrive while the box is open route as usual.
    m_currentMapPending = false;
    QByteArrayView value = text;
    if (value.endsWith('\n')) value.chop(1);
    Q_EMIT CurrentMapReceived(FromWire(value));
  }
  Q_EMIT Routed(reply);
}

void TReplyRouter::OnDisconnected() {
  m_currentMapPending = false;
  for (const TListKind kind : kListKinds) FinishList(kind);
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
