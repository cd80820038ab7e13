#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <QUrl>

class QTcpSocket;

// A small HTTP/1.1 server on loopback standing in for a webhook: it records every request and
// answers each with the next scripted answer (200 once the script is used up). An answer can
// also be no answer at all: the request hangs until the client gives up.
class THttpSink : public QObject {
  Q_OBJECT

 public:
  struct TAnswer {
    int status = 200;  // 0: never answer
    QList<QPair<QByteArray, QByteArray>> headers;
  };
  static TAnswer Status(int status, QList<QPair<QByteArray, QByteArray>> headers = {}) {
    return {status, std::move(headers)};
  }
  static TAnswer Hang() { return {0, {}}; }

  struct TRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    int answered = 0;  // the status it got; 0 for none
    qint64 atMs = 0;   // since the sink started, by a monotonic clock
  };

  explicit THttpSink(QObject* parent = nullptr);
  bool Listen();
  QUrl Url(const QString& path) const;
  void Script(const QList<TAnswer>& answers) { m_script = answers; }

  const QList<TRequest>& Requests() const { return m_requests; }
  // The bodies of the requests answered with a 2xx, in order.
  QList<QByteArray> Accepted() const;
  qint64 AnsweredAtMs(int request) const { return m_answeredAt.value(request, -1); }

 private:
  void Read(QTcpSocket* socket);

  QTcpServer m_server;
  QElapsedTimer m_clock;
  QList<TAnswer> m_script;
  QList<TRequest> m_requests;
  QHash<int, qint64> m_answeredAt;
  QHash<QTcpSocket*, QByteArray> m_pending;
};
