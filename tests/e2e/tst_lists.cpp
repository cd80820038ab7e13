/*
 * Drives the player, ban and map lists end to end: the program and a simulated server run
 * together, buttons are clicked, and the rows, the log and the commands the server received are
 * compared. A test starts the pair with StartBoth, whose arguments shape the server's data and the
 * way it writes, then fills a list with Refresh before it selects a row and acts on it. A second
 * Refresh after a change asks the server again, which separates what the window altered by itself
 * from what the server really holds. The fixture is stopped after each test, so no rows, log lines
 * or transcript are carried over.
 */
#include "listsfixture.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

class TListsTest : public QObject {
  Q_OBJECT

  TListsFixture m_fixture;
  // Members are initialised in the order they are declared, so m_fixture has to stay above the two
  // references into it.
  TSimProcess& m_sim = m_fixture.sim;
  // Refers to the pointer and not to the object behind it, so it stays right when the fixture puts
  // a new program in its place.
  std::unique_ptr<TAppFixture>& m_app = m_fixture.app;

  bool StartBoth(const QStringList& simArgs) { return m_fixture.StartBoth(simArgs); }
  TListBox* List(const TListControls& controls) const { return m_fixture.List(controls); }
  QStringList Refresh(const TListControls& controls) { return m_fixture.Refresh(controls); }

  // Takes the first row with this start. QFAIL leaves this helper alone: the failure is recorded,
  // but the calling test carries on after it.
  void SelectRowStartingWith(const TListControls& controls, const QString& start) {
    TListBox* list = List(controls);
    for (int row = 0; row < list->Count(); ++row)
      if (list->Row(row).startsWith(start)) return list->SetItemIndex(row);
    QFAIL(qPrintable(u"no row starts with "_s + start));
  }

 private Q_SLOTS:
  void cleanup() { m_fixture.Stop(); }

  // The same replies in three framings: as the simulator normally writes them, cut into single
  // bytes, and several joined in one write. The expected rows don't differ, because TCP keeps no
  // message borders and the program has to find the end of a reply by itself.
  void RefreshEachList_data() {
    QTest::addColumn<QStringList>("simArgs");
    QTest::newRow("whole") << QStringList();
    QTest::newRow("one byte at a time") << QStringList{u"--chunk"_s, u"1"_s};
    QTest::newRow("coalesced") << QStringList{u"--coalesce"_s};
  }

  void RefreshEachList() {
    QFETCH(QStringList, simArgs);
    // The ban count is added to the arguments of each data row, so the five bans expected below
    // hold for all three framings.
    QVERIFY(StartBoth(simArgs + QStringList{u"--bans"_s, u"5"_s}));
    QCOMPARE(Refresh(kPlayers), kPlayerRows);
    const QStringList bans = Refresh(kBans);
    QCOMPARE(bans.size(), 5);
    // Checks the form of a row rather than its key: 32 lower-case hex digits and one of three
    // periods, as in "Time Left: 90". Both ends are anchored, so a row cut short or one with a
    // terminator byte stuck to it fails.
    static const QRegularExpression kBanRow(u"^Key: [0-9a-f]{32} (Perm|Round|Time Left: \\d+)$"_s);
    for (const QString& row : bans) QVERIFY2(kBanRow.match(row).hasMatch(), qPrintable(row));
    QCOMPARE(Refresh(kMaps), kMapRows);
    QVERIFY(m_app->Log().contains(u"Refreshing player list..."_s));
    QVERIFY(m_app->Log().contains(u"Refreshing ban list..."_s));
    QVERIFY(m_app->Log().contains(u"Refreshing map list..."_s));
  }

