/*
 * Drives the program's Settings tab against a simulated server and checks both directions: Apply
 * sends the controls' values to the server, Download fills the controls from it. A test brings up
 * the simulator and the program, presses a button, waits for the log line that ends the run and
 * then compares the log, the simulator's transcript of received commands, and the values held on
 * either side. The tables of values are matched to the catalogue by index, so their order has to
 * be the catalogue's. Simulator options split, merge, delay, drop or stall the replies to show
 * that a run survives them or ends in an orderly way.
 */
#include "support/appfixture.h"
#include "uisupport/listbox.h"
#include "rcon/replyrouter.h"
#include "rcon/wire.h"
#include "serversettings/settingscatalogue.h"
#include "serversettings/settingstab.h"
#include "support/simprocess.h"

#include <QCheckBox>
#include <QCryptographicHash>
#include <QTabWidget>
#include <QTcpSocket>

using TCatalogue = TSettingsCatalogue;

namespace {

// An upper limit for a single wait, not a delay: the waits return as soon as their condition
// holds.
constexpr int kWaitMs = 10000;
const QString kPassword = u"password"_qs;
// Handed to the simulator by StartBoth; DownloadWhilePlayersTabRefreshes counts on it giving five
// rows in the player list.
const QString kPlayersFile = QStringLiteral(KORVANE_TEST_DATA "/e2e/players.txt");
// Greeting (79 bytes) and login reply (40 bytes) of a stock server.
constexpr int kBytesBeforeFirstReply = 119;

// A setting as the controls give it and as the server prints it back.
struct TSetting {
  // Has to equal the catalogue entry's control name at the same index; SetControls checks it.
  QString control;
  // Put into the control and expected unchanged in the command, blanks included.
  QString sent;
  // What a query answers afterwards: " 21.5 " is sent with its blanks but comes back as "21.5".
  QString stored;
};
using TSettings = std::array<TSetting, TCatalogue::kCount>;

// Text settings get their own values; every box is on or every box is off. The server reads
// numbers like atof and keeps floats, ints and booleans apart, so the values differ per type.
TSettings SettingsSet(bool first) {
  // The boxes follow the set, so applying both sets in turn moves each box to on and then to off,
  // and a box stuck in one state fails one of the two rounds.
  const bool on = first;
  const QString box = TCatalogue::SwitchValue(on);
  if (first)
    return {{{u"StartDelayEdit"_qs, u" 21.5 "_qs, u"21.5"_qs},
             {u"SpawnTimeEdit"_qs, u"22"_qs, u"22"_qs},
             {u"PlayersNeededEdit"_qs, u"3"_qs, u"3"_qs},
             {u"manDownEdit"_qs, u"24.25"_qs, u"24.25"_qs},
             {u"EndDelayEdit"_qs, u"25"_qs, u"25"_qs},
             {u"SoldierFFEdit"_qs, u"26"_qs, u"26"_qs},
             {u"SoldierSplashedit"_qs, u"27"_qs, u"27"_qs},
             {u"VehicleFFEdit"_qs, u"28"_qs, u"28"_qs},
             {u"VehicleSplashEdit"_qs, u"29"_qs, u"29"_qs},
             {u"TicketRatioEdit"_qs, u"130"_qs, u"130"_qs},
             {u"TimeLimitEdit"_qs, u"1800 "_qs, u"1800"_qs},
             {u"RoundsEdit"_qs, u"4"_qs, u"4"_qs},
             {u"ScoreLimitEdit"_qs, u"500"_qs, u"500"_qs},
             {u"FreeViewCheckBox"_qs, box, box},
             {u"ExternalViewsCheckBox"_qs, box, box},
             {u"NoseCamCheckBox"_qs, box, box},
             {u"HitIndicatorCheckBox"_qs, box, box},
             {u"PunishCheckBox"_qs, box, box},
             {u"DefaultPunishCheckBox"_qs, box, box},
             {u"NumberofPunishEdit"_qs, u"5"_qs, u"5"_qs},
             {u"VotingCheckBox"_qs, box, box},
             {u"VoteTimeEdit"_qs, u"60"_qs, u"60"_qs},
             {u"MinPlayersVoteEdit"_qs, u"6"_qs, u"6"_qs},
             {u"RecordCheckBox"_qs, box, box},
             {u"AutoBalanceCheckBox"_qs, box, box}}};
  // Each text differs from the first set's at the same index. ProfileLoadedDuringApply relies on
  // that to see at which step the values changed.
  return {{{u"StartDelayEdit"_qs, u"7"_qs, u"7"_qs},
           {u"SpawnTimeEdit"_qs, u"  8.5"_qs, u"8.5"_qs},
           {u"PlayersNeededEdit"_qs, u"9"_qs, u"9"_qs},
           {u"manDownEdit"_qs, u"10"_qs, u"10"_qs},
           {u"EndDelayEdit"_qs, u"11"_qs, u"11"_qs},
           {u"SoldierFFEdit"_qs, u"31"_qs, u"31"_qs},
           {u"SoldierSplashedit"_qs, u"32"_qs, u"32"_qs},
           {u"VehicleFFEdit"_qs, u"33"_qs, u"33"_qs},
           {u"VehicleSplashEdit"_qs, u"34"_qs, u"34"_qs},
           {u"TicketRatioEdit"_qs, u"200"_qs, u"200"_qs},
           {u"TimeLimitEdit"_qs, u"900"_qs, u"900"_qs},
           {u"RoundsEdit"_qs, u"1"_qs, u"1"_qs},
           {u"ScoreLimitEdit"_qs, u"250"_qs, u"250"_qs},
           {u"FreeViewCheckBox"_qs, box, box},
           {u"ExternalViewsCheckBox"_qs, box, box},
           {u"NoseCamCheckBox"_qs, box, box},
           {u"HitIndicatorCheckBox"_qs, box, box},
           {u"PunishCheckBox"_qs, box, box},
           {u"DefaultPunishCheckBox"_qs, box, box},
           {u"NumberofPunishEdit"_qs, u"2"_qs, u"2"_qs},
           {u"VotingCheckBox"_qs, box, box},
           {u"VoteTimeEdit"_qs, u"45"_qs, u"45"_qs},
           {u"MinPlayersVoteEdit"_qs, u"3"_qs, u"3"_qs},
           {u"RecordCheckBox"_qs, box, box},
           {u"AutoBalanceCheckBox"_qs, box, box}}};
}

// Values on the server for a download, each different from the server's default and from
// its neighbours, the boxes mixed.
const std::array<QString, TCatalogue::kCount> kServerValues = {
    u"41.5"_qs, u"42"_qs,   u"43"_qs, u"44"_qs,  u"45"_qs, u"46"_qs, u"47"_qs, u"48"_qs, u"49"_qs,
    u"150"_qs,  u"2400"_qs, u"6"_qs,  u"777"_qs, u"1"_qs,  u"0"_qs,  u"1"_qs,  u"0"_qs,  u"0"_qs,
    u"1"_qs,    u"8"_qs,    u"0"_qs,  u"120"_qs, u"9"_qs,  u"1"_qs,  u"0"_qs};

// Gives a command as the transcript records it: the leading control byte is spelled out as the
// four characters backslash, x, 0 and 2, hence the doubled backslash, and the line end is left
// off. TConsole::Ask, by contrast, writes the real byte.
QString Framed(const QString& command) {
  return u"\\x02"_qs + command;
}

// A second client of the simulator, outside the program: sets and reads settings the way an
// admin at the server's console would.
class TConsole {
 public:
  // Answers the server's challenge: the greeting carries a seed, and the reply is the hex MD5 of
  // the seed followed by the password, in that order. A refused login and one that gets no reply
  // both give false, since Ask's null array does not start with the success text.
  bool LogIn(quint16 port, const QString& password) {
    m_socket.connectToHost(u"127.0.0.1"_qs, port);
    if (!m_socket.waitForConnected(kWaitMs)) return false;
    QByteArray greeting;
    // The greeting can arrive in several pieces, down to one byte each, so it is gathered until
    // the blank line that ends it; the seed is cut out only then.
    while (!greeting.contains("\n\n")) {
      if (!m_socket.waitForReadyRead(kWaitMs)) return false;
      greeting += m_socket.readAll();
    }
    const QByteArray marker = "Digest seed: ";
    const QByteArray seed = greeting.mid(greeting.indexOf(marker) + marker.size(), 16);
    const QByteArray digest =
        QCryptographicHash::hash(seed + password.toLatin1(), QCryptographicHash::Md5).toHex();
    return Ask("login " + digest).startsWith("Authentication successful");
  }

