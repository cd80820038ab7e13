/*
 * Drives the program's window by clicks and field edits and compares what a simulated game server
 * in the same process received, along with log lines, captions and field contents. A test starts
 * with StartBoth, which brings up the server, then the window, then logs in; cleanup tears both
 * down again, so tests share no state. Commands travel over a connection, so chat is read through
 * ChatAfterSentinel, which sends a closing line and waits for it, while other server state is
 * polled with QTRY macros. Log checks take the log's length as a mark first and compare what was
 * added after it.
 */
#include "messages/messagestab.h"
#include "players/playerstab.h"
#include "support/appfixture.h"
#include "support/inprocesssim.h"
#include "support/testfiles.h"
#include "uisupport/listbox.h"
#include "uisupport/onelineedits.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QTableWidget>

#include <optional>

using namespace Qt::StringLiterals;

namespace {
const QString kPassword = u"password"_s;
// Goes out through the main form's SendCommand and not through the chat button, so it arrives as
// plain "end" without the "Admin:" text or a colour mark. No test may expect that same text from
// the code under test as its last line.
const QString kSentinel = u"exec game.sayAll \"end\""_s;

// One chat line the server received: to a team or (none) to all, the text argument as sent.
struct TChat {
  std::optional<int> team;
  QByteArray argument;
  friend bool operator==(const TChat&, const TChat&) = default;
  // Found by QCOMPARE through argument-dependent lookup.
  friend char* toString(const TChat& chat) {
    const QByteArray team = chat.team ? QByteArray::number(*chat.team) : QByteArray("all");
    // QCOMPARE releases the returned text with delete[], so it has to come from qstrdup and not
    // from malloc or a buffer owned here. A line to team 1 prints as 1 followed by its quoted
    // argument.
    return qstrdup((team + ' ' + chat.argument).constData());
  }
};
}  // namespace

