#include "cli/serverrun.h"

#include "cli/output.h"
#include "cli/replyformat.h"
#include "players/playerrow.h"
#include "rcon/protocol.h"
#include "rcon/rcontranscript.h"
#include "rcon/socketerrors.h"
#include "store/playerstore.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

TServerRun::TServerRun(TServerTarget target, const TRunSettings& settings, QObject* parent)
    : QObject(parent), m_target(std::move(target)), m_settings(settings), m_sequence(*this) {
  m_sequence.Attach(m_client.Router());
  m_recorder.SetServer(m_target.host + u':' + QString::number(m_target.port));
  m_recorder.SetOperator(m_settings.operatorName);
  m_recorder.SetPlayerLookup([this](int id) { return m_listed.value(id); });
  connect(&m_client.Router(), &TReplyRouter::Routed, this,
          [this](const TReply& reply) { m_recorder.OnReply(reply); });
  connect(&m_client.Router(), &TReplyRouter::ConnectionLost, this,
          [this] { m_recorder.OnConnectionLost(); });
  m_timer.setSingleShot(true);
  m_timer.setInterval(m_settings.timeoutMs);
  m_client.Connection().SetConnectTimeout(m_settings.timeoutMs);
  connect(&m_timer, &QTimer::timeout, this, &TServerRun::OnTimeout);
  connect(&m_sequence, &TCommandSequence::Replied, this, &TServerRun::OnReplied);
  connect(&m_sequence, &TCommandSequence::Finished, this, &TServerRun::OnFinished);
  connect(&m_client, &TRconClient::LoggedIn, this, [this] {
    if (m_settings.transcript) m_settings.transcript->Event(m_target.name, u"logged in"_s);
    m_timer.stop();
    m_loggedIn = true;
    m_lost = false;
    RunNext();
  });
  connect(&m_client, &TRconClient::LoginRefused, this, [this] {
    // The reconnection stops and the prompt asks for another password, once.
    if (m_lost && !m_passwordRetried) return;
    Fail(kExitLoginRefused, u"login refused"_s);
  });
  connect(&m_client, &TRconClient::Connected, this, [this] { m_connected = true; });
  connect(&m_client, &TRconClient::Error, this, [this](int wsa) {
    // A failed try of the reconnection: it says so and tries again. A logged-in connection
    // that fails is lost, and its disconnect follows.
    if (m_lost || (m_reconnector && m_loggedIn)) return;
    const QString error = WsaErrorText(wsa) + u" (error "_s + QString::number(wsa) + u')';
    Fail(kExitConnection, m_connected ? u"the connection failed: "_s + error
                                      : u"could not connect to "_s + m_target.host + u':' +
                                            QString::number(m_target.port) + u": "_s + error);
  });
  connect(&m_client, &TRconClient::Disconnected, this, &TServerRun::OnLost);
  m_client.Connection().SetWatchTimes(m_settings.probeAfterMs, m_settings.probeTimeoutMs,
                                      m_settings.replyStallMs);
  connect(&m_client.Connection(), &TRconConnection::LinkDead, this,
          [this] { Report(u"the server stopped answering"_s); });
  if (!m_settings.reconnect) return;
  // After the run's own handlers: the cut-off command is reported before the first try.
  m_reconnector = std::make_unique<TReconnector>(m_client);
  m_reconnector->SetUnitMs(m_settings.reconnectUnitMs);
  connect(m_reconnector.get(), &TReconnector::Notice, this, [this](const QString& line) {
    Report(line);
    if (m_settings.transcript) m_settings.transcript->Event(m_target.name, line);
  });
  connect(m_reconnector.get(), &TReconnector::StateChanged, this,
          &TServerRun::OnReconnectorChanged);
}

void TServerRun::OnReconnectorChanged() {
  // Stopped by a refused password; Finish and Fail stop it themselves.
  if (m_ended || m_finishing || m_reconnector->State() != TReconnector::TState::Stopped) return;
  if (!m_passwordRetried) {
    m_wantsPassword = true;
    Q_EMIT Settled();
    return;
  }
  Fail(kExitLoginRefused, u"login refused"_s);
}

void TServerRun::RetryWithPassword(const QString& password) {
  m_wantsPassword = false;
  m_passwordRetried = true;
  if (password.isEmpty()) {
    Fail(kExitLoginRefused, u"login refused"_s);
    return;
  }
  m_client.SetPassword(password);
  m_reconnector->ReconnectNow();
}

void TServerRun::Start() {
  if (!m_target.problem.isEmpty()) {
    // Reported once the caller is waiting, like every other outcome.
    QTimer::singleShot(0, this, [this] { Fail(kExitConnection, m_target.problem); });
    return;
  }
  if (m_settings.transcript)
    m_settings.transcript->Event(
        m_target.name, u"connecting to "_s + m_target.host + u':' + QString::number(m_target.port));
  // The greeting and the answer to the login must come within the reply time as well.
  m_timer.start();
  m_client.Open(m_target.host, m_target.port, m_target.password);
}

void TServerRun::Enqueue(const QList<TNamedCommand>& commands) {
  for (const TNamedCommand& command : commands) m_queue.push_back(command);
  if (m_client.IsLoggedIn() && !m_running) RunNext();
}

void TServerRun::Finish() {
  m_finishing = true;
  if (m_reconnector) m_reconnector->Stop();
  m_timer.stop();
  m_client.Close();
}

