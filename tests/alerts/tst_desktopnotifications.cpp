// New alerts as desktop notifications, on a private session bus (keyring-session.sh's
// "noprovider": nobody offers anything on it). First nobody offers notifications either, and
// the window goes on as if nothing; then the test offers the service itself, on a connection
// of its own as a desktop's notification server would, and sees what the window sends.
#include "alerts/alertsmodel.h"
#include "alerts/alertspanel.h"
#include "config/appsettings.h"
#include "store/storedatabase.h"
#include "support/appfixture.h"

#include <QDBusConnection>
#include <QDockWidget>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {
constexpr int kWaitMs = 10000;
const QString kBusName = u"korvane-test-notifications"_s;

struct TNotification {
  QString app;
  QString summary;
  QString body;
};

// A desktop's notification server, as far as Notify goes.
class TNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  QList<TNotification> received;

 public Q_SLOTS:
  uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
              const QStringList&, const QVariantMap&, int) {
    received.append({app, summary, body});
    return uint(received.size());
  }
};

// A watcher's writes: a watched key joining a server.
bool RaiseJoined(TStoreDatabase& store, const QString& ruleId, const QString& server,
                 const QString& key, const QString& name) {
  QString error;
  const auto raised = store.RaisePlayerAlerts(
      server, u"watcher-1"_s, {{ruleId, u"key"_s, key, name, u"watched key"_s}}, 60000, &error);
  if (!raised || raised->size() != 1) qWarning("store: %s", qPrintable(error));
  return raised && raised->size() == 1;
}
}  // namespace

class TDesktopNotificationsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void NewAlertsNotifyWhereOffered() {
    QVERIFY2(qEnvironmentVariable("KORVANE_TEST_KEYRING") == u"noprovider"_s,
             "runs on the private bus of keyring-session.sh noprovider");
    TAppFixture app;
    const QString storeFile = QDir(app.storeDir.path()).filePath(u"alerts.db"_s);
    {
      TAppSettings settings;
      settings.Open(app.ProgramFile(u"settings.ini"_s));
      QVERIFY(settings.SetText(TAppSetting::StoreUrl, storeFile));
    }
    TStoreLocation location;
    location.filePath = storeFile;
    TStoreDatabase watcher(location);
    QString error;
    QVERIFY2(watcher.Open(&error), qPrintable(error));
    TAlertRule rule;
    rule.kind = TAlertRuleKind::WatchedKey;
    rule.value = u"a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1"_s;
    const std::optional<TAlertRule> watched = watcher.AddAlertRule(rule, &error);
    QVERIFY2(watched, qPrintable(error));
    // An alert from before the window: history, never a notification.
    QVERIFY(RaiseJoined(watcher, watched->id, u"alpha"_s, rule.value, u"Viper"_s));

    app.alertFeed.pollMs = 200;
    QVERIFY(app.Start());
    TAlertsPanel* panel = app.mainForm->AlertsPanel();
    QVERIFY(panel);
    QTRY_COMPARE_WITH_TIMEOUT(panel->Model().rowCount(), 1, kWaitMs);

    // Nobody offers notifications: the alert shows all the same, and nothing is said.
    const qsizetype logged = app.Log().size();
    QVERIFY(RaiseJoined(watcher, watched->id, u"bravo"_s, rule.value, u"Viper"_s));
    QTRY_COMPARE_WITH_TIMEOUT(panel->Model().rowCount(), 2, kWaitMs);
    QCOMPARE(app.LogSince(logged), QStringList());

    // A desktop that offers them gets one per new alert.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kBusName);
    QVERIFY(bus.isConnected());
    TNotificationServer server;
    QVERIFY(bus.registerObject(u"/org/freedesktop/Notifications"_s, &server,
                               QDBusConnection::ExportAllSlots));
    QVERIFY(bus.registerService(u"org.freedesktop.Notifications"_s));
    QVERIFY(RaiseJoined(watcher, watched->id, u"charlie"_s, rule.value, u"[X] Viper"_s));
    QTRY_COMPARE_WITH_TIMEOUT(server.received.size(), 1, kWaitMs);
    QCOMPARE(server.received[0].app, u"Korvane"_s);
    QCOMPARE(server.received[0].summary, u"Watched key"_s);
    QCOMPARE(server.received[0].body, u"charlie - [X] Viper - watched key"_s);
    QCOMPARE(panel->Model().rowCount(), 3);
    // Never instead of the window: the dock shows it too.
    QCOMPARE(app.Find<QDockWidget>("AlertsDock")->windowTitle(), u"Alerts (2)"_s);
    bus.unregisterService(u"org.freedesktop.Notifications"_s);
    QDBusConnection::disconnectFromBus(kBusName);
  }
};

QTEST_MAIN(TDesktopNotificationsTest)
#include "tst_desktopnotifications.moc"
