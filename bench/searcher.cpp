// The History tab's name search once a second over a store another process writes, as a
// window elsewhere asks it (bench/support/searchload.h): prints each search's milliseconds on
// a line of its own, the first once the store has answered, until it is ended. Ends with the
// process that started it.

#include "support/benchsupport.h"
#include "support/searchload.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <sys/prctl.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
  // A measurement that fails exits at once: no searcher outlives it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  QCoreApplication application(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(u"Searches a player store once a second."_s);
  parser.addHelpOption();
  parser.addOption({u"store"_s, u"the store, as korvane-watch's --store takes it"_s, u"store"_s});
  parser.addOption({u"known-players"_s, u"the generated players it holds"_s, u"n"_s, u"0"_s});
  parser.addOption({u"period-ms"_s, u"how often to search"_s, u"ms"_s, u"1000"_s});
  parser.process(application);
  QString error;
  const std::optional<TStoreLocation> location =
      ParseStoreLocation(parser.value(u"store"_s), QDir::currentPath(), &error);
  if (!location) Fail(u"--store: "_s + error);
  TSearchLoad load(*location, parser.value(u"known-players"_s).toInt(),
                   std::max(1, parser.value(u"period-ms"_s).toInt()), [](double ms) {
                     std::printf("%.3f\n", ms);
                     std::fflush(stdout);
                   });
  return application.exec();
}
