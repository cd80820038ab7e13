#include "rcon/rconconnection.h"

#include "rcon/protocol.h"
#include "rcon/socketerrors.h"
#include "rcon/wire.h"

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {
// The kernel's own check of an idle link, for what the probe cannot see (a reply never asked
// for): first after a minute, then every 10 s, given up after three unanswered.
void EnableKeepAlive(QTcpSocket& socket) {
  socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
#ifdef Q_OS_LINUX
  const qintptr fd = socket.socketDescriptor();
  if (fd < 0) return;
  const int idle = 60, interval = 10, count = 3;
  setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
#endif
}
}  // namespace

QString ServerAddress(const QString& host, int port) {
  return host + u':' + QString::number(port);
}

TRconConnection::TRconConnection(QObject* parent) : QObject(parent) {
  m_clock.start();
  m_connectTimer.setSingleShot(true);
  m_connectTimer.setInterval(kConnectTimeoutMs);
  connect(&m_connectTimer, &QTimer::timeout, this, &TRconConnection::OnConnectTimeout);
  m_watchTimer.setSingleShot(true);
  connect(&m_watchTimer, &QTimer::timeout, this, &TRconConnection::OnWatchTimeout);
  connect(&m_socket, &QAbstractSocket::stateChanged, this, &TRconConnection::OnStateChanged);
  connect(&m_socket, &QAbstractSocket::errorOccurred, this, &TRconConnection::OnError);
  connect(&m_socket, &QIODevice::readyRead, this, &TRconConnection::OnReadyRead);
  connect(&m_socket, &QAbstractSocket::disconnected, this, &TRconConnection::OnDisconnected);
  // Reads come in bounded pieces: each read event stays short however fast a long list
  // arrives, and what waits beyond this stays in the kernel, slowing the server down.
  m_socket.setReadBufferSize(kReadPieceBytes);
  connect(&m_socket, &QAbstractSocket::connected, this, [this] {
    m_connectTimer.stop();
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    EnableKeepAlive(m_socket);
    // The greeting is the first sign of life awaited.
    Watch(TWatch::Answer, m_probeTimeoutMs);
    Q_EMIT Connected();
  });
}

TRconConnection::~TRconConnection() {
  m_socket.disconnect(this);
  m_socket.abort();
}

void TRconConnection::Open(const QString& host, int port) {
  // Dropping the running connection for a new one is a close of our own.
  if (m_socket.state() != QAbstractSocket::UnconnectedState) {
    m_closedHere = true;
    m_socket.abort();
  }
  Reset();
  m_closedHere = false;
  m_host = host;
  m_port = port;
  m_connectTimer.start();
  m_socket.connectToHost(host, quint16(port));
}

void TRconConnection::Close() {
  m_connectTimer.stop();
  if (m_socket.state() == QAbstractSocket::UnconnectedState) return;
  m_closedHere = true;
  // Commands already handed over still go out; then the connection closes at once.
  if (Active()) {
    for (std::size_t i = m_inFlight ? 1 : 0; i < m_commands.size(); ++i)
      if (!m_commands[i].silent) m_socket.write(FrameCommand(m_commands[i].command));
  }
  m_socket.flush();
  m_socket.abort();
}

TTicket TRconConnection::Send(const QString& command, TSendPriority priority) {
  // Checked first and whatever the state: the text is wrong wherever it came from.
  if (Rcon::HasLineBreak(command)) return Refuse(TSendRefusal::LineBreak);
  if (!Active()) return Refuse(TSendRefusal::NotConnected);
  m_lastRefusal = TSendRefusal::None;
  // Tickets are never reused, not even across connections, so a late reply cannot be mistaken.
  // Behind the user's commands and before the first background one still waiting.
  auto at = m_commands.end();
  if (priority == TSendPriority::User) {
    at = m_commands.begin() + (m_inFlight ? 1 : 0);
    while (at != m_commands.end() && at->priority == TSendPriority::User) ++at;
  }
  at = m_commands.insert(at, {++m_lastTicket, command, false, priority});
  if (!WriteNext()) {
    m_commands.erase(at);
    return Refuse(TSendRefusal::WriteFailed);
  }
  return m_lastTicket;
}

bool TRconConnection::WriteNext() {
  if (m_inFlight || m_commands.empty() || !Active()) return true;
  m_inFlight = true;
  m_commands.front().writtenAtMs = m_clock.elapsed();
  const QByteArray frame = FrameCommand(m_commands.front().command);
  if (m_socket.write(frame) == frame.size()) return true;
  m_inFlight = false;
  return false;
}

