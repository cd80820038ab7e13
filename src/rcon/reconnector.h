#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

class TRconClient;

// Brings a lost connection back: same host, port and password, tries spaced 1, 2, 4, 8, 16
// and then 30 delay units apart (a unit is a second unless shortened), each stretched by up to
// 20 % at random so that the many clients of one restarted server do not return in step.
//
// It starts only when a logged-in connection ends without Close() (the peer closed or reset
// it, the network failed, the link was found dead), and with SetRetryFailedAttempts() also when
// an attempt of the front end's fails before it logged in (a server that is down when the
// program starts). A close of our own (the user's Disconnect, a reply past the size limit, a
// new Connect) never starts it. A refused password stops it after that one try; Stop() is the
// user taking over. Any login ends the offline time.
class TReconnector : public QObject {
  Q_OBJECT

 public:
  enum class TState {
    Online,   // logged in, or never was: nothing to do
    Waiting,  // offline, the next try is due in RemainingMs()
    Trying,   // offline, an attempt is running
    Stopped,  // offline, no try will come by itself
  };

  static constexpr int kDefaultUnitMs = 1000;
  static constexpr int kMaxUnits = 30;
  static constexpr double kMaxJitter = 0.2;

  // The front end connects its own handlers to the client first: it logs "Disconnected..."
  // and the login's outcome before the lines said here.
  explicit TReconnector(TRconClient& client, QObject* parent = nullptr);

  // Off: a lost connection leaves the program offline and stopped.
  void SetEnabled(bool enabled);
  bool Enabled() const { return m_enabled; }
  void SetUnitMs(int ms) { m_unitMs = qMax(1, ms); }
  // An attempt that never logged in is tried again as a lost connection is; a refused password
  // stops it. A new attempt of the front end's starts the count from the first delay.
  void SetRetryFailedAttempts(bool retry) { m_retryFailed = retry; }
  int UnitMs() const { return m_unitMs; }

  TState State() const { return m_state; }
  bool Offline() const { return m_state != TState::Online; }
  QDateTime OfflineSince() const { return m_offlineSince; }
  // Until the next try while waiting; 0 otherwise.
  int RemainingMs() const;

  // Tries at once (offline only).
  void ReconnectNow();
  // No more tries; an attempt that is running is dropped. The program stays offline.
  void Stop();

  // The pause before try number `attempt` (0 first): unit x 1, 2, 4, 8, 16, 30, 30, ...,
  // stretched by jitter x 20 % (jitter from 0 to 1).
  static int DelayMs(int attempt, int unitMs, double jitter);

 Q_SIGNALS:
  // A line for the event log.
  void Notice(const QString& line);
  void StateChanged();
  // A try logged in again: the front end brings what it shows up to date.
  void Reconnected();

 private:
  void OnAttempt();
  void OnLoggedIn();
  void OnLoginRefused();
  void OnEnded(bool closedHere);
  void ScheduleNext(const QString& why);
  void Try();
  void SetState(TState state);

  TRconClient& m_client;
  QTimer m_timer;
  TState m_state = TState::Online;
  bool m_enabled = true;
  bool m_established = false;  // the connection now ending had logged in
  bool m_retryFailed = false;
  int m_unitMs = kDefaultUnitMs;
  int m_attempt = 0;
  int m_tries = 0;  // counts every try, also those "Reconnect now" starts
  QDateTime m_offlineSince;
};
