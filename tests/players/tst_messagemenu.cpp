/*
 * Runs menu XML through ParseMessageMenu and LoadMessageMenu, compares the tree with an indented
 * text outline, then checks what a chosen entry sends. The first four top-level entries give their
 * direct children a category by position. MenuAction turns category, caption, colour prefix and
 * player name into a chat command, a log line and a follow-up; FollowUpCommand turns that
 * follow-up, the player's ID text and the reason into the second command. Expected texts are
 * written out in full, so a changed word or blank in a command fails a row.
 */
#include "players/messagemenu.h"
#include "rcon/protocol.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Each mark starts with a blank so that Outline can append it straight to the caption; an item
// without a category gets nothing at all.
QString CategoryMark(TMenuCategory category) {
  switch (category) {
    case TMenuCategory::None:
      return QString();
    case TMenuCategory::ServerMessage:
      return u" =server"_s;
    case TMenuCategory::PlayerWarning:
      return u" =warn"_s;
    case TMenuCategory::KickReason:
      return u" =kick"_s;
    case TMenuCategory::BanReason:
      return u" =ban"_s;
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new category is not handled.
  return QString();
}

// The menu as an indented outline: two blanks per level, then the caption and the handler.
QStringList Outline(const TMessageMenu& menu) {
  // Lines come in the order the items are stored, so comparing outlines also checks that the
  // parser stores them in document order.
  QStringList lines;
  for (const TMenuItem& item : menu.items) {
    int depth = 0;
    // Climbs from parent to parent until the -1 of a top-level entry, so depth is the number of
    // ancestors: 0 for "Messages", 1 for the entries directly under it.
    for (int parent = item.parent; parent >= 0; parent = menu.items[parent].parent) ++depth;
    lines.append(QString(2 * depth, u' ') + item.caption + CategoryMark(item.category));
  }
  return lines;
}

QByteArray FourCategories(const QByteArray& extra = {}) {
  return "<MENU>"
         "<ENTRY CAPTION=\"Messages\"><ENTRY CAPTION=\"Server restarts soon\"/></ENTRY>"
         "<ENTRY CAPTION=\"Warnings\"><ENTRY CAPTION=\"Stop camping\"/></ENTRY>"
         "<ENTRY CAPTION=\"Kicks\"><ENTRY CAPTION=\"Team killing\"/></ENTRY>"
         "<ENTRY CAPTION=\"Bans\"><ENTRY CAPTION=\"Cheating\"/></ENTRY>"_ba +
         extra + "</MENU>"_ba;
}

// What FourCategories() gives without extra nodes. Rows whose extra nodes must be ignored expect
// exactly this; the fifth category appends to it.
const QStringList kFourOutline = {
    u"Messages"_s, u"  Server restarts soon =server"_s, u"Warnings"_s, u"  Stop camping =warn"_s,
    u"Kicks"_s,    u"  Team killing =kick"_s,           u"Bans"_s,     u"  Cheating =ban"_s,
};

}  // namespace