  // The reply without its terminator; a null array when none came.
  QByteArray Ask(const QByteArray& command) {
    // One command is outstanding at a time, so whatever arrives up to the 0x04 belongs to this
    // command. A reply still incomplete when a wait fails is dropped as a whole.
    m_socket.write('\x02' + command + '\n');
    QByteArray reply;
    while (!reply.endsWith('\x04')) {
      if (!m_socket.waitForReadyRead(kWaitMs)) return {};
      reply += m_socket.readAll();
    }
    // Takes off the terminator only. The line end stays, so the reply to a setting command comes
    // back as "\n" and can be told from no reply.
    reply.chop(1);
    return reply;
  }

  // Takes one line end off the reply, so "130\n" gives "130". Without a reply the result is an
  // empty string, which matches none of the values the tests expect.
  QString Value(const TSettingEntry& entry) {
    QByteArray reply = Ask(TCatalogue::Query(entry).toLatin1());
    if (reply.endsWith('\n')) reply.chop(1);
    return QString::fromLatin1(reply);
  }

 private:
  // Used through blocking waits that do not run the event loop. The program under test lives in
  // this same thread, so it handles no replies while the console is asking.
  QTcpSocket m_socket;
};

// Rows for the ways the same replies can be delivered. With pieces of 1 byte even the two-byte
// reply to a setting command is split before its terminator. The column name has to stay the one
// the tests fetch.
void AddDeliveryRows() {
  QTest::addColumn<QStringList>("simArgs");
  QTest::newRow("whole") << QStringList();
  for (const int piece : {1, 2, 7, 1460})
    QTest::addRow("pieces of %d bytes", piece) << QStringList{u"--chunk"_qs, QString::number(piece)};
  QTest::newRow("coalesced") << QStringList{u"--coalesce"_qs};
}

}  // namespace

