#include "fleet/serverfleet.h"

#include "config/appsettings.h"
#include "rcon/listreply.h"
#include "rcon/maplist.h"
#include "rcon/playerlist.h"
#include "rcon/protocol.h"
#include "rcon/rconconnection.h"

#include <QHash>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace {
// The player limit is read at login and then on every tenth poll: it rarely changes.
constexpr int kMaxPlayersEvery = 10;
// Connects are spread so that the first and the last of several are at least this far apart,
// and never more than kMaxConnectsPerSecond start in one second.
constexpr int kConnectSpreadMs = 1000;
constexpr int kMaxConnectsPerSecond = 4;
// Each poll period is stretched by up to this much at random, so that the polls of many
// servers do not fall in step.
constexpr double kPollJitter = 0.2;

// The rotation's map names by index.
QHash<int, QString> MapNames(const QStringList& rows) {
  QHash<int, QString> names;
  for (const QString& row : rows)
    if (const std::optional<TMapFields> fields = ParseMapRow(row))
      names.insert(fields->index, fields->map);
  return names;
}

int PlayerCount(const QStringList& lines) {
  int count = 0;
  for (const QString& row : PairPlayerLines(lines))
    if (ParsePlayerRow(row)) ++count;
  return count;
}

// A one-value reply ("64\n") as a number; nullopt for anything else (an error text).
std::optional<int> NumberOfReply(QByteArrayView text) {
  bool ok = false;
  const int value = text.toByteArray().trimmed().toInt(&ok);
  return ok ? std::optional<int>(value) : std::nullopt;
}
}  // namespace

struct TServerFleet::TMember {
  int index = 0;
  TSavedConnection connection;
  TServerSession session;
  TServerStatus status;
  QTimer pollTimer;
  // Runs while a poll's command waits for its answer.
  QTimer stallTimer;
  // The poll's commands not answered yet.
  QSet<TTicket> polls;
  TTicket playersTicket = 0;
  TTicket mapTicket = 0;
  TTicket mapsTicket = 0;
  TTicket maxPlayersTicket = 0;
  QHash<int, QString> mapNames;
  bool mapsRead = false;
  int pollCount = 0;
  bool passwordPending = false;
  // Counts Disconnect()s: a password that arrives after one opens nothing.
  int connectRound = 0;
  bool added = false;  // by AddSession(), not saved
};

TServerFleet::TServerFleet(TSharedStore* store, QObject* parent)
    : QObject(parent),
      m_connectSpreadMs(kConnectSpreadMs),
      m_connectsPerSecond(kMaxConnectsPerSecond),
      m_store(store) {
  m_connectTimer.setTimerType(Qt::PreciseTimer);
  connect(&m_connectTimer, &QTimer::timeout, this, &TServerFleet::ConnectNext);
}

TServerFleet::~TServerFleet() = default;

void TServerFleet::Load(TAppSettings& settings) {
  m_connectTimer.stop();
  m_connectQueue.clear();
  m_members.clear();
  if (m_settings) m_settings->disconnect(this);
  m_settings = &settings;
  m_probeTimeoutMs = settings.Integer(TAppSetting::ProbeTimeoutMs);
  connect(&settings, &TAppSettings::Changed, this, [this] {
    m_probeTimeoutMs = m_settings->Integer(TAppSetting::ProbeTimeoutMs);
    for (const auto& member : m_members) ApplySettings(*member);
  });
  const QList<TSavedConnection> saved =
      settings.IsOpen() ? TSavedConnections(settings.Ini()).List() : QList<TSavedConnection>();
  for (const TSavedConnection& connection : saved) Add(connection);
  Q_EMIT SessionsReset();
}

TServerFleet::TMember& TServerFleet::Add(const TSavedConnection& connection) {
  auto member = std::make_unique<TMember>();
  member->index = Count();
  member->connection = connection;
  member->status.name = connection.name;
  member->status.address = ServerAddress(connection.address, connection.port.toInt());
  member->status.group = connection.group;
  Wire(*member);
  m_members.push_back(std::move(member));
  return *m_members.back();
}

