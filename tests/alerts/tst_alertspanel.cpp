// The Alerts dock of the window over a store on SQLite and on PostgreSQL: alerts another
// writer raises (through the store calls korvane-watch's evaluator makes) show in the window,
// on PostgreSQL by notification and after a lost listener by a catch-up read.
#include "alerts/alertsmodel.h"
#include "alerts/alertspanel.h"
#include "config/appsettings.h"
#include "config/savedconnections.h"
#include "players/historytab.h"
#include "store/storedatabase.h"
#include "support/appfixture.h"
#include "support/backends.h"

#include <QDockWidget>
#include <QLabel>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {
constexpr int kWaitMs = 10000;
const QString kWatchedKey = u"a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1"_s;

// Another process's way of raising alerts: a connection of its own and the store's calls.
class TWriter {
 public:
  explicit TWriter(const TStoreLocation& location) : m_db(location) {}

  bool Open() {
    QString error;
    if (!m_db.Open(&error)) return Fail(error);
    // The watcher records the lists it polls: the player has a history.
    const TPlayerListSeen seen{u"alpha"_s,
                               QDateTime::currentDateTimeUtc(),
                               {{kWatchedKey, u"[X] Viper"_s, u"203.0.113.7:1024"_s}}};
    if (!m_db.Write({seen}, &error)) return Fail(error);
    TAlertRule watched;
    watched.kind = TAlertRuleKind::WatchedKey;
    watched.value = kWatchedKey;
    watched.note = u"known cheater"_s;
    TAlertRule outage;
    outage.kind = TAlertRuleKind::ServerDown;
    const std::optional<TAlertRule> key = m_db.AddAlertRule(watched, &error);
    const std::optional<TAlertRule> down = m_db.AddAlertRule(outage, &error);
    if (!key || !down) return Fail(error);
    m_keyRule = key->id;
    m_downRule = down->id;
    return true;
  }

  // The watched key joined `server`.
  std::optional<TAlert> Joined(const QString& server, const QString& name) {
    QString error;
    const std::optional<QList<TAlert>> raised = m_db.RaisePlayerAlerts(
        server, u"watcher-1"_s, {{m_keyRule, u"key"_s, kWatchedKey, name, u"known cheater"_s}},
        60000, &error);
    if (!raised || raised->size() != 1) return Failed(error);
    return raised->first();
  }

  // A webhook destination, disabled as a watcher does on a 404 when `reason` is given.
  std::optional<TWebhookDestination> Webhook(const QString& url, const QString& reason = {}) {
    TWebhookDestination destination;
    destination.url = url;
    destination.format = u"json"_s;
    destination.operatorName = u"ann"_s;
    QString error;
    bool existed = false;
    std::optional<TWebhookDestination> added = m_db.AddWebhook(destination, &existed, &error);
    if (added && !reason.isEmpty() && !m_db.DisableWebhook(added->id, reason, &error))
      added.reset();
    if (!added) Fail(error);
    return added;
  }
  bool EnableWebhook(const QString& id) {
    QString error;
    return m_db.EnableWebhook(id, &error).value_or(false) || Fail(error);
  }

  std::optional<TAlert> Down(const QString& server) {
    TAlert alert;
    alert.ruleId = m_downRule;
    alert.kind = u"down"_s;
    alert.server = server;
    alert.event = u"down"_s;
    alert.detail = u"no reply to 2 polls"_s;
    alert.holder = u"watcher-1"_s;
    QString error;
    const std::optional<TAlert> raised = m_db.RaiseEpisode(alert, 0, &error);
    if (!raised || raised->id.isEmpty()) return Failed(error);
    return raised;
  }

 private:
  bool Fail(const QString& error) {
    qWarning("store: %s", qPrintable(error));
    return false;
  }
  std::optional<TAlert> Failed(const QString& error) {
    Fail(error);
    return std::nullopt;
  }

  TStoreDatabase m_db;
  QString m_keyRule;
  QString m_downRule;
};

// What PostgreSQL itself says, on a connection of the test's own.
class TPgAdmin {
 public:
  explicit TPgAdmin(const TStoreLocation& location) {
    m_db = QSqlDatabase::addDatabase(u"QPSQL"_s, u"test-admin"_s);
    m_db.setHostName(location.host);
    m_db.setPort(location.port);
    m_db.setUserName(location.user);
    m_db.setDatabaseName(location.database);
    m_db.setConnectOptions(u"sslmode=disable"_s);
  }
  ~TPgAdmin() {
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"test-admin"_s);
  }
  bool Open() { return m_db.open() || (qWarning() << m_db.lastError().text(), false); }

  // The first column of the first row; null on failure.
  QVariant Value(const QString& sql) {
    QSqlQuery query(m_db);
    if (!query.exec(sql) || !query.next()) {
      qWarning() << sql << query.lastError().text();
      return {};
    }
    return query.value(0);
  }

 private:
  QSqlDatabase m_db;
};