// Each data row gets its own simulator and program, so no setting, log line or transcript entry
// carries over from one row to the next.
class TSettingsTest : public QObject {
  Q_OBJECT

  TSimProcess m_sim;
  // Owns the program, and with it the widgets that Find returns.
  std::unique_ptr<TAppFixture> m_app;
  // Borrowed from m_app and valid only as long as that lives; set again at each start.
  TSettingsTab* m_tab = nullptr;

  // The simulator comes first because the login needs its port. Returns whether the login
  // succeeded. Afterwards the transcript holds one entry, that login, which the tests' counts
  // build on.
  bool StartBoth(const QStringList& simArgs) {
    if (!m_sim.Start(simArgs + QStringList{u"--players-file"_qs, kPlayersFile})) {
      qWarning() << m_sim.ErrorText();
      return false;
    }
    m_app = std::make_unique<TAppFixture>();
    m_app->Start();
    m_tab = m_app->Find<TSettingsTab>("SettingsTabSheet");
    // Commands go out while the Settings tab is shown, as a user would send them.
    m_app->Find<QTabWidget>("PageControl")->setCurrentWidget(m_tab);
    return m_app->LogIn(m_sim.Port(), kPassword);
  }

  QPushButton* ApplyButton() const { return m_app->Find<QPushButton>("ApplyButton"); }
  QPushButton* DownloadButton() const { return m_app->Find<QPushButton>("DownloadSettingsButton"); }
  // Not the opposite of ButtonsDisabled: with one button held and the other free both give false,
  // so a half-locked pair fails whichever check is made.
  bool ButtonsEnabled() const {
    return ApplyButton()->isEnabled() && DownloadButton()->isEnabled();
  }
  bool ButtonsDisabled() const {
    return !ApplyButton()->isEnabled() && !DownloadButton()->isEnabled();
  }

  // Sets the controls by index. The name check comes before the value, so a row out of place in
  // SettingsSet is reported here and not as a puzzling mismatch later.
  void SetControls(const TSettings& settings) {
    for (int i = 0; i < TCatalogue::kCount; ++i) {
      QCOMPARE(TCatalogue::Entry(i).control, settings[i].control);
      m_tab->SetValue(i, settings[i].sent);
    }
  }