void TServerFleet::Wire(TMember& member) {
  TServerSession& session = member.session;
  session.SetName(member.connection.name);
  session.SetStore(m_store);
  session.SetTranscript(m_transcript);
  // A server down when it is first connected is tried again as a lost one is.
  session.Reconnector().SetRetryFailedAttempts(true);
  ApplySettings(member);
  member.pollTimer.setSingleShot(true);
  member.stallTimer.setSingleShot(true);
  TMember* m = &member;
  connect(&member.pollTimer, &QTimer::timeout, &session, [this, m] { Poll(*m); });
  connect(&member.stallTimer, &QTimer::timeout, &session, [this, m] { CheckStall(*m); });
  connect(&session, &TServerSession::StateChanged, &session, [this, m] { OnStateChanged(*m); });
  connect(&session, &TServerSession::LoginRefused, &session, [this, m] {
    m->status.refused = true;
    Refresh(*m);
  });
  connect(&session, &TServerSession::Error, &session, [this, m] { Refresh(*m); });
  connect(&session, &TServerSession::Disconnected, &session, [this, m] { Refresh(*m); });
  connect(&session.Reconnector(), &TReconnector::StateChanged, &session,
          [this, m] { Refresh(*m); });
  connect(&session.Router(), &TReplyRouter::Routed, &session,
          [this, m](const TReply& reply) { OnReply(*m, reply); });
}

void TServerFleet::ApplySettings(TMember& member) {
  if (m_settings) member.session.ApplySettings(*m_settings);
  // The fleet reads the players with the rest of the status; the session's own poll stays off.
  member.session.SetPollSeconds(0);
}

void TServerFleet::ConnectAll() {
  QList<int> all;
  for (int i = 0; i < Count(); ++i) all.append(i);
  ConnectSpread(all);
}

void TServerFleet::ConnectSpread(const QList<int>& indexes) {
  for (const int i : indexes) {
    if (i < 0 || i >= Count()) continue;
    const TServerSession::TState state = m_members[i]->session.State();
    if (state == TServerSession::TState::LoggedIn || state == TServerSession::TState::Connecting ||
        state == TServerSession::TState::Reconnecting || m_members[i]->passwordPending ||
        m_connectQueue.contains(i))
      continue;
    m_connectQueue.append(i);
  }
  if (m_connectQueue.isEmpty() || m_connectTimer.isActive()) return;
  const int gaps = int(m_connectQueue.size()) - 1;
  const int leastGapMs = 1000 / m_connectsPerSecond;
  m_connectTimer.setInterval(gaps == 0 ? 0
                                       : std::clamp(m_connectSpreadMs / gaps, leastGapMs,
                                                    std::max(leastGapMs, m_connectSpreadMs)));
  ConnectNext();
  if (!m_connectQueue.isEmpty()) m_connectTimer.start();
}

void TServerFleet::SetConnectPace(int spreadMs, int perSecond) {
  m_connectSpreadMs = std::max(0, spreadMs);
  m_connectsPerSecond = std::clamp(perSecond, 1, 1000);
}

void TServerFleet::Disconnect(int index) {
  if (index < 0 || index >= Count()) return;
  TMember& member = *m_members[index];
  m_connectQueue.removeAll(index);
  ++member.connectRound;
  member.passwordPending = false;
  member.session.Reconnector().Stop();
  member.session.Close();
  Refresh(member);
}

void TServerFleet::ConnectAtStart() {
  if (Count() >= 2 && m_settings && m_settings->Flag(TAppSetting::FleetConnectAtStart))
    ConnectAll();
}

void TServerFleet::ConnectNext() {
  if (m_connectQueue.isEmpty()) {
    m_connectTimer.stop();
    return;
  }
  Connect(m_connectQueue.takeFirst());
  if (m_connectQueue.isEmpty()) m_connectTimer.stop();
}

