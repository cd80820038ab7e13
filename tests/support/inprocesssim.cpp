/*
 * Runs the simulated server inside the test's process and keeps the lines it receives. Start()
 * must come first, as it makes the server that the port, game and restart calls use; Received()
 * and Transcript() give the same kept lines in two forms.
 */
#include "support/inprocesssim.h"

#include "support/simfixture.h"
#include "transcript.h"

#include <QtDebug>

TInProcessSim::TInProcessSim() = default;

TInProcessSim::~TInProcessSim() = default;

bool TInProcessSim::Start(Sim::TSimOptions options) {
  options.port = 0;
  if (options.seed.isEmpty()) options.seed = simfixture::kSeed;
  m_server = std::make_unique<Sim::TSimServer>(options);
  QString error;
  if (!m_server->Start(&error)) {
    qWarning() << error;
    return false;
  }
  simfixture::Populate(m_server->Game());
  connect(m_server.get(), &Sim::TSimServer::LineReceived, this,
          [this](const QByteArray& line) { m_lines.append(line); });
  return true;
}

QStringList TInProcessSim::Received() const {
  QStringList received;
  // Latin-1 turns each byte into one character, so no byte is lost whatever the line holds.
  for (const QByteArray& line : m_lines)
    received.append(QString::fromLatin1(line.startsWith('\x02') ? line.mid(1) : line));
  return received;
}

QStringList TInProcessSim::Transcript() const {
  QStringList transcript;
  for (const QByteArray& line : m_lines)
    transcript.append(QString::fromLatin1(Sim::EscapeTranscriptLine(line)));
  return transcript;
}