TTicket TRconConnection::Refuse(TSendRefusal why) {
  m_lastRefusal = why;
  return 0;
}

void TRconConnection::SetWatchTimes(int probeAfterMs, int probeTimeoutMs, int replyStallMs) {
  m_probeAfterMs = qMax(0, probeAfterMs);
  m_probeTimeoutMs = qMax(0, probeTimeoutMs);
  m_replyStallMs = qMax(0, replyStallMs);
}

void TRconConnection::StartProbing() {
  m_probing = true;
}

void TRconConnection::Watch(TWatch what, int ms) {
  m_watch = what;
  if (ms > 0)
    m_watchTimer.start(ms);
  else
    m_watchTimer.stop();
}

void TRconConnection::RewatchAfterBytes() {
  if (m_watch == TWatch::Off) return;
  if (!m_codec.Partial().isEmpty())
    Watch(TWatch::Stall, m_replyStallMs);
  else
    Watch(TWatch::Idle, m_probeAfterMs);
}

void TRconConnection::OnWatchTimeout() {
  if (!Active()) return;
  if (m_watch == TWatch::Idle) {
    // Nothing asked: one harmless question. Something asked: its answer is the sign awaited.
    if (m_probing && m_commands.empty()) {
      m_commands.push_back({++m_lastTicket, Rcon::kProbe, true});
      WriteNext();
    }
    Watch(TWatch::Answer, m_probeTimeoutMs);
    return;
  }
  Watch(TWatch::Off, 0);
  Q_EMIT LinkDead();
  // Not ClosedHere: the link was lost, so it may be brought back.
  m_closedHere = false;
  m_socket.abort();
}

void TRconConnection::Reset() {
  m_watchTimer.stop();
  m_watch = TWatch::Off;
  m_probing = false;
  m_codec.Reset();
  m_commands.clear();
  m_inFlight = false;
}

void TRconConnection::OnStateChanged(QAbstractSocket::SocketState state) {
  // The address is known; the TCP attempt starts now.
  if (state == QAbstractSocket::ConnectingState) Q_EMIT Connecting();
}

void TRconConnection::OnError(QAbstractSocket::SocketError error) {
  // A peer that closes is not an error to report: the disconnected event tells it.
  if (error == QAbstractSocket::RemoteHostClosedError) return;
  m_connectTimer.stop();
  Q_EMIT Error(WsaErrorNumber(error));
  // A failed lookup ends the attempt the way a close does.
  if (error == QAbstractSocket::HostNotFoundError) Q_EMIT Disconnected();
}

void TRconConnection::OnReadyRead() {
  m_codec.Feed(m_socket.readAll());
  while (m_codec.HasItem()) {
    TReplyCodec::TItem item = m_codec.TakeItem();
    if (item.kind == TReplyCodec::TItem::TKind::Seed) {
      Q_EMIT SeedReceived(FromWire(item.text));
      continue;
    }
    TReply reply;
    // A reply while nothing is in flight answers nothing of ours.
    if (m_inFlight) {
      const bool silent = m_commands.front().silent;
      reply.ticket = m_commands.front().ticket;
      reply.roundTripMs = int(m_clock.elapsed() - m_commands.front().writtenAtMs);
      reply.command = std::move(m_commands.front().command);
      m_commands.pop_front();
      m_inFlight = false;
      if (silent) {
        WriteNext();
        continue;
      }
    }
    reply.text = std::move(item.text);
    Q_EMIT ReplyReceived(reply);
    // A handler may have closed the connection; what was left belongs to no one.
    if (m_socket.state() != QAbstractSocket::ConnectedState) return;
    // The next command goes out now, unless a handler's Send() has sent it already.
    WriteNext();
  }
  const QByteArrayView partial = m_codec.Partial();
  if (partial.size() > m_maxReplyBytes) {
    Q_EMIT ReplyTooLong(m_maxReplyBytes);
    Close();
    return;
  }
  RewatchAfterBytes();
  // The probe's reply is nobody's to read.
  const bool probeArriving = m_inFlight && m_commands.front().silent;
  if (!partial.isEmpty() && !probeArriving) Q_EMIT ReplyArriving(partial);
}

void TRconConnection::OnDisconnected() {
  m_connectTimer.stop();
  Reset();
  Q_EMIT Disconnected();
}

void TRconConnection::OnConnectTimeout() {
  if (m_socket.state() == QAbstractSocket::ConnectedState) return;
  m_socket.abort();
  Q_EMIT Error(kWsaTimedOut);
}
