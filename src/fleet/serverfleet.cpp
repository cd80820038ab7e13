/*
 * Keeps a list of server sessions, opens their connections at a limited pace and copies what each
 * session reports into a status for display. Connects of several servers wait in a queue that a
 * timer empties through Connect(), which gets the password, perhaps later, and then opens the
 * session. Session signals lead to Refresh(), which rewrites the status and announces it by index.
 * Indexes are positions in the list, so the queue and the members' own indexes must be corrected
 * whenever a session is removed. A password that arrives late is checked against the member's
 * state before it is used.
 */
#include "fleet/serverfleet.h"

#include "config/appsettings.h"
#include "rcon/rconconnection.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// Connects are spread so that the first and the last of several are at least this far apart,
// and never more than kMaxConnectsPerSecond start in one second.
constexpr int kConnectSpreadMs = 1000;
constexpr int kMaxConnectsPerSecond = 4;
}  // namespace

// One server of the list. Signal handlers and password callbacks keep a pointer to it, so it lives
// behind a unique_ptr: its address stays the same when the vector grows or moves its elements.
struct TServerFleet::TMember {
  // Its position in m_members, sent with StatusChanged; RemoveSession() renumbers it.
  int index = 0;
  TSavedConnection connection;
  TServerSession session;
  TServerStatus status;
  // True from Connect() until the password arrives; Open() and Disconnect() clear it to call the
  // waiting connect off.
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
  // A coarse timer may fire about 5% early, which could put more connects in a second than
  // allowed.
  m_connectTimer.setTimerType(Qt::PreciseTimer);
  connect(&m_connectTimer, &QTimer::timeout, this, &TServerFleet::ConnectNext);
}

TServerFleet::~TServerFleet() = default;

void TServerFleet::Load(TAppSettings& settings) {
  // The queue holds indexes into the old list, so it goes before the members do.
  m_connectTimer.stop();
  m_connectQueue.clear();
  m_members.clear();
  // Without this, loading the same settings again would leave two handlers for each change.
  if (m_settings) m_settings->disconnect(this);
  m_settings = &settings;
  connect(&settings, &TAppSettings::Changed, this, [this] {
    for (const auto& member : m_members) ApplySettings(*member);
  });
  // Settings that are not open give an empty list; SessionsReset is still sent.
  const QList<TSavedConnection> saved =
      settings.IsOpen() ? TSavedConnections(settings.Ini()).List() : QList<TSavedConnection>();
  for (const TSavedConnection& connection : saved) Add(connection);
  Q_EMIT SessionsReset();
}

TServerFleet::TMember& TServerFleet::Add(const TSavedConnection& connection) {
  auto member = std::make_unique<TMember>();
  // Count() before the push is the position the member is about to get.
  member->index = Count();
  member->connection = connection;
  member->status.name = connection.name;
  member->status.address = ServerAddress(connection.address, connection.port.toInt());
  member->status.group = connection.group;
  Wire(*member);
  m_members.push_back(std::move(member));
  return *m_members.back();
}

// Sets a session up and ties its signals to the member's status. The session is the context of
// each connection, so the handlers end with it and never see a deleted member.
void TServerFleet::Wire(TMember& member) {
  TServerSession& session = member.session;
  session.SetName(member.connection.name);
  session.SetStore(m_store);
  session.SetTranscript(m_transcript);
  // The first status read goes with the login: the row and a switch to the server have the
  // players at once, not a poll period later.
  session.SetPollAtLogin(true);
  // A server down when it is first connected is tried again as a lost one is.
  session.Reconnector().SetRetryFailedAttempts(true);
  ApplySettings(member);
  TMember* m = &member;
  connect(&session, &TServerSession::StateChanged, &session, [this, m] { OnStateChanged(*m); });
  connect(&session, &TServerSession::StatusPolled, &session, [this, m] { Refresh(*m); });
  connect(&session, &TServerSession::LoginRefused, &session, [this, m] {
    // Kept outside the session's own state: it stays set until a login, Connect() or Open() clears
    // it.
    m->status.refused = true;
    Refresh(*m);
  });
  connect(&session, &TServerSession::Error, &session, [this, m] { Refresh(*m); });
  connect(&session, &TServerSession::Disconnected, &session, [this, m] { Refresh(*m); });
  connect(&session.Reconnector(), &TReconnector::StateChanged, &session,
          [this, m] { Refresh(*m); });
}

void TServerFleet::ApplySettings(TMember& member) {
  // A session added before the first Load() has no settings to follow yet.
  if (!m_settings) return;
  member.session.ApplySettings(*m_settings);
  member.session.SetPollSeconds(m_settings->Integer(TAppSetting::FleetPollSeconds));
}

void TServerFleet::ConnectAll() {
  QList<int> all;
  for (int i = 0; i < Count(); ++i) all.append(i);
  ConnectSpread(all);
}

