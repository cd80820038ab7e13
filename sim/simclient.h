#pragma once

#include "rconsession.h"

#include <QElapsedTimer>
#include <QObject>
#include <QRandomGenerator>
#include <QTimer>

#include <deque>

class QTcpSocket;

namespace Sim {

class TSimServer;
struct TSimOptions;

// One admin connection. Reads command lines and answers one per event-loop turn, passing
// every outgoing piece through the fault stages the options ask for: garbage, delay, coalesce,
// chunk, stall and drop.
class TSimClient : public QObject {
  Q_OBJECT

 public:
  // A line held this long without its line feed ends the connection.
  static constexpr qsizetype kMaxLineLength = 128;
  static constexpr int kGreetingTickMs = 30;
  static constexpr int kCoalesceMs = 100;
  // Rows an endless listing adds each time the connection has drained.
  static constexpr int kEndlessBatchRows = 200;
  static constexpr quint32 kGarbageSeed = 4711;

  TSimClient(QTcpSocket* socket, TSimServer* server);

 Q_SIGNALS:
  void Finished();

 private:
  struct TDelayed {
    qint64 due;
    QByteArray bytes;
  };

  void OnReadyRead();
  void OnGreetingTick();
  void ProcessNextLine();
  void ScheduleLines();
  void Send(const QByteArray& bytes, bool isReply);
  void OnDelayTimer();
  void Hold(const QByteArray& bytes);
  void FlushHeld();
  void Emit(const QByteArray& bytes);
  void OnChunkTimer();
  void Write(const QByteArray& bytes);
  void OnBytesWritten();
  void CheckDrained();
  void OnDisconnected();
  void Scramble(QByteArray& bytes, bool framed);
  void ScheduleEndless();
  void PumpEndless();

  QTcpSocket* m_socket;
  TSimServer* m_server;
  const TSimOptions& m_options;
  TRconSession m_session;
  QList<QByteArray> m_greeting;
  int m_greetingSent = 0;
  QTimer m_greetingTimer;
  QTimer m_lineTimer;
  QTimer m_delayTimer;
  QTimer m_coalesceTimer;
  QTimer m_chunkTimer;
  QTimer m_endlessTimer;
  QRandomGenerator m_garbage{kGarbageSeed};
  TListKind m_endless = TListKind::None;
  qint64 m_endlessRow = 0;
  QElapsedTimer m_clock;
  QByteArray m_input;
  std::deque<QByteArray> m_lines;
  std::deque<TDelayed> m_delayed;
  QByteArray m_held;
  int m_heldCount = 0;
  QByteArray m_chunkBuffer;
  qsizetype m_chunkOffset = 0;
  qint64 m_written = 0;
  bool m_closeWhenDrained = false;
  bool m_dropping = false;
  bool m_stalled = false;
  bool m_finished = false;
};

}  // namespace Sim
