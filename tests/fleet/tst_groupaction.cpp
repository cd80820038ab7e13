// Group actions over a fleet logged in to simulated servers in this process, so each case sees
// every server's game state: who is on it, its ban list, every line it received.
#include "config/appsettings.h"
#include "config/savedconnections.h"
#include "fleet/groupaction.h"
#include "fleet/serverfleet.h"
#include "rcon/protocol.h"
#include "store/playerstore.h"
#include "store/sharedstore.h"
#include "support/inprocesssim.h"
#include "support/simfixture.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
constexpr int kWaitMs = 10000;
constexpr int kReplyTimeoutMs = 1500;
const QString kViper = u"2a2b2c2d2e2f30313233343536373839"_s;  // Viper-1, ID 7 in the roster
const QString kOperator = u"night shift"_s;
const QString kReason = u"Aimbot"_s;

using TOutcome = TGroupAction::TOutcome;

// The roster without Viper-1, or with Viper-1 under another ID.
QList<Sim::TSimPlayer> RosterWithViperAt(int id) {
  QList<Sim::TSimPlayer> roster;
  for (Sim::TSimPlayer player : simfixture::Roster()) {
    if (player.keyHash == kViper.toLatin1()) {
      if (id < 0) continue;
      player.id = id;
    }
    roster.append(player);
  }
  return roster;
}

bool Banned(const Sim::TGameState& game, const QString& key) {
  return std::any_of(game.Bans().begin(), game.Bans().end(),
                     [&](const Sim::TSimBan& ban) { return ban.key == key.toLatin1(); });
}

// A fleet of saved servers, each a simulated server of its own, and the store it records into.
struct TGroupFixture {
  QTemporaryDir dir;
  std::vector<std::unique_ptr<TInProcessSim>> sims;
  TAppSettings settings;
  std::unique_ptr<TSharedStore> store;
  std::unique_ptr<TServerFleet> fleet;

  bool Start(int count) {
    settings.Open(QDir(dir.path()).filePath(u"settings.ini"_s));
    TSavedConnections saved(settings.Ini());
    for (int i = 0; i < count; ++i) {
      sims.push_back(std::make_unique<TInProcessSim>());
      if (!sims.back()->Start()) return false;
      const QString name = QStringList{u"alpha"_s, u"bravo"_s, u"charlie"_s, u"delta"_s}.value(i);
      if (saved.Save({name, u"127.0.0.1"_s, QString::number(sims.back()->Port()), u"password"_s,
                      QString()}) < 0)
        return false;
    }
    if (!settings.SetInteger(TAppSetting::FleetPollSeconds, 1) ||
        !settings.SetInteger(TAppSetting::ReconnectDelayMs, 200) ||
        !settings.SetText(TAppSetting::OperatorName, kOperator))
      return false;
    store = std::make_unique<TSharedStore>(TSharedStore::Sources({}, settings, dir.path()));
    fleet = std::make_unique<TServerFleet>(store.get());
    fleet->Load(settings);
    fleet->ConnectAll();
    return fleet->Count() == count && WaitUntil([&] { return UpCount() == count; });
  }

  int UpCount() const {
    int up = 0;
    for (int i = 0; i < fleet->Count(); ++i) up += fleet->Status(i).Up() ? 1 : 0;
    return up;
  }

  static bool WaitUntil(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, kWaitMs);
  }

  // What a server was asked to do since the last ClearReceived(): the fleet's reads and the
  // login left out.
  QStringList Commands(int server) const {
    QStringList commands;
    for (const QString& line : sims[server]->Received())
      if (!line.startsWith(Rcon::kLogin) && !Rcon::IsQuery(line)) commands.append(line);
    return commands;
  }

  void ClearReceived() {
    for (const auto& sim : sims) sim->ClearReceived();
  }

  void StopServer(int server) { sims[server]->Server().Stop(); }
  bool ListenAgain(int server) {
    QString error;
    return sims[server]->Server().Listen(&error);
  }

  // The ledger's entries of a key, once every write reached the store.
  QList<TBanLedgerEntry> Ledger(const QString& keyHash) {
    TPlayerStore* opened = store->Open();
    if (!opened || !opened->Flush(kWaitMs)) return {};
    QList<TBanLedgerEntry> found;
    bool answered = false;
    QObject context;
    opened->Ask(&context, &TStoreDatabase::Ledger, keyHash,
                [&](TStoreResult<QList<TBanLedgerEntry>> result) {
                  if (result.value) found = *result.value;
                  answered = true;
                });
    WaitUntil([&] { return answered; });
    return found;
  }

  QString Address(int server) const { return fleet->Status(server).address; }
};

