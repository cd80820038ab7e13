// Switching the window between the servers of the fleet: the current row of the Servers panel
// is the server the tabs, the log, the status bar and the console line are about; lists come
// from the session's cache, read again only when missing or stale; the connect dialog never
// connects a server twice. Against korvane-sim's servers, each with its own transcript.
#include "app/connectform.h"
#include "config/appsettings.h"
#include "config/savedconnections.h"
#include "fleet/currentserver.h"
#include "fleet/serverfleet.h"
#include "fleet/serversmodel.h"
#include "fleet/serverspanel.h"
#include "players/historytab.h"
#include "players/playerrow.h"
#include "players/playerstab.h"
#include "rcon/playerlist.h"
#include "rcon/rconconnection.h"
#include "serversettings/settingscatalogue.h"
#include "serversettings/settingstab.h"
#include "store/playerstore.h"
#include "support/appfixture.h"
#include "support/simprocess.h"
#include "uisupport/listbox.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeView>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr int kWaitMs = 15000;
constexpr int kPlayers = 5;
const QStringList kSaved{u"alpha"_s, u"bravo"_s, u"charlie"_s};
const QString kListPlayers = u"\\x02exec admin.listplayers"_s;
const QString kListMaps = u"\\x02exec maplist.list"_s;
const QString kListBans = u"\\x02exec admin.listBannedKeys"_s;

// The lines a download of the settings sends.
QStringList SettingsQueries() {
  QStringList lines;
  for (const TSettingEntry& entry : TSettingsCatalogue::Entries())
    lines.append(u"\\x02"_s + TSettingsCatalogue::Query(entry));
  return lines;
}

int Logins(const QStringList& transcript) {
  return int(std::count_if(transcript.begin(), transcript.end(),
                           [](const QString& line) { return line.startsWith(u"\\x02login "_s); }));
}

// The window over four simulated servers, the first three saved (alpha, bravo, charlie), the
// fourth known to no one. The fleet reads each server's status once, at login.
struct TSwitchFixture {
  TSimProcess sim;
  TAppFixture app;
  TMainForm* form = nullptr;

  bool Start(bool connectAtStart = true, int pollSeconds = 3600) {
    if (!sim.Start(
            {u"--servers"_s, u"4"_s, u"--control"_s, u"--players"_s, QString::number(kPlayers)})) {
      qWarning() << sim.ErrorText();
      return false;
    }
    {
      TAppSettings settings;
      settings.Open(app.ProgramFile(u"settings.ini"_s));
      TSavedConnections saved(settings.Ini());
      for (int i = 0; i < kSaved.size(); ++i)
        if (saved.Save({kSaved[i], u"127.0.0.1"_s, QString::number(sim.Ports().at(i)),
                        sim.Password()}) < 0)
          return false;
      // The passwords stay in the file: a test's bus leads to no keyring.
      settings.SetText(TAppSetting::SavePasswordsIn, QString::fromUtf16(kPasswordsInFile));
      settings.SetInteger(TAppSetting::FleetPollSeconds, pollSeconds);
      settings.SetInteger(TAppSetting::FleetConnectAtStart, connectAtStart ? 1 : 0);
    }
    form = app.Start();
    if (!form) return false;
    form->show();
    return QTest::qWaitForWindowExposed(form);
  }

  TServerFleet& Fleet() { return *form->Fleet(); }
  TServersPanel& Panel() { return *form->ServersPanel(); }
  TServerSession& Session(int index) { return Fleet().Session(index); }
  TListBox* List(const char* name) { return app.Find<TListBox>(name); }
  QString AgeText() { return app.Find<QLabel>("PlayersAgePanel")->text(); }
  QString ServerText() { return app.Find<QLabel>("CurrentServerPanel")->text(); }

  // Every saved server logged in and its login's reads answered: the players and the maps
  // cached, the current map named.
  bool AllRead() {
    const bool read = QTest::qWaitFor(
        [&] {
          for (int i = 0; i < kSaved.size(); ++i)
            if (!Fleet().Status(i).Up() || Fleet().Status(i).map.isEmpty() ||
                !Session(i).CachedList(TListKind::Players).at.isValid() ||
                !Session(i).CachedList(TListKind::Maps).at.isValid())
              return false;
          return true;
        },
        kWaitMs);
    if (!read)
      for (int i = 0; i < kSaved.size(); ++i)
        qWarning() << i << Fleet().Status(i).Up() << Session(i).CachedList(TListKind::Players).at
                   << Session(i).CachedList(TListKind::Maps).at << sim.Transcript(i);
    return read;
  }

