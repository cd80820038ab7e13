#include "fleet/currentserver.h"

#include "fleet/serverfleet.h"
#include "rcon/rconconnection.h"
#include "rcon/replyrouter.h"
#include "rcon/socketerrors.h"
#include "session/serversession.h"
#include "uisupport/maincontext.h"

#include <QTimer>

using namespace Qt::StringLiterals;

// Re-emits the router it follows. Its signals are its own, so a switch can also end what the
// last server owed the tabs and hand them the next one's lists.
class TRelayRouter : public TReplyRouter {
  Q_OBJECT

 public:
  using TReplyRouter::TReplyRouter;

  // From now on what `from` says, and nothing more of the router followed before.
  void Follow(TReplyRouter& from) {
    for (const QMetaObject::Connection& link : std::as_const(m_links)) disconnect(link);
    m_links = {
        connect(&from, &TReplyRouter::LoginFailed, this, &TReplyRouter::LoginFailed),
        connect(&from, &TReplyRouter::LoginSucceeded, this, &TReplyRouter::LoginSucceeded),
        connect(&from, &TReplyRouter::UnknownCommand, this, &TReplyRouter::UnknownCommand),
        connect(&from, &TReplyRouter::ListStarted, this, &TReplyRouter::ListStarted),
        connect(&from, &TReplyRouter::ListReplaced, this, &TReplyRouter::ListReplaced),
        connect(&from, &TReplyRouter::ListFinished, this, &TReplyRouter::ListFinished),
        connect(&from, &TReplyRouter::Routed, this, &TReplyRouter::Routed),
        connect(&from, &TReplyRouter::ConnectionLost, this, &TReplyRouter::ConnectionLost),
    };
  }
  void ShowList(TListKind kind, const QStringList& lines) { Q_EMIT ListReplaced(kind, lines); }
  void EndList(TListKind kind) { Q_EMIT ListFinished(kind); }
  void EndConnection() { Q_EMIT ConnectionLost(); }

 private:
  QList<QMetaObject::Connection> m_links;
};

namespace {
constexpr TListKind kLists[] = {TListKind::Players, TListKind::Bans, TListKind::Maps};

void AppendBounded(QStringList& log, const QString& line) {
  log.append(line);
  if (log.size() > TCurrentServer::kLogLines) log.remove(0, log.size() - TCurrentServer::kLogLines);
}
}  // namespace

TCurrentServer::TCurrentServer(TServerSession& own, QObject* parent)
    : QObject(parent), m_own(own), m_current(&own), m_relay(std::make_unique<TRelayRouter>()) {
  Wire(own);
  m_relay->Follow(own.Router());
  // The session has cached the list by the time the relay passes it on.
  connect(m_relay.get(), &TReplyRouter::ListReplaced, this, [this](TListKind kind) {
    if (kind == TListKind::Players)
      m_views[m_current].playersAt = m_current->CachedList(TListKind::Players).at;
  });
}

TCurrentServer::~TCurrentServer() = default;

TReplyRouter& TCurrentServer::Router() {
  return *m_relay;
}

void TCurrentServer::Wire(TServerSession& session) {
  TServerSession* s = &session;
  m_views[s];
  connect(s, &TServerSession::Connecting, this, [this, s] {
    const QString text = u"Connecting to "_s + s->Connection().Host();
    SetStatusText(*s, text);
    AppendLog(*s, text);
  });
  // The status poll's lists are read quietly: the current server's Players tab shows each
  // one it has not shown yet. Queued, so a list the tabs asked for has passed the relay by then.
  connect(
      s, &TServerSession::PlayersListed, this,
      [this, s] {
        const TServerSession::TCachedList& players = s->CachedList(TListKind::Players);
        if (IsCurrent(*s) && players.at.isValid() && players.at != m_views[s].playersAt)
          m_relay->ShowList(TListKind::Players, players.lines);
      },
      Qt::QueuedConnection);
  connect(s, &TServerSession::Connected, this, [this, s] {
    if (IsCurrent(*s)) Q_EMIT Connected();
  });
  connect(s, &TServerSession::Disconnected, this, [this, s] {
    if (IsCurrent(*s)) Q_EMIT Disconnected();
    SetStatusText(*s, u"Disconnected"_s);
    AppendLog(*s, u"Disconnected..."_s);
  });
  connect(s, &TServerSession::Error, this, [this, s](int wsaNumber) {
    AppendLog(*s, u"error "_s + QString::number(wsaNumber));
    if (wsaNumber == kWsaTimedOut)
      AppendLog(*s,
                u"Connection timed out. Make sure the IP address and port number are correct."_s);
  });
  connect(&s->Client(), &TRconClient::SeedReceived, this, [this, s](const QString& seed) {
    if (IsCurrent(*s)) m_digestSeed = seed;
  });
  connect(&s->Client(), &TRconClient::LoginNotSent, this,
          [this, s] { AppendLog(*s, TMainContext::kNotConnected); });
  connect(&s->Connection(), &TRconConnection::ReplyTooLong, this, [this, s](qsizetype limit) {
    AppendLog(*s, u"The server sent over "_s + QString::number(limit / (1024 * 1024)) +
                      u" MB without ending its reply, disconnecting..."_s);
  });
  connect(&s->Connection(), &TRconConnection::LinkDead, this,
          [this, s] { AppendLog(*s, u"The server stopped answering, disconnecting..."_s); });
  // The client closes a refused connection right after this line.
  connect(s, &TServerSession::LoginRefused, this,
          [this, s] { AppendLog(*s, u"Authentication Failed"_s); });
  connect(s, &TServerSession::LoggedIn, this, [this, s] {
    AppendLog(*s, u"Authentication successful"_s);
    SetStatusText(*s, u"Connected to "_s + s->Connection().Host());
  });
  connect(s, &TServerSession::Notice, this,
          [this, s](const QString& line) { AppendLog(*s, line); });
  connect(s, &TServerSession::Reconnected, this, [this, s] {
    if (IsCurrent(*s)) Q_EMIT Reconnected();
  });
  // A failed try leaves "Connecting to ..." behind; between tries the program is offline.
  connect(&s->Reconnector(), &TReconnector::StateChanged, this, [this, s] {
    if (s->Reconnector().State() == TReconnector::TState::Waiting)
      SetStatusText(*s, u"Disconnected"_s);
  });
}

