/*
 * Owns one listening socket and gives each accepted connection a TSimClient. Start builds the game
 * state, then opens the transcript, then listens; Stop finds the clients again among the server's
 * direct children.
 */
#include "simserver.h"

#include "simclient.h"

#include <QTcpSocket>

namespace Sim {

TSimServer::TSimServer(const TSimOptions& options, QObject* parent)
    : QObject(parent), m_options(options), m_game(options.modManager) {
  connect(&m_server, &QTcpServer::newConnection, this, &TSimServer::OnNewConnection);
}

TSimServer::~TSimServer() {
  Stop();
}

bool TSimServer::Start(QString* error) {
  if (!m_game.Setup(m_options, error)) return false;
  if (!m_options.transcriptPath.isEmpty() && !m_transcript.Open(m_options.transcriptPath, error)) {
    return false;
  }
  const QHostAddress address(m_options.host);
  if (address.isNull()) {
    *error = QStringLiteral("not an IP address: %1").arg(m_options.host);
    return false;
  }
  // Comes last so that no client can connect before the game state and transcript are ready.
  if (!m_server.listen(address, m_options.port)) {
    *error = QStringLiteral("cannot listen on %1:%2: %3")
                 .arg(m_options.host)
                 .arg(m_options.port)
                 .arg(m_server.errorString());
    return false;
  }
  return true;
}

void TSimServer::Stop() {
  m_server.close();
  // Closing the listener leaves accepted connections open, so each socket is aborted in turn,
  // which discards its unsent data.
  const QList<TSimClient*> clients = findChildren<TSimClient*>(Qt::FindDirectChildrenOnly);
  for (TSimClient* client : clients) {
    if (auto* socket = client->findChild<QTcpSocket*>()) socket->abort();
  }
}

void TSimServer::RecordLine(QByteArrayView line) {
  m_transcript.Record(line);
  // Emits a copy, as the view does not own its bytes.
  Q_EMIT LineReceived(line.toByteArray());
}

void TSimServer::OnNewConnection() {
  while (QTcpSocket* socket = m_server.nextPendingConnection()) {
    ++m_clientCount;
    auto* client = new TSimClient(socket, this);
    // The count changes before the signal, so a handler reading ClientCount sees the new value.
    connect(client, &TSimClient::Finished, this, [this] {
      --m_clientCount;
      Q_EMIT ClientDisconnected();
    });
    Q_EMIT ClientConnected();
  }
}

}  // namespace Sim
