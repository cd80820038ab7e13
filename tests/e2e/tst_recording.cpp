/*
 * Drives the real window against a simulated server running in the same process, then checks what
 * ended up in the player store by opening the store a second time. A test begins with StartOn(),
 * which prepares the store, the settings, the simulator and the login in that order, and leaves
 * four player rows on screen. Actions go through buttons, menus and edits; Settle() then waits for
 * the replies and the store's writes before Reader() looks at the result. Tests with a backend
 * column run once per data row, and cleanup() takes down window and simulator in between.
 */
#include "players/playerstab.h"
#include "rcon/protocol.h"
#include "session/serversession.h"
#include "store/playerstore.h"
#include "store/storedatabase.h"
#include "support/appfixture.h"
#include "support/backends.h"
#include "support/inprocesssim.h"
#include "support/simfixture.h"
#include "support/testfiles.h"
#include "uisupport/listbox.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTabWidget>
#include <QTreeWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace {
// An upper limit, not a pause: the waits return as soon as their condition holds.
constexpr int kWaitMs = 20000;
// The first two must match the simulator's roster, where they belong to Sgt Pepper and Viper-1.
// The third belongs to nobody on the list, so its audit entries have a target hash but an empty
// name.
const QString kPepperHash = u"0ceccae0be0de2e33147d89b5c0f2233"_s;
const QString kViperHash = u"2a2b2c2d2e2f30313233343536373839"_s;
const QString kAddedHash = u"dddddddddddddddddddddddddddddddd"_s;
}  // namespace

// The window against korvane-sim records what it sees and does into the player store, on
// SQLite and on PostgreSQL; the History tab and korvane-cli read it back.
class TRecordingTest : public QObject {
  Q_OBJECT

  TBackends m_backends;
  std::unique_ptr<TInProcessSim> m_sim;
  std::unique_ptr<TAppFixture> m_app;
  // Outlives a test, as Qt Test runs the functions and data rows on one object; StartOn()
  // therefore sets it anew on both branches.
  TStoreLocation m_location;
  QString m_storeUrl;

  // A store on the backend named, and the program started on it, logged in to the simulator
  // and its player list shown.
  bool StartOn(const QString& backend) {
    QString settings = u"[Settings]\nOperatorName=tester\n"_s;
    // Created before anything else because its directories supply the SQLite path and the place of
    // settings.ini. Start() comes further down, once that file is written and the simulator
    // listens.
    m_app = std::make_unique<TAppFixture>();
    if (backend == u"postgresql"_s) {
      m_location = m_backends.NewStore(backend);
      // Without a PostgreSQL store the test fails here instead of going on against some other
      // kind.
      if (m_location.kind != TStoreKind::PostgreSQL) return Failed(u"no PostgreSQL database"_s);
      // The first arg() fills %1 and %2 together; the later ones fill the lowest marker left, so
      // the port goes to %3 and the database to %4.
      m_storeUrl = u"postgresql://%1@%2:%3/%4"_s.arg(m_location.user, m_location.host)
                       .arg(m_location.port)
                       .arg(m_location.database);
      if (!m_location.sslMode.isEmpty()) m_storeUrl += u"?sslmode="_s + m_location.sslMode;
      settings += u"[Store]\nUrl="_s + m_storeUrl + u'\n';
    } else {
      // Drops what a PostgreSQL row may have left behind. No Url is written for SQLite, so the
      // program has to come to this path by itself, which the Display() comparison below checks.
      m_location = {};
      m_location.filePath = QDir(m_app->storeDir.path()).filePath(u"korvane.db"_s);
      m_storeUrl = m_location.filePath;
    }
    WriteFile(m_app->ProgramFile(u"settings.ini"_s), settings.toUtf8());
    m_sim = std::make_unique<TInProcessSim>();
    if (!m_sim->Start()) return Failed(u"the simulator did not start"_s);
    m_app->Start();
    if (!m_app->mainForm || !m_app->mainForm->PlayerStore()) return Failed(u"no store"_s);
    const TStoreLocation& opened = m_app->mainForm->PlayerStore()->Location();
    if (opened.Display() != m_location.Display())
      return Failed(u"the store is elsewhere: "_s + opened.Display() + u" not "_s +
                    m_location.Display());
    // From here on Reader() opens exactly what the program says it opened.
    m_location = opened;
    Players()->SetKickPause(0);
    // The refresh is clicked only after a successful login. Four rows are the whole roster: two
    // players with a key hash and two without.
    return m_app->LogIn(m_sim->Port(), u"password"_s) && Refresh(4);
  }

