/*
 * Turns alerts into webhook messages and posts them one at a time, in queue order. Post() gathers
 * alerts of one rule into a message for a short while, Pump() decides whether the first message
 * may go, and Send() posts it. The message stays at the front of m_queue until Finished() has
 * judged the answer: delivered and refused ones are removed, others are kept for another try.
 * m_reply marks a message on its way and m_wake a pause, and while either is active nothing new is
 * sent.
 */
#include "alerts/webhook.h"

#include "base/timetext.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Discord takes at most 10 embeds a message; a JSON array is kept to a size a receiver reads
// in one go.
constexpr int kDiscordBatch = 10;
constexpr int kJsonBatch = 50;
// A rate limit saying "now" (or a time already past) still waits this long, so a destination
// answering 429 with no wait is not asked again in a tight loop.
constexpr qint64 kLeastRateLimitWaitMs = 250;

QJsonObject JsonAlert(const TWebhookAlert& alert) {
  QJsonObject object{{u"id"_s, alert.id},          {u"rule"_s, alert.rule},
                     {u"title"_s, alert.title},    {u"server"_s, alert.server},
                     {u"player"_s, alert.player},  {u"text"_s, alert.text},
                     {u"at"_s, IsoUtc(alert.atMs)}};
  // The key is left out when there is no id, so a receiver must not count on it.
  if (!alert.alertId.isEmpty()) object.insert(u"alertId"_s, alert.alertId);
  return object;
}

// The limit includes the ellipsis: 300 characters clipped to 256 give 255 and the ellipsis. Sizes
// are in UTF-16 units, as QString counts.
QString Clipped(const QString& text, int most) {
  return text.size() <= most ? text : text.left(most - 1) + QChar(0x2026);
}

QJsonObject DiscordEmbed(const TWebhookAlert& alert) {
  QJsonObject embed{{u"title"_s, Clipped(alert.title, 256)}, {u"timestamp"_s, IsoUtc(alert.atMs)}};
  if (!alert.text.isEmpty()) embed.insert(u"description"_s, Clipped(alert.text, 4096));
  QJsonArray fields;
  // Discord refuses a field with an empty value.
  if (!alert.server.isEmpty())
    fields.append(QJsonObject{
        {u"name"_s, u"Server"_s}, {u"value"_s, Clipped(alert.server, 1024)}, {u"inline"_s, true}});
  if (!alert.player.isEmpty())
    fields.append(QJsonObject{
        {u"name"_s, u"Player"_s}, {u"value"_s, Clipped(alert.player, 1024)}, {u"inline"_s, true}});
  if (!fields.isEmpty()) embed.insert(u"fields"_s, fields);
  return embed;
}

// Seconds as a header gives them ("2", "1.5"), rounded up to whole ms.
std::optional<qint64> Seconds(const QByteArray& value) {
  bool ok = false;
  const double seconds = value.trimmed().toDouble(&ok);
  // Text such as "inf" or "nan" parses as a double but has no whole number of ms. An empty result
  // lets the caller try another reading of the header.
  if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > 1e9) return std::nullopt;
  return qint64(std::ceil(seconds * 1000));
}

// An HTTP date, IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
std::optional<qint64> HttpDateMs(const QByteArray& value) {
  // The C locale reads the English day and month names whatever the user's language is.
  const QDateTime date = QLocale::c().toDateTime(QString::fromLatin1(value.trimmed()),
                                                 u"ddd, dd MMM yyyy HH:mm:ss 'GMT'"_s);
  if (!date.isValid()) return std::nullopt;
  // The pattern takes GMT as plain text, so the parsed value counts as local time. Its date and
  // time are put together again as UTC, without converting.
  return QDateTime(date.date(), date.time(), QTimeZone::utc()).toMSecsSinceEpoch();
}

std::optional<QByteArray> Header(const QList<QPair<QByteArray, QByteArray>>& headers,
                                 QByteArrayView name) {
  // HTTP header names ignore case; the first of several with the same name is taken.
  for (const auto& [key, value] : headers)
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  return std::nullopt;
}

