// Actions across the checked servers of the window's Servers panel, against simulated servers
// in this process: what the user is asked, what each server received, the results window and
// what the player store keeps.
#include "config/appsettings.h"
#include "config/savedconnections.h"
#include "fleet/groupaction.h"
#include "fleet/groupactions.h"
#include "fleet/groupresultsview.h"
#include "fleet/serverfleet.h"
#include "fleet/serversmodel.h"
#include "fleet/serverspanel.h"
#include "rcon/protocol.h"
#include "store/playerstore.h"
#include "support/appfixture.h"
#include "support/inprocesssim.h"

#include <QAction>
#include <QLabel>
#include <QTreeView>
#include <QTreeWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
constexpr int kWaitMs = 10000;
const QString kViper = u"2a2b2c2d2e2f30313233343536373839"_s;  // Viper-1, ID 7 in the roster
const QString kReason = u"Cheating"_s;                         // a ban reason of the shipped menu
const QStringList kNames{u"alpha"_s, u"bravo"_s, u"charlie"_s, u"delta"_s};

// The window over four saved servers, alpha and bravo in the group "eu", each a simulated
// server of its own.
struct TWindowFixture {
  std::vector<std::unique_ptr<TInProcessSim>> sims;
  TAppFixture app;

  bool Start() {
    {
      TAppSettings settings;
      settings.Open(app.ProgramFile(u"settings.ini"_s));
      TSavedConnections saved(settings.Ini());
      for (int i = 0; i < kNames.size(); ++i) {
        sims.push_back(std::make_unique<TInProcessSim>());
        if (!sims.back()->Start()) return false;
        if (saved.Save({kNames[i], u"127.0.0.1"_s, QString::number(sims.back()->Port()),
                        u"password"_s, i < 2 ? u"eu"_s : QString()}) < 0)
          return false;
      }
      if (!settings.SetText(TAppSetting::SavePasswordsIn, QString::fromUtf16(kPasswordsInFile)) ||
          !settings.SetInteger(TAppSetting::FleetPollSeconds, 1) ||
          !settings.SetInteger(TAppSetting::ReconnectDelayMs, 200) ||
          !settings.SetInteger(TAppSetting::ProbeTimeoutMs, 2000) ||
          !settings.SetText(TAppSetting::OperatorName, u"night shift"_s))
        return false;
    }
    if (!app.Start()) return false;
    app.mainForm->show();
    return QTest::qWaitForWindowExposed(app.mainForm.get()) &&
           QTest::qWaitFor([&] { return UpCount() == int(sims.size()) && AllListed(); }, kWaitMs);
  }

  TServerFleet& Fleet() { return *app.mainForm->Fleet(); }
  TServersPanel& Panel() { return *app.mainForm->ServersPanel(); }
  TGroupActions& Actions() { return Panel().GroupActions(); }

  int UpCount() {
    int up = 0;
    for (int i = 0; i < Fleet().Count(); ++i) up += Fleet().Status(i).Up() ? 1 : 0;
    return up;
  }

  // Every server's players were read once.
  bool AllListed() {
    for (int i = 0; i < Fleet().Count(); ++i)
      if (Fleet().Status(i).players < 0) return false;
    return true;
  }

  // The name cell of a row of the view, found by its text.
  QModelIndex Row(const QString& name) {
    QAbstractItemModel& view = *Panel().View().model();
    const QModelIndexList found = view.match(view.index(0, TServersModel::Name), Qt::DisplayRole,
                                             name, 1, Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? QModelIndex() : found.first();
  }
  // Clicks a row's check box as the view does.
  bool Check(const QString& name, bool checked) {
    return Panel().View().model()->setData(Row(name), checked ? Qt::Checked : Qt::Unchecked,
                                           Qt::CheckStateRole);
  }

  QStringList Commands(int server) const {
    QStringList commands;
    for (const QString& line : sims[server]->Received())
      if (!line.startsWith(Rcon::kLogin) && !Rcon::IsQuery(line)) commands.append(line);
    return commands;
  }
  void ClearReceived() {
    for (const auto& sim : sims) sim->ClearReceived();
  }

  QStringList ResultTexts(int column) {
    QStringList texts;
    const auto* list = Actions().LastResults()->findChild<QTreeWidget*>(u"GroupResultsList"_s);
    for (int row = 0; row < list->topLevelItemCount(); ++row)
      texts.append(list->topLevelItem(row)->text(column));
    return texts;
  }
};
}  // namespace

class TGroupResultsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A group's check box checks its servers; the actions wait for a checked server.
  void ChecksEnableTheActions() {
    TWindowFixture fixture;
    QVERIFY(fixture.Start());
    auto* ban = fixture.app.Find<QPushButton>("GroupBanButton");
    QVERIFY(ban);
    QVERIFY(fixture.Panel().isAncestorOf(ban));
    QVERIFY(!ban->isEnabled());
    QCOMPARE(fixture.Row(u"alpha"_s).flags() & Qt::ItemIsUserCheckable, Qt::ItemIsUserCheckable);
    QVERIFY(fixture.Check(u"eu"_s, true));
    QCOMPARE(fixture.Panel().Model().CheckedServers(), (QList<int>{0, 1}));
    QVERIFY(ban->isEnabled());
    QVERIFY(fixture.Check(u"bravo"_s, false));
    QCOMPARE(fixture.Row(u"eu"_s).data(Qt::CheckStateRole).value<Qt::CheckState>(),
             Qt::PartiallyChecked);
    QCOMPARE(fixture.app.Find<QLabel>("GroupCheckedLabel")->text(), u"1 server checked"_s);
    fixture.app.Find<QAction>("UncheckAllItem")->trigger();
    QVERIFY(fixture.Panel().Model().CheckedServers().isEmpty());
    QVERIFY(!fixture.app.Find<QAction>("GroupSayItem")->isEnabled());
    fixture.app.Find<QAction>("CheckAllItem")->trigger();
    QCOMPARE(fixture.Panel().Model().CheckedServers(), (QList<int>{0, 1, 2, 3}));
    QVERIFY(fixture.app.Find<QAction>("GroupSayItem")->isEnabled());
  }

  // A ban over four servers of which two are down: the confirmation names them, they are
  // "not sent: offline", "Retry failed" once they are back sends to them alone, and the ledger
  // has one entry per server with the menu's reason.
  void BanWithTwoDownThenRetryFailed() {
    TWindowFixture fixture;
    QVERIFY(fixture.Start());
    fixture.sims[1]->Server().Stop();
    fixture.sims[3]->Server().Stop();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.UpCount(), 2, kWaitMs);
    fixture.app.Find<QAction>("CheckAllItem")->trigger();
    fixture.ClearReceived();
    TScriptedDialogs& dialogs = fixture.app.dialogs;
    dialogs.itemAnswers = {kViper, kReason};
    dialogs.yesNoAnswers = {true};
    fixture.app.Click("GroupBanButton");
    QCOMPARE(dialogs.itemPrompts.size(), 2);
    // The players the checked servers listed are offered; the key is typed here instead.
    // (from the current server's list or a checked one's: every server lists Viper-1)
    const QString offered = u"Viper-1 ("_s + kViper + u") - on "_s;
    QVERIFY2(std::any_of(dialogs.offeredItems.at(0).cbegin(), dialogs.offeredItems.at(0).cend(),
                         [&](const QString& item) { return item.startsWith(offered); }),
             qPrintable(dialogs.offeredItems.at(0).join(u" | "_s)));
    QCOMPARE(dialogs.offeredItems.at(1).first(), kReason);
    QCOMPARE(dialogs.questions.size(), 1);
    const QString question = dialogs.questions.first();
    // The player by name (the servers listed him) and the ban's length.
    QVERIFY2(question.startsWith(u"Ban on checked servers|Ban Viper-1 ("_s + kViper +
                                 u") permanently for \"Cheating\" "
                                 u"on 4 servers: alpha, bravo, charlie, delta?"_s),
             qPrintable(question));
    QVERIFY2(question.contains(u"2 of them are down: bravo ("_s), qPrintable(question));
    QVERIFY2(question.contains(u"), delta ("_s), qPrintable(question));

    TGroupResultsView* results = fixture.Actions().LastResults();
    QVERIFY(results);
    QVERIFY(results->isWindow());
    QVERIFY(results->isVisible());
    QVERIFY(!results->isModal());
    QTRY_VERIFY_WITH_TIMEOUT(results->Action().Finished(), kWaitMs);
    QCOMPARE(fixture.ResultTexts(TGroupResultsView::Server), kNames);
    QCOMPARE(fixture.ResultTexts(TGroupResultsView::Result),
             (QStringList{kGroupDone, kGroupNotSentOffline, kGroupDone, kGroupNotSentOffline}));
    QCOMPARE(results->SummaryText(), u"2 of 4 done - 2 failed"_s);
    auto* retry = results->findChild<QPushButton*>(u"RetryFailedButton"_s);
    QVERIFY(retry->isEnabled());
    // Viper-1 is on every server: banned by ID.
    const QString ban = Rcon::kBanPlayer + u"7"_s + Rcon::kBanForGood;
    QCOMPARE(fixture.Commands(0), QStringList{ban});
    QCOMPARE(fixture.Commands(1), QStringList{});

    QString error;
    QVERIFY(fixture.sims[1]->Server().Listen(&error));
    QVERIFY(fixture.sims[3]->Server().Listen(&error));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.UpCount(), 4, kWaitMs);
    fixture.ClearReceived();
    retry->click();
    QTRY_COMPARE_WITH_TIMEOUT(results->SummaryText(), u"4 of 4 done"_s, kWaitMs);
    // The rows it retried say so.
    const QString retried = u"retry 1: "_s + kGroupDone;
    QCOMPARE(fixture.ResultTexts(TGroupResultsView::Result),
             (QStringList{kGroupDone, retried, kGroupDone, retried}));
    QVERIFY(!retry->isEnabled());
    QCOMPARE(fixture.Commands(0), QStringList{});
    QCOMPARE(fixture.Commands(1), QStringList{ban});
    QCOMPARE(fixture.Commands(2), QStringList{});
    QCOMPARE(fixture.Commands(3), QStringList{ban});

    TPlayerStore* store = fixture.app.mainForm->PlayerStore();
    QVERIFY(store);
    QVERIFY(store->Flush(kWaitMs));
    std::optional<QList<TBanLedgerEntry>> ledger;
    store->Ask(results, &TStoreDatabase::Ledger, kViper,
               [&](TStoreResult<QList<TBanLedgerEntry>> found) {
                 ledger = found.value.value_or(QList<TBanLedgerEntry>());
               });
    QTRY_VERIFY_WITH_TIMEOUT(ledger.has_value(), kWaitMs);
    QStringList servers;
    for (const TBanLedgerEntry& entry : *ledger) {
      QCOMPARE(entry.ban.reason, kReason);
      QCOMPARE(entry.ban.operatorName, u"night shift"_s);
      servers.append(entry.ban.server);
    }
    servers.sort();
    QStringList expected;
    for (int i = 0; i < 4; ++i) expected.append(fixture.Fleet().Status(i).address);
    expected.sort();
    QCOMPARE(servers, expected);
  }

  // A group ban of a typed key names the player on every server: in the confirmation and in
  // each server's audit row, whether that server lists him or not. The name comes from a list
  // that shows him, else from the store, which saw him before he left.
  void GroupBanNamesThePlayerOnEveryServer_data() {
    QTest::addColumn<int>("listing");  // the first servers that still list Viper-1
    QTest::newRow("listed on two") << 2;
    QTest::newRow("listed on none, known to the store") << 0;
  }

  void GroupBanNamesThePlayerOnEveryServer() {
    QFETCH(int, listing);
    TWindowFixture fixture;
    QVERIFY(fixture.Start());
    TPlayerStore* store = fixture.app.mainForm->PlayerStore();
    QVERIFY(store);
    QVERIFY(store->Flush(kWaitMs));
    QList<Sim::TSimPlayer> without = fixture.sims[0]->Game().Players();
    without.removeIf([](const Sim::TSimPlayer& player) { return player.id == 7; });
    for (int i = listing; i < int(fixture.sims.size()); ++i)
      fixture.sims[i]->Game().SetPlayers(without);
    // Every server's list as it is now, read by its poll.
    const auto listedAsNow = [&] {
      for (int i = 0; i < fixture.Fleet().Count(); ++i) {
        const QStringList& lines = fixture.Fleet().Session(i).CachedList(TListKind::Players).lines;
        if (lines.join(u'\n').contains(kViper) != (i < listing)) return false;
      }
      return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(listedAsNow(), kWaitMs);
    fixture.app.Find<QAction>("CheckAllItem")->trigger();
    TScriptedDialogs& dialogs = fixture.app.dialogs;
    dialogs.itemAnswers = {kViper, kReason};
    dialogs.yesNoAnswers = {true};
    fixture.app.Click("GroupBanButton");
    QTRY_VERIFY_WITH_TIMEOUT(fixture.Actions().LastResults(), kWaitMs);
    QCOMPARE(dialogs.questions.size(), 1);
    QVERIFY2(dialogs.questions.first().startsWith(u"Ban on checked servers|Ban Viper-1 ("_s +
                                                  kViper + u") permanently"_s),
             qPrintable(dialogs.questions.first()));
    TGroupResultsView* results = fixture.Actions().LastResults();
    QTRY_VERIFY_WITH_TIMEOUT(results->Action().Finished(), kWaitMs);
    QCOMPARE(results->SummaryText(), u"4 of 4 done"_s);

    QVERIFY(store->Flush(kWaitMs));
    std::optional<QList<TAuditEntry>> audit;
    store->Ask(results, &TStoreDatabase::Details, kViper, [&](TStoreResult<TPlayerDetails> found) {
      audit = found.value ? found.value->audit : QList<TAuditEntry>();
    });
    QTRY_VERIFY_WITH_TIMEOUT(audit.has_value(), kWaitMs);
    QStringList servers;
    for (const TAuditEntry& entry : *audit) {
      QCOMPARE(entry.targetName, u"Viper-1"_s);
      servers.append(entry.server);
    }
    servers.sort();
    QStringList expected;
    for (int i = 0; i < fixture.Fleet().Count(); ++i)
      expected.append(fixture.Fleet().Status(i).address);
    expected.sort();
    QCOMPARE(servers, expected);
  }

  // A line break in a group message is refused before any question and any server.
  void LineBreakInASayReachesNoServer() {
    TWindowFixture fixture;
    QVERIFY(fixture.Start());
    fixture.app.Find<QAction>("CheckAllItem")->trigger();
    fixture.ClearReceived();
    TScriptedDialogs& dialogs = fixture.app.dialogs;
    dialogs.textAnswers = {u"Restart soon\nexec admin.clearbanlist"_s};
    dialogs.yesNoAnswers = {true};
    fixture.app.Click("GroupSayButton");
    QCOMPARE(dialogs.errors, QStringList{u"Message contains a line break, nothing sent..."_s});
    QVERIFY(dialogs.questions.isEmpty());
    QVERIFY(!fixture.Actions().LastResults());
    QTest::qWait(300);
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(fixture.Commands(i), QStringList{});
      QCOMPARE(fixture.sims[i]->Game().ChatLines().size(), 0);
    }
  }
};

QTEST_MAIN(TGroupResultsTest)
#include "tst_groupresults.moc"