  // No refresh button is clicked here: making a list's page the current one is what sends its
  // listing command.
  void TabChangeRefreshesLists() {
    QVERIFY(StartBoth({u"--coalesce"_s}));
    auto* pages = m_app->Find<QTabWidget>("PageControl");
    pages->setCurrentWidget(m_app->Find(kBans.tab));
    pages->setCurrentWidget(m_app->Find(kMaps.tab));
    // A page without a server list. Four page changes but three commands in the transcript show
    // that this one sends nothing.
    pages->setCurrentWidget(m_app->Find(u"OtherTabSheet"_s.toLatin1().constData()));
    pages->setCurrentWidget(m_app->Find(kPlayers.tab));
    // Four lines are the one sent before the page changes, which mid(1) skips below, and three
    // listings.
    QVERIFY(m_sim.WaitForTranscriptCount(4));
    // The transcript spells the byte 0x02 in front of a command as the four characters \x02, hence
    // the doubled backslash.
    QCOMPARE(m_sim.Transcript().mid(1),
             (QStringList{u"\\x02exec admin.listBannedKeys"_s, u"\\x02exec maplist.list"_s,
                          u"\\x02exec admin.listplayers"_s}));
    // The transcript proves that the commands arrived, not that the replies came back, so the rows
    // are polled.
    QTRY_COMPARE_WITH_TIMEOUT(List(kPlayers)->Rows().Rows(), kPlayerRows, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(List(kMaps)->Rows().Rows(), kMapRows, 10000);
  }

  // The row's start carries the ID padded to two places. Kick and screenshot log lines keep that
  // padding, which is why two blanks stand before the 7.
  void PlayerActions_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<bool>("leavesServer");
    QTest::newRow("kick 7") << u"Id:  7"_s << u"KickButton"_s << u"exec admin.kickplayer  7"_s
                            << u"Player ID  7 has been kicked..."_s << true;
    QTest::newRow("round ban 12") << u"Id: 12"_s << u"TempBanButton"_s
                                  << u"exec admin.banplayerkey 12 round"_s
                                  << u"Player ID 12 has been banned for the rest of the round..."_s
                                  << true;
    QTest::newRow("perm ban 12") << u"Id: 12"_s << u"BanButton"_s
                                 << u"exec admin.banplayerkey 12 perm"_s
                                 << u"Player ID 12 has been permanently banned..."_s << true;
    // The screenshot command counts from one: ID 7 is sent as 8, and ID 0 as 1.
    QTest::newRow("screenshot 7") << u"Id:  7"_s << u"ScreenshotButton"_s << u"exec PB_SV_GetSs 8"_s
                                  << u"Screenshot of  7 has been taken..."_s << false;
    QTest::newRow("screenshot 0") << u"Id:  0"_s << u"ScreenshotButton"_s << u"exec PB_SV_GetSs 1"_s
                                  << u"Screenshot of  0 has been taken..."_s << false;
  }

  void PlayerActions() {
    QFETCH(QString, row);
    QFETCH(QString, button);
    QFETCH(QString, command);
    QFETCH(QString, logLine);
    QFETCH(bool, leavesServer);
    QVERIFY(StartBoth({}));
    QCOMPARE(Refresh(kPlayers).size(), kPlayerRows.size());
    SelectRowStartingWith(kPlayers, row);
    // Taken after the refresh, so its log line is not counted among the button's.
    const qsizetype mark = m_app->Log().size();
    m_app->Click(button.toLatin1().constData());
    QVERIFY(m_sim.WaitForTranscriptLine(u"\\x02"_s + command));
    QCOMPARE(m_app->LogSince(mark), QStringList{logLine});
    const auto hasRow = [&](const QStringList& rows) {
      return std::any_of(rows.begin(), rows.end(),
                         [&](const QString& r) { return r.startsWith(row); });
    };
    // Read before a new listing is asked for: the button itself takes the row out after a kick or
    // ban, and leaves it after a screenshot.
    QCOMPARE(hasRow(List(kPlayers)->Rows().Rows()), !leavesServer);
    // The server's roster tells whether the player really left.
    QCOMPARE(hasRow(Refresh(kPlayers)), !leavesServer);
    // Matches BanButton and TempBanButton. Both data rows aim at player 12, whose row is
    // kPlayerRows[2].
    if (button.contains(u"Ban")) {
      // The key has 32 characters; the 33rd is a blank that trimmed() removes.
      const QString hash = kPlayerRows[2].right(33).trimmed();
      const QString period = button == u"TempBanButton"_s ? u"Round"_s : u"Perm"_s;
      QVERIFY(Refresh(kBans).contains(u"Key: "_s + hash + u' ' + period));
    }
  }

