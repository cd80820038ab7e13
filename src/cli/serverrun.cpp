/*
 * Takes one server session through connecting, login and a queue of commands, with a phase that
 * the handlers check before they act. RunNext moves the front command into a sequence of steps,
 * which come back through SendCommand to the session; OnReplied gathers the replies, and
 * OnFinished prints them and calls RunNext again. Start opens the session, and the first RunNext
 * comes with the login. A loss, a timeout or a refusal ends the run in Fail or, with reconnection
 * on, can leave it Lost with its queue kept for the next login. Settled tells the waiting caller
 * to look at the state again.
 */
#include "cli/serverrun.h"

#include "cli/output.h"
#include "cli/replyformat.h"
#include "rcon/protocol.h"

using namespace Qt::StringLiterals;

// The sequence gets this object as its sender. The session is set up and the signals are connected
// here, before Start opens anything, so no early event is missed.
TServerRun::TServerRun(TServerTarget target, const TRunSettings& settings, QObject* parent)
    : QObject(parent), m_target(std::move(target)), m_settings(settings), m_sequence(*this) {
  m_session.SetName(m_target.name);
  m_session.SetTranscript(m_settings.transcript);
  m_session.SetStore(m_settings.store);
  m_session.SetOperator(m_settings.operatorName);
  // At the prompt only; otherwise a loss ends the run.
  m_session.SetReconnection(m_settings.reconnect, m_settings.reconnectUnitMs);
  m_session.Connection().SetWatchTimes(m_settings.probeAfterMs, m_settings.probeTimeoutMs,
                                       m_settings.replyStallMs);
  m_session.Connection().SetConnectTimeout(m_settings.timeoutMs);
  m_sequence.Attach(m_session.Router());
  m_timer.setSingleShot(true);
  // One interval serves the login and each step of a command; starting the timer while it runs
  // begins the interval anew.
  m_timer.setInterval(m_settings.timeoutMs);
  connect(&m_timer, &QTimer::timeout, this, &TServerRun::OnTimeout);
  connect(&m_sequence, &TCommandSequence::Replied, this, &TServerRun::OnReplied);
  connect(&m_sequence, &TCommandSequence::Finished, this, &TServerRun::OnFinished);
  // On a reconnection the phase stays Lost until the login is through, so a failure in between
  // still counts as a failed try.
  connect(&m_session, &TServerSession::Connected, this, [this] {
    if (m_phase == TPhase::Connecting) m_phase = TPhase::LoggingIn;
  });
  // Reached by the first login and by later ones alike, so commands queued while offline start
  // here.
  connect(&m_session, &TServerSession::LoggedIn, this, [this] {
    m_timer.stop();
    m_phase = TPhase::Ready;
    RunNext();
  });
  connect(&m_session, &TServerSession::LoginRefused, this, [this] {
    // The reconnection stops and the prompt asks for another password, once.
    if (m_phase == TPhase::Lost && !m_passwordRetried) return;
    Fail(kExitLoginRefused, u"login refused"_s, false);
  });
  connect(&m_session, &TServerSession::Error, this, &TServerRun::OnError);
  connect(&m_session, &TServerSession::Disconnected, this, &TServerRun::OnLost);
  connect(&m_session.Connection(), &TRconConnection::LinkDead, this,
          [this] { Report(m_session.LastError()); });
  // The session's lines come after the run's own: the cut-off command is reported first.
  connect(&m_session, &TServerSession::Notice, this, &TServerRun::Report);
  connect(&m_session.Reconnector(), &TReconnector::StateChanged, this,
          &TServerRun::OnReconnectorChanged);
}

void TServerRun::OnError() {
  // A failed try of the reconnection: it says so and tries again. A logged-in connection
  // that fails is lost, and its disconnect follows.
  if (m_phase == TPhase::Lost || m_phase == TPhase::WantsPassword) return;
  // With reconnection on, the phase is left as it is, so that OnLost can still tell whether a
  // command was running.
  const bool loggedIn = m_phase == TPhase::Ready || m_phase == TPhase::Running;
  if (m_settings.reconnect && loggedIn) return;
  // The session has put the socket error into words.
  const QString error = m_session.LastError();
  Fail(kExitConnection, m_phase == TPhase::Connecting
                            ? u"could not connect to "_s + m_session.Address() + u": "_s + error
                            : u"the connection failed: "_s + error);
}

