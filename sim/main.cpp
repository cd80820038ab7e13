/*
 * Starts the simulated servers the command line asks for, announces their addresses and the
 * password on standard output, and then runs the event loop. Bad arguments or a failed start end
 * the program with status 1 before the loop begins. With control enabled, a notifier on standard
 * input feeds complete lines to the control object, which acts on the same servers the fleet owns.
 */
#include "simcontrol.h"
#include "simfleet.h"
#include "simoptions.h"
#include "simserver.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <memory>

#include <unistd.h>

namespace {

void PrintListening(const Sim::TSimServer& server) {
  std::printf("korvane-sim listening on %s:%u\n", qPrintable(server.Address().toString()),
              unsigned(server.Port()));
  // Standard output is fully buffered when it goes to a pipe, so without the flush the line could
  // stay unseen while the server runs.
  std::fflush(stdout);
}

// Reads what standard input has and carries out each complete control line; false at its end.
bool ReadControlLines(Sim::TSimControl& control, QByteArray& pending) {
  char buffer[4096];
  const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
  // End of input and a read error are treated alike: both make the caller stop listening for
  // control lines.
  if (count <= 0) return false;
  // A read may stop in the middle of a line. The unfinished part stays in pending, which the
  // caller keeps, until a later read brings its line feed.
  pending.append(buffer, count);
  for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
    const QString error = control.Run(pending.first(end));
    pending.remove(0, end + 1);
    if (!error.isEmpty()) std::fprintf(stderr, "korvane-sim: %s\n", qPrintable(error));
  }
  return true;
}

}  // namespace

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
  Sim::TSimFleet fleet(options);
  if (!fleet.Start(&error)) {
    std::fprintf(stderr, "korvane-sim: %s\n", qPrintable(error));
    return 1;
  }
  // Tests wait for these lines, so they must leave at once.
  QList<Sim::TSimServer*> servers;
  for (int i = 0; i < fleet.Count(); ++i) {
    Sim::TSimServer* server = &fleet.Server(i);
    servers.append(server);
    PrintListening(*server);
    // Connected after the print above, so each later Listening signal announces the server's
    // address and port again.
    QObject::connect(server, &Sim::TSimServer::Listening, [server] { PrintListening(*server); });
    QObject::connect(server, &Sim::TSimServer::ListenFailed, [](const QString& reason) {
      std::fprintf(stderr, "korvane-sim: %s\n", qPrintable(reason));
    });
  }
  std::printf("password: %s\n", qPrintable(options.password));
  std::fflush(stdout);
  Sim::TSimControl control(servers);
  QByteArray pending;
  // Declared after control and pending so that it is destroyed before them, as its handler refers
  // to both.
  std::unique_ptr<QSocketNotifier> notifier;
  if (options.control) {
    notifier = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    // At the end of the input the server goes on serving.
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [&] {
      // A closed input keeps reporting itself as readable, so leaving the notifier enabled would
      // call this handler over and over.
      if (!ReadControlLines(control, pending)) notifier->setEnabled(false);
    });
  }
  return app.exec();
}
