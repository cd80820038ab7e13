#include "simoptions.h"
#include "simserver.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Sim::TSimOptions options;
  QString error;
  if (!Sim::ParseSimArguments(QCoreApplication::arguments(), &options, &error)) {
    std::fprintf(stderr, "korvane-sim: %s\nTry korvane-sim --help.\n", qPrintable(error));
    return 1;
  }
  if (options.showHelp) {
    std::fputs(qPrintable(Sim::SimUsage()), stdout);
    return 0;
  }
  Sim::TSimServer server(options);
  if (!server.Start(&error)) {
    std::fprintf(stderr, "korvane-sim: %s\n", qPrintable(error));
    return 1;
  }
  // Tests wait for these two lines, so they must leave at once.
  std::printf("korvane-sim listening on %s:%u\npassword: %s\n",
              qPrintable(server.Address().toString()), unsigned(server.Port()),
              qPrintable(options.password));
  std::fflush(stdout);
  return app.exec();
}
