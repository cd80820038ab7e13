// korvane-cli: the remote console from a shell, a script or an interactive prompt.

#include "cli/clirun.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(u"korvane-cli"_s);
  return RunKorvaneCli(QCoreApplication::arguments());
}