class TTestMessageMenu : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The outline is expected for failed loads too: it is empty when the XML is malformed or the
  // root is wrong, but holds the items built so far when a caption or a category is lacking.
  void Parse_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<QStringList>("outline");
    QTest::addColumn<QString>("error");  // the parser's own words follow where it stops

    QTest::newRow("four categories") << FourCategories() << true << kFourOutline << QString();
    // The byte E9 is an e acute only in the declared encoding, so the declaration has to be
    // followed. Text, ID and VISIBLE elements are passed over, and an ENTRY inside OTHER is not
    // picked up, as its parent is neither the root nor an ENTRY.
    QTest::newRow("declaration, comments, text and other nodes")
        << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!-- menu -->\n"
           "<MENU version=\"2\">text<ENTRY CAPTION=\"Messages\" VISIBLE=\"0\"><ID>3</ID>"
           "<ENTRY CAPTION=\"Caf\xE9 &amp; &#233; &quot;x&quot;\"><VISIBLE>1</VISIBLE></ENTRY>"
           "</ENTRY><OTHER><ENTRY CAPTION=\"inside another element\"/></OTHER>"
           "<ENTRY CAPTION=\"W\"/><ENTRY CAPTION=\"K\"/><ENTRY CAPTION=\"B\"/></MENU>"_ba
        << true
        << QStringList{u"Messages"_s, u"  Caf\u00E9 & \u00E9 \"x\" =server"_s, u"W"_s, u"K"_s,
                       u"B"_s}
        << QString();
    // Only direct children of a category get its handler: "Rules" has it although it has entries
    // of its own, "No camping" and "Really" do not. The separator "-" gets none. The empty caption
    // does, and shows as three blanks before "=server": two of indentation and one from the mark.
    QTest::newRow("deeper levels")
        << "<MENU><ENTRY CAPTION=\"Messages\"><ENTRY CAPTION=\"Rules\">"
           "<ENTRY CAPTION=\"No camping\"><ENTRY CAPTION=\"Really\"/></ENTRY></ENTRY>"
           "<ENTRY CAPTION=\"-\"/><ENTRY CAPTION=\"\"/></ENTRY>"
           "<ENTRY CAPTION=\"W\"/><ENTRY CAPTION=\"K\"/><ENTRY CAPTION=\"B\"/></MENU>"_ba
        << true
        << QStringList{u"Messages"_s,
                       u"  Rules =server"_s,
                       u"    No camping"_s,
                       u"      Really"_s,
                       u"  -"_s,
                       u"   =server"_s,
                       u"W"_s,
                       u"K"_s,
                       u"B"_s}
        << QString();
    // Loaded as part of the tree, but "www" has no handler, because only the first four top-level
    // entries stand for a category.
    QTest::newRow("fifth category")
        << FourCategories("<ENTRY CAPTION=\"Links\"><ENTRY CAPTION=\"www\"/></ENTRY>"_ba) << true
        << kFourOutline + QStringList{u"Links"_s, u"  www"_s} << QString();
    // Element names are case-sensitive, and an element that is passed over takes its content with
    // it: "y" is missing as well.
    QTest::newRow("lower-case entry")
        << FourCategories("<entry CAPTION=\"x\"><ENTRY CAPTION=\"y\"/></entry>"_ba) << true
        << kFourOutline << QString();
    // The prefix is declared, so the XML is well-formed; the full name with its prefix is not
    // ENTRY, and the element is ignored.
    QTest::newRow("prefixed entry")
        << FourCategories("<x:ENTRY xmlns:x=\"urn:x\" CAPTION=\"x\"/>"_ba) << true << kFourOutline
        << QString();
    // An attribute in the wrong case counts as missing, and that fails the load instead of
    // skipping the entry: "c" is never reached.
    QTest::newRow("lower-case caption attribute")
        << "<MENU><ENTRY CAPTION=\"Messages\"><ENTRY CAPTION=\"a\"/><ENTRY caption=\"b\"/>"
           "<ENTRY CAPTION=\"c\"/></ENTRY></MENU>"_ba
        << false << QStringList{u"Messages"_s, u"  a"_s}
        << u"An ENTRY element in menu.xml has no CAPTION attribute (line 1)"_s;
    // Building stops at the entry; what came before stays, and nothing is bound.
    QTest::newRow("caption as a child element")
        << "<MENU>\n<ENTRY CAPTION=\"Messages\">\n<ENTRY CAPTION=\"a\"/>\n</ENTRY>\n"
           "<ENTRY><CAPTION>Warnings</CAPTION><ENTRY CAPTION=\"b\"/></ENTRY>\n"
           "<ENTRY CAPTION=\"K\"/><ENTRY CAPTION=\"B\"/></MENU>"_ba
        << false << QStringList{u"Messages"_s, u"  a"_s}
        << u"An ENTRY element in menu.xml has no CAPTION attribute (line 5)"_s;
    // The categories are bound before their number is found too small, so the three that exist
    // keep their marks even though the load fails.
    QTest::newRow("three categories")
        << "<MENU><ENTRY CAPTION=\"M\"><ENTRY CAPTION=\"m\"/></ENTRY>"
           "<ENTRY CAPTION=\"W\"><ENTRY CAPTION=\"w\"/></ENTRY>"
           "<ENTRY CAPTION=\"K\"><ENTRY CAPTION=\"k\"/></ENTRY></MENU>"_ba
        << false
        << QStringList{u"M"_s, u"  m =server"_s, u"W"_s, u"  w =warn"_s, u"K"_s, u"  k =kick"_s}
        << u"menu.xml has 3 top-level entries; the message menu needs four: server messages, "
           u"player warnings, kick reasons and ban reasons"_s;
    // Well-formed and with the right root, so the complaint is about the number of entries and not
    // about the XML.
    QTest::newRow("no entries") << "<MENU/>"_ba << false << QStringList()
                                << u"menu.xml has 0 top-level entries; the message menu needs "
                                   u"four: server messages, player warnings, kick reasons and "
                                   u"ban reasons"_s;
    // The root's name is case-sensitive as well, and nothing below a wrong root is built.
    QTest::newRow("root of another name")
        << "<Menu><ENTRY CAPTION=\"M\"/></Menu>"_ba << false << QStringList()
        << u"The root element of menu.xml is Menu, not MENU"_s;
    // Text before any root element is already the fault, so the first line is named although there
    // are two.
    QTest::newRow("not XML") << "Server restarts soon\nStop camping\n"_ba << false << QStringList()
                             << u"menu.xml is not a valid XML file (line 1, "_s;
    // An empty file counts as malformed XML, not as a menu with 0 entries.
    QTest::newRow("empty file") << QByteArray() << false << QStringList()
                                << u"menu.xml is not a valid XML file (line 1, "_s;
    // A fault after good entries still leaves the menu empty: the file is judged as a whole.
    QTest::newRow("broken at the end")
        << FourCategories().replace("</MENU>", "</MENU") << false << QStringList()
        << u"menu.xml is not a valid XML file (line 1, "_s;
  }

  void Parse() {
    QFETCH(QByteArray, xml);
    QFETCH(bool, loaded);
    QFETCH(QStringList, outline);
    QFETCH(QString, error);
    TMessageMenu menu;
    QString reported;
    const TMenuLoad result = ParseMessageMenu(xml, u"menu.xml"_s, &menu, &reported);
    // Compared before the result, so that what a failed load leaves behind is checked too.
    QCOMPARE(Outline(menu), outline);
    QCOMPARE(result, loaded ? TMenuLoad::Loaded : TMenuLoad::Failed);
    if (loaded) {
      QVERIFY(reported.isEmpty());
    } else {
      // The row gives only the beginning, since the parser's wording may follow it; the message
      // must not end in a full stop.
      QVERIFY2(reported.startsWith(error) && !reported.endsWith(u'.'), qPrintable(reported));
    }
    // The tree and the top-level list agree.
    for (const int top : menu.topLevel) QCOMPARE(menu.items[top].parent, -1);
    // Both directions of the links have to agree, and a parent is stored before its children. With
    // indexes falling on the way up, a climb along the parents has to end.
    for (qsizetype i = 0; i < menu.items.size(); ++i) {
      for (const int child : menu.items[i].children) {
        QVERIFY(child > i);
        QCOMPARE(menu.items[child].parent, int(i));
      }
    }
  }

  // A chain of entries this deep would be likely to exhaust the stack if parsing, copying or
  // destroying a menu took a recursive call per level.
  void DeepNesting() {
    constexpr int kDepth = 100000;
    // Cuts off the seven characters of "</MENU>", leaving the root open for the chain, which
    // becomes the fifth top-level entry.
    QByteArray xml = FourCategories().chopped(7);
    // A level takes 31 characters, 23 to open and 8 to close, so 40 leaves room and the text does
    // not have to grow in the loops.
    xml.reserve(xml.size() + kDepth * 40);
    for (int i = 0; i < kDepth; ++i) xml += "<ENTRY CAPTION=\"level\">";
    for (int i = 0; i < kDepth; ++i) xml += "</ENTRY>";
    xml += "</MENU>";
    TMessageMenu menu;
    QString error;
    QCOMPARE(ParseMessageMenu(xml, u"menu.xml"_s, &menu, &error), TMenuLoad::Loaded);
    QCOMPARE(menu.items.size(), 8 + kDepth);
    QCOMPARE(menu.topLevel.size(), 5);
    int depth = 0;
    // The last item stored is the innermost level. From there to the top of the chain are kDepth -
    // 1 steps, as the top itself is one of the kDepth items.
    for (int item = int(menu.items.size()) - 1; menu.items[item].parent >= 0;
         item = menu.items[item].parent) {
      ++depth;
    }
    QCOMPARE(depth, kDepth - 1);
    // The copy, and its destruction at the end of the test, have to cope with the depth as well.
    const TMessageMenu copy = menu;
    QCOMPARE(copy.items.size(), menu.items.size());
  }

  void Files() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TMessageMenu menu;
    QString error;
    // The new directory is empty. A missing file has its own result, distinct from Failed, which
    // stands for a file that was read but is no usable menu.
    QCOMPARE(LoadMessageMenu(dir.filePath(kMenuFile.toString()), &menu, &error),
             TMenuLoad::NotFound);
    QCOMPARE(error, u"Menu file not found."_s);
    QVERIFY(menu.items.isEmpty());

    error.clear();
    // The macro has to be a string literal, since it is joined to "/menu.xml" at compile time; the
    // build must define it.
    QCOMPARE(LoadMessageMenu(QStringLiteral(KORVANE_SHIPPED_DATA "/menu.xml"), &menu, &error),
             TMenuLoad::Loaded);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(menu.topLevel.size(), 4);
    const TMenuCategory categories[] = {TMenuCategory::ServerMessage, TMenuCategory::PlayerWarning,
                                        TMenuCategory::KickReason, TMenuCategory::BanReason};
    // The shipped file must keep the categories in this order, as position alone decides what an
    // entry does. Each needs at least four children, separators included, and no deeper levels.
    for (int i = 0; i < 4; ++i) {
      const TMenuItem& category = menu.items[menu.topLevel[i]];
      QVERIFY(category.children.size() >= 4);
      for (const int child : category.children) {
        const TMenuItem& entry = menu.items[child];
        QCOMPARE(entry.category, entry.IsSeparator() ? TMenuCategory::None : categories[i]);
        QVERIFY(entry.children.isEmpty());
        // Sent inside quotes, unescaped.
        QVERIFY2(!entry.caption.isEmpty() && !entry.caption.contains(u'"'),
                 qPrintable(entry.caption));
      }
    }
  }

  // The colour is passed to Rcon::ColourPrefix: in these rows 0 puts "|ccc| " before the chat text
  // and 1 puts nothing. The log line never carries the prefix.
  void Actions_data() {
    QTest::addColumn<TMenuCategory>("category");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("colour");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("punkBuster");
    QTest::addColumn<QString>("chat");
    QTest::addColumn<QString>("log");
    QTest::addColumn<TMenuFollowUp>("followUp");
    QTest::addColumn<QString>("command");  // the follow-up for player 5 (" 5")

    QTest::newRow("server message, orange")
        << TMenuCategory::ServerMessage << u"Server restarts soon"_s << 0 << u"Bob"_s << false
        << u"exec game.sayAll \"|ccc| Server restarts soon\""_s << u"Server restarts soon"_s
        << TMenuFollowUp::None << QString();
    QTest::newRow("server message, green")
        << TMenuCategory::ServerMessage << u"Server restarts soon"_s << 1 << u"Bob"_s << false
        << u"exec game.sayAll \"Server restarts soon\""_s << u"Server restarts soon"_s
        << TMenuFollowUp::None << QString();
    QTest::newRow("player warning")
        << TMenuCategory::PlayerWarning << u"Stop camping"_s << 0 << u"Bob"_s << false
        << u"exec game.sayAll \"|ccc| Bob Stop camping\""_s << u"Bob Stop camping"_s
        << TMenuFollowUp::None << QString();
    // An empty name still leaves the blank that separates it from the caption, in the chat and in
    // the log line.
    QTest::newRow("warning, nobody selected")
        << TMenuCategory::PlayerWarning << u"Stop camping"_s << 1 << QString() << false
        << u"exec game.sayAll \" Stop camping\""_s << u" Stop camping"_s << TMenuFollowUp::None
        << QString();
    // PunkBuster's slot is one above the player's ID, so " 5" becomes 6. Kicks and bans leave the
    // log line empty.
    QTest::newRow("kick through PunkBuster")
        << TMenuCategory::KickReason << u"Team killing"_s << 0 << u"Bob"_s << true
        << u"exec game.sayAll \"|ccc| Kicking Bob for Team killing\""_s << QString()
        << TMenuFollowUp::PunkBusterKick << u"exec PB_SV_Kick 6 0 for Team killing"_s;
    // The two blanks are right: one belongs to the command, the other leads the ID text " 5". The
    // reason appears only in the chat.
    QTest::newRow("plain kick") << TMenuCategory::KickReason << u"Team killing"_s << 1 << u"Bob"_s
                                << false << u"exec game.sayAll \"Kicking Bob for Team killing\""_s
                                << QString() << TMenuFollowUp::Kick
                                << u"exec admin.kickplayer  5"_s;
    // A ban is the same with PunkBuster on: the flag changes kicks only.
    QTest::newRow("ban") << TMenuCategory::BanReason << u"Cheating"_s << 0 << u"[X] Bob \"B\""_s
                         << true
                         << u"exec game.sayAll \"|ccc| Banning [X] Bob \"B\" for Cheating\""_s
                         << QString() << TMenuFollowUp::PermanentBan
                         << u"exec admin.banplayerkey  5 perm"_s;
    QTest::newRow("item without handler")
        << TMenuCategory::None << u"Really"_s << 0 << u"Bob"_s << true << QString() << QString()
        << TMenuFollowUp::None << QString();
  }

  void Actions() {
    QFETCH(TMenuCategory, category);
    QFETCH(QString, caption);
    QFETCH(int, colour);
    QFETCH(QString, name);
    QFETCH(bool, punkBuster);
    QFETCH(QString, chat);
    QFETCH(QString, log);
    QFETCH(TMenuFollowUp, followUp);
    QFETCH(QString, command);
    const TMenuAction action =
        MenuAction(category, caption, Rcon::ColourPrefix(colour), name, punkBuster);
    QCOMPARE(action.chatCommand, chat);
    QCOMPARE(action.logLine, log);
    QCOMPARE(action.followUp, followUp);
    // The reason comes from the action itself, so both functions are tested as a chain. An absent
    // command is turned into an empty string to fit the table; FollowUpCommands tells the two
    // apart.
    QCOMPARE(FollowUpCommand(action.followUp, u" 5"_s, action.reason).value_or(QString()), command);
  }

  void FollowUpCommands() {
    QCOMPARE(FollowUpCommand(TMenuFollowUp::PermanentBan, u"12"_s, QString()),
             std::optional(u"exec admin.banplayerkey 12 perm"_s));
    QCOMPARE(FollowUpCommand(TMenuFollowUp::PunkBusterKick, u"12"_s, u"Camping"_s),
             std::optional(u"exec PB_SV_Kick 13 0 for Camping"_s));
    // ID 0 is a real player and gives slot 1; it must not be taken for nobody selected.
    QCOMPARE(FollowUpCommand(TMenuFollowUp::PunkBusterKick, u" 0"_s, u"x"_s),
             std::optional(u"exec PB_SV_Kick 1 0 for x"_s));
    // Nobody selected, or an ID text the anti-cheat slot cannot be read from: nothing to send.
    QCOMPARE(FollowUpCommand(TMenuFollowUp::Kick, QString(), u"x"_s), std::nullopt);
    QCOMPARE(FollowUpCommand(TMenuFollowUp::PunkBusterKick, u"x1"_s, u"x"_s), std::nullopt);
    // Without a follow-up there is no command, even with a usable ID and a reason.
    QCOMPARE(FollowUpCommand(TMenuFollowUp::None, u" 5"_s, u"x"_s), std::nullopt);
  }
};

QTEST_GUILESS_MAIN(TTestMessageMenu)
#include "tst_messagemenu.moc"
