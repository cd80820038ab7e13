#pragma once

#include "config/appsettings.h"
#include "config/savedconnections.h"
#include "session/serversession.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class TRconTranscript;
class TSharedStore;

// What the Servers panel shows of one server, kept up to date by the fleet.
struct TServerStatus {
  QString name;     // the saved connection's name (connname)
  QString address;  // "host:port", from ServerAddress() in rcon/rconconnection.h
  QString group;    // Group= of the saved connection's section; empty for none
  TServerSession::TState state = TServerSession::TState::Offline;
  bool stalled = false;  // logged in, but the last poll got no answer within the probe timeout
  bool refused = false;  // the password was refused (the session stopped)
  qint64 reconnectAtMs =
      -1;               // reconnecting: currentMSecsSinceEpoch() of the next try; -1 otherwise
  int players = -1;     // -1: unknown
  int maxPlayers = -1;  // -1: unknown
  QString map;          // current map's name; empty: unknown
  int replyMs = -1;     // round trip of the last answered poll; -1: none yet
  QDateTime dataAt;     // when players/map were last read; kept while down ("last known ... at")
  QString lastError;    // the session's LastError()
  bool Up() const { return state == TServerSession::TState::LoggedIn && !stalled; }
};

// One session per saved connection, each logging in on its own; each session's status poll
// (the player list, the current map, the player limit) runs every FleetPollSeconds, its first
// with the login, and the status follows what it reads.
class TServerFleet : public QObject {
  Q_OBJECT

 public:
  // Hands the password of a saved connection to `done`, now or later (a keyring read is
  // asynchronous); `context` going away drops the answer.
  using TPasswordSource = std::function<void(const TSavedConnection& connection, QObject* context,
                                             std::function<void(QString)> done)>;

  explicit TServerFleet(TSharedStore* store, QObject* parent = nullptr);  // store may be null
  ~TServerFleet() override;

  // Reads the saved connections of the settings and makes one session each (no connection
  // yet). The sessions follow the settings' reconnection rules and poll period from then on.
  void Load(TAppSettings& settings);
  // Connects every session not logged in or trying, spread over time (a few a second).
  void ConnectAll();
  // The same for some of them (a watcher's: those it holds).
  void ConnectSpread(const QList<int>& indexes);
  // How connects are spread: the first and the last of several at least spreadMs apart, at
  // most perSecond a second (by default a second and four: the window's start-up).
  void SetConnectPace(int spreadMs, int perSecond);
  // Closes a session by our own choice (no reconnection follows) and drops a connect it was
  // waiting for (a password not read yet, its turn in the spread).
  void Disconnect(int index);
  int Count() const;
  TServerSession& Session(int index);
  const TServerStatus& Status(int index) const;
  // Index of the session with this saved name, or -1.
  int Find(const QString& name) const;
  // Index of the session of this server ("host:port" as ServerAddress() writes it), or -1.
  int FindAddress(const QString& address) const;
  // One more session, for a server the user connects to that is not among the saved ones;
  // it stays until RemoveSession() or a new Load(). Returns its index.
  int AddSession(const TSavedConnection& connection);
  // True for a session AddSession() made.
  bool Added(int index) const;
  // Ends a session AddSession() made (its connection closes); the sessions after it move
  // down by one. Saved ones stay.
  void RemoveSession(int index);

  // The saved connection a session was made from (its password as the INI holds it).
  const TSavedConnection& Connection(int index) const;
  // Where passwords come from; the default hands over the INI's password.
  void SetPasswordSource(TPasswordSource source);
  // Where every session's traffic is written; null for none.
  void SetTranscript(TRconTranscript* transcript);
  // What start-up does: ConnectAll() when there are two sessions or more and
  // [Settings] FleetConnectAtStart is on; one or none connects nothing.
  void ConnectAtStart();
  // Connects one session (through the password source).
  void Connect(int index);
  // Connects one session with what the user typed; a connect of the session still waiting
  // for its password or its turn is dropped, so the server gets one connection.
  void Open(int index, const QString& host, int port, const QString& password);

 Q_SIGNALS:
  void StatusChanged(int index);   // any field of Status(index) changed (may fire often)
  void SessionsReset();            // Load() replaced the list
  void SessionAdded(int index);    // AddSession() appended a session
  void SessionRemoved(int index);  // RemoveSession() ended one; later indexes moved down

 private:
  struct TMember;
  // A new session at the end of the list, wired.
  TMember& Add(const TSavedConnection& connection);
  void Wire(TMember& member);
  void ApplySettings(TMember& member);
  void ConnectNext();
  void OnStateChanged(TMember& member);
  void Refresh(TMember& member);

  std::vector<std::unique_ptr<TMember>> m_members;
  QPointer<TAppSettings> m_settings;
  int m_connectSpreadMs;
  int m_connectsPerSecond;
  QTimer m_connectTimer;
  QList<int> m_connectQueue;
  TSharedStore* m_store = nullptr;
  TRconTranscript* m_transcript = nullptr;
  TPasswordSource m_passwordSource;
};
