#include "simclient.h"

#include "simserver.h"

#include <QTcpSocket>

namespace Sim {

TSimClient::TSimClient(QTcpSocket* socket, TSimServer* server)
    : QObject(server),
      m_socket(socket),
      m_server(server),
      m_options(server->Options()),
      m_session(
          &server->Game(),
          server->Options().seed.isEmpty() ? TRconSession::RandomSeed() : server->Options().seed,
          server->Options().password, server->Options().modManager) {
  m_socket->setParent(this);
  // Without Nagle every write leaves at once, so pieces and replies keep their own segments.
  m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  m_clock.start();

  // The greeting goes out as banner, seed line and closing blank line, one per tick.
  const QByteArray greeting = TRconSession::Greeting(m_session.Seed(), m_options.modManager);
  const qsizetype firstLine = greeting.indexOf('\n') + 1;
  if (m_options.wholeGreeting)
    m_greeting = {greeting};
  else
    m_greeting = {greeting.first(firstLine),
                  greeting.mid(firstLine, greeting.size() - firstLine - 1), "\n"};

  for (QTimer* timer : {&m_greetingTimer, &m_lineTimer, &m_delayTimer, &m_coalesceTimer,
                        &m_chunkTimer, &m_endlessTimer}) {
    timer->setSingleShot(true);
  }
  m_lineTimer.setInterval(0);
  m_chunkTimer.setInterval(0);
  m_endlessTimer.setInterval(0);
  connect(&m_endlessTimer, &QTimer::timeout, this, &TSimClient::PumpEndless);
  connect(&m_greetingTimer, &QTimer::timeout, this, &TSimClient::OnGreetingTick);
  connect(&m_lineTimer, &QTimer::timeout, this, &TSimClient::ProcessNextLine);
  connect(&m_delayTimer, &QTimer::timeout, this, &TSimClient::OnDelayTimer);
  connect(&m_coalesceTimer, &QTimer::timeout, this, &TSimClient::FlushHeld);
  connect(&m_chunkTimer, &QTimer::timeout, this, &TSimClient::OnChunkTimer);
  connect(m_socket, &QTcpSocket::readyRead, this, &TSimClient::OnReadyRead);
  connect(m_socket, &QTcpSocket::bytesWritten, this, &TSimClient::OnBytesWritten);
  connect(m_socket, &QTcpSocket::disconnected, this, &TSimClient::OnDisconnected);

  // The first piece waits one turn so whoever created us can connect to Finished first.
  m_greetingTimer.start(0);
}

void TSimClient::OnGreetingTick() {
  if (m_finished) return;
  Send(m_greeting[m_greetingSent++], false);
  if (m_greetingSent < m_greeting.size()) {
    m_greetingTimer.start(kGreetingTickMs);
  } else {
    ScheduleLines();
  }
}

void TSimClient::OnReadyRead() {
  if (m_finished || m_closeWhenDrained) {
    m_socket->readAll();
    return;
  }
  m_input.append(m_socket->readAll());
  qsizetype start = 0;
  for (qsizetype end = m_input.indexOf('\n'); end >= 0; end = m_input.indexOf('\n', start)) {
    const QByteArray line = m_input.sliced(start, end - start);
    m_server->RecordLine(line);
    // Behind an endless listing no reply would ever come.
    if (m_endless == TListKind::None) m_lines.push_back(line);
    start = end + 1;
  }
  m_input.remove(0, start);
  if (m_input.size() > kMaxLineLength) {
    m_finished = true;
    m_socket->abort();
    return;
  }
  ScheduleLines();
}

// Commands wait for the whole greeting, so no reply lands inside it.
void TSimClient::ScheduleLines() {
  if (m_greetingSent < m_greeting.size() || m_lines.empty() || m_closeWhenDrained ||
      m_endless != TListKind::None) {
    return;
  }
  if (!m_lineTimer.isActive()) m_lineTimer.start();
}

// One command per turn, like the real server's one line per tick.
void TSimClient::ProcessNextLine() {
  if (m_finished || m_lines.empty() || m_closeWhenDrained) return;
  const QByteArray line = m_lines.front();
  m_lines.pop_front();
  TRconAnswer answer = m_session.Handle(line);
  if (m_options.endlessLists && answer.list != TListKind::None) {
    m_endless = answer.list;
    m_lines.clear();
    ScheduleEndless();
    return;
  }
  if (m_options.garbage) Scramble(answer.bytes, answer.framed);
  if (!answer.bytes.isEmpty()) Send(answer.bytes, true);
  if (answer.close) {
    m_closeWhenDrained = true;
    m_lines.clear();
    CheckDrained();
    return;
  }
  ScheduleLines();
}

void TSimClient::Send(const QByteArray& bytes, bool isReply) {
  if (m_finished) return;
  if (isReply && m_options.delayMs > 0) {
    m_delayed.push_back({m_clock.elapsed() + m_options.delayMs, bytes});
    if (!m_delayTimer.isActive()) m_delayTimer.start(m_options.delayMs);
    return;
  }
  Hold(bytes);
}

void TSimClient::OnDelayTimer() {
  while (!m_finished && !m_delayed.empty() && m_delayed.front().due <= m_clock.elapsed()) {
    const QByteArray bytes = m_delayed.front().bytes;
    m_delayed.pop_front();
    Hold(bytes);
  }
  if (!m_delayed.empty()) {
    m_delayTimer.start(int(std::max<qint64>(0, m_delayed.front().due - m_clock.elapsed())));
  }
  CheckDrained();
  ScheduleEndless();
}

// Coalescing: a piece waits for the next one (both then leave in one write) or for a pause.
void TSimClient::Hold(const QByteArray& bytes) {
  if (!m_options.coalesce) {
    Emit(bytes);
    return;
  }
  m_held.append(bytes);
  if (++m_heldCount >= 2) {
    FlushHeld();
  } else {
    m_coalesceTimer.start(kCoalesceMs);
  }
}

void TSimClient::FlushHeld() {
  m_coalesceTimer.stop();
  const QByteArray held = m_held;
  m_held.clear();
  m_heldCount = 0;
  if (!held.isEmpty()) Emit(held);
  CheckDrained();
  ScheduleEndless();
}

void TSimClient::Emit(const QByteArray& bytes) {
  if (m_options.chunk <= 0) {
    Write(bytes);
    return;
  }
  m_chunkBuffer.append(bytes);
  if (!m_chunkTimer.isActive()) OnChunkTimer();
}

// One piece per event-loop turn, so the pieces tend to reach the client as separate reads.
void TSimClient::OnChunkTimer() {
  if (m_finished) return;
  const qsizetype size = std::min<qsizetype>(m_options.chunk, m_chunkBuffer.size() - m_chunkOffset);
  Write(m_chunkBuffer.sliced(m_chunkOffset, size));
  m_chunkOffset += size;
  if (m_chunkOffset >= m_chunkBuffer.size()) {
    m_chunkBuffer.clear();
    m_chunkOffset = 0;
    CheckDrained();
    ScheduleEndless();
  } else if (!m_finished) {
    m_chunkTimer.start();
  }
}

void TSimClient::Write(const QByteArray& bytes) {
  if (m_finished || m_dropping || m_stalled ||
      m_socket->state() != QAbstractSocket::ConnectedState) {
    return;
  }
  QByteArray out = bytes;
  if (m_options.stallAfter >= 0 && out.size() >= m_options.stallAfter - m_written) {
    out.truncate(m_options.stallAfter - m_written);
    m_stalled = true;
  }
  if (m_options.dropAfter >= 0 && out.size() >= m_options.dropAfter - m_written) {
    out.truncate(m_options.dropAfter - m_written);
    m_dropping = true;
  }
  if (!out.isEmpty()) {
    m_socket->write(out);
    m_written += out.size();
    m_socket->flush();
    m_server->RecordWrite(out);
  }
  if (m_dropping) OnBytesWritten();
}

void TSimClient::OnBytesWritten() {
  ScheduleEndless();
  // A drop cuts the connection right after its last byte has left, mid-reply.
  if (m_dropping && !m_finished && m_socket->bytesToWrite() == 0) {
    m_finished = true;
    m_socket->abort();
  }
}

void TSimClient::CheckDrained() {
  // A stalled connection stays open: it must look like a server that stopped answering.
  if (!m_closeWhenDrained || m_finished || m_dropping || m_stalled) return;
  if (m_delayed.empty() && m_held.isEmpty() && m_chunkBuffer.isEmpty()) {
    m_socket->disconnectFromHost();
  }
}

void TSimClient::OnDisconnected() {
  m_finished = true;
  for (QTimer* timer : {&m_greetingTimer, &m_lineTimer, &m_delayTimer, &m_coalesceTimer,
                        &m_chunkTimer, &m_endlessTimer}) {
    timer->stop();
  }
  Q_EMIT Finished();
  deleteLater();
}

// Same length, never 0x04 inside, so only the framing tells where a reply ends.
void TSimClient::Scramble(QByteArray& bytes, bool framed) {
  const qsizetype body = bytes.size() - (framed ? 1 : 0);
  for (qsizetype i = 0; i < body; ++i) {
    const quint32 value = m_garbage.bounded(255u);
    bytes[i] = char(value >= 4 ? value + 1 : value);
  }
}

// Pumping on a zero timer keeps it out of bytesWritten handlers and one batch per turn.
void TSimClient::ScheduleEndless() {
  if (m_endless != TListKind::None && !m_endlessTimer.isActive()) m_endlessTimer.start();
}

// More rows only once everything before has reached the kernel, so the simulator never holds
// more than one batch however slowly the client reads.
void TSimClient::PumpEndless() {
  if (m_finished || m_dropping || m_stalled) return;
  if (!m_delayed.empty() || !m_held.isEmpty() || !m_chunkBuffer.isEmpty() ||
      m_socket->bytesToWrite() > 0) {
    return;
  }
  QByteArray rows = EndlessRows(m_endless, m_endlessRow, kEndlessBatchRows);
  m_endlessRow += kEndlessBatchRows;
  if (m_options.garbage) Scramble(rows, false);
  Emit(rows);
}

}  // namespace Sim
