#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// Sending alerts to one webhook: the watcher holds one TWebhookSender per destination the store
// lists and Post()s every alert it wrote; the sender knows nothing of the store or the rules.
//
// - A bounded queue (TWebhookOptions::bound alerts): past it the oldest waiting alert is
//   dropped and counted (DroppedCount(), Dropped()).
// - One request at a time, in order. Alerts of one rule that arrive within coalesceMs of the
//   first go out as one message (so a message leaves coalesceMs after its first alert).
// - HTTP 429 holds everything for the Retry-After (seconds or an HTTP date) or the rate-limit
//   headers (X-RateLimit-Reset-After, X-RateLimit-Reset), then sends the same message again;
//   a 2xx saying no requests remain (X-RateLimit-Remaining: 0) holds the next one the same way.
// - 401, 403 and 404 disable the destination: nothing more is sent until Enable(); the state
//   and its reason are signalled for the windows and `alerts webhook list`.
// - Any other 4xx refuses that message as it is: it is dropped (Rejected()) so it does not hold
//   up the rest. 5xx, 408, a network error or no answer within timeoutMs: the message is sent
//   again after a back-off.
// The URL is outside input: only http and https are taken, and it is shown only redacted
// (RedactedUrl): a chat webhook's path holds its token. Network error texts name the URL, so
// none is ever passed on.

enum class TWebhookFormat {
  Json,     // one object per alert, an array for a message of several
  Discord,  // {"embeds": [...]}: one embed per alert, at most 10 a message, mentions off
};

std::optional<TWebhookFormat> ParseWebhookFormat(const QString& name);
QString WebhookFormatName(TWebhookFormat format);

// What a destination is told of one alert. The ids let the caller mark what was delivered.
struct TWebhookAlert {
  qint64 id = 0;
  QString rule;  // alerts of one rule coalesce
  QString title;
  QString server;
  QString player;
  QString text;
  qint64 atMs = 0;  // ms since 1970 UTC
  QString alertId;  // the store's id of the alert, sent as "alertId" when set
};

struct TWebhookOptions {
  int bound = 500;
  int coalesceMs = 5000;
  int timeoutMs = 15'000;
  // Waits after the first, second, ... failure in a row; the last repeats.
  QList<int> backOffMs = {2'000, 5'000, 15'000, 30'000, 60'000, 120'000, 300'000};
  // A rate limit asking for longer is waited for this long, then tried again.
  int longestWaitMs = 3'600'000;
  // The time of day (ms since 1970 UTC), for HTTP dates and reset instants; the system clock
  // when empty.
  std::function<qint64()> clock;
};

// The URL as given, or nullopt and *error: http or https with a host, nothing else.
std::optional<QUrl> ParseWebhookUrl(const QString& text, QString* error);
// Scheme, host, port and the path's first segment: "https://discord.com/api/…".
QString RedactedUrl(const QUrl& url);

// One message's body.
QByteArray WebhookPayload(TWebhookFormat format, const QList<TWebhookAlert>& alerts);

// How long a rate-limited destination asks us to wait, from a reply's headers (names in any
// case), or nullopt when they do not say. nowMs is the time of day for a date or a reset
// instant; a time already past is 0.
std::optional<qint64> RateLimitWaitMs(const QList<QPair<QByteArray, QByteArray>>& headers,
                                      qint64 nowMs);

class TWebhookSender : public QObject {
  Q_OBJECT

 public:
  TWebhookSender(const QUrl& url, TWebhookFormat format, QNetworkAccessManager* network,
                 TWebhookOptions options = {}, QObject* parent = nullptr);
  ~TWebhookSender() override;

  void Post(const TWebhookAlert& alert);
  // Sends again after the destination was disabled (its owner fixed the URL's far end).
  void Enable();
  // Stops sending, as a 401, 403 or 404 does: for a destination the store already lists as
  // disabled when the sender is made.
  void Disable(const QString& reason);

  bool IsDisabled() const { return !m_disabledReason.isEmpty(); }
  QString DisabledReason() const { return m_disabledReason; }
  int Queued() const;
  qint64 DroppedCount() const { return m_dropped; }
  QString Destination() const { return RedactedUrl(m_url); }

 Q_SIGNALS:
  void Delivered(const QList<qint64>& alertIds);
  // The bound pushed out the oldest; total is the count since the sender was made.
  void Dropped(qint64 total);
  void Rejected(const QList<qint64>& alertIds, const QString& reason);
  // Nothing goes out for waitMs: a rate limit or a back-off after a failure.
  void Waiting(qint64 waitMs, const QString& reason);
  // reason is empty when enabled again.
  void DisabledChanged(const QString& reason);

 private:
  struct TMessage {
    QString rule;
    QList<TWebhookAlert> alerts;
    qint64 closesAt = 0;  // m_elapsed time after which nothing joins it
  };

  int MaxBatch() const;
  qint64 Now() const;
  void Pump();
  void Send();
  void Finished();
  void TimedOut();
  void Hold(qint64 waitMs, const QString& reason);
  void DropOldest();

  QUrl m_url;
  TWebhookFormat m_format;
  QPointer<QNetworkAccessManager> m_network;
  TWebhookOptions m_options;
  QList<TMessage> m_queue;
  QPointer<QNetworkReply> m_reply;  // the head's request, while in flight
  bool m_timedOut = false;
  QTimer m_deadline;
  QTimer m_wake;  // the head may go at its end
  QElapsedTimer m_elapsed;
  int m_failures = 0;
  qint64 m_dropped = 0;
  QString m_disabledReason;
};
