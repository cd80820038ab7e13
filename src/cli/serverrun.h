#pragma once

#include "cli/exitcodes.h"
#include "cli/namedcommand.h"
#include "rcon/commandsequence.h"
#include "rcon/rconclient.h"
#include "rcon/reconnector.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>

class TRconTranscript;

// One server to run the commands on.
struct TServerTarget {
  QString name;  // for output prefixes and the transcript
  QString host;
  int port = 0;
  QString password;
  QString problem;  // set when the target cannot even be tried (a bad saved port)
};

struct TRunSettings {
  bool json = false;
  bool prefixLines = false;  // several servers: every output line starts with "name: "
  int timeoutMs = 20000;
  TRconTranscript* transcript = nullptr;
  bool stopOnError = false;  // a failed command drops the commands after it
  // At the prompt: a lost connection comes back by itself (TReconnector).
  bool reconnect = false;
  int reconnectUnitMs = 1000;
  int probeAfterMs = TRconConnection::kDefaultProbeAfterMs;
  int probeTimeoutMs = TRconConnection::kDefaultProbeTimeoutMs;
  int replyStallMs = TRconConnection::kDefaultReplyStallMs;
};

// Logs in to one server and runs queued commands on it one at a time, each waiting for its own
// replies, printing them as they complete.
class TServerRun : public QObject {
  Q_OBJECT

 public:
  TServerRun(TServerTarget target, const TRunSettings& settings, QObject* parent = nullptr);

  void Start();
  void Enqueue(const QList<TNamedCommand>& commands);
  // Closes the connection (commands already sent still leave).
  void Finish();

  // Logged in (or reconnecting) with nothing left to run, or waiting for a password.
  bool Idle() const;
  // The password was refused on reconnecting: the prompt may ask once for another.
  bool WantsPassword() const { return m_wantsPassword; }
  // Tries again with this password; an empty one gives up.
  void RetryWithPassword(const QString& password);
  bool Ended() const { return m_ended; }
  // The worst outcome so far.
  int ExitCode() const { return m_exitCode; }
  const QString& Name() const { return m_target.name; }

 Q_SIGNALS:
  // Idle, or ended: whoever waits on this run may look again.
  void Settled();

 private:
  void RunNext();
  void OnReplied(int step, const TReply& reply);
  void OnFinished();
  void OnLost();
  void OnReconnectorChanged();
  void OnTimeout();
  void Fail(int code, const QString& message);
  void Note(int code);
  void Report(const QString& message);
  QString Where() const;

  TServerTarget m_target;
  TRunSettings m_settings;
  TRconClient m_client;
  TCommandSequence m_sequence;
  QTimer m_timer;
  std::deque<TNamedCommand> m_queue;
  TNamedCommand m_current;
  QList<QByteArray> m_replies;
  QString m_failure;  // why the running command failed; empty while it has not
  bool m_running = false;
  bool m_ended = false;
  bool m_finishing = false;
  bool m_connected = false;
  bool m_loggedIn = false;       // the connection now up has logged in
  bool m_lost = false;           // offline, the reconnection is at work
  bool m_wantsPassword = false;
  bool m_passwordRetried = false;
  std::unique_ptr<TReconnector> m_reconnector;
  int m_exitCode = kExitDone;
};
