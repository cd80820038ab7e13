#pragma once

#include "gamestate.h"
#include "simoptions.h"
#include "simserver.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

// korvane-sim inside the test process, for tests that look into the server's game state or
// steer it while the program talks to it: a free loopback port, the small fixed world and
// seed of support/simfixture.h, and every received line kept. Server() reaches the rest
// (Stop, Listen, signals).
class TInProcessSim : public QObject {
  Q_OBJECT

 public:
  TInProcessSim();
  ~TInProcessSim() override;

  // Listens with these options (the port is always a free one); false with a warning.
  bool Start(Sim::TSimOptions options = {});
  quint16 Port() const { return m_server->Port(); }
  Sim::TSimServer& Server() { return *m_server; }
  Sim::TGameState& Game() { return m_server->Game(); }
  const Sim::TGameState& Game() const { return m_server->Game(); }

  // Every command line received since the last ClearReceived(), without its framing.
  QStringList Received() const;
  // The same lines as korvane-sim's transcript writes them (framing escaped).
  QStringList Transcript() const;
  void ClearReceived() { m_lines.clear(); }

  // A server that goes down and comes back on the same port after downMs, its world kept.
  void Restart(int downMs = 0) { m_server->Restart(downMs); }
  // The password connections made from now on check.
  void SetPassword(const QString& password) { m_server->SetPassword(password); }
  // Stops answering without closing anything, as a host that is gone (see TSimServer).
  void SetSilent(bool silent) { m_server->SetSilent(silent); }

 private:
  std::unique_ptr<Sim::TSimServer> m_server;
  QList<QByteArray> m_lines;
};
