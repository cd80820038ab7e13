/*
 * Hosts a simulated server in the test's own process, lets a test read or change its game state
 * and collects the commands it receives. Start creates the server, fills its world and connects
 * the signal that feeds m_received. The methods that reach into the server need Start first, as
 * the pointer is null before it.
 */
#include "simworld.h"

#include "sim/simfixture.h"
#include "simserver.h"

#include <QtDebug>

TSimWorld::TSimWorld() = default;

TSimWorld::~TSimWorld() = default;

bool TSimWorld::Start() {
  TSimOptions options;
  options.port = 0;
  m_server = std::make_unique<TSimServer>(options);
  QString error;
  if (!m_server->Start(&error)) {
    qWarning() << error;
    return false;
  }
  simfixture::Populate(m_server->Game());
  connect(m_server.get(), &TSimServer::LineReceived, this, [this](const QByteArray& line) {
    // Only a leading \x02 is cut: "\x02exec a" is kept as "exec a", and a line without that byte
    // is kept whole.
    m_received.append(QString::fromLatin1(line.startsWith('\x02') ? line.mid(1) : line));
  });
  return true;
}

quint16 TSimWorld::Port() const {
  return m_server->Port();
}

bool TSimWorld::HasPlayer(int id) const {
  for (const TSimPlayer& player : m_server->Game().Players())
    if (player.id == id) return true;
  return false;
}

void TSimWorld::ReplacePlayer(int id, const QByteArray& name, const QByteArray& keyHash) {
  // Works on a copy and sets the whole roster back; with an unknown ID the same players are set
  // again.
  QList<TSimPlayer> roster = m_server->Game().Players();
  for (TSimPlayer& player : roster) {
    if (player.id != id) continue;
    player.name = name;
    player.keyHash = keyHash;
  }
  m_server->Game().SetPlayers(roster);
}

QList<QByteArray> TSimWorld::PunkBusterKicks() const {
  return m_server->Game().PunkBusterKicks();
}

int TSimWorld::BanCount() const {
  return int(m_server->Game().Bans().size());
}

bool TSimWorld::KeyBanned(const QByteArray& keyHash) const {
  for (const TSimBan& ban : m_server->Game().Bans())
    if (ban.key == keyHash) return true;
  return false;
}