void TServerRun::OnReconnectorChanged() {
  // Stopped by a refused password; Finish and Fail stop it themselves.
  if (m_phase != TPhase::Lost || m_session.Reconnector().State() != TReconnector::TState::Stopped)
    return;
  if (!m_passwordRetried) {
    m_phase = TPhase::WantsPassword;
    Q_EMIT Settled();
    return;
  }
  Fail(kExitLoginRefused, u"login refused"_s, false);
}

// Call it only while WantsPassword() is true, as the phase is overwritten without a check. Going
// back to Lost makes the new attempt count as a reconnection, and the flag, set before it starts,
// makes another refusal final. Commands still queued run after the login.
void TServerRun::RetryWithPassword(const QString& password) {
  m_phase = TPhase::Lost;
  m_passwordRetried = true;
  if (password.isEmpty()) {
    Fail(kExitLoginRefused, u"login refused"_s);
    return;
  }
  m_session.Client().SetPassword(password);
  m_session.Reconnector().ReconnectNow();
}

void TServerRun::Start() {
  if (!m_target.problem.isEmpty()) {
    // Set ahead of Fail, which would otherwise pick "offline" because the phase is still
    // Connecting.
    m_endWord = u"bad saved port"_s;
    // Reported once the caller is waiting, like every other outcome.
    QTimer::singleShot(0, this, [this] { Fail(kExitConnection, m_target.problem); });
    return;
  }
  // The greeting and the answer to the login must come within the reply time as well.
  m_timer.start();
  m_session.Open(m_target.host, m_target.port, m_target.password);
}

// Takes commands in any phase. Only a Ready run starts them at once; otherwise they wait for the
// login or for the running command to finish.
void TServerRun::Enqueue(const QList<TNamedCommand>& commands) {
  for (const TNamedCommand& command : commands) m_queue.push_back(command);
  if (m_phase == TPhase::Ready) RunNext();
}

void TServerRun::Finish() {
  // The phase changes before the reconnector stops: a stop seen while still Lost would pass for a
  // refused password in OnReconnectorChanged. An ended run stays Ended, so Outcome keeps its
  // reason.
  if (m_phase != TPhase::Ended) m_phase = TPhase::Finishing;
  m_session.Reconnector().Stop();
  m_timer.stop();
  m_session.Close();
}

// An ended run is not idle, so a waiting caller has to check Ended() as well. WantsPassword counts
// as idle even with commands queued, since nothing moves until the caller answers.
bool TServerRun::Idle() const {
  switch (m_phase) {
    case TPhase::WantsPassword:
      return true;
    case TPhase::Ready:
    case TPhase::Lost:
      return m_queue.empty();
    default:
      return false;
  }
}

void TServerRun::RunNext() {
  if (m_phase != TPhase::Ready) return;
  if (m_queue.empty()) {
    Q_EMIT Settled();
    return;
  }
  m_current = std::move(m_queue.front());
  m_queue.pop_front();
  m_replies.clear();
  m_failure.clear();
  m_failureWord.clear();
  m_phase = TPhase::Running;
  std::vector<TCommandSequence::TStep> steps;
  for (const QString& command : m_current.commands) {
    // The timer starts when the sequence calls the step, not when the command is queued, so each
    // line of a command with several gets the full reply time.
    steps.push_back([this, command] {
      m_timer.start();
      return command;
    });
  }
  m_sequence.Start(std::move(steps));
}

TTicket TServerRun::SendCommand(const QString& command) {
  return m_session.SendCommand(command);
}

void TServerRun::OnReplied(int, const TReply& reply) {
  m_timer.stop();
  // The first bad reply sets the reason. Later replies are still gathered, and cannot replace it.
  if (m_failure.isEmpty()) {
    if (Rcon::UnknownCommandOfReply(reply.text) != Rcon::TUnknownCommand::No) {
      m_failure = u"the server did not know the command"_s;
      m_failureWord = u"unknown command"_s;
    } else if (IsRefusedReply(reply.command, reply.text)) {
      m_failure = u"the server refused: "_s + QString::fromLatin1(reply.text.trimmed());
      m_failureWord = u"refused"_s;
    }
  }
  m_replies.append(reply.text);
}

