// korvane-watch: every saved server watched around the clock, its player lists recorded.

#include "watch/watchrun.h"

#include <QCoreApplication>

#include <csignal>

using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
  // A closed stderr (journald gone) is no reason to die.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(u"korvane-watch"_s);
  return RunKorvaneWatch(QCoreApplication::arguments());
}
