#pragma once

#include "gamestate.h"
#include "simoptions.h"
#include "transcript.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

namespace Sim {

class TSimClient;

// The simulated game server: listens, greets every admin client and answers its commands
// from one game state shared by all connections.
class TSimServer : public QObject {
  Q_OBJECT

 public:
  explicit TSimServer(const TSimOptions& options, QObject* parent = nullptr);
  ~TSimServer() override;

  // Builds the game state, opens the transcript and listens; false with a reason otherwise.
  bool Start(QString* error);
  // Stops listening and drops every connection.
  void Stop();

  quint16 Port() const { return m_server.serverPort(); }
  QHostAddress Address() const { return m_server.serverAddress(); }
  const TSimOptions& Options() const { return m_options; }
  TGameState& Game() { return m_game; }
  int ClientCount() const { return m_clientCount; }

  // Every complete command line any client sent, as received (without its line feed).
  void RecordLine(QByteArrayView line);
  void RecordWrite(const QByteArray& piece) { Q_EMIT PieceWritten(piece); }

 Q_SIGNALS:
  void LineReceived(const QByteArray& line);
  // Every single write to a client socket, so tests can see how the bytes were cut.
  void PieceWritten(const QByteArray& piece);
  void ClientConnected();
  void ClientDisconnected();

 private:
  void OnNewConnection();

  TSimOptions m_options;
  TGameState m_game;
  TTranscript m_transcript;
  QTcpServer m_server;
  int m_clientCount = 0;
};

}  // namespace Sim
