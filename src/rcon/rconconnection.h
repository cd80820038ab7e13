#pragma once

#include "rcon/replycodec.h"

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
  QByteArray text;  // without the terminator
};

// Why Send() sent nothing.
enum class TSendRefusal { None, NotConnected, LineBreak, WriteFailed };

// The one remote-console connection: a non-blocking TCP client that frames commands,
// remembers what it sent and hands out the seed and whole replies in order.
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
  // True from the connected event until the disconnected event.
  bool Active() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

  // Starts an attempt; the outcome arrives as Connected or Error. A running attempt is dropped.
  void Open(const QString& host, int port);
  // Closes at once; Disconnected is emitted before this returns when the connection was up.
  void Close();
  // Frames and sends one command; its ticket, or 0 (nothing sent) when not active or when the
  // command holds a line break (Rcon::HasLineBreak). LastRefusal() then says which.
  TTicket Send(const QString& command);
  TSendRefusal LastRefusal() const { return m_lastRefusal; }

  void SetConnectTimeout(int ms) { m_connectTimer.setInterval(ms); }
  void SetMaxReplyBytes(qsizetype bytes) { m_maxReplyBytes = bytes; }
  // Commands sent and not yet answered, oldest first.
  qsizetype PendingCommands() const { return qsizetype(m_sent.size()); }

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

 private:
  void OnStateChanged(QAbstractSocket::SocketState state);
  void OnError(QAbstractSocket::SocketError error);
  void OnReadyRead();
  void OnDisconnected();
  void OnConnectTimeout();
  void Reset();
  TTicket Refuse(TSendRefusal why);

  QTcpSocket m_socket;
  QTimer m_connectTimer;
  TReplyCodec m_codec;
  struct TSent {
    TTicket ticket;
    QString command;
  };
  std::deque<TSent> m_sent;
  TTicket m_lastTicket = 0;
  TSendRefusal m_lastRefusal = TSendRefusal::None;
  qsizetype m_maxReplyBytes = kMaxReplyBytes;
  QString m_host;
  int m_port = kDefaultPort;
};