  // Returns false so that a bool helper can give its reason and leave in one statement; the
  // QVERIFY around the helper then fails with the warning printed above it.
  static bool Failed(const QString& why) {
    qWarning("%s", qPrintable(why));
    return false;
  }

  TPlayersTab* Players() const { return m_app->Find<TPlayersTab>("PlayerTabSheet"); }
  TListBox* List() const { return m_app->Find<TListBox>("PlayersListBox"); }
  bool Idle() const { return m_app->mainForm->ClientSocket1().PendingCommands() == 0; }

  // Waits for an empty command queue as well as the count, since the rows from before the click
  // may already have the right number.
  bool Refresh(int rows) {
    m_app->Click("RefreshPlayersButton");
    return QTest::qWaitFor([&] { return Idle() && List()->Count() == rows; }, kWaitMs);
  }

  // Matches the start of the row, where the ID is padded to two places: player 7 is "Id:  7" and
  // player 23 is "Id: 23". QFAIL returns from this helper alone, so the calling test runs on to
  // its next check.
  void Select(const QString& start) {
    for (int row = 0; row < List()->Count(); ++row)
      if (List()->Row(row).startsWith(start)) return List()->SetItemIndex(row);
    QFAIL(qPrintable(u"no row starts with "_s + start));
  }

  // Every reply in and every event written.
  bool Settle() {
    // The order matters: a reply can still produce events, so the queue has to be empty before the
    // store is flushed. Each half has its own time limit.
    return QTest::qWaitFor([&] { return Idle(); }, kWaitMs) &&
           m_app->mainForm->PlayerStore()->Flush(kWaitMs);
  }

  // A second connection, independent of the window's, so it sees what was really written. Call
  // Settle() first or poll for the result; a null return means the store did not open.
  std::unique_ptr<TStoreDatabase> Reader() {
    auto database = std::make_unique<TStoreDatabase>(m_location);
    QString error;
    if (!database->Open(&error)) {
      qWarning("%s", qPrintable(error));
      return nullptr;
    }
    return database;
  }

  // The category is a position in the list menu counted from 0, and the caption must match
  // exactly. Gives null when the position is past the end, has no submenu or lacks the caption.
  QAction* MenuEntry(int category, const QString& caption) const {
    const QList<QAction*> categories = Players()->MainMenu()->actions();
    if (category >= categories.size() || !categories[category]->menu()) return nullptr;
    for (QAction* action : categories[category]->menu()->actions())
      if (action->text() == caption) return action;
    return nullptr;
  }

 private Q_SLOTS:
  void cleanup() {
    // The window goes first, so it does not see its server vanish and start reacting to a lost
    // link.
    m_app.reset();
    m_sim.reset();
  }

