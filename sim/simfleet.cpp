/*
 * Brings up a group of TSimServer objects as one unit, each with options derived from a shared
 * set. Start settles the first port and StartFrom then starts the servers in index order; the
 * first failure destroys those already up.
 */
#include "simfleet.h"

#include "simserver.h"

#include <QTcpServer>

using namespace Qt::StringLiterals;

namespace Sim {

namespace {

// A free first port is a guess: another program may take one of the ports after it.
constexpr int kFreePortTries = 50;

}  // namespace

TSimFleet::TSimFleet(const TSimOptions& options, QObject* parent)
    : QObject(parent), m_options(options) {}

TSimFleet::~TSimFleet() = default;

TSimOptions TSimFleet::OptionsOf(const TSimOptions& options, int index, quint16 firstPort) {
  TSimOptions result = options;
  result.servers = 1;
  result.world = index;
  // Firm first port 4711 gives index 2 port 4713; the cast relies on the caller having kept the
  // sum within 65535.
  result.port = firstPort == 0 ? 0 : quint16(firstPort + index);
  if (options.servers > 1 && !options.transcriptPath.isEmpty())
    result.transcriptPath = options.transcriptPath + u'.' + QString::number(index);
  return result;
}

bool TSimFleet::Start(QString* error) {
  if (m_options.servers <= 1 || m_options.port != 0) return StartFrom(m_options.port, error);
  for (int attempt = 0; attempt < kFreePortTries; ++attempt) {
    QTcpServer probe;
    if (!probe.listen(QHostAddress(m_options.host), 0)) break;
    const quint16 first = probe.serverPort();
    // Must be closed before StartFrom, or server 0 would find its port taken by the probe.
    probe.close();
    // With 10 servers, 65526 just fits and 65527 would end at 65536, so another port is tried.
    if (int(first) + m_options.servers - 1 > 65535) continue;
    if (StartFrom(first, error)) return true;
  }
  *error = u"found no %1 free consecutive ports on %2"_s.arg(m_options.servers).arg(m_options.host);
  return false;
}

bool TSimFleet::StartFrom(quint16 firstPort, QString* error) {
  m_servers.clear();
  for (int i = 0; i < m_options.servers; ++i) {
    auto server = std::make_unique<TSimServer>(OptionsOf(m_options, i, firstPort), this);
    if (!server->Start(error)) {
      m_servers.clear();
      return false;
    }
    m_servers.push_back(std::move(server));
  }
  return true;
}

}  // namespace Sim
