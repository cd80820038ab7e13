/*
 * Runs the session with one server: it passes the client's events on as signals, polls the server,
 * caches its lists, records players and commands in the store, and derives one state from client
 * and reconnection. A timer tick goes through OnPollDue to PollStatus, which sends background
 * reads. Their replies come back through the router's Routed handler, which records a player list
 * first and then lets OnPollReply update the polled status. Ticket members that are not 0 mark
 * reads still waiting; EndPoll resets those of the status poll at login, disconnection and loss.
 */
#include "session/serversession.h"

#include "config/appsettings.h"
#include "rcon/listreply.h"
#include "rcon/maplist.h"
#include "rcon/playerlist.h"
#include "rcon/protocol.h"
#include "rcon/socketerrors.h"
#include "store/playerstore.h"
#include "store/sharedstore.h"

#include <chrono>
#include <optional>

using namespace Qt::StringLiterals;

namespace {
// The player limit is read on a login's first poll and then on every tenth: it rarely changes.
constexpr int kMaxPlayersEvery = 10;

// The rotation's map names by index.
QHash<int, QString> MapNames(const QStringList& rows) {
  QHash<int, QString> names;
  // Rows that do not parse are skipped, and a repeated index keeps the later name.
  for (const QString& row : rows)
    if (const std::optional<TMapFields> fields = ParseMapRow(row))
      names.insert(fields->index, fields->map);
  return names;
}

// A one-value reply ("64\n") as a number; nullopt for anything else (an error text).
std::optional<int> NumberOfReply(QByteArrayView text) {
  bool ok = false;
  const int value = text.toByteArray().trimmed().toInt(&ok);
  return ok ? std::optional<int>(value) : std::nullopt;
}
}  // namespace