  void RefreshAndPollRecordEveryKeyedPlayer_data() { AddBackends(); }
  void RefreshAndPollRecordEveryKeyedPlayer() {
    QFETCH(QString, backend);
    QVERIFY(StartOn(backend));
    QVERIFY(Settle());
    auto reader = Reader();
    QVERIFY(reader);
    QString error;
    auto players = reader->Search(QString(), 100, &error);
    QVERIFY2(players, qPrintable(error));
    // The bot and the player still joining have no key hash.
    QCOMPARE(players->size(), 2);
    const auto viper = reader->Details(kViperHash, &error);
    QVERIFY(viper && viper->found);
    QCOMPARE(viper->summary.lastName, u"Viper-1"_s);
    QCOMPARE(viper->summary.lastAddress, u"198.51.100.7"_s);
    QCOMPARE(viper->servers.size(), 1);
    // The port is the one the simulator got for this run, so the expected value is built rather
    // than written out.
    QCOMPARE(viper->servers.first().value, u"127.0.0.1:"_s + QString::number(m_sim->Port()));
    QCOMPARE(reader->Details(kPepperHash, &error)->summary.lastName, u"[KRV] Sgt Pepper"_s);

    // A newcomer shows up only in the background poll: recorded, never shown.
    QList<Sim::TSimPlayer> roster = simfixture::Roster();
    roster.append(
        {31, "", "Newcomer", "192.0.2.31:5000", "31313131313131313131313131313131", false});
    m_sim->Game().SetPlayers(roster);
    // Taken before the poll; with the newcomer the server has five players while the window must
    // keep showing these four.
    const QStringList rowsBefore = List()->Rows().Rows();
    const qsizetype mark = m_app->Log().size();
    m_sim->ClearReceived();
    // Called directly, as the timer's first tick would be a minute away.
    m_app->mainForm->OwnSession().PollPlayers();
    QVERIFY(Settle());
    QCOMPARE(m_sim->Received(), QStringList{Rcon::kListPlayers});
    QCOMPARE(List()->Rows().Rows(), rowsBefore);
    QCOMPARE(m_app->LogSince(mark), QStringList());
    QVERIFY(m_app->Find<QPushButton>("RefreshPlayersButton")->isEnabled());
    // A fragment in capitals finds "Newcomer", so the search ignores case. The address comes back
    // without the port the roster gave it.
    players = reader->Search(u"NEWCOM"_s, 100, &error);
    QVERIFY2(players, qPrintable(error));
    QCOMPARE(players->size(), 1);
    QCOMPARE(players->first().lastAddress, u"192.0.2.31"_s);
    // Nothing the poll sent is in the audit log.
    QCOMPARE(reader->Audit({}, {}, &error)->size(), 0);
  }

  void PollFollowsItsSetting() {
    QVERIFY(StartOn(u"sqlite"_s));
    // The reference stays good throughout: a changed setting stops or restarts this same timer at
    // once. Seconds become milliseconds, so 5 gives 5000, and 0 switches the poll off.
    const QTimer& poll = m_app->mainForm->OwnSession().PollTimer();
    QVERIFY(poll.isActive());
    QCOMPARE(poll.interval(), 60000);
    QVERIFY(m_app->mainForm->Settings().SetInteger(TAppSetting::PlayerPollSeconds, 0));
    QVERIFY(!poll.isActive());
    QVERIFY(m_app->mainForm->Settings().SetInteger(TAppSetting::PlayerPollSeconds, 5));
    QVERIFY(poll.isActive());
    QCOMPARE(poll.interval(), 5000);
  }

