/*
 * Runs a simulator inside the test process and answers questions from its live game state. Start
 * has to succeed first: the other methods go through the server it creates, and that pointer is
 * null until then. Each query reads the game again, so two calls can differ while the program is
 * sending commands.
 */
#include "gamesim.h"

#include "sim/simfixture.h"
#include "simserver.h"

struct TGameSim::TImpl {
  std::unique_ptr<TSimServer> server;
};

TGameSim::TGameSim() : m_impl(std::make_unique<TImpl>()) {}

TGameSim::~TGameSim() = default;

bool TGameSim::Start(const QString& transcriptPath, QString* error) {
  TSimOptions options;
  options.port = 0;
  options.seed = simfixture::kSeed;
  options.transcriptPath = transcriptPath;
  m_impl->server = std::make_unique<TSimServer>(options);
  if (!m_impl->server->Start(error)) return false;
  // The world is filled only once listening has succeeded; after a failed start it is left
  // unpopulated.
  simfixture::Populate(m_impl->server->Game());
  return true;
}

quint16 TGameSim::Port() const {
  return m_impl->server->Port();
}

QList<TGameSim::TChat> TGameSim::ChatLines() const {
  QList<TChat> chat;
  for (const TChatLine& line : m_impl->server->Game().ChatLines())
    chat.append({line.team, line.argument});
  return chat;
}

bool TGameSim::IsPaused() const {
  return m_impl->server->Game().IsPaused();
}

bool TGameSim::IsRecording() const {
  return m_impl->server->Game().IsRecording();
}

QByteArray TGameSim::DemoName() const {
  return m_impl->server->Game().DemoName();
}
