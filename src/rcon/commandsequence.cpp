/*
 * Sends a list of commands one by one, each after the reply to the one before. Start sends the
 * first, OnReply matches the awaited ticket and sends the next, and a refused send or lost
 * connection ends the run with Aborted.
 */
#include "rcon/commandsequence.h"

#include "rcon/replyrouter.h"

TCommandSequence::TCommandSequence(TCommandSender& sender, QObject* parent)
    : QObject(parent), m_sender(sender) {}

void TCommandSequence::Attach(TReplyRouter& router) {
  connect(&router, &TReplyRouter::Routed, this, &TCommandSequence::OnReply);
  connect(&router, &TReplyRouter::ConnectionLost, this, &TCommandSequence::OnConnectionLost);
}

bool TCommandSequence::Start(std::vector<TStep> steps) {
  if (m_running) return false;
  m_steps = std::move(steps);
  m_step = 0;
  // An empty list finishes at once, without sending anything.
  if (m_steps.empty()) {
    Q_EMIT Finished();
    return true;
  }
  m_running = true;
  return SendCurrent();
}

bool TCommandSequence::SendCurrent() {
  m_ticket = m_sender.SendCommand(m_steps[size_t(m_step)]());
  if (m_ticket != 0) return true;
  // Cleared before the signal, so a receiver can call Start again from it.
  m_running = false;
  Q_EMIT Aborted();
  return false;
}

void TCommandSequence::OnReply(const TReply& reply) {
  if (!m_running || reply.ticket == 0 || reply.ticket != m_ticket) return;
  const int step = m_step;
  m_ticket = 0;
  Q_EMIT Replied(step, reply);
  // A receiver may have lost the connection meanwhile; that already ended the run.
  if (!m_running) return;
  if (++m_step == StepCount()) {
    m_running = false;
    Q_EMIT Finished();
    return;
  }
  SendCurrent();
}

void TCommandSequence::OnConnectionLost() {
  if (!m_running) return;
  m_running = false;
  m_ticket = 0;
  Q_EMIT Aborted();
}