  void BanListChanges() {
    QVERIFY(StartBoth({u"--bans"_s, u"3"_s}));
    QStringList bans = Refresh(kBans);
    QCOMPARE(bans.size(), 3);
    // Remove the second ban: the row goes at once, and the server no longer lists it.
    List(kBans)->SetItemIndex(1);
    // "Key: " is five characters long, so the hash starts at index 5.
    const QString hash = bans[1].mid(5, 32);
    m_app->Click("RemoveBanButton");
    QVERIFY(m_sim.WaitForTranscriptLine(u"\\x02exec admin.removeKeyFromBanList "_s + hash));
    QCOMPARE(m_app->Log().last(), hash + u" removed from ban list..."_s);
    QCOMPARE(List(kBans)->Count(), 2);
    QCOMPARE(Refresh(kBans), (QStringList{bans[0], bans[2]}));
    // Add a key by hand.
    m_app->dialogs.textAnswers.push_back(u"abc"_s);
    // The prompt is answered from the queue filled above, so the answer has to be there before the
    // click.
    m_app->Click("AddHashBanButton");
    QVERIFY(m_sim.WaitForTranscriptLine(u"\\x02exec admin.addKeyToBanList abc"_s));
    QCOMPARE(m_app->Log().last(), u"abc added to ban list..."_s);
    QCOMPARE(m_app->dialogs.prompts, QStringList{u"DO2 Zuzi|Please enter a cdkey hash to ban"_s});
    QCOMPARE(Refresh(kBans).size(), 3);
    // Clearing asks first; No keeps everything.
    m_app->dialogs.yesNoAnswers = {false, true};
    // This click uses up the false and three rows stay; the next one gets the true and empties the
    // list at once.
    m_app->Click("ClearBanListButton");
    QCOMPARE(List(kBans)->Count(), 3);
    m_app->Click("ClearBanListButton");
    QCOMPARE(List(kBans)->Count(), 0);
    QVERIFY(m_sim.WaitForTranscriptLine(u"\\x02exec admin.clearbanlist"_s));
    QCOMPARE(m_app->dialogs.questions.first(),
             u"Remove Bans|Are you sure that you want to remove all bans?"_s);
    QCOMPARE(m_app->Log().last(), u"Ban list cleared..."_s);
    // The server's answer to an empty listing empties the list too.
    List(kBans)->Rows().SetRows({u"Key: stale Perm"_s});
    // The list was already empty after the clearing. Without the planted row, a reply that was
    // ignored would pass too.
    QCOMPARE(Refresh(kBans), QStringList());
  }

  void MapRotationChanges() {
    QVERIFY(StartBoth({}));
    QCOMPARE(Refresh(kMaps), kMapRows);
    // This list has no refresh button, hence the nullptr; the entry serves to find the list and
    // must not go to Refresh.
    TListBox* local = List({"MapsTabSheet", "LocalMapsListBox", nullptr});
    int wake = -1;
    for (int row = 0; row < local->Count(); ++row)
      if (local->Row(row) == u"wake_island_2007 gpm_cq 64"_s) wake = row;
    QVERIFY(wake >= 0);
    local->SetItemIndex(wake);
    m_app->Click("AddMapButton");
    QVERIFY(m_sim.WaitForTranscriptLine(u"\\x02exec mapList.append wake_island_2007 gpm_cq 64"_s));
    QCOMPARE(m_app->Log().last(),
             u"wake_island_2007 gpm_cq 64 has been added to the map rotation..."_s);
    // The rotation shows what the server reports, not what was asked.
    QCOMPARE(List(kMaps)->Rows().Rows(), kMapRows);
    // Rotation indexes start at 0, so a map appended to three gets index 3.
    QCOMPARE(Refresh(kMaps).last(), u"3: \"wake_island_2007\" gpm_cq 64"_s);

    List(kMaps)->SetItemIndex(1);
    m_app->Click("RemoveMapButton");
    QVERIFY(m_sim.WaitForTranscriptLine(u"\\x02exec mapList.remove 1"_s));
    QCOMPARE(m_app->Log().last(), u"Map number 1 has been removed..."_s);
    // The server renumbers what follows the removed map: gulf_of_oman moves from 2 to 1,
    // wake_island_2007 from 3 to 2.
    QCOMPARE(Refresh(kMaps), (QStringList{u"0: \"strike_at_karkand\" gpm_cq 64"_s,
                                          u"1: \"gulf_of_oman\" gpm_cq 32"_s,
                                          u"2: \"wake_island_2007\" gpm_cq 64"_s}));

    const QList<std::pair<const char*, QString>> actions{
        {"SaveMapsButton", u"Maplist saved to server..."_s},
        {"RunNextMapButton", u"Running next level...(May take a while to change)"_s},
        {"RestartMapButton", u"Map restarting..."_s}};
    for (const auto& [button, line] : actions) {
      m_app->Click(button);
      QCOMPARE(m_app->Log().last(), line);
    }
    // Commands arrive in the order they were sent, so once the last is there the two before it can
    // be looked up without waiting.
    QVERIFY(m_sim.WaitForTranscriptLine(u"\\x02exec admin.restartMap"_s));
    QVERIFY(m_sim.Transcript().contains(u"\\x02exec mapList.save"_s));
    QVERIFY(m_sim.Transcript().contains(u"\\x02exec admin.runnextlevel"_s));
  }

