/*
 * Starts the whole main window in a fixture and works its announcement, chat, recorder and pause
 * controls with no server connected. A test that needs its own servermessages.dat writes it before
 * Start, because the grid is filled from it during start-up. After that the controls are found by
 * object name, and results are read from the widgets, the saved bytes, the log and the list of
 * error dialogs. File trouble is expected in the dialogs and refused commands in the log, so
 * several tests also check that the log stayed empty.
 */
#include "messages/messagestab.h"
#include "support/appfixture.h"
#include "support/testfiles.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>

namespace {
// A cell nobody has filled may have no item at all; it reads as an empty string here, so callers
// can compare whole columns without telling the two apart.
QStringList Column(const QTableWidget* grid, int column) {
  QStringList cells;
  for (int row = 0; row < grid->rowCount(); ++row) {
    const QTableWidgetItem* item = grid->item(row, column);
    cells.append(item ? item->text() : QString());
  }
  return cells;
}
}  // namespace

// The Messages and Other tabs and the Pause button without a server: layout, the grid and its
// file, the delay, and what each control does while disconnected.
class TMessagesTabTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Object names, captions and hints are compared letter for letter, so any change of wording in
  // the form has to be made here as well.
  void ControlsAsGiven() {
    TAppFixture app;
    app.Start();
    auto* chat = app.Find<QGroupBox>("AnnounceGroupBox");
    auto* announce = app.Find<QGroupBox>("AutoAnnounceGroupBox");
    QCOMPARE(chat->title(), u"Admin Message"_qs);
    QCOMPARE(announce->title(), u"Auto Announce"_qs);
    // The search starts at the group box, so a control moved to another group fails even if its
    // name is kept. The name doubles as the failure message.
    for (const char* name :
         {"UsernameEdit", "MessageEdit", "USMCCheckBox", "MECCheckBox", "SendChatButton"})
      QVERIFY2(chat->findChild<QWidget*>(QString::fromLatin1(name)), name);
    for (const char* name : {"AutoAnnounceCheckBox", "DelaySpinEdit", "AnnounceStringGrid",
                             "SaveButton", "AddLineButton", "RemoveLineButton"})
      QVERIFY2(announce->findChild<QWidget*>(QString::fromLatin1(name)), name);

    QCOMPARE(app.Find<QLabel>("UsernameLabel")->text(), u"Chat name:"_qs);
    QCOMPARE(app.Find<QLabel>("MessageLabel")->text(), u"Message:"_qs);
    QCOMPARE(app.Find<QLabel>("DelayLabel")->text(), u"Delay in Seconds:"_qs);
    QCOMPARE(app.Find<QLabel>("DemoNameLabel")->text(), u"Demo Name:"_qs);
    // Both teams are ticked at the start; NoTeamSendsNothing has to clear both boxes for that
    // reason.
    for (auto [name, text] : {std::pair{"USMCCheckBox", u"Send to USMC"_qs},
                              std::pair{"MECCheckBox", u"Send to MEC/China"_qs}}) {
      QCOMPARE(app.Find<QCheckBox>(name)->text(), text);
      QVERIFY(app.Find<QCheckBox>(name)->isChecked());
    }
    auto* enable = app.Find<QCheckBox>("AutoAnnounceCheckBox");
    QCOMPARE(enable->text(), u"Enable Auto Announce:"_qs);
    QVERIFY(!enable->isChecked());
    // Right to left puts the box behind its caption.
    QCOMPARE(enable->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(enable->toolTip(),
             u"If auto announce is turned on then the above messages will be "
             "displayed with the interval below."_qs);
    // Two buttons share the caption Send, so the object name is what tells them apart. An empty
    // hint means the button must have no tooltip.
    for (auto [name, text, hint] :
         {std::tuple{"SendChatButton", u"Send"_qs, QString()},
          std::tuple{"SaveButton", u"Save"_qs, u"Save the server messages"_qs},
          std::tuple{"AddLineButton", u"Add Line"_qs,
                     u"This button will add a line to the bottem of the server mesages box"_qs},
          std::tuple{"RemoveLineButton", u"Remove Line"_qs,
                     u"This button will remove the bottem line from the server messages box"_qs},
          std::tuple{"CommandButton", u"Send"_qs, QString()},
          std::tuple{"RecordButton", u"Record"_qs, QString()},
          std::tuple{"StopButton", u"Stop"_qs, QString()}}) {
      QCOMPARE(app.Find<QPushButton>(name)->text(), text);
      QCOMPARE(app.Find<QPushButton>(name)->toolTip(), hint);
    }
    QCOMPARE(app.Find<QGroupBox>("ConsoleGroupBox")->title(), u"Remote Console"_qs);
    QCOMPARE(app.Find<QGroupBox>("RecorderGroupBox")->title(), u"Battlefield Recorder"_qs);
    QVERIFY(app.Find<QGroupBox>("ConsoleGroupBox")->findChild<QLineEdit*>(u"CommandEdit"_qs));
    QVERIFY(app.Find<QGroupBox>("RecorderGroupBox")->findChild<QLineEdit*>(u"DemoNameEdit"_qs));

    auto* delay = app.Find<QSpinBox>("DelaySpinEdit");
    QCOMPARE(delay->minimum(), 5);
    QCOMPARE(delay->maximum(), 1000);
    QCOMPARE(delay->singleStep(), 5);
    QCOMPARE(delay->value(), 60);
    QCOMPARE(delay->toolTip(),
             u"This is the delay in seconds between each line being displayed."_qs);

    auto* grid = app.Find<QTableWidget>("AnnounceStringGrid");
    QCOMPARE(grid->toolTip(), u"Type your server message to be displayed here."_qs);
    QVERIFY(grid->horizontalHeader()->isHidden());
    QVERIFY(grid->verticalHeader()->isHidden());
    QCOMPARE(grid->verticalHeader()->defaultSectionSize(), 16);
    // Typing on a selected cell must start editing it without a double click.
    QVERIFY(grid->editTriggers() & QAbstractItemView::AnyKeyPressed);

    auto* timer = app.mainForm->findChild<QTimer*>(u"AnnounceTimer"_qs);
    QVERIFY(timer);
    // The timer already runs while auto announce is still unticked, so an active timer does not
    // mean that lines are being sent. Its interval is the delay in milliseconds: 60 becomes 60000.
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 60000);
  }

  void DelayIsSteppedNotTyped() {
    TAppFixture app;
    app.Start();
    app.mainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainForm.get()));
    // The page has to be in front of a shown window before the delay box can take the focus.
    app.Find<QTabWidget>("PageControl")->setCurrentWidget(app.Find("ServerTabSheet"));
    auto* delay = app.Find<QSpinBox>("DelaySpinEdit");
    auto* timer = app.mainForm->findChild<QTimer*>(u"AnnounceTimer"_qs);
    delay->setFocus();
    QTest::keyClick(delay, Qt::Key_End);
    // Were typing accepted, 60 would turn into 605, which is within 5 to 1000, so the range alone
    // would not reject it.
    QTest::keyClicks(delay, u"5"_qs);
    QTest::keyClick(delay, Qt::Key_Return);
    QCOMPARE(delay->text(), u"60"_qs);
    QCOMPARE(delay->value(), 60);
    // Stepping is the way in that stays open: 60 goes to 65, and the timer follows at once with
    // 65000.
    QTest::keyClick(delay, Qt::Key_Up);
    QCOMPARE(delay->value(), 65);
    QCOMPARE(timer->interval(), 65000);
    QVERIFY(timer->isActive());

    delay->setValue(995);
    // 995 steps to 1000, and a further step stays there instead of passing the maximum or wrapping
    // round to 5.
    delay->stepUp();
    QCOMPARE(delay->value(), 1000);
    delay->stepUp();
    QCOMPARE(delay->value(), 1000);
    QCOMPARE(timer->interval(), 1000000);
    // The same at the lower end: a step down from 5 leaves 5 and an interval of 5000.
    delay->setValue(5);
    QTest::keyClick(delay, Qt::Key_Down);
    QCOMPARE(delay->value(), 5);
    QCOMPARE(timer->interval(), 5000);
  }

  void ChangingTheDelayRestartsTheCountdown() {
    TAppFixture app;
    app.Start();
    auto* timer = app.mainForm->findChild<QTimer*>(u"AnnounceTimer"_qs);
    app.Find<QSpinBox>("DelaySpinEdit")->setValue(120);
    QVERIFY(timer->isActive());
    // A countdown carried over from the old delay would have at most 60000 left. The second below
    // 120000 is slack for a slow machine.
    QVERIFY2(timer->remainingTime() > 119000, qPrintable(QString::number(timer->remainingTime())));
  }

  void GridLoadedAtStartUp_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QStringList>("column0");
    QTest::addColumn<QStringList>("column1");
    // The cells fill column 0 from top to bottom before column 1 begins.
    QTest::newRow("two by three") << QByteArray("2\r\n3\r\na\r\nb\r\nc\r\nd\r\ne\r\nf\r\n") << 2
                                  << QStringList{u"a"_qs, u"b"_qs, u"c"_qs}
                                  << QStringList{u"d"_qs, u"e"_qs, u"f"_qs};
    QTest::newRow("zero counts") << QByteArray("0\n0\nonly\nnot read\n") << 1
                                 << QStringList{u"only"_qs} << QStringList();
    QTest::newRow("empty file") << QByteArray() << 1 << QStringList{QString()} << QStringList();
    // What follows the number on a count line is ignored, and so is the blank line before the 3.
    // One cell line for three rows leaves the last two empty.
    QTest::newRow("cells missing") << QByteArray(" 1 rows follow\n\n 3\nx\n") << 1
                                   << QStringList{u"x"_qs, QString(), QString()} << QStringList();
  }

  void GridLoadedAtStartUp() {
    QFETCH(QByteArray, file);
    QFETCH(int, columns);
    QFETCH(QStringList, column0);
    QFETCH(QStringList, column1);
    TAppFixture app;
    // This must come before Start; a file written later would not reach the grid.
    WriteFile(app.WorkingFile(u"servermessages.dat"_qs), file);
    app.Start();
    QCOMPARE(app.dialogs.errors, QStringList());
    auto* grid = app.Find<QTableWidget>("AnnounceStringGrid");
    QCOMPARE(grid->columnCount(), columns);
    QCOMPARE(Column(grid, 0), column0);
    // With a single column there is nothing to compare, and column1 is left empty in those rows.
    if (columns > 1) QCOMPARE(Column(grid, 1), column1);
  }

  void BadFileGivesOneErrorAndAnEmptyGrid_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");
    // Empty bytes stand for no file at all here, as the test writes one just for the other rows. A
    // file that exists but is empty is no error, as GridLoadedAtStartUp shows.
    QTest::newRow("missing") << QByteArray() << u"File not found."_qs;
    QTest::newRow("a word") << QByteArray("one\r\n20\r\n")
                            << u"Invalid numeric input: the column count in %1 is not a whole "
                               "number."_qs;
    // Twenty digits are more than a 64-bit integer holds, and the message must still be the one
    // about the range, not about a bad number.
    QTest::newRow("absurd rows")
        << QByteArray("1\r\n99999999999999999999\r\nx\r\n")
        << u"The row count in %1 is out of range: it must be from 0 to 10000."_qs;
  }

  void BadFileGivesOneErrorAndAnEmptyGrid() {
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    TAppFixture app;
    const QString path = app.WorkingFile(u"servermessages.dat"_qs);
    // Any file already in place has to go, or the missing case would find it.
    QFile::remove(path);
    if (!file.isEmpty()) WriteFile(path, file);
    app.Start();
    // Just one dialog is allowed. It names the full path where the text has a %1, and arg would
    // warn about a text without one. The closing full stop is not part of the message the reader
    // gives, which is "File not found" for a missing file.
    QCOMPARE(app.dialogs.errors, QStringList{error.contains(u"%1"_qs) ? error.arg(path) : error});
    auto* grid = app.Find<QTableWidget>("AnnounceStringGrid");
    QCOMPARE(grid->columnCount(), 1);
    // QStringList(20) is twenty empty strings: the grid falls back to the default 1 by 20.
    QCOMPARE(Column(grid, 0), QStringList(20));
    QCOMPARE(app.Log(), QStringList());
  }

  void SaveAndRestartKeepTheGrid() {
    TAppFixture app;
    const QString path = app.WorkingFile(u"servermessages.dat"_qs);
    WriteFile(path, "2\r\n2\r\na\r\nb\r\nc\r\nd\r\n");
    app.Start();
    auto* grid = app.Find<QTableWidget>("AnnounceStringGrid");
    // The grid takes ownership of the item and deletes the one it replaces. The quotes and the
    // trailing blank are there to prove that a cell is saved as typed.
    grid->setItem(0, 0, new QTableWidgetItem(u"say \"hi\" "_qs));
    // The new row spans both columns, so row 2 exists in column 1 before it is filled below.
    app.Click("AddLineButton");
    grid->setItem(2, 1, new QTableWidgetItem(u"new"_qs));
    app.Click("SaveButton");
    // The row count has grown to 3, and the untouched new cell of column 0 is an empty line
    // between b and c.
    QCOMPARE(ReadFile(path), QByteArray("2\r\n3\r\nsay \"hi\" \r\nb\r\n\r\nc\r\nd\r\nnew\r\n"));
    QCOMPARE(app.Log(), QStringList());

    // The first window is destroyed before the second starts, so the cells can come back just
    // through the file. The old grid pointer dies with it and has to be looked up again.
    app.mainForm.reset();
    app.Start();
    grid = app.Find<QTableWidget>("AnnounceStringGrid");
    QCOMPARE(grid->rowCount(), 3);
    QCOMPARE(Column(grid, 0), (QStringList{u"say \"hi\" "_qs, u"b"_qs, QString()}));
    QCOMPARE(Column(grid, 1), (QStringList{u"c"_qs, u"d"_qs, u"new"_qs}));
  }

  void DefaultGridSavesAsTwentyEmptyLines() {
    TAppFixture app(false);
    app.Start();
    app.Click("SaveButton");
    // One column and twenty rows, with an empty line for each row.
    QByteArray expected = "1\r\n20\r\n";
    for (int row = 0; row < 20; ++row) expected += "\r\n";
    QCOMPARE(ReadFile(app.WorkingFile(u"servermessages.dat"_qs)), expected);
  }

  void SaveFailureIsShown() {
    TAppFixture app;
    app.Start();
    // A folder in the file's place cannot be written, whoever runs the test.
    const QString path = app.WorkingFile(u"servermessages.dat"_qs);
    // The file has to be there to be removed, and must be gone before a folder can take its name.
    QVERIFY(QFile::remove(path));
    QVERIFY(QDir(app.workingDir.path()).mkdir(u"servermessages.dat"_qs));
    app.Click("SaveButton");
    QCOMPARE(app.dialogs.errors.size(), 1);
    // The wording depends on the system, so the shape is checked instead: some text that ends in
    // one full stop, not two.
    QVERIFY(app.dialogs.errors[0].size() > 1);
    QVERIFY(app.dialogs.errors[0].endsWith(u'.'));
    QVERIFY(!app.dialogs.errors[0].endsWith(u".."_qs));
    // The failed save must leave what stood at the path as it was.
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(app.Log(), QStringList());
  }

  void AddAndRemoveLines() {
    TAppFixture app;
    WriteFile(app.WorkingFile(u"servermessages.dat"_qs), "1\r\n2\r\na\r\nb\r\n");
    app.Start();
    app.mainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(app.mainForm.get()));
    app.Find<QTabWidget>("PageControl")->setCurrentWidget(app.Find("ServerTabSheet"));
    auto* grid = app.Find<QTableWidget>("AnnounceStringGrid");
    // The column width follows the grid once the layout has settled, hence the waiting compare.
    // After the added line it has to be right at once.
    QTRY_COMPARE(grid->columnWidth(0), grid->width() - TMessagesTab::kColumnMargin);
    app.Click("AddLineButton");
    QCOMPARE(Column(grid, 0), (QStringList{u"a"_qs, u"b"_qs, QString()}));
    QCOMPARE(grid->columnWidth(0), grid->width() - TMessagesTab::kColumnMargin);
    // Three rows and four clicks: the first two leave one row, the others must change nothing.
    for (int i = 0; i < 4; ++i) app.Click("RemoveLineButton");
    QCOMPARE(Column(grid, 0), QStringList{u"a"_qs});
    QCOMPARE(app.Log(), QStringList());
  }

  void DisconnectedTickDoesNothing() {
    TAppFixture app;
    app.Start();
    app.Find<QCheckBox>("AutoAnnounceCheckBox")->setChecked(true);
    // Called directly, as waiting for the timer would take a minute. The box is ticked, so the
    // missing connection is what stops the tick, and the index shows that no row was used up.
    app.mainForm->ServerTabSheet->AnnounceTimerTimer();
    QCOMPARE(app.Log(), QStringList());
    QCOMPARE(app.mainForm->ServerTabSheet->AnnounceIndex(), 0);
  }

  // Refused commands are not reported as done.
  void DisconnectedButtons_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("demoName");
    QTest::addColumn<QStringList>("log");
    const QStringList refused{u"Error not connected..."_qs};
    QTest::newRow("chat") << u"SendChatButton"_qs << QString() << refused;
    QTest::newRow("record") << u"RecordButton"_qs << u"demo"_qs << refused;
    // The empty name is complained about alone, without the connection error, so the name is
    // looked at first.
    QTest::newRow("record without a name")
        << u"RecordButton"_qs << QString()
        << QStringList{u"Please enter a name for your demo..."_qs};
    QTest::newRow("stop") << u"StopButton"_qs << QString() << refused;
    QTest::newRow("console") << u"CommandButton"_qs << QString() << refused;
    QTest::newRow("pause") << u"PauseButton"_qs << QString() << refused;
  }

  void DisconnectedButtons() {
    QFETCH(QString, button);
    QFETCH(QString, demoName);
    QFETCH(QStringList, log);
    TAppFixture app;
    app.Start();
    app.Find<QLineEdit>("DemoNameEdit")->setText(demoName);
    // The Latin-1 copy is a temporary that lives until the call ends, long enough for the pointer
    // taken from it.
    app.Click(button.toLatin1().constData());
    QCOMPARE(app.Log(), log);
    // A refused pause must not switch the caption as if the server had paused.
    QCOMPARE(app.Find<QPushButton>("PauseButton")->text(), u"Pause"_qs);
  }

  void NoTeamSendsNothing() {
    TAppFixture app;
    app.Start();
    app.Find<QCheckBox>("USMCCheckBox")->setChecked(false);
    app.Find<QCheckBox>("MECCheckBox")->setChecked(false);
    app.Click("SendChatButton");
    // With a team ticked the same click logs the connection error, as the chat row above shows. An
    // empty log means that no send was even tried.
    QCOMPARE(app.Log(), QStringList());
  }
};

// Widgets need a full QApplication, which this main creates.
QTEST_MAIN(TMessagesTabTest)
#include "tst_messagestab.moc"
