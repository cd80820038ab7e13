// The least a Qt core program does for what korvane-cli is timed on: connect (--mode connect),
// or log in, send one request and write its reply to stdout (--mode list).

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QTcpSocket>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
int Fail(const char* what) {
  std::fprintf(stderr, "korvane-bench-cli-floor: %s\n", what);
  return 1;
}

// Reads until the buffer holds `marker`; everything read so far is in *buffer.
bool ReadUntil(QTcpSocket& socket, QByteArray* buffer, QByteArrayView marker, qsizetype from) {
  while (buffer->indexOf(marker, from) < 0) {
    if (!socket.waitForReadyRead(30000)) return false;
    buffer->append(socket.readAll());
  }
  return true;
}
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const char* mode = "list";
  quint16 port = 0;
  const char* request = "exec admin.listBannedKeys";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mode") == 0) mode = argv[i + 1];
    if (std::strcmp(argv[i], "--port") == 0) port = quint16(std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--request") == 0) request = argv[i + 1];
  }
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), port);
  if (!socket.waitForConnected(30000)) return Fail("no connection");
  if (std::strcmp(mode, "connect") == 0) return 0;

  QByteArray in;
  if (!ReadUntil(socket, &in, "Digest seed: ", 0)) return Fail("no greeting");
  const qsizetype at = in.indexOf("Digest seed: ") + 13;
  while (in.size() < at + 16) {
    if (!socket.waitForReadyRead(30000)) return Fail("no seed");
    in.append(socket.readAll());
  }
  const char* password = std::getenv("KORVANE_PASSWORD");
  const QByteArray digest =
      QCryptographicHash::hash(in.mid(at, 16) + QByteArray(password), QCryptographicHash::Md5)
          .toHex();
  socket.write("\x02login " + digest + "\n");
  const qsizetype afterGreeting = in.size();
  if (!ReadUntil(socket, &in, "\x04", afterGreeting)) return Fail("no login answer");
  if (in.indexOf("Authentication successful", afterGreeting) < 0) return Fail("login refused");
  in.clear();
  socket.write("\x02" + QByteArray(request) + "\n");
  if (!ReadUntil(socket, &in, "\x04", 0)) return Fail("no reply");
  in.truncate(in.indexOf('\x04'));
  std::fwrite(in.constData(), 1, size_t(in.size()), stdout);
  return 0;
}