  // The Fleet Ban button's menu: a scope, then a duration. The ban is recorded in the store
  // with the database's times; the server gets a ban for good, or a kick for a ban that ends.
  void TheFleetBanMenuRecordsTheBan_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("duration");
    // The length expected between the ban's start and its end, 7 * 86400 = 604800 for a week; 0
    // stands for a ban without end.
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("command");
    // The ID as the row has it, blank included, as the Kick and Perm Ban buttons send it.
    QTest::newRow("sqlite, 7 days")
        << u"sqlite"_s << u"7 days"_s << qint64(7 * 86400) << u"exec admin.kickplayer  7"_s;
    QTest::newRow("postgresql, permanent")
        << u"postgresql"_s << u"Permanent"_s << qint64(0) << u"exec admin.banplayerkey  7 perm"_s;
  }
  void TheFleetBanMenuRecordsTheBan() {
    QFETCH(QString, backend);
    QFETCH(QString, duration);
    QFETCH(qint64, seconds);
    QFETCH(QString, command);
    QVERIFY(StartOn(backend));
    Select(u"Id:  7"_s);
    QMenu* menu = Players()->FleetBanMenu();
    // Stands in for opening the menu, which would put up a popup and wait for the user. The scopes
    // are read only after this signal.
    Q_EMIT menu->aboutToShow();
    const QList<QAction*> scopes = menu->actions();
    QCOMPARE(scopes.size(), 1);  // not a saved connection: all servers only
    QCOMPARE(scopes.first()->text(), u"All servers"_s);
    QAction* entry = nullptr;
    for (QAction* action : scopes.first()->menu()->actions())
      if (action->text() == duration) entry = action;
    QVERIFY(entry);
    // Clears the login and the list request, so the comparison below sees just what the menu entry
    // sent.
    m_sim->ClearReceived();
    entry->trigger();
    // Four rows less the one banned. The exact comparison that follows also shows that the row
    // went without the list being requested again.
    QVERIFY(QTest::qWaitFor([&] { return List()->Count() == 3 && Idle(); }, kWaitMs));
    QCOMPARE(m_sim->Received(), QStringList{command});

    auto reader = Reader();
    QVERIFY(reader);
    QString error;
    std::optional<QList<TFleetBan>> bans;
    // Reads again until the ban is there, in place of a Settle(). A failed read gives an empty
    // optional, which counts as not yet and is tried again.
    QVERIFY(QTest::qWaitFor(
        [&] { return (bans = reader->FleetBans(true, &error)) && bans->size() == 1; }, kWaitMs));
    const TFleetBan& ban = bans->first();
    QCOMPARE(ban.keyHash, kViperHash);
    QCOMPARE(ban.scope, u"all"_s);
    QCOMPARE(ban.operatorName, u"tester"_s);
    QCOMPARE(ban.Permanent(), seconds == 0);
    // A permanent ban has no end to compare, so the times are checked for the other row alone.
    if (seconds > 0) QCOMPARE(ban.at.secsTo(ban.expiresAt), seconds);
  }

  void CommandsAreAuditedAndBansKeptInTheLedger_data() { AddBackends(); }
  void CommandsAreAuditedAndBansKeptInTheLedger() {
    QFETCH(QString, backend);
    QVERIFY(StartOn(backend));
    const QString server = u"127.0.0.1:"_s + QString::number(m_sim->Port());

    // A ban from the message menu keeps the entry's caption as its reason.
    Select(u"Id:  7"_s);
    QAction* cheating = MenuEntry(3, u"Cheating"_s);
    QVERIFY(cheating);
    cheating->trigger();
    QVERIFY(QTest::qWaitFor([&] { return List()->Count() == 3 && Idle(); }, kWaitMs));
    Select(u"Id:  0"_s);
    m_app->Click("KickButton");
    // The answer has to be waiting before the click, because the dialog asks for the hash while
    // the click is handled.
    m_app->dialogs.textAnswers.push_back(kAddedHash);
    m_app->Click("AddHashBanButton");
    auto* bans = m_app->Find<TListBox>("BansListBox");
    m_app->Click("RefeshBansButton");
    // The server's three, the player banned from the menu, the key added.
    QVERIFY(QTest::qWaitFor([&] { return Idle() && bans->Count() == 5; }, kWaitMs));
    for (int row = 0; row < bans->Count(); ++row)
      if (bans->Row(row).contains(kAddedHash)) bans->SetItemIndex(row);
    QVERIFY(bans->ItemIndex() >= 0);
    m_app->Click("RemoveBanButton");
    m_app->Find<QLineEdit>("CommandEdit")->setText(u"exec admin.restartMap"_s);
    m_app->Click("CommandButton");
    // Everything sent so far must be answered and stored before the link is closed, or the entries
    // below could differ in their result.
    QVERIFY(Settle());
    m_app->Click("MainConnectButton");
    QVERIFY(QTest::qWaitFor([&] { return !m_app->mainForm->ConnectionActive(); }, kWaitMs));
    // The rows stay on screen after the disconnect, so a player can still be picked. The kick
    // cannot go out, yet it is recorded, with "not sent" as its result.
    Select(u"Id: 23"_s);
    m_app->Click("KickButton");
    QVERIFY(Settle());

    auto reader = Reader();
    QVERIFY(reader);
    QString error;
    const auto audit = reader->Audit({}, {}, &error);
    QVERIFY2(audit, qPrintable(error));
    QStringList seen;
    for (const TAuditEntry& entry : *audit) {
      QCOMPARE(entry.operatorName, u"tester"_s);
      QCOMPARE(entry.server, server);
      // Flattened to "command | hash | name | result" for comparison as text. An empty result
      // leaves the trailing " | ", and a raw command such as restartMap has hash and name empty
      // too.
      seen.append(entry.command + u" | "_s + entry.targetHash + u" | "_s + entry.targetName +
                  u" | "_s + entry.result);
    }
    // The list is complete: the player and ban refreshes made above are missing from it because
    // listing is not audited. Ghost Rider has a name but no hash, being one of the players without
    // a key.
    QStringList expected = {
        u"exec admin.banplayerkey  7 perm | "_s + kViperHash + u" | Viper-1 | "_s,
        u"exec admin.kickplayer  0 | "_s + kPepperHash + u" | [KRV] Sgt Pepper | "_s,
        Rcon::kAddBan + kAddedHash + u" | "_s + kAddedHash + u" |  | "_s,
        Rcon::kRemoveBan + kAddedHash + u" | "_s + kAddedHash + u" |  | "_s,
        u"exec admin.restartMap |  |  | "_s,
        u"exec admin.kickplayer 23 |  | =DOG= Ghost Rider | not sent"_s,
    };
    // The chat line that tells the player why, aimed at him too.
    const QStringList chat = seen.filter(Rcon::kSayAll);
    QCOMPARE(chat.size(), 1);
    QVERIFY2(chat.first().contains(u" | "_s + kViperHash + u" | Viper-1 | "_s),
             qPrintable(chat.first()));
    // Its wording is not compared, so it is taken out before the exact match.
    seen.removeAll(chat.first());
    // Entries of one millisecond have no order among them.
    seen.sort();
    expected.sort();
    QCOMPARE(seen, expected);

    auto ledger = reader->Ledger(kViperHash, &error);
    QVERIFY2(ledger, qPrintable(error));
    QCOMPARE(ledger->size(), 1);
    QCOMPARE(ledger->first().ban.kind, u"permanent"_s);
    QCOMPARE(ledger->first().ban.reason, u"Cheating"_s);
    QCOMPARE(ledger->first().ban.operatorName, u"tester"_s);
    QCOMPARE(ledger->first().ban.server, server);
    QVERIFY(!ledger->first().closedAt.isValid());
    // Adding and then removing the key leaves one entry that is closed, not two entries.
    ledger = reader->Ledger(kAddedHash, &error);
    QCOMPARE(ledger->size(), 1);
    QCOMPARE(ledger->first().ban.kind, u"key hash"_s);
    QCOMPARE(ledger->first().ban.reason, QString());
    QVERIFY(ledger->first().closedAt.isValid());
    QCOMPARE(ledger->first().closedBy, u"tester"_s);
  }

  void HistoryTabReadsWhatWasRecorded_data() { AddBackends(); }
  void HistoryTabReadsWhatWasRecorded() {
    QFETCH(QString, backend);
    QVERIFY(StartOn(backend));
    QVERIFY(Settle());

    // "Player History", the list menu's last entry, opens the tab on the selected player.
    const QList<QAction*> entries = Players()->MainMenu()->actions();
    QVERIFY(entries.size() >= 2);
    QVERIFY(entries[entries.size() - 2]->isSeparator());
    QCOMPARE(entries.last()->text(), u"Player History"_s);
    Select(u"Id:  7"_s);
    entries.last()->trigger();
    auto* pages = m_app->Find<QTabWidget>("PageControl");
    QCOMPARE(pages->currentWidget()->objectName(), u"HistoryTabSheet"_s);
    auto* results = m_app->Find<QTreeWidget>("HistoryResultsView");
    auto* details = m_app->Find<QPlainTextEdit>("HistoryDetailsText");
    // The details arrive some time after the tab opens, so they are waited for before the results
    // are checked.
    QVERIFY(
        QTest::qWaitFor([&] { return details->toPlainText().contains(u"Viper-1"_s); }, kWaitMs));
    QCOMPARE(results->topLevelItemCount(), 1);
    QCOMPARE(results->currentItem()->text(0), kViperHash);
    QVERIFY(details->toPlainText().contains(u"198.51.100.7"_s));

    // Results while typing: a name fragment in any case.
    auto* search = m_app->Find<QLineEdit>("HistorySearchEdit");
    search->clear();
    QTest::keyClicks(search, u"pEp"_s);
    // The count alone would not do, as the single result for Viper-1 was there before the typing;
    // the name shows that the new search has answered.
    QVERIFY(QTest::qWaitFor(
        [&] {
          return results->topLevelItemCount() == 1 &&
                 results->topLevelItem(0)->text(1) == u"[KRV] Sgt Pepper"_s;
        },
        kWaitMs));
    QCOMPARE(results->topLevelItem(0)->text(0), kPepperHash);
    QCOMPARE(results->topLevelItem(0)->text(2), u"203.0.113.5"_s);
  }

  // korvane-cli reads the same store without any server, and records as the window does.
  void CliReadsAndRecordsAlike_data() { AddBackends(); }
  void CliReadsAndRecordsAlike() {
    QFETCH(QString, backend);
    QVERIFY(StartOn(backend));
    QVERIFY(Settle());
    // Runs korvane-cli to its end and gives exit code and standard output. A run past the time
    // limit gives -1, which no check expects, and leaving the scope kills the process. Error
    // output is printed as a warning without failing the test.
    const auto runCli = [&](const QStringList& args) {
      QProcess cli;
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert(u"KORVANE_STORE"_s, m_storeUrl);
      environment.insert(u"KORVANE_PASSWORD"_s, u"password"_s);
      // A directory that should not exist, so the settings of whoever runs the tests stay out of
      // the result.
      environment.insert(u"XDG_CONFIG_HOME"_s, u"/nonexistent/korvane-test"_s);
      cli.setProcessEnvironment(environment);
      cli.start(QString::fromUtf8(KORVANE_CLI_PATH), args);
      // The simulator answers from this event loop, so the wait must keep it turning.
      if (!QTest::qWaitFor([&] { return cli.state() == QProcess::NotRunning; }, kWaitMs))
        return std::make_pair(-1, QByteArray());
      const QByteArray err = cli.readAllStandardError();
      if (!err.isEmpty()) qWarning("%s", err.constData());
      return std::make_pair(cli.exitCode(), cli.readAllStandardOutput());
    };

    auto [code, out] = runCli({u"--json"_s, u"history"_s, u"viper"_s});
    QCOMPARE(code, 0);
    QList<QByteArray> lines = out.split('\n');
    // One record ends in a newline, so splitting gives the record and an empty piece: 2 means one
    // player.
    QCOMPARE(lines.size(), 2);
    const QJsonObject player = QJsonDocument::fromJson(lines.first()).object();
    QCOMPARE(player.value(u"keyHash"_s).toString(), kViperHash);
    const QJsonObject name = player.value(u"names"_s).toArray().first().toObject();
    QCOMPARE(name.value(u"name"_s).toString(), u"Viper-1"_s);
    // ISO 8601 UTC.
    QVERIFY2(name.value(u"firstSeen"_s).toString().endsWith(u'Z'),
             qPrintable(name.value(u"firstSeen"_s).toString()));
    QCOMPARE(
        player.value(u"addresses"_s).toArray().first().toObject().value(u"address"_s).toString(),
        u"198.51.100.7"_s);
    QCOMPARE(player.value(u"servers"_s).toArray().size(), 1);
    QVERIFY(
        QDateTime::fromString(player.value(u"lastSeen"_s).toString(), Qt::ISODateWithMs).isValid());

    // A run against the server: its list and its kick go into the store.
    const QString server = u"127.0.0.1:"_s + QString::number(m_sim->Port());
    // "kick 7" is one argument holding a whole command. The password comes from the environment
    // set in runCli.
    std::tie(code, out) = runCli({u"--host"_s, server, u"players"_s, u"kick 7"_s});
    QCOMPARE(code, 0);
    std::tie(code, out) = runCli({u"--json"_s, u"audit"_s, u"--server"_s, server});
    QCOMPARE(code, 0);
    lines = out.split('\n');
    QCOMPARE(lines.size(), 2);
    const QJsonObject entry = QJsonDocument::fromJson(lines.first()).object();
    // One blank before the 7, as typed here; the window sends the padded ID and so has two. The
    // hash and name are filled in although only the ID was given.
    QCOMPARE(entry.value(u"command"_s).toString(), u"exec admin.kickplayer 7"_s);
    QCOMPARE(entry.value(u"targetHash"_s).toString(), kViperHash);
    QCOMPARE(entry.value(u"targetName"_s).toString(), u"Viper-1"_s);
    QCOMPARE(entry.value(u"server"_s).toString(), server);
    QCOMPARE(entry.value(u"result"_s).toString(), QString());
    // The name depends on the account running the test, so it only has to be there.
    QVERIFY(!entry.value(u"operator"_s).toString().isEmpty());
    // Nothing since a time to come; the text form has one line an entry.
    std::tie(code, out) = runCli({u"audit"_s, u"--since"_s, u"2999-01-01"_s});
    QCOMPARE(code, 0);
    QCOMPARE(out, QByteArray());
    std::tie(code, out) = runCli({u"audit"_s});
    QCOMPARE(code, 0);
    QCOMPARE(out.count('\n'), 1);
    QVERIFY(out.contains("exec admin.kickplayer 7"));
    // Bad usage sends and reads nothing.
    QCOMPARE(runCli({u"audit"_s, u"--since"_s, u"yesterday"_s}).first, 4);
    QCOMPARE(runCli({u"history"_s}).first, 4);
  }

  // The Bans tab narrows the list as the filter is typed and names the ledger's entry of the
  // selected key under the list.
  void BansTabFiltersAndShowsTheLedger() {
    QVERIFY(StartOn(u"sqlite"_s));
    Select(u"Id:  7"_s);
    QAction* cheating = MenuEntry(3, u"Cheating"_s);
    QVERIFY(cheating);
    cheating->trigger();
    QVERIFY(QTest::qWaitFor([&] { return List()->Count() == 3 && Idle(); }, kWaitMs));
    auto* bans = m_app->Find<TListBox>("BansListBox");
    m_app->Click("RefeshBansButton");
    QVERIFY(QTest::qWaitFor([&] { return Idle() && bans->Count() == 4; }, kWaitMs));
    // The ban must be in the ledger before its row is selected, or the label would have nothing to
    // show.
    QVERIFY(Settle());

    auto* filter = m_app->Find<QLineEdit>("BansFilterEdit");
    auto* details = m_app->Find<QLabel>("BanDetailsLabel");
    // Typed in capitals while the hash is in lower case, so this also checks that the filter
    // ignores case.
    QTest::keyClicks(filter, u"2A2B"_s);
    QVERIFY(QTest::qWaitFor([&] { return bans->Count() == 1; }, kWaitMs));
    QVERIFY(bans->Row(0).contains(kViperHash));
    bans->SetItemIndex(0);
    QVERIFY(QTest::qWaitFor([&] { return !details->text().isEmpty(); }, kWaitMs));
    QVERIFY2(details->text().contains(u"permanent"_s) && details->text().contains(u"tester"_s) &&
                 details->text().contains(u"Cheating"_s),
             qPrintable(details->text()));

    // A key the ledger does not know: no line.
    filter->setText(u"aaaa"_s);
    QVERIFY(QTest::qWaitFor(
        [&] {
          return bans->Count() == 1 && bans->Row(0).contains(QLatin1StringView(simfixture::kKeyA));
        },
        kWaitMs));
    // Narrowing to another key has already cleared the previous ban's text, before a row is
    // selected.
    QVERIFY(details->text().isEmpty());
    bans->SetItemIndex(0);
    // An absence cannot be waited for, so the lookup gets a fixed time in which a wrong line could
    // appear.
    QTest::qWait(200);
    QVERIFY(details->text().isEmpty());

    // Remove acts on the row selected in the narrowed list.
    m_app->Click("RemoveBanButton");
    QVERIFY(QTest::qWaitFor([&] { return Idle(); }, kWaitMs));
    // The filter is still set, so the narrowed list is empty; clearing it shows 4 - 1 = 3 rows at
    // once, without another refresh.
    QCOMPARE(bans->Count(), 0);
    filter->clear();
    QCOMPARE(bans->Count(), 3);
    QCOMPARE(m_sim->Game().Bans().size(), size_t(3));
    // The count would also be 3 had the wrong ban gone, so the server's bans are checked for the
    // key itself.
    for (const Sim::TSimBan& ban : m_sim->Game().Bans()) QVERIFY(ban.key != simfixture::kKeyA);
  }
};

// With Qt Widgets in use this creates a QApplication, which the window needs. The moc file is
// included after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TRecordingTest)
#include "tst_recording.moc"
