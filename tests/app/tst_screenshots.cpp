// Pictures of every tab as a user sees them, logged in to the simulator, for a human to look
// at: set KORVANE_SCREENSHOT_DIR to a folder; without it the test does nothing.
#include "alerts/alertspanel.h"
#include "config/appsettings.h"
#include "config/savedconnections.h"
#include "fleet/groupaction.h"
#include "fleet/groupactions.h"
#include "fleet/groupresultsview.h"
#include "fleet/serverfleet.h"
#include "fleet/serverspanel.h"
#include "rcon/playerlist.h"
#include "store/playerstore.h"
#include "store/storedatabase.h"
#include "support/appfixture.h"
#include "support/simprocess.h"
#include "uisupport/listbox.h"

#include <QAction>
#include <QLabel>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

class TScreenshotsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void EveryTab() {
    const QString folder = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty()) QSKIP("set KORVANE_SCREENSHOT_DIR to take the pictures");
    TSimProcess sim;
    QVERIFY(sim.Start({u"--players"_s, u"12"_s, u"--bans"_s, u"25"_s, u"--maps"_s, u"6"_s}));
    TAppFixture app;
    app.Start();
    app.mainForm->resize(app.mainForm->minimumSize());
    app.mainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainForm.get()));
    QVERIFY(app.LogIn(sim.Port(), sim.Password()));
    // The players listed once, so the History tab has someone to show.
    app.Click("RefreshPlayersButton");
    QVERIFY(
        QTest::qWaitFor([&] { return app.Find<TListBox>("PlayersListBox")->Count() > 0; }, 10000));
    QVERIFY(app.mainForm->PlayerStore()->Flush(10000));
    auto* pages = app.Find<QTabWidget>("PageControl");
    for (int i = 0; i < pages->count(); ++i) {
      pages->setCurrentIndex(i);
      QTest::qWait(400);
      if (auto* results = app.Find<QTreeWidget>("HistoryResultsView");
          pages->currentWidget()->isAncestorOf(results) && results->topLevelItemCount() > 0) {
        results->setCurrentItem(results->topLevelItem(0));
        QTest::qWait(400);
      }
      const QString name = pages->widget(i)->objectName();
      QVERIFY(app.mainForm->grab().save(QDir(folder).filePath(name + u".png"_s)));
    }
    QWidget* connect = app.Find<QWidget>("TConnectForm");
    connect->show();
    QTest::qWait(200);
    QVERIFY(connect->grab().save(QDir(folder).filePath(u"TConnectForm.png"_s)));
    connect->hide();
    QWidget* options = app.Find<QWidget>("TOptionsForm");
    options->show();
    QTest::qWait(200);
    QVERIFY(options->grab().save(QDir(folder).filePath(u"TOptionsForm.png"_s)));
    options->hide();
  }

  // The Servers panel over three saved servers, two of them in a group, the third stopped.
  void ServersPanel() {
    const QString folder = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty()) QSKIP("set KORVANE_SCREENSHOT_DIR to take the pictures");
    TSimProcess sim;
    QVERIFY(sim.Start({u"--servers"_s, u"3"_s, u"--control"_s, u"--players"_s, u"12"_s}));
    TAppFixture app;
    {
      TAppSettings settings;
      settings.Open(app.ProgramFile(u"settings.ini"_s));
      TSavedConnections saved(settings.Ini());
      const QStringList names{u"Alpha Karkand 24/7"_s, u"Bravo Wake Island"_s, u"Charlie Oman"_s};
      const QStringList groups{u"Europe"_s, u"Europe"_s, QString()};
      for (int i = 0; i < 3; ++i)
        QVERIFY(saved.Save({names[i], u"127.0.0.1"_s, QString::number(sim.Ports().at(i)),
                            sim.Password(), groups[i]}) >= 0);
      QVERIFY(settings.SetInteger(TAppSetting::FleetPollSeconds, 1));
    }
    app.Start();
    app.mainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainForm.get()));
    auto* summary = app.Find<QLabel>("ServersSummaryLabel");
    QVERIFY(QTest::qWaitFor([&] { return summary->text().startsWith(u"3 up"_s); }, 15000));
    QVERIFY(sim.Control(u"server 2 stop"_s));
    QVERIFY(QTest::qWaitFor([&] { return summary->text().startsWith(u"2 up - 1 down"_s); }, 15000));
    QTest::qWait(2500);
    QVERIFY(app.mainForm->grab().save(QDir(folder).filePath(u"ServersPanel.png"_s)));
    // The columns past the dock's edge: reply time, data age, last error.
    auto* view = app.Find<QTreeView>("ServersView");
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    QTest::qWait(200);
    QVERIFY(app.Find("ServersDock")->grab().save(QDir(folder).filePath(u"ServersColumns.png"_s)));
    // Bravo made current: the tabs, the status bar and the log show it, its players from the
    // fleet's last read.
    view->horizontalScrollBar()->setValue(0);
    app.mainForm->ServersPanel()->SelectServer(app.mainForm->Fleet()->Find(u"Bravo Wake Island"_s));
    QTest::qWait(500);
    QVERIFY(app.mainForm->grab().save(QDir(folder).filePath(u"ServersSwitched.png"_s)));
  }

  // A ban across four servers, one of them stopped and one stalled: the results window with
  // its failures, and the panel with the servers checked.
  void GroupResults() {
    const QString folder = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty()) QSKIP("set KORVANE_SCREENSHOT_DIR to take the pictures");
    TSimProcess sim;
    QVERIFY(sim.Start({u"--servers"_s, u"4"_s, u"--control"_s, u"--players"_s, u"12"_s}));
    TAppFixture app;
    const QStringList names{u"Alpha Karkand 24/7"_s, u"Bravo Wake Island"_s, u"Charlie Oman"_s,
                            u"Delta Sharqi"_s};
    {
      TAppSettings settings;
      settings.Open(app.ProgramFile(u"settings.ini"_s));
      TSavedConnections saved(settings.Ini());
      for (int i = 0; i < 4; ++i)
        QVERIFY(saved.Save({names[i], u"127.0.0.1"_s, QString::number(sim.Ports().at(i)),
                            sim.Password(), i < 2 ? u"Europe"_s : QString()}) >= 0);
      QVERIFY(settings.SetInteger(TAppSetting::FleetPollSeconds, 1));
      QVERIFY(settings.SetInteger(TAppSetting::ProbeTimeoutMs, 1500));
    }
    app.Start();
    app.mainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainForm.get()));
    auto* summary = app.Find<QLabel>("ServersSummaryLabel");
    QVERIFY(QTest::qWaitFor([&] { return summary->text().startsWith(u"4 up"_s); }, 15000));
    // A player of the first server, as its list shows them.
    QString player;
    QVERIFY(QTest::qWaitFor(
        [&] {
          for (const TPlayerFields& fields : app.mainForm->Fleet()->Session(0).ListedPlayers())
            if (!fields.keyHash.isEmpty()) {
              player = fields.ListedName() + u" ("_s + fields.keyHash + u") - on "_s + names[0];
              return true;
            }
          return false;
        },
        15000));
    QVERIFY(sim.Control(u"server 1 stop"_s));
    QVERIFY(sim.Control(u"server 3 stall"_s));
    QVERIFY(QTest::qWaitFor([&] { return summary->text().startsWith(u"3 up - 1 down"_s); }, 15000));
    app.Find<QAction>("CheckAllItem")->trigger();
    app.dialogs.itemAnswers = {player, u"Cheating"_s};
    app.dialogs.yesNoAnswers = {true};
    app.Click("GroupBanButton");
    TGroupResultsView* results = app.mainForm->ServersPanel()->GroupActions().LastResults();
    QVERIFY(results);
    QVERIFY(QTest::qWaitForWindowExposed(results));
    QVERIFY(QTest::qWaitFor([&] { return results->Action().Finished(); }, 15000));
    QTest::qWait(300);
    QVERIFY(results->grab().save(QDir(folder).filePath(u"GroupResults.png"_s)));
    QVERIFY(app.mainForm->grab().save(QDir(folder).filePath(u"ServersChecked.png"_s)));
  }

  // The Alerts dock after a watched player joined one server and another server went down,
  // as a watcher writes them to the window's store.
  void AlertsDock() {
    const QString folder = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty()) QSKIP("set KORVANE_SCREENSHOT_DIR to take the pictures");
    TSimProcess sim;
    QVERIFY(sim.Start({u"--servers"_s, u"3"_s, u"--control"_s, u"--players"_s, u"12"_s}));
    TAppFixture app;
    const QStringList names{u"Alpha Karkand 24/7"_s, u"Bravo Wake Island"_s, u"Charlie Oman"_s};
    {
      TAppSettings settings;
      settings.Open(app.ProgramFile(u"settings.ini"_s));
      TSavedConnections saved(settings.Ini());
      for (int i = 0; i < 3; ++i)
        QVERIFY(saved.Save({names[i], u"127.0.0.1"_s, QString::number(sim.Ports().at(i)),
                            sim.Password(), i < 2 ? u"Europe"_s : QString()}) >= 0);
      QVERIFY(settings.SetInteger(TAppSetting::FleetPollSeconds, 1));
    }
    app.Start();
    app.mainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainForm.get()));
    auto* summary = app.Find<QLabel>("ServersSummaryLabel");
    QVERIFY(QTest::qWaitFor([&] { return summary->text().startsWith(u"3 up"_s); }, 15000));
    TPlayerFields player;
    QVERIFY(QTest::qWaitFor(
        [&] {
          for (const TPlayerFields& fields : app.mainForm->Fleet()->Session(1).ListedPlayers())
            if (!fields.keyHash.isEmpty()) {
              player = fields;
              return true;
            }
          return false;
        },
        15000));
    TStoreDatabase watcher(app.mainForm->PlayerStore()->Location());
    QString error;
    QVERIFY2(watcher.Open(&error), qPrintable(error));
    TAlertRule watched;
    watched.kind = TAlertRuleKind::WatchedKey;
    watched.value = player.keyHash;
    watched.note = u"suspected aimbot, see forum thread"_s;
    TAlertRule outage;
    outage.kind = TAlertRuleKind::ServerDown;
    const std::optional<TAlertRule> key = watcher.AddAlertRule(watched, &error);
    const std::optional<TAlertRule> down = watcher.AddAlertRule(outage, &error);
    QVERIFY2(key && down, qPrintable(error));
    QVERIFY(watcher
                .RaisePlayerAlerts(
                    names[1], u"watcher-1"_s,
                    {{key->id, u"key"_s, player.keyHash, player.ListedName(), watched.note}},
                    300000, &error)
                .value_or(QList<TAlert>())
                .size() == 1);
    QVERIFY(sim.Control(u"server 2 stop"_s));
    QVERIFY(QTest::qWaitFor([&] { return summary->text().startsWith(u"2 up - 1 down"_s); }, 15000));
    TAlert alert;
    alert.ruleId = down->id;
    alert.kind = u"down"_s;
    alert.server = names[2];
    alert.event = u"down"_s;
    alert.detail = u"no answer to 2 polls"_s;
    alert.holder = u"watcher-1"_s;
    QVERIFY(!watcher.RaiseEpisode(alert, 0, &error).value_or(TAlert()).id.isEmpty());
    QVERIFY(QTest::qWaitFor(
        [&] { return app.mainForm->AlertsPanel()->View().model()->rowCount() == 2; }, 15000));
    QTest::qWait(500);
    QVERIFY(app.mainForm->grab().save(QDir(folder).filePath(u"AlertsDock.png"_s)));
  }
};

QTEST_MAIN(TScreenshotsTest)
#include "tst_screenshots.moc"
