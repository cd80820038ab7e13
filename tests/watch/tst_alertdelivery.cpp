// Alerts delivered to webhooks end to end: simulated servers polled by sessions with an
// evaluator each, the watcher's delivery sending what they raise to webhook sinks on loopback,
// the destinations kept in a store on SQLite and on PostgreSQL and managed with korvane-cli.

#include "session/serversession.h"
#include "store/sharedstore.h"
#include "store/storedatabase.h"
#include "store/storetesting.h"
#include "support/backends.h"
#include "support/clirunner.h"
#include "support/heldsessions.h"
#include "support/httpsink.h"
#include "support/inprocesssim.h"
#include "support/simfixture.h"
#include "watch/alertdelivery.h"
#include "watch/alertevaluator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
const QByteArray kToken = "Zq8sTOKENtoken0123456789";

using simfixture::Player;

// The store ids of the alerts in the bodies a sink took, in order.
QStringList AlertIds(const QList<QByteArray>& bodies) {
  QStringList ids;
  for (const QByteArray& body : bodies) {
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) ids.append(document.object().value(u"alertId"_s).toString());
    for (const QJsonValue& value : document.array()) ids.append(value[u"alertId"_s].toString());
  }
  return ids;
}

// One korvane-watch in the test's process: a store connection of its own, a session and an
// evaluator per server it watches, and the delivery given every alert they raise. Short polls
// and quick re-reads.
class TWatchProcess : public THeldSessions {
 public:
  TWatchProcess(const TStoreLocation& location, const QString& holder, int bound = 500)
      : THeldSessions(location), m_holder(holder) {
    TAlertDeliveryOptions options;
    options.refreshMs = 200;
    options.webhook.coalesceMs = 0;
    options.webhook.bound = bound;
    m_delivery = std::make_unique<TAlertDelivery>(&Store(), options);
    QObject::connect(m_delivery.get(), &TAlertDelivery::Notice, m_delivery.get(),
                     [this](const QString& line) { m_log.append(line); });
    m_delivery->Start();
  }

  void Watch(TInProcessSim& sim, const QString& name) {
    // A failed poll is a poll period passed: short periods, so an outage is down soon.
    TServerSession& session = Open(sim, name, std::chrono::milliseconds(200));
    TAlertEvaluatorOptions options;
    options.serverName = name;
    options.holder = m_holder;
    options.touchMs = 0;
    auto* evaluator = new TAlertEvaluator(session, &Store(), Rules(std::chrono::milliseconds(200)),
                                          options, &session);
    QObject::connect(evaluator, &TAlertEvaluator::Raised, m_delivery.get(),
                     [this](const TAlert& alert) {
                       m_raised.append(alert.id);
                       m_delivery->Post(alert);
                     });
  }

  TAlertDelivery& Delivery() { return *m_delivery; }
  const QStringList& Raised() const { return m_raised; }
  const QStringList& Log() const { return m_log; }

 private:
  QString m_holder;
  std::unique_ptr<TAlertDelivery> m_delivery;
  QStringList m_raised;
  QStringList m_log;
};
}  // namespace

class TAlertDeliveryTest : public QObject {
  Q_OBJECT

  TBackends m_backends;

  // Watched-key rules for `keys`, and a json destination for each sink.
  static void Prepare(const TStoreLocation& location, const QList<QByteArray>& keys,
                      const QList<THttpSink*>& sinks, QStringList* destinations = nullptr) {
    TStoreDatabase database(location);
    QString error;
    QVERIFY2(database.Open(&error), qPrintable(error));
    for (const QByteArray& key : keys) {
      TAlertRule rule;
      rule.value = QString::fromLatin1(key);
      QVERIFY2(database.AddAlertRule(rule, &error), qPrintable(error));
    }
    for (THttpSink* sink : sinks) {
      TWebhookDestination destination;
      destination.url = sink->Url(u"/api/webhooks/1/"_s + QString::fromLatin1(kToken)).toString();
      destination.format = u"json"_s;
      const auto stored = database.AddWebhook(destination, nullptr, &error);
      QVERIFY2(stored, qPrintable(error));
      if (destinations) destinations->append(stored->id);
    }
  }

  static QList<TAlert> StoredAlerts(const TStoreLocation& location) {
    TStoreDatabase database(location);
    QString error;
    if (!database.Open(&error)) return {};
    return database.Alerts({}, &error).value_or(QList<TAlert>());
  }

  static TWebhookDestination StoredDestination(const TStoreLocation& location, const QString& id) {
    TStoreDatabase database(location);
    QString error;
    if (!database.Open(&error)) return {};
    for (const TWebhookDestination& destination :
         database.Webhooks(&error).value_or(QList<TWebhookDestination>()))
      if (destination.id == id) return destination;
    return {};
  }

