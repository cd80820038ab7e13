// korvane-cli: the remote console from a shell, a script or an interactive prompt.

#include "cli/clirun.h"

#include <QCoreApplication>

#include <csignal>

using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
  // A closed pipe is an error to report, not a silent death.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(u"korvane-cli"_s);
  return RunKorvaneCli(QCoreApplication::arguments());
}
