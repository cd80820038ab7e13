/*
 * Checks how one typed line becomes the list of commands to send, or is refused as bad usage. A
 * table pairs each line with its expected commands, and the slot of the same name parses the line
 * and compares validity first, then the list. The settings command has a slot of its own, because
 * its long list is checked by length and ends, not in full.
 */
#include "cli/namedcommand.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TNamedCommandTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void NamedCommand_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("commands");  // empty: bad usage
    QTest::newRow("players") << u"players"_s << QStringList{u"exec admin.listplayers"_s};
    QTest::newRow("bans, any case") << u"BANS"_s << QStringList{u"exec admin.listBannedKeys"_s};
    QTest::newRow("maps") << u" maps "_s << QStringList{u"exec maplist.list"_s};
    QTest::newRow("kick") << u"kick 12"_s << QStringList{u"exec admin.kickplayer 12"_s};
    QTest::newRow("ban round") << u"ban 3 round"_s
                               << QStringList{u"exec admin.banplayerkey 3 round"_s};
    // The argument's case is normalised too, not just that of the command word.
    QTest::newRow("ban perm") << u"ban 3 Perm"_s
                              << QStringList{u"exec admin.banplayerkey 3 perm"_s};
    QTest::newRow("say keeps spacing")
        << u"say hello  all"_s << QStringList{u"exec game.sayAll \"|ccc| hello  all\""_s};
    QTest::newRow("set short name")
        << u"set startdelay 30"_s << QStringList{u"exec sv.startDelay 30"_s};
    QTest::newRow("set full name")
        << u"set sv.autoBalanceTeam 0"_s << QStringList{u"exec sv.autoBalanceTeam 0"_s};
    // A typed exec line keeps its own spelling, here with a capital P, although "players" sends
    // the same command in lower case.
    QTest::newRow("raw") << u"exec admin.listPlayers"_s << QStringList{u"exec admin.listPlayers"_s};
    QTest::newRow("unknown word goes raw") << u"frobnicate"_s << QStringList{u"frobnicate"_s};
    QTest::newRow("kick without id") << u"kick"_s << QStringList();
    QTest::newRow("kick by name") << u"kick Bob"_s << QStringList();
    // An id has to be a number without a sign.
    QTest::newRow("kick negative") << u"kick -1"_s << QStringList();
    QTest::newRow("ban without span") << u"ban 3"_s << QStringList();
    QTest::newRow("ban forever") << u"ban 3 forever"_s << QStringList();
    QTest::newRow("say nothing") << u"say  "_s << QStringList();
    QTest::newRow("players with argument") << u"players 3"_s << QStringList();
    QTest::newRow("set unknown variable") << u"set sv.gravity 1"_s << QStringList();
    QTest::newRow("set without value") << u"set startDelay"_s << QStringList();
  }

  void NamedCommand() {
    QFETCH(QString, line);
    QFETCH(QStringList, commands);
    const TNamedCommand command = ParseNamedCommand(line);
    // An empty expected list means the line must be invalid, so no row can expect a valid command
    // that sends nothing.
    QCOMPARE(command.Valid(), !commands.isEmpty());
    if (command.Valid()) QCOMPARE(command.commands, commands);
  }

  void SettingsQueriesAllTwentyFive() {
    const TNamedCommand command = ParseNamedCommand(u"settings"_s);
    // Checked before first() and last(), which must not be called on an empty list.
    QCOMPARE(command.commands.size(), 25);
    QCOMPARE(command.commands.first(), u"exec sv.startDelay"_s);
    QCOMPARE(command.commands.last(), u"exec sv.autoBalanceTeam"_s);
  }
};

QTEST_GUILESS_MAIN(TNamedCommandTest)
#include "tst_namedcommand.moc"
