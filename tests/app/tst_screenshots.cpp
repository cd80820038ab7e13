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
#include "store/populationrecords.h"
#include "store/storedatabase.h"
#include "support/appfixture.h"
#include "support/simprocess.h"
#include "uisupport/listbox.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
// A dark palette, as a desktop's dark theme gives one.
QPalette DarkPalette() {
  // Roles not set below keep what a default-constructed palette gives them.
  QPalette dark;
  const QColor window(0x2b, 0x2d, 0x30);
  const QColor base(0x1e, 0x1f, 0x22);
  const QColor text(0xdf, 0xe1, 0xe5);
  dark.setColor(QPalette::Window, window);
  dark.setColor(QPalette::WindowText, text);
  dark.setColor(QPalette::Base, base);
  dark.setColor(QPalette::AlternateBase, window);
  dark.setColor(QPalette::ToolTipBase, base);
  dark.setColor(QPalette::ToolTipText, text);
  dark.setColor(QPalette::Text, text);
  dark.setColor(QPalette::Button, window);
  dark.setColor(QPalette::ButtonText, text);
  dark.setColor(QPalette::Highlight, QColor(0x3d, 0x8e, 0xe0));
  dark.setColor(QPalette::HighlightedText, Qt::white);
  dark.setColor(QPalette::Mid, QColor(0x45, 0x48, 0x4d));
  // setColor() without a group sets the active, inactive and disabled colours together, so these
  // three grey ones have to follow the general calls; placed earlier, they would be overwritten.
  dark.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
  dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
  dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
  return dark;
}

// The palette of the row ("light" or "dark") for the whole program; the light one is the
// style's own.
void UsePalette(const QString& theme) {
  // Fusion draws from the palette on every platform, where a native style may ignore parts of it.
  // The style is set first because the light branch asks the current style for its palette. Light
  // is set explicitly too: both settings belong to the application and outlast the row, so a light
  // row after a dark one would otherwise stay dark.
  QApplication::setStyle(QStyleFactory::create(u"Fusion"_s));
  QApplication::setPalette(theme == u"dark"_s ? DarkPalette()
                                              : QApplication::style()->standardPalette());
}

// A week of one server's samples as a watcher writes them, a busy evening each day; down for
// `downMinutes` from `downAt` minutes before now.
void WriteWeek(QSqlDatabase& db, const QString& server, int limit, double share, int downAt,
               int downMinutes) {
  // Needs an open connection to a database that already holds the population_minutes table. The
  // statement is prepared once and run again for each minute.
  QSqlQuery insert(db);
  insert.prepare(
      u"INSERT INTO population_minutes (server, minute, players, max_players, up) "
      u"VALUES (?, ?, ?, ?, ?)"_s);
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  // Cuts off what lies past the last full minute, so that the keys fall on minute boundaries. Both
  // ends of the loop are included, which gives one sample more than the week has minutes.
  const qint64 end = now - now % kMinuteMs;
  for (qint64 minute = end - 7 * kDayMs; minute <= end; minute += kMinuteMs) {
    // The stored key counts from the epoch, but the curve follows local time, so that the busy
    // hours land in the evening of whoever looks at the picture.
    const QTime local = QDateTime::fromMSecsSinceEpoch(minute).time();
    // 20:30 becomes 20.5. The bell below peaks at 21.0 with a width of 3.2 hours: leaving out the
    // ripple it gives 1.00 at 21:00, about 0.42 at 17:48 and 0.08 at 09:00. The sine adds at most
    // 0.05 either way and repeats about every 44 minutes, so the line does not look drawn with a
    // ruler.
    const double hour = local.hour() + local.minute() / 60.0;
    // Quiet mornings, a climb through the afternoon, full in the evening.
    const double curve = 0.08 + 0.92 * std::exp(-std::pow((hour - 21.0) / 3.2, 2)) +
                         0.05 * std::sin(double(minute / kMinuteMs) / 7.0);
    // The outage includes its first minute and excludes its last bound. With downAt 3180 and
    // downMinutes 120 it runs from 3180 up to, but not including, 3060 minutes before the end,
    // which is 120 samples. With 0 and 0 the two conditions exclude each other and the server is
    // never down.
    const bool down =
        minute >= end - downAt * kMinuteMs && minute < end - (downAt - downMinutes) * kMinuteMs;
    // The ripple can lift the curve to 1.05, so the clamp is needed for shares close to 1: a limit
    // of 64 with a share of 1.0 would reach 67 players.
    const int players = down ? 0 : std::clamp(int(std::lround(limit * share * curve)), 0, limit);
    // Values are bound by position and must follow the order of the columns in the statement.
    // After exec() the positions start again from the first placeholder.
    insert.addBindValue(server);
    insert.addBindValue(qlonglong(minute));
    insert.addBindValue(players);
    insert.addBindValue(limit);
    insert.addBindValue(down ? 0 : 1);
    // A failed insert is only logged and the loop goes on, so it shows as a gap in the curve and
    // not as a failed test.
    if (!insert.exec()) qWarning("sample: %s", qPrintable(insert.lastError().text()));
  }
}
}  // namespace

