/*
 * Checks what becomes of a server's reply: its control characters are escaped for display, and it
 * is judged as refused, unreadable or fine in the light of the command that caused it. The outcome
 * slot first parses the typed line, since the same reply can mean different things after different
 * commands. For an unreadable list it goes on to check the JSON a script would get.
 */
#include "cli/namedcommand.h"
#include "cli/output.h"
#include "cli/replyformat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

// What korvane-cli makes of a server's text before a script or a terminal sees it.
class TOutputTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Nothing a server sends may steer the terminal; readable text stays as it is.
  void ControlsAreEscaped_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("colour escape") << QByteArray("\x1b[31mred") << QByteArray("\\x1b[31mred");
    QTest::newRow("carriage return, bell") << QByteArray("a\rb\x07") << QByteArray("a\\x0db\\x07");
    QTest::newRow("C1 CSI as UTF-8") << QByteArray("x\xc2\x9b" "2J") << QByteArray("x\\u009b2J");
    QTest::newRow("delete") << QByteArray("\x7f") << QByteArray("\\x7f");
    QTest::newRow("line feed, tab, accents kept")
        << QByteArray("caf\xc3\xa9\tok\n") << QByteArray("caf\xc3\xa9\tok\n");
  }

  void ControlsAreEscaped() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, shown);
    QCOMPARE(EscapeControls(text), shown);
  }

  // How one command's replies end: ok or a failure a script can see.
  void CommandOutcome_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("unreadable");
    QTest::newRow("kick, no such player") << u"kick 9"_s << QByteArray("Player not found.\n")
                                          << true << false;
    QTest::newRow("kick done") << u"kick 9"_s << QByteArray("\n") << false << false;
    // After a map change 0 means refused and 1 means done. After sv.startDelay, below, 0 is just
    // the value.
    QTest::newRow("map append 0") << u"exec mapList.append x gpm_cq 16"_s << QByteArray("0\n")
                                  << true << false;
    QTest::newRow("map remove 1") << u"exec maplist.remove 2"_s << QByteArray("1\n") << false
                                  << false;
    QTest::newRow("a 0 that is no map change") << u"exec sv.startDelay"_s << QByteArray("0\n")
                                               << false << false;
    QTest::newRow("players list that is none")
        << u"players"_s << QByteArray("rcon: unknown command: 'exec'\n") << false << true;
    QTest::newRow("maps list that is none") << u"maps"_s << QByteArray("garbage\n") << false
                                            << true;
    // No text at all is a valid list with no maps, unlike text that holds no map row.
    QTest::newRow("empty maps list") << u"maps"_s << QByteArray("") << false << false;
  }

  void CommandOutcome() {
    QFETCH(QString, line);
    QFETCH(QByteArray, reply);
    QFETCH(bool, refused);
    QFETCH(bool, unreadable);
    const TNamedCommand command = ParseNamedCommand(line);
    QVERIFY(command.Valid());
    QCOMPARE(IsRefusedReply(command.commands.first(), reply), refused);
    QCOMPARE(ListUnreadable(command, {reply}), unreadable);
    if (!unreadable) return;
    // Never an empty list: the text that came instead, and not ok.
    const QJsonObject object =
        QJsonDocument::fromJson(FormatJson(command, {reply}, u"s"_s, u"unreadable"_s)).object();
    // The default of true makes a missing "ok" fail here as well.
    QCOMPARE(object[u"ok"_s].toBool(true), false);
    // The reply must come back unchanged, line feed included.
    QCOMPARE(object[u"text"_s].toString().toLatin1(), reply);
    QVERIFY(!object.contains(u"players"_s) && !object.contains(u"maps"_s));
  }
};

QTEST_GUILESS_MAIN(TOutputTest)
#include "tst_output.moc"
