/*
 * Tests the popup menu of the player list: how it is built from menu.xml, when its categories can
 * be chosen, and what its entries send. The building tests write the file before they start the
 * program, then compare the finished menu as an indented outline. The sending tests log in to a
 * simulator whose roster, bans and received commands can be read and changed directly; they select
 * a row, look up an entry by category and caption, and trigger it without opening the menu. A kick
 * or ban first announces itself in the game chat and goes out after a pause, so several tests act
 * during that pause and then check who was hit.
 */
#include "players/playerstab.h"
#include "rcon/protocol.h"
#include "rcon/replyrouter.h"
#include "support/appfixture.h"
#include "support/inprocesssim.h"
#include "support/testfiles.h"
#include "uisupport/listbox.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace {

// The log line left by an attempt to send without a connection. Outline uses it to tell bound
// entries from plain ones.
const QString kNotConnected = u"Error not connected..."_s;
// Entries of the shipped menu.xml, one per category.
const QString kServerEntry = u"Welcome to the server. Play fair and have fun!"_s;
// Starts in lower case because the player's name is put in front: " Viper-1 watch your language."
const QString kWarningEntry = u"watch your language."_s;
const QString kKickEntry = u"Team killing"_s;
const QString kBanEntry = u"Cheating"_s;

// The listing of the simulator's small fixed roster.
const QByteArray kPlayerList =
    "Id:  0 - [KRV] Sgt Pepper is remote ip: 203.0.113.5:56036 ->\n"
    "         CD-key hash: 0ceccae0be0de2e33147d89b5c0f2233 \n"
    "Id:  7 -  Viper-1 is remote ip: 198.51.100.7:49152 ->\n"
    "         CD-key hash: 2a2b2c2d2e2f30313233343536373839 \n"
    "Id: 12 -  Hawk is local. is an AI bot.\n"
    "Id: 23 - =DOG= Ghost Rider is remote ip: 203.0.113.9:1024\n";

// Holds a separator (caption "-") and an escaped ampersand besides plain entries. `extra` lands
// behind the fourth category, still inside the root element.
QByteArray FourCategories(const QByteArray& extra = {}) {
  return "<MENU>"
         "<ENTRY CAPTION=\"Messages\"><ENTRY CAPTION=\"Restart soon\"/><ENTRY CAPTION=\"-\"/>"
         "<ENTRY CAPTION=\"Rock &amp; roll\"/></ENTRY>"
         "<ENTRY CAPTION=\"Warnings\"><ENTRY CAPTION=\"Stop camping\"/></ENTRY>"
         "<ENTRY CAPTION=\"Kicks\"><ENTRY CAPTION=\"Team killing\"/></ENTRY>"
         "<ENTRY CAPTION=\"Bans\"><ENTRY CAPTION=\"Cheating\"/></ENTRY>"_ba +
         extra + "</MENU>"_ba;
}

// What Outline writes for FourCategories(): two blanks for each level, "-" for a separator, "
// =bound" behind an entry that tries to send. "Rock &amp; roll" becomes "Rock & roll" when the XML
// is read, and the menu holds it with "&&" because Qt takes a single & as the mark of a shortcut
// key.
const QStringList kFourOutline = {
    u"Messages"_s, u"  Restart soon =bound"_s, u"  -"_s,   u"  Rock && roll =bound"_s,
    u"Warnings"_s, u"  Stop camping =bound"_s, u"Kicks"_s, u"  Team killing =bound"_s,
    u"Bans"_s,     u"  Cheating =bound"_s,
};

// The popup as an indented outline. Every plain entry is chosen while disconnected: an entry
// bound to a handler tries to send ("Error not connected..."), any other does nothing.
void Outline(TAppFixture& app, QMenu* menu, int depth, QStringList* lines) {
  // The program has to be disconnected while this runs: with a connection the triggers below would
  // really send, and the log line that marks a bound entry would not appear.
  for (QAction* action : menu->actions()) {
    const QString indent(2 * depth, u' ');
    if (action->isSeparator()) {
      lines->append(indent + u'-');
      continue;
    }
    // As the menu holds it: "&&" shows one '&'.
    const QString caption = action->text();
    // An entry with a submenu is listed by its caption and descended into, but not triggered.
    if (QMenu* submenu = action->menu()) {
      lines->append(indent + caption);
      Outline(app, submenu, depth + 1, lines);
      continue;
    }
    // Limits the search to what this one trigger logs; an earlier entry's line would otherwise
    // mark all later ones as bound.
    const qsizetype mark = app.Log().size();
    action->trigger();
    const bool bound = app.LogSince(mark).contains(kNotConnected);
    lines->append(indent + caption + (bound ? u" =bound"_s : QString()));
  }
}

