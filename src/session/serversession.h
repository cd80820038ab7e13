#pragma once

#include "rcon/listreply.h"
#include "rcon/playerlist.h"
#include "rcon/rconclient.h"
#include "rcon/reconnector.h"
#include "session/commandrecorder.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>

class TAppSettings;
class TPlayerStore;
class TRconTranscript;
class TSharedStore;

// One server as a front end holds it: the client and its login, the reconnection, the
// transcript, the audit of the commands sent and the player lists recorded into the player
// store, the silent player poll, and one state. Every front end (the window, korvane-cli) holds
// sessions and adds only what it shows; several may live in one program, sharing one store and
// one transcript file, which outlive them.
//
// Commands go out one at a time through the connection's queue (see TRconConnection): each
// waits for the reply to the one before. Every player list that arrives (shown, or read by
// the poll) is recorded under Address(); the audit entries name it too.
class TServerSession : public QObject, public TCommandSender {
  Q_OBJECT

 public:
  enum class TState {
    Offline,     // never opened, closed by us, or the attempt failed
    Connecting,  // an attempt the front end started: connect, greeting, login
    LoggedIn,
    Reconnecting,  // lost: the reconnection waits for its next try or is trying
    Stopped,       // lost, and no try comes by itself (turned off, stopped, password refused)
  };

  explicit TServerSession(QObject* parent = nullptr);
  ~TServerSession() override;

  // The name the user gave the server (a saved connection's); Name() is Address() without one.
  void SetName(const QString& name);
  QString Name() const { return m_name.isEmpty() ? Address() : m_name; }
  // "host:port" of the last attempt: what the store and the audit log name the server by.
  QString Address() const { return m_client.Connection().Address(); }

  TRconClient& Client() { return m_client; }
  const TRconClient& Client() const { return m_client; }
  TRconConnection& Connection() { return m_client.Connection(); }
  TReplyRouter& Router() { return m_client.Router(); }
  TReconnector& Reconnector() { return *m_reconnector; }
  TCommandRecorder& Recorder() { return m_recorder; }

  // Where player lists and commands are recorded (null: nowhere); opened when first needed.
  void SetStore(TSharedStore* store) { m_store = store; }
  // The store, when it is open.
  TPlayerStore* OpenedStore() const;
  // Where the connection's traffic and events are written, lines naming the server by Name();
  // null for none.
  void SetTranscript(TRconTranscript* transcript);
  // Reconnection on or off, the operator of audit entries, the dead-link watch and the poll
  // period, from the program's settings; or one by one.
  void ApplySettings(const TAppSettings& settings);
  void SetReconnection(bool enabled, int unitMs);
  void SetOperator(const QString& operatorName);
  // 0: no poll.
  void SetPollSeconds(int seconds);
  // Below a second too (tests that should not wait whole seconds); 0: no poll.
  void SetPollPeriod(std::chrono::milliseconds period);
  const QTimer& PollTimer() const { return m_poll; }

  // Starts an attempt; a reconnection in progress is stopped first (the user takes over).
  void Open(const QString& host, int port, const QString& password);
  // Closes as our own choice: no reconnection follows.
  void Close() { m_client.Close(); }

  // Sends through the connection's queue and audits it; 0 when not connected or the command
  // holds a line break (Client().LastRefusal() says which). The note says what the text
  // cannot: the player a command aims at, a ban's reason.
  TTicket SendCommand(const QString& command) override { return SendCommand(command, {}); }
  TTicket SendCommand(const QString& command, const TCommandNote& note);
  // Reads the player list for the store alone, shown nowhere; nothing without a store, while
  // not logged in or while a list is already arriving. The poll timer calls it.
  void PollPlayers();
  // Sends a read behind every command of the user's waiting, its reply shown nowhere (it
  // still comes through the router's Routed); a player list it brings is recorded, and every
  // list is cached. 0 when not logged in.
  TTicket Poll(const QString& command);

  // The last reply read of each list (shown or polled), and when it came; the cache of another
  // address is dropped when an attempt starts.
  struct TCachedList {
    QStringList lines;
    QDateTime at;  // null: never read
  };
  const TCachedList& CachedList(TListKind kind) const { return m_cache[int(kind)]; }

  // A line of the session's own for the transcript.
  void NoteEvent(const QString& event) { m_client.NoteEvent(event); }

  TState State() const { return CurrentState(); }
  // When the last reply arrived; null before the first.
  QDateTime LastReplyAt() const { return m_lastReplyAt; }
  // What went wrong last ("login refused", "Connection refused (error 10061)"); set before
  // the event that tells of it, empty once logged in again.
  QString LastError() const { return m_lastError; }

 Q_SIGNALS:
  // The client's events, told before the reconnection acts on them, so a front end's lines
  // ("Disconnected...", "Authentication Failed") come before the reconnection's.
  void Connecting();
  void Connected();
  void LoggedIn();
  void LoginRefused();
  void Disconnected();
  void Error(int wsaNumber);
  // The reconnection's lines (also written to the transcript).
  void Notice(const QString& line);
  // A try of the reconnection logged in again.
  void Reconnected();
  void StateChanged(TServerSession::TState state);
  // A player list arrived (shown or polled), every player entry of it read; said after it is
  // handed to the store, so what acts on a list (a ban's enforcement) follows its record.
  void PlayersListed(const QList<TPlayerFields>& players);

 private:
  void RecordPlayers(const QStringList& lines);
  void Cache(TListKind kind, const QStringList& lines);
  bool OpenStore();
  void UpdateState();
  TState CurrentState() const;

  QString m_name;
  TRconClient m_client;
  TCommandRecorder m_recorder;
  // Made after the session's own handlers of the client, so its lines follow theirs.
  std::unique_ptr<TReconnector> m_reconnector;
  TSharedStore* m_store = nullptr;
  TRconTranscript* m_transcript = nullptr;
  QTimer m_poll;
  TTicket m_pollTicket = 0;
  QSet<TTicket> m_quietReads;
  TCachedList m_cache[3];
  QString m_cachedAddress;
  // The players of the last list, by ID: who a command naming an ID aims at.
  QHash<int, TCommandNote> m_listed;
  bool m_attempt = false;  // an attempt is running (connect, greeting, login)
  bool m_lost = false;     // a logged-in connection just ended, not by our own close
  TState m_state = TState::Offline;
  QDateTime m_lastReplyAt;
  QString m_lastError;
};
