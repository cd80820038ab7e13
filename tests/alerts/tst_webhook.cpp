/*
 * Checks webhook delivery against a local HTTP sink that answers as each test scripts it. The
 * first tests call the free functions directly with tables of input: URL parsing, redaction,
 * rate-limit headers and message bodies. The rest post alerts to a TWebhookSender and compare
 * three views of the outcome: the sender's signals, its queue counters and the requests the sink
 * recorded. Signals are caught by spies set up before the first Post(), and the waits run the
 * event loop, which the network replies need.
 */
#include "alerts/webhook.h"

#include "support/httpsink.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

using THeaders = QList<QPair<QByteArray, QByteArray>>;
// The declared types travel through QTest's data tables as QVariant, so addColumn() and QFETCH
// need them known to the meta-type system.
Q_DECLARE_METATYPE(THeaders)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(TWebhookFormat)

namespace {

constexpr int kWaitMs = 10'000;

// Everything that differs between two test alerts follows from the id: alert 2 is about Player2
// and is stamped 2 ms after the base time. The rule is the caller's choice because the sender
// groups alerts by it.
TWebhookAlert Alert(qint64 id, const QString& rule) {
  return {id,
          rule,
          u"Watched player joined"_s,
          u"alpha"_s,
          u"Player%1"_s.arg(id),
          u"detail"_s,
          1'780'000'000'000 + id,
          {}};
}

// Tests wait for milliseconds, not the minutes a real destination would be given.
TWebhookOptions Quick() {
  TWebhookOptions options;
  // No window for gathering alerts; tests of grouping set their own.
  options.coalesceMs = 0;
  options.timeoutMs = 2000;
  // One step of 100 ms, which FailuresAreRetried expects back as the announced wait.
  options.backOffMs = {100};
  return options;
}

// The ids a message's body carries, in order.
QList<qint64> Ids(const QByteArray& body) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  QList<qint64> ids;
  // A single alert is sent as a bare object and several as an array. The accessor that doesn't fit
  // the document returns an empty value, so only one of these two lines adds ids. This reads the
  // Json format only, as Discord bodies carry no id.
  if (document.isObject()) ids.append(document.object().value(u"id"_s).toInteger());
  for (const QJsonValue& value : document.array()) ids.append(value[u"id"_s].toInteger());
  return ids;
}

// Flattens the accepted bodies into one list, so a lost, repeated or reordered alert shows up in a
// single comparison. Requests() differs in that it also holds the attempts the sink turned away.
QList<qint64> AcceptedIds(const THttpSink& sink) {
  QList<qint64> ids;
  for (const QByteArray& body : sink.Accepted()) ids += Ids(body);
  return ids;
}

}  // namespace