// Finds an entry directly below a category, given by its position from 0 (1 is the warnings, 2 the
// kicks, 3 the bans). Returns null if the category is missing, has no submenu or lacks that
// caption.
QAction* Entry(QMenu* menu, int category, const QString& caption) {
  const QList<QAction*> categories = menu->actions();
  if (category >= categories.size() || !categories[category]->menu()) return nullptr;
  for (QAction* action : categories[category]->menu()->actions())
    if (action->text() == caption) return action;
  return nullptr;
}

}  // namespace

// Tests that need no server leave m_sim empty and work with the program alone, and the two that
// build menus from their own XML use a local program instead of m_app. Helpers that read m_sim
// therefore need StartBoth first.
class TMenuTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TInProcessSim> m_sim;
  // Declared after m_sim, so that it is destroyed before it, the same order as in cleanup().
  std::unique_ptr<TAppFixture> m_app;

  TPlayersTab* Players() const { return m_app->Find<TPlayersTab>("PlayerTabSheet"); }
  TListBox* List() const { return m_app->Find<TListBox>("PlayersListBox"); }
  QMenu* Menu() const { return m_app->Find<QMenu>("mainMenu"); }

  // The program logged in to a server with the small fixed roster, its list filled.
  bool StartBoth(int pauseMs) {
    m_sim = std::make_unique<TInProcessSim>();
    if (!m_sim->Start()) return false;
    m_app = std::make_unique<TAppFixture>();
    m_app->Start();
    // Sets the time between the announcement and the kick or ban, so that a test can make it short
    // or leave itself room to act.
    Players()->SetKickPause(pauseMs);
    return m_app->LogIn(m_sim->Port(), u"password"_s) && Refresh(4);
  }

  // True once no command is waiting for its reply.
  bool Idle() const { return m_app->mainForm->ClientSocket1().PendingCommands() == 0; }

  // Asks for the player list and waits until it shows `rows` rows.
  bool Refresh(int rows) {
    m_app->Click("RefreshPlayersButton");
    // The row count alone is not enough: when four rows are already shown, Refresh(4) would return
    // before the new listing arrived. Waiting for the pending commands to finish closes that gap.
    return QTest::qWaitFor([&] { return Idle() && List()->Count() == rows; }, 10000);
  }

  void Select(const QString& start) {
    for (int row = 0; row < List()->Count(); ++row)
      if (List()->Row(row).startsWith(start)) return List()->SetItemIndex(row);
    QFAIL(qPrintable(u"no row starts with "_s + start));
  }

  // What the window shows, as opposed to HasPlayer, which asks the simulator's own roster. The
  // padded ID keeps players apart: "Id:  7" does not match a row that starts with "Id: 17".
  bool ListHolds(const QString& start) const {
    for (const QString& row : List()->Rows().Rows())
      if (row.startsWith(start)) return true;
    return false;
  }

  bool HasPlayer(int id) const {
    for (const Sim::TSimPlayer& player : m_sim->Game().Players())
      if (player.id == id) return true;
    return false;
  }

  // Someone else takes a player's slot: same ID, another name and key hash.
  void ReplacePlayer(int id, const QByteArray& name, const QByteArray& keyHash) {
    // Works on a copy and hands the whole roster back; the change takes effect with SetPlayers. An
    // ID that is not found leaves the roster as it was. The program learns of the change with its
    // next listing.
    QList<Sim::TSimPlayer> roster = m_sim->Game().Players();
    for (Sim::TSimPlayer& player : roster) {
      if (player.id != id) continue;
      player.name = name;
      player.keyHash = keyHash;
    }
    m_sim->Game().SetPlayers(roster);
  }

  bool KeyBanned(const QByteArray& keyHash) const {
    for (const Sim::TSimBan& ban : m_sim->Game().Bans())
      if (ban.key == keyHash) return true;
    return false;
  }

  // Compares the start of the line, so a command is found by its name whatever its arguments are.
  bool Received(const QString& prefix) const {
    for (const QString& line : m_sim->Received())
      if (line.startsWith(prefix)) return true;
    return false;
  }

 private Q_SLOTS:
  void cleanup() {
    // The program goes first, while the server it is connected to still exists.
    m_app.reset();
    m_sim.reset();
  }

  void MenuFiles_data() {
    QTest::addColumn<QByteArray>("xml");  // null: no menu.xml at all
    QTest::addColumn<bool>("runs");
    QTest::addColumn<QStringList>("outline");
    QTest::addColumn<QString>("error");  // the start of the error box's text; %1 is the path

    QTest::newRow("four categories") << FourCategories() << true << kFourOutline << QString();
    // Only entries directly below a category are bound, and only if they have no submenu: "Plain"
    // is, while "No camping", "Really" and "w2" are not. "K" and "B" have no children but still
    // count as categories, so four are found and no error is shown.
    QTest::newRow("deeper levels")
        << "<MENU><ENTRY CAPTION=\"Messages\"><ENTRY CAPTION=\"Rules\">"
           "<ENTRY CAPTION=\"No camping\"><ENTRY CAPTION=\"Really\"/></ENTRY></ENTRY>"
           "<ENTRY CAPTION=\"Plain\"/></ENTRY>"
           "<ENTRY CAPTION=\"W\"><ENTRY CAPTION=\"w\"><ENTRY CAPTION=\"w2\"/></ENTRY></ENTRY>"
           "<ENTRY CAPTION=\"K\"/><ENTRY CAPTION=\"B\"/></MENU>"_ba
        << true
        << QStringList{u"Messages"_s,
                       u"  Rules"_s,
                       u"    No camping"_s,
                       u"      Really"_s,
                       u"  Plain =bound"_s,
                       u"W"_s,
                       u"  w"_s,
                       u"    w2"_s,
                       u"K"_s,
                       u"B"_s}
        << QString();
    // A fifth category is built like the others, but its entries are bound to nothing.
    QTest::newRow("fifth category")
        << FourCategories("<ENTRY CAPTION=\"Links\"><ENTRY CAPTION=\"www\"/></ENTRY>"_ba) << true
        << kFourOutline + QStringList{u"Links"_s, u"  www"_s} << QString();
    // XML names are case-sensitive: "entry" is no ENTRY, so it is skipped together with the ENTRY
    // inside it, and without an error.
    QTest::newRow("lower-case entry")
        << FourCategories("<entry CAPTION=\"x\"><ENTRY CAPTION=\"y\"/></entry>"_ba) << true
        << kFourOutline << QString();
    // Building stops there; nothing built is bound.
    QTest::newRow("caption as a child element")
        << "<MENU>\n<ENTRY CAPTION=\"Messages\">\n<ENTRY CAPTION=\"a\"/>\n</ENTRY>\n"
           "<ENTRY><CAPTION>Warnings</CAPTION><ENTRY CAPTION=\"b\"/></ENTRY>\n"
           "<ENTRY CAPTION=\"K\"/><ENTRY CAPTION=\"B\"/></MENU>"_ba
        << true << QStringList{u"Messages"_s, u"  a"_s}
        << u"An ENTRY element in %1 has no CAPTION attribute (line 5)."_s;
    // Unlike a missing caption, a missing category does not stop the binding: the three that exist
    // work, and the error box comes on top.
    QTest::newRow("three categories")
        << "<MENU><ENTRY CAPTION=\"M\"><ENTRY CAPTION=\"m\"/></ENTRY>"
           "<ENTRY CAPTION=\"W\"><ENTRY CAPTION=\"w\"/></ENTRY>"
           "<ENTRY CAPTION=\"K\"><ENTRY CAPTION=\"k\"/></ENTRY></MENU>"_ba
        << true
        << QStringList{u"M"_s, u"  m =bound"_s, u"W"_s, u"  w =bound"_s, u"K"_s, u"  k =bound"_s}
        << u"%1 has 3 top-level entries; the message menu needs four: server messages, player "
           u"warnings, kick reasons and ban reasons."_s;
    // Nothing is taken from the file, which leaves the program's own entries in the menu.
    QTest::newRow("root of another name")
        << "<Menu><ENTRY CAPTION=\"M\"/></Menu>"_ba << true << QStringList()
        << u"The root element of %1 is Menu, not MENU."_s;
    // The expected text ends after the line number, since the rest is the XML parser's own
    // wording.
    QTest::newRow("not XML") << "Restart soon\nStop camping\n"_ba << true << QStringList()
                             << u"%1 is not a valid XML file (line 1, "_s;
    // The one case in which the program does not go on. The null QByteArray makes the test delete
    // the file, and the text has no %1 because it names no path.
    QTest::newRow("no file") << QByteArray() << false << QStringList() << u"Menu file not found."_s;
  }

  void MenuFiles() {
    QFETCH(QByteArray, xml);
    QFETCH(bool, runs);
    QFETCH(QStringList, outline);
    QFETCH(QString, error);
    TAppFixture app;
    const QString path = app.ProgramFile(u"menu.xml"_s);
    if (xml.isNull()) {
      // The fixture comes with a menu.xml in its program folder, so a missing file has to be made
      // by removing it.
      QVERIFY(QFile::remove(path));
    } else {
      WriteFile(path, xml);
    }
    app.Start();
    if (!runs) {
      // The box, then the end: the main window was never shown.
      QVERIFY(!app.mainForm);
      QCOMPARE(app.dialogs.errors, QStringList{error});
      return;
    }
    QVERIFY(app.mainForm);
    if (error.isEmpty()) {
      QCOMPARE(app.dialogs.errors, QStringList());
    } else {
      QCOMPARE(app.dialogs.errors.size(), 1);
      const QString shown = app.dialogs.errors.first();
      // Compares the start, with the absolute path filled in for %1, and the closing full stop.
      // What lies between may be the parser's message.
      QVERIFY2(shown.startsWith(
                   error.arg(QDir(app.programDir.path()).absoluteFilePath(u"menu.xml"_s))) &&
                   shown.endsWith(u'.'),
               qPrintable(shown));
    }
    QMenu* menu = app.Find<QMenu>("mainMenu");
    QVERIFY(menu);
    // With this policy Qt emits a signal for a right click instead of handling it in the widget,
    // which is what lets the program open its own menu.
    QCOMPARE(app.Find<TListBox>("PlayersListBox")->contextMenuPolicy(), Qt::CustomContextMenu);
    QStringList lines;
    Outline(app, menu, 0, &lines);
    // The file's entries, then the program's own: a separator and "Player History".
    QCOMPARE(lines, (outline + QStringList{u"-"_s, u"Player History"_s}));
  }

  void DeepNestingIsCut() {
    // Far deeper than a menu needs: code that called itself once for each level of the file could
    // run out of stack.
    constexpr int kDepth = 100000;
    // Cuts off "</MENU>", which is seven characters, so the nested entries become a fifth category
    // inside the root.
    QByteArray xml = FourCategories().chopped(7);
    // A level takes 23 bytes to open and 8 to close, 31 in all; 40 leaves room for the closing
    // root tag, so the buffer does not have to grow in the loops.
    xml.reserve(xml.size() + kDepth * 40);
    for (int i = 0; i < kDepth; ++i) xml += "<ENTRY CAPTION=\"level\">";
    for (int i = 0; i < kDepth; ++i) xml += "</ENTRY>";
    xml += "</MENU>";
    TAppFixture app;
    WriteFile(app.ProgramFile(u"menu.xml"_s), xml);
    app.Start();
    QVERIFY(app.mainForm);
    QCOMPARE(app.dialogs.errors, QStringList());
    // The top-level entry counts as level 1.
    int depth = 1;
    // Index 4 is the entry behind the four categories. value() gives null instead of asserting if
    // there is none.
    QAction* level = app.Find<QMenu>("mainMenu")->actions().value(4);
    QVERIFY(level);
    // Follows the single child of each level down to the entry without a submenu, where the cut
    // was made.
    while (level->menu()) {
      QCOMPARE(level->menu()->actions().size(), 1);
      level = level->menu()->actions().first();
      ++depth;
    }
    // The deepest level kept is an ordinary entry with its caption, not an empty submenu.
    QCOMPARE(level->text(), u"level"_s);
    QCOMPARE(depth, TPlayersTab::kMaxMenuDepth);
    // And it goes away again without trouble.
    app.mainForm.reset();
  }

  void CategoriesNeedASelectedPlayer() {
    m_app = std::make_unique<TAppFixture>();
    m_app->Start();
    // Hands the listing straight to the router as if the server had sent it, so the list fills
    // without a connection.
    m_app->mainForm->Router().Route(TReply{0, Rcon::kListPlayers, kPlayerList});
    QCOMPARE(List()->Count(), 4);
    m_app->mainForm->show();
    // The clicks below need the rows' real positions on the screen, so the window has to be up
    // first.
    QVERIFY(QTest::qWaitForWindowExposed(m_app->mainForm.get()));
    QWidget* viewport = List()->viewport();
    const auto enabled = [&] {
      // Six states in menu order: the four categories, the separator and "Player History".
      QList<bool> states;
      for (QAction* action : Menu()->actions()) states.append(action->isEnabled());
      return states;
    };

    // As the platform does it: the press, the context menu request, the release.
    const auto rightClick = [viewport](const QPoint& position) {
      // Sent by hand because a simulated mouse press does not bring a context menu request with
      // it; that event normally comes from the platform.
      QTest::mousePress(viewport, Qt::RightButton, {}, position);
      QContextMenuEvent request(QContextMenuEvent::Mouse, position,
                                viewport->mapToGlobal(position));
      QApplication::sendEvent(viewport, &request);
      QTest::mouseRelease(viewport, Qt::RightButton, {}, position);
    };

    // A right click on a row selects it and opens the menu with every category.
    rightClick(List()->visualRect(List()->Rows().index(1)).center());
    QTRY_VERIFY(Menu()->isVisible());
    QCOMPARE(List()->ItemIndex(), 1);
    QCOMPARE(enabled(), (QList<bool>{true, true, true, true, true, true}));
    Menu()->hide();

    // Below the last row: nothing selected, only the server messages.
    rightClick(QPoint(5, viewport->height() - 2));
    // The point is two pixels above the lower edge, beneath the four rows. The click has to drop
    // the selection left by the first one, or the categories would act on a player who was not
    // clicked.
    QTRY_VERIFY(Menu()->isVisible());
    QCOMPARE(List()->ItemIndex(), -1);
    // The separator and "Player History" are switched off along with the three categories that
    // need a player.
    QCOMPARE(enabled(), (QList<bool>{true, false, false, false, false, false}));
    Menu()->hide();
  }

  void Handlers_data() {
    QTest::addColumn<int>("category");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("punkBuster");
    QTest::addColumn<QStringList>("received");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<bool>("leaves");  // player 7 leaves the server and the list
    QTest::addColumn<bool>("banned");  // player 7's key is on the ban list

    // Ends with the opening quote and the colour mark; the data rows add the text and the closing
    // quote.
    const QString say = u"exec game.sayAll \"|ccc| "_s;
    // Viper-1 in slot 7 has no clan tag, so the name as the row gives it starts with a blank.
    for (const bool punkBuster : {false, true}) {
      const char* option = punkBuster ? "anti-cheat on" : "anti-cheat off";
      QTest::addRow("server message, %s", option)
          << 0 << kServerEntry << punkBuster << QStringList{say + kServerEntry + u'"'}
          << QStringList{kServerEntry} << false << false;
      QTest::addRow("player warning, %s", option)
          << 1 << kWarningEntry << punkBuster
          << QStringList{say + u" Viper-1 "_s + kWarningEntry + u'"'}
          << QStringList{u" Viper-1 "_s + kWarningEntry} << false << false;
      // A ban sends the same command with the option on or off. The blank of the name and the
      // padding of the ID are both kept: "Banning  Viper-1", "banplayerkey  7".
      QTest::addRow("ban reason, %s", option)
          << 3 << kBanEntry << punkBuster
          << QStringList{say + u"Banning  Viper-1 for Cheating\""_s,
                         u"exec admin.banplayerkey  7 perm"_s}
          << QStringList{u"Player ID  7 has been permanently banned..."_s} << true << true;
    }
    // The kick is where the option matters, so it has a data row for each setting.
    QTest::newRow("kick reason, anti-cheat off")
        << 2 << kKickEntry << false
        << QStringList{say + u"Kicking  Viper-1 for Team killing\""_s,
                       u"exec admin.kickplayer  7"_s}
        << QStringList{u"Player ID  7 has been kicked..."_s} << true << false;
    // The anti-cheat command counts slots from one, so ID 7 is sent as 8, and it carries the
    // reason as well. The log line is the same for both kinds of kick.
    QTest::newRow("kick reason, anti-cheat on")
        << 2 << kKickEntry << true
        << QStringList{say + u"Kicking  Viper-1 for Team killing\""_s,
                       u"exec PB_SV_Kick 8 0 for Team killing"_s}
        << QStringList{u"Player ID  7 has been kicked..."_s} << true << false;
  }

  void Handlers() {
    QFETCH(int, category);
    QFETCH(QString, entry);
    QFETCH(bool, punkBuster);
    QFETCH(QStringList, received);
    QFETCH(QStringList, log);
    QFETCH(bool, leaves);
    QFETCH(bool, banned);
    constexpr int kPauseMs = 50;
    QVERIFY(StartBoth(kPauseMs));
    QVERIFY(m_app->mainForm->Settings().SetFlag(TAppSetting::PunkbusterKicks, punkBuster));
    Select(u"Id:  7"_s);
    QAction* action = Entry(Menu(), category, entry);
    QVERIFY(action);
    // Drops the login and listing commands of StartBoth, so that the comparison below covers the
    // entry's commands alone.
    m_sim->ClearReceived();
    const qsizetype mark = m_app->Log().size();
    action->trigger();
    // Waiting for the count alone could end before the last reply has been handled; Idle() covers
    // that.
    QVERIFY(QTest::qWaitFor([&] { return m_sim->Received().size() >= received.size() && Idle(); }));
    // Nothing more follows once the pause is long over.
    QTest::qWait(4 * kPauseMs);
    QVERIFY(Idle());
    QCOMPARE(m_sim->Received(), received);
    QCOMPARE(m_app->LogSince(mark), log);
    QCOMPARE(HasPlayer(7), !leaves);
    QCOMPARE(ListHolds(u"Id:  7"_s), !leaves);
    // The simulator notes these kicks separately, which shows that it understood the command and
    // did not merely receive it.
    QCOMPARE(m_sim->Game().PunkBusterKicks().size(),
             received.last().contains(u"PB_SV_Kick"_s) ? 1 : 0);
    // The key of Viper-1, the player in slot 7.
    QCOMPARE(KeyBanned("2a2b2c2d2e2f30313233343536373839"), banned);
  }

  void NotConnectedSendsNothingMore() {
    m_app = std::make_unique<TAppFixture>();
    m_app->Start();
    Players()->SetKickPause(20);
    m_app->mainForm->Router().Route(TReply{0, Rcon::kListPlayers, kPlayerList});
    Select(u"Id:  7"_s);
    const qsizetype mark = m_app->Log().size();
    Entry(Menu(), 2, kKickEntry)->trigger();
    // Five times the pause: a kick sent in spite of the failed announcement would have logged a
    // second line by now.
    QTest::qWait(100);
    QCOMPARE(m_app->LogSince(mark), QStringList{kNotConnected});
    // Nobody was kicked, so the row has to stay.
    QVERIFY(ListHolds(u"Id:  7"_s));
  }

  // The window lives through the pause: a listing is asked for, arrives and is painted, and
  // the selection moves; the kick then still goes to the player chosen.
  void PauseKeepsTheWindowLiveAndThePlayerFixed() {
    // Long enough for a listing to be asked for, answered and painted before the kick is due.
    constexpr int kPauseMs = 1500;
    QVERIFY(StartBoth(kPauseMs));
    m_app->mainForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_app->mainForm.get()));
    int paints = 0;
    // Counts paint events as they pass. Returning false lets them go on to the viewport, so the
    // list is still drawn.
    struct TPaintCounter : QObject {
      int* count;
      explicit TPaintCounter(int* c) : count(c) {}
      bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++*count;
        return false;
      }
    } counter(&paints);
    List()->viewport()->installEventFilter(&counter);

    Select(u"Id:  7"_s);
    m_sim->ClearReceived();
    const qsizetype mark = m_app->Log().size();
    QElapsedTimer clock;
    clock.start();
    Entry(Menu(), 2, kKickEntry)->trigger();
    // Reset after the trigger, so that paints from before the pause do not count.
    paints = 0;
    QVERIFY(Refresh(4));
    QVERIFY(QTest::qWaitFor([&] { return paints > 0; }, 1000));
    // A handler that blocked during its pause would hold the listing back until this limit had
    // passed.
    QVERIFY2(clock.elapsed() < kPauseMs, "the listing came only after the pause");
    QVERIFY(!Received(Rcon::kKickPlayer));
    // The new listing clears the selection. The kick must therefore rest on the player noted when
    // the entry was chosen, not on the current row.
    QCOMPARE(List()->ItemIndex(), -1);
    // Selects somebody else, who would be hit if the handler looked at the selection when the
    // pause ends.
    Select(u"Id:  0"_s);
    // The option is read when the kick goes out.
    QVERIFY(m_app->mainForm->Settings().SetFlag(TAppSetting::PunkbusterKicks, true));

    QVERIFY(QTest::qWaitFor([&] { return !HasPlayer(7); }, 5000));
    // The lower bound: the kick did not go out early.
    QVERIFY(clock.elapsed() >= kPauseMs);
    // The listing stands between announcement and kick, which proves that it was sent during the
    // pause. The last line is the anti-cheat form because the option was switched on after the
    // entry had been chosen.
    QCOMPARE(m_sim->Received(),
             (QStringList{u"exec game.sayAll \"|ccc| Kicking  Viper-1 for Team killing\""_s,
                          Rcon::kListPlayers, u"exec PB_SV_Kick 8 0 for Team killing"_s}));
    QCOMPARE(m_app->LogSince(mark),
             (QStringList{u"Refreshing player list..."_s, u"Player ID  7 has been kicked..."_s}));
    QVERIFY(!ListHolds(u"Id:  7"_s));
    QVERIFY(HasPlayer(0));
    // The selection that moved meanwhile stays where the user put it.
    QVERIFY(List()->ItemIndex() >= 0);
    QVERIFY(List()->Row(List()->ItemIndex()).startsWith(u"Id:  0"_s));
  }

  void SomeoneElseInTheSlotIsLeftAlone() {
    // Has to outlast the change of players and the listing below; otherwise the ban would go out
    // while the list still shows Viper-1.
    constexpr int kPauseMs = 800;
    QVERIFY(StartBoth(kPauseMs));
    Select(u"Id:  7"_s);
    m_sim->ClearReceived();
    const qsizetype mark = m_app->Log().size();
    Entry(Menu(), 3, kBanEntry)->trigger();
    // Viper-1 leaves and a newcomer takes slot 7 before the ban goes out.
    ReplacePlayer(7, "Newcomer", "99999999999999999999999999999999");
    // The program finds out about the newcomer through this listing. The handler sends no query of
    // its own, as the received commands below show: the one listing there is this one.
    QVERIFY(Refresh(4));
    QVERIFY(QTest::qWaitFor(
        [&] { return m_app->Log().contains(u"Player ID  7 has changed, nothing sent..."_s); },
        5000));
    // Gives a ban sent by mistake time to reach the simulator before its commands are compared.
    QTest::qWait(100);
    QCOMPARE(m_sim->Received(),
             (QStringList{u"exec game.sayAll \"|ccc| Banning  Viper-1 for Cheating\""_s,
                          Rcon::kListPlayers}));
    QCOMPARE(m_app->LogSince(mark), (QStringList{u"Refreshing player list..."_s,
                                                 u"Player ID  7 has changed, nothing sent..."_s}));
    QVERIFY(HasPlayer(7));
    QVERIFY(ListHolds(u"Id:  7 -  Newcomer"_s));
    // The ban list keeps its three entries, so neither the old player's key nor the newcomer's was
    // added.
    QCOMPARE(int(m_sim->Game().Bans().size()), 3);
  }
};

QTEST_MAIN(TMenuTest)
#include "tst_menu.moc"
