/*
 * Starts the program: resolves its folders, builds the windows and runs the event loop.
 * Termination signals are turned into an ordinary window close by way of a socket pair, written by
 * the signal handler and read from the event loop.
 */
#include "app/korvanewindows.h"
#include "app/mainform.h"
#include "config/programfolders.h"
#include "store/storelocation.h"

#include <QApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <sys/socket.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
int g_signalPipe[2] = {-1, -1};

void OnTerminate(int) {
  // A handler may interrupt any code, so it does no more than write one byte, which is
  // async-signal-safe; closing is left to the event loop.
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[0], &byte, 1);
}

// A session that ends (logout, shutdown, kill) closes the window as the user would, so the
// preferences reach settings.ini. Caught from the start; acted on once the window exists.
void CatchTerminate() {
  // On failure no handler is installed, the signals keep their default action, and
  // CloseOnTerminate finds -1 and does nothing.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) return;
  struct sigaction action = {};
  action.sa_handler = OnTerminate;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

void CloseOnTerminate(QWidget* window) {
  if (g_signalPipe[1] < 0) return;
  // A byte written during start-up waits in the socket, so the notifier still fires once the event
  // loop runs.
  auto* notifier = new QSocketNotifier(g_signalPipe[1], QSocketNotifier::Read, window);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
    char byte = 0;
    // Unread, the byte would make the notifier fire again and again.
    [[maybe_unused]] const ssize_t read = ::read(g_signalPipe[1], &byte, 1);
    window->close();
  });
}
}  // namespace

int main(int argc, char* argv[]) {
  CatchTerminate();
  QApplication application(argc, argv);
  SetUpKorvaneApplication();
  const QString executableFolder = QApplication::applicationDirPath();
  QString error;
  const TProgramFolders folders = ResolveProgramFolders(
      executableFolder, QDir::currentPath(), QDir(executableFolder).filePath(u"../share/korvane"_s),
      DefaultUserConfigFolder(), &error);
  if (!error.isEmpty()) std::fprintf(stderr, "korvane: %s\n", qPrintable(error));
  std::unique_ptr<TMainForm> mainForm =
      CreateKorvaneWindows({folders.programFolder, folders.workingFolder, nullptr,
                            DefaultStoreFolder(folders, DefaultUserDataFolder())});
  if (!mainForm) return 1;
  CloseOnTerminate(mainForm.get());
  mainForm->show();
  return QApplication::exec();
}