// QTest runs a slot once for each row of the slot named the same plus _data. Each delivery test
// builds its own sink, network manager and sender, so no queue or disabled state carries over from
// one row to the next.
class TWebhookTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void WebhookUrl_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    // An empty error column marks a URL that must be accepted.
    QTest::newRow("https") << u"https://discord.com/api/webhooks/1/abc"_s << QString();
    QTest::newRow("http with a port") << u"http://127.0.0.1:8080/hook"_s << QString();
    const QString scheme = u"a webhook is an http:// or https:// URL"_s;
    QTest::newRow("ftp") << u"ftp://example.org/hook"_s << scheme;
    QTest::newRow("file") << u"file:///etc/passwd"_s << scheme;
    QTest::newRow("no scheme") << u"discord.com/api/webhooks/1/abc"_s << scheme;
    QTest::newRow("javascript") << u"javascript:alert(1)"_s << scheme;
    // The scheme is fine here, so the missing host gets a message of its own.
    QTest::newRow("no host") << u"https:///hook"_s << u"the webhook URL has no host"_s;
  }

  void WebhookUrl() {
    QFETCH(QString, text);
    QFETCH(QString, error);
    QString said;
    // Success and message must agree: an accepted URL leaves the error text empty, a refused one
    // gives exactly the expected words.
    QCOMPARE(ParseWebhookUrl(text, &said).has_value(), error.isEmpty());
    QCOMPARE(said, error);
  }

  // The path of a chat webhook holds its token: never shown, nor a password or a query.
  void RedactedUrl_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("shown");
    QTest::newRow("discord") << u"https://discord.com/api/webhooks/123456/SeCrEtToKeN"_s
                             << u"https://discord.com/api/\u2026"_s;
    // The user name and password go, the port stays, and the query alone is enough to bring the
    // ellipsis after the only path segment.
    QTest::newRow("password and query") << u"http://user:pw@hooks.example:8080/in?key=SeCrEt"_s
                                        << u"http://hooks.example:8080/in/\u2026"_s;
    // With a single segment and no query nothing is cut, so no ellipsis is added.
    QTest::newRow("one segment") << u"https://example.org/hook"_s << u"https://example.org/hook"_s;
    QTest::newRow("no path") << u"https://example.org"_s << u"https://example.org"_s;
  }

  void RedactedUrl() {
    QFETCH(QString, url);
    QFETCH(QString, shown);
    // The leading :: is needed because the test slot of the same name hides the free function
    // inside this class.
    QCOMPARE(::RedactedUrl(QUrl(url)), shown);
  }

  void RateLimitWait_data() {
    QTest::addColumn<THeaders>("headers");
    // An empty optional means that no header gave a usable wait, which is not the same as 0, a
    // header saying that the wait is already over.
    QTest::addColumn<std::optional<qint64>>("waitMs");
    // The caller's clock: Sun, 06 Nov 1994 08:49:37 GMT.
    QTest::newRow("retry-after seconds")
        << THeaders{{"Retry-After", "2"}} << std::optional<qint64>(2000);
    QTest::newRow("name in any case")
        << THeaders{{"retry-after", " 3 "}} << std::optional<qint64>(3000);
    // A date is measured against the caller's clock: 08:49:40 less 08:49:37 leaves 3000 ms.
    QTest::newRow("retry-after http date")
        << THeaders{{"Retry-After", "Sun, 06 Nov 1994 08:49:40 GMT"}}
        << std::optional<qint64>(3000);
    // 37 seconds in the past, which is cut to 0 and not returned as a negative wait.
    QTest::newRow("date already past")
        << THeaders{{"Retry-After", "Sun, 06 Nov 1994 08:49:00 GMT"}} << std::optional<qint64>(0);
    // 1.2501 s is 1250.1 ms, rounded up to 1251 so that the wait is not shorter than asked.
    QTest::newRow("reset-after, fractions")
        << THeaders{{"X-RateLimit-Reset-After", "1.2501"}} << std::optional<qint64>(1251);
    // An instant in epoch seconds, not a duration: 784111782.5 less 784111777 is 5.5 s.
    QTest::newRow("reset instant")
        << THeaders{{"X-RateLimit-Reset", "784111782.5"}} << std::optional<qint64>(5500);
    // Retry-After wins although it stands second in the list and names the shorter wait.
    QTest::newRow("retry-after first")
        << THeaders{{"X-RateLimit-Reset-After", "9"}, {"Retry-After", "1"}}
        << std::optional<qint64>(1000);
    QTest::newRow("garbage") << THeaders{{"Retry-After", "soon"}} << std::optional<qint64>();
    QTest::newRow("negative") << THeaders{{"Retry-After", "-5"}} << std::optional<qint64>();
    QTest::newRow("none") << THeaders{{"Content-Type", "text/plain"}} << std::optional<qint64>();
  }

  void RateLimitWait() {
    QFETCH(THeaders, headers);
    QFETCH(std::optional<qint64>, waitMs);
    // The clock is an argument in epoch milliseconds, so the date rows give the same result
    // whenever the test runs.
    QCOMPARE(RateLimitWaitMs(headers, 784'111'777'000), waitMs);
  }

  void Payloads_data() {
    QTest::addColumn<TWebhookFormat>("format");
    QTest::addColumn<int>("alerts");
    QTest::addColumn<QString>("json");
    // The body is compared as text, so spacing and key order count too. QJsonObject keeps its keys
    // sorted, which is why "at" comes first.
    QTest::newRow("json, one: an object")
        << TWebhookFormat::Json << 1
        << uR"({"at":"2026-05-28T20:26:40.001Z","id":1,"player":"Player1","rule":"watch","server":"alpha","text":"detail","title":"Watched player joined"})"_s;
    QTest::newRow("json, two: an array")
        << TWebhookFormat::Json << 2
        << uR"([{"at":"2026-05-28T20:26:40.001Z","id":1,"player":"Player1","rule":"watch","server":"alpha","text":"detail","title":"Watched player joined"},{"at":"2026-05-28T20:26:40.002Z","id":2,"player":"Player2","rule":"watch","server":"alpha","text":"detail","title":"Watched player joined"}])"_s;
    // The empty "parse" list tells Discord to ping nobody, even if a player's name looks like a
    // mention.
    QTest::newRow("discord: embeds, no mentions")
        << TWebhookFormat::Discord << 1
        << uR"({"allowed_mentions":{"parse":[]},"embeds":[{"description":"detail","fields":[{"inline":true,"name":"Server","value":"alpha"},{"inline":true,"name":"Player","value":"Player1"}],"timestamp":"2026-05-28T20:26:40.001Z","title":"Watched player joined"}]})"_s;
  }

  void Payloads() {
    QFETCH(TWebhookFormat, format);
    QFETCH(int, alerts);
    QFETCH(QString, json);
    QList<TWebhookAlert> batch;
    for (int id = 1; id <= alerts; ++id) batch.append(Alert(id, u"watch"_s));
    QCOMPARE(QString::fromUtf8(WebhookPayload(format, batch)), json);
  }

  // A 429 holds the queue for its Retry-After, then the same message goes again; a 2xx saying
  // none remain holds the next one until the reset. Either way the rest follow and every alert
  // arrives once, in order.
  void RateLimitIsObeyedEveryAlertOnceInOrder_data() {
    QTest::addColumn<THttpSink::TAnswer>("limit");
    QTest::addColumn<qint64>("waitMs");
    QTest::addColumn<QString>("reason");
    QTest::newRow("429 with Retry-After") << THttpSink::Status(429, {{"Retry-After", "1"}})
                                          << qint64(1000) << u"HTTP 429, rate limited"_s;
    QTest::newRow("429 with X-RateLimit-Reset-After")
        << THttpSink::Status(429, {{"X-RateLimit-Reset-After", "0.7"}}) << qint64(700)
        << u"HTTP 429, rate limited"_s;
    // Even "retry now" is held for 250 ms, so a server that keeps saying 0 is not hit in a tight
    // loop.
    QTest::newRow("429 saying now") << THttpSink::Status(429, {{"Retry-After", "0"}}) << qint64(250)
                                    << u"HTTP 429, rate limited"_s;
    // Here the limit comes with a success: the message has arrived and must not be sent again, and
    // only the next one waits.
    QTest::newRow("200, none remaining")
        << THttpSink::Status(200,
                             {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset-After", "0.6"}})
        << qint64(600) << u"rate limit reached"_s;
  }

  void RateLimitIsObeyedEveryAlertOnceInOrder() {
    QFETCH(THttpSink::TAnswer, limit);
    QFETCH(qint64, waitMs);
    QFETCH(QString, reason);
    THttpSink sink;
    QVERIFY(sink.Listen());
    // The first request passes and the second meets the limit. After these two answers the test
    // relies on the sink accepting what comes.
    sink.Script({THttpSink::Status(200), limit});
    // Declared before the sender that is given its address, so it is destroyed after it.
    QNetworkAccessManager network;
    TWebhookSender sender(sink.Url(u"/api/webhooks/1/SeCrEt"_s), TWebhookFormat::Json, &network,
                          Quick());
    QSignalSpy waiting(&sender, &TWebhookSender::Waiting);
    QList<qint64> delivered;
    connect(&sender, &TWebhookSender::Delivered, this,
            [&](const QList<qint64>& ids) { delivered += ids; });
    // Five different rules keep the alerts from being merged, so each is a message of its own.
    for (int id = 1; id <= 5; ++id) sender.Post(Alert(id, u"rule%1"_s.arg(id)));
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 5, kWaitMs);
    QCOMPARE(delivered, (QList<qint64>{1, 2, 3, 4, 5}));
    QCOMPARE(AcceptedIds(sink), (QList<qint64>{1, 2, 3, 4, 5}));
    // After a 429 alert 2 goes twice, making the requests 1, 2, 2, 3, 4, 5; after a 200 there are
    // just five. In both cases Requests()[2] is the first one sent after the limit, and answer 1
    // is the one that set it.
    QCOMPARE(sink.Requests().size(), limit.status == 429 ? 6 : 5);
    // Nothing went out before the wait was up (the sink's clock has ms steps).
    QVERIFY(sink.Requests()[2].atMs >= sink.AnsweredAtMs(1) + waitMs - 2);
    QCOMPARE(waiting.size(), 1);
    QCOMPARE(waiting[0][0].toLongLong(), waitMs);
    QCOMPARE(waiting[0][1].toString(), reason);
  }

  // The destination's own answer to "the webhook is gone or not ours": stop, say why, keep
  // what waits for Enable().
  void GoneOrRefusedDisables_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::newRow("401") << 401 << u"HTTP 401: the webhook refuses us"_s;
    QTest::newRow("403") << 403 << u"HTTP 403: the webhook refuses us"_s;
    QTest::newRow("404") << 404 << u"HTTP 404: the webhook does not exist"_s;
  }

  void GoneOrRefusedDisables() {
    QFETCH(int, status);
    QFETCH(QString, reason);
    THttpSink sink;
    QVERIFY(sink.Listen());
    sink.Script({THttpSink::Status(status)});
    QNetworkAccessManager network;
    TWebhookSender sender(sink.Url(u"/hook"_s), TWebhookFormat::Json, &network, Quick());
    QSignalSpy disabled(&sender, &TWebhookSender::DisabledChanged);
    QSignalSpy delivered(&sender, &TWebhookSender::Delivered);
    sender.Post(Alert(1, u"a"_s));
    QTRY_COMPARE_WITH_TIMEOUT(disabled.size(), 1, kWaitMs);
    QCOMPARE(disabled[0][0].toString(), reason);
    QVERIFY(sender.IsDisabled());
    QCOMPARE(sender.DisabledReason(), reason);
    // Posting to a disabled sender still queues the alert.
    sender.Post(Alert(2, u"b"_s));
    // Long enough for a retry after the 100 ms back-off, had there been one.
    QTest::qWait(400);
    // One request in all, yet two alerts queued: the one that was refused went back to waiting and
    // was not lost.
    QCOMPARE(sink.Requests().size(), 1);
    QCOMPARE(sender.Queued(), 2);

    // The change is announced before Enable() returns, with an empty reason meaning that the
    // sender is enabled again. Both kept alerts then go out in their old order.
    sender.Enable();
    QCOMPARE(disabled.size(), 2);
    QCOMPARE(disabled[1][0].toString(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 2, kWaitMs);
    QCOMPARE(AcceptedIds(sink), (QList<qint64>{1, 2}));
  }

  // Past the bound the oldest waiting alert goes, never the one already on its way.
  void BoundDropsTheOldestAndCounts() {
    THttpSink sink;
    QVERIFY(sink.Listen());
    QNetworkAccessManager network;
    TWebhookOptions options = Quick();
    options.bound = 3;
    TWebhookSender sender(sink.Url(u"/hook"_s), TWebhookFormat::Json, &network, options);
    QSignalSpy dropped(&sender, &TWebhookSender::Dropped);
    QSignalSpy delivered(&sender, &TWebhookSender::Delivered);
    // No event loop runs between these posts, so alert 1 is still unanswered and counts towards
    // the bound. Alerts 1, 2 and 3 fill it; then 4 pushes out 2, 5 pushes out 3 and 6 pushes out
    // 4, leaving 1, 5 and 6.
    for (int id = 1; id <= 6; ++id) sender.Post(Alert(id, u"rule%1"_s.arg(id)));
    QCOMPARE(sender.Queued(), 3);
    QCOMPARE(sender.DroppedCount(), 3);
    QCOMPARE(dropped.size(), 3);
    // The last of the three signals carries 3, the same total as DroppedCount().
    QCOMPARE(dropped.last()[0].toLongLong(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 3, kWaitMs);
    QCOMPARE(AcceptedIds(sink), (QList<qint64>{1, 5, 6}));
  }

  // A request with no answer is given up at the timeout, one that failed is sent again after
  // the back-off; either way it arrives once.
  void FailuresAreRetried_data() {
    QTest::addColumn<THttpSink::TAnswer>("first");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no answer") << THttpSink::Hang() << u"no answer within 0.5 s"_s;
    QTest::newRow("503") << THttpSink::Status(503) << u"HTTP 503"_s;
    // A 4xx, but one that is retried, unlike the 400 in the next test.
    QTest::newRow("408") << THttpSink::Status(408) << u"HTTP 408"_s;
  }

  void FailuresAreRetried() {
    QFETCH(THttpSink::TAnswer, first);
    QFETCH(QString, reason);
    THttpSink sink;
    QVERIFY(sink.Listen());
    sink.Script({first});
    QNetworkAccessManager network;
    TWebhookOptions options = Quick();
    // Shorter than Quick() gives; the expected reason "no answer within 0.5 s" is this value in
    // seconds.
    options.timeoutMs = 500;
    TWebhookSender sender(sink.Url(u"/hook"_s), TWebhookFormat::Json, &network, options);
    QSignalSpy waiting(&sender, &TWebhookSender::Waiting);
    QSignalSpy delivered(&sender, &TWebhookSender::Delivered);
    sender.Post(Alert(1, u"a"_s));
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, kWaitMs);
    QCOMPARE(waiting.size(), 1);
    QCOMPARE(waiting[0][0].toLongLong(), 100);
    QCOMPARE(waiting[0][1].toString(), reason);
    QCOMPARE(sink.Requests().size(), 2);
    // The retry repeats the message byte for byte.
    QCOMPARE(sink.Requests()[0].body, sink.Requests()[1].body);
    QCOMPARE(AcceptedIds(sink), QList<qint64>{1});
  }

  // A 4xx that is not about the destination refuses this message only.
  void ARefusedMessageDoesNotHoldUpTheRest() {
    THttpSink sink;
    QVERIFY(sink.Listen());
    sink.Script({THttpSink::Status(400)});
    QNetworkAccessManager network;
    TWebhookSender sender(sink.Url(u"/hook"_s), TWebhookFormat::Json, &network, Quick());
    QSignalSpy rejected(&sender, &TWebhookSender::Rejected);
    QSignalSpy delivered(&sender, &TWebhookSender::Delivered);
    sender.Post(Alert(1, u"a"_s));
    sender.Post(Alert(2, u"b"_s));
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 1, kWaitMs);
    QCOMPARE(rejected.size(), 1);
    // The signal names the refused ids, so the owner can tell which alerts will not arrive.
    QCOMPARE(rejected[0][0].value<QList<qint64>>(), QList<qint64>{1});
    QCOMPARE(AcceptedIds(sink), QList<qint64>{2});
    QVERIFY(!sender.IsDisabled());
  }

  // Alerts of one rule within the window are one message; another rule's are its own; one
  // after the window is a new message.
  void OneRuleWithinTheWindowIsOneMessage() {
    THttpSink sink;
    QVERIFY(sink.Listen());
    QNetworkAccessManager network;
    TWebhookOptions options = Quick();
    options.coalesceMs = 300;
    TWebhookSender sender(sink.Url(u"/hook"_s), TWebhookFormat::Json, &network, options);
    QSignalSpy delivered(&sender, &TWebhookSender::Delivered);
    sender.Post(Alert(1, u"watch"_s));
    sender.Post(Alert(2, u"down"_s));
    sender.Post(Alert(3, u"watch"_s));
    // Both messages have to be out before alert 4 is posted, otherwise it could still fall into
    // the window that holds 1 and 3.
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 2, kWaitMs);
    sender.Post(Alert(4, u"watch"_s));
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 3, kWaitMs);
    QCOMPARE(sink.Requests().size(), 3);
    // Alert 3 joins alert 1 past the "down" alert posted between them, so grouping doesn't need
    // neighbours.
    QCOMPARE(Ids(sink.Requests()[0].body), (QList<qint64>{1, 3}));
    QCOMPARE(Ids(sink.Requests()[1].body), QList<qint64>{2});
    QCOMPARE(Ids(sink.Requests()[2].body), QList<qint64>{4});
    QVERIFY(QJsonDocument::fromJson(sink.Requests()[2].body).isObject());
    QCOMPARE(sink.Requests()[0].headers.value("content-type"), QByteArray("application/json"));
  }

  // Discord takes ten embeds a message: the eleventh alert of a burst starts the next.
  void DiscordMessagesHoldTenAlerts() {
    THttpSink sink;
    QVERIFY(sink.Listen());
    QNetworkAccessManager network;
    TWebhookOptions options = Quick();
    options.coalesceMs = 300;
    TWebhookSender sender(sink.Url(u"/hook"_s), TWebhookFormat::Discord, &network, options);
    QSignalSpy delivered(&sender, &TWebhookSender::Delivered);
    for (int id = 1; id <= 11; ++id) sender.Post(Alert(id, u"watch"_s));
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 2, kWaitMs);
    // Counts embeds because a Discord body has no ids for Ids() to read.
    const auto embeds = [&](int request) {
      return QJsonDocument::fromJson(sink.Requests()[request].body)[u"embeds"_s].toArray().size();
    };
    QCOMPARE(embeds(0), 10);
    QCOMPARE(embeds(1), 1);
  }
};

// Needs an event loop for timers and sockets but no display, so a core application is enough.
QTEST_GUILESS_MAIN(TWebhookTest)
#include "tst_webhook.moc"
