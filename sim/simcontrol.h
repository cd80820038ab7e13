#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

namespace Sim {

class TSimServer;

// The control lines of a running korvane-sim (--control): restart, stop, listen, password,
// silent, stall, resume, swap, each for every server or, after "server N", for one; see SimUsage().
class TSimControl {
 public:
  static constexpr int kMaxDownMs = 600000;

  explicit TSimControl(TSimServer* server) : m_servers{server} {}
  explicit TSimControl(QList<TSimServer*> servers) : m_servers(std::move(servers)) {}

  // Carries out one line (without its line feed); why not, or nothing when it was done.
  QString Run(QByteArrayView line);

 private:
  QString RunOn(const QList<TSimServer*>& servers, const QString& text);

  QList<TSimServer*> m_servers;
};

}  // namespace Sim
