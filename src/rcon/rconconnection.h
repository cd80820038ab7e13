#pragma once

#include "rcon/replycodec.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <deque>

// Names one command that went out, so its reply finds its way back; 0 means nothing went out.
using TTicket = quint64;

// One answer of the server, with the command it answers (ticket 0 and no command when nothing
// was asked).
struct TReply {
  TTicket ticket = 0;
  QString command;
  QByteArray text;       // without the terminator
  int roundTripMs = -1;  // from the command's write to its reply; -1 when nothing was asked
};

// Where a command joins the queue: a background read (a status poll) waits behind every
// command of the user's queued before or after it; commands of one priority keep their order.
enum class TSendPriority { User, Background };

// "host:port": how transcripts, the player store and messages name a server's address.
QString ServerAddress(const QString& host, int port);

// Why Send() sent nothing.
enum class TSendRefusal { None, NotConnected, LineBreak, WriteFailed };

// The one remote-console connection: a non-blocking TCP client that frames commands,
// remembers what it sent and hands out the seed and whole replies in order.
//
// One command is in flight at a time: the stock server handles one line per read, and a
// second line that arrives with the first waits until the client sends something more. So
// Send() queues, and the next command goes out when the reply to the one before has arrived.
// Nothing is refused for being busy and the order is kept.
class TRconConnection : public QObject {
  Q_OBJECT

 public:
  static constexpr int kDefaultPort = 4711;
  static constexpr int kConnectTimeoutMs = 20000;
  // A reply still without its end past this size is not a real one (the largest real list, a
  // million bans, is under 50 MB): the connection is closed rather than memory exhausted.
  static constexpr qsizetype kMaxReplyBytes = qsizetype(128) * 1024 * 1024;
  static constexpr qint64 kReadPieceBytes = 64 * 1024;

  explicit TRconConnection(QObject* parent = nullptr);
  // Closes without events: nobody is left to hear them.
  ~TRconConnection() override;

  QString Host() const { return m_host; }
  int Port() const { return m_port; }
  // ServerAddress() of the last attempt.
  QString Address() const { return ServerAddress(m_host, m_port); }
  // True from the connected event until the disconnected event.
  bool Active() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

  // Starts an attempt; the outcome arrives as Connected or Error. A running attempt is dropped.
  void Open(const QString& host, int port);
  // Closes at once; Disconnected is emitted before this returns when the connection was up.
  // Commands still waiting in the queue go out first, without waiting for replies.
  void Close();
  // The last connection ended through Close() (the user's or the program's own), not through
  // the peer, the network or a dead link. Cleared when an attempt starts.
  bool ClosedHere() const { return m_closedHere; }
  // Queues one command, framed, to go out once every command before it has its reply; its
  // ticket at once, or 0 (nothing will go out) when not active, when the command holds a line
  // break (Rcon::HasLineBreak) or when writing it at once failed. LastRefusal() then says
  // which. A queue that the connection loses is dropped: those commands never went out.
  // A user's command goes before every background one that has not gone out yet.
  TTicket Send(const QString& command, TSendPriority priority = TSendPriority::User);
  TSendRefusal LastRefusal() const { return m_lastRefusal; }

  void SetConnectTimeout(int ms) { m_connectTimer.setInterval(ms); }

  // Noticing a dead link, from the connected event on. A connection that has given no byte for
  // probeAfterMs is asked a harmless question once probing is on (the reply is swallowed: no
  // ReplyReceived, no ticket anyone holds) or, before that or with a command in flight, waited
  // for; no byte within probeTimeoutMs more, or a reply that has begun and then gets no byte
  // for replyStallMs, drops the connection as lost (LinkDead, then Disconnected; not
  // ClosedHere). 0 turns a check off.
  void SetWatchTimes(int probeAfterMs, int probeTimeoutMs, int replyStallMs);
  int ProbeTimeoutMs() const { return m_probeTimeoutMs; }
  // Questions may go out: the login has succeeded.
  void StartProbing();
  static constexpr int kDefaultProbeAfterMs = 60000;
  static constexpr int kDefaultProbeTimeoutMs = 20000;
  static constexpr int kDefaultReplyStallMs = 60000;
  void SetMaxReplyBytes(qsizetype bytes) { m_maxReplyBytes = bytes; }
  // Commands handed to Send() and not yet answered: the one in flight and those queued.
  qsizetype PendingCommands() const { return qsizetype(m_commands.size()); }
  // The command whose reply is being received; 0 when none is out.
  TTicket TicketInFlight() const { return m_inFlight ? m_commands.front().ticket : 0; }
  // How long the command in flight has waited for its reply; -1 when none is out.
  int InFlightMs() const {
    return m_inFlight ? int(m_clock.elapsed() - m_commands.front().writtenAtMs) : -1;
  }

 Q_SIGNALS:
  void Connecting();
  void Connected();
  void Disconnected();
  void Error(int wsaNumber);
  void SeedReceived(const QString& seed);
  // After each read that leaves a reply incomplete: all of it received so far.
  void ReplyArriving(QByteArrayView partial);
  // A reply grew past the limit; the connection is being closed.
  void ReplyTooLong(qsizetype limitBytes);
  void ReplyReceived(const TReply& reply);
  // The server gave no sign of life in time; the connection is dropped right after.
  void LinkDead();

 private:
  void OnStateChanged(QAbstractSocket::SocketState state);
  void OnError(QAbstractSocket::SocketError error);
  void OnReadyRead();
  void OnDisconnected();
  void OnConnectTimeout();
  void Reset();
  // Writes the oldest command if it has not gone out yet; false when that write failed.
  bool WriteNext();
  TTicket Refuse(TSendRefusal why);
  enum class TWatch { Off, Idle, Answer, Stall };
  // Watches again after a byte came: for the rest of a begun reply, or for the next sign of life.
  void RewatchAfterBytes();
  void Watch(TWatch what, int ms);
  void OnWatchTimeout();

  QTcpSocket m_socket;
  QTimer m_connectTimer;
  QTimer m_watchTimer;
  TWatch m_watch = TWatch::Off;
  bool m_probing = false;
  int m_probeAfterMs = kDefaultProbeAfterMs;
  int m_probeTimeoutMs = kDefaultProbeTimeoutMs;
  int m_replyStallMs = kDefaultReplyStallMs;
  TReplyCodec m_codec;
  struct TCommand {
    TTicket ticket;
    QString command;
    bool silent = false;  // the link probe: its reply goes to no one
    TSendPriority priority = TSendPriority::User;
    qint64 writtenAtMs = 0;  // m_clock's time of the write
  };
  // Oldest first; the first is in flight when m_inFlight is set.
  std::deque<TCommand> m_commands;
  bool m_inFlight = false;
  QElapsedTimer m_clock;
  TTicket m_lastTicket = 0;
  TSendRefusal m_lastRefusal = TSendRefusal::None;
  qsizetype m_maxReplyBytes = kMaxReplyBytes;
  bool m_closedHere = false;
  QString m_host;
  int m_port = kDefaultPort;
};