 private Q_SLOTS:
  // Two watchers evaluate the same server; the alert is written once and reaches the
  // destination once, as the alert the store holds.
  void AnAlertReachesTheWebhookOnce_data() { AddBackends(); }
  void AnAlertReachesTheWebhookOnce() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    THttpSink sink;
    QVERIFY(sink.Listen());
    const QByteArray key = Key(1).toLatin1();
    Prepare(location, {key}, {&sink});
    TInProcessSim sim;
    QVERIFY(sim.Start());
    sim.Game().SetPlayers({Player(0, "Grunt", Key(2).toLatin1()), Player(1, "Viper", key)});

    TWatchProcess first(location, u"w1"_s);
    TWatchProcess second(location, u"w2"_s);
    first.Watch(sim, u"A"_s);
    second.Watch(sim, u"A"_s);
    QTRY_COMPARE_WITH_TIMEOUT(StoredAlerts(location).size(), 1, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(sink.Accepted().size(), 1, kWaitMs);
    const TAlert stored = StoredAlerts(location).value(0);
    QCOMPARE(AlertIds(sink.Accepted()), QStringList{stored.id});
    const QJsonObject body = QJsonDocument::fromJson(sink.Accepted()[0]).object();
    QCOMPARE(body.value(u"title"_s).toString(), u"Watched player joined"_s);
    QCOMPARE(body.value(u"server"_s).toString(), u"A"_s);
    QCOMPARE(body.value(u"player"_s).toString(), u"Viper "_s + QString::fromLatin1(key));

    // More polls and re-reads of the destinations send nothing again.
    const int polls = sim.Received().size();
    QTRY_VERIFY_WITH_TIMEOUT(sim.Received().size() >= polls + 6, kWaitMs);
    QCOMPARE(sink.Requests().size(), 1);
    QCOMPARE(first.Raised().size() + second.Raised().size(), 1);
  }