  // Controls set to values no server gives, each box the opposite of `server`.
  void ScrambleControls(const std::array<QString, TCatalogue::kCount>& server) {
    // A control that the download skips cannot match by chance: a text reads "typed", and a box
    // whose server value is "1", such as index 13, is set to off first.
    for (int i = 0; i < TCatalogue::kCount; ++i)
      m_tab->SetValue(i, TCatalogue::Entry(i).kind == TSettingKind::Text
                             ? u"typed"_qs
                             : TCatalogue::SwitchValue(server[i] != u"1"_qs));
  }

  // Runs the event loop, which is what lets the program receive its replies. Take `mark` before
  // the click, or the line may already lie before it. The whole line has to match.
  bool WaitForLogLine(const QString& line, qsizetype mark) {
    return QTest::qWaitFor([&] { return m_app->LogSince(mark).contains(line); }, kWaitMs);
  }

 private Q_SLOTS:
  // Runs after each row, failed ones included. The pointer into the program is cleared first, and
  // the program goes before the server it is connected to, so it does not see a dropped connection
  // while closing.
  void cleanup() {
    m_tab = nullptr;
    m_app.reset();
    m_sim.Stop();
  }

  void ApplySetsEverySetting_data() { AddDeliveryRows(); }
  // Each round adds 25 commands from the program and 25 queries from the console. With the two
  // logins the transcript ends at 2 + 4 * 25 = 102 entries, so a repeated or stray command shows
  // up in the total.
  void ApplySetsEverySetting() {
    QFETCH(QStringList, simArgs);
    QVERIFY(StartBoth(simArgs));
    TConsole console;
    QVERIFY(console.LogIn(m_sim.Port(), kPassword));
    for (const bool first : {true, false}) {
      const TSettings settings = SettingsSet(first);
      SetControls(settings);
      const qsizetype mark = m_app->Log().size();
      // 2 in the first round, after both logins, and 52 in the second.
      const int sent = m_sim.Transcript().size();
      m_app->Click("ApplyButton");
      QVERIFY(m_tab->Applying());
      QVERIFY(ButtonsDisabled());
      QVERIFY(WaitForLogLine(u"Server settings have been applied..."_qs, mark));
      // Compares the whole list, so an extra line fails as well as a missing one.
      QCOMPARE(m_app->LogSince(mark), QStringList{u"Server settings have been applied..."_qs});
      QVERIFY(ButtonsEnabled());
      QVERIFY(!m_tab->Applying());
      // Each command once, in catalogue order, the edits' texts as typed.
      QStringList expected;
      for (int i = 0; i < TCatalogue::kCount; ++i)
        expected.append(Framed(TCatalogue::ApplyCommand(TCatalogue::Entry(i), settings[i].sent)));
      // The log line tells that the replies are in, not that the transcript has been read this
      // far, so the count is waited for before the comparison.
      QVERIFY(m_sim.WaitForTranscriptCount(sent + TCatalogue::kCount));
      QCOMPARE(m_sim.Transcript().mid(sent, TCatalogue::kCount), expected);
      // Comes after the transcript comparison because these queries add entries of their own.
      for (int i = 0; i < TCatalogue::kCount; ++i)
        QCOMPARE(console.Value(TCatalogue::Entry(i)), settings[i].stored);
    }
    // Nothing further went out after the last reply.
    QTest::qWait(200);
    // Two logins, then each round's commands and the console's queries.
    QCOMPARE(m_sim.Transcript().size(), 2 + 4 * TCatalogue::kCount);
  }

