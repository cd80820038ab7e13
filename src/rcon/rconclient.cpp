#include "rcon/rconclient.h"

#include "rcon/protocol.h"
#include "rcon/wire.h"

TRconClient::TRconClient(QObject* parent) : QObject(parent) {
  m_router.Attach(&m_connection);
  connect(&m_connection, &TRconConnection::Connecting, this, &TRconClient::Connecting);
  connect(&m_connection, &TRconConnection::Connected, this, &TRconClient::Connected);
  connect(&m_connection, &TRconConnection::Error, this, &TRconClient::Error);
  connect(&m_connection, &TRconConnection::SeedReceived, this, &TRconClient::OnSeed);
  connect(&m_connection, &TRconConnection::Disconnected, this, [this] {
    m_loggedIn = false;
    Q_EMIT Disconnected();
  });
  connect(&m_router, &TReplyRouter::LoginSucceeded, this, [this] {
    m_loggedIn = true;
    Q_EMIT LoggedIn();
  });
  connect(&m_router, &TReplyRouter::LoginFailed, this, [this] {
    m_loggedIn = false;
    Q_EMIT LoginRefused();
    // The stock server keeps a refused connection open; nothing more can be done on it.
    Close();
  });
}

void TRconClient::Open(const QString& host, int port, const QString& password) {
  m_password = password;
  m_loggedIn = false;
  m_connection.Open(host, port);
}

void TRconClient::Close() {
  m_connection.Close();
}

TTicket TRconClient::SendCommand(const QString& command) {
  return m_connection.Send(command);
}

void TRconClient::OnSeed(const QString& seed) {
  if (m_connection.Send(Rcon::kLogin + MD5Hex(seed + m_password)) != 0) Q_EMIT LoginSent();
}