  void CurrentMapBox() {
    QVERIFY(StartBoth({u"--coalesce"_s}));
    // The same query sent by other means (the console line) opens no box.
    m_app->mainForm->SendCommand(u"exec mapList.currentMap"_s);
    // Another reply arrives in the same write; the box shows only the current map's.
    m_app->Click("RefreshPlayersButton");
    m_app->Click("Button1");
    // While the box is open, later replies are still read and routed.
    bool routedWhileOpen = false;
    // Runs while the box is open. The list is cleared first, so matching rows can only come from a
    // reply routed during that time.
    m_app->dialogs.whileMessageShown = [&] {
      List(kPlayers)->Rows().Clear();
      m_app->Click("RefreshPlayersButton");
      routedWhileOpen =
          QTest::qWaitFor([&] { return List(kPlayers)->Rows().Rows() == kPlayerRows; }, 10000);
    };
    QTRY_COMPARE_WITH_TIMEOUT(m_app->dialogs.messages, QStringList{u"0"_s}, 10000);
    QVERIFY(routedWhileOpen);
    // Leaves time for a second box, which the answer to the console's query would open if it were
    // mistaken for the button's.
    QTest::qWait(200);
    QCOMPARE(m_app->dialogs.messages, QStringList{u"0"_s});
  }

  void DroppedInTheMiddleOfAList() {
    // The connection breaks part-way through a long ban list.
    QVERIFY(StartBoth({u"--bans"_s, u"2000"_s, u"--drop-after"_s, u"20000"_s}));
    // The drop alone, without the reconnection that would follow it.
    QVERIFY(m_app->mainForm->Settings().SetFlag(TAppSetting::AutoReconnect, false));
    m_app->Click(kBans.refresh);
    QTRY_COMPARE_WITH_TIMEOUT(m_app->mainForm->StatusText(), u"Disconnected"_s, 10000);
    QVERIFY(m_app->Find<QPushButton>(kBans.refresh)->isEnabled());
    // The rows received before the break are thrown away together: a partial listing is not shown.
    QCOMPARE(List(kBans)->Count(), 0);
    QCOMPARE(m_app->Log().mid(m_app->Log().size() - 2),
             (QStringList{u"Refreshing ban list..."_s, u"Disconnected..."_s}));
    // A healthy server with the same bans: a full, correct list.
    m_sim.Stop();
    QVERIFY(m_sim.Start({u"--bans"_s, u"2000"_s}));
    // The same program logs in again, with the port asked for anew because the simulator was
    // restarted.
    QVERIFY(m_app->LogIn(m_sim.Port(), kPassword));
    const QStringList bans = Refresh(kBans);
    QCOMPARE(bans.size(), 2000);
    QVERIFY(bans.first().startsWith(u"Key: "_s));
    // 0x04 ends a reply on the wire and must not end up in a row.
    QVERIFY(!bans.join(QString()).contains(u'\x04'));
    QVERIFY(m_app->Find<QPushButton>(kBans.refresh)->isEnabled());
  }
};

QTEST_MAIN(TListsTest)
#include "tst_lists.moc"
