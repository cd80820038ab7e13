// One timed showing of a long ban list, either through the program's own Bans tab or through
// the least a Qt client must do to show the same rows (the floor). One measurement per process,
// so the peak memory printed belongs to that measurement alone.

#include "app/korvanewindows.h"
#include "app/mainform.h"
#include "uisupport/dialogs.h"
#include "uisupport/listbox.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCommandLineParser>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

constexpr char kFrameStart = '\x02';
constexpr char kTerminator = '\x04';
constexpr int kSetupTimeoutMs = 20000;

struct TOptions {
  QString mode;
  QString host = QStringLiteral("127.0.0.1");
  quint16 port = 0;
  QString password;
  int timeoutMs = 600000;
};

struct TResult {
  qsizetype rows = 0;
  double ms = 0;
  qint64 baseKb = 0;  // peak before the request: the client's fixed cost
};

// A field of /proc/self/status in kB, or -1.
qint64 StatusKb(const QByteArray& field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith(field + ':')) continue;
    const QByteArray value = line.mid(field.size() + 1).trimmed();
    return value.left(value.indexOf(' ')).toLongLong();
  }
  return -1;
}

qint64 PeakKb() {
  return StatusKb("VmHWM");
}

// Runs the event loop until done() holds; false on timeout. Sleeps between events: a busy
// loop would take the CPU from the server on a small machine.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  QTimer wake;
  wake.start(100);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Lets shows, layouts and first paints settle so they are not counted.
void Settle() {
  const QDeadlineTimer deadline(200);
  WaitFor([&deadline] { return deadline.hasExpired(); }, 1000);
}

// One ban line, painted once before the clock starts so both clients have their fonts and
// glyphs ready: the first text ever drawn loads them, which is no part of showing a list.
const QString kSampleRow = QStringLiteral("Key: 0123456789abcdef0123456789abcdef Time Left: 86399");

[[noreturn]] void Fail(const QString& why) {
  QTextStream(stderr) << "korvane-bench-lists: " << why << Qt::endl;
  std::exit(2);
}

template <typename T>
T* Find(QWidget* root, const char* name) {
  T* found = root->findChild<T*>(QString::fromLatin1(name));
  if (!found) Fail(QStringLiteral("no control ") + QString::fromLatin1(name));
  return found;
}

TResult RunProgram(const TOptions& options) {
  QTemporaryDir programDir;
  QTemporaryDir workingDir;
  if (!programDir.isValid() || !workingDir.isValid()) Fail(QStringLiteral("no temp folder"));
  // Start-up as an admin would see it: the shipped maps next to the program.
  QFile::copy(QStringLiteral(KORVANE_SHIPPED_DATA "/maps.dat"),
              QDir(workingDir.path()).filePath(QStringLiteral("maps.dat")));
  // The program does not start without its menu.
  QFile::copy(QStringLiteral(KORVANE_SHIPPED_DATA "/menu.xml"),
              QDir(programDir.path()).filePath(QStringLiteral("menu.xml")));
  TScriptedDialogs dialogs;
  std::unique_ptr<TMainForm> mainForm =
      CreateKorvaneWindows({programDir.path(), workingDir.path(), &dialogs});
  if (!mainForm) Fail(QStringLiteral("the program did not start"));

  // The dialogs are children of the main window, so one search finds every control.
  QWidget* root = mainForm.get();
  auto* pages = Find<QTabWidget>(root, "PageControl");
  auto* bansPage = Find<QWidget>(root, "BansTabSheet");
  auto* list = Find<TListBox>(root, "BansListBox");
  auto* refresh = Find<QPushButton>(root, "RefeshBansButton");

  mainForm->show();
  // Before the login: a switch while connected would already ask for the list.
  pages->setCurrentWidget(bansPage);
  Settle();
  list->Rows().SetRows({kSampleRow});
  list->repaint();
  list->Rows().Clear();
  list->repaint();

  Find<QLineEdit>(root, "IPEdit")->setText(options.host);
  Find<QLineEdit>(root, "PortEdit")->setText(QString::number(options.port));
  Find<QLineEdit>(root, "PasswordEdit")->setText(options.password);
  Find<QPushButton>(root, "ConnectButton")->click();
  const QString connected = QStringLiteral("Connected to ") + options.host;
  if (!WaitFor([&] { return mainForm->StatusText() == connected; }, kSetupTimeoutMs))
    Fail(QStringLiteral("no login; status: ") + mainForm->StatusText());
  Settle();

  bool replaced = false;
  QObject::connect(list->model(), &QAbstractItemModel::modelReset,
                   [&replaced] { replaced = true; });

  TResult result;
  result.baseKb = PeakKb();
  QElapsedTimer clock;
  clock.start();
  refresh->click();
  if (!WaitFor([&] { return replaced && refresh->isEnabled() && list->AllRowsPlaced(); },
               options.timeoutMs))
    Fail(QStringLiteral("the ban list did not arrive"));
  list->repaint();
  result.ms = double(clock.nsecsElapsed()) / 1e6;
  result.rows = list->Count();
  return result;
}