bool TServerRun::Idle() const {
  if (m_ended) return false;
  if (m_wantsPassword) return true;
  return (m_client.IsLoggedIn() || m_lost) && !m_running && m_queue.empty();
}

void TServerRun::RunNext() {
  if (m_ended || m_running) return;
  if (m_queue.empty()) {
    Q_EMIT Settled();
    return;
  }
  m_current = std::move(m_queue.front());
  m_queue.pop_front();
  m_replies.clear();
  m_failure.clear();
  m_running = true;
  std::vector<TCommandSequence::TStep> steps;
  for (const QString& command : m_current.commands) {
    steps.push_back([this, command] {
      if (m_settings.transcript) m_settings.transcript->Sent(m_target.name, command);
      m_timer.start();
      return command;
    });
  }
  m_sequence.Start(std::move(steps));
}

TTicket TServerRun::SendCommand(const QString& command) {
  const TTicket ticket = m_client.SendCommand(command);
  if (!Rcon::IsQuery(command) && OpenStore()) m_recorder.Sent(ticket, command);
  return ticket;
}

bool TServerRun::OpenStore() {
  if (!m_recorder.Store() && m_settings.store) m_recorder.SetStore(m_settings.store());
  return m_recorder.Store() != nullptr;
}

void TServerRun::RecordPlayers(const QByteArray& reply) {
  const QStringList lines = ReplyLines(reply);
  m_listed.clear();
  for (const QString& row : PairPlayerLines(lines))
    if (const std::optional<TPlayerFields> fields = ParsePlayerRow(row))
      m_listed.insert(fields->id, {fields->keyHash,
                                   fields->clanTag.isEmpty()
                                       ? fields->name
                                       : fields->clanTag + u' ' + fields->name,
                                   QString()});
  if (!OpenStore()) return;
  m_recorder.Store()->RecordPlayerList({m_target.host + u':' + QString::number(m_target.port),
                                        QDateTime::currentDateTimeUtc(), SeenPlayersOfLines(lines)});
}

void TServerRun::OnReplied(int, const TReply& reply) {
  m_timer.stop();
  TListKind kind;
  if (ListOfReply(reply.command, reply.text, &kind) && kind == TListKind::Players)
    RecordPlayers(reply.text);
  if (m_settings.transcript) m_settings.transcript->Received(m_target.name, reply.text);
  if (m_failure.isEmpty()) {
    if (Rcon::UnknownCommandOfReply(reply.text) != Rcon::TUnknownCommand::No)
      m_failure = u"the server did not know the command"_s;
    else if (IsRefusedReply(reply.command, reply.text))
      m_failure = u"the server refused: "_s + QString::fromLatin1(reply.text.trimmed());
  }
  m_replies.append(reply.text);
}

void TServerRun::OnFinished() {
  m_running = false;
  if (m_failure.isEmpty() && ListUnreadable(m_current, m_replies))
    m_failure = u"the reply could not be read as a list"_s;
  if (!m_failure.isEmpty()) {
    Note(kExitRefused);
    Report(m_current.line + u": "_s + m_failure + Where());
  }
  if (m_settings.json)
    WriteJson(m_current, m_replies, m_target.name, &TOutput::Out, m_failure);
  else
    TOutput::Out(FormatText(m_current, m_replies,
                            m_settings.prefixLines ? m_target.name + u": "_s : QString()));
  m_replies.clear();
  if (!m_failure.isEmpty() && m_settings.stopOnError) m_queue.clear();
  RunNext();
}

QString TServerRun::Where() const {
  if (m_current.source.isEmpty()) return {};
  return u" ("_s + m_current.source + u')';
}

void TServerRun::OnLost() {
  if (m_finishing || m_ended) return;
  const bool wasLoggedIn = m_loggedIn;
  m_loggedIn = false;
  if (m_lost) return;  // a failed try
  if (!m_reconnector || !wasLoggedIn || m_client.Connection().ClosedHere()) {
    Fail(kExitConnection, u"the connection closed"_s);
    return;
  }
  m_lost = true;
  m_timer.stop();
  if (m_running) {
    // Whether the server carried it out is unknown; sending it again could do it twice.
    m_running = false;
    m_replies.clear();
    Note(kExitConnection);
    Report(m_current.line +
           u": the connection dropped before its reply; it may or may not have run"_s + Where());
    if (m_settings.json)
      TOutput::Out(FormatJsonFailure(m_target.name, m_current.line,
                                     u"the connection dropped before its reply"_s));
  }
  Q_EMIT Settled();
}

void TServerRun::OnTimeout() {
  Fail(kExitConnection,
       u"no reply within "_s + QString::number(m_settings.timeoutMs / 1000.0) + u" s"_s);
}

void TServerRun::Fail(int code, const QString& message) {
  if (m_ended) return;
  m_ended = true;
  m_timer.stop();
  if (m_reconnector) m_reconnector->Stop();
  Note(code);
  Report(message);
  if (m_settings.json)
    TOutput::Out(FormatJsonFailure(m_target.name, m_running ? m_current.line : QString(), message));
  m_running = false;
  if (m_settings.transcript) m_settings.transcript->Event(m_target.name, message);
  // Closing reports a disconnect, which is already accounted for.
  m_finishing = true;
  m_client.Close();
  Q_EMIT Settled();
}

void TServerRun::Note(int code) {
  m_exitCode = WorseExitCode(m_exitCode, code);
}

void TServerRun::Report(const QString& message) {
  TOutput::Err(m_target.name + u": "_s + message);
}
