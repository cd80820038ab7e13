#include "simserver.h"

#include "simclient.h"

#include <QTcpSocket>

using namespace Qt::StringLiterals;

namespace Sim {

TSimServer::TSimServer(const TSimOptions& options, QObject* parent)
    : QObject(parent),
      m_options(options),
      m_game(options.modManager),
      m_address(options.host),
      m_port(options.port),
      m_password(options.password) {
  connect(&m_server, &QTcpServer::newConnection, this, &TSimServer::OnNewConnection);
  m_restartTimer.setSingleShot(true);
  connect(&m_restartTimer, &QTimer::timeout, this, [this] {
    QString error;
    if (!Listen(&error)) Q_EMIT ListenFailed(error);
  });
}

TSimServer::~TSimServer() {
  Stop();
}

bool TSimServer::Start(QString* error) {
  if (!m_game.Setup(m_options, error)) return false;
  if (!m_options.transcriptPath.isEmpty() && !m_transcript.Open(m_options.transcriptPath, error)) {
    return false;
  }
  if (m_address.isNull()) {
    *error = u"not an IP address: %1"_s.arg(m_options.host);
    return false;
  }
  return OpenListener(error);
}

bool TSimServer::Listen(QString* error) {
  m_restartTimer.stop();
  if (m_server.isListening()) return true;
  if (!OpenListener(error)) return false;
  Q_EMIT Listening();
  return true;
}

bool TSimServer::OpenListener(QString* error) {
  if (!m_server.listen(m_address, m_port)) {
    *error = u"cannot listen on %1:%2: %3"_s.arg(m_address.toString())
                 .arg(m_port)
                 .arg(m_server.errorString());
    return false;
  }
  // Port 0 picked one: the same one is taken again after a restart.
  m_port = m_server.serverPort();
  return true;
}

void TSimServer::Stop() {
  m_restartTimer.stop();
  m_server.close();
  for (TSimClient* client : Clients()) client->Abort();
}

void TSimServer::Restart(int downMs) {
  Stop();
  m_restartTimer.start(std::max(downMs, 0));
}

void TSimServer::SetSilent(bool silent) {
  m_silent = silent;
  if (!silent) return;
  for (TSimClient* client : Clients()) client->Mute();
}

void TSimServer::RecordLine(QByteArrayView line) {
  m_transcript.Record(line);
  Q_EMIT LineReceived(line.toByteArray());
}

QList<TSimClient*> TSimServer::Clients() const {
  return findChildren<TSimClient*>(Qt::FindDirectChildrenOnly);
}

void TSimServer::OnNewConnection() {
  while (QTcpSocket* socket = m_server.nextPendingConnection()) {
    ++m_clientCount;
    auto* client = new TSimClient(socket, this, m_password);
    if (++m_accepted == 1 && m_options.laterPassword) m_password = *m_options.laterPassword;
    if (m_silent) client->Mute();
    connect(client, &TSimClient::Finished, this, [this] {
      --m_clientCount;
      Q_EMIT ClientDisconnected();
    });
    Q_EMIT ClientConnected();
  }
}

}  // namespace Sim