// Each test prepares its data, starts the window, waits until it is exposed and saves what grab()
// returns. Where a simulator is used it is declared before the fixture, so C++ destroys the window
// first and the servers it talks to afterwards. The waits with a condition are for states the
// picture needs; the fixed qWait() calls only give the window time to load and paint.
class TScreenshotsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void EveryTab() {
    const QString folder = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR");
    // Comes before a process or window is started, so a normal run costs nothing. An unset
    // variable and an empty one both read as an empty string.
    if (folder.isEmpty()) QSKIP("set KORVANE_SCREENSHOT_DIR to take the pictures");
    TSimProcess sim;
    QVERIFY(sim.Start({u"--players"_s, u"12"_s, u"--bans"_s, u"25"_s, u"--maps"_s, u"6"_s}));
    TAppFixture app;
    app.Start();
    // Taken at the smallest size the window allows, where cut-off text and crowded controls show
    // first.
    app.mainForm->resize(app.mainForm->minimumSize());
    app.mainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainForm.get()));
    QVERIFY(app.LogIn(sim.Port(), sim.Password()));
    // The players listed once, so the History tab has someone to show.
    app.Click("RefreshPlayersButton");
    QVERIFY(
        QTest::qWaitFor([&] { return app.Find<TListBox>("PlayersListBox")->Count() > 0; }, 10000));
    // Waits until the sightings have reached the store, since the History tab would otherwise find
    // nobody to list.
    QVERIFY(app.mainForm->PlayerStore()->Flush(10000));
    auto* pages = app.Find<QTabWidget>("PageControl");
    for (int i = 0; i < pages->count(); ++i) {
      pages->setCurrentIndex(i);
      QTest::qWait(400);
      // The results tree is found whichever page is current, so isAncestorOf() picks out the one
      // page that holds it. Selecting the first result fills the player's details before that page
      // is grabbed.
      if (auto* results = app.Find<QTreeWidget>("HistoryResultsView");
          pages->currentWidget()->isAncestorOf(results) && results->topLevelItemCount() > 0) {
        results->setCurrentItem(results->topLevelItem(0));
        QTest::qWait(400);
      }
      // Files are named after the page's object name and not its caption, so a reworded tab keeps
      // its file name.
      const QString name = pages->widget(i)->objectName();
      // save() does not create folders: if the folder named in the variable does not exist, the
      // test fails here.
      QVERIFY(app.mainForm->grab().save(QDir(folder).filePath(name + u".png"_s)));
    }
    // The two dialogs are windows of their own and do not appear in a grab of the main window, so
    // each is shown, pictured and hidden again.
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
    // --control lets the test stop a server later through sim.Control().
    QVERIFY(sim.Start({u"--servers"_s, u"3"_s, u"--control"_s, u"--players"_s, u"12"_s}));
    TAppFixture app;
    {
      // The block ends before app.Start(), so this TAppSettings is gone when the program opens the
      // same file. `saved` works on the ini of `settings` and must therefore be declared after it.
      TAppSettings settings;
      settings.Open(app.ProgramFile(u"settings.ini"_s));
      TSavedConnections saved(settings.Ini());
      const QStringList names{u"Alpha Karkand 24/7"_s, u"Bravo Wake Island"_s, u"Charlie Oman"_s};
      const QStringList groups{u"Europe"_s, u"Europe"_s, QString()};
      // Saved server i gets the port of simulated server i. The server numbers in the control
      // commands count from 0 in the same order, so "server 2" is Charlie.
      for (int i = 0; i < 3; ++i)
        QVERIFY(saved.Save({names[i], u"127.0.0.1"_s, QString::number(sim.Ports().at(i)),
                            sim.Password(), groups[i]}) >= 0);
      // Reads each second instead of every ten, the default, so that a stopped server shows up
      // well within the waits below.
      QVERIFY(settings.SetInteger(TAppSetting::FleetPollSeconds, 1));
    }
    app.Start();
    app.mainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainForm.get()));
    auto* summary = app.Find<QLabel>("ServersSummaryLabel");
    // All three must have been seen up before one is stopped; otherwise the picture could show a
    // server that was never reached instead of one that went down.
    QVERIFY(QTest::qWaitFor([&] { return summary->text().startsWith(u"3 up"_s); }, 15000));
    QVERIFY(sim.Control(u"server 2 stop"_s));
    QVERIFY(QTest::qWaitFor([&] { return summary->text().startsWith(u"2 up - 1 down"_s); }, 15000));
    // Longer than two polls of one second, so the stopped server's data has visibly aged.
    QTest::qWait(2500);
    QVERIFY(app.mainForm->grab().save(QDir(folder).filePath(u"ServersPanel.png"_s)));
    // The columns past the dock's edge: reply time, data age, last error.
    auto* view = app.Find<QTreeView>("ServersView");
    // Scrolls to the right end, and only the dock is grabbed, as the rest of the window has not
    // changed.
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    QTest::qWait(200);
    QVERIFY(app.Find("ServersDock")->grab().save(QDir(folder).filePath(u"ServersColumns.png"_s)));
    // Bravo made current: the tabs, the status bar and the log show it, its players from the
    // fleet's last read.
    view->horizontalScrollBar()->setValue(0);
    // Looked up by its saved name, so the test does not depend on the row in which the panel puts
    // the server.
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
      // The first two servers form the group Europe; the other two have none. The ban still
      // reaches all four, because it goes by the checked servers.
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
    // The lambda is tried again until a listed player has a key hash, and leaves its result in
    // `player`. Session(0) belongs to names[0], which is never stopped or stalled, so the ban has
    // one server sure to answer.
    QVERIFY(QTest::qWaitFor(
        [&] {
          for (const TPlayerFields& fields : app.mainForm->Fleet()->Session(0).ListedPlayers())
            if (!fields.keyHash.isEmpty()) {
              // Has to equal the entry offered for choice character by character: name, hash in
              // brackets, then the server. It is built here, before the servers are disturbed, and
              // used as an answer below.
              player = fields.ListedName() + u" ("_s + fields.keyHash + u") - on "_s + names[0];
              return true;
            }
          return false;
        },
        15000));
    QVERIFY(sim.Control(u"server 1 stop"_s));
    QVERIFY(sim.Control(u"server 3 stall"_s));
    // Only the stopped server counts as down at this point. The stalled one is still among the
    // three up, so the ban is sent to it and the results show a second kind of failure.
    QVERIFY(QTest::qWaitFor([&] { return summary->text().startsWith(u"3 up - 1 down"_s); }, 15000));
    app.Find<QAction>("CheckAllItem")->trigger();
    // Answers must be laid out before the click, because the questions come up while the click is
    // handled. They are used in order: first the player, then the reason, and last the yes to the
    // confirmation.
    app.dialogs.itemAnswers = {player, u"Cheating"_s};
    app.dialogs.yesNoAnswers = {true};
    app.Click("GroupBanButton");
    TGroupResultsView* results = app.mainForm->ServersPanel()->GroupActions().LastResults();
    QVERIFY(results);
    QVERIFY(QTest::qWaitForWindowExposed(results));
    // Waits for the whole action, including the servers that fail, so that the picture does not
    // catch rows still in progress.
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
    // Declared outside the lambda and filled with a copy, because the session's list changes with
    // later polls while the key and name are still needed for the rule and the alert. Session(1)
    // matches names[1], the server named in that alert.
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
    // Opens a second connection to the store the window is using and plays the watcher's part, so
    // the alerts reach the dock through the database and not by a call into the window.
    TStoreDatabase watcher(app.mainForm->PlayerStore()->Location());
    QString error;
    QVERIFY2(watcher.Open(&error), qPrintable(error));
    TAlertRule watched;
    watched.kind = TAlertRuleKind::WatchedKey;
    watched.value = player.keyHash;
    watched.note = u"suspected aimbot, see forum thread"_s;
    // Has no value: this rule names no player or key, only the kind of event.
    TAlertRule outage;
    outage.kind = TAlertRuleKind::ServerDown;
    // The returned rules are kept because they carry the ids the store gave them; `watched` and
    // `outage` have none, and the alerts below refer to key->id and down->id.
    const std::optional<TAlertRule> key = watcher.AddAlertRule(watched, &error);
    const std::optional<TAlertRule> down = watcher.AddAlertRule(outage, &error);
    QVERIFY2(key && down, qPrintable(error));
    // value_or() turns an error into an empty list, so one comparison catches both a failed call
    // and one that raised nothing.
    QVERIFY(watcher
                .RaisePlayerAlerts(
                    names[1], u"watcher-1"_s,
                    {{key->id, u"key"_s, player.keyHash, player.ListedName(), watched.note}},
                    300000, &error)
                .value_or(QList<TAlert>())
                .size() == 1);
    // Stops the server that the next alert names, so the Servers panel and the Alerts dock tell
    // the same story in the picture.
    QVERIFY(sim.Control(u"server 2 stop"_s));
    QVERIFY(QTest::qWaitFor([&] { return summary->text().startsWith(u"2 up - 1 down"_s); }, 15000));
    TAlert alert;
    alert.ruleId = down->id;
    alert.kind = u"down"_s;
    alert.server = names[2];
    alert.event = u"down"_s;
    alert.detail = u"no answer to 2 polls"_s;
    alert.holder = u"watcher-1"_s;
    // An empty id stands for both outcomes that must not happen: an error, and no new alert
    // raised.
    QVERIFY(!watcher.RaiseEpisode(alert, 0, &error).value_or(TAlert()).id.isEmpty());
    // Exactly two rows are expected, one for the key and one for the outage; the window has to
    // pick them up from the store by itself.
    QVERIFY(QTest::qWaitFor(
        [&] { return app.mainForm->AlertsPanel()->View().model()->rowCount() == 2; }, 15000));
    QTest::qWait(500);
    QVERIFY(app.mainForm->grab().save(QDir(folder).filePath(u"AlertsDock.png"_s)));
  }

  // The Population view of a group over a week, a server of it down for two hours, at 1280x800
  // in a light and a dark palette.
  void PopulationView_data() {
    QTest::addColumn<QString>("theme");
    QTest::newRow("light") << u"light"_s;
    QTest::newRow("dark") << u"dark"_s;
  }
  void PopulationView() {
    const QString folder = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty()) QSKIP("set KORVANE_SCREENSHOT_DIR to take the pictures");
    QFETCH(QString, theme);
    // Set before the fixture builds the window, so its widgets are created with the row's colours.
    UsePalette(theme);
    TSimProcess sim;
    // No --control here: all servers stay up, and the outage in the picture exists only in the
    // samples written below.
    QVERIFY(sim.Start({u"--servers"_s, u"3"_s, u"--players"_s, u"12"_s}));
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
    {
      // The database file lies in the fixture's store folder, where the window opens it later.
      // Opening it through TStoreDatabase first gives it the tables that the plain inserts rely
      // on.
      TStoreLocation location;
      location.filePath = QDir(app.storeDir.path()).filePath(u"korvane.db"_s);
      TStoreDatabase store(location);
      QString error;
      QVERIFY2(store.Open(&error), qPrintable(error));
      {
        // The connection gets a name of its own so that it does not replace Qt's default one. The
        // inner block destroys `db` before removeDatabase() is called; Qt complains about a
        // connection still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"screenshot"_s);
        db.setDatabaseName(location.filePath);
        QVERIFY(db.open());
        // One transaction for some 30,000 rows. Without it SQLite would commit each insert
        // separately, which takes far longer.
        QVERIFY(db.transaction());
        // Alpha peaks near 58 of 64 players (64 * 0.9) and goes down two days and five hours
        // before now. Bravo, the other server of the group, peaks near 22 of 32 and has no outage.
        WriteWeek(db, names[0], 64, 0.9, 2 * 24 * 60 + 300, 120);
        WriteWeek(db, names[1], 32, 0.7, 0, 0);
        WriteWeek(db, names[2], 64, 0.5, 0, 0);
        QVERIFY(db.commit());
      }
      QSqlDatabase::removeDatabase(u"screenshot"_s);
      // The hours rolled up as a watcher does.
      for (int i = 0; i < 1000; ++i) {
        // Each call does one step, and the kind None says that nothing is left. The loop's limit
        // of 1000 keeps the test from hanging if that never comes.
        const std::optional<TRollupStep> step =
            store.RollUpPopulation(14 * kDayMs, 400 * kDayMs, &error);
        QVERIFY2(step, qPrintable(error));
        if (step->kind == TRollupStep::TKind::None) break;
      }
    }
    app.Start();
    app.mainForm->resize(1280, 800);
    app.mainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainForm.get()));
    auto* summary = app.Find<QLabel>("ServersSummaryLabel");
    QVERIFY(QTest::qWaitFor([&] { return summary->text().startsWith(u"3 up"_s); }, 15000));
    QWidget* dock = app.Find("PopulationDock");
    // The test does not open the dock; it waits for the window to show it.
    QVERIFY(QTest::qWaitFor([&] { return dock->isVisible(); }, 15000));
    auto* scopes = app.Find<QComboBox>("PopulationScopeBox");
    // The text has to match an entry exactly: findText() returns -1 for an unknown one, and that
    // would clear the box instead of choosing a group.
    scopes->setCurrentIndex(scopes->findText(u"Group Europe"_s));
    auto* ranges = app.Find<QComboBox>("PopulationRangeBox");
    ranges->setCurrentIndex(ranges->findText(u"7 days"_s));
    QTest::qWait(1500);
    // The theme goes into the name so that the second row does not overwrite the first row's
    // picture.
    const QString name =
        theme == u"dark"_s ? u"population-view-dark.png"_s : u"population-view.png"_s;
    QVERIFY(app.mainForm->grab().save(QDir(folder).filePath(name)));
  }

  // A player's History: his week by hour and his sessions across servers, at 1280x800 in a light
  // and a dark palette.
  void PlayerHeatMap_data() {
    QTest::addColumn<QString>("theme");
    QTest::newRow("light") << u"light"_s;
    QTest::newRow("dark") << u"dark"_s;
  }
  void PlayerHeatMap() {
    const QString folder = qEnvironmentVariable("KORVANE_SCREENSHOT_DIR");
    if (folder.isEmpty()) QSKIP("set KORVANE_SCREENSHOT_DIR to take the pictures");
    QFETCH(QString, theme);
    UsePalette(theme);
    // No simulator is started: the History tab is filled from the store alone, without a login.
    TAppFixture app;
    // The same key is used in every sighting and in the search, so the six weeks add up to one
    // player and the search ends with one row.
    const QString key = u"76a7eb6829a49d6fedc1c9c7840c49b8"_s;
    {
      TStoreLocation location;
      location.filePath = QDir(app.storeDir.path()).filePath(u"korvane.db"_s);
      TStoreDatabase store(location);
      QString error;
      QVERIFY2(store.Open(&error), qPrintable(error));
      // Six weeks of evenings, mostly on weekdays after work and long on Saturdays, on three
      // servers; a sighting every two minutes while he plays.
      const QStringList servers{u"203.0.113.10:16567"_s, u"203.0.113.11:16567"_s,
                                u"198.51.100.4:16567"_s};
      QList<TStoreEvent> events;
      const QDate today = QDate::currentDate();
      // Runs from 42 days ago to yesterday. Today is left out, so no sighting can lie in the
      // future.
      for (int back = 42; back >= 1; --back) {
        const QDate day = today.addDays(-back);
        // Qt counts from Monday as 1, so 6 is Saturday and 7 is Sunday.
        const int weekday = day.dayOfWeek();
        // Spreads the day number into values that look random but are the same for a given `back`
        // on every run. The product is taken in 64 bits and cannot overflow here. For back 10 it
        // is 26544357610, which 5 divides, so a weekday there is an evening off.
        const quint64 r = quint64(back) * 2654435761u;
        if (weekday <= 5 && r % 5 == 0) continue;  // some evenings off
        // Saturdays start between 15 and 17 and last 240 to 329 minutes; Sundays start at 11 and
        // weekdays at 19 or 20, for 60 to 179 minutes. The latest possible end is 20:45 plus 179
        // minutes, 23:44, so no session runs past midnight.
        const int startHour = weekday == 6 ? 15 + int(r % 3) : weekday == 7 ? 11 : 19 + int(r % 2);
        const int minutes = weekday == 6 ? 240 + int(r % 90) : 60 + int(r % 120);
        // The shift keeps the server from following the same r % 3 that picks Saturday's starting
        // hour.
        const QString server = servers[int((r >> 4) % 3)];
        // Starts on a quarter of an hour. If yesterday was a weekday, back 1 gives 20:15 and 61
        // minutes on the first server, which makes 31 sightings from minute 0 to minute 60.
        const QDateTime start(day, QTime(startHour, int(r % 4) * 15));
        for (int m = 0; m <= minutes; m += 2)
          events.append(TPlayerListSeen{
              server, start.addSecs(m * 60), {{key, u"Viper"_s, u"198.51.100.7:49152"_s}}});
      }
      // The list goes in with one call, and the store is closed at the end of the block, before
      // the window opens the same file.
      QVERIFY2(store.Write(events, &error), qPrintable(error));
    }
    app.Start();
    app.mainForm->resize(1280, 800);
    app.mainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainForm.get()));
    auto* pages = app.Find<QTabWidget>("PageControl");
    pages->setCurrentWidget(app.Find("HistoryTabSheet"));
    // Setting the text is enough to start the search; no button is pressed. The wait below asks
    // for exactly one result, so the row selected afterwards is the player just written.
    app.Find<QLineEdit>("HistorySearchEdit")->setText(key);
    auto* results = app.Find<QTreeWidget>("HistoryResultsView");
    QVERIFY(QTest::qWaitFor([&] { return results->topLevelItemCount() == 1; }, 10000));
    results->setCurrentItem(results->topLevelItem(0));
    QTest::qWait(1000);
    const QString name =
        theme == u"dark"_s ? u"player-heat-map-dark.png"_s : u"player-heat-map.png"_s;
    QVERIFY(app.mainForm->grab().save(QDir(folder).filePath(name)));
  }
};

// Also supplies the QApplication whose style and palette UsePalette() changes for the rest of the
// run.
QTEST_MAIN(TScreenshotsTest)
#include "tst_screenshots.moc"