  // A 429 holds the destination for its Retry-After; then every alert goes, once and in the
  // order they were raised.
  void RateLimitIsObeyed() {
    const TStoreLocation location = m_backends.NewStoreOrFail(u"sqlite"_s);
    THttpSink sink;
    QVERIFY(sink.Listen());
    sink.Script({THttpSink::Status(429, {{"Retry-After", "1"}})});
    const QList<QByteArray> keys{Key(1).toLatin1(), Key(2).toLatin1(), Key(3).toLatin1()};
    Prepare(location, keys, {&sink});
    TInProcessSim sim;
    QVERIFY(sim.Start());
    sim.Game().SetPlayers(
        {Player(0, "One", keys[0]), Player(1, "Two", keys[1]), Player(2, "Three", keys[2])});

    TWatchProcess watch(location, u"w1"_s);
    watch.Watch(sim, u"A"_s);
    QTRY_COMPARE_WITH_TIMEOUT(watch.Raised().size(), 3, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(sink.Accepted().size(), 3, kWaitMs);
    QCOMPARE(AlertIds(sink.Accepted()), watch.Raised());
    QCOMPARE(sink.Requests().size(), 4);
    QCOMPARE(sink.Requests()[0].answered, 429);
    QCOMPARE(sink.Requests()[0].body, sink.Requests()[1].body);
    QVERIFY(sink.Requests()[1].atMs >= sink.AnsweredAtMs(0) + 1000 - 2);
    QVERIFY(watch.Log().join(u'\n').contains(u"HTTP 429, rate limited; waiting 1 s"_s));
  }

  // A destination that does not answer holds its first message; past the bound the oldest
  // waiting alerts are dropped, and the store counts them.
  void AFullQueueCountsWhatItDrops() {
    const TStoreLocation location = m_backends.NewStoreOrFail(u"sqlite"_s);
    THttpSink sink;
    QVERIFY(sink.Listen());
    sink.Script({THttpSink::Hang()});
    const QList<QByteArray> keys{Key(1).toLatin1(), Key(2).toLatin1(), Key(3).toLatin1(),
                                 Key(4).toLatin1()};
    QStringList destinations;
    Prepare(location, keys, {&sink}, &destinations);
    TInProcessSim sim;
    QVERIFY(sim.Start());
    sim.Game().SetPlayers({Player(0, "One", keys[0]), Player(1, "Two", keys[1]),
                           Player(2, "Three", keys[2]), Player(3, "Four", keys[3])});

    TWatchProcess watch(location, u"w1"_s, 2);
    watch.Watch(sim, u"A"_s);
    QTRY_COMPARE_WITH_TIMEOUT(watch.Raised().size(), 4, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(StoredDestination(location, destinations.value(0)).dropped, 2,
                              kWaitMs);
    QCOMPARE(sink.Requests().size(), 1);
    QCOMPARE(watch.Delivery().Sender(destinations.value(0))->Queued(), 2);
    // The drops are logged once the store has them, in one line or several.
    static const QRegularExpression kDropped(u"(\\d+) alerts dropped \\(queue full\\)"_s);
    const auto logged = [&watch] {
      int count = 0;
      for (const QString& line : watch.Log())
        if (const QRegularExpressionMatch match = kDropped.match(line); match.hasMatch())
          count += match.captured(1).toInt();
      return count;
    };
    QTRY_COMPARE_WITH_TIMEOUT(logged(), 2, kWaitMs);
  }

  // A 404 disables its destination in the store, which `alerts webhook list` shows, and the
  // other destination goes on; `alerts webhook enable` makes the watcher send there again.
  // The token is never shown.
  void NotFoundDisablesTheDestination_data() { AddBackends(); }
  void NotFoundDisablesTheDestination() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    THttpSink gone;
    THttpSink alive;
    QVERIFY(gone.Listen() && alive.Listen());
    gone.Script({THttpSink::Status(404)});
    const QList<QByteArray> keys{Key(1).toLatin1(), Key(2).toLatin1()};
    Prepare(location, keys, {&alive});
    // Added as an admin does, the URL from standard input.
    TCliRun fromInput;
    fromInput.input =
        gone.Url(u"/api/webhooks/1/"_s + QString::fromLatin1(kToken)).toEncoded() + '\n';
    const TCliResult added = RunCli(
        StoreText(location), {u"alerts"_s, u"webhook"_s, u"add"_s, u"-"_s, u"--json"_s}, fromInput);
    QCOMPARE(added.code, 0);
    const QString goneId = QJsonDocument::fromJson(added.out).object().value(u"id"_s).toString();
    QVERIFY(!goneId.isEmpty());
    TInProcessSim sim;
    QVERIFY(sim.Start());
    sim.Game().SetPlayers({Player(0, "One", keys[0])});

    TWatchProcess watch(location, u"w1"_s);
    watch.Watch(sim, u"A"_s);
    QTRY_COMPARE_WITH_TIMEOUT(alive.Accepted().size(), 1, kWaitMs);
    const QString reason = u"HTTP 404: the webhook does not exist"_s;
    QTRY_COMPARE_WITH_TIMEOUT(StoredDestination(location, goneId).disabledReason, reason, kWaitMs);
    QVERIFY(StoredDestination(location, goneId).disabledAt.isValid());
    QCOMPARE(gone.Requests().size(), 1);

    const TCliResult listed =
        RunCli(StoreText(location), {u"alerts"_s, u"webhook"_s, u"list"_s, u"--json"_s});
    QCOMPARE(listed.code, 0);
    QStringList states;
    for (const QByteArray& line : listed.out.split('\n'))
      if (!line.isEmpty())
        states.append(QJsonDocument::fromJson(line).object().value(u"state"_s).toString());
    QCOMPARE(states, (QStringList{u"active"_s, u"disabled: "_s + reason}));
    const TCliResult text = RunCli(StoreText(location), {u"alerts"_s, u"webhook"_s, u"list"_s});
    QVERIFY2(text.out.contains(goneId.toUtf8() + "  http://127.0.0.1:"), text.out.constData());
    QVERIFY2(text.out.contains("disabled: " + reason.toUtf8()), text.out.constData());
    for (const QByteArray& shown : {added.out, listed.out, text.out, text.err})
      QVERIFY2(!shown.contains(kToken), shown.constData());
    QVERIFY(!watch.Log().join(u'\n').contains(QString::fromLatin1(kToken)));

    // Another player: the disabled destination is not asked.
    sim.Game().SetPlayers({Player(0, "One", keys[0]), Player(1, "Two", keys[1])});
    QTRY_COMPARE_WITH_TIMEOUT(alive.Accepted().size(), 2, kWaitMs);
    QCOMPARE(gone.Requests().size(), 1);

    QCOMPARE(RunCli(StoreText(location), {u"alerts"_s, u"webhook"_s, u"enable"_s, goneId}).code, 0);
    QTRY_VERIFY_WITH_TIMEOUT(
        watch.Delivery().Sender(goneId) && !watch.Delivery().Sender(goneId)->IsDisabled(), kWaitMs);
    QVERIFY(StoredDestination(location, goneId).disabledReason.isEmpty());
    QVERIFY(watch.Log().join(u'\n').contains(u"enabled again"_s));
  }
};

QTEST_GUILESS_MAIN(TAlertDeliveryTest)
#include "tst_alertdelivery.moc"