  void DownloadFillsEveryControl_data() { AddDeliveryRows(); }
  void DownloadFillsEveryControl() {
    QFETCH(QStringList, simArgs);
    QVERIFY(StartBoth(simArgs));
    TConsole console;
    QVERIFY(console.LogIn(m_sim.Port(), kPassword));
    for (int i = 0; i < TCatalogue::kCount; ++i) {
      const TSettingEntry& entry = TCatalogue::Entry(i);
      // The expected lone line end also proves that a reply came, since a failed Ask gives a null
      // array.
      QCOMPARE(console.Ask(TCatalogue::ApplyCommand(entry, kServerValues[i]).toLatin1()), "\n");
      // Confirms the server's side first, so that a wrong control later points to the download.
      QCOMPARE(console.Value(entry), kServerValues[i]);
    }
    ScrambleControls(kServerValues);
    const qsizetype mark = m_app->Log().size();
    const int sent = m_sim.Transcript().size();
    m_app->Click("DownloadSettingsButton");
    // Checked before the next wait, while only the request has been logged.
    QCOMPARE(m_app->LogSince(mark), QStringList{u"Requesting server settings..."_qs});
    QVERIFY(m_tab->Downloading());
    QVERIFY(ButtonsDisabled());
    QVERIFY(WaitForLogLine(u"Settings successfully received..."_qs, mark));
    QCOMPARE(m_app->LogSince(mark), (QStringList{u"Requesting server settings..."_qs,
                                                 u"Settings successfully received..."_qs}));
    QVERIFY(ButtonsEnabled());
    for (int i = 0; i < TCatalogue::kCount; ++i) QCOMPARE(m_tab->Value(i), kServerValues[i]);
    QStringList queries;
    for (const TSettingEntry& entry : TCatalogue::Entries())
      queries.append(Framed(TCatalogue::Query(entry)));
    // Taken to the end of the transcript, so a 26th command would fail too. The console must stay
    // silent after `sent` is read, or its queries would be counted here.
    QCOMPARE(m_sim.Transcript().mid(sent), queries);
  }

  // The player list asked for by the tab switch is answered between two of the settings.
  void DownloadWhilePlayersTabRefreshes_data() {
    QTest::addColumn<QStringList>("simArgs");
    QTest::newRow("whole") << QStringList();
    QTest::newRow("coalesced") << QStringList{u"--coalesce"_qs};
  }
  // Shows that the reply to a foreign command in the middle of a download is neither taken as a
  // setting nor loses one.
  void DownloadWhilePlayersTabRefreshes() {
    QFETCH(QStringList, simArgs);
    QVERIFY(StartBoth(simArgs));
    TConsole console;
    QVERIFY(console.LogIn(m_sim.Port(), kPassword));
    for (int i = 0; i < TCatalogue::kCount; ++i)
      console.Ask(TCatalogue::ApplyCommand(TCatalogue::Entry(i), kServerValues[i]).toLatin1());
    ScrambleControls(kServerValues);
    const int sent = m_sim.Transcript().size();
    const qsizetype mark = m_app->Log().size();
    m_app->Click("DownloadSettingsButton");
    // Done straight after the click, before any wait, so the list command goes out while the first
    // query is still unanswered.
    m_app->Find<QTabWidget>("PageControl")->setCurrentWidget(m_app->Find("PlayerTabSheet"));
    QVERIFY(WaitForLogLine(u"Settings successfully received..."_qs, mark));
    for (int i = 0; i < TCatalogue::kCount; ++i) QCOMPARE(m_tab->Value(i), kServerValues[i]);
    // The first query leaves on the click and the list command on the tab switch. The second query
    // follows only once the first reply is handled, so it comes third.
    QCOMPARE(m_sim.Transcript().mid(sent, 3),
             (QStringList{Framed(u"exec sv.startDelay"_qs), Framed(u"exec admin.listplayers"_qs),
                          Framed(u"exec sv.spawnTime"_qs)}));
    QTRY_COMPARE_WITH_TIMEOUT(m_app->Find<TListBox>("PlayersListBox")->Count(), 5, kWaitMs);
    QVERIFY(ButtonsEnabled());
  }

