// The window on a team's PostgreSQL store, signed in as one person: the status bar says who,
// what the role does not allow is disabled with the role it needs, a viewer's History tab shows
// no address, and a refusal by the store (the rules changed meanwhile) is one clear line.
#include "config/appsettings.h"
#include "players/historytab.h"
#include "players/playerstab.h"
#include "store/fleetrecords.h"
#include "store/playerstore.h"
#include "store/storedatabase.h"
#include "support/appfixture.h"
#include "support/backends.h"
#include "support/pgserver.h"
#include "support/simprocess.h"
#include "uisupport/listbox.h"

#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {
constexpr int kWaitMs = 10000;
const QString kOwner = u"win_owner"_s;
const QString kViewer = u"win_viewer"_s;
const QString kModerator = u"win_moderator"_s;
const QString kKey = u"d0d0d0d0d0d0d0d0d0d0d0d0d0d0d0d0"_s;
const QString kAddress = u"198.51.100.23"_s;
}  // namespace

class TTeamWindowTest : public QObject {
  Q_OBJECT

  TPgServer m_pg;
  TStoreLocation m_store;
  std::unique_ptr<TStoreDatabase> m_owner;

  TStoreLocation As(const QString& login) const {
    TStoreLocation location = m_store;
    location.user = login;
    return location;
  }

  // The window on the store as `login`, its status bar saying so.
  bool Start(TAppFixture& app, const QString& login) {
    {
      TAppSettings settings;
      settings.Open(app.ProgramFile(u"settings.ini"_s));
      if (!settings.SetText(TAppSetting::StoreUrl, StoreText(As(login)))) return false;
    }
    if (!app.Start()) return false;
    app.mainForm->show();
    return QTest::qWaitFor(
        [&] {
          const auto* panel = app.Find<QLabel>("TeamStorePanel");
          return panel && panel->isVisible() && panel->text().startsWith(u"Team store: "_s);
        },
        kWaitMs);
  }

 private Q_SLOTS:
  void initTestCase() {
    QString error;
    QVERIFY2(m_pg.Start(&error), qPrintable(error));
    QVERIFY2(m_pg.CreateLogin(kOwner, u"CREATEROLE"_s, &error), qPrintable(error));
    for (const QString& login : {kViewer, kModerator})
      QVERIFY2(m_pg.CreateLogin(login, {}, &error), qPrintable(error));
    QVERIFY2(m_pg.NewDatabase(&m_store, &error, kOwner), qPrintable(error));
    m_owner = std::make_unique<TStoreDatabase>(m_store);
    QVERIFY2(m_owner->Open(&error), qPrintable(error));
    QVERIFY(m_owner->GrantTeamRole(kViewer, TTeamRole::Viewer, &error).value_or(false));
    QVERIFY(m_owner->GrantTeamRole(kModerator, TTeamRole::Moderator, &error).value_or(false));
    const TPlayerListSeen seen{
        u"alpha"_s, QDateTime::currentDateTimeUtc(), {{kKey, u"Sly"_s, kAddress + u":1"_s}}};
    QVERIFY2(m_owner->Write({seen}, &error), qPrintable(error));
  }