void TCurrentServer::Follow(TServerFleet& fleet) {
  m_fleet = &fleet;
  const QStringList before = m_views.value(&m_own).log;
  for (int i = 0; i < fleet.Count(); ++i) {
    Wire(fleet.Session(i));
    m_views[&fleet.Session(i)].log = before;
  }
  connect(&fleet, &TServerFleet::SessionAdded, this,
          [this](int index) { Wire(m_fleet->Session(index)); });
}

void TCurrentServer::SetCurrent(TServerSession& session) {
  if (IsCurrent(session)) return;
  // What the last server still owes the tabs never reaches them: its lists end, its
  // sequences stop and its typed lines are forgotten, as on a lost connection.
  for (TListKind kind : kLists)
    if (m_current->Router().ListArriving(kind)) m_relay->EndList(kind);
  m_relay->EndConnection();
  m_current = &session;
  m_relay->Follow(session.Router());
  for (TListKind kind : kLists) m_relay->ShowList(kind, session.CachedList(kind).lines);
  m_views[m_current].playersAt = session.CachedList(TListKind::Players).at;
  Q_EMIT CurrentChanged();
}

void TCurrentServer::SetCurrentIndex(int fleetIndex) {
  SetCurrent(m_fleet->Session(fleetIndex));
}

bool TCurrentServer::Open(const QString& name, const QString& host, int port,
                          const QString& password) {
  // A server of the fleet, by its saved name or its address, is never connected twice.
  const QString address = ::ServerAddress(host, port);
  int index = name.isEmpty() ? -1 : m_fleet->Find(name);
  if (index < 0) index = m_fleet->FindAddress(address);
  if (index < 0)
    index = m_fleet->AddSession(
        {name.isEmpty() ? address : name, host, QString::number(port), password, {}});
  TServerSession& session = m_fleet->Session(index);
  SetCurrent(session);
  switch (session.State()) {
    case TServerSession::TState::LoggedIn:
      return false;
    case TServerSession::TState::Connecting:
      return true;
    default:
      m_fleet->Open(index, host, port, password);
      return true;
  }
}

void TCurrentServer::Close() {
  TServerSession* closing = m_current;
  closing->Close();
  // A server the user connected to without saving it leaves the fleet once closed.
  if (m_fleet && m_fleet->Added(FleetIndexOf(closing)))
    QTimer::singleShot(0, this, [this, closing] { RemoveAdded(closing); });
}

void TCurrentServer::RemoveAdded(TServerSession* session) {
  // Gone already, or connected again meanwhile: nothing to do.
  const int index = FleetIndexOf(session);
  if (!m_fleet->Added(index) || session->State() != TServerSession::TState::Offline) return;
  if (IsCurrent(*session)) {
    const auto listed = [this](int n) { return m_viewOrder ? m_viewOrder(n) : -1; };
    int next = listed(0);
    if (next == index) next = listed(1);
    SetCurrent(next >= 0 ? m_fleet->Session(next) : m_own);
  }
  m_views.remove(session);
  m_fleet->RemoveSession(index);
}

int TCurrentServer::FleetIndexOf(const TServerSession* session) const {
  for (int i = 0; m_fleet && i < m_fleet->Count(); ++i)
    if (&m_fleet->Session(i) == session) return i;
  return -1;
}

void TCurrentServer::AppendLog(TServerSession& session, const QString& line) {
  AppendBounded(m_views[&session].log, line);
  if (IsCurrent(session)) Q_EMIT LogAppended(line);
}

void TCurrentServer::AppendNotice(const QString& line) {
  for (auto view = m_views.begin(); view != m_views.end(); ++view)
    if (view.key() != m_current) AppendBounded(view->log, line);
  AppendLog(*m_current, line);
}

void TCurrentServer::SetStatusText(TServerSession& session, const QString& text) {
  m_views[&session].status = text;
  if (IsCurrent(session)) Q_EMIT StatusTextChanged(text);
}

void TCurrentServer::KeepSettings(const TSettingsCatalogue::TValues& values) {
  TView& view = m_views[m_current];
  view.settings = values;
  view.settingsAt = QDateTime::currentDateTimeUtc();
}

std::optional<TSettingsCatalogue::TValues> TCurrentServer::KeptSettings() const {
  const TView view = m_views.value(m_current);
  if (!view.settingsAt.isValid()) return std::nullopt;
  return view.settings;
}

bool TCurrentServer::Stale(const QDateTime& at) const {
  return !at.isValid() || at.msecsTo(QDateTime::currentDateTimeUtc()) > m_listFreshMs;
}

bool TCurrentServer::ListStale(TListKind kind) const {
  return Stale(m_current->CachedList(kind).at);
}

bool TCurrentServer::PlayersPolledFresh() const {
  const QTimer& poll = m_current->PollTimer();
  const QDateTime at = m_current->CachedList(TListKind::Players).at;
  return poll.isActive() && at.isValid() &&
         at.msecsTo(QDateTime::currentDateTimeUtc()) < poll.interval();
}

bool TCurrentServer::SettingsStale() const {
  return Stale(m_views.value(m_current).settingsAt);
}

#include "currentserver.moc"