// The Messages and Other tabs and the Pause button against an in-process simulator, checked
// on what the server received.
class TMessagesTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TInProcessSim> m_server;
  // Declared after the server so that default destruction also takes the window down first, the
  // same order cleanup uses.
  std::unique_ptr<TAppFixture> m_app;

  // The server starts first because the login needs its port, and the colour is set before the
  // login so that the first message already uses it. Failure is returned as a bool since QVERIFY
  // would only leave this helper, not the test; callers wrap the call in QVERIFY. Whatever was
  // created before a failure stays in the members until cleanup.
  bool StartBoth(int messageColour = 0) {
    m_server = std::make_unique<TInProcessSim>();
    if (!m_server->Start()) return false;
    m_app = std::make_unique<TAppFixture>();
    m_app->Start();
    // Colour 0 is the orange case, which puts |ccc| and a blank before the message text; 1 is
    // green and adds nothing.
    if (!m_app->mainForm->Settings().SetInteger(TAppSetting::MessageColour, messageColour))
      return false;
    return m_app->LogIn(m_server->Port(), kPassword);
  }

  // Looked up at each call, so no pointer into a window outlives that window between tests.
  TMessagesTab* Messages() const { return m_app->Find<TMessagesTab>("ServerTabSheet"); }

  QList<TChat> Chat() const {
    QList<TChat> chat;
    for (const Sim::TChatLine& line : m_server->Game().ChatLines())
      chat.append({line.team, line.argument});
    return chat;
  }

  // Everything sent before it has been carried out once the sentinel line has been said.
  QList<TChat> ChatAfterSentinel() {
    // The count tells a new sentinel from one left by an earlier call. With "a" and "end" already
    // stored, the last line matches at once, but the size is still 2, so the wait goes on until
    // the new "end" arrives.
    const qsizetype before = Chat().size();
    // A return of 0 is taken as nothing sent. This case and a timeout both give an empty list.
    if (m_app->mainForm->SendCommand(kSentinel) == 0) return {};
    const TChat sentinel{std::nullopt, "\"end\""};
    // The server carries out commands in order: once the sentinel is in, so is all before it.
    if (!QTest::qWaitFor([&] { return Chat().size() > before && Chat().last() == sentinel; }, 5000))
      return {};
    QList<TChat> chat = Chat();
    // Only the copy loses its sentinel. The server keeps its own, so a second call in one test
    // returns the earlier "end" among the lines.
    chat.removeLast();
    return chat;
  }

  QStringList Transcript() const { return m_server->Transcript(); }

  // Builds a table of one column, with SetCell taking the column before the row, and hands it to
  // the tab in place of typing into the grid.
  void SetGrid(const QStringList& rows) {
    TAnnouncementTable table(1, int(rows.size()));
    for (int row = 0; row < rows.size(); ++row) table.SetCell(0, row, rows[row]);
    Messages()->SetAnnouncements(table);
  }

  // The same button that connects also disconnects, so the click ends the session, and the wait
  // makes sure it is over before the new login. The server object stays the same, so its game
  // state, such as a pause, carries over.
  bool Reconnect() {
    m_app->Click("MainConnectButton");
    if (!QTest::qWaitFor([&] { return !m_app->mainForm->ConnectionActive(); }, 5000)) return false;
    return m_app->LogIn(m_server->Port(), kPassword);
  }

 private Q_SLOTS:
  // Qt Test calls this after each test function and each data row, failed ones too. The window
  // goes first so that it never outlives the server it is connected to.
  void cleanup() {
    m_app.reset();
    m_server.reset();
  }

  void AdminChat_data() {
    QTest::addColumn<bool>("mec");
    QTest::addColumn<bool>("usmc");
    QTest::addColumn<int>("colour");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QList<TChat>>("chat");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("both, orange") << true << true << 0 << u"Bob"_s << u"hello"_s
                                  << QList<TChat>{{std::nullopt, "\"Admin: Bob - |ccc| hello\""}}
                                  << QStringList{u"Message sent to all..."_s};
    QTest::newRow("both, green") << true << true << 1 << u"Bob"_s << u"hello"_s
                                 << QList<TChat>{{std::nullopt, "\"Admin: Bob - hello\""}}
                                 << QStringList{u"Message sent to all..."_s};
    // Team 1 stands for MEC/China and team 2 for USMC; with both boxes ticked a single line goes
    // to all instead of one to each team.
    QTest::newRow("MEC/China only") << true << false << 0 << u"Bob"_s << u"hello"_s
                                    << QList<TChat>{{1, "\"Admin: Bob - |ccc| hello\""}}
                                    << QStringList{u"Message sent to MEC/China..."_s};
    QTest::newRow("USMC only") << false << true << 1 << u"Bob"_s << u"hello"_s
                               << QList<TChat>{{2, "\"Admin: Bob - hello\""}}
                               << QStringList{u"Message sent to USMC..."_s};
    // With no team ticked, nothing is sent and nothing is logged.
    QTest::newRow("neither") << false << false << 0 << u"Bob"_s << u"hello"_s << QList<TChat>{}
                             << QStringList{};
    // Empty fields are no reason to hold the line back: the fixed text still goes out, with two
    // blanks where the name would stand between them.
    QTest::newRow("empty name and message, green") << true << true << 1 << QString() << QString()
                                                   << QList<TChat>{{std::nullopt, "\"Admin:  - \""}}
                                                   << QStringList{u"Message sent to all..."_s};
    // Blanks around the name are kept, and inner quotes are passed on without escaping, inside the
    // outer pair.
    QTest::newRow("quote in the message")
        << true << true << 0 << u" Sarge "_s << u"say \"go\" now"_s
        << QList<TChat>{{std::nullopt, "\"Admin:  Sarge  - |ccc| say \"go\" now\""}}
        << QStringList{u"Message sent to all..."_s};
  }

  void AdminChat() {
    QFETCH(bool, mec);
    QFETCH(bool, usmc);
    QFETCH(int, colour);
    QFETCH(QString, name);
    QFETCH(QString, message);
    QFETCH(QList<TChat>, chat);
    QFETCH(QStringList, log);
    QVERIFY(StartBoth(colour));
    m_app->Find<QCheckBox>("MECCheckBox")->setChecked(mec);
    m_app->Find<QCheckBox>("USMCCheckBox")->setChecked(usmc);
    m_app->Find<QLineEdit>("UsernameEdit")->setText(name);
    m_app->Find<QLineEdit>("MessageEdit")->setText(message);
    // Taken after the login, so its log lines stay out of the comparison.
    const qsizetype mark = m_app->Log().size();
    m_app->Click("SendChatButton");
    QCOMPARE(ChatAfterSentinel(), chat);
    // Read after the sentinel has gone through, so the exact match also requires that sending the
    // sentinel logs nothing.
    QCOMPARE(m_app->LogSince(mark), log);
    // Nothing is cleared: the same line goes again.
    QCOMPARE(m_app->Find<QLineEdit>("MessageEdit")->text(), message);
    QCOMPARE(m_app->Find<QCheckBox>("MECCheckBox")->isChecked(), mec);
  }

  // Changes the setting between two presses without a new login: the first line carries |ccc|, the
  // second does not, so the colour cannot be cached at login. The team boxes are left as they
  // start, and the lines are expected to go to all.
  void ChatColourFollowsTheOptionAtEachPress() {
    QVERIFY(StartBoth(0));
    m_app->Find<QLineEdit>("UsernameEdit")->setText(u"A"_s);
    m_app->Find<QLineEdit>("MessageEdit")->setText(u"m"_s);
    m_app->Click("SendChatButton");
    QVERIFY(m_app->mainForm->Settings().SetInteger(TAppSetting::MessageColour, 1));
    m_app->Click("SendChatButton");
    QCOMPARE(ChatAfterSentinel(), (QList<TChat>{{std::nullopt, "\"Admin: A - |ccc| m\""},
                                                {std::nullopt, "\"Admin: A - m\""}}));
  }

  void RotationOrderAndWrap_data() {
    QTest::addColumn<int>("colour");
    QTest::addColumn<QByteArray>("prefix");
    QTest::newRow("orange") << 0 << QByteArray("|ccc| ");
    QTest::newRow("green") << 1 << QByteArray();
  }

  void RotationOrderAndWrap() {
    QFETCH(int, colour);
    QFETCH(QByteArray, prefix);
    QVERIFY(StartBoth(colour));
    SetGrid({u"Welcome"_s, QString(), u"No \"camping\""_s});
    m_app->Find<QCheckBox>("AutoAnnounceCheckBox")->setChecked(true);
    // Calls the timer's handler directly, so the test doesn't wait for real intervals. Four ticks
    // over three rows send rows 0, 1, 2 and 0 again; the empty row 1 is sent too, as a line
    // holding just the prefix.
    for (int tick = 0; tick < 4; ++tick) Messages()->AnnounceTimerTimer();
    QCOMPARE(ChatAfterSentinel(), (QList<TChat>{{std::nullopt, '"' + prefix + "Welcome\""},
                                                {std::nullopt, '"' + prefix + '"'},
                                                {std::nullopt, '"' + prefix + "No \"camping\"\""},
                                                {std::nullopt, '"' + prefix + "Welcome\""}}));
    // The index names the row to be sent next: after the wrap sent row 0, it is 1.
    QCOMPARE(Messages()->AnnounceIndex(), 1);
    // Broadcasts are not logged.
    QVERIFY(!m_app->Log().contains(u"Message sent to all..."_s));
  }

  // The smallest grid: after row 0 the index has to wrap straight back to 0, so two ticks send the
  // same line twice.
  void OneRowGridRepeatsItsLine() {
    QVERIFY(StartBoth(1));
    SetGrid({u"Only"_s});
    m_app->Find<QCheckBox>("AutoAnnounceCheckBox")->setChecked(true);
    Messages()->AnnounceTimerTimer();
    Messages()->AnnounceTimerTimer();
    QCOMPARE(ChatAfterSentinel(),
             (QList<TChat>{{std::nullopt, "\"Only\""}, {std::nullopt, "\"Only\""}}));
  }

  void RemoveLinePastTheIndexStartsAgain() {
    QVERIFY(StartBoth(1));
    SetGrid({u"a"_s, u"b"_s, u"c"_s});
    m_app->Find<QCheckBox>("AutoAnnounceCheckBox")->setChecked(true);
    Messages()->AnnounceTimerTimer();
    Messages()->AnnounceTimerTimer();
    QCOMPARE(Messages()->AnnounceIndex(), 2);
    // The index is 2 when the grid shrinks from three rows to two, so it would point past the last
    // row, 1. It returns to 0, and the next ticks send "a" and "b" again.
    m_app->Click("RemoveLineButton");
    QCOMPARE(m_app->Find<QTableWidget>("AnnounceStringGrid")->rowCount(), 2);
    QCOMPARE(Messages()->AnnounceIndex(), 0);
    Messages()->AnnounceTimerTimer();
    Messages()->AnnounceTimerTimer();
    QCOMPARE(ChatAfterSentinel(), (QList<TChat>{{std::nullopt, "\"a\""},
                                                {std::nullopt, "\"b\""},
                                                {std::nullopt, "\"a\""},
                                                {std::nullopt, "\"b\""}}));
  }

  void NoBroadcastWhileOffOrDisconnected() {
    QVERIFY(StartBoth(1));
    SetGrid({u"a"_s, u"b"_s, u"c"_s});
    auto* enable = m_app->Find<QCheckBox>("AutoAnnounceCheckBox");
    // The box has not been ticked yet, so this tick sends nothing and leaves the rotation at its
    // first row. Of the three ticks here, only the middle one may send.
    Messages()->AnnounceTimerTimer();
    enable->setChecked(true);
    Messages()->AnnounceTimerTimer();
    enable->setChecked(false);
    Messages()->AnnounceTimerTimer();
    QCOMPARE(ChatAfterSentinel(), (QList<TChat>{{std::nullopt, "\"a\""}}));

    enable->setChecked(true);
    m_app->Click("MainConnectButton");
    QTRY_VERIFY(!m_app->mainForm->ConnectionActive());
    // Marked only once the connection is down, so messages about the disconnection don't count. A
    // tick while disconnected must log nothing and must not use up a row, so the index stays at 1.
    const qsizetype mark = m_app->Log().size();
    Messages()->AnnounceTimerTimer();
    QCOMPARE(m_app->LogSince(mark), QStringList());
    QCOMPARE(Messages()->AnnounceIndex(), 1);

    // After a reconnection the rotation goes on where it stopped.
    QVERIFY(m_app->LogIn(m_server->Port(), kPassword));
    Messages()->AnnounceTimerTimer();
    // The "end" in the middle comes from the earlier ChatAfterSentinel call, as the server's chat
    // list lives on through the reconnection.
    QCOMPARE(ChatAfterSentinel(),
             (QList<TChat>{
                 {std::nullopt, "\"a\""}, {std::nullopt, "\"end\""}, {std::nullopt, "\"b\""}}));
  }

  void PauseTwice() {
    QVERIFY(StartBoth());
    auto* pause = m_app->Find<QPushButton>("PauseButton");
    const qsizetype mark = m_app->Log().size();
    m_app->Click("PauseButton");
    // The caption changes within the click itself and can be compared at once, whereas the
    // server's state needs polling. Waiting for the pause before the second click keeps the two
    // toggles apart.
    QCOMPARE(pause->text(), u"UnPause"_s);
    QTRY_VERIFY(m_server->Game().IsPaused());
    m_app->Click("PauseButton");
    QCOMPARE(pause->text(), u"Pause"_s);
    QTRY_VERIFY(!m_server->Game().IsPaused());
    QCOMPARE(m_app->LogSince(mark), (QStringList{u"Game paused..."_s, u"Game unpaused..."_s}));
    // Both presses send the same toggle command, so only the caption tells the user which way it
    // goes. The first transcript entry comes from before the presses and is skipped. The doubled
    // backslash makes \x02 four visible characters, the form in which the transcript shows that
    // byte.
    QCOMPARE(Transcript().mid(1), (QStringList{u"\\x02exec gameLogic.togglepause"_s,
                                               u"\\x02exec gameLogic.togglepause"_s}));
  }

  void PauseCaptionSurvivesReconnection() {
    QVERIFY(StartBoth());
    m_app->Click("PauseButton");
    QTRY_VERIFY(m_server->Game().IsPaused());
    // The game stays paused on the server meanwhile. A caption reset to "Pause" would be wrong
    // here, since the next press sends a toggle and so resumes the game.
    QVERIFY(Reconnect());
    QCOMPARE(m_app->Find<QPushButton>("PauseButton")->text(), u"UnPause"_s);
    m_app->Click("PauseButton");
    QTRY_VERIFY(!m_server->Game().IsPaused());
  }

  void RecordAndStop() {
    QVERIFY(StartBoth());
    // The two blanks in a row show that the name is sent as typed, unquoted and not collapsed.
    m_app->Find<QLineEdit>("DemoNameEdit")->setText(u"my  demo 1"_s);
    const qsizetype mark = m_app->Log().size();
    m_app->Click("RecordButton");
    QTRY_VERIFY(m_server->Game().IsRecording());
    QCOMPARE(m_server->Game().DemoName(), QByteArray("my  demo 1"));
    m_app->Click("StopButton");
    QTRY_VERIFY(!m_server->Game().IsRecording());
    QCOMPARE(m_app->LogSince(mark),
             (QStringList{u"Recording.. (unless a demo already exists with that name :()"_s,
                          u"Stopping recording..."_s}));
    QCOMPARE(Transcript().mid(1), (QStringList{u"\\x02exec demo.recorddemo my  demo 1"_s,
                                               u"\\x02exec demo.stoprecording"_s}));
  }

  void ConsoleLine_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("transcript");
    QTest::addColumn<QString>("logLine");
    // An empty line is still sent: the transcript holds the leading byte with nothing after it.
    QTest::newRow("empty") << QString() << u"\\x02"_s << u"Unknown Command"_s;
    QTest::newRow("not a command")
        << u"hello there"_s << u"\\x02hello there"_s << u"Unknown Command"_s;
    QTest::newRow("player list") << u"exec admin.listplayers"_s << u"\\x02exec admin.listplayers"_s
                                 << u"Refreshing player list..."_s;
  }

  void ConsoleLine() {
    QFETCH(QString, command);
    QFETCH(QString, transcript);
    QFETCH(QString, logLine);
    QVERIFY(StartBoth());
    auto* edit = m_app->Find<QLineEdit>("CommandEdit");
    edit->setText(command);
    const qsizetype mark = m_app->Log().size();
    m_app->Click("CommandButton");
    // The router's line, then the command and the server's answer as the console shows them.
    QTRY_VERIFY(m_app->LogSince(mark).size() >= 2);
    // Only the first two new lines are compared, so the server's answer, which may follow, doesn't
    // matter. For the empty command they are "Unknown Command" and "> ".
    QCOMPARE(m_app->LogSince(mark).mid(0, 2), (QStringList{logLine, u"> "_s + command}));
    QCOMPARE(Transcript().mid(1), QStringList{transcript});
    QCOMPARE(edit->text(), command);
  }

  // A player list asked for by hand on the console must fill the list box just as well; the count
  // of 4 is what the simulator's answer is expected to yield.
  void ConsolePlayerListFillsTheList() {
    QVERIFY(StartBoth());
    m_app->Find<QLineEdit>("CommandEdit")->setText(u"exec admin.listplayers"_s);
    m_app->Click("CommandButton");
    QTRY_COMPARE(m_app->Find<TListBox>("PlayersListBox")->Count(), 4);
  }

  // Every way a user's text or a file's reaches a command: a line break in it never puts a
  // second line on the wire, and the log names what held it.
  void LineBreaksNeverReachTheWire_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logLine");
    const QString message = u"Message contains a line break, nothing sent..."_s;
    const QString command = u"Command contains a line break, nothing sent..."_s;
    // A complete command by itself, so if a break got through, the server would receive it as a
    // second line and the transcript would show it.
    const QString evil = u"exec admin.clearBanList"_s;
    QTest::newRow("chat name, LF") << u"chat name"_s << u"Bob\n"_s + evil << message;
    QTest::newRow("chat message, CR") << u"chat message"_s << u"hi\r"_s + evil << message;
    // NUL counts as a line break as well. The _s literal takes its length from the compiler, so
    // the NUL stays in the string instead of ending it.
    QTest::newRow("chat message, NUL") << u"chat message"_s << u"hi\0"_s + evil << message;
    QTest::newRow("demo name, LF") << u"demo name"_s << u"demo1\nexec admin.kickPlayer 2"_s
                                   << u"Demo name contains a line break, nothing sent..."_s;
    QTest::newRow("console line, LF")
        << u"console line"_s << u"exec sv.startDelay\n"_s + evil << command;
    QTest::newRow("console line, CR LF") << u"console line"_s << u"x\r\n"_s + evil << command;
    QTest::newRow("announcement cell") << u"announcement"_s << u"a\n"_s + evil
                                       << u"Announcement contains a line break, nothing sent..."_s;
    QTest::newRow("menu caption (&#10;)") << u"menu caption"_s << u"Go\n"_s + evil << message;
    QTest::newRow("profile value") << u"profile value"_s << u"15\r"_s + evil << command;
  }

  void LineBreaksNeverReachTheWire() {
    QFETCH(QString, source);
    QFETCH(QString, text);
    QFETCH(QString, logLine);
    QVERIFY(StartBoth());
    // Drops what the login left behind, so the transcript can later be compared whole, without
    // skipping an entry.
    m_server->ClearReceived();
    const qsizetype mark = m_app->Log().size();
    if (source == u"chat name"_s || source == u"chat message"_s) {
      m_app->Find<QLineEdit>("UsernameEdit")->setText(source == u"chat name"_s ? text : u"Bob"_s);
      m_app->Find<QLineEdit>("MessageEdit")->setText(source == u"chat name"_s ? u"hi"_s : text);
      m_app->Click("SendChatButton");
    } else if (source == u"demo name"_s) {
      m_app->Find<QLineEdit>("DemoNameEdit")->setText(text);
      m_app->Click("RecordButton");
    } else if (source == u"console line"_s) {
      m_app->Find<QLineEdit>("CommandEdit")->setText(text);
      m_app->Click("CommandButton");
    } else if (source == u"announcement"_s) {
      SetGrid({text});
      m_app->Find<QCheckBox>("AutoAnnounceCheckBox")->setChecked(true);
      Messages()->AnnounceTimerTimer();
    } else if (source == u"menu caption"_s) {
      // As menu.xml's reader hands over CAPTION="Go&#10;exec ...".
      m_app->Find<TPlayersTab>("PlayerTabSheet")->WarnServer(text);
    } else if (source == u"profile value"_s) {
      const QString profile = m_app->WorkingFile(u"evil.con"_s);
      // The value holds a lone CR in a file whose lines end in CR LF, so the break has to survive
      // the reading of the profile and be stopped when the settings are applied.
      WriteFile(profile, "[ServerSettings]\r\nStartDelay=" + text.toLatin1() + "\r\n");
      // The answer must be in place before the click, which asks for a file name.
      m_app->dialogs.fileAnswers = {profile};
      m_app->Click("LoadProfileButton");
      m_app->Click("ApplyButton");
    }
    // Looks for the line anywhere after the mark, because some routes, such as loading a profile,
    // may log other lines too.
    QTRY_VERIFY(m_app->LogSince(mark).contains(logLine));
    QCOMPARE(ChatAfterSentinel(), QList<TChat>());
    // Relies on the call above having sent the sentinel, which must be the only line since
    // ClearReceived. This also catches commands that are not chat and so would not show in the
    // chat list.
    QCOMPARE(Transcript(), QStringList{u"\\x02"_s + kSentinel});
  }

  // A pasted line break becomes a blank, so the paste goes out as one line.
  void PastedLineBreakBecomesABlank_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("shown");
    QTest::newRow("LF") << u"one\ntwo"_s << u"one two"_s;
    // CR LF counts as one break and gives one blank, not two; a break at the end becomes a blank
    // too and is not trimmed.
    QTest::newRow("CR LF, trailing") << u"one\r\ntwo\r\n"_s << u"one two "_s;
    QTest::newRow("CR, NUL") << u"a\rb\0c"_s << u"a b c"_s;
    QTest::newRow("none") << u"say \"hi\""_s << u"say \"hi\""_s;
  }

  void PastedLineBreakBecomesABlank() {
    QFETCH(QString, pasted);
    QFETCH(QString, shown);
    QVERIFY(StartBoth());
    auto* edit = m_app->Find<QLineEdit>("MessageEdit");
    edit->setText(u"<>"_s);
    // Pasting between the two brackets shows that the text goes in at the cursor and leaves both
    // sides alone. For "one two" the cursor moves from 1 to 8, just behind the pasted text.
    edit->setCursorPosition(1);
    QGuiApplication::clipboard()->setText(pasted);
    edit->paste();
    QCOMPARE(edit->text(), u"<"_s + shown + u">"_s);
    QCOMPARE(edit->cursorPosition(), 1 + shown.size());
    m_app->Find<QLineEdit>("UsernameEdit")->setText(QString());
    m_app->Click("SendChatButton");
    // StartBoth ran with its default colour 0, hence the |ccc|, and the empty name leaves two
    // blanks after "Admin:".
    QCOMPARE(ChatAfterSentinel(),
             (QList<TChat>{{std::nullopt, "\"Admin:  - |ccc| <" + shown.toLatin1() + ">\""}}));
  }
};

// Supplies main with the application object that widgets and the clipboard need. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TMessagesTest)
#include "tst_messages.moc"