// Fixed wording is used instead of Qt's error string, which can contain the full URL and with it a
// token.
QString NetworkFailure(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
      return u"connection refused"_s;
    case QNetworkReply::RemoteHostClosedError:
      return u"connection closed by the far end"_s;
    case QNetworkReply::HostNotFoundError:
      return u"host not found"_s;
    case QNetworkReply::TimeoutError:
      return u"timed out"_s;
    case QNetworkReply::SslHandshakeFailedError:
      return u"TLS handshake failed"_s;
    default:
      return u"network error %1"_s.arg(int(error));
  }
}

}  // namespace

std::optional<TWebhookFormat> ParseWebhookFormat(const QString& name) {
  const QString lower = name.trimmed().toLower();
  if (lower == u"json"_s) return TWebhookFormat::Json;
  if (lower == u"discord"_s) return TWebhookFormat::Discord;
  return std::nullopt;
}

QString WebhookFormatName(TWebhookFormat format) {
  return format == TWebhookFormat::Discord ? u"discord"_s : u"json"_s;
}

// On failure the reason is written through error, which must not be null; on success it is left
// untouched.
std::optional<QUrl> ParseWebhookUrl(const QString& text, QString* error) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != u"http"_s && scheme != u"https"_s)) {
    *error = u"a webhook is an http:// or https:// URL"_s;
    return std::nullopt;
  }
  if (url.host().isEmpty()) {
    *error = u"the webhook URL has no host"_s;
    return std::nullopt;
  }
  return url;
}

// Keeps scheme, host, a port the URL names and the first path segment; a user name or password is
// left out. A path of /api/hooks/7/abc shows as /api/ and an ellipsis, and so does /api with a
// query.
QString RedactedUrl(const QUrl& url) {
  QString shown = url.scheme() + u"://"_s + url.host();
  if (url.port() >= 0) shown += u':' + QString::number(url.port());
  const QStringList segments = url.path().split(u'/', Qt::SkipEmptyParts);
  if (!segments.isEmpty()) shown += u'/' + segments.first();
  if (segments.size() > 1 || url.hasQuery() || url.hasFragment()) shown += u"/\u2026"_s;
  return shown;
}