QStringList Results(const TGroupAction& action) {
  QStringList results;
  for (const TGroupAction::TRow& row : action.Rows()) results.append(row.result);
  return results;
}
}  // namespace

class TGroupActionTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The player is banned by ID where the server lists them and by key everywhere else; each
  // server's ban is one ledger entry with the reason and the operator.
  void BanByIdWherePresentByKeyElsewhere() {
    TGroupFixture fixture;
    QVERIFY(fixture.Start(4));
    fixture.sims[1]->Game().SetPlayers(RosterWithViperAt(-1));
    fixture.sims[3]->Game().SetPlayers(RosterWithViperAt(-1));
    fixture.ClearReceived();
    // Typed in capitals: it is still the key the servers list.
    TGroupAction action(*fixture.fleet, {0, 1, 2, 3},
                        GroupBanCommand(kViper.toUpper(), u"Viper-1"_s, kReason), kReplyTimeoutMs);
    QVERIFY(action.Refusal().isEmpty());
    QVERIFY(action.Start());
    QTRY_VERIFY_WITH_TIMEOUT(action.Finished(), kWaitMs);
    QCOMPARE(Results(action), QStringList(4, kGroupDone));
    QCOMPARE(action.SummaryText(), u"4 of 4 done"_s);
    const QString byId = Rcon::kBanPlayer + u"7"_s + Rcon::kBanForGood;
    const QString byKey = Rcon::kAddBan + kViper;
    QCOMPARE(fixture.Commands(0), QStringList{byId});
    QCOMPARE(fixture.Commands(1), QStringList{byKey});
    QCOMPARE(fixture.Commands(2), QStringList{byId});
    QCOMPARE(fixture.Commands(3), QStringList{byKey});
    for (int i = 0; i < 4; ++i) QVERIFY(Banned(fixture.sims[i]->Game(), kViper));
    // The player is out of the servers that had them.
    QCOMPARE(fixture.sims[0]->Game().Players().size(), simfixture::Roster().size() - 1);

    const QList<TBanLedgerEntry> ledger = fixture.Ledger(kViper);
    QCOMPARE(ledger.size(), 4);
    QMap<QString, QString> kinds;
    for (const TBanLedgerEntry& entry : ledger) {
      QCOMPARE(entry.ban.reason, kReason);
      QCOMPARE(entry.ban.operatorName, kOperator);
      kinds.insert(entry.ban.server, entry.ban.kind);
    }
    QCOMPARE(kinds, (QMap<QString, QString>{{fixture.Address(0), u"permanent"_s},
                                            {fixture.Address(1), u"key hash"_s},
                                            {fixture.Address(2), u"permanent"_s},
                                            {fixture.Address(3), u"key hash"_s}}));
  }

  // Two of four servers are down: they are not contacted and say so; "Retry failed" once they
  // are back sends to those two alone; the ledger has one entry per server that took the ban.
  void RetryFailedSendsOnlyToTheFailed() {
    TGroupFixture fixture;
    QVERIFY(fixture.Start(4));
    fixture.StopServer(1);
    fixture.StopServer(3);
    QTRY_COMPARE_WITH_TIMEOUT(fixture.UpCount(), 2, kWaitMs);
    fixture.ClearReceived();
    TGroupAction action(*fixture.fleet, {0, 1, 2, 3},
                        GroupBanCommand(kViper, u"Viper-1"_s, kReason), kReplyTimeoutMs);
    QVERIFY(action.Start());
    QTRY_VERIFY_WITH_TIMEOUT(action.Finished(), kWaitMs);
    QCOMPARE(Results(action),
             (QStringList{kGroupDone, kGroupNotSentOffline, kGroupDone, kGroupNotSentOffline}));
    QCOMPARE(action.SummaryText(), u"2 of 4 done"_s);
    QCOMPARE(action.FailedCount(), 2);
    QCOMPARE(fixture.Ledger(kViper).size(), 2);

    QVERIFY(fixture.ListenAgain(1));
    QVERIFY(fixture.ListenAgain(3));
    QTRY_COMPARE_WITH_TIMEOUT(fixture.UpCount(), 4, kWaitMs);
    fixture.ClearReceived();
    QVERIFY(action.RetryFailed());
    QTRY_VERIFY_WITH_TIMEOUT(action.Finished(), kWaitMs);
    QCOMPARE(Results(action), QStringList(4, kGroupDone));
    QCOMPARE(action.SummaryText(), u"4 of 4 done"_s);
    QCOMPARE(fixture.Commands(0), QStringList{});
    QCOMPARE(fixture.Commands(1), QStringList{Rcon::kBanPlayer + u"7"_s + Rcon::kBanForGood});
    QCOMPARE(fixture.Commands(2), QStringList{});
    QCOMPARE(fixture.Commands(3), QStringList{Rcon::kBanPlayer + u"7"_s + Rcon::kBanForGood});
    QVERIFY(!action.RetryFailed());

    const QList<TBanLedgerEntry> ledger = fixture.Ledger(kViper);
    QStringList servers;
    for (const TBanLedgerEntry& entry : ledger) servers.append(entry.ban.server);
    servers.sort();
    QStringList expected;
    for (int i = 0; i < 4; ++i) expected.append(fixture.Address(i));
    expected.sort();
    QCOMPARE(servers, expected);
  }

  // A kick finds the player's ID in each server's list as it is now (IDs are reused), and a
  // server without the player gets nothing.
  void KickUsesEachServersCurrentId() {
    TGroupFixture fixture;
    QVERIFY(fixture.Start(3));
    // Polled already with Viper-1 at 7; now listed under 3 on the second server.
    QVERIFY(fixture.WaitUntil([&] { return fixture.fleet->Status(1).players >= 0; }));
    fixture.sims[1]->Game().SetPlayers(RosterWithViperAt(3));
    fixture.sims[2]->Game().SetPlayers(RosterWithViperAt(-1));
    fixture.ClearReceived();
    TGroupAction action(*fixture.fleet, {0, 1, 2}, GroupKickCommand(kViper, u"Viper-1"_s),
                        kReplyTimeoutMs);
    QVERIFY(action.Start());
    QTRY_VERIFY_WITH_TIMEOUT(action.Finished(), kWaitMs);
    QCOMPARE(Results(action), (QStringList{kGroupDone, kGroupDone, kGroupNotOnServer}));
    QCOMPARE(action.SummaryText(), u"2 of 3 done"_s);
    QCOMPARE(fixture.Commands(0), QStringList{Rcon::kKickPlayer + u"7"_s});
    QCOMPARE(fixture.Commands(1), QStringList{Rcon::kKickPlayer + u"3"_s});
    QCOMPARE(fixture.Commands(2), QStringList{});
  }

  // Nothing the user gave with a line break in it, and no key that is not one, reaches any
  // server: the action is refused before the first is contacted.
  void RefusedTextReachesNoServer_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("say, line feed") << 0 << u"hello\nexec admin.clearbanlist"_s
                                    << u"Message contains a line break, nothing sent..."_s;
    QTest::newRow("say, carriage return")
        << 0 << u"hello\r"_s << u"Message contains a line break, nothing sent..."_s;
    QTest::newRow("console line") << 1 << u"exec game.sayAll \"a\"\nexec admin.clearbanlist"_s
                                  << u"Console line contains a line break, nothing sent..."_s;
    QTest::newRow("ban reason") << 2 << u"Aimbot\nexec admin.clearbanlist"_s
                                << u"Key hash contains a line break, nothing sent..."_s;
    QTest::newRow("kick, not a key") << 3 << u"7 ; x"_s
                                     << u"\"7 ; x\" is not a key hash (32 hexadecimal digits), "
                                        u"nothing sent..."_s;
    QTest::newRow("empty message") << 0 << u"  "_s << u"Message is empty, nothing sent..."_s;
  }

  void RefusedTextReachesNoServer() {
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    TGroupFixture fixture;
    QVERIFY(fixture.Start(2));
    fixture.ClearReceived();
    const TGroupCommand command = kind == 0   ? GroupSayCommand(QString(), text)
                                  : kind == 1 ? GroupConsoleCommand(text)
                                  : kind == 2 ? GroupBanCommand(kViper, u"Viper-1"_s, text)
                                              : GroupKickCommand(text, QString());
    TGroupAction action(*fixture.fleet, {0, 1}, command, kReplyTimeoutMs);
    QCOMPARE(action.Refusal(), refusal);
    QVERIFY(!action.Start());
    QVERIFY(!action.RetryFailed());
    // A poll or two later, still nothing but reads.
    QTest::qWait(300);
    QCOMPARE(fixture.Commands(0), QStringList{});
    QCOMPARE(fixture.Commands(1), QStringList{});
  }

  // A server that stopped answering is "no reply" after the reply timeout; the others are done,
  // and a console line's reply is shown as the server gave it.
  void StalledServerGivesNoReply() {
    TGroupFixture fixture;
    QVERIFY(fixture.Start(3));
    fixture.sims[1]->SetSilent(true);
    TGroupAction say(*fixture.fleet, {0, 1, 2}, GroupSayCommand(u"|ccc| "_s, u"Server restart"_s),
                     kReplyTimeoutMs);
    QVERIFY(say.Start());
    QTRY_VERIFY_WITH_TIMEOUT(say.Finished(), kWaitMs);
    QCOMPARE(Results(say), (QStringList{kGroupDone, kGroupNoReply, kGroupDone}));
    QCOMPARE(say.SummaryText(), u"2 of 3 done"_s);
    QCOMPARE(fixture.sims[0]->Game().ChatLines().size(), 1);

    TGroupAction line(*fixture.fleet, {0, 2}, GroupConsoleCommand(u"exec admin.noSuchThing"_s),
                      kReplyTimeoutMs);
    QVERIFY(line.Start());
    QTRY_VERIFY_WITH_TIMEOUT(line.Finished(), kWaitMs);
    QCOMPARE(line.DoneCount(), 0);
    for (const TGroupAction::TRow& row : line.Rows()) {
      QCOMPARE(row.outcome, TOutcome::Failed);
      QVERIFY2(!row.result.isEmpty() && row.result != kGroupNoReply, qPrintable(row.result));
    }
  }

  // A session that leaves the fleet (a reload here) gives up its waiting row, and a retry
  // sends nothing in its place to whichever server took its index.
  void SessionThatLeavesGivesUpItsRow() {
    TGroupFixture fixture;
    QVERIFY(fixture.Start(2));
    fixture.sims[1]->SetSilent(true);
    TGroupAction action(*fixture.fleet, {0, 1}, GroupSayCommand(QString(), u"hello"_s), 60000);
    QVERIFY(action.Start());
    QTRY_COMPARE_WITH_TIMEOUT(action.Rows().at(0).outcome, TOutcome::Done, kWaitMs);
    QCOMPARE(action.Rows().at(1).outcome, TOutcome::Waiting);
    fixture.fleet->Load(fixture.settings);
    QVERIFY(action.Finished());
    QCOMPARE(Results(action), (QStringList{kGroupDone, kGroupNoReply}));
    fixture.fleet->ConnectAll();
    QTRY_COMPARE_WITH_TIMEOUT(fixture.fleet->Status(0).Up(), true, kWaitMs);
    fixture.ClearReceived();
    QVERIFY(action.RetryFailed());
    QCOMPARE(Results(action), (QStringList{kGroupDone, kGroupNotSentGone}));
    QTest::qWait(300);
    QCOMPARE(fixture.Commands(0), QStringList{});
  }
};

QTEST_GUILESS_MAIN(TGroupActionTest)
#include "tst_groupaction.moc"
