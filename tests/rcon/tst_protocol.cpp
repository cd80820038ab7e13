/*
 * Checks the pure text functions of the protocol: telling which kind of "unknown command" a reply
 * reports, building chat commands and deciding whether a command only reads.
 */
#include "rcon/protocol.h"

#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(Rcon::TUnknownCommand)

class TProtocolTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void UnknownReply_data() {
    using enum Rcon::TUnknownCommand;
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<Rcon::TUnknownCommand>("unknown");
    QTest::newRow("rcon word") << QByteArray("unknown command: 'blah'\n") << RconWord;
    QTest::newRow("mod manager") << QByteArray("rcon: unknown command: 'blah'\n") << ModManagerWord;
    QTest::newRow("console") << QByteArray("Unknown object or method!\n") << ConsoleCommand;
    QTest::newRow("empty") << QByteArray() << No;
    // Matching is case-sensitive; a capital U is enough to make it an ordinary reply.
    QTest::newRow("other case") << QByteArray("Unknown command: 'blah'\n") << No;
    // The words count only at the start of the reply, otherwise a player's name could turn a
    // listing into an error.
    QTest::newRow("a player named so")
        << QByteArray("Id:  0 -  unknown command: is remote ip: 1:1\n") << No;
  }

  void UnknownReply() {
    QFETCH(QByteArray, reply);
    QFETCH(Rcon::TUnknownCommand, unknown);
    QCOMPARE(Rcon::UnknownCommandOfReply(reply), unknown);
  }

  // Inner quotes go out unescaped within the outer pair. SayAllCommand joins prefix and text
  // without adding a blank, so the prefix brings its own.
  void ChatCommandsQuoteTheTextAsItIs() {
    QCOMPARE(Rcon::SayCommand(Rcon::kSayTeam2, u"Admin: x - \"hi\""_s),
             u"exec game.sayTeam 2 \"Admin: x - \"hi\"\""_s);
    QCOMPARE(Rcon::SayAllCommand(u"|ccc| "_s, u"go"_s), u"exec game.sayAll \"|ccc| go\""_s);
  }

  // What the audit log leaves out: reads. Everything else is something done to the server.
  void QueriesAreReadsOnly_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("query");
    QTest::newRow("players") << Rcon::kListPlayers << true;
    // Commands are compared without regard to case.
    QTest::newRow("bans, other case") << u"EXEC ADMIN.LISTBANNEDKEYS"_s << true;
    QTest::newRow("maps") << Rcon::kListMaps << true;
    QTest::newRow("current map") << Rcon::kCurrentMap << true;
    // A setting's name alone reads it, while anything after the name sets it and so is no query.
    QTest::newRow("setting read") << u"exec sv.serverName"_s << true;
    QTest::newRow("setting set") << u"exec sv.serverName My Server"_s << false;
    QTest::newRow("bare sv.") << u"exec sv."_s << false;
    QTest::newRow("kick") << Rcon::kKickPlayer + u"7"_s << false;
    // The listing commands must match as a whole; an extra argument makes them count as actions.
    QTest::newRow("list with more") << Rcon::kListPlayers + u" x"_s << false;
    QTest::newRow("pause") << Rcon::kTogglePause << false;
  }
  void QueriesAreReadsOnly() {
    QFETCH(QString, command);
    QFETCH(bool, query);
    QCOMPARE(Rcon::IsQuery(command), query);
  }
};

QTEST_GUILESS_MAIN(TProtocolTest)
#include "tst_protocol.moc"