TServerSession::TServerSession(QObject* parent) : QObject(parent) {
  // Searches the last player list read. An ID that is not on it gives an empty note, and the audit
  // entry then names no player.
  m_recorder.SetPlayerLookup([this](int id) {
    for (const TPlayerFields& player : std::as_const(m_players))
      if (player.id == id) return TCommandNote{player.keyHash, player.ListedName(), QString()};
    return TCommandNote();
  });
  // The client's events go on to the front end before the reconnection hears of them.
  connect(&m_client, &TRconClient::Connecting, this, [this] {
    m_attempt = true;
    m_lost = false;
    m_recorder.SetServer(Address());
    // Another address drops the lists, players and status of the previous server, after its
    // sightings have been closed. Reconnecting to the same address keeps them.
    if (Address() != m_cachedAddress) {
      EndSightings();
      for (TCachedList& list : m_cache) list = {};
      m_players.clear();
      m_polled = {};
      m_cachedAddress = Address();
    }
    Q_EMIT Connecting();
    UpdateState();
  });
  connect(&m_client, &TRconClient::Connected, this, &TServerSession::Connected);
  connect(&m_client, &TRconClient::LoggedIn, this, [this] {
    m_attempt = false;
    m_unreachable = false;
    m_lastError.clear();
    Q_EMIT LoggedIn();
    UpdateState();
    // The polls of a login keep its time: servers logged in to one after another are polled
    // one after another.
    EndPoll();
    m_pollCount = 0;
    m_mapsRead = false;
    if (m_poll.isActive()) m_poll.start();
    if (m_pollAtLogin) PollStatus();
  });
  connect(&m_client, &TRconClient::LoginRefused, this, [this] {
    m_attempt = false;
    m_unreachable = true;
    m_lastError = u"login refused"_s;
    Q_EMIT LoginRefused();
    UpdateState();
  });
  connect(&m_client, &TRconClient::Disconnected, this, [this] {
    // m_state still holds the state before this event, since UpdateState runs last. That tells the
    // loss of a logged-in connection from an attempt that failed.
    m_attempt = false;
    // The reconnection decides a moment later what comes of a loss; until then it is one.
    m_lost = m_state == TState::LoggedIn && !m_client.Connection().ClosedHere();
    if (!m_client.Connection().ClosedHere()) m_unreachable = true;
    // A peer's close gives no error of its own; the loss still says what happened.
    if (m_lost && m_lastError.isEmpty()) m_lastError = u"the server closed the connection"_s;
    EndPoll();
    EndSightings();
    Q_EMIT Disconnected();
    UpdateState();
  });
  connect(&m_client, &TRconClient::Error, this, [this](int wsaNumber) {
    // An error of a connection that is up ends it, and its disconnect follows.
    m_attempt = m_client.Active();
    m_unreachable = true;
    m_lastError = WsaErrorText(wsaNumber) + u" (error "_s + QString::number(wsaNumber) + u')';
    Q_EMIT Error(wsaNumber);
    UpdateState();
  });
  // The Disconnected handler fills in its own text only when m_lastError is empty, so this more
  // exact one survives it.
  connect(&m_client.Connection(), &TRconConnection::LinkDead, this,
          [this] { m_lastError = u"the server stopped answering"_s; });
  connect(&m_client.Connection(), &TRconConnection::ReplyReceived, this,
          [this] { m_lastReplyAt = QDateTime::currentDateTimeUtc(); });

  TReplyRouter& router = m_client.Router();
  connect(&router, &TReplyRouter::ListReplaced, this,
          [this](TListKind kind, const QStringList& lines) {
            Cache(kind, lines);
            if (kind != TListKind::Players) return;
            RecordPlayers(lines);
            Q_EMIT StatusPolled();
          });
  // StatusPolled goes out at most once per reply here: when the reply ends a stall, brings a
  // player list read quietly, or answers a command of the poll.
  connect(&router, &TReplyRouter::Routed, this, [this](const TReply& reply) {
    // Any answer shows the server is alive again.
    bool polled = std::exchange(m_polled.stalled, false);
    if (reply.ticket != 0 && m_quietReads.remove(reply.ticket)) {
      // Cleared before RecordPlayers emits PlayersListed, so a listener that calls PollPlayers is
      // not held back by the read that has just ended.
      if (reply.ticket == m_playersReadTicket) m_playersReadTicket = 0;
      TListKind kind;
      if (ListOfReply(reply.command, reply.text, &kind)) {
        const QStringList lines = ReplyLines(reply.text);
        Cache(kind, lines);
        if (kind == TListKind::Players) {
          RecordPlayers(lines);
          polled = true;
        }
      }
    }
    // The ticket leaves the set before OnPollReply runs, because that method takes an empty set as
    // the end of the poll.
    if (reply.ticket != 0 && m_pollTickets.remove(reply.ticket)) {
      OnPollReply(reply);
      polled = true;
    }
    if (polled) Q_EMIT StatusPolled();
    // The recorder sees all routed replies and ignores those whose ticket it does not hold.
    m_recorder.OnReply(reply);
  });
  connect(&router, &TReplyRouter::ConnectionLost, this, [this] {
    // No reply can come for these tickets any more. Left set, they would keep later polls from
    // being sent.
    m_playersReadTicket = 0;
    m_quietReads.clear();
    EndPoll();
    m_recorder.OnConnectionLost();
  });
  connect(&m_poll, &QTimer::timeout, this, &TServerSession::OnPollDue);
  m_stallTimer.setSingleShot(true);
  connect(&m_stallTimer, &QTimer::timeout, this, &TServerSession::CheckStall);

  // Qt calls slots in the order they were connected, so whatever the reconnector connects to the
  // client runs after the handlers above.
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

TServerSession::~TServerSession() {
  // The players of the last list were seen until now, as far as anyone knows.
  EndSightings();
}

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
  // Opening is tried again on later calls until it yields a store, which the recorder then keeps.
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
  // Widened before the multiplication: 3,000,000 seconds are 3,000,000,000 ms, more than a 32-bit
  // int holds. Negative settings count as 0.
  SetSeenEveryMs(qint64(std::max(0, settings.Integer(TAppSetting::StoreSeenEverySeconds))) * 1000);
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
  // -5 becomes 0, which stops the polling; 100000 becomes 86400, one day.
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
  // Stopped first, so a pending reconnection does not compete with the connection opened here.
  m_reconnector->Stop();
  m_client.Open(host, port, password);
}

void TServerSession::Close() {
  m_client.Close();
  // With the flag down, OnPollDue reports no failed polls for a server that was closed on purpose.
  m_unreachable = false;
}

