/*
 * Polls one server over a bare socket, with at most one command unanswered at a time. After the
 * blocking login the event loop drives it: the timer calls Poll, which refills an empty queue, and
 * each 0x04 that Read finds ends a reply and lets SendNext write the next command.
 */
#include "floorpoller.h"

#include "benchsupport.h"

#include <QRandomGenerator>

namespace {
constexpr int kMaxPlayersEvery = 10;
constexpr double kPollJitter = 0.2;
}  // namespace

TFloorPoller::TFloorPoller(const TFloorPoll& poll, const QString& host, quint16 port,
                           const QByteArray& password, qint64* polls)
    : m_poll(poll), m_polls(polls) {
  FloorLogIn(m_socket, host, port, password);
  // Connected only after the login, whose blocking reads need the incoming bytes for themselves.
  connect(&m_socket, &QTcpSocket::readyRead, this, &TFloorPoller::Read);
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, &TFloorPoller::Poll);
  m_queue = {m_poll.listMaps, m_poll.maxPlayers};
  Poll();
}

void TFloorPoller::Poll() {
  // A period that finds a reply outstanding queues nothing and is not counted, so a slow server
  // gets no backlog.
  if (m_queue.isEmpty() && !m_busy) {
    ++m_count;
    if (m_count % kMaxPlayersEvery == 0) m_queue.append(m_poll.maxPlayers);
    m_queue.append(m_poll.listPlayers);
    m_queue.append(m_poll.currentMap);
    SendNext();
  } else if (!m_busy) {
    SendNext();
  }
  m_timer.start(
      int(m_poll.periodMs * (1.0 + kPollJitter * QRandomGenerator::global()->generateDouble())));
}

void TFloorPoller::SendNext() {
  if (m_queue.isEmpty()) return;
  m_sent = m_queue.takeFirst();
  m_socket.write("\x02" + m_sent + '\n');
  m_busy = true;
}

void TFloorPoller::Read() {
  m_in.append(m_socket.readAll());
  for (qsizetype end = m_in.indexOf('\x04'); end >= 0; end = m_in.indexOf('\x04')) {
    const QByteArray reply = m_in.first(end);
    m_in.remove(0, end + 1);
    if (m_sent == m_poll.listPlayers) {
      const QList<QByteArray> lines = reply.split('\n');
      m_lines += lines.size();
      ++*m_polls;
    }
    m_busy = false;
    SendNext();
  }
}
