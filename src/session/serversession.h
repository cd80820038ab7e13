#pragma once

#include "rcon/listreply.h"
#include "rcon/playerlist.h"
#include "rcon/rconclient.h"
#include "rcon/reconnector.h"
#include "session/commandrecorder.h"
#include "store/sightingfilter.h"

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
// store, the status poll, and one state. Every front end (the window, korvane-cli) holds
// sessions and adds only what it shows; several may live in one program, sharing one store and
// one transcript file, which outlive them.
//
// Commands go out one at a time through the connection's queue (see TRconConnection): each
// waits for the reply to the one before. Every player list that arrives (shown, or read by
// the poll) is parsed once, handed on parsed (PlayersListed) and recorded under Address() as
// far as it changed (TSightingFilter); the audit entries name the address too.
//
// The status poll reads, every period its holder sets, the player list, the current map (named
// from the rotation, read once a login) and, on the first poll of a login and every tenth, the
// player limit: one poll at a time, behind every user's command. Its period runs whether the
// server is up or not: a period that passes while the server cannot be reached (after an
// attempt, not one we closed) is a failed poll, so "down after N failed polls" is N periods.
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
  // Reconnection on or off, the operator of audit entries, the dead-link watch, how often a
  // player still listed is recorded and the poll period (PlayerPollSeconds: the window's own
  // server), from the program's settings; or one by one.
  void ApplySettings(const TAppSettings& settings);
  void SetReconnection(bool enabled, int unitMs);
  void SetOperator(const QString& operatorName);
  void SetSeenEveryMs(qint64 ms) { m_sightings.SetSeenEveryMs(ms); }
  // 0: no poll.
  void SetPollSeconds(int seconds);
  // Below a second too (tests that should not wait whole seconds); 0: no poll.
  void SetPollPeriod(std::chrono::milliseconds period);
  // The first poll of a login goes with the login rather than a period later (a fleet's row
  // and a switch to its server have the status at once).
  void SetPollAtLogin(bool atLogin) { m_pollAtLogin = atLogin; }
  const QTimer& PollTimer() const { return m_poll; }

  // Starts an attempt; a reconnection in progress is stopped first (the user takes over).
  void Open(const QString& host, int port, const QString& password);
  // Closes as our own choice: no reconnection follows, and no poll fails until the next attempt.
  void Close();

  // Sends through the connection's queue and audits it; 0 when not connected or the command
  // holds a line break (Client().LastRefusal() says which). The note says what the text
  // cannot: the player a command aims at, a ban's reason.
  TTicket SendCommand(const QString& command) override { return SendCommand(command, {}); }
  TTicket SendCommand(const QString& command, const TCommandNote& note);
  // One status poll now; nothing while not logged in or while the last one is unanswered.
  void PollStatus();
  // Reads the player list alone, now, shown nowhere; nothing while not logged in or while a
  // list is already on its way.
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
  // The players of the last list, parsed.
  const QList<TPlayerFields>& ListedPlayers() const { return m_players; }

  // What the status poll read last; kept while the server is away ("last known ... at").
  struct TPolledStatus {
    int players = -1;      // -1: unknown
    int maxPlayers = -1;   // -1: unknown
    QString map;           // the current map's name; empty: unknown
    int replyMs = -1;      // round trip of the last answered player list of the poll
    QDateTime at;          // when the players or the map were last read
    bool stalled = false;  // logged in, but a poll got no answer within the probe timeout
  };
  const TPolledStatus& Polled() const { return m_polled; }
  // Periods passed in a row without a player list while the server could not be reached.
  int FailedPolls() const { return m_failedPolls; }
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
  // A field of Polled() changed.
  void StatusPolled();
  // A poll period passed while the server could not be reached; FailedPolls() now.
  void PollFailed(int failedPolls);

 private:
  void RecordPlayers(const QStringList& lines);
  void Record(const QList<TPlayerListSeen>& lists);
  // The last list's players are no longer seen: their last sighting is written.
  void EndSightings();
  void Cache(TListKind kind, const QStringList& lines);
  void OnPollDue();
  void SendPoll(const QString& command, TTicket* ticket);
  void OnPollReply(const TReply& reply);
  void CheckStall();
  void EndPoll();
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
  TSightingFilter m_sightings;
  QTimer m_poll;
  bool m_pollAtLogin = false;
  // Runs while a poll's command waits for its answer.
  QTimer m_stallTimer;
  int m_probeTimeoutMs = 0;
  // The poll's commands not answered yet, and which is which.
  QSet<TTicket> m_pollTickets;
  TTicket m_playersTicket = 0;
  TTicket m_mapTicket = 0;
  TTicket m_mapsTicket = 0;
  TTicket m_maxPlayersTicket = 0;
  TTicket m_playersReadTicket = 0;  // PollPlayers()'s
  QHash<int, QString> m_mapNames;
  bool m_mapsRead = false;
  int m_pollCount = 0;  // polls since the login
  TPolledStatus m_polled;
  int m_failedPolls = 0;
  // An attempt failed or a logged-in connection was lost, and we have not closed it since:
  // what a poll period finds then is a failed poll.
  bool m_unreachable = false;
  QSet<TTicket> m_quietReads;
  TCachedList m_cache[3];
  QString m_cachedAddress;
  // The players of the last list: who a command naming an ID aims at.
  QList<TPlayerFields> m_players;
  bool m_attempt = false;  // an attempt is running (connect, greeting, login)
  bool m_lost = false;     // a logged-in connection just ended, not by our own close
  TState m_state = TState::Offline;
  QDateTime m_lastReplyAt;
  QString m_lastError;
};
