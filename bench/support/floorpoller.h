#pragma once

// A fleet's polling as the least a Qt client must do, for the floors of bench/fleet and
// bench/watch: one bare socket per server, logged in, asking the same questions at the same
// pace as the program's fleet.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

// The commands, as the program sends them (the caller gives its own constants), and the pace.
struct TFloorPoll {
  QByteArray listPlayers;
  QByteArray currentMap;
  QByteArray maxPlayers;  // every tenth period, and once at the start
  QByteArray listMaps;    // once at the start
  int periodMs = 1000;
};

// One server: one question at a time, the next sent when the last reply's end has arrived;
// a player list is split into its lines. Each period starts up to a fifth late, as the
// fleet's do.
class TFloorPoller : public QObject {
 public:
  // Logs in (blocking) and asks the first questions; *polls counts the player lists answered.
  TFloorPoller(const TFloorPoll& poll, const QString& host, quint16 port,
               const QByteArray& password, qint64* polls);

 private:
  void Poll();
  void SendNext();
  void Read();

  TFloorPoll m_poll;
  qint64* m_polls;
  QTcpSocket m_socket;
  QTimer m_timer;
  QByteArray m_in;
  QByteArray m_sent;
  QList<QByteArray> m_queue;
  bool m_busy = false;
  int m_count = 0;
  qint64 m_lines = 0;
};