  // A click on the server's row, as the user makes it.
  void ClickRow(int fleetIndex) {
    QTreeView& view = Panel().View();
    const QModelIndex row = qobject_cast<QSortFilterProxyModel*>(view.model())
                                ->mapFromSource(Panel().Model().IndexOfServer(fleetIndex, 0));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(row).center());
  }

  // Neither up nor on its way: closed, and nothing tries again.
  bool Closed(int fleetIndex) {
    using S = TServerSession::TState;
    const S state = Fleet().Status(fleetIndex).state;
    return state == S::Offline || state == S::Stopped;
  }

  // The server's row menu as a right click on its row opens it.
  QMenu* OpenRowMenu(int fleetIndex) {
    QTreeView& view = Panel().View();
    const QModelIndex row = qobject_cast<QSortFilterProxyModel*>(view.model())
                                ->mapFromSource(Panel().Model().IndexOfServer(fleetIndex, 0));
    const QPoint at = view.visualRect(row).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view.viewport()->mapToGlobal(at));
    QApplication::sendEvent(view.viewport(), &event);
    auto* menu = qobject_cast<QMenu*>(app.Find<QAction>("ConnectServerItem")->parent());
    return menu && menu->isVisible() ? menu : nullptr;
  }
  // Picks an entry of the row menu opened on the server, as the user clicks it.
  bool PickFromRowMenu(int fleetIndex, const char* item) {
    QMenu* menu = OpenRowMenu(fleetIndex);
    if (!menu) return false;
    QAction* action = app.Find<QAction>(item);
    const bool enabled = action->isEnabled();
    if (enabled) action->trigger();
    menu->close();
    return enabled;
  }
  // Which of Connect, Disconnect and Reconnect the server's row menu offers.
  QList<bool> RowMenuEnabled(int fleetIndex) {
    QMenu* menu = OpenRowMenu(fleetIndex);
    if (!menu) return {};
    QList<bool> enabled;
    for (const char* item : {"ConnectServerItem", "DisconnectServerItem", "ReconnectServerItem"})
      enabled.append(app.Find<QAction>(item)->isEnabled());
    menu->close();
    return enabled;
  }

  // Types a line into the console and sends it.
  void Console(const QString& line) {
    app.Find<QLineEdit>("CommandEdit")->setText(line);
    app.Click("CommandButton");
  }

  // The player rows as the Players tab shows a list.
  static QStringList PlayerRows(const QStringList& lines) {
    QStringList rows = PairPlayerLines(lines);
    SortPlayerRows(rows);
    return rows;
  }

  // The connect dialog as the user fills it: a saved name picked (its fields with it), or a
  // server typed with no name.
  void ConnectFromDialog(const QString& name, quint16 port = 0) {
    TConnectForm* dialog = form->ConnectForm();
    dialog->FormActivate();
    auto* combo = app.Find<QComboBox>("ServerComboBox");
    if (name.isEmpty()) {
      combo->setCurrentIndex(-1);
      combo->clearEditText();
      app.FillConnectDialog(u"127.0.0.1"_s, QString::number(port), sim.Password());
    } else {
      combo->setCurrentIndex(combo->findText(name));
      dialog->ServerComboBoxSelect(combo->currentIndex());
    }
    app.Click("ConnectButton");
  }
};
}  // namespace

class TServerSwitchingTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A switch shows the server's lists from its cache at once. What is fresh is not read again;
  // what is stale (every list, when fresh means 0 ms) or was never read, and is in view, is
  // read once. A console line typed after the switch is the next thing the server gets.
  // The first server is current before it has logged in: its players show once the fleet's
  // own read at login has them, without a read of the window's own.
  void CurrentServerAtStartShowsItsPlayers() {
    TSwitchFixture fixture;
    QVERIFY(fixture.Start());
    QVERIFY(fixture.AllRead());
    QCOMPARE(&fixture.form->CurrentSession(), &fixture.Session(0));
    const TServerSession::TCachedList& players = fixture.Session(0).CachedList(TListKind::Players);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.List("PlayersListBox")->Rows().Rows(),
                              TSwitchFixture::PlayerRows(players.lines), kWaitMs);
    QCOMPARE(fixture.List("PlayersListBox")->Count(), kPlayers);
    QCOMPARE(fixture.AgeText(),
             u"players as of "_s + players.at.toLocalTime().toString(u"hh:mm:ss"_s));
    QCOMPARE(fixture.sim.Transcript(0).count(kListPlayers), 1);
  }

  void SwitchReadsOnlyWhatIsMissingOrStale_data() {
    QTest::addColumn<int>("freshMs");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QStringList>("reads");
    QTest::newRow("fresh, players in view")
        << TCurrentServer::kListFreshMs << u"PlayerTabSheet"_s << QStringList{};
    QTest::newRow("fresh, maps in view")
        << TCurrentServer::kListFreshMs << u"MapsTabSheet"_s << QStringList{};
    QTest::newRow("fresh, console in view")
        << TCurrentServer::kListFreshMs << u"OtherTabSheet"_s << QStringList{};
    QTest::newRow("bans never read, in view")
        << TCurrentServer::kListFreshMs << u"BansTabSheet"_s << QStringList{kListBans};
    QTest::newRow("settings never read, in view")
        << TCurrentServer::kListFreshMs << u"SettingsTabSheet"_s << SettingsQueries();
    QTest::newRow("stale, players in view")
        << 0 << u"PlayerTabSheet"_s << QStringList{kListPlayers};
    QTest::newRow("stale, maps in view")
        << 0 << u"MapsTabSheet"_s << QStringList{kListPlayers, kListMaps};
  }

  void SwitchReadsOnlyWhatIsMissingOrStale() {
    QFETCH(int, freshMs);
    QFETCH(QString, page);
    QFETCH(QStringList, reads);
    TSwitchFixture fixture;
    QVERIFY(fixture.Start());
    QVERIFY(fixture.AllRead());
    // The first row is current from the start.
    QCOMPARE(&fixture.form->CurrentSession(), &fixture.Session(0));
    fixture.app.Find<QTabWidget>("PageControl")
        ->setCurrentWidget(fixture.app.Find(page.toLatin1().constData()));
    fixture.form->CurrentServer().SetListFreshMs(freshMs);
    const TServerSession& bravo = fixture.Session(1);
    const qsizetype before = fixture.sim.Transcript(1).size();

    fixture.ClickRow(1);
    QCOMPARE(&fixture.form->CurrentSession(), &bravo);
    // At once, before any answer: the cached lists and the players' age.
    const TServerSession::TCachedList& players = bravo.CachedList(TListKind::Players);
    QCOMPARE(fixture.List("PlayersListBox")->Rows().Rows(),
             TSwitchFixture::PlayerRows(players.lines));
    QCOMPARE(fixture.List("PlayersListBox")->Count(), kPlayers);
    QCOMPARE(fixture.List("MapsListBox")->Rows().Rows(), bravo.CachedList(TListKind::Maps).lines);
    QVERIFY(fixture.List("MapsListBox")->Count() > 0);
    if (freshMs > 0)
      QCOMPARE(fixture.AgeText(),
               u"players as of "_s + players.at.toLocalTime().toString(u"hh:mm:ss"_s));
    QCOMPARE(fixture.form->StatusText(), u"Connected to 127.0.0.1"_s);
    QCOMPARE(fixture.ServerText(), u"bravo"_s);

    const QString marker = u"exec game.sayAll \"after the switch\""_s;
    fixture.Console(marker);
    // A read sent on the switch is queued before the line; the steps of a download of the
    // settings go one by one, the line among them.
    QTRY_COMPARE_WITH_TIMEOUT(fixture.sim.Transcript(1).mid(before).size(), reads.size() + 1,
                              kWaitMs);
    QStringList received = fixture.sim.Transcript(1).mid(before);
    QVERIFY(received.removeOne(u"\\x02"_s + marker));
    QCOMPARE(received, reads);
    QVERIFY(!fixture.sim.Transcript(0).contains(u"\\x02"_s + marker));
    QVERIFY(!fixture.sim.Transcript(2).contains(u"\\x02"_s + marker));
    QTRY_VERIFY_WITH_TIMEOUT(fixture.app.Log().contains(u"> "_s + marker), kWaitMs);
  }

  // The settings downloaded from a server come back with it, without a read while fresh; what
  // was typed over them meanwhile is not the server's.
  void SettingsAreKeptPerServer() {
    TSwitchFixture fixture;
    QVERIFY(fixture.Start());
    QVERIFY(fixture.AllRead());
    auto* settings = fixture.app.Find<TSettingsTab>("SettingsTabSheet");
    fixture.app.Find<QTabWidget>("PageControl")->setCurrentWidget(settings);
    const QString received = u"Settings successfully received..."_s;
    fixture.app.Click("DownloadSettingsButton");
    QTRY_VERIFY_WITH_TIMEOUT(fixture.app.Log().contains(received), kWaitMs);
    const TSettingsCatalogue::TValues alpha = settings->Values();
    // Bravo's never read: it is read on the switch.
    fixture.ClickRow(1);
    QVERIFY(!fixture.app.Log().contains(received));
    QTRY_VERIFY_WITH_TIMEOUT(fixture.app.Log().contains(received), kWaitMs);
    const TSettingsCatalogue::TValues bravo = settings->Values();
    const int text = settings->Edit(0) ? 0 : 1;
    settings->Edit(text)->setText(u"typed here"_s);
    const qsizetype before[2] = {fixture.sim.Transcript(0).size(),
                                 fixture.sim.Transcript(1).size()};
    fixture.ClickRow(0);
    QCOMPARE(settings->Values(), alpha);
    fixture.ClickRow(1);
    QCOMPARE(settings->Values(), bravo);
    // Nothing was read again: a line sent now is the next each server gets.
    for (int i : {1, 0}) {
      fixture.ClickRow(i);
      fixture.Console(u"exec game.sayAll \"now\""_s);
      QTRY_COMPARE_WITH_TIMEOUT(fixture.sim.Transcript(i).mid(before[i]),
                                QStringList{u"\\x02exec game.sayAll \"now\""_s}, kWaitMs);
    }
  }

  // A kick goes to the current server alone and is logged in its log; the log, the lists and
  // the status follow the current server (Ctrl+1 and Ctrl+2 pick the first and second row).
  void KickLogAndKeysFollowTheCurrentServer() {
    TSwitchFixture fixture;
    QVERIFY(fixture.Start());
    QVERIFY(fixture.AllRead());
    fixture.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(fixture.form));
    QTest::keyClick(fixture.form, Qt::Key_2, Qt::ControlModifier);
    QCOMPARE(&fixture.form->CurrentSession(), &fixture.Session(1));
    QCOMPARE(fixture.Panel().CurrentServer(), 1);

    TListBox* players = fixture.List("PlayersListBox");
    QCOMPARE(players->Count(), kPlayers);
    const QString row = players->Rows().Rows().at(0);
    const QString id = row.mid(4, 2);
    players->SetItemIndex(0);
    const qsizetype before[3] = {fixture.sim.Transcript(0).size(), fixture.sim.Transcript(1).size(),
                                 fixture.sim.Transcript(2).size()};
    fixture.app.Click("KickButton");
    const QString kicked = u"Player ID "_s + id + u" has been kicked..."_s;
    QTRY_COMPARE_WITH_TIMEOUT(fixture.sim.Transcript(1).mid(before[1]),
                              QStringList{u"\\x02exec admin.kickplayer "_s + id}, kWaitMs);
    QCOMPARE(fixture.sim.Transcript(0).size(), before[0]);
    QCOMPARE(fixture.sim.Transcript(2).size(), before[2]);
    QVERIFY(fixture.app.Log().contains(kicked));
    QVERIFY(fixture.app.Log().contains(u"Authentication successful"_s));

    // Alpha's log has its own login, not bravo's kick; its players are all there.
    QTest::keyClick(fixture.form, Qt::Key_1, Qt::ControlModifier);
    QCOMPARE(&fixture.form->CurrentSession(), &fixture.Session(0));
    QVERIFY(!fixture.app.Log().contains(kicked));
    QVERIFY(fixture.app.Log().contains(u"Authentication successful"_s));
    QCOMPARE(players->Count(), kPlayers);
    // Back on bravo, its log is as it was.
    fixture.ClickRow(1);
    QCOMPARE(&fixture.form->CurrentSession(), &fixture.Session(1));
    QVERIFY(fixture.app.Log().contains(kicked));
    // Offline, the status says so and the lists are what bravo knew.
    fixture.Session(2).Close();
    QTRY_VERIFY_WITH_TIMEOUT(!fixture.Fleet().Status(2).Up(), kWaitMs);
    QTest::keyClick(fixture.form, Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(&fixture.form->CurrentSession(), &fixture.Session(2));
    QCOMPARE(fixture.form->StatusText(), u"Disconnected"_s);
    QCOMPARE(fixture.ServerText(), u"charlie"_s);
    QCOMPARE(fixture.app.Find<QPushButton>("MainConnectButton")->text(), u"Connect"_s);
    // A key beyond the rows changes nothing.
    QTest::keyClick(fixture.form, Qt::Key_9, Qt::ControlModifier);
    QCOMPARE(&fixture.form->CurrentSession(), &fixture.Session(2));
  }

  // Choosing a saved server in the connect dialog makes its session current and connects it
  // once: never a second connection when it is up already.
  void ConnectDialogChoosesTheSavedSession_data() {
    QTest::addColumn<bool>("connectAtStart");
    QTest::newRow("server up") << true;
    QTest::newRow("server offline") << false;
  }

  void ConnectDialogChoosesTheSavedSession() {
    QFETCH(bool, connectAtStart);
    TSwitchFixture fixture;
    QVERIFY(fixture.Start(connectAtStart));
    if (connectAtStart) QVERIFY(fixture.AllRead());
    fixture.ConnectFromDialog(u"bravo"_s);
    QCOMPARE(&fixture.form->CurrentSession(), &fixture.Session(1));
    QCOMPARE(fixture.Panel().CurrentServer(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.Fleet().Status(1).Up(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.form->StatusText(), u"Connected to 127.0.0.1"_s, kWaitMs);
    // Once more, now that it is up: still the one connection.
    fixture.ConnectFromDialog(u"bravo"_s);
    QVERIFY(fixture.app.Log().contains(u"Already connected..."_s));
    // Something sent now arrives after anything a second login would have sent.
    fixture.Console(u"exec game.sayAll \"once\""_s);
    QTRY_VERIFY_WITH_TIMEOUT(
        fixture.sim.Transcript(1).contains(u"\\x02exec game.sayAll \"once\""_s), kWaitMs);
    QCOMPARE(Logins(fixture.sim.Transcript(1)), 1);
    QCOMPARE(fixture.Fleet().Count(), kSaved.size());
    if (!connectAtStart) QCOMPARE(Logins(fixture.sim.Transcript(0)), 0);
  }

  // A server that is not saved becomes one more session, a row of the panel, current.
  void ConnectDialogAddsAnUnsavedServer() {
    TSwitchFixture fixture;
    QVERIFY(fixture.Start());
    QVERIFY(fixture.AllRead());
    const quint16 port = fixture.sim.Ports().at(3);
    fixture.ConnectFromDialog(QString(), port);
    QCOMPARE(fixture.Fleet().Count(), kSaved.size() + 1);
    TServerSession& added = fixture.Session(3);
    QCOMPARE(&fixture.form->CurrentSession(), &added);
    QCOMPARE(fixture.Panel().CurrentServer(), 3);
    const QString address = u"127.0.0.1:%1"_s.arg(port);
    QCOMPARE(fixture.Fleet().Status(3).name, address);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.Fleet().Status(3).Up(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.form->StatusText(), u"Connected to 127.0.0.1"_s, kWaitMs);
    QCOMPARE(fixture.ServerText(), address);
    const QModelIndexList rows = fixture.Panel().View().model()->match(
        fixture.Panel().View().model()->index(0, TServersModel::Name), Qt::DisplayRole, address, 1,
        Qt::MatchExactly);
    QCOMPARE(rows.size(), 1);
    // The saved servers' rows and sessions are untouched.
    for (int i = 0; i < kSaved.size(); ++i) {
      QVERIFY(fixture.Fleet().Status(i).Up());
      QCOMPARE(Logins(fixture.sim.Transcript(i)), 1);
    }
    // The same address again is the same session.
    fixture.ClickRow(0);
    fixture.ConnectFromDialog(QString(), port);
    QCOMPARE(fixture.Fleet().Count(), kSaved.size() + 1);
    QCOMPARE(&fixture.form->CurrentSession(), &added);
    fixture.Console(u"exec game.sayAll \"once\""_s);
    QTRY_VERIFY_WITH_TIMEOUT(
        fixture.sim.Transcript(3).contains(u"\\x02exec game.sayAll \"once\""_s), kWaitMs);
    QCOMPARE(Logins(fixture.sim.Transcript(3)), 1);
    // Closed, it leaves the panel; the first row is current again.
    fixture.app.Click("MainConnectButton");
    QTRY_COMPARE_WITH_TIMEOUT(fixture.Fleet().Count(), kSaved.size(), kWaitMs);
    QCOMPARE(&fixture.form->CurrentSession(), &fixture.Session(0));
    QCOMPARE(fixture.Panel().CurrentServer(), 0);
    QCOMPARE(fixture.Panel().View().model()->match(
                 fixture.Panel().View().model()->index(0, TServersModel::Name), Qt::DisplayRole,
                 address, 1, Qt::MatchExactly),
             QModelIndexList());
    QCOMPARE(fixture.form->StatusText(), u"Connected to 127.0.0.1"_s);
    QCOMPARE(fixture.ServerText(), u"alpha"_s);
    // A saved server stays when closed.
    fixture.app.Click("MainConnectButton");
    QTRY_COMPARE_WITH_TIMEOUT(fixture.form->StatusText(), u"Disconnected"_s, kWaitMs);
    QTest::qWait(100);
    QCOMPARE(fixture.Fleet().Count(), kSaved.size());
  }

  // A server's row menu acts on that server alone: Disconnect closes it and nothing tries
  // again, Connect logs it in, Reconnect logs it in anew.
  void RowMenuConnectsDisconnectsReconnects() {
    TSwitchFixture fixture;
    QVERIFY(fixture.Start());
    QVERIFY(fixture.AllRead());
    QCOMPARE(fixture.RowMenuEnabled(1), (QList<bool>{false, true, true}));
    QVERIFY(fixture.PickFromRowMenu(1, "DisconnectServerItem"));
    QTRY_VERIFY_WITH_TIMEOUT(fixture.Closed(1), kWaitMs);
    QCOMPARE(fixture.RowMenuEnabled(1), (QList<bool>{true, false, true}));
    // Past the first delay of a reconnection (1 s): no try came.
    QTest::qWait(1500);
    QVERIFY(fixture.Closed(1));
    QCOMPARE(Logins(fixture.sim.Transcript(1)), 1);

    QVERIFY(fixture.PickFromRowMenu(1, "ConnectServerItem"));
    QTRY_VERIFY_WITH_TIMEOUT(fixture.Fleet().Status(1).Up(), kWaitMs);
    QCOMPARE(Logins(fixture.sim.Transcript(1)), 2);

    QVERIFY(fixture.PickFromRowMenu(1, "ReconnectServerItem"));
    QTRY_COMPARE_WITH_TIMEOUT(Logins(fixture.sim.Transcript(1)), 3, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.Fleet().Status(1).Up(), kWaitMs);
    // The others were left alone.
    for (int i : {0, 2}) {
      QVERIFY(fixture.Fleet().Status(i).Up());
      QCOMPARE(Logins(fixture.sim.Transcript(i)), 1);
    }
  }

  // The connect dialog opens on the server the window shows, not on the last one saved.
  void ConnectDialogOpensOnTheCurrentServer() {
    TSwitchFixture fixture;
    QVERIFY(fixture.Start(false));
    TConnectForm* dialog = fixture.form->ConnectForm();
    auto* combo = fixture.app.Find<QComboBox>("ServerComboBox");
    for (int i : {1, 0, 2}) {
      fixture.ClickRow(i);
      QCOMPARE(fixture.Panel().CurrentServer(), i);
      dialog->show();
      QCOMPARE(combo->currentText(), kSaved[i]);
      QCOMPARE(fixture.app.Find<QLineEdit>("PortEdit")->text(),
               QString::number(fixture.sim.Ports().at(i)));
      dialog->reject();
    }
  }

  // A player who joins the current server is in its Players tab with the next status poll,
  // without a click, and the age follows; one who joins another server is not.
  void PlayersFollowThePoll() {
    TSwitchFixture fixture;
    QVERIFY(fixture.Start(true, 1));
    QVERIFY(fixture.AllRead());
    fixture.app.Find<QTabWidget>("PageControl")
        ->setCurrentWidget(fixture.app.Find("PlayerTabSheet"));
    TListBox* players = fixture.List("PlayersListBox");
    QTRY_COMPARE_WITH_TIMEOUT(players->Count(), kPlayers, kWaitMs);
    const auto listed = [&](const QString& name) {
      return players->Rows().Rows().join(u'\n').contains(name);
    };
    QVERIFY(fixture.sim.Control(u"server 1 join 77 0123456789abcdef0123456789abcdef Elsewhere"_s));
    QVERIFY(fixture.sim.Control(u"server 0 join 78 fedcba9876543210fedcba9876543210 Newcomer"_s));
    QTRY_VERIFY_WITH_TIMEOUT(listed(u"Newcomer"_s), kWaitMs);
    QCOMPARE(players->Count(), kPlayers + 1);
    QCOMPARE(&fixture.form->CurrentSession(), &fixture.Session(0));
    const QDateTime at = fixture.Session(0).CachedList(TListKind::Players).at;
    QTRY_COMPARE_WITH_TIMEOUT(fixture.AgeText(),
                              u"players as of "_s + fixture.Session(0)
                                                        .CachedList(TListKind::Players)
                                                        .at.toLocalTime()
                                                        .toString(u"hh:mm:ss"_s),
                              kWaitMs);
    // Bravo's poll has the other joiner; the tab shows alpha's list alone.
    QTRY_VERIFY_WITH_TIMEOUT(fixture.Session(1)
                                 .CachedList(TListKind::Players)
                                 .lines.join(u'\n')
                                 .contains(u"Elsewhere"_s),
                             kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.Session(0).CachedList(TListKind::Players).at > at, kWaitMs);
    QVERIFY(!listed(u"Elsewhere"_s));
    QCOMPARE(players->Count(), kPlayers + 1);
  }

  // A click on the Players tab reads the list only when no poll keeps it: within the poll
  // period the list shown is the poll's and nothing is sent.
  void PlayersTabClickWithinThePollSendsNothing_data() {
    QTest::addColumn<int>("pollSeconds");
    QTest::addColumn<QStringList>("reads");
    QTest::newRow("within the poll period") << 3600 << QStringList{};
    QTest::newRow("no poll") << 0 << QStringList{kListPlayers};
  }

  void PlayersTabClickWithinThePollSendsNothing() {
    QFETCH(int, pollSeconds);
    QFETCH(QStringList, reads);
    TSwitchFixture fixture;
    QVERIFY(fixture.Start(true, pollSeconds));
    QVERIFY(fixture.AllRead());
    auto* pages = fixture.app.Find<QTabWidget>("PageControl");
    pages->setCurrentWidget(fixture.app.Find("OtherTabSheet"));
    // Nothing owed: every line sent from here on is in the transcript.
    TRconConnection& connection = fixture.Session(0).Connection();
    QTRY_VERIFY_WITH_TIMEOUT(connection.TicketInFlight() == 0 && connection.PendingCommands() == 0,
                             kWaitMs);
    const qsizetype before = fixture.sim.Transcript(0).size();
    pages->setCurrentWidget(fixture.app.Find("PlayerTabSheet"));
    QCOMPARE(fixture.List("PlayersListBox")->Count(), kPlayers);
    const QString marker = u"exec game.sayAll \"after the click\""_s;
    fixture.Console(marker);
    QTRY_VERIFY_WITH_TIMEOUT(fixture.sim.Transcript(0).contains(u"\\x02"_s + marker), kWaitMs);
    QStringList received = fixture.sim.Transcript(0).mid(before);
    QVERIFY(received.removeOne(u"\\x02"_s + marker));
    QCOMPARE(received, reads);
  }

  // The texts about one server name it as the user knows it: its saved name, else its
  // "host:port". The status bar's label, and the server of each line of the History tab
  // (sightings, sessions and the audit of a kick), stored by address. The sentences of the log
  // and the status text keep their words and their host.
  void TextsNameTheServer_data() {
    QTest::addColumn<int>("server");
    QTest::addColumn<QString>("shown");  // empty: "127.0.0.1:port"
    QTest::newRow("saved") << 1 << u"bravo"_s;
    QTest::newRow("not saved") << 3 << QString();
  }

  void TextsNameTheServer() {
    QFETCH(int, server);
    QFETCH(QString, shown);
    TSwitchFixture fixture;
    QVERIFY(fixture.Start());
    QVERIFY(fixture.AllRead());
    const QString address = u"127.0.0.1:%1"_s.arg(fixture.sim.Ports().at(server));
    if (shown.isEmpty()) {
      shown = address;
      fixture.ConnectFromDialog(QString(), fixture.sim.Ports().at(server));
    } else {
      fixture.ClickRow(server);
    }
    QCOMPARE(&fixture.form->CurrentSession(), &fixture.Session(server));
    QTRY_VERIFY_WITH_TIMEOUT(fixture.Fleet().Status(server).Up(), kWaitMs);
    QCOMPARE(fixture.ServerText(), shown);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.form->StatusText(), u"Connected to 127.0.0.1"_s, kWaitMs);
    QVERIFY(fixture.app.Log().contains(u"Connecting to 127.0.0.1"_s));

    // A kick of the first player listed.
    TListBox* players = fixture.List("PlayersListBox");
    QTRY_COMPARE_WITH_TIMEOUT(players->Count(), kPlayers, kWaitMs);
    const QString id = players->Rows().Rows().at(0).mid(4, 2);
    const TCommandNote target =
        fixture.app.Find<TPlayersTab>("PlayerTabSheet")->ListedPlayer(id.trimmed().toInt());
    QVERIFY(!target.targetHash.isEmpty());
    players->SetItemIndex(0);
    fixture.app.Click("KickButton");
    QTRY_VERIFY_WITH_TIMEOUT(
        fixture.sim.Transcript(server).contains(u"\\x02exec admin.kickplayer "_s + id), kWaitMs);
    // Answered: the audit row is on its way to the store.
    TRconConnection& connection = fixture.Session(server).Connection();
    QTRY_VERIFY_WITH_TIMEOUT(connection.TicketInFlight() == 0 && connection.PendingCommands() == 0,
                             kWaitMs);
    TPlayerStore* store = fixture.form->PlayerStore();
    QVERIFY(store);
    QVERIFY(store->Flush(kWaitMs));

    fixture.app.Find<QTabWidget>("PageControl")
        ->setCurrentWidget(fixture.app.Find("HistoryTabSheet"));
    fixture.app.Find<THistoryTab>("HistoryTabSheet")->ShowPlayer(target.targetHash, QString());
    auto* details = fixture.app.Find<QPlainTextEdit>("HistoryDetailsText");
    QTRY_VERIFY_WITH_TIMEOUT(details->toPlainText().contains(u"admin.kickplayer"_s), kWaitMs);
    const QStringList lines = details->toPlainText().split(u'\n');
    const auto lineWith = [&](const QString& text) {
      for (const QString& line : lines)
        if (line.contains(text)) return line;
      return QString();
    };
    const QString audit = lineWith(u"exec admin.kickplayer"_s);
    QVERIFY2(audit.contains(u"  "_s + shown + u"  "_s), qPrintable(audit));
    // The servers it was seen on, and its sessions there.
    QVERIFY2(lineWith(u"Servers ("_s) != QString() &&
                 std::any_of(lines.cbegin(), lines.cend(),
                             [&](const QString& line) {
                               return line.startsWith(u"  "_s + shown + u"  "_s);
                             }),
             qPrintable(details->toPlainText()));
    // Every server by its name: no saved server's address anywhere.
    for (int i = 0; i < kSaved.size(); ++i)
      QVERIFY2(!details->toPlainText().contains(u"127.0.0.1:%1"_s.arg(fixture.sim.Ports().at(i))),
               qPrintable(details->toPlainText()));
  }
};

QTEST_MAIN(TServerSwitchingTest)
#include "tst_serverswitching.moc"
