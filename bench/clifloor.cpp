// The least a Qt core program does for what korvane-cli is timed on: connect (--mode connect),
// or log in, send one request and write its reply to stdout (--mode list).

#include "support/benchsupport.h"

#include <QCoreApplication>
#include <QTcpSocket>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
  if (std::strcmp(mode, "connect") == 0) {
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(30000)) Fail(QStringLiteral("no connection"));
    return 0;
  }

  FloorLogIn(socket, QStringLiteral("127.0.0.1"), port, qgetenv("KORVANE_PASSWORD"));
  socket.write("\x02" + QByteArray(request) + "\n");
  QByteArray in;
  if (!ReadUntil(socket, &in, "\x04", 0, 30000)) Fail(QStringLiteral("no reply"));
  in.truncate(in.indexOf('\x04'));
  std::fwrite(in.constData(), 1, size_t(in.size()), stdout);
  return 0;
}
