/*
 * Runs the real main window and its Options dialog against a settings.ini in the fixture's own
 * program folder. Where a test needs a given file, it writes it before app.Start(), because the
 * window takes its settings up while starting; it then works the widgets and compares three views
 * of a setting: the control, the running program's TAppSettings and the bytes on disk. Slots
 * ending in _data feed the slot of the same name, which Qt Test runs once for each row. File
 * comparisons cover the whole text, so the order of keys is tested as well as their values.
 */
#include "config/appsettings.h"
#include "support/appfixture.h"
#include "support/testfiles.h"

#include <QCheckBox>
#include <QDialog>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

using namespace Qt::StringLiterals;

// The program's own preferences: restored at start-up, shown and changed by the Options
// dialog.
class TOptionsTest : public QObject {
  Q_OBJECT

  struct TShown {
    bool punkbuster;
    bool onTop;
    bool green;
  };

  // Uses show() and not exec(), so the call returns at once and the test can go on working the
  // open dialog. The boxes are read straight after show(), which holds only as long as the dialog
  // fills its controls while it is being shown and not later from the event loop.
  static TShown ShowOptions(TAppFixture& app) {
    app.Find<QDialog>("TOptionsForm")->show();
    return {app.Find<QCheckBox>("PunkbusterCheckBox")->isChecked(),
            app.Find<QCheckBox>("OnTopCheckBox")->isChecked(),
            app.Find<QRadioButton>("GreenRadioButton")->isChecked()};
  }

 private Q_SLOTS:
  void RestoredAtStartUp_data() {
    QTest::addColumn<QByteArray>("ini");  // null: no settings.ini
    QTest::addColumn<int>("delay");
    QTest::addColumn<QString>("chatName");
    QTest::addColumn<bool>("punkbuster");
    QTest::addColumn<bool>("onTop");
    // Kept apart from shownGreen because the stored number and the button shown can disagree, as
    // they do for the value 2.
    QTest::addColumn<int>("colour");
    QTest::addColumn<bool>("shownGreen");
    QTest::newRow("missing file") << QByteArray() << 60 << QString() << false << false << 0
                                  << false;
    // Numbers out of range go to the nearest limit and not to the default: 3 becomes 5 here, and
    // 5000 becomes 1000 in the next row.
    QTest::newRow("delay 3") << QByteArray("[Settings]\ndelay=3\n") << 5 << QString() << false
                             << false << 0 << false;
    QTest::newRow("delay 5000") << QByteArray("[Settings]\ndelay=5000\n") << 1000 << QString()
                                << false << false << 0 << false;
    // Text that is no number has no nearest limit, so it falls back to the default of 60.
    QTest::newRow("delay a word") << QByteArray("[Settings]\ndelay=often\n") << 60 << QString()
                                  << false << false << 0 << false;
    // A flag is on for 1 alone; 2 reads as off and is not taken as "anything but zero".
    QTest::newRow("PunkbusterKicks 2") << QByteArray("[Settings]\nPunkbusterKicks=2\n") << 60
                                       << QString() << false << false << 0 << false;
    // A hand-written 2 keeps the orange prefix while the dialog shows Green.
    QTest::newRow("MessageColour 2") << QByteArray("[Settings]\nMessageColour=2\n") << 60
                                     << QString() << false << false << 0 << true;
    // The section and some keys are spelt in another case than in the rows above, so this row also
    // fixes that names are matched without regard to case.
    QTest::newRow("all set") << QByteArray(
                                    "[settings]\nDelay=45\nchatname=Sarge\n"
                                    "punkbusterkicks=1\nAlwaysOnTop=1\nMessageColour=1\n")
                             << 45 << u"Sarge"_s << true << true << 1 << true;
  }