TTicket TServerSession::SendCommand(const QString& command, const TCommandNote& note) {
  const TTicket ticket = m_client.SendCommand(command);
  // A read is never audited, so a run that only reads lists leaves the store closed.
  if (Rcon::IsQuery(command) || !OpenStore()) return ticket;
  // Sent has to precede Describe, which can only add to an entry that is already waiting.
  m_recorder.Sent(ticket, command);
  m_recorder.Describe(ticket, note);
  return ticket;
}

void TServerSession::OnPollDue() {
  if (m_client.IsLoggedIn()) return PollStatus();
  // An attempt on its way is not a failure yet; a server we closed or never tried is not down.
  if (!m_unreachable || State() == TState::Connecting) return;
  // Counts on from tick to tick, so listeners get 1, 2, 3, until RecordPlayers sets it back to 0.
  ++m_failedPolls;
  Q_EMIT PollFailed(m_failedPolls);
}

void TServerSession::PollStatus() {
  // One poll at a time: a server still busy with the last one is not asked again.
  if (!m_client.IsLoggedIn() || !m_pollTickets.isEmpty()) return;
  ++m_pollCount;
  // Asked ahead of the current map, whose reply is just an index that needs these names. Once
  // read, the rotation is not asked for again until m_mapsRead is cleared.
  if (!m_mapsRead && m_mapsTicket == 0) SendPoll(Rcon::kListMaps, &m_mapsTicket);
  // The count starts at 0 on login and is raised first, so polls 1, 11 and 21 ask for the limit.
  if (m_pollCount % kMaxPlayersEvery == 1) SendPoll(Rcon::kMaxPlayers, &m_maxPlayersTicket);
  // A list on its way is recorded anyway.
  if (m_playersReadTicket == 0 && !m_client.Router().ListArriving(TListKind::Players))
    SendPoll(Rcon::kListPlayers, &m_playersTicket);
  SendPoll(Rcon::kCurrentMap, &m_mapTicket);
}

void TServerSession::PollPlayers() {
  // One player list at a time, whether this method, the status poll or someone else asked for it.
  // This read stays out of m_pollTickets, so it neither blocks PollStatus nor counts as a stall.
  if (!m_client.IsLoggedIn() || m_playersReadTicket != 0 || m_playersTicket != 0) return;
  if (m_client.Router().ListArriving(TListKind::Players)) return;
  m_playersReadTicket = Poll(Rcon::kListPlayers);
}

TTicket TServerSession::Poll(const QString& command) {
  if (!m_client.IsLoggedIn()) return 0;
  const TTicket ticket = m_client.SendCommand(command, TSendPriority::Background);
  if (ticket == 0) return 0;
  m_client.Router().ReadQuietly(ticket);
  m_quietReads.insert(ticket);
  return ticket;
}

// Leaves 0 in the caller's ticket when nothing was sent, so a later poll can ask again. The
// commands of one poll share a countdown, started by the first of them.
void TServerSession::SendPoll(const QString& command, TTicket* ticket) {
  *ticket = Poll(command);
  if (*ticket == 0) return;
  m_pollTickets.insert(*ticket);
  const int probeTimeoutMs = m_client.Connection().ProbeTimeoutMs();
  if (!m_stallTimer.isActive() && probeTimeoutMs > 0) m_stallTimer.start(probeTimeoutMs);
}

void TServerSession::OnPollReply(const TReply& reply) {
  // The list itself was recorded by the Routed handler already; what is left is the round trip
  // time, taken only from a reply that really is a player list.
  if (reply.ticket == m_playersTicket) {
    m_playersTicket = 0;
    TListKind kind;
    if (ListOfReply(reply.command, reply.text, &kind) && kind == TListKind::Players)
      m_polled.replyMs = reply.roundTripMs;
  } else if (reply.ticket == m_mapTicket) {
    m_mapTicket = 0;
    if (const std::optional<int> index = NumberOfReply(reply.text)) {
      // With names for 0 to 4, index 5 gives an empty name and clears m_mapsRead, so the next poll
      // reads the rotation again. A negative index also gives an empty name but causes no new
      // read.
      m_polled.map = m_mapNames.value(*index);
      // A map the rotation read at login did not have: the rotation changed since.
      if (*index >= 0 && m_polled.map.isEmpty()) m_mapsRead = false;
      m_polled.at = QDateTime::currentDateTimeUtc();
    }
  } else if (reply.ticket == m_mapsTicket) {
    m_mapsTicket = 0;
    TListKind kind;
    if (ListOfReply(reply.command, reply.text, &kind) && kind == TListKind::Maps) {
      m_mapNames = MapNames(ReplyLines(reply.text));
      m_mapsRead = true;
    }
  } else if (reply.ticket == m_maxPlayersTicket) {
    m_maxPlayersTicket = 0;
    if (const std::optional<int> limit = NumberOfReply(reply.text)) m_polled.maxPlayers = *limit;
  }
  const int probeTimeoutMs = m_client.Connection().ProbeTimeoutMs();
  // The commands still open get a fresh countdown after an answer; the last answer stops it.
  if (m_pollTickets.isEmpty())
    m_stallTimer.stop();
  else if (probeTimeoutMs > 0)
    m_stallTimer.start(probeTimeoutMs);
}

