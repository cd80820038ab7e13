#pragma once

#include "cli/exitcodes.h"
#include "cli/namedcommand.h"
#include "rcon/commandsequence.h"
#include "session/serversession.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>

class TRconTranscript;
class TSharedStore;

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
  bool raw = false;          // text: lists as the server sent them
  int timeoutMs = 20000;
  TRconTranscript* transcript = nullptr;
  bool stopOnError = false;  // a failed command drops the commands after it
  // The player store lists and commands are recorded in, opened when first needed; null
  // records nothing.
  TSharedStore* store = nullptr;
  QString operatorName;
  // At the prompt: a lost connection comes back by itself (TReconnector).
  bool reconnect = false;
  int reconnectUnitMs = 1000;
  int probeAfterMs = TRconConnection::kDefaultProbeAfterMs;
  int probeTimeoutMs = TRconConnection::kDefaultProbeTimeoutMs;
  int replyStallMs = TRconConnection::kDefaultReplyStallMs;
};

// Logs in to one server (its session) and runs queued commands on it one at a time, each
// waiting for its own replies, printing them as they complete.
class TServerRun : public QObject, public TCommandSender {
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
  bool WantsPassword() const { return m_phase == TPhase::WantsPassword; }
  // Tries again with this password; an empty one gives up.
  void RetryWithPassword(const QString& password);
  bool Ended() const { return m_phase == TPhase::Ended; }
  // The worst outcome so far.
  int ExitCode() const { return m_exitCode; }
  const QString& Name() const { return m_target.name; }
  // How the index-th command enqueued came out, in a few words for a summary ("offline",
  // "no reply", "refused", "not run"); empty when it was done.
  QString Outcome(qsizetype index) const;

  // Sends one of the run's commands through the session, which records it as the window's does.
  TTicket SendCommand(const QString& command) override;

 Q_SIGNALS:
  // Idle, or ended: whoever waits on this run may look again.
  void Settled();

 private:
  // Where the run is; the session's state says the rest (reconnecting, stopped).
  enum class TPhase {
    Connecting,     // the first attempt, before the connection is up
    LoggingIn,      // up, the login not through yet
    Ready,          // logged in, waiting for commands
    Running,        // a command is running
    Lost,           // offline after a loss; the reconnection is at work
    WantsPassword,  // the password was refused on reconnecting
    Finishing,      // Finish() closed it: nothing more to report
    Ended,
  };

  void RunNext();
  void OnReplied(int step, const TReply& reply);
  void OnFinished();
  void OnLost();
  void OnError();
  void OnReconnectorChanged();
  void OnTimeout();
  // Ends the run; the message also goes to the transcript unless the client wrote it already.
  void Fail(int code, const QString& message, bool toTranscript = true);
  void Note(int code);
  void Report(const QString& message);
  QString Where() const;

  TServerTarget m_target;
  TRunSettings m_settings;
  TServerSession m_session;
  TCommandSequence m_sequence;
  QTimer m_timer;
  std::deque<TNamedCommand> m_queue;
  TNamedCommand m_current;
  QList<QByteArray> m_replies;
  QString m_failure;      // why the running command failed; empty while it has not
  QString m_failureWord;  // the same in a few words
  // How each command begun came out (Outcome()), and why the run ended, in a few words.
  QStringList m_outcomes;
  QString m_endWord;
  TPhase m_phase = TPhase::Connecting;
  // A second refused password ends the run instead of asking again.
  bool m_passwordRetried = false;
  int m_exitCode = kExitDone;
};