void TServerFleet::Connect(int index) {
  if (index < 0 || index >= Count()) return;
  TMember& member = *m_members[index];
  const TServerSession::TState state = member.session.State();
  if (state == TServerSession::TState::LoggedIn || state == TServerSession::TState::Connecting ||
      member.passwordPending)
    return;
  bool ok = false;
  const int port = member.connection.port.toInt(&ok);
  if (!ok || port < 1 || port > 65535) {
    member.status.lastError = u"no valid port"_s;
    Q_EMIT StatusChanged(member.index);
    return;
  }
  member.status.refused = false;
  member.passwordPending = true;
  const QString host = member.connection.address;
  QPointer<TServerSession> session(&member.session);
  TMember* m = &member;
  auto done = [m, session, host, port, round = member.connectRound](const QString& password) {
    // Disconnected since, or Open() came first: the user's own connect stands.
    if (!session || m->connectRound != round || !m->passwordPending) return;
    m->passwordPending = false;
    session->Open(host, port, password);
  };
  if (m_passwordSource)
    m_passwordSource(member.connection, &member.session, done);
  else
    done(member.connection.password);
}

void TServerFleet::Open(int index, const QString& host, int port, const QString& password) {
  if (index < 0 || index >= Count()) return;
  TMember& member = *m_members[index];
  m_connectQueue.removeAll(index);
  member.passwordPending = false;
  member.status.refused = false;
  member.session.Open(host, port, password);
}

int TServerFleet::AddSession(const TSavedConnection& connection) {
  Add(connection).added = true;
  Q_EMIT SessionAdded(Count() - 1);
  return Count() - 1;
}

bool TServerFleet::Added(int index) const {
  return index >= 0 && index < Count() && m_members[index]->added;
}

void TServerFleet::RemoveSession(int index) {
  if (!Added(index)) return;
  m_connectQueue.removeAll(index);
  for (int& queued : m_connectQueue)
    if (queued > index) --queued;
  m_members.erase(m_members.begin() + index);
  for (int i = index; i < Count(); ++i) m_members[i]->index = i;
  Q_EMIT SessionRemoved(index);
}

int TServerFleet::FindAddress(const QString& address) const {
  for (int i = 0; i < Count(); ++i)
    if (m_members[i]->status.address == address) return i;
  return -1;
}

int TServerFleet::Count() const {
  return static_cast<int>(m_members.size());
}

TServerSession& TServerFleet::Session(int index) {
  return m_members.at(index)->session;
}

const TServerStatus& TServerFleet::Status(int index) const {
  return m_members.at(index)->status;
}

const TSavedConnection& TServerFleet::Connection(int index) const {
  return m_members.at(index)->connection;
}

int TServerFleet::Find(const QString& name) const {
  for (int i = 0; i < Count(); ++i)
    if (m_members[i]->connection.name == name) return i;
  return -1;
}

void TServerFleet::SetPasswordSource(TPasswordSource source) {
  m_passwordSource = std::move(source);
}

void TServerFleet::SetTranscript(TRconTranscript* transcript) {
  m_transcript = transcript;
  for (const auto& member : m_members) member->session.SetTranscript(transcript);
}

void TServerFleet::OnStateChanged(TMember& member) {
  if (member.session.State() == TServerSession::TState::LoggedIn) {
    member.status.refused = false;
    member.status.stalled = false;
    member.pollCount = 0;
    // What the polls name the current map from, and the player limit.
    member.mapsRead = false;
    SendPoll(member, Rcon::kListMaps, &member.mapsTicket);
    SendPoll(member, Rcon::kMaxPlayers, &member.maxPlayersTicket);
    // The first status read goes with them: the row and a switch to the server have the
    // players at once, not a poll period later.
    Poll(member, true);
  } else {
    member.pollTimer.stop();
    member.stallTimer.stop();
    member.polls.clear();
    member.status.stalled = false;
  }
  Refresh(member);
}

void TServerFleet::Refresh(TMember& member) {
  TServerStatus& status = member.status;
  status.state = member.session.State();
  status.lastError = member.session.LastError();
  TReconnector& reconnector = member.session.Reconnector();
  status.reconnectAtMs = reconnector.State() == TReconnector::TState::Waiting
                             ? QDateTime::currentMSecsSinceEpoch() + reconnector.RemainingMs()
                             : -1;
  Q_EMIT StatusChanged(member.index);
}