TResult RunFloor(const TOptions& options) {
  QListView view;
  QStringListModel model;
  view.setUniformItemSizes(true);
  view.setModel(&model);
  // About the size of the Bans tab's list in the main window as it opens.
  view.resize(648, 294);
  view.show();
  Settle();
  model.setStringList({kSampleRow});
  view.repaint();
  model.setStringList({});
  view.repaint();

  QTcpSocket socket;
  socket.connectToHost(options.host, options.port);
  if (!socket.waitForConnected(kSetupTimeoutMs)) Fail(socket.errorString());
  socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);

  // The greeting ends with the seed line and a blank line.
  QByteArray greeting;
  while (!greeting.contains("\n\n")) {
    if (!socket.waitForReadyRead(kSetupTimeoutMs)) Fail(QStringLiteral("no greeting"));
    greeting.append(socket.readAll());
  }
  const QByteArray seedMarker = "Digest seed: ";
  const qsizetype seedAt = greeting.indexOf(seedMarker);
  if (seedAt < 0) Fail(QStringLiteral("no seed"));
  const QByteArray seed = greeting.mid(seedAt + seedMarker.size(), 16);
  const QByteArray digest =
      QCryptographicHash::hash(seed + options.password.toLatin1(), QCryptographicHash::Md5).toHex();
  socket.write(kFrameStart + QByteArray("login ") + digest + '\n');
  QByteArray login;
  while (!login.contains(kTerminator)) {
    if (!socket.waitForReadyRead(kSetupTimeoutMs)) Fail(QStringLiteral("no login reply"));
    login.append(socket.readAll());
  }
  if (!login.startsWith("Authentication successful")) Fail(QStringLiteral("login refused"));
  Settle();

  QByteArray reply;
  qsizetype scanned = 0;
  bool shown = false;
  QObject::connect(&socket, &QIODevice::readyRead, [&] {
    reply.append(socket.readAll());
    const qsizetype end = reply.indexOf(kTerminator, scanned);
    scanned = reply.size();
    if (end < 0) return;
    QStringList rows;
    rows.reserve(reply.count('\n') + 1);
    qsizetype start = 0;
    while (start < end) {
      qsizetype lineEnd = reply.indexOf('\n', start);
      if (lineEnd < 0 || lineEnd > end) lineEnd = end;
      if (lineEnd > start)
        rows.append(QString::fromLatin1(QByteArrayView(reply).sliced(start, lineEnd - start)));
      start = lineEnd + 1;
    }
    model.setStringList(std::move(rows));
    shown = true;
  });

  const QByteArray request = kFrameStart + QByteArray("exec admin.listBannedKeys\n");
  TResult result;
  result.baseKb = PeakKb();
  QElapsedTimer clock;
  clock.start();
  socket.write(request);
  if (!WaitFor([&] { return shown; }, options.timeoutMs))
    Fail(QStringLiteral("the ban list did not arrive"));
  view.repaint();
  result.ms = double(clock.nsecsElapsed()) / 1e6;
  result.rows = model.rowCount();
  return result;
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Times one showing of the ban list: the program's Bans tab or the floor."));
  parser.addHelpOption();
  const QCommandLineOption modeOption(QStringLiteral("mode"), QStringLiteral("program or floor"),
                                      QStringLiteral("mode"));
  const QCommandLineOption hostOption(QStringLiteral("host"), QStringLiteral("server address"),
                                      QStringLiteral("host"), QStringLiteral("127.0.0.1"));
  const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("server port"),
                                      QStringLiteral("port"));
  const QCommandLineOption passwordOption(
      QStringLiteral("password"), QStringLiteral("rcon password"), QStringLiteral("password"));
  const QCommandLineOption timeoutOption(QStringLiteral("timeout-ms"),
                                         QStringLiteral("give up after this long"),
                                         QStringLiteral("ms"), QStringLiteral("600000"));
  parser.addOptions({modeOption, hostOption, portOption, passwordOption, timeoutOption});
  parser.process(application);

  TOptions options;
  options.mode = parser.value(modeOption);
  options.host = parser.value(hostOption);
  bool portOk = false;
  const uint port = parser.value(portOption).toUInt(&portOk);
  if (!portOk || port == 0 || port > 65535) Fail(QStringLiteral("--port P is needed"));
  options.port = quint16(port);
  options.password = parser.value(passwordOption);
  options.timeoutMs = parser.value(timeoutOption).toInt();

  TResult result;
  if (options.mode == QStringLiteral("program"))
    result = RunProgram(options);
  else if (options.mode == QStringLiteral("floor"))
    result = RunFloor(options);
  else
    Fail(QStringLiteral("--mode must be program or floor"));

  std::printf("rows=%lld ms=%.1f peak_kb=%lld base_kb=%lld\n", static_cast<long long>(result.rows),
              result.ms, static_cast<long long>(PeakKb()), static_cast<long long>(result.baseKb));
  std::fflush(stdout);
  return 0;
}