QStringList RowTexts(const QAbstractItemModel& model, int row) {
  QStringList texts;
  for (int column = 0; column < model.columnCount(); ++column)
    texts.append(model.index(row, column).data().toString());
  return texts;
}
}  // namespace

class TAlertsPanelTest : public QObject {
  Q_OBJECT

 private:
  TBackends m_backends;

  // The window over a new store, the alerts of another writer showing: two saved servers
  // (that are never connected), so a server's alert has a server to open.
  struct TWindow {
    TAppFixture app;
    TAlertsPanel* panel = nullptr;
    QDockWidget* dock = nullptr;
  };

  bool Start(TWindow& window, const TStoreLocation& location) {
    {
      TAppSettings settings;
      settings.Open(window.app.ProgramFile(u"settings.ini"_s));
      TSavedConnections saved(settings.Ini());
      for (const QString& name : {u"alpha"_s, u"bravo"_s})
        if (saved.Save({name, u"127.0.0.1"_s, u"9"_s, u"secret"_s, {}}) < 0) return false;
      if (!settings.SetText(TAppSetting::SavePasswordsIn, QString::fromUtf16(kPasswordsInFile)) ||
          !settings.SetInteger(TAppSetting::FleetConnectAtStart, 0) ||
          !settings.SetText(TAppSetting::StoreUrl, StoreText(location)))
        return false;
    }
    if (!window.app.Start()) return false;
    window.app.mainForm->show();
    window.panel = window.app.mainForm->AlertsPanel();
    window.dock = window.app.Find<QDockWidget>("AlertsDock");
    if (!window.panel || !window.dock) return false;
    // What comes from now on is new; on PostgreSQL the listener hears it.
    TAlertListener* listener = window.panel->Feed().Listener();
    return QTest::qWaitFor(
        [&] { return window.panel->Feed().Ready() && (!listener || listener->BackendPid() != 0); },
        kWaitMs);
  }

 private Q_SLOTS:
  void NewAlertsShowAndOpen_data() { AddBackends(); }
  void NewAlertsShowAndOpen() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStore(backend);
    QVERIFY(!location.Display().isEmpty());
    TWindow window;
    // PostgreSQL is never polled: only a notification can bring the alert in time.
    window.app.alertFeed.pollMs = location.kind == TStoreKind::PostgreSQL ? 3600000 : 2000;
    QVERIFY(Start(window, location));
    QVERIFY(window.dock->isHidden());
    QCOMPARE(window.panel->Feed().Listener() != nullptr, location.kind == TStoreKind::PostgreSQL);

    TWriter writer(location);
    QVERIFY(writer.Open());
    QVERIFY(writer.Joined(u"alpha"_s, u"[X] Viper"_s));
    QTRY_COMPARE_WITH_TIMEOUT(window.panel->Model().rowCount(), 1, kWaitMs);
    // The first alerts bring the dock out, and its title counts them.
    QVERIFY(window.dock->isVisible());
    QCOMPARE(window.dock->windowTitle(), u"Alerts (1)"_s);
    QVERIFY(window.app.mainForm->AlertsAction()->isChecked());
    QTreeView* view = window.app.Find<QTreeView>("AlertsView");
    QVERIFY(view);
    const QAbstractItemModel& rows = *view->model();
    QCOMPARE(RowTexts(rows, 0),
             (QStringList{u"alpha"_s,
                          window.panel->Model().AlertAt(0).at.toLocalTime().toString(u"HH:mm:ss"_s),
                          u"Watched key"_s, u"[X] Viper"_s, u"known cheater"_s}));
    QVERIFY(window.app.Find<QLabel>("AlertsStatusLabel")->isHidden());

    QVERIFY(writer.Down(u"bravo"_s));
    QTRY_COMPARE_WITH_TIMEOUT(window.panel->Model().rowCount(), 2, kWaitMs);
    QCOMPARE(window.dock->windowTitle(), u"Alerts (2)"_s);
    // The newest first.
    QCOMPARE(RowTexts(rows, 0).at(TAlertsModel::Server), u"bravo"_s);
    QCOMPARE(RowTexts(rows, 0).at(TAlertsModel::Rule), u"Server down"_s);
    QCOMPARE(RowTexts(rows, 0).at(TAlertsModel::Player), QString());
    QCOMPARE(RowTexts(rows, 1).at(TAlertsModel::Server), u"alpha"_s);