  void RestoredAtStartUp() {
    QFETCH(QByteArray, ini);
    QFETCH(int, delay);
    QFETCH(QString, chatName);
    QFETCH(bool, punkbuster);
    QFETCH(bool, onTop);
    QFETCH(int, colour);
    QFETCH(bool, shownGreen);
    TAppFixture app;
    // Tests for null and not for empty: only the default-constructed QByteArray of "missing file"
    // is null, so an empty but present file could still be given as a row.
    if (!ini.isNull()) WriteFile(app.ProgramFile(u"settings.ini"_s), ini);
    app.Start();
    // Values out of range or unreadable are corrected silently; a message at start-up would fail
    // the row.
    QCOMPARE(app.dialogs.errors, QStringList());
    QCOMPARE(app.Find<QSpinBox>("DelaySpinEdit")->value(), delay);
    // The spin box counts seconds and the timer milliseconds, so 45 must arrive as 45000.
    QCOMPARE(app.mainForm->findChild<QTimer*>(u"AnnounceTimer"_s)->interval(), delay * 1000);
    QCOMPARE(app.Find<QLineEdit>("UsernameEdit")->text(), chatName);
    // The live settings and the window flag are checked before the dialog is first shown, which
    // proves that start-up alone applied them.
    const TAppSettings& settings = app.mainForm->Settings();
    QCOMPARE(settings.Flag(TAppSetting::PunkbusterKicks), punkbuster);
    QCOMPARE(settings.Flag(TAppSetting::AlwaysOnTop), onTop);
    QCOMPARE(settings.Integer(TAppSetting::MessageColour), colour);
    // The cast turns the masked flags into a bool, as QCOMPARE wants both sides of one type.
    QCOMPARE(bool(app.mainForm->windowFlags() & Qt::WindowStaysOnTopHint), onTop);
    const TShown shown = ShowOptions(app);
    QCOMPARE(shown.punkbuster, punkbuster);
    QCOMPARE(shown.onTop, onTop);
    QCOMPARE(shown.green, shownGreen);
    QCOMPARE(app.Find<QRadioButton>("OrangeRadioButton")->isChecked(), !shownGreen);
    // Nothing was written by starting or by showing the dialog.
    QCOMPARE(QFile::exists(app.ProgramFile(u"settings.ini"_s)), !ini.isNull());
  }