  // The same command typed by hand while the sequence waits: its reply does not count as the
  // sequence's, so the run ends exactly with the reply to its own last command.
  void HandTypedCommandDoesNotMoveSequence_data() {
    QTest::addColumn<bool>("apply");
    QTest::newRow("apply") << true;
    QTest::newRow("download") << false;
  }
  void HandTypedCommandDoesNotMoveSequence() {
    QFETCH(bool, apply);
    // The delay keeps the run going long enough for the extra command to fall inside it.
    QVERIFY(StartBoth({u"--delay"_qs, u"20"_qs}));
    TConsole console;
    QVERIFY(console.LogIn(m_sim.Port(), kPassword));
    for (int i = 0; i < TCatalogue::kCount; ++i)
      console.Ask(TCatalogue::ApplyCommand(TCatalogue::Entry(i), kServerValues[i]).toLatin1());
    if (apply)
      SetControls(SettingsSet(true));
    else
      ScrambleControls(kServerValues);
    const TSettingEntry& first = TCatalogue::Entry(0);
    const TSettingEntry& last = TCatalogue::Entry(TCatalogue::kCount - 1);
    // Built from the control after it was set, so it is the sequence's own first command to the
    // letter, blanks included; only then could the two replies be confused.
    const QString firstCommand =
        apply ? TCatalogue::ApplyCommand(first, m_tab->Value(0)) : TCatalogue::Query(first);
    const QString lastCommand =
        apply ? TCatalogue::ApplyCommand(last, m_tab->Value(TCatalogue::kCount - 1))
              : TCatalogue::Query(last);
    const auto running = [&] { return apply ? m_tab->Applying() : m_tab->Downloading(); };
    // The router's receivers run in order of connection: the sequence's first, then this one.
    QStringList endedOn;
    QStringList whileRunning;
    // The state after the previous reply. The sequence has already handled a reply when the lambda
    // sees it, so true here with running() now false marks the reply that ended the run.
    bool wasRunning = false;
    connect(&m_app->mainForm->Router(), &TReplyRouter::Routed, this, [&](const TReply& reply) {
      if (wasRunning) whileRunning.append(reply.command);
      if (wasRunning && !running()) endedOn.append(reply.command);
      wasRunning = running();
    });
    const qsizetype mark = m_app->Log().size();
    m_app->Click(apply ? "ApplyButton" : "DownloadSettingsButton");
    // The lambda updates this only on replies. Without setting it here the first reply would be
    // missed and whileRunning would come out one short.
    wasRunning = running();
    QVERIFY(m_app->mainForm->SendCommand(firstCommand) != 0);
    const QString done = apply ? u"Server settings have been applied..."_qs
                               : u"Settings successfully received..."_qs;
    QVERIFY(WaitForLogLine(done, mark));
    // Had the extra reply been counted as a step, the run would have ended one reply early, on
    // another command.
    QCOMPARE(endedOn, QStringList{lastCommand});
    // The hand-typed reply arrived while the sequence ran, and it ran on to its end.
    QCOMPARE(whileRunning.count(firstCommand), 2);
    // 25 replies of the sequence's own and the hand-typed one make 26.
    QCOMPARE(whileRunning.size(), TCatalogue::kCount + 1);
    QCOMPARE(m_app->LogSince(mark).count(done), 1);
    QVERIFY(ButtonsEnabled());
    for (int i = 0; i < TCatalogue::kCount; ++i) {
      if (apply)
        QCOMPARE(console.Value(TCatalogue::Entry(i)), SettingsSet(true)[i].stored);
      else
        QCOMPARE(m_tab->Value(i), kServerValues[i]);
    }
  }

  // A profile loaded while Apply runs: the steps not yet sent take the loaded values.
  void ProfileLoadedDuringApply() {
    QVERIFY(StartBoth({u"--delay"_qs, u"20"_qs}));
    const TSettings before = SettingsSet(true);
    const TSettings loaded = SettingsSet(false);
    const QString profile = m_app->WorkingFile(u"later.con"_qs);
    SetControls(loaded);
    // One answer for the save dialog and one for the load dialog, in that order.
    m_app->dialogs.fileAnswers = {profile, profile};
    m_app->Click("SaveProfileButton");
    // Puts the old values back after saving, so the profile is the only source of the loaded ones.
    SetControls(before);
    const int sent = m_sim.Transcript().size();
    const qsizetype mark = m_app->Log().size();
    m_app->Click("ApplyButton");
    // At least five steps are out with the old values before the profile is loaded; the delay
    // leaves the others still to come.
    QVERIFY(m_sim.WaitForTranscriptCount(sent + 5));
    m_app->Click("LoadProfileButton");
    QVERIFY(WaitForLogLine(u"Server settings have been applied..."_qs, mark));
    QVERIFY(m_sim.WaitForTranscriptCount(sent + TCatalogue::kCount));
    const QStringList commands = m_sim.Transcript().mid(sent);
    QCOMPARE(commands.size(), TCatalogue::kCount);
    // The old values up to some step, the loaded ones from there on.
    int switchedAt = TCatalogue::kCount;
    for (int i = 0; i < TCatalogue::kCount; ++i) {
      const TSettingEntry& entry = TCatalogue::Entry(i);
      const QString old = Framed(TCatalogue::ApplyCommand(entry, before[i].sent));
      const QString fresh = Framed(TCatalogue::ApplyCommand(entry, loaded[i].sent));
      // kCount stands for "not switched yet". The two sets differ at each index, so the first
      // command that is not the old one is exactly where the loaded values begin; an old value
      // after that fails the next check.
      if (switchedAt == TCatalogue::kCount && commands[i] != old) switchedAt = i;
      QCOMPARE(commands[i], i < switchedAt ? old : fresh);
    }
    // Below 5 would contradict the wait above, and kCount would mean that the loaded values were
    // not used at all.
    QVERIFY2(switchedAt >= 5 && switchedAt < TCatalogue::kCount,
             qPrintable(QString::number(switchedAt)));
  }

