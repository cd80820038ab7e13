/*
 * Drives the whole main window without a server: settings, start-up, closing, tabs, lists and
 * buttons. TAppFixture starts the window in a program directory of its own, and its recorded
 * dialogs and log are what most tests compare. Server replies are handed straight to the window's
 * router, so lists can be filled while the window stays disconnected. An action that would need
 * the server then shows up as one "Error not connected..." line, which is how the tests count
 * requests.
 */
#include "maps/localmaps.h"
#include "rcon/replyrouter.h"
#include "support/appfixture.h"
#include "support/testfiles.h"
#include "uisupport/listbox.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolTip>

using namespace Qt::StringLiterals;

namespace {
// Fills a list the way the server's reply does.
void Deliver(TAppFixture& app, const QString& command, const QByteArray& reply) {
  // The router picks the handler by the command text, so the command must be the one the window
  // itself would send for that list.
  app.mainForm->Router().Route(TReply{0, command, reply});
}

// Two players, each spread over two lines of the reply, which have to come out as one row each.
const QByteArray kPlayersReply =
    "Id:  0 - [A] Zero is remote ip: 1.2.3.4:5 ->\n         CD-key hash: "
    "00000000000000000000000000000000 \n"
    "Id:  7 -  Bob is remote ip: 1.2.3.4:6 ->\n         CD-key hash: "
    "77777777777777777777777777777777 \n";
const QByteArray kBansReply =
    "Key: 0ceccae0be0de2e33147d89b5c0f2233 Perm\nKey: 11111111111111111111111111111111 Round\n";

// Two rows in each server list.
void DeliverLists(TAppFixture& app) {
  Deliver(app, u"exec admin.listplayers"_s, kPlayersReply);
  Deliver(app, u"exec admin.listBannedKeys"_s, kBansReply);
  Deliver(app, u"exec maplist.list"_s, "0: \"a\" gpm_cq 16\n1: \"b\" gpm_cq 32\n");
}
}  // namespace

// Stands in for the browser: QDesktopServices hands it the URLs of a scheme it is registered for,
// and it records them.
class TUrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public Q_SLOTS:
  // Called by its name through the meta-object, so it has to stay a slot called Open that takes a
  // QUrl.
  void Open(const QUrl& url) { opened.append(url); }
};