    // Double-clicks: the server's alert makes that server current, the player's opens his
    // history. Looking at the list is looking at its alerts: the count goes.
    const auto doubleClick = [&](int row) {
      const QPoint at = view->visualRect(rows.index(row, TAlertsModel::Rule)).center();
      QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    };
    QCOMPARE(window.app.mainForm->CurrentSession().Name(), u"alpha"_s);
    doubleClick(0);
    QCOMPARE(window.app.mainForm->CurrentSession().Name(), u"bravo"_s);
    QCOMPARE(window.dock->windowTitle(), u"Alerts"_s);
    auto* pages = window.app.Find<QTabWidget>("PageControl");
    QCOMPARE(pages->currentWidget()->objectName(), u"PlayerTabSheet"_s);
    doubleClick(1);
    QCOMPARE(pages->currentWidget()->objectName(), u"HistoryTabSheet"_s);
    QTRY_COMPARE_WITH_TIMEOUT(
        window.app.Find<THistoryTab>("HistoryTabSheet")->SelectedPlayer().targetHash, kWatchedKey,
        kWaitMs);
  }

  // A destination a watcher disabled is said in the window, with the way to enable it and
  // without its token, until it is enabled again; the dock comes out for it.
  void ADisabledWebhookIsSaid_data() { AddBackends(); }
  void ADisabledWebhookIsSaid() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStore(backend);
    QVERIFY(!location.Display().isEmpty());
    TWindow window;
    window.app.alertFeed.webhooksMs = 200;
    QVERIFY(Start(window, location));
    TWriter writer(location);
    QVERIFY(writer.Open());
    QVERIFY(writer.Webhook(u"https://chat.example/api/webhooks/1/working-token"_s));
    const std::optional<TWebhookDestination> gone = writer.Webhook(
        u"https://chat.example/api/webhooks/2/secret-token"_s, u"HTTP 404: not found"_s);
    QVERIFY(gone);
    auto* label = window.app.Find<QLabel>("AlertsStatusLabel");
    QTRY_VERIFY_WITH_TIMEOUT(label->isVisible(), kWaitMs);
    QVERIFY(window.dock->isVisible());
    QCOMPARE(label->text(),
             u"Webhook https://chat.example/api/\u2026 disabled: HTTP 404: not found "
             u"(korvane-cli alerts webhook enable %1)"_s.arg(gone->id));
    QVERIFY(!label->text().contains(u"token"_s));
    QVERIFY(writer.EnableWebhook(gone->id));
    QTRY_VERIFY_WITH_TIMEOUT(label->isHidden(), kWaitMs);
  }

  // The listener's connection killed: an alert raised while it is away arrives with the read
  // that follows its reconnection.
  void CatchesUpAfterListenerLost() {
    const TStoreLocation location = m_backends.NewStore(u"postgresql"_s);
    QVERIFY(!location.Display().isEmpty());
    TWindow window;
    window.app.alertFeed.pollMs = 3600000;
    window.app.alertFeed.listener.heartbeatMs = 300;
    // Away long enough for the alert below to be raised meanwhile.
    window.app.alertFeed.listener.retryFirstMs = 1500;
    QVERIFY(Start(window, location));
    TAlertListener* listener = window.panel->Feed().Listener();
    const int pid = listener->BackendPid();
    TPgAdmin admin(location);
    QVERIFY(admin.Open());
    QCOMPARE(admin.Value(u"SELECT application_name FROM pg_stat_activity WHERE pid = %1"_s.arg(pid))
                 .toString(),
             u"korvane-alerts"_s);
    QVERIFY(admin.Value(u"SELECT pg_terminate_backend(%1)"_s.arg(pid)).toBool());
    QTRY_COMPARE_WITH_TIMEOUT(
        admin.Value(u"SELECT count(*) FROM pg_stat_activity WHERE pid = %1"_s.arg(pid)).toInt(), 0,
        kWaitMs);
    TWriter writer(location);
    QVERIFY(writer.Open());
    const std::optional<TAlert> down = writer.Down(u"alpha"_s);
    QVERIFY(down);
    QTRY_COMPARE_WITH_TIMEOUT(window.panel->Model().rowCount(), 1, kWaitMs);
    const TAlert shown = window.panel->Model().AlertAt(0);
    QCOMPARE(shown.id, down->id);
    // It came by the catch-up: the listener that heard of it was connected after it was raised.
    const int newPid = listener->BackendPid();
    QVERIFY(newPid != 0 && newPid != pid);
    const qint64 listeningSince =
        admin
            .Value(
                u"SELECT CAST(EXTRACT(EPOCH FROM backend_start) * 1000 AS BIGINT) FROM "
                u"pg_stat_activity WHERE pid = %1"_s.arg(newPid))
            .toLongLong();
    QVERIFY2(listeningSince > shown.at.toMSecsSinceEpoch(),
             "the alert was raised after the listener was back");
    QCOMPARE(window.dock->windowTitle(), u"Alerts (1)"_s);
    // The line that said alerts may come late goes once they came.
    QTRY_VERIFY_WITH_TIMEOUT(window.app.Find<QLabel>("AlertsStatusLabel")->isHidden(), kWaitMs);
  }
};

QTEST_MAIN(TAlertsPanelTest)
#include "tst_alertspanel.moc"
