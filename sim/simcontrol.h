#pragma once

#include <QByteArrayView>
#include <QString>

namespace Sim {

class TSimServer;

// The control lines of a running korvane-sim (--control): restart, stop, listen, password,
// silent; see SimUsage().
class TSimControl {
 public:
  static constexpr int kMaxDownMs = 600000;

  explicit TSimControl(TSimServer* server) : m_server(server) {}

  // Carries out one line (without its line feed); why not, or nothing when it was done.
  QString Run(QByteArrayView line);

 private:
  TSimServer* m_server;
};

}  // namespace Sim