  // A viewer: who he is, no fleet ban, and a player's history without an address, which is
  // no failure.
  void AViewerSeesNoAddressAndMayNotBan() {
    TAppFixture app;
    QVERIFY(Start(app, kViewer));
    QCOMPARE(app.Find<QLabel>("TeamStorePanel")->text(), u"Team store: win_viewer (viewer)"_s);
    auto* fleetBan = app.Find<QPushButton>("FleetBanButton");
    QVERIFY(!fleetBan->isEnabled());
    QCOMPARE(fleetBan->toolTip(), u"Needs the moderator role (win_viewer is a viewer)"_s);

    app.Find<THistoryTab>("HistoryTabSheet")->ShowPlayer(kKey, QString());
    auto* results = app.Find<QTreeWidget>("HistoryResultsView");
    QTRY_COMPARE_WITH_TIMEOUT(results->topLevelItemCount(), 1, kWaitMs);
    QCOMPARE(results->topLevelItem(0)->text(0), kKey);
    QCOMPARE(results->topLevelItem(0)->text(1), u"Sly"_s);
    QCOMPARE(results->topLevelItem(0)->text(2), QString());
    auto* details = app.Find<QPlainTextEdit>("HistoryDetailsText");
    QTRY_VERIFY_WITH_TIMEOUT(details->toPlainText().contains(u"Names"_s), kWaitMs);
    QVERIFY(!details->toPlainText().contains(kAddress));
    QCOMPARE(app.Find<QLabel>("HistoryStatusLabel")->text(), u"1 player"_s);
    // Searched by its address, the player is not found by a viewer.
    app.Find<THistoryTab>("HistoryTabSheet")->ShowPlayer(QString(), kAddress);
    QTRY_COMPARE_WITH_TIMEOUT(app.Find<QLabel>("HistoryStatusLabel")->text(), u"0 players"_s,
                              kWaitMs);
    for (const QString& line : app.Log()) QVERIFY2(!line.contains(u"ERROR"_s), qPrintable(line));
  }

  // A moderator: bans up to the team's limit offered, longer ones disabled with the role they
  // need; a ban the store refuses after the limit changed is one clear line, and the menu
  // follows the new limit.
  void AModeratorBansWithinTheLimit() {
    TSimProcess sim;
    QVERIFY2(sim.Start({u"--players"_s, u"2"_s}), qPrintable(sim.ErrorText()));
    TAppFixture app;
    QVERIFY(Start(app, kModerator));
    QCOMPARE(app.Find<QLabel>("TeamStorePanel")->text(),
             u"Team store: win_moderator (moderator)"_s);
    QVERIFY(app.Find<QPushButton>("FleetBanButton")->isEnabled());
    const auto durations = [&] {
      QMenu* menu = app.mainForm->findChild<QMenu*>(u"FleetBanMenu"_s);
      Q_EMIT menu->aboutToShow();
      QStringList states;
      const QMenu* all = menu->actions().value(0)->menu();
      for (const QAction* action : all->actions())
        states << action->text() +
                      (action->isEnabled() ? u" on"_s : u" off: "_s + action->toolTip());
      return states;
    };
    const QString needs =
        u" off: Needs the admin role (win_moderator is a moderator): a moderator may ban for at "
        u"most "_s;
    QCOMPARE(durations(),
             (QStringList{u"1 hour on"_s, u"1 day on"_s, u"7 days"_s + needs + u"24 hours"_s,
                          u"30 days"_s + needs + u"24 hours"_s,
                          u"Permanent"_s + needs + u"24 hours"_s}));

    QVERIFY(app.LogIn(sim.Port(), sim.Password()));
    app.Click("RefreshPlayersButton");
    auto* players = app.Find<TListBox>("PlayersListBox");
    QTRY_VERIFY_WITH_TIMEOUT(players->Count() > 0, kWaitMs);
    players->SetItemIndex(0);
    QString error;
    QVERIFY(m_owner->SetModeratorBanLimit(3600, &error).value_or(false));
    const qsizetype mark = app.Log().size();
    app.mainForm->findChild<TPlayersTab*>()->FleetBanPlayer(kScopeAll, 86400);
    const QString refused = u"Refused by the team store: a moderator may ban for at most 1 hour"_s;
    QTRY_VERIFY_WITH_TIMEOUT(app.LogSince(mark).contains(refused), kWaitMs);
    for (const QString& line : app.LogSince(mark))
      QVERIFY2(!line.contains(u"ERROR"_s) && !line.contains(u"unavailable"_s), qPrintable(line));
    QTRY_COMPARE_WITH_TIMEOUT(app.mainForm->PlayerStore()->Identity().moderatorBanLimitSeconds,
                              3600, kWaitMs);
    QCOMPARE(durations().value(1), u"1 day"_s + needs + u"1 hour"_s);
    QVERIFY(m_owner->SetModeratorBanLimit(86400, &error).value_or(false));
  }
};

QTEST_MAIN(TTeamWindowTest)
#include "tst_teamwindow.moc"
