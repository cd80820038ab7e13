/*
 * Types commands on the program's console line and checks what reaches the simulator, what the log
 * shows and what the program writes to its folder. Tests start a session through StartBoth, or by
 * hand when they need settings in place or a fixed seed, and then send lines with Type, which
 * returns once the reply is in. Tests that press keys call FocusConsole first. The log is mostly
 * compared from a mark taken after login, so that earlier lines do not count.
 */
#include "listsfixture.h"
#include "maps/mapstab.h"
#include "rcon/protocol.h"
#include "rcon/wire.h"
#include "serversettings/settingscatalogue.h"
#include "support/testfiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

// The remote console line against a simulated server: what it sends, what it shows, what it
// remembers and completes, and the transcript of the session.
class TConsoleTest : public QObject {
  Q_OBJECT

  TListsFixture m_fixture;
  // Short names for the fixture's members. They bind when the test object is built, so m_fixture
  // has to be declared above them. m_app refers to the pointer itself, so a test that fills it by
  // hand is still cleaned up by Stop.
  TSimProcess& m_sim = m_fixture.sim;
  std::unique_ptr<TAppFixture>& m_app = m_fixture.app;

  QLineEdit* Edit() const { return m_app->Find<QLineEdit>("CommandEdit"); }

  // Types a command on the console line, sends it and waits for its reply.
  bool Type(const QString& command) {
    Edit()->setText(command);
    m_app->Click("CommandButton");
    // Watches the count of unanswered commands and not the log, because a command with an empty
    // reply adds no line of its own. This relies on the click having queued the command before it
    // returns; otherwise the count would already be zero.
    return QTest::qWaitFor([&] { return m_app->mainForm->ClientSocket1().PendingCommands() == 0; },
                           10000);
  }

  void TurnTranscript(bool on) {
    auto* options = m_app->Find<QDialog>("TOptionsForm");
    options->show();
    m_app->Find<QCheckBox>("TranscriptCheckBox")->setChecked(on);
    m_app->Click("OptionsOKButton");
    // A form that is still open would mean that OK did not accept the change.
    QVERIFY(!options->isVisible());
  }