QByteArray WebhookPayload(TWebhookFormat format, const QList<TWebhookAlert>& alerts) {
  if (format == TWebhookFormat::Discord) {
    QJsonArray embeds;
    for (const TWebhookAlert& alert : alerts) embeds.append(DiscordEmbed(alert));
    // Player names are anyone's text: "@everyone" in one must not ping a channel.
    const QJsonObject body{{u"embeds"_s, embeds},
                           {u"allowed_mentions"_s, QJsonObject{{u"parse"_s, QJsonArray()}}}};
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
  }
  // One alert is sent as a bare object and several as an array, so a JSON receiver has to accept
  // both.
  if (alerts.size() == 1)
    return QJsonDocument(JsonAlert(alerts.first())).toJson(QJsonDocument::Compact);
  QJsonArray array;
  for (const TWebhookAlert& alert : alerts) array.append(JsonAlert(alert));
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<qint64> RateLimitWaitMs(const QList<QPair<QByteArray, QByteArray>>& headers,
                                      qint64 nowMs) {
  // Retry-After comes first, as seconds ("2" gives 2000) or as a date, where one already past
  // gives 0. If it can be read as neither, the headers below are tried.
  if (const auto retryAfter = Header(headers, "Retry-After")) {
    if (const auto seconds = Seconds(*retryAfter)) return seconds;
    if (const auto date = HttpDateMs(*retryAfter)) return std::max<qint64>(0, *date - nowMs);
  }
  if (const auto resetAfter = Header(headers, "X-RateLimit-Reset-After"))
    if (const auto seconds = Seconds(*resetAfter)) return seconds;
  if (const auto reset = Header(headers, "X-RateLimit-Reset"))
    if (const auto epochMs = Seconds(*reset)) return std::max<qint64>(0, *epochMs - nowMs);
  return std::nullopt;
}

TWebhookSender::TWebhookSender(const QUrl& url, TWebhookFormat format,
                               QNetworkAccessManager* network, TWebhookOptions options,
                               QObject* parent)
    : QObject(parent),
      m_url(url),
      m_format(format),
      m_network(network),
      m_options(std::move(options)) {
  // The back-off step is an index capped at the list's size less one, so an empty list would give
  // -1.
  if (m_options.backOffMs.isEmpty()) m_options.backOffMs = {1000};
  m_options.bound = std::max(1, m_options.bound);
  m_elapsed.start();
  m_deadline.setSingleShot(true);
  m_wake.setSingleShot(true);
  // A wait a server asked for must not end early.
  m_wake.setTimerType(Qt::PreciseTimer);
  connect(&m_deadline, &QTimer::timeout, this, &TWebhookSender::TimedOut);
  connect(&m_wake, &QTimer::timeout, this, &TWebhookSender::Pump);
}

TWebhookSender::~TWebhookSender() {
  if (m_reply) {
    // Disconnected first because abort() emits finished, and Finished() could then start another
    // post during destruction.
    m_reply->disconnect(this);
    m_reply->abort();
    m_reply->deleteLater();
  }
}

int TWebhookSender::MaxBatch() const {
  return m_format == TWebhookFormat::Discord ? kDiscordBatch : kJsonBatch;
}

// Wall-clock time, needed to compare with dates in headers; m_options.clock can replace it.
// Gathering alerts uses m_elapsed instead.
qint64 TWebhookSender::Now() const {
  return m_options.clock ? m_options.clock() : QDateTime::currentMSecsSinceEpoch();
}

// Counts alerts, not messages, and includes those on their way.
int TWebhookSender::Queued() const {
  int count = 0;
  for (const TMessage& message : m_queue) count += int(message.alerts.size());
  return count;
}

void TWebhookSender::Post(const TWebhookAlert& alert) {
  const qint64 now = m_elapsed.elapsed();
  // The newest message of the rule takes it while open and not yet on its way.
  TMessage* open = nullptr;
  // While a reply is pending, index 0 is on its way and is left alone. The search stops at the
  // rule's newest message even if that one is closed or full, so a rule's alerts stay in order: an
  // 11th Discord alert starts a second message.
  for (qsizetype i = m_queue.size() - 1; i >= (m_reply ? 1 : 0); --i)
    if (m_queue[i].rule == alert.rule) {
      // closesAt is set by the message's first alert and never moved, so a steady stream cannot
      // put off the sending for ever.
      if (now < m_queue[i].closesAt && m_queue[i].alerts.size() < MaxBatch()) open = &m_queue[i];
      break;
    }
  if (open)
    open->alerts.append(alert);
  else
    m_queue.append({alert.rule, {alert}, now + m_options.coalesceMs});
  // One alert came in, so dropping one restores the bound. If the message on its way already fills
  // the bound, the new alert itself is the one dropped.
  if (Queued() > m_options.bound) DropOldest();
  Pump();
}

void TWebhookSender::DropOldest() {
  // Never the message on its way: it may already have arrived.
  const qsizetype from = m_reply ? 1 : 0;
  if (from >= m_queue.size()) return;
  m_queue[from].alerts.removeFirst();
  if (m_queue[from].alerts.isEmpty()) m_queue.removeAt(from);
  ++m_dropped;
  Q_EMIT Dropped(m_dropped);
}

// Disabling leaves the queue alone, so the message that was refused goes first again, and the
// back-off starts from its first step.
void TWebhookSender::Enable() {
  if (!IsDisabled()) return;
  m_disabledReason.clear();
  m_failures = 0;
  Q_EMIT DisabledChanged(QString());
  Pump();
}

void TWebhookSender::Disable(const QString& reason) {
  // An empty reason does nothing, and repeating the current one does not emit the signal again.
  if (reason.isEmpty() || reason == m_disabledReason) return;
  m_disabledReason = reason;
  Q_EMIT DisabledChanged(m_disabledReason);
}

void TWebhookSender::Pump() {
  // Callers need not check anything first: Post(), Enable(), the timer and Finished() all come
  // through here. The test of m_wake keeps an alert posted during a back-off from ending it early.
  if (IsDisabled() || m_reply || m_wake.isActive() || m_queue.isEmpty() || !m_network) return;
  // Only the first message counts. Later ones wait behind it, and a full one still waits for its
  // closing time.
  const qint64 opensIn = m_queue.first().closesAt - m_elapsed.elapsed();
  if (opensIn > 0) {
    m_wake.start(int(opensIn));
    return;
  }
  Send();
}

void TWebhookSender::Send() {
  QNetworkRequest request(m_url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
  request.setHeader(QNetworkRequest::UserAgentHeader, u"korvane"_s);
  // A redirect to plain http would carry the message (and a token in its URL) in clear.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  m_timedOut = false;
  // The message is not taken off the queue, so a failed attempt can be repeated from it.
  m_reply = m_network->post(request, WebhookPayload(m_format, m_queue.first().alerts));
  connect(m_reply, &QNetworkReply::finished, this, &TWebhookSender::Finished);
  m_deadline.start(m_options.timeoutMs);
}

void TWebhookSender::TimedOut() {
  if (!m_reply) return;
  // Set before abort(), which emits finished and so runs Finished() at once; there the flag tells
  // a timeout from other failures.
  m_timedOut = true;
  m_reply->abort();
}

void TWebhookSender::Hold(qint64 waitMs, const QString& reason) {
  // A server's wish is cut to longestWaitMs, which also has to fit the timer's int. A wait of 0
  // still goes through the timer, so Pump() runs from the event loop.
  const qint64 wait = std::clamp<qint64>(waitMs, 0, m_options.longestWaitMs);
  Q_EMIT Waiting(wait, reason);
  m_wake.start(int(wait));
}

void TWebhookSender::Finished() {
  QNetworkReply* reply = m_reply.data();
  // Cleared before anything else, since Pump() sends nothing while m_reply is set.
  m_reply.clear();
  if (!reply) return;
  m_deadline.stop();
  // The reply is still emitting its signal, so it must not be deleted directly.
  reply->deleteLater();
  // Without an HTTP answer the attribute is empty and the status becomes 0, which passes the tests
  // below and ends as a network failure.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const QList<QPair<QByteArray, QByteArray>> headers = reply->rawHeaderPairs();
  QList<qint64> ids;
  for (const TWebhookAlert& alert : m_queue.first().alerts) ids.append(alert.id);

  // An answer cut off by the deadline is not taken as delivery even with a 2xx status. The message
  // is then sent again, so a receiver may get it twice.
  if (status >= 200 && status < 300 && !m_timedOut) {
    m_queue.removeFirst();
    m_failures = 0;
    Q_EMIT Delivered(ids);
    // This message arrived, but the allowance is used up; waiting now avoids a 429 for the next
    // one.
    if (Header(headers, "X-RateLimit-Remaining").value_or(QByteArray()).trimmed() == "0")
      if (const auto wait = RateLimitWaitMs(headers, Now()); wait && *wait > 0)
        return Hold(*wait, u"rate limit reached"_s);
    return Pump();
  }
  if (status == 429) {
    const std::optional<qint64> wait = RateLimitWaitMs(headers, Now());
    // The failure is counted even when the server names a wait, so later failures start further
    // along the back-off list.
    const int step = std::min<int>(m_failures++, int(m_options.backOffMs.size()) - 1);
    return Hold(std::max(kLeastRateLimitWaitMs, wait.value_or(m_options.backOffMs[step])),
                u"HTTP 429, rate limited"_s);
  }
  if (status == 401 || status == 403 || status == 404) {
    // The message stays in the queue and no timer is started; sending resumes with Enable().
    return Disable(status == 404 ? u"HTTP 404: the webhook does not exist"_s
                                 : u"HTTP %1: the webhook refuses us"_s.arg(status));
  }
  // The receiver objects to this message itself, so repeating it would block those behind it. 408
  // is a timeout and is tried again below.
  if (status >= 400 && status < 500 && status != 408) {
    m_queue.removeFirst();
    Q_EMIT Rejected(ids, u"HTTP %1: the message was refused"_s.arg(status));
    return Pump();
  }
  const QString reason = m_timedOut   ? u"no answer within %1 s"_s.arg(m_options.timeoutMs / 1000.0)
                         : status > 0 ? u"HTTP %1"_s.arg(status)
                                      : NetworkFailure(reply->error());
  // With pauses of 1000 and 5000 ms, failures in a row wait 1000, 5000, 5000 and so on; a delivery
  // starts the count again.
  const int step = std::min<int>(m_failures++, int(m_options.backOffMs.size()) - 1);
  Hold(m_options.backOffMs[step], reason);
}
