/*
 * Accepts loopback connections, cuts their bytes into HTTP requests and answers from a script.
 * Bytes wait in a buffer for each socket until Read() finds a whole request there, which takes the
 * next answer, is recorded and then gets its reply. The connections share one script, so answers
 * are used up in the order requests become complete, whichever socket they came on.
 */
#include "support/httpsink.h"

#include <QHostAddress>
#include <QTcpSocket>

using namespace Qt::StringLiterals;

THttpSink::THttpSink(QObject* parent) : QObject(parent) {
  m_clock.start();
  connect(&m_server, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
      socket->setParent(this);
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
      connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        // The buffer is keyed by the socket's address, which a later socket may be given again; it
        // must not find old bytes there.
        m_pending.remove(socket);
        socket->deleteLater();
      });
    }
  });
}

bool THttpSink::Listen() {
  return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl THttpSink::Url(const QString& path) const {
  return QUrl(u"http://127.0.0.1:%1%2"_s.arg(m_server.serverPort()).arg(path));
}

QList<QByteArray> THttpSink::Accepted() const {
  QList<QByteArray> bodies;
  for (const TRequest& request : m_requests)
    if (request.answered >= 200 && request.answered < 300) bodies.append(request.body);
  return bodies;
}

void THttpSink::Read(QTcpSocket* socket) {
  QByteArray& buffer = m_pending[socket];
  buffer += socket->readAll();
  // One read may bring part of a request or several. An incomplete one stays in the buffer and is
  // parsed again from its start when more arrives.
  for (;;) {
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) return;
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    TRequest request;
    const QList<QByteArray> start = lines.first().trimmed().split(' ');
    request.method = start.value(0);
    request.path = start.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon > 0)
        request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                               lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line's "\r\n\r\n": with headEnd 100 and length 20, the body starts at 104
    // and 124 bytes are needed.
    if (buffer.size() < headEnd + 4 + length) return;
    request.body = buffer.mid(headEnd + 4, length);
    buffer.remove(0, headEnd + 4 + length);
    request.atMs = m_clock.elapsed();

    const TAnswer answer = m_script.isEmpty() ? TAnswer{} : m_script.takeFirst();
    request.answered = answer.status;
    m_requests.append(request);
    // A hanging request stays recorded but gets no answer time, so AnsweredAtMs() gives -1 for it.
    if (answer.status == 0) continue;
    QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " Sink\r\n";
    for (const auto& [name, value] : answer.headers) reply += name + ": " + value + "\r\n";
    reply += "Content-Length: 0\r\n\r\n";
    m_answeredAt.insert(int(m_requests.size() - 1), m_clock.elapsed());
    socket->write(reply);
  }
}