// Every test makes its own fixture, so settings files, lists and log lines are not shared between
// tests or between the rows of one test.
class TMainFormTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void LaidOutAsGiven() {
    TAppFixture app;
    TMainForm* form = app.Start();
    QCOMPARE(form->windowTitle(), u"Korvane v0.3 :: https://korvane.example.org"_s);
    // The given size, grown by the View menu's bar only.
    const int menu = form->menuWidget() ? form->menuWidget()->sizeHint().height() : 0;
    // Without a menu the height would be 0 and the size checks below would no longer show that the
    // menu's height is added.
    QVERIFY(menu > 0);
    QCOMPARE(form->size(), QSize(798, 619 + menu));
    QCOMPARE(form->minimumSize(), QSize(798, 619 + menu));
    auto* pages = app.Find<QTabWidget>("PageControl");
    QStringList captions;
    QStringList names;
    for (int i = 0; i < pages->count(); ++i) {
      captions.append(pages->tabText(i));
      names.append(pages->widget(i)->objectName());
    }
    // The trailing blanks are part of the captions and are compared exactly.
    QCOMPARE(captions, (QStringList{u"Players "_s, u"Bans    "_s, u"Maps    "_s, u"Messages"_s,
                                    u"Settings"_s, u"Other   "_s, u"History "_s}));
    // Object names don't always follow the captions: the "Messages" page is ServerTabSheet.
    QCOMPARE(names, (QStringList{u"PlayerTabSheet"_s, u"BansTabSheet"_s, u"MapsTabSheet"_s,
                                 u"ServerTabSheet"_s, u"SettingsTabSheet"_s, u"OtherTabSheet"_s,
                                 u"HistoryTabSheet"_s}));
    QCOMPARE(pages->currentWidget()->objectName(), u"PlayerTabSheet"_s);
    QStringList buttons;
    for (const char* name :
         {"MainConnectButton", "PauseButton", "OptionsButton", "AboutButton", "ExitButton"})
      buttons.append(app.Find<QPushButton>(name)->text());
    QCOMPARE(buttons, (QStringList{u"Connect"_s, u"Pause"_s, u"Options"_s, u"About"_s, u"Exit"_s}));
    auto* log = app.Find<QPlainTextEdit>("LogMemo");
    QVERIFY(log->isReadOnly());
    QCOMPARE(log->palette().color(QPalette::Base), QColor(Qt::black));
    QCOMPARE(log->palette().color(QPalette::Text), QColor(Qt::white));
    QVERIFY(app.Find("StatusBar"));
    QCOMPARE(form->StatusText(), QString());
    // isVisibleTo() asks whether the button would show along with the form, so the answer doesn't
    // depend on the form being on screen.
    QVERIFY(!app.Find<QPushButton>("Button1")->isVisibleTo(form));
  }

  void EveryNamedControlIsFound_data() {
    QTest::addColumn<QString>("name");
    // These are object names, matched letter by letter, so spellings such as RefeshBansButton have
    // to stay as the window sets them.
    for (const char* name : {"BannerLabel",
                             "LogMemo",
                             "PlayersListBox",
                             "RefreshPlayersButton",
                             "KickButton",
                             "TempBanButton",
                             "BanButton",
                             "ScreenshotButton",
                             "BansListBox",
                             "RefeshBansButton",
                             "AddHashBanButton",
                             "RemoveBanButton",
                             "ClearBanListButton",
                             "MapsGroupBox",
                             "LocalMapsListBox",
                             "MapsListBox",
                             "AddMapButton",
                             "RemoveMapButton",
                             "RefreshMapsButton",
                             "SaveMapsButton",
                             "RunNextMapButton",
                             "RestartMapButton",
                             "Button1",
                             "DelaySpinEdit",
                             "UsernameEdit",
                             "ServerComboBox",
                             "IPEdit",
                             "PortEdit",
                             "PasswordEdit",
                             "ConnectButton",
                             "CancelButton",
                             "PunkbusterCheckBox",
                             "OnTopCheckBox",
                             "ColourRadioGroup",
                             "OptionsOKButton",
                             "CloseButton",
                             "Label2"})
      QTest::newRow(name) << QString::fromLatin1(name);
  }

  void EveryNamedControlIsFound() {
    QFETCH(QString, name);
    TAppFixture app;
    app.Start();
    // The search goes down through all descendants of the main form. Controls of the options and
    // about dialogs are in the table too, so those dialogs must be children of the form and exist
    // right after start-up, before anyone opens them.
    QVERIFY(app.mainForm->findChild<QWidget*>(name));
  }

  void PasswordIsMasked() {
    TAppFixture app;
    app.Start();
    QCOMPARE(app.Find<QLineEdit>("PasswordEdit")->echoMode(), QLineEdit::Password);
  }

  void TabChangeWhileDisconnectedSendsNothing() {
    TAppFixture app;
    app.Start();
    auto* pages = app.Find<QTabWidget>("PageControl");
    // Starts at 1 because page 0 is already current, and goes back to 0 afterwards so that
    // entering the first page counts as a change too.
    for (int i = 1; i < pages->count(); ++i) pages->setCurrentIndex(i);
    pages->setCurrentIndex(0);
    // A request that was tried and refused would have left a "not connected" line, so an empty log
    // means that none was tried.
    QCOMPARE(app.Log(), QStringList());
  }

  void FocusEnteringMapGroupRefreshes() {
    TAppFixture app;
    app.Start();
    app.mainForm->show();
    // Focus only moves for real in an active window.
    QVERIFY(QTest::qWaitForWindowActive(app.mainForm.get()));
    // Gives the focus to a widget on the page about to be hidden, so that the page switch makes Qt
    // move it elsewhere.
    app.Find("PlayersListBox")->setFocus();
    // Focus that follows the page switch is not the user entering the group.
    app.Find<QTabWidget>("PageControl")->setCurrentWidget(app.Find("MapsTabSheet"));
    // Gives anything queued by the page switch time to run before the log is checked.
    QTest::qWait(20);
    QCOMPARE(app.Log(), QStringList());
    // The focus must first be outside the group, or the next line would not be entering it.
    app.Find("LogMemo")->setFocus();
    app.Find("LocalMapsListBox")->setFocus();
    // Disconnected, so the request is refused; it was made exactly once.
    QCOMPARE(app.Log(), QStringList{u"Error not connected..."_s});
  }

  void ComingBackToTheWindowIsNotEnteringMapGroup() {
    TAppFixture app;
    app.Start();
    app.mainForm->show();
    QVERIFY(QTest::qWaitForWindowActive(app.mainForm.get()));
    app.Find<QTabWidget>("PageControl")->setCurrentWidget(app.Find("MapsTabSheet"));
    QTest::qWait(20);
    app.Find("LocalMapsListBox")->setFocus();
    // The baseline: entering the group made one request. The rest of the test must add no second
    // line.
    QCOMPARE(app.Log(), QStringList{u"Error not connected..."_s});
    // Alt-tab away and back: the focus returns to the group it never left.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    app.mainForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(app.mainForm.get()));
    // Activation comes back from the window system in its own time, so the focus is polled for.
    // Checking the log before that could pass without the focus ever having returned.
    QTRY_COMPARE(QApplication::focusWidget(), app.Find("LocalMapsListBox"));
    QCOMPARE(app.Log(), QStringList{u"Error not connected..."_s});
  }

  void PlayerListHintShowsOverRows() {
    TAppFixture app;
    app.Start();
    app.mainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainForm.get()));
    Deliver(app, u"exec admin.listplayers"_s, kPlayersReply);
    auto* list = app.Find<TListBox>("PlayersListBox");
    const QPoint onRow = list->visualRect(list->model()->index(0, 0)).center();
    // The help event is sent by hand, which spares the hover delay. Its position is relative to
    // the viewport, as the rows' rectangles are, and the second point is the same spot on the
    // screen.
    QHelpEvent help(QEvent::ToolTip, onRow, list->viewport()->mapToGlobal(onRow));
    QApplication::sendEvent(list->viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), u"Right click for more options"_s);
  }

  void OptionsKeepAnOptionWhoseWriteFailed() {
    TAppFixture app;
    const QString ini = app.ProgramFile(u"settings.ini"_s);
    WriteFile(ini, "[Settings]\n");
    app.Start();
    // The file turns read-only after the first option is stored.
    connect(&app.mainForm->Settings(), &TAppSettings::Changed, this, [&](TAppSetting setting) {
      // Changed arrives once the first option is in the file, so locking the file here lets that
      // write succeed and makes the next one fail.
      if (setting == TAppSetting::PunkbusterKicks) QFile::setPermissions(ini, QFile::ReadOwner);
    });
    auto* options = app.Find<QDialog>("TOptionsForm");
    options->show();
    app.Find<QCheckBox>("PunkbusterCheckBox")->setChecked(true);
    app.Find<QCheckBox>("OnTopCheckBox")->setChecked(true);
    app.Click("OptionsOKButton");
    // Writable again before the checks, since a failing check leaves the function at once.
    QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(app.dialogs.errors, QStringList{u"Unable to write to "_s + ini + u'.'});
    // The dialog stays open after a failed write, so the user's choices are still there to try
    // again.
    QVERIFY(options->isVisible());
    QVERIFY(app.mainForm->Settings().Flag(TAppSetting::PunkbusterKicks));
    // The option in memory follows the file: the one not stored is not applied either, neither as
    // a setting nor as a window flag.
    QVERIFY(!app.mainForm->Settings().Flag(TAppSetting::AlwaysOnTop));
    QVERIFY(!(app.mainForm->windowFlags() & Qt::WindowStaysOnTopHint));
    QCOMPARE(ReadFile(ini), QByteArray("[Settings]\nPunkbusterKicks=1\n"));
  }

  void StartUpWithoutSettingsFile() {
    TAppFixture app;
    app.Start();
    QCOMPARE(app.Find<QSpinBox>("DelaySpinEdit")->value(), 60);
    QCOMPARE(app.Find<QLineEdit>("UsernameEdit")->text(), QString());
    QVERIFY(!app.mainForm->Settings().Flag(TAppSetting::PunkbusterKicks));
    QVERIFY(!app.mainForm->Settings().Flag(TAppSetting::AlwaysOnTop));
    QCOMPARE(app.mainForm->Settings().Integer(TAppSetting::MessageColour), 0);
    // A missing settings file is a normal first start and is not reported.
    QCOMPARE(app.dialogs.errors, QStringList());
    // These come from the maps.dat the fixture provides unless it is built with false, as in
    // FailedStartUpStepGoesOn.
    QCOMPARE(app.Find<TListBox>("LocalMapsListBox")->Count(), 61);
  }

  void StartUpReadsSettings_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("delay");
    QTest::addColumn<QString>("chatName");
    QTest::addColumn<bool>("onTop");
    // Blanks around a stored value are dropped.
    QTest::newRow("stored") << QByteArray("[Settings]\ndelay=30\nchatname= Admin \nAlwaysOnTop=1\n")
                            << 30 << u"Admin"_s << true;
    // Section and key are found in any case, and a delay of 3 is raised to the lower limit of 5.
    QTest::newRow("too small") << QByteArray("[settings]\nDELAY=3\n") << 5 << QString() << false;
    // Cut to the upper limit of 1000.
    QTest::newRow("too large") << QByteArray("[Settings]\ndelay=5000\n") << 1000 << QString()
                               << false;
    // Text that is no number gives the default of 60, not a limit. A flag of 2 does not count as
    // set.
    QTest::newRow("a word") << QByteArray("[Settings]\ndelay=soon\nAlwaysOnTop=2\n") << 60
                            << QString() << false;
  }

  void StartUpReadsSettings() {
    QFETCH(QByteArray, ini);
    QFETCH(int, delay);
    QFETCH(QString, chatName);
    QFETCH(bool, onTop);
    TAppFixture app;
    WriteFile(app.ProgramFile(u"settings.ini"_s), ini);
    app.Start();
    QCOMPARE(app.Find<QSpinBox>("DelaySpinEdit")->value(), delay);
    QCOMPARE(app.Find<QLineEdit>("UsernameEdit")->text(), chatName);
    QCOMPARE(app.mainForm->Settings().Flag(TAppSetting::AlwaysOnTop), onTop);
    // The setting must have reached the window itself, not just the settings object.
    QCOMPARE(bool(app.mainForm->windowFlags() & Qt::WindowStaysOnTopHint), onTop);
  }

  void FailedStartUpStepGoesOn() {
    // No maps.dat: its error is shown, and the steps after it still run.
    TAppFixture app(false);
    WriteFile(app.ProgramFile(u"settings.ini"_s), "[Settings]\nAlwaysOnTop=1\n");
    app.Start();
    QCOMPARE(app.dialogs.errors, (QStringList{u"File not found."_s, u"File not found."_s}));
    QCOMPARE(app.Find<TListBox>("LocalMapsListBox")->Count(), 0);
    // The flag comes from the settings file, so it shows that start-up went on past the failed
    // step.
    QVERIFY(app.mainForm->windowFlags() & Qt::WindowStaysOnTopHint);
    // Closing still works and stores the two values.
    app.mainForm->close();
    // Keys not yet in the file are added at the end of the section, and an empty chat name is
    // stored as an empty value.
    QCOMPARE(ReadFile(app.ProgramFile(u"settings.ini"_s)),
             QByteArray("[Settings]\nAlwaysOnTop=1\ndelay=60\nchatname=\n"));
  }

  void ClosingStoresDelayAndChatName() {
    TAppFixture app;
    // The comment line and the existing order must survive the rewrite: the delay stays in its
    // place and only the chat name is added.
    WriteFile(app.ProgramFile(u"settings.ini"_s), "; mine\n[Settings]\ndelay=30\n");
    app.Start();
    app.Find<QLineEdit>("UsernameEdit")->setText(u"Sarge"_s);
    app.Click("ExitButton");
    QCOMPARE(ReadFile(app.ProgramFile(u"settings.ini"_s)),
             QByteArray("; mine\n[Settings]\ndelay=30\nchatname=Sarge\n"));
    QCOMPARE(app.dialogs.errors, QStringList());
  }

  void ClosingReportsAFailedWrite() {
    TAppFixture app;
    const QString ini = app.ProgramFile(u"settings.ini"_s);
    WriteFile(ini, "[Settings]\n");
    app.Start();
    // Locked only after Start(), so reading works and just the writes on closing fail.
    QFile::setPermissions(ini, QFile::ReadOwner);
    app.mainForm->close();
    QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner);
    // Two values are stored on closing, but the user sees a single error.
    QCOMPARE(app.dialogs.errors, QStringList{u"Unable to write to "_s + ini + u'.'});
  }

  void AboutBoxLinkOpensBrowser() {
    TAppFixture app;
    app.Start();
    TUrlCatcher catcher;
    // While this is set, https links go to the catcher and no browser is started.
    QDesktopServices::setUrlHandler(u"https"_s, &catcher, "Open");
    auto* link = app.Find<QLabel>("Label2");
    QTest::mouseClick(link, Qt::LeftButton);
    // Removed before the checks: the catcher is local, and a check that fails returns early, which
    // would leave the handler pointing at a destroyed object.
    QDesktopServices::unsetUrlHandler(u"https"_s);
    QCOMPARE(catcher.opened, QList<QUrl>{QUrl(u"https://korvane.example.org/support"_s)});
    QCOMPARE(link->window()->windowTitle(), u"About Korvane"_s);
  }

  void NoSelection_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("logLine");
    for (const char* name : {"KickButton", "TempBanButton", "BanButton", "ScreenshotButton"})
      QTest::newRow(name) << QString::fromLatin1(name) << u"No player selected"_s;
    QTest::newRow("RemoveBanButton") << u"RemoveBanButton"_s << u"No key selected"_s;
    QTest::newRow("AddMapButton") << u"AddMapButton"_s << u"No map selected..."_s;
    QTest::newRow("RemoveMapButton") << u"RemoveMapButton"_s << u"No map selected..."_s;
  }

  void NoSelection() {
    QFETCH(QString, button);
    QFETCH(QString, logLine);
    TAppFixture app;
    app.Start();
    // With the lists filled, the missing selection is the only thing that can be wrong with the
    // row.
    DeliverLists(app);
    const qsizetype mark = app.Log().size();
    app.Click(button.toLatin1().constData());
    // The window is disconnected as well, yet the log speaks of the selection, so that is checked
    // before the connection.
    QCOMPARE(app.LogSince(mark), QStringList{logLine});
    QCOMPARE(app.Find<TListBox>("PlayersListBox")->Count(), 2);
    QCOMPARE(app.Find<TListBox>("BansListBox")->Count(), 2);
  }

  void BanRowWithoutHashStays() {
    TAppFixture app;
    app.Start();
    // A ban line with nothing between "Key:" and "Perm" still becomes a row, though one without a
    // key to remove.
    Deliver(app, u"exec admin.listBannedKeys"_s, "Key:  Perm\n");
    auto* bans = app.Find<TListBox>("BansListBox");
    bans->SetItemIndex(0);
    app.Click("RemoveBanButton");
    // The first line was logged when the list was delivered. The second is the button's answer,
    // the same as for no selection, although row 0 is selected.
    QCOMPARE(app.Log(), (QStringList{u"Refreshing ban list..."_s, u"No key selected"_s}));
    QCOMPARE(bans->Count(), 1);
  }

  // While disconnected nothing is reported as done and no row leaves its list.
  void DisconnectedActionsChangeNothing_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("list");
    for (const char* name : {"KickButton", "TempBanButton", "BanButton", "ScreenshotButton"})
      QTest::newRow(name) << QString::fromLatin1(name) << u"PlayersListBox"_s;
    for (const char* name : {"RemoveBanButton", "ClearBanListButton", "AddHashBanButton"})
      QTest::newRow(name) << QString::fromLatin1(name) << u"BansListBox"_s;
    for (const char* name :
         {"AddMapButton", "RemoveMapButton", "SaveMapsButton", "RunNextMapButton",
          "RestartMapButton", "RefreshMapsButton", "Button1"})
      QTest::newRow(name) << QString::fromLatin1(name) << u"MapsListBox"_s;
  }

  void DisconnectedActionsChangeNothing() {
    QFETCH(QString, button);
    QFETCH(QString, list);
    TAppFixture app;
    app.Start();
    DeliverLists(app);
    // A selected row in each list gets every button past its selection check, so the connection is
    // what stops it.
    for (const char* name : {"PlayersListBox", "BansListBox", "MapsListBox", "LocalMapsListBox"})
      app.Find<TListBox>(name)->SetItemIndex(1);
    // Answers made ready for buttons that ask first, so that a declined question is not what keeps
    // the lists unchanged.
    app.dialogs.yesNoAnswers = {true};
    app.dialogs.textAnswers = {u"abc"_s};
    const qsizetype mark = app.Log().size();
    app.Click(button.toLatin1().constData());
    QCOMPARE(app.LogSince(mark), QStringList{u"Error not connected..."_s});
    // Two rows are what DeliverLists() put there: nothing was removed, added or cleared ahead of a
    // server reply.
    QCOMPARE(app.Find<TListBox>(list.toLatin1().constData())->Count(), 2);
  }

  void RightClickSelectsTheRowUnderThePointer() {
    TAppFixture app;
    app.Start();
    app.mainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainForm.get()));
    Deliver(app, u"exec admin.listplayers"_s, kPlayersReply);
    auto* list = app.Find<TListBox>("PlayersListBox");
    const QRect second = list->visualRect(list->Rows().index(1));
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, second.center());
    QCOMPARE(list->ItemIndex(), 1);
    // A point near the bottom edge, below the two rows. Clicking there clears the selection, so a
    // menu action can't hit the row chosen earlier.
    QTest::mouseClick(list->viewport(), Qt::RightButton, {},
                      QPoint(5, list->viewport()->height() - 3));
    QCOMPARE(list->ItemIndex(), -1);
  }

  void PlayerListSortedById() {
    TAppFixture app;
    app.Start();
    // The reply lists 10, 3, 0 and the rows must come out as 0, 3, 10. Ids are padded to two
    // places, so "Id:  3" also sorts before "Id: 10" as text.
    Deliver(app, u"exec admin.listplayers"_s,
            "Id: 10 - A is remote ip: 1:1\nId:  3 - B is remote ip: 1:2\nId:  0 - C is remote ip: "
            "1:3\n");
    const QStringList rows = app.Find<TListBox>("PlayersListBox")->Rows().Rows();
    QCOMPARE(rows.size(), 3);
    QVERIFY(rows[0].startsWith(u"Id:  0"_s) && rows[1].startsWith(u"Id:  3"_s) &&
            rows[2].startsWith(u"Id: 10"_s));
  }

  void LocalMapsFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("last line without end")
        << QByteArray("a gpm_cq 16\nb gpm_cq 32\nc gpm_cq 64")
        << QStringList{u"a gpm_cq 16"_s, u"b gpm_cq 32"_s, u"c gpm_cq 64"_s};
    // The carriage return is part of the line end and must not stay in the entry.
    QTest::newRow("CRLF") << QByteArray("a\r\nb\r\n") << QStringList{u"a"_s, u"b"_s};
    // An empty line in the middle is kept as an entry, while the final line end does not start
    // another.
    QTest::newRow("empty line") << QByteArray("a\n\nb\n") << QStringList{u"a"_s, QString(), u"b"_s};
    // An empty file reads successfully with no entries, unlike a missing one, which is an error.
    QTest::newRow("empty file") << QByteArray() << QStringList();
  }

  void LocalMapsFile() {
    QFETCH(QByteArray, content);
    QFETCH(QStringList, entries);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"maps.dat"_s);
    WriteFile(path, content);
    QStringList got;
    QString error;
    // Reads the file directly, without a window, so the line handling is tested apart from the
    // list box.
    QVERIFY(ReadLocalMaps(path, &got, &error));
    QCOMPARE(got, entries);
  }
};

// Widgets, focus and tooltips need a full QApplication, so this runs only where a Qt platform
// plugin can start.
QTEST_MAIN(TMainFormTest)
#include "tst_mainform.moc"
