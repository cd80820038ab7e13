/*
 * Common ground for the benchmark programs: reading the server options, waiting on the event loop,
 * measuring peak memory and logging in over a plain socket. WaitFor and Idle keep Qt events
 * flowing while they wait, whereas ReadUntil and FloorLogIn block on the socket itself. Setup
 * errors end the process through Fail, so callers need no error path for them.
 */
#include "benchsupport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
constexpr int kSetupTimeoutMs = 20000;
}  // namespace

void Fail(const QString& why) {
  // applicationFilePath needs an application object, so a failure before one exists goes out under
  // a fixed name.
  const QString name = QCoreApplication::instance()
                           ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                           : QStringLiteral("benchmark");
  QTextStream(stderr) << name << ": " << why << Qt::endl;
  std::exit(2);
}

TServerOptions ProcessServerOptions(QCommandLineParser& parser, const QString& description,
                                    const QList<QCommandLineOption>& own, int defaultTimeoutMs) {
  const QCommandLineOption host(QStringLiteral("host"), QStringLiteral("server address"),
                                QStringLiteral("host"), QStringLiteral("127.0.0.1"));
  const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("server port"),
                                QStringLiteral("port"));
  const QCommandLineOption password(QStringLiteral("password"), QStringLiteral("rcon password"),
                                    QStringLiteral("password"));
  const QCommandLineOption timeout(QStringLiteral("timeout-ms"),
                                   QStringLiteral("give up on one exchange after this long"),
                                   QStringLiteral("ms"), QString::number(defaultTimeoutMs));
  parser.setApplicationDescription(description);
  parser.addHelpOption();
  parser.addOptions(own);
  parser.addOptions({host, port, password, timeout});
  parser.process(*QCoreApplication::instance());
  TServerOptions options;
  options.host = parser.value(host);
  bool portOk = false;
  const uint number = parser.value(port).toUInt(&portOk);
  // A missing --port gives an empty value, which toUInt rejects, so it ends here just as 0, 65536
  // or "abc" do.
  if (!portOk || number == 0 || number > 65535) Fail(QStringLiteral("--port P is needed"));
  options.port = quint16(number);
  options.password = parser.value(password);
  options.timeoutMs = parser.value(timeout).toInt();
  if (options.timeoutMs <= 0) Fail(QStringLiteral("--timeout-ms must be positive"));
  return options;
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  QTimer wake;
  // WaitForMoreEvents blocks until something happens, so this repeating timer guarantees a wake-up
  // at least about every 100 ms. Without it a quiet loop would check neither done() nor the
  // deadline again.
  wake.start(std::min(timeoutMs, 100));
  // done() is asked before the deadline, so a condition that comes true just as time runs out
  // still counts as success.
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

void Idle(int ms) {
  const QDeadlineTimer deadline(ms);
  // The extra second keeps WaitFor's own timeout behind the idle deadline, which is what should
  // end the wait. With no other events the end is noticed at the next 100 ms wake-up, so Idle can
  // overrun by about that much.
  WaitFor([&deadline] { return deadline.hasExpired(); }, ms + 1000);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  // For 4, 1, 3, 2 the sorted index is 4 / 2 = 2, which gives 3. The vector is taken by value, so
  // the caller's order survives the sort.
  return values[values.size() / 2];
}

void Verdict(const QString& target, bool met, const QString& figure) {
  std::printf("  %-44s %-6s %s\n", qPrintable(target), met ? "meets" : "misses",
              qPrintable(figure));
}

qint64 PeakKb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    // The line looks like "VmHWM:   12345 kB": the label's six characters go first, then the
    // padding, and the first word left is the number.
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  }
  return -1;
}

void ForgetPeak() {
  // Trimming has to come before the reset, or freed heap pages still resident would count in the
  // new peak.
  malloc_trim(0);
  // Writing 5 to clear_refs resets VmHWM to the resident size now.
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
    Fail(QStringLiteral("cannot reset the peak memory: ") + clear.errorString());
}

bool ReadUntil(QTcpSocket& socket, QByteArray* buffer, QByteArrayView marker, qsizetype from,
               int timeoutMs) {
  // The buffer is searched before any read, so a marker that has already arrived costs no wait.
  // Searching the whole buffer from `from` also finds a marker split over two reads. The timeout
  // applies to each wait, not to the total.
  while (buffer->indexOf(marker, from) < 0) {
    if (!socket.waitForReadyRead(timeoutMs)) return false;
    buffer->append(socket.readAll());
  }
  return true;
}

void FloorLogIn(QTcpSocket& socket, const QString& host, quint16 port, const QByteArray& password) {
  socket.connectToHost(host, port);
  if (!socket.waitForConnected(kSetupTimeoutMs)) Fail(socket.errorString());
  // Turns off Nagle's algorithm, so small commands leave at once instead of waiting for an
  // acknowledgement.
  socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  // The seed is the 16 characters after its marker; the login goes out as soon as they are in.
  const QByteArray seedMarker = "Digest seed: ";
  QByteArray in;
  if (!ReadUntil(socket, &in, seedMarker, 0, kSetupTimeoutMs)) Fail(QStringLiteral("no greeting"));
  const qsizetype seedAt = in.indexOf(seedMarker) + seedMarker.size();
  // The marker can arrive without the full seed behind it: with seedAt at 30, reading goes on
  // until 46 bytes are in.
  while (in.size() < seedAt + 16) {
    if (!socket.waitForReadyRead(kSetupTimeoutMs)) Fail(QStringLiteral("no seed"));
    in.append(socket.readAll());
  }
  const QByteArray digest =
      QCryptographicHash::hash(in.mid(seedAt, 16) + password, QCryptographicHash::Md5).toHex();
  socket.write("\x02login " + digest + '\n');
  // What is left of the greeting (its blank lines) comes before the answer.
  const qsizetype afterSeed = seedAt + 16;
  if (!ReadUntil(socket, &in, "\x04", afterSeed, kSetupTimeoutMs))
    Fail(QStringLiteral("no answer to the login"));
  if (in.indexOf("Authentication successful", afterSeed) < 0) Fail(QStringLiteral("login refused"));
}