void TServerRun::OnFinished() {
  m_phase = TPhase::Ready;
  if (m_failure.isEmpty() && ListUnreadable(m_current, m_replies)) {
    m_failure = u"the reply could not be read as a list"_s;
    m_failureWord = u"unreadable reply"_s;
  }
  // One entry for each command begun, empty on success, keeps the list in step with the order of
  // queueing that Outcome relies on.
  m_outcomes.append(m_failureWord);
  if (!m_failure.isEmpty()) {
    Note(kExitRefused);
    Report(m_current.line + u": "_s + m_failure + Where());
  }
  if (m_settings.json)
    WriteJson(m_current, m_replies, m_target.name, &TOutput::Out, m_failure);
  else
    TOutput::Out(FormatText(m_current, m_replies,
                            m_settings.prefixLines ? m_target.name + u": "_s : QString(),
                            m_settings.raw));
  m_replies.clear();
  // The dropped commands get no entry in m_outcomes, so Outcome calls them "not run". RunNext then
  // finds the queue empty and emits Settled.
  if (!m_failure.isEmpty() && m_settings.stopOnError) m_queue.clear();
  RunNext();
}

QString TServerRun::Where() const {
  if (m_current.source.isEmpty()) return {};
  return u" ("_s + m_current.source + u')';
}

void TServerRun::OnLost() {
  switch (m_phase) {
    case TPhase::Finishing:
    case TPhase::Ended:
    case TPhase::Lost:  // a failed try
    case TPhase::WantsPassword:
      return;
    default:
      break;
  }
  // Read before the phase is overwritten below; only a running command has an outcome to record.
  const bool running = m_phase == TPhase::Running;
  const bool wasLoggedIn = running || m_phase == TPhase::Ready;
  if (!m_settings.reconnect || !wasLoggedIn || m_session.Connection().ClosedHere()) {
    Fail(kExitConnection, u"the connection closed"_s);
    return;
  }
  m_phase = TPhase::Lost;
  m_timer.stop();
  if (running) {
    // Whether the server carried it out is unknown; sending it again could do it twice.
    m_replies.clear();
    m_outcomes.append(u"connection dropped"_s);
    Note(kExitConnection);
    Report(m_current.line +
           u": the connection dropped before its reply; it may or may not have run"_s + Where());
    if (m_settings.json)
      TOutput::Out(FormatJsonFailure(m_target.name, m_current.line,
                                     u"the connection dropped before its reply"_s));
  }
  // With an empty queue the run now counts as idle. With commands left it does not, and they wait
  // for the next login.
  Q_EMIT Settled();
}

void TServerRun::OnTimeout() {
  // Chosen before Fail, which keeps a word already set. The message gives seconds: 20000 ms reads
  // "20 s", 1500 ms "1.5 s".
  if (m_phase != TPhase::Ended) m_endWord = u"no reply"_s;
  Fail(kExitConnection,
       u"no reply within "_s + QString::number(m_settings.timeoutMs / 1000.0) + u" s"_s);
}

// The first failure wins: once Ended, later calls return at once. The end word and `running` come
// from the old phase, so both must be taken before it changes.
void TServerRun::Fail(int code, const QString& message, bool toTranscript) {
  if (m_phase == TPhase::Ended) return;
  const bool running = m_phase == TPhase::Running;
  if (m_endWord.isEmpty()) {
    m_endWord = code == kExitLoginRefused ? u"login refused"_s
                : m_phase == TPhase::Connecting || m_phase == TPhase::LoggingIn
                    ? u"offline"_s
                    : u"connection dropped"_s;
  }
  // Only the running command gets an entry; those still queued take m_endWord through Outcome.
  if (running) m_outcomes.append(m_endWord);
  // Ended before closing: the disconnect that follows is already accounted for.
  m_phase = TPhase::Ended;
  m_timer.stop();
  m_session.Reconnector().Stop();
  Note(code);
  Report(message);
  if (m_settings.json)
    TOutput::Out(FormatJsonFailure(m_target.name, running ? m_current.line : QString(), message));
  if (toTranscript) m_session.NoteEvent(message);
  m_session.Close();
  Q_EMIT Settled();
}

// With three commands queued, the first done and the second timed out, m_outcomes holds "" and "no
// reply". Index 2 lies past its end and gets the end word, "no reply" too.
QString TServerRun::Outcome(qsizetype index) const {
  if (index < m_outcomes.size()) return m_outcomes[index];
  return m_phase == TPhase::Ended ? m_endWord : u"not run"_s;
}

void TServerRun::Note(int code) {
  m_exitCode = WorseExitCode(m_exitCode, code);
}

void TServerRun::Report(const QString& message) {
  TOutput::Err(m_target.name + u": "_s + message);
}