  void OkStoresAndApplies_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("punkbuster");
    QTest::addColumn<bool>("onTop");
    QTest::addColumn<bool>("green");
    // The complete file expected after OK. Keys already present keep their place and new ones are
    // added behind them.
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("all on") << QByteArray("[Settings]\n") << true << true << true
                            << QByteArray(
                                   "[Settings]\nPunkbusterKicks=1\nAlwaysOnTop=1\n"
                                   "MessageColour=1\n");
    // Switching off writes 0 and leaves the key in the file; it does not remove the line.
    QTest::newRow("all off") << QByteArray(
                                    "[Settings]\nPunkbusterKicks=1\nAlwaysOnTop=1\n"
                                    "MessageColour=1\n")
                             << false << false << false
                             << QByteArray(
                                    "[Settings]\nPunkbusterKicks=0\nAlwaysOnTop=0\n"
                                    "MessageColour=0\n");
    // Shown as Green, so OK as it stands turns the prefix off.
    QTest::newRow("colour 2 confirmed")
        << QByteArray("[Settings]\nPunkbusterKicks=2\nMessageColour=2\n") << false << false << true
        << QByteArray("[Settings]\nPunkbusterKicks=0\nMessageColour=1\nAlwaysOnTop=0\n");
  }

  void OkStoresAndApplies() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, punkbuster);
    QFETCH(bool, onTop);
    QFETCH(bool, green);
    QFETCH(QByteArray, stored);
    TAppFixture app;
    WriteFile(app.ProgramFile(u"settings.ini"_s), ini);
    app.Start();
    auto* options = app.Find<QDialog>("TOptionsForm");
    // Must come before the controls are set: showing the dialog loads the stored values into them
    // and would overwrite choices made earlier.
    ShowOptions(app);
    app.Find<QCheckBox>("PunkbusterCheckBox")->setChecked(punkbuster);
    app.Find<QCheckBox>("OnTopCheckBox")->setChecked(onTop);
    // Checks the wanted button and leaves the other to be released by their exclusive pairing,
    // since Qt does not let the checked button of such a group be unchecked directly.
    app.Find<QRadioButton>(green ? "GreenRadioButton" : "OrangeRadioButton")->setChecked(true);
    app.Click("OptionsOKButton");
    // The pointer is still used after OK, so the dialog has to be hidden and not deleted when it
    // closes.
    QVERIFY(!options->isVisible());
    QCOMPARE(options->result(), int(QDialog::Accepted));
    // The window is still open here, so the file must have been written by OK itself and not by
    // the program's exit.
    QCOMPARE(ReadFile(app.ProgramFile(u"settings.ini"_s)), stored);
    const TAppSettings& settings = app.mainForm->Settings();
    QCOMPARE(settings.Flag(TAppSetting::PunkbusterKicks), punkbuster);
    QCOMPARE(settings.Flag(TAppSetting::AlwaysOnTop), onTop);
    QCOMPARE(settings.Integer(TAppSetting::MessageColour), green ? 1 : 0);
    QCOMPARE(bool(app.mainForm->windowFlags() & Qt::WindowStaysOnTopHint), onTop);
    QCOMPARE(app.dialogs.errors, QStringList());
  }

  // On by default and written only when the choice changes; the window obeys at once.
  void AutoReconnectCheckBox_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QByteArray>("stored");
    // OK writes these three keys even when nothing was touched, unlike AutoReconnect, which
    // appears only after a change.
    const QByteArray rest = "PunkbusterKicks=0\nAlwaysOnTop=0\nMessageColour=0\n";
    QTest::newRow("default kept") << QByteArray() << true << true << "[Settings]\n" + rest;
    QTest::newRow("turned off") << QByteArray() << true << false
                                << "[Settings]\n" + rest + "AutoReconnect=0\n";
    // Returning to the default stores an explicit 1 in the key's old place and does not drop the
    // key.
    QTest::newRow("turned on again") << QByteArray("[Settings]\nAutoReconnect=0\n") << false << true
                                     << "[Settings]\nAutoReconnect=1\n" + rest;
  }

  void AutoReconnectCheckBox() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, shown);
    QFETCH(bool, chosen);
    QFETCH(QByteArray, stored);
    TAppFixture app;
    if (!ini.isEmpty()) WriteFile(app.ProgramFile(u"settings.ini"_s), ini);
    app.Start();
    // Asked before the dialog opens, so the value comes from start-up; the same question after OK
    // shows that the change needs no restart.
    QCOMPARE(app.mainForm->OwnSession().Reconnector().Enabled(), shown);
    ShowOptions(app);
    auto* box = app.Find<QCheckBox>("AutoReconnectCheckBox");
    QCOMPARE(box->isChecked(), shown);
    box->setChecked(chosen);
    app.Click("OptionsOKButton");
    QCOMPARE(ReadFile(app.ProgramFile(u"settings.ini"_s)), stored);
    QCOMPARE(app.mainForm->OwnSession().Reconnector().Enabled(), chosen);
  }

  // The saved servers' settings: whether they connect at start and how often their status is
  // read, shown as stored, written only when changed.
  void FleetSettings_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("shownConnect");
    QTest::addColumn<int>("shownPoll");
    QTest::addColumn<bool>("connect");
    QTest::addColumn<int>("poll");
    QTest::addColumn<QByteArray>("stored");
    const QByteArray rest = "PunkbusterKicks=0\nAlwaysOnTop=0\nMessageColour=0\n";
    // With no file the defaults are true and 10. Confirming them leaves both keys out, so only the
    // three keys of `rest` are written.
    QTest::newRow("defaults kept")
        << QByteArray() << true << 10 << true << 10 << "[Settings]\n" + rest;
    QTest::newRow("changed") << QByteArray() << true << 10 << false << 45
                             << "[Settings]\n" + rest +
                                    "FleetConnectAtStart=0\nFleetPollSeconds=45\n";
    // Only the connect box changes. The 120 stays because it was in the file already, not because
    // OK wrote it again.
    QTest::newRow("from the file, one changed")
        << QByteArray("[Settings]\nFleetConnectAtStart=0\nFleetPollSeconds=120\n") << false << 120
        << true << 120 << "[Settings]\nFleetConnectAtStart=1\nFleetPollSeconds=120\n" + rest;
  }

  void FleetSettings() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, shownConnect);
    QFETCH(int, shownPoll);
    QFETCH(bool, connect);
    QFETCH(int, poll);
    QFETCH(QByteArray, stored);
    TAppFixture app;
    if (!ini.isEmpty()) WriteFile(app.ProgramFile(u"settings.ini"_s), ini);
    app.Start();
    ShowOptions(app);
    auto* connectBox = app.Find<QCheckBox>("FleetConnectCheckBox");
    auto* pollBox = app.Find<QSpinBox>("FleetPollSpinBox");
    QCOMPARE(connectBox->isChecked(), shownConnect);
    QCOMPARE(pollBox->value(), shownPoll);
    connectBox->setChecked(connect);
    pollBox->setValue(poll);
    app.Click("OptionsOKButton");
    QCOMPARE(app.dialogs.errors, QStringList());
    QCOMPARE(ReadFile(app.ProgramFile(u"settings.ini"_s)), stored);
    // A second, independent reader opens the file, so the values are proved to survive a round
    // trip and not merely to sit in the running program's memory.
    TAppSettings readBack;
    readBack.Open(app.ProgramFile(u"settings.ini"_s));
    QCOMPARE(readBack.Flag(TAppSetting::FleetConnectAtStart), connect);
    QCOMPARE(readBack.Integer(TAppSetting::FleetPollSeconds), poll);
    QCOMPARE(app.mainForm->Settings().Integer(TAppSetting::FleetPollSeconds), poll);
    // Shown again as stored.
    ShowOptions(app);
    // The widget pointers found before OK are used again, which needs the dialog to be the same
    // object on each showing.
    QCOMPARE(connectBox->isChecked(), connect);
    QCOMPARE(pollBox->value(), poll);
  }

  // Moves each of the three controls away from what it showed (kicks on to off, on top off to on,
  // Green to Orange), so a choice leaking through close() would be seen whichever it was.
  void ClosingTheDialogKeepsEverything() {
    TAppFixture app;
    const QByteArray ini = "[Settings]\nPunkbusterKicks=1\nMessageColour=2\n";
    WriteFile(app.ProgramFile(u"settings.ini"_s), ini);
    app.Start();
    auto* options = app.Find<QDialog>("TOptionsForm");
    ShowOptions(app);
    app.Find<QCheckBox>("PunkbusterCheckBox")->setChecked(false);
    app.Find<QCheckBox>("OnTopCheckBox")->setChecked(true);
    app.Find<QRadioButton>("OrangeRadioButton")->setChecked(true);
    options->close();
    QVERIFY(!options->isVisible());
    // Compared byte for byte: even the hand-written 2 must survive, where OK would have replaced
    // it with 0 or 1.
    QCOMPARE(ReadFile(app.ProgramFile(u"settings.ini"_s)), ini);
    QVERIFY(app.mainForm->Settings().Flag(TAppSetting::PunkbusterKicks));
    QVERIFY(!app.mainForm->Settings().Flag(TAppSetting::AlwaysOnTop));
    QVERIFY(!(app.mainForm->windowFlags() & Qt::WindowStaysOnTopHint));
    // Shown again, it presents what is stored, not what was left in it.
    const TShown shown = ShowOptions(app);
    QVERIFY(shown.punkbuster);
    QVERIFY(!shown.onTop);
    QVERIFY(shown.green);
  }

  // One step takes the delay from the default 60 to 65. Only the delay and the chat name are
  // stored on exit, so the dialog's keys must not turn up in the new file.
  void ClosingTheWindowStoresDelayAndChatName() {
    TAppFixture app;
    app.Start();
    app.Find<QSpinBox>("DelaySpinEdit")->stepUp();
    app.Find<QLineEdit>("UsernameEdit")->setText(u"Sarge"_s);
    app.Click("ExitButton");
    QCOMPARE(ReadFile(app.ProgramFile(u"settings.ini"_s)),
             QByteArray("[Settings]\ndelay=65\nchatname=Sarge\n"));
    // Destroys the first window before the second start. The fixture itself lives on, and with it
    // the folder and the file the new window reads.
    app.mainForm.reset();
    app.Start();
    QCOMPARE(app.Find<QSpinBox>("DelaySpinEdit")->value(), 65);
    QCOMPARE(app.mainForm->findChild<QTimer*>(u"AnnounceTimer"_s)->interval(), 65000);
    QCOMPARE(app.Find<QLineEdit>("UsernameEdit")->text(), u"Sarge"_s);
  }
};

// Supplies main() with a QApplication, which the widgets need. The .moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TOptionsTest)
#include "tst_options.moc"
