#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <memory>

class TSimServer;

// An in-process simulated server with the small fixed roster of tests/sim/simfixture.h. The
// simulator's headers and the program's cannot share a file, so tests that hold both reach
// the simulator through this.
class TSimWorld : public QObject {
  Q_OBJECT

 public:
  TSimWorld();
  ~TSimWorld() override;

  // Listens on a free loopback port with the password "password"; false with a warning.
  bool Start();
  quint16 Port() const;

  // Every command received since the last ClearReceived(), without its framing.
  QStringList Received() const { return m_received; }
  void ClearReceived() { m_received.clear(); }

  bool HasPlayer(int id) const;
  // Someone else takes a player's slot: same ID, another name and key hash.
  void ReplacePlayer(int id, const QByteArray& name, const QByteArray& keyHash);
  // Arguments of each anti-cheat kick received.
  QList<QByteArray> PunkBusterKicks() const;
  int BanCount() const;
  bool KeyBanned(const QByteArray& keyHash) const;

 private:
  std::unique_ptr<TSimServer> m_server;
  QStringList m_received;
};