  // The server drops the connection after a few replies: the run ends with its own line and
  // nothing is filled.
  // The connection drops after `offset` bytes of the sequence's replies (an apply's replies
  // are 2 bytes each, a download's about 4).
  void DroppedConnectionEndsSequence_data() {
    QTest::addColumn<bool>("apply");
    QTest::addColumn<int>("offset");
    // Odd offsets cut a reply between its line end and its terminator, even ones fall between
    // replies: 5 is two whole replies and half of the third. All stay below the 50 bytes of a full
    // apply.
    for (const int offset : {1, 2, 3, 5, 6, 9, 17, 33, 47})
      QTest::addRow("apply, at %d", offset) << true << offset;
    // The 25 default values and their line ends and terminators make 90 bytes.
    for (const int offset : {1, 2, 3, 4, 5, 6, 9, 17, 33, 64, 88})
      QTest::addRow("download, at %d", offset) << false << offset;
  }
  void DroppedConnectionEndsSequence() {
    QFETCH(bool, apply);
    QFETCH(int, offset);
    // The offset counts from the first reply of the sequence, so the greeting and login reply are
    // added: offset 5 drops after 124 bytes.
    QVERIFY(StartBoth({u"--whole-greeting"_qs, u"--drop-after"_qs,
                       QString::number(kBytesBeforeFirstReply + offset)}));
    SetControls(SettingsSet(false));
    // Kept to show that a broken download leaves the controls alone. Even at offset 88 of 90, with
    // nearly all the values received, none may appear.
    const TCatalogue::TValues before = m_tab->Values();
    const qsizetype mark = m_app->Log().size();
    m_app->Click(apply ? "ApplyButton" : "DownloadSettingsButton");
    QVERIFY(ButtonsDisabled());
    QTRY_COMPARE_WITH_TIMEOUT(m_app->mainForm->StatusText(), u"Disconnected"_qs, kWaitMs);
    // Gives late lines time to show up, so that the counts below cover them.
    QTest::qWait(100);
    const QStringList log = m_app->LogSince(mark);
    const QString interrupted = apply ? u"Applying server settings interrupted..."_qs
                                      : u"Downloading server settings interrupted..."_qs;
    QCOMPARE(log.count(interrupted), 1);
    QVERIFY(!log.contains(u"Server settings have been applied..."_qs));
    QVERIFY(!log.contains(u"Settings successfully received..."_qs));
    // This line would mean that the sequence had tried to send its next command after the drop.
    QVERIFY(!log.contains(u"Error not connected..."_qs));
    QVERIFY(ButtonsEnabled());
    QVERIFY(!m_tab->Applying());
    QVERIFY(!m_tab->Downloading());
    QCOMPARE(m_tab->Values(), before);
    // It stopped part of the way through.
    const int commands = m_sim.Transcript().size() - 1;
    // The entry subtracted above is the login. At least the first command went out, and no command
    // went out twice.
    QVERIFY2(commands >= 1 && commands <= TCatalogue::kCount,
             qPrintable(QString::number(commands)));
  }

