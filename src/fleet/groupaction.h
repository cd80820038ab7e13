#pragma once

#include "rcon/playerlist.h"
#include "rcon/rconconnection.h"
#include "session/commandrecorder.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TServerFleet;
class TServerSession;

// What one server of a group action is sent, and what the audit log and the ban ledger keep
// beside it; or, with `skip` set, why nothing is sent to that server.
struct TGroupStep {
  QString command;
  TCommandNote note;
  QString skip;
};

// A command for several servers, built for each server when its turn comes. A kick or a ban
// is built from that server's player list read just before: player IDs are reused, so a list
// read earlier may name someone else by the same ID.
struct TGroupCommand {
  QString title;          // "Say", "Kick", "Ban", "Console line"
  QString what;           // names the user's text when it is refused ("Message")
  QStringList userTexts;  // what the user gave, checked before any server is contacted
  bool readsPlayers = false;
  QString refusal;  // why it must not be sent at all, besides a line break; empty: it may
  std::function<TGroupStep(const QList<TPlayerFields>& players)> build;
};

// What a row says when the key hash is not in a server's player list.
inline const QString kGroupNotOnServer = u"not on this server"_s;
inline const QString kGroupNotSentOffline = u"not sent: offline"_s;
// The server's session was closed since (a server connected without being saved).
inline const QString kGroupNotSentGone = u"not sent: no longer in the list"_s;
inline const QString kGroupNoReply = u"no reply"_s;
inline const QString kGroupDone = u"done"_s;

// A message to everybody on each server (exec game.sayAll).
TGroupCommand GroupSayCommand(const QString& colourPrefix, const QString& text);
// A kick of the player with this key hash, by the ID each server lists them under.
TGroupCommand GroupKickCommand(const QString& keyHash, const QString& name);
// A permanent ban by key hash: banplayerkey where the player is on the server,
// addKeyToBanList elsewhere; the reason goes to the ban ledger.
TGroupCommand GroupBanCommand(const QString& keyHash, const QString& name, const QString& reason);
// A console line sent as typed, as the console tab sends it.
TGroupCommand GroupConsoleCommand(const QString& line);

// One group action: a command sent to chosen servers of a fleet, each through its own
// session's queue (so it goes before any poll waiting there), with a result per server. A
// server that is not logged in is not contacted; one that does not answer within the reply
// timeout is "no reply" (a reply that comes later still counts). RetryFailed() sends again to
// the failed rows alone.
class TGroupAction : public QObject {
  Q_OBJECT

 public:
  enum class TOutcome { Waiting, Done, Failed };
  struct TRow {
    int fleetIndex = -1;   // when the action was made; the sessions may move since
    QString server;        // the saved connection's name
    QString address;       // "host:port"
    QString command;       // what was sent last; empty when nothing was
    int tries = 0;         // sends to this server: 1, and one more for each retry
    bool reached = false;  // the last try asked the server something (its list, the command)
    TOutcome outcome = TOutcome::Waiting;
    // "done", the server's reply, "not sent: offline", "no reply", "not on this server"
    QString result;
  };

  TGroupAction(TServerFleet& fleet, const QList<int>& fleetIndices, TGroupCommand command,
               int replyTimeoutMs, QObject* parent = nullptr);
  ~TGroupAction() override;

  // Why the command must not go anywhere (a line break in the user's text, or nothing to
  // send); empty when it may. Start() and RetryFailed() send nothing while it says something.
  QString Refusal() const;
  // Sends to every row; false (nothing sent) when refused.
  bool Start();
  // Sends again to the rows that failed; false when there were none or the command is refused.
  bool RetryFailed();

  const TGroupCommand& Command() const { return m_command; }
  const QList<TRow>& Rows() const { return m_rows; }
  int DoneCount() const;
  int FailedCount() const;
  bool Finished() const;
  // "8 of 10 done"
  QString SummaryText() const;

 Q_SIGNALS:
  void RowChanged(int row);
  // Every row has its outcome (again, after a retry).
  void AllAnswered();

 private:
  struct TPending;
  void Send(int row);
  void SendStep(int row, const QList<TPlayerFields>& players);
  void OnReply(const TServerSession* session, const TReply& reply);
  void OnConnectionLost(const TServerSession* session);
  void OnTimeout(int row);
  void Finish(int row, TOutcome outcome, const QString& result);

  TGroupCommand m_command;
  int m_replyTimeoutMs = 0;
  QList<TRow> m_rows;
  std::vector<std::unique_ptr<TPending>> m_pending;  // one per row
};