void TServerFleet::ConnectSpread(const QList<int>& indexes) {
  for (const int i : indexes) {
    // Bad indexes are skipped, as are sessions that are connected, already trying, waiting for a
    // password or queued, so asking twice gives one connect. A reconnecting session is left to its
    // own timing.
    if (i < 0 || i >= Count()) continue;
    const TServerSession::TState state = m_members[i]->session.State();
    if (state == TServerSession::TState::LoggedIn || state == TServerSession::TState::Connecting ||
        state == TServerSession::TState::Reconnecting || m_members[i]->passwordPending ||
        m_connectQueue.contains(i))
      continue;
    m_connectQueue.append(i);
  }
  // While the timer runs, new entries wait behind the others at the pace already set.
  if (m_connectQueue.isEmpty() || m_connectTimer.isActive()) return;
  const int gaps = int(m_connectQueue.size()) - 1;
  const int leastGapMs = 1000 / m_connectsPerSecond;
  // By default the spread is 1000 ms and the least gap 1000 / 4 = 250 ms. Three servers have two
  // gaps of 500 ms; eleven would have gaps of 100 ms, which are raised to 250, so they take 2.5 s.
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow. A single server has no gap to divide by.
  m_connectTimer.setInterval(gaps == 0 ? 0
                                       : std::clamp(m_connectSpreadMs / gaps, leastGapMs,
                                                    std::max(leastGapMs, m_connectSpreadMs)));
  // The first connects at once; the timer serves the rest.
  ConnectNext();
  if (!m_connectQueue.isEmpty()) m_connectTimer.start();
}

void TServerFleet::SetConnectPace(int spreadMs, int perSecond) {
  m_connectSpreadMs = std::max(0, spreadMs);
  // From 1 to 1000 a second, 1000 / perSecond stays a gap of at least 1 ms and never divides by
  // zero.
  m_connectsPerSecond = std::clamp(perSecond, 1, 1000);
}

void TServerFleet::Disconnect(int index) {
  if (index < 0 || index >= Count()) return;
  TMember& member = *m_members[index];
  m_connectQueue.removeAll(index);
  // The flag alone would not do: after Disconnect() and a new Connect() it is set again, and the
  // first request's password would pass. That request carries the old round and is turned away.
  ++member.connectRound;
  member.passwordPending = false;
  // Stopped before the close, so that the reconnector doesn't take the close for a lost
  // connection.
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
  // Stopped with the last entry, so the next ConnectSpread() finds the timer idle and works out a
  // new interval.
  if (m_connectQueue.isEmpty()) m_connectTimer.stop();
}

// Unlike ConnectSpread(), this goes ahead for a session that is waiting to reconnect.
void TServerFleet::Connect(int index) {
  if (index < 0 || index >= Count()) return;
  TMember& member = *m_members[index];
  const TServerSession::TState state = member.session.State();
  if (state == TServerSession::TState::LoggedIn || state == TServerSession::TState::Connecting ||
      member.passwordPending)
    return;
  bool ok = false;
  const int port = member.connection.port.toInt(&ok);
  // The port is saved as text: an empty one, "abc" or 70000 ends here with an error in the status,
  // before a password is asked for.
  if (!ok || port < 1 || port > 65535) {
    member.status.lastError = u"no valid port"_s;
    Q_EMIT StatusChanged(member.index);
    return;
  }
  member.status.refused = false;
  // Set before the source is called, since it may call done at once and done gives up when the
  // flag is not set.
  member.passwordPending = true;
  const QString host = member.connection.address;
  // The session is part of the member, so a null pointer here means that m is gone as well. That
  // is why done tests the session before it touches m.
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
  // A password still on its way finds the flag cleared and opens nothing.
  member.passwordPending = false;
  member.status.refused = false;
  member.session.Open(host, port, password);
}

int TServerFleet::AddSession(const TSavedConnection& connection) {
  // Marked before the signal, so that a receiver asking Added() gets the right answer.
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
  // Indexes behind the removed one move down with the list: with 1, 3 and 4 queued, removing 3
  // leaves 1 and 3, the latter being the former 4.
  for (int& queued : m_connectQueue)
    if (queued > index) --queued;
  m_members.erase(m_members.begin() + index);
  // Renumbered before the signal, so that the members and the list agree when receivers look.
  for (int i = index; i < Count(); ++i) m_members[i]->index = i;
  Q_EMIT SessionRemoved(index);
}

// Compares the whole text exactly; when two sessions share an address, the first is found.
int TServerFleet::FindAddress(const QString& address) const {
  for (int i = 0; i < Count(); ++i)
    if (m_members[i]->status.address == address) return i;
  return -1;
}

int TServerFleet::Count() const {
  return static_cast<int>(m_members.size());
}

TServerSession& TServerFleet::Session(int index) {
  // at() throws for an index outside the list, where Connect() and Disconnect() ignore it. Callers
  // must check against Count().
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
  // The pointer is also kept, so that Wire() can hand it to sessions made later.
  for (const auto& member : m_members) member->session.SetTranscript(transcript);
}

void TServerFleet::OnStateChanged(TMember& member) {
  // Any login proves the password good, also one the reconnector made.
  if (member.session.State() == TServerSession::TState::LoggedIn) member.status.refused = false;
  Refresh(member);
}

// Copies the session's present state into the status. Name, address, group and the refused flag
// are not touched, as they are set elsewhere.
void TServerFleet::Refresh(TMember& member) {
  TServerStatus& status = member.status;
  status.state = member.session.State();
  status.lastError = member.session.LastError();
  TReconnector& reconnector = member.session.Reconnector();
  // The remaining wait becomes a clock time, so a display can count down without further signals:
  // 15000 ms left at 1000000 gives 1015000.
  status.reconnectAtMs = reconnector.State() == TReconnector::TState::Waiting
                             ? QDateTime::currentMSecsSinceEpoch() + reconnector.RemainingMs()
                             : -1;
  const TServerSession::TPolledStatus& polled = member.session.Polled();
  status.stalled = polled.stalled;
  status.players = polled.players;
  status.maxPlayers = polled.maxPlayers;
  status.map = polled.map;
  status.replyMs = polled.replyMs;
  status.dataAt = polled.at;
  // Sent without comparing old and new values, so receivers must expect repeats.
  Q_EMIT StatusChanged(member.index);
}
