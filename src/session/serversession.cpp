#include "session/serversession.h"

#include "config/appsettings.h"
#include "rcon/listreply.h"
#include "rcon/playerlist.h"
#include "rcon/protocol.h"
#include "rcon/socketerrors.h"
#include "store/playerstore.h"
#include "store/sharedstore.h"

#include <chrono>

using namespace Qt::StringLiterals;

TServerSession::TServerSession(QObject* parent) : QObject(parent) {
  m_recorder.SetPlayerLookup([this](int id) { return m_listed.value(id); });
  // The client's events go on to the front end before the reconnection hears of them.
  connect(&m_client, &TRconClient::Connecting, this, [this] {
    m_attempt = true;
    m_lost = false;
    m_recorder.SetServer(Address());
    if (Address() != m_cachedAddress) {
      for (TCachedList& list : m_cache) list = {};
      m_cachedAddress = Address();
    }
    Q_EMIT Connecting();
    UpdateState();
  });
  connect(&m_client, &TRconClient::Connected, this, &TServerSession::Connected);
  connect(&m_client, &TRconClient::LoggedIn, this, [this] {
    m_attempt = false;
    m_lastError.clear();
    Q_EMIT LoggedIn();
    UpdateState();
  });
  connect(&m_client, &TRconClient::LoginRefused, this, [this] {
    m_attempt = false;
    m_lastError = u"login refused"_s;
    Q_EMIT LoginRefused();
    UpdateState();
  });
  connect(&m_client, &TRconClient::Disconnected, this, [this] {
    m_attempt = false;
    // The reconnection decides a moment later what comes of a loss; until then it is one.
    m_lost = m_state == TState::LoggedIn && !m_client.Connection().ClosedHere();
    // A peer's close gives no error of its own; the loss still says what happened.
    if (m_lost && m_lastError.isEmpty()) m_lastError = u"the server closed the connection"_s;
    Q_EMIT Disconnected();
    UpdateState();
  });
  connect(&m_client, &TRconClient::Error, this, [this](int wsaNumber) {
    // An error of a connection that is up ends it, and its disconnect follows.
    m_attempt = m_client.Active();
    m_lastError = WsaErrorText(wsaNumber) + u" (error "_s + QString::number(wsaNumber) + u')';
    Q_EMIT Error(wsaNumber);
    UpdateState();
  });
  connect(&m_client.Connection(), &TRconConnection::LinkDead, this,
          [this] { m_lastError = u"the server stopped answering"_s; });
  connect(&m_client.Connection(), &TRconConnection::ReplyReceived, this,
          [this] { m_lastReplyAt = QDateTime::currentDateTimeUtc(); });

  TReplyRouter& router = m_client.Router();
  connect(&router, &TReplyRouter::ListReplaced, this,
          [this](TListKind kind, const QStringList& lines) {
            Cache(kind, lines);
            if (kind == TListKind::Players) RecordPlayers(lines);
          });
  connect(&router, &TReplyRouter::Routed, this, [this](const TReply& reply) {
    if (reply.ticket != 0 && m_quietReads.remove(reply.ticket)) {
      if (reply.ticket == m_pollTicket) m_pollTicket = 0;
      TListKind kind;
      if (ListOfReply(reply.command, reply.text, &kind)) {
        const QStringList lines = ReplyLines(reply.text);
        Cache(kind, lines);
        if (kind == TListKind::Players) RecordPlayers(lines);
      }
    }
    m_recorder.OnReply(reply);
  });
  connect(&router, &TReplyRouter::ConnectionLost, this, [this] {
    m_pollTicket = 0;
    m_quietReads.clear();
    m_recorder.OnConnectionLost();
  });
  connect(&m_poll, &QTimer::timeout, this, &TServerSession::PollPlayers);

  m_reconnector = std::make_unique<TReconnector>(m_client);
  connect(m_reconnector.get(), &TReconnector::Notice, this, [this](const QString& line) {
    m_client.NoteEvent(line);
    Q_EMIT Notice(line);
  });
  connect(m_reconnector.get(), &TReconnector::Reconnected, this, &TServerSession::Reconnected);
  connect(m_reconnector.get(), &TReconnector::StateChanged, this, [this] {
    m_lost = false;
    UpdateState();
  });
}

TServerSession::~TServerSession() = default;

void TServerSession::SetName(const QString& name) {
  m_name = name;
  m_client.SetTranscript(m_transcript, m_name);
}

void TServerSession::SetTranscript(TRconTranscript* transcript) {
  m_transcript = transcript;
  m_client.SetTranscript(m_transcript, m_name);
}