void TServerSession::CheckStall() {
  const int probeTimeoutMs = m_client.Connection().ProbeTimeoutMs();
  if (m_pollTickets.isEmpty() || probeTimeoutMs <= 0) return;
  TRconConnection& connection = m_client.Connection();
  // The clock runs from the moment the poll's command went out, not while the user's go first.
  const int waitedMs =
      m_pollTickets.contains(connection.TicketInFlight()) ? connection.InFlightMs() : -1;
  // waitedMs is -1 while no poll command is in flight, and the full time is then set again. With a
  // timeout of 5000 ms and 3200 ms waited, the next check comes after 1800 ms.
  if (waitedMs < 0 || waitedMs < probeTimeoutMs) {
    m_stallTimer.start(waitedMs < 0 ? probeTimeoutMs : probeTimeoutMs - waitedMs);
    return;
  }
  // One signal per stall. The timer is not restarted here; the next routed reply clears the flag.
  if (m_polled.stalled) return;
  m_polled.stalled = true;
  Q_EMIT StatusPolled();
}

void TServerSession::EndPoll() {
  m_pollTickets.clear();
  m_playersTicket = m_mapTicket = m_mapsTicket = m_maxPlayersTicket = 0;
  m_stallTimer.stop();
  m_polled.stalled = false;
}

void TServerSession::Cache(TListKind kind, const QStringList& lines) {
  m_cache[int(kind)] = {lines, QDateTime::currentDateTimeUtc()};
}

void TServerSession::RecordPlayers(const QStringList& lines) {
  // Replaced before anything is recorded or signalled, so the recorder's lookup already finds the
  // new players.
  m_players = ParsePlayerList(lines);
  const QDateTime now = QDateTime::currentDateTimeUtc();
  m_polled.players = int(m_players.size());
  m_polled.at = now;
  m_failedPolls = 0;
  if (OpenStore()) {
    QList<TSeenPlayer> seen;
    seen.reserve(m_players.size());
    // Players without a key hash count in m_polled.players but are left out of the sightings.
    for (const TPlayerFields& fields : std::as_const(m_players))
      if (!fields.keyHash.isEmpty())
        seen.append({fields.keyHash, fields.ListedName(), fields.address});
    Record(m_sightings.Take({Address(), now, seen}));
  }
  Q_EMIT PlayersListed(m_players);
}

void TServerSession::Record(const QList<TPlayerListSeen>& lists) {
  TPlayerStore* store = m_recorder.Store();
  if (!store) return;
  for (const TPlayerListSeen& list : lists) store->RecordPlayerList(list);
}

void TServerSession::EndSightings() {
  // The sightings are ended even when no store can be opened, and the store is opened only if
  // there is something to write.
  const QList<TPlayerListSeen> last = m_sightings.End();
  if (!last.isEmpty() && OpenStore()) Record(last);
}

TServerSession::TState TServerSession::CurrentState() const {
  // The order decides. A retry also sets m_attempt, but the reconnection is asked first, so it
  // shows as Reconnecting and not as Connecting. m_lost bridges the moment between a loss and the
  // reconnection's decision.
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
  // Set before the signal, so a slot that leads back here with the state unchanged does not cause
  // a second one.
  m_state = state;
  Q_EMIT StateChanged(state);
}