void TServerFleet::SendPoll(TMember& member, const QString& command, TTicket* ticket) {
  *ticket = member.session.Poll(command);
  if (*ticket == 0) return;
  member.polls.insert(*ticket);
  if (!member.stallTimer.isActive() && m_probeTimeoutMs > 0)
    member.stallTimer.start(m_probeTimeoutMs);
}

void TServerFleet::Poll(TMember& member, bool atLogin) {
  if (member.session.State() != TServerSession::TState::LoggedIn) return;
  // One poll at a time: a server still busy with the last one is not asked again.
  if (member.polls.isEmpty() || atLogin) {
    ++member.pollCount;
    if (!member.mapsRead && member.mapsTicket == 0)
      SendPoll(member, Rcon::kListMaps, &member.mapsTicket);
    if (member.pollCount % kMaxPlayersEvery == 0)
      SendPoll(member, Rcon::kMaxPlayers, &member.maxPlayersTicket);
    SendPoll(member, Rcon::kListPlayers, &member.playersTicket);
    SendPoll(member, Rcon::kCurrentMap, &member.mapTicket);
  }
  const int periodMs = m_settings ? m_settings->Integer(TAppSetting::FleetPollSeconds) * 1000 : 0;
  if (periodMs > 0)
    member.pollTimer.start(
        int(periodMs * (1.0 + kPollJitter * QRandomGenerator::global()->generateDouble())));
}

void TServerFleet::CheckStall(TMember& member) {
  if (member.polls.isEmpty() || m_probeTimeoutMs <= 0) return;
  TRconConnection& connection = member.session.Connection();
  // The clock runs from the moment the poll's command went out, not while the user's go first.
  const int waitedMs =
      member.polls.contains(connection.TicketInFlight()) ? connection.InFlightMs() : -1;
  if (waitedMs < 0 || waitedMs < m_probeTimeoutMs) {
    member.stallTimer.start(waitedMs < 0 ? m_probeTimeoutMs : m_probeTimeoutMs - waitedMs);
    return;
  }
  if (member.status.stalled) return;
  member.status.stalled = true;
  Q_EMIT StatusChanged(member.index);
}

void TServerFleet::OnReply(TMember& member, const TReply& reply) {
  TServerStatus& status = member.status;
  // Any answer shows the server is alive again.
  bool changed = status.stalled;
  status.stalled = false;
  if (reply.ticket != 0 && member.polls.remove(reply.ticket)) {
    changed = true;
    if (reply.ticket == member.playersTicket) {
      member.playersTicket = 0;
      TListKind kind;
      if (ListOfReply(reply.command, reply.text, &kind) && kind == TListKind::Players) {
        status.players = PlayerCount(ReplyLines(reply.text));
        status.replyMs = reply.roundTripMs;
        status.dataAt = QDateTime::currentDateTimeUtc();
      }
    } else if (reply.ticket == member.mapTicket) {
      member.mapTicket = 0;
      if (const std::optional<int> index = NumberOfReply(reply.text)) {
        status.map = member.mapNames.value(*index);
        // A map the rotation read at login did not have: the rotation changed since.
        if (*index >= 0 && status.map.isEmpty()) member.mapsRead = false;
        status.dataAt = QDateTime::currentDateTimeUtc();
      }
    } else if (reply.ticket == member.mapsTicket) {
      member.mapsTicket = 0;
      TListKind kind;
      if (ListOfReply(reply.command, reply.text, &kind) && kind == TListKind::Maps) {
        member.mapNames = MapNames(ReplyLines(reply.text));
        member.mapsRead = true;
      }
    } else if (reply.ticket == member.maxPlayersTicket) {
      member.maxPlayersTicket = 0;
      if (const std::optional<int> limit = NumberOfReply(reply.text)) status.maxPlayers = *limit;
    }
    if (member.polls.isEmpty())
      member.stallTimer.stop();
    else if (m_probeTimeoutMs > 0)
      member.stallTimer.start(m_probeTimeoutMs);
  }
  if (changed) Q_EMIT StatusChanged(member.index);
}