TPlayerStore* TServerSession::OpenedStore() const {
  return m_store ? m_store->Opened() : nullptr;
}

bool TServerSession::OpenStore() {
  if (!m_recorder.Store() && m_store) m_recorder.SetStore(m_store->Open());
  return m_recorder.Store() != nullptr;
}

void TServerSession::ApplySettings(const TAppSettings& settings) {
  SetReconnection(settings.Flag(TAppSetting::AutoReconnect),
                  settings.Integer(TAppSetting::ReconnectDelayMs));
  m_client.Connection().SetWatchTimes(settings.Integer(TAppSetting::ProbeAfterMs),
                                      settings.Integer(TAppSetting::ProbeTimeoutMs),
                                      settings.Integer(TAppSetting::ReplyStallMs));
  SetOperator(OperatorOrLoginName(settings.Text(TAppSetting::OperatorName)));
  SetPollSeconds(settings.Integer(TAppSetting::PlayerPollSeconds));
}

void TServerSession::SetReconnection(bool enabled, int unitMs) {
  m_reconnector->SetEnabled(enabled);
  m_reconnector->SetUnitMs(unitMs);
}

void TServerSession::SetOperator(const QString& operatorName) {
  m_recorder.SetOperator(operatorName);
}

void TServerSession::SetPollSeconds(int seconds) {
  SetPollPeriod(std::chrono::seconds(std::clamp(seconds, 0, 24 * 3600)));
}

void TServerSession::SetPollPeriod(std::chrono::milliseconds period) {
  if (period.count() <= 0) {
    m_poll.stop();
    return;
  }
  // Another setting applied again leaves the countdown running.
  if (m_poll.isActive() && m_poll.intervalAsDuration() == period) return;
  m_poll.start(period);
}

void TServerSession::Open(const QString& host, int port, const QString& password) {
  m_reconnector->Stop();
  m_client.Open(host, port, password);
}

TTicket TServerSession::SendCommand(const QString& command, const TCommandNote& note) {
  const TTicket ticket = m_client.SendCommand(command);
  // A read is never audited, so a run that only reads lists leaves the store closed.
  if (Rcon::IsQuery(command) || !OpenStore()) return ticket;
  m_recorder.Sent(ticket, command);
  m_recorder.Describe(ticket, note);
  return ticket;
}

void TServerSession::PollPlayers() {
  if (!m_client.IsLoggedIn() || m_pollTicket != 0 || !m_store || !m_store->Open()) return;
  // A list on its way is recorded anyway.
  if (m_client.Router().ListArriving(TListKind::Players)) return;
  m_pollTicket = Poll(Rcon::kListPlayers);
}

TTicket TServerSession::Poll(const QString& command) {
  if (!m_client.IsLoggedIn()) return 0;
  const TTicket ticket = m_client.SendCommand(command, TSendPriority::Background);
  if (ticket == 0) return 0;
  m_client.Router().ReadQuietly(ticket);
  m_quietReads.insert(ticket);
  return ticket;
}

void TServerSession::Cache(TListKind kind, const QStringList& lines) {
  m_cache[int(kind)] = {lines, QDateTime::currentDateTimeUtc()};
}

void TServerSession::RecordPlayers(const QStringList& lines) {
  m_listed.clear();
  QList<TSeenPlayer> seen;
  QList<TPlayerFields> players;
  for (const QString& row : PairPlayerLines(lines)) {
    std::optional<TPlayerFields> fields = ParsePlayerRow(row);
    if (!fields) continue;
    m_listed.insert(fields->id, {fields->keyHash, fields->ListedName(), QString()});
    if (!fields->keyHash.isEmpty())
      seen.append({fields->keyHash, fields->ListedName(), fields->address});
    players.append(std::move(*fields));
  }
  if (OpenStore())
    m_recorder.Store()->RecordPlayerList({Address(), QDateTime::currentDateTimeUtc(), seen});
  Q_EMIT PlayersListed(players);
}

TServerSession::TState TServerSession::CurrentState() const {
  if (m_client.IsLoggedIn()) return TState::LoggedIn;
  const TReconnector::TState reconnection = m_reconnector->State();
  if (reconnection == TReconnector::TState::Waiting || reconnection == TReconnector::TState::Trying)
    return TState::Reconnecting;
  if (m_attempt) return TState::Connecting;
  if (reconnection == TReconnector::TState::Stopped) return TState::Stopped;
  if (m_lost) return m_reconnector->Enabled() ? TState::Reconnecting : TState::Stopped;
  return TState::Offline;
}

void TServerSession::UpdateState() {
  const TState state = CurrentState();
  if (state == m_state) return;
  m_state = state;
  Q_EMIT StateChanged(state);
}