  // The window active and the console line holding the keyboard, as when a user types there.
  void FocusConsole() {
    m_app->Find<QTabWidget>("PageControl")->setCurrentWidget(m_app->Find("OtherTabSheet"));
    m_app->mainForm->show();
    // Keyboard focus is given only inside the active window, so the window is shown and activated,
    // and that is waited for, before the line asks for focus.
    m_app->mainForm->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_app->mainForm.get()));
    Edit()->setFocus();
    QTRY_VERIFY(Edit()->hasFocus());
  }

 private Q_SLOTS:
  // Qt Test runs this after each test, failed ones included, so the next starts with neither a
  // program nor a simulator left over.
  void cleanup() { m_fixture.Stop(); }

  // The main window reports the drop before what it cut off reports itself.
  void ADropIsReportedBeforeTheCutOffDownload() {
    // The drop has to come after the login, which StartBoth needs, and before the last settings
    // reply, or there would be no download to interrupt.
    QVERIFY(m_fixture.StartBoth({u"--drop-after"_s, u"125"_s}));
    // The drop alone, without the reconnection that would follow it.
    QVERIFY(m_app->mainForm->Settings().SetFlag(TAppSetting::AutoReconnect, false));
    const qsizetype mark = m_app->Log().size();
    m_app->Click("DownloadSettingsButton");
    QTRY_COMPARE_WITH_TIMEOUT(m_app->mainForm->StatusText(), u"Disconnected"_s, 10000);
    QTest::qWait(100);
    QCOMPARE(m_app->LogSince(mark),
             (QStringList{u"Requesting server settings..."_s, u"Disconnected..."_s,
                          u"Downloading server settings interrupted..."_s}));
  }

  void ATypedCommandShowsItsReply() {
    QVERIFY(m_fixture.StartBoth({}));
    const qsizetype mark = m_app->Log().size();
    // Reads 15, sets 20 and reads 20 back, so the second answer proves that the change reached the
    // server. The set command leaves only its own "> " line, while the unknown command shows the
    // server's error text as its reply.
    QVERIFY(Type(u"exec sv.spawnTime"_s));
    QVERIFY(Type(u"exec sv.spawnTime 20"_s));  // an empty reply
    QVERIFY(Type(u"exec sv.spawnTime"_s));
    QVERIFY(Type(u"exec no.such"_s));
    QCOMPARE(m_app->LogSince(mark),
             (QStringList{u"> exec sv.spawnTime"_s, u"15"_s, u"> exec sv.spawnTime 20"_s,
                          u"> exec sv.spawnTime"_s, u"20"_s, u"> exec no.such"_s,
                          u"Unknown object or method!"_s}));
  }

  void EnterSendsTheLine() {
    QVERIFY(m_fixture.StartBoth({}));
    FocusConsole();
    QTest::keyClicks(Edit(), u"exec sv.startDelay"_s);
    QTest::keyClick(Edit(), Qt::Key_Return);
    // The simulator's transcript spells the framing byte out as the four characters \x02, hence
    // the doubled backslash.
    QVERIFY(m_sim.WaitForTranscriptLine(u"\\x02exec sv.startDelay"_s));
    QTRY_VERIFY(m_app->Log().contains(u"> exec sv.startDelay"_s));
  }

  void AFeaturesOwnCommandShowsNothingThere() {
    QVERIFY(m_fixture.StartBoth({}));
    const qsizetype mark = m_app->Log().size();
    // The same command as a feature sends it: the current-map query shows its box only.
    m_app->Find<TMapsTab>("MapsTabSheet")->Button1Click();
    QTRY_COMPARE_WITH_TIMEOUT(m_app->dialogs.messages.size(), 1, 10000);
    // The settings download: 25 queries, none of them in the log.
    m_app->Click("DownloadSettingsButton");
    // One line for the login, one for the map query and one for each setting: with 25 settings, 27
    // lines.
    QVERIFY(m_sim.WaitForTranscriptCount(1 + 1 + TSettingsCatalogue::kCount, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(m_app->mainForm->ClientSocket1().PendingCommands(), 0, 10000);
    for (const QString& line : m_app->LogSince(mark))
      QVERIFY2(!line.startsWith(u"> "_s), qPrintable(line));
    // Typed, the same query shows its answer.
    QVERIFY(Type(Rcon::kCurrentMap));
    // The download's own messages are in the log since the mark, so only the last two lines are
    // compared: the echoed query and its answer.
    QCOMPARE(m_app->LogSince(mark).mid(m_app->LogSince(mark).size() - 2),
             (QStringList{u"> "_s + Rcon::kCurrentMap, u"0"_s}));
    // Still the one box from the button: the typed query has the same text, but its answer goes to
    // the log alone.
    QCOMPARE(m_app->dialogs.messages.size(), 1);
  }

  void ATypedListRefreshesItsList() {
    QVERIFY(m_fixture.StartBoth({}));
    // Logging in does not fill the list, so the rows found later can only come from the typed
    // command.
    QVERIFY(m_fixture.List(kPlayers)->Rows().Rows().isEmpty());
    QVERIFY(Type(u"exec admin.listplayers"_s));
    QTRY_COMPARE_WITH_TIMEOUT(m_fixture.List(kPlayers)->Rows().Rows(), kPlayerRows, 10000);
    const QStringList log = m_app->Log();
    QVERIFY(log.contains(u"Refreshing player list..."_s));
    const qsizetype command = log.indexOf(u"> exec admin.listplayers"_s);
    QVERIFY(command >= 0);
    // The raw reply follows directly after the echoed command, even though the same reply also
    // fills the list.
    QVERIFY(log.mid(command + 1).first().startsWith(u"Id:  0 - [ABC] Alpha is remote ip:"_s));
  }

  void HistoryWalksAndSurvivesARestart() {
    QVERIFY(m_fixture.StartBoth({}));
    FocusConsole();
    QVERIFY(Type(u"exec sv.spawnTime"_s));
    QVERIFY(Type(u"exec maplist.list"_s));
    QVERIFY(Type(u"exec maplist.list"_s));  // a repeat is kept once
    // A draft that is never sent. History now holds two lines, with the draft below them. The
    // first Up shows maplist.list, the second sv.spawnTime, and the third stays on that oldest
    // line. Two Downs then pass maplist.list and return to the draft.
    Edit()->setText(u"exec sv.ro"_s);
    QTest::keyClick(Edit(), Qt::Key_Up);
    QCOMPARE(Edit()->text(), u"exec maplist.list"_s);
    QTest::keyClick(Edit(), Qt::Key_Up);
    QCOMPARE(Edit()->text(), u"exec sv.spawnTime"_s);
    QTest::keyClick(Edit(), Qt::Key_Up);
    QCOMPARE(Edit()->text(), u"exec sv.spawnTime"_s);
    QTest::keyClick(Edit(), Qt::Key_Down);
    QTest::keyClick(Edit(), Qt::Key_Down);
    QCOMPARE(Edit()->text(), u"exec sv.ro"_s);  // what was being typed
    // Oldest first, one line each with a closing newline; neither the repeat nor the draft is
    // saved.
    QCOMPARE(ReadFile(m_app->ProgramFile(u"console_history.txt"_s)),
             QByteArray("exec sv.spawnTime\nexec maplist.list\n"));

    // The windows made again in the same program folder remember the lines.
    const QString programDir = m_app->programDir.path();
    // Only the windows are destroyed. The fixture stays, and with it the program folder that holds
    // the history file, so Start finds the same file again.
    m_app->mainForm.reset();
    m_app->Start();
    QCOMPARE(m_app->programDir.path(), programDir);
    FocusConsole();
    // The draft is gone after the restart, and the walk begins below the newest line, so the first
    // Up gives maplist.list.
    QVERIFY(Edit()->text().isEmpty());
    QTest::keyClick(Edit(), Qt::Key_Up);
    QCOMPARE(Edit()->text(), u"exec maplist.list"_s);
    QTest::keyClick(Edit(), Qt::Key_Up);
    QCOMPARE(Edit()->text(), u"exec sv.spawnTime"_s);
  }

  void TabCompletesCommandsAndPlayersNames() {
    QVERIFY(m_fixture.StartBoth({}));
    // Names are completed from the players the program knows, so the list has to be filled before
    // Tab can find any.
    QCOMPARE(m_fixture.Refresh(kPlayers), kPlayerRows);
    FocusConsole();
    Edit()->setText(u"exec sv.spawnT"_s);
    QTest::keyClick(Edit(), Qt::Key_Tab);
    QCOMPARE(Edit()->text(), u"exec sv.spawnTime "_s);
    // In Qt, Tab normally moves the focus to the next widget; the line has to take the key for
    // itself.
    QVERIFY(Edit()->hasFocus());
    Edit()->setText(u"exec game.sayAll hello Bo"_s);
    QTest::keyClick(Edit(), Qt::Key_Tab);
    QCOMPARE(Edit()->text(), u"exec game.sayAll hello Bob "_s);
    // Typing goes on after the space that the completion added. "[X" is matched against the name
    // with its tag, and the whole of "[X-Y] Jean - Luc" goes in, spaces included, leaving the
    // words before it alone.
    QTest::keyClicks(Edit(), u"and [X"_s);
    QTest::keyClick(Edit(), Qt::Key_Tab);
    QCOMPARE(Edit()->text(), u"exec game.sayAll hello Bob and [X-Y] Jean - Luc "_s);
    // Nothing to complete: the keyboard still stays on the line.
    Edit()->setText(u"exec nosuch"_s);
    QTest::keyClick(Edit(), Qt::Key_Tab);
    QCOMPARE(Edit()->text(), u"exec nosuch"_s);
    QVERIFY(Edit()->hasFocus());
    // What was completed is what goes out.
    Edit()->setText(u"exec sv.numPlayersN"_s);
    // The completion ends in a space, so the 4 typed next becomes the argument without a separator
    // being typed.
    QTest::keyClick(Edit(), Qt::Key_Tab);
    QTest::keyClicks(Edit(), u"4"_s);
    QVERIFY(Type(Edit()->text()));
    QVERIFY(m_sim.Transcript().contains(u"\\x02exec sv.numPlayersNeededToStart 4"_s));
  }

  void TranscriptOnAndOff() {
    // With a known seed the login's digest can be worked out again below and searched for in the
    // file.
    QVERIFY(m_sim.Start({u"--password"_s, kPassword, u"--seed"_s, u"PXYHKqLrFfENvONV"_s}));
    m_app = std::make_unique<TAppFixture>();
    m_app->Start();
    const QString transcript = m_app->ProgramFile(u"transcript.log"_s);
    // Off by default: a whole session writes nothing.
    QVERIFY(m_app->LogIn(m_sim.Port(), kPassword));
    QVERIFY(Type(u"exec sv.spawnTime"_s));
    QVERIFY(!QFile::exists(transcript));

    TurnTranscript(true);
    QVERIFY(ReadFile(m_app->ProgramFile(u"settings.ini"_s)).contains("Transcript=1\n"));
    // Logging in again with the transcript on is what puts the connecting and login stages into
    // the file.
    m_app->Click("MainConnectButton");  // disconnect
    QCOMPARE(m_app->mainForm->StatusText(), u"Disconnected"_s);
    QVERIFY(m_app->LogIn(m_sim.Port(), kPassword));
    QVERIFY(Type(u"exec sv.spawnTime"_s));
    m_app->Click("RefreshMapsButton");
    QVERIFY(m_fixture.WaitUntilAnswered(kMaps));

    const QString server = u" 127.0.0.1:"_s + QString::number(m_sim.Port());
    const QStringList lines = QString::fromLatin1(ReadFile(transcript)).split(u'\n');
    // Compares the end of a line, because the time in front of the server differs from run to run.
    // Anchoring at the end also keeps " < 15" from matching a longer reply.
    auto has = [&](const QString& rest) {
      return std::any_of(lines.begin(), lines.end(),
                         [&](const QString& line) { return line.endsWith(server + rest); });
    };
    QVERIFY(has(u" * connecting to 127.0.0.1:"_s + QString::number(m_sim.Port())));
    QVERIFY(has(u" < Authentication successful, rcon ready."_s));
    QVERIFY(has(u" > exec sv.spawnTime"_s));
    QVERIFY(has(u" < 15"_s));
    QVERIFY(has(u" > exec maplist.list"_s));
    QVERIFY(has(u" < 2: \"gulf_of_oman\" gpm_cq 32"_s));
    // Each line: an ISO time with milliseconds, the server, a direction mark.
    static const QRegularExpression kLine(
        u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} 127\\.0\\.0\\.1:\\d+ [<>*] "_s);
    // The file ends in a newline, so split leaves an empty last element, which is not a line and
    // is skipped.
    for (const QString& line : lines.mid(0, lines.size() - 1))
      QVERIFY2(kLine.match(line).hasMatch(), qPrintable(line));
    // Neither the password nor the login's digest.
    const QByteArray written = ReadFile(transcript);
    QVERIFY(!written.contains(kPassword.toLatin1()));
    QVERIFY(!written.contains(MD5Hex(u"PXYHKqLrFfENvONV"_s + kPassword).toLatin1()));
    QVERIFY(!written.contains("login"));

    // Off again: nothing more is written.
    TurnTranscript(false);
    QVERIFY(ReadFile(m_app->ProgramFile(u"settings.ini"_s)).contains("Transcript=0\n"));
    // Compares the whole content before and after one more command, so a single added byte would
    // show.
    const QByteArray before = ReadFile(transcript);
    QVERIFY(Type(u"exec sv.roundsPerMap"_s));
    QCOMPARE(ReadFile(transcript), before);
  }

  void TranscriptIsKeptFromStartUp() {
    QVERIFY(m_sim.Start({u"--players-file"_s, kPlayersFile}));
    m_app = std::make_unique<TAppFixture>();
    // Written before Start, so that the program finds the setting when it starts up. The fixture's
    // program folder already exists by then.
    WriteFile(m_app->ProgramFile(u"settings.ini"_s), "[Settings]\nTranscript=1\n");
    m_app->Start();
    QVERIFY(m_app->LogIn(m_sim.Port(), kPassword));
    QCOMPARE(m_fixture.Refresh(kPlayers), kPlayerRows);
    const QByteArray written = ReadFile(m_app->ProgramFile(u"transcript.log"_s));
    QVERIFY(written.contains(" > exec admin.listplayers\n"));
    // The transcript keeps the reply as it came: the hash stands on its own line with its leading
    // spaces, where the list joins it to the player's row.
    QVERIFY(written.contains(" <          CD-key hash: 0ceccae0be0de2e33147d89b5c0f2233 \n"));
    m_app->Find<QDialog>("TOptionsForm")->show();
    QVERIFY(m_app->Find<QCheckBox>("TranscriptCheckBox")->isChecked());
  }
};

QTEST_MAIN(TConsoleTest)
#include "tst_console.moc"
