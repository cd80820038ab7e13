#include "rcon/reconnector.h"

#include "rcon/rconclient.h"

#include <QRandomGenerator>

#include <cmath>

using namespace Qt::StringLiterals;

TReconnector::TReconnector(TRconClient& client, QObject* parent)
    : QObject(parent), m_client(client) {
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, &TReconnector::Try);
  connect(&m_client, &TRconClient::Connecting, this, &TReconnector::OnAttempt);
  connect(&m_client, &TRconClient::LoggedIn, this, &TReconnector::OnLoggedIn);
  connect(&m_client, &TRconClient::LoginRefused, this, &TReconnector::OnLoginRefused);
  // After everything else has heard of the end (the log's "Disconnected...", the cut-off
  // lists and sequences), and once for an error and the disconnect that follows it. Whose
  // close it was is read now, before any new attempt clears it; an end that a try made since
  // has left behind is no end of that try.
  auto ended = [this] {
    const bool closedHere = m_client.Connection().ClosedHere();
    const int tries = m_tries;
    QMetaObject::invokeMethod(
        this,
        [this, closedHere, tries] {
          if (tries == m_tries) OnEnded(closedHere);
        },
        Qt::QueuedConnection);
  };
  connect(&m_client, &TRconClient::Disconnected, this, ended);
  connect(&m_client, &TRconClient::Error, this, ended);
}

int TReconnector::DelayMs(int attempt, int unitMs, double jitter) {
  const int units = attempt >= 5 ? kMaxUnits : qMin(1 << qMax(0, attempt), kMaxUnits);
  const double stretch = 1.0 + kMaxJitter * qBound(0.0, jitter, 1.0);
  return int(std::lround(double(units) * unitMs * stretch));
}

void TReconnector::SetEnabled(bool enabled) {
  m_enabled = enabled;
  if (!enabled && m_state == TState::Waiting) Stop();
}

int TReconnector::RemainingMs() const {
  return m_state == TState::Waiting ? qMax(0, m_timer.remainingTime()) : 0;
}

void TReconnector::ReconnectNow() {
  if (m_state != TState::Waiting && m_state != TState::Stopped) return;
  m_timer.stop();
  Try();
}

void TReconnector::Stop() {
  if (m_state == TState::Waiting) {
    m_timer.stop();
    SetState(TState::Stopped);
  } else if (m_state == TState::Trying) {
    // Stopped first: the close this causes is then no failed try.
    SetState(TState::Stopped);
    m_client.Close();
  }
}

void TReconnector::OnAttempt() {
  // The front end's own attempt (a try of ours is Trying): what came before it is over.
  if (!m_retryFailed || m_state == TState::Trying) return;
  m_timer.stop();
  m_established = false;
  SetState(TState::Online);
}

void TReconnector::OnLoggedIn() {
  m_established = true;
  const TState was = m_state;
  m_timer.stop();
  SetState(TState::Online);
  if (was != TState::Trying) return;
  Q_EMIT Notice(u"Reconnected"_s);
  Q_EMIT Reconnected();
}

void TReconnector::OnLoginRefused() {
  m_established = false;
  if (m_state != TState::Trying && !(m_retryFailed && m_state == TState::Online)) return;
  // Another try would send the same refused password again.
  SetState(TState::Stopped);
  Q_EMIT Notice(u"Reconnecting stopped: the password was refused."_s);
}

void TReconnector::OnEnded(bool closedHere) {
  // An error that left the connection up ended nothing, and a new attempt may have begun.
  if (m_client.Connection().Active()) return;
  switch (m_state) {
    case TState::Online:
      if (!m_established) {
        // An attempt that never logged in: left as it is unless told to try again.
        if (!m_retryFailed || closedHere || !m_enabled) return;
        m_offlineSince = QDateTime::currentDateTime();
        m_attempt = 0;
        ScheduleNext(u"Could not connect"_s);
        return;
      }
      m_established = false;
      if (closedHere) return;
      m_offlineSince = QDateTime::currentDateTime();
      m_attempt = 0;
      if (!m_enabled) {
        SetState(TState::Stopped);
        return;
      }
      ScheduleNext(u"Connection lost"_s);
      return;
    case TState::Trying:
      // The user's Disconnect during a try: offline by choice.
      if (closedHere) {
        SetState(TState::Online);
        return;
      }
      ScheduleNext(u"Connection lost"_s);
      return;
    case TState::Waiting:
    case TState::Stopped:
      // The same end told twice (an error and then the disconnect), or a late one.
      return;
  }
}

void TReconnector::ScheduleNext(const QString& why) {
  const int delay = DelayMs(m_attempt++, m_unitMs, QRandomGenerator::global()->generateDouble());
  m_timer.start(delay);
  const int seconds = qMax(1, int(std::lround(delay / 1000.0)));
  Q_EMIT Notice(why + u", reconnecting in %1 s..."_s.arg(seconds));
  SetState(TState::Waiting);
}

void TReconnector::Try() {
  ++m_tries;
  SetState(TState::Trying);
  if (!m_client.Reopen()) SetState(TState::Stopped);
}

void TReconnector::SetState(TState state) {
  if (m_state == state) return;
  m_state = state;
  Q_EMIT StateChanged();
}