  void ServerStopsAnsweringMidSequence_data() {
    QTest::addColumn<bool>("apply");
    QTest::newRow("apply") << true;
    QTest::newRow("download") << false;
  }
  void ServerStopsAnsweringMidSequence() {
    QFETCH(bool, apply);
    // Stalls after 119 + 21 = 140 bytes. For an apply that is ten whole replies and half of the
    // eleventh.
    QVERIFY(StartBoth({u"--whole-greeting"_qs, u"--stall-after"_qs,
                       QString::number(kBytesBeforeFirstReply + 21)}));
    SetControls(SettingsSet(false));
    const TCatalogue::TValues before = m_tab->Values();
    const qsizetype mark = m_app->Log().size();
    m_app->Click(apply ? "ApplyButton" : "DownloadSettingsButton");
    // A fixed wait, as there is no event to wait for: the point is that nothing changes.
    QTest::qWait(500);
    // Waiting, not frozen: the buttons stay held and the controls as they were.
    QVERIFY(ButtonsDisabled());
    QCOMPARE(m_tab->Values(), before);
    // The user gives up on the server.
    m_app->Click("MainConnectButton");
    // Checked without a wait: the click itself has to end the run and free the buttons.
    QVERIFY(ButtonsEnabled());
    QCOMPARE(m_app->LogSince(mark).count(apply ? u"Applying server settings interrupted..."_qs
                                               : u"Downloading server settings interrupted..."_qs),
             1);
    QCOMPARE(m_tab->Values(), before);
  }

  // Replies of any content move the sequence on, so both runs reach their normal end. StartBoth is
  // not used, as it requires a successful login.
  void ServerAnswersGarbage() {
    QVERIFY(m_sim.Start({u"--garbage"_qs}));
    m_app = std::make_unique<TAppFixture>();
    m_app->Start();
    m_tab = m_app->Find<TSettingsTab>("SettingsTabSheet");
    m_app->Connect(u"127.0.0.1"_qs, QString::number(m_sim.Port()), kPassword);
    // An open connection is enough here, since garbage is no login reply to wait for.
    QTRY_VERIFY_WITH_TIMEOUT(m_app->mainForm->ConnectionActive(), kWaitMs);
    SetControls(SettingsSet(true));
    const qsizetype mark = m_app->Log().size();
    m_app->Click("ApplyButton");
    QVERIFY(WaitForLogLine(u"Server settings have been applied..."_qs, mark));
    m_app->Click("DownloadSettingsButton");
    QVERIFY(WaitForLogLine(u"Settings successfully received..."_qs, mark));
    QVERIFY(ButtonsEnabled());
    // Whatever the server said is shown as said; no box takes anything but "1" or "0".
    for (int i = 0; i < TCatalogue::kCount; ++i) {
      // The terminator ends a reply and must not become part of a value.
      QVERIFY(!m_tab->Value(i).contains(u'\x04'));
      // The boxes were all set to on before, so this fails if a garbage reply switches one off.
      if (TCatalogue::Entry(i).kind == TSettingKind::Switch)
        QCOMPARE(m_tab->Value(i), SettingsSet(true)[i].sent);
    }
    QVERIFY(m_app->mainForm->ConnectionActive());
  }

  void PressedWhileDisconnected_data() {
    QTest::addColumn<bool>("apply");
    QTest::newRow("apply") << true;
    QTest::newRow("download") << false;
  }
  void PressedWhileDisconnected() {
    QFETCH(bool, apply);
    QVERIFY(StartBoth({}));
    // StartBoth left the program logged in, so this click disconnects.
    m_app->Click("MainConnectButton");
    QCOMPARE(m_app->mainForm->StatusText(), u"Disconnected"_qs);
    SetControls(SettingsSet(true));
    const qsizetype mark = m_app->Log().size();
    m_app->Click(apply ? "ApplyButton" : "DownloadSettingsButton");
    // Leaves time for a command or a second log line that should not come.
    QTest::qWait(100);
    QCOMPARE(m_app->LogSince(mark), QStringList{u"Error not connected..."_qs});
    QVERIFY(ButtonsEnabled());
    QVERIFY(!m_tab->Applying());
    QVERIFY(!m_tab->Downloading());
    // Only the login from StartBoth; neither button sent anything.
    QCOMPARE(m_sim.Transcript().size(), 1);
    for (int i = 0; i < TCatalogue::kCount; ++i)
      QCOMPARE(m_tab->Value(i), SettingsSet(true)[i].sent);
  }
};

// Supplies main() with the application object the widgets need and runs the private slots as
// tests, each with the rows of its _data slot if it has one. The include below brings in the
// meta-object code, as the class is defined in a .cpp.
QTEST_MAIN(TSettingsTest)
#include "tst_settings.moc"
