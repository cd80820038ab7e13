#include "rcon/rconclient.h"

#include "rcon/protocol.h"
#include "rcon/rcontranscript.h"
#include "rcon/wire.h"

using namespace Qt::StringLiterals;

TRconClient::TRconClient(QObject* parent) : QObject(parent) {
  // Before the router: a reply is written before anything it sets off is sent.
  connect(&m_connection, &TRconConnection::ReplyReceived, this, [this](const TReply& reply) {
    if (m_transcript) m_transcript->Received(ServerName(), reply.text);
  });
  // Also before the router: the front end reports the disconnect before the lists and the
  // sequences hear of it and report what was cut off.
  connect(&m_connection, &TRconConnection::Disconnected, this, [this] {
    m_loggedIn = false;
    NoteEvent(u"disconnected"_s);
    Q_EMIT Disconnected();
  });
  m_router.Attach(&m_connection);
  connect(&m_connection, &TRconConnection::Connecting, this, [this] {
    NoteEvent(u"connecting to "_s + m_connection.Address());
    Q_EMIT Connecting();
  });
  connect(&m_connection, &TRconConnection::Connected, this, &TRconClient::Connected);
  connect(&m_connection, &TRconConnection::Error, this, [this](int wsaNumber) {
    NoteEvent(u"error "_s + QString::number(wsaNumber));
    Q_EMIT Error(wsaNumber);
  });
  connect(&m_connection, &TRconConnection::SeedReceived, this, &TRconClient::OnSeed);
  connect(&m_router, &TReplyRouter::LoginSucceeded, this, [this] {
    m_loggedIn = true;
    m_connection.StartProbing();
    NoteEvent(u"logged in"_s);
    Q_EMIT LoggedIn();
  });
  connect(&m_router, &TReplyRouter::LoginFailed, this, [this] {
    m_loggedIn = false;
    NoteEvent(u"login refused"_s);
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

bool TRconClient::Reopen() {
  if (m_connection.Host().isEmpty()) return false;
  m_loggedIn = false;
  m_connection.Open(m_connection.Host(), m_connection.Port());
  return true;
}

void TRconClient::Close() {
  m_connection.Close();
}

TTicket TRconClient::SendCommand(const QString& command, TSendPriority priority) {
  const TTicket ticket = m_connection.Send(command, priority);
  if (ticket != 0 && m_transcript) m_transcript->Sent(ServerName(), command);
  return ticket;
}

void TRconClient::OnSeed(const QString& seed) {
  Q_EMIT SeedReceived(seed);
  // Sent past SendCommand: the digest goes to the server and nowhere else.
  if (m_connection.Send(Rcon::kLogin + MD5Hex(seed + m_password)) != 0)
    Q_EMIT LoginSent();
  else
    Q_EMIT LoginNotSent();
}

void TRconClient::NoteEvent(const QString& event) {
  if (m_transcript) m_transcript->Event(ServerName(), event);
}

QString TRconClient::ServerName() const {
  return m_transcriptName.isEmpty() ? m_connection.Address() : m_transcriptName;
}
