#pragma once

#include "simoptions.h"

#include <QObject>

#include <memory>
#include <vector>

namespace Sim {

class TSimServer;

// The servers of one process (--servers N): independent worlds on consecutive ports, so a
// test or a benchmark can run many servers without many processes.
class TSimFleet : public QObject {
  Q_OBJECT

 public:
  explicit TSimFleet(const TSimOptions& options, QObject* parent = nullptr);
  ~TSimFleet() override;

  // Starts every server; false with a reason, and none left running, otherwise.
  bool Start(QString* error);

  int Count() const { return int(m_servers.size()); }
  TSimServer& Server(int index) const { return *m_servers[size_t(index)]; }
  // The options server index starts with: its port, world and transcript.
  static TSimOptions OptionsOf(const TSimOptions& options, int index, quint16 firstPort);

 private:
  bool StartFrom(quint16 firstPort, QString* error);

  TSimOptions m_options;
  std::vector<std::unique_ptr<TSimServer>> m_servers;
};

}  // namespace Sim
