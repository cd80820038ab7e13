#pragma once

#include "cli/exitcodes.h"
#include "cli/namedcommand.h"
#include "rcon/commandsequence.h"
#include "rcon/rconclient.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>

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

  // Logged in with nothing left to run.
  bool Idle() const;
  bool Ended() const { return m_ended; }
  // A command failed with stopOnError set: nothing more was run.
  bool Stopped() const { return m_stopped; }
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
  bool m_stopped = false;
  int m_exitCode = kExitDone;
};
