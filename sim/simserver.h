#pragma once

#include "gamestate.h"
#include "simoptions.h"
#include "transcript.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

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
  // Stops listening and closes every connection, as a server that went down.
  void Stop();
  // Listens again on the address and port of the start; false with a reason otherwise.
  bool Listen(QString* error);
  // Stops, then listens again on the same port after downMs (at once for 0). The world stays
  // as it was. A failure to listen again is signalled by ListenFailed.
  void Restart(int downMs = 0);
  bool IsListening() const { return m_server.isListening(); }

  // The password connections made from now on check; empty: no login can succeed.
  void SetPassword(const QString& password) { m_password = password; }
  QString Password() const { return m_password; }
  // Silent: no connection, old or new, gets a byte more (not even the greeting) and commands
  // are not carried out, yet nothing is closed: a link whose far end is gone. Lifting it
  // serves the connections made from then on; the silenced ones stay silent.
  void SetSilent(bool silent);
  bool IsSilent() const { return m_silent; }

  // The port and address of the start, also while stopped.
  quint16 Port() const { return m_port; }
  QHostAddress Address() const { return m_address; }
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
  // Listening again after a stop (not at the start).
  void Listening();
  void ListenFailed(const QString& error);

 private:
  bool OpenListener(QString* error);
  void OnNewConnection();
  QList<TSimClient*> Clients() const;

  TSimOptions m_options;
  TGameState m_game;
  TTranscript m_transcript;
  QTcpServer m_server;
  QTimer m_restartTimer;
  QHostAddress m_address;
  quint16 m_port = 0;
  QString m_password;
  int m_accepted = 0;
  int m_clientCount = 0;
  bool m_silent = false;
};

}  // namespace Sim
