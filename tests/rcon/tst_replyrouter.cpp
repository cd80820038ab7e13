/*
 * Drives TReplyRouter by direct calls and checks which signals it sends, in what order and with
 * which lines. OnReplyArriving gets the reply as read so far and may announce a list early; Route
 * gets the finished reply with its ticket and command; OnDisconnected ends what is under way.
 * Short lists are answered within the call, long ones are split on another thread, and later
 * events then queue behind them until Waiting() is false. Spies or the slots made by Record note
 * the signals and must be connected before the calls they watch.
 */
#include "rcon/replyrouter.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

// Beside the test slots it holds two helpers, which are not slots and so are not run as tests.
class TReplyRouterTest : public QObject {
  Q_OBJECT

  // About 1.3 MB: long enough to be split in the background.
  static QByteArray LongBanList() {
    QByteArray reply;
    for (int i = 0; i < 30000; ++i)
      reply += "Key: " + QByteArray::number(i, 16).rightJustified(32, '0') +
               (i % 2 ? " Perm\n" : " Round\n");
    return reply;
  }

  // The slots keep references to events and lines, so both must live as long as signals may come.
  // With the test object as context, a signal sent from another thread would be delivered in the
  // thread of the test.
  void Record(TReplyRouter& router, QStringList& events, QStringList& lines) {
    connect(&router, &TReplyRouter::ListStarted, this, [&] { events << u"started"_s; });
    // Holds the lines of the latest list; an earlier list is overwritten.
    connect(&router, &TReplyRouter::ListReplaced, this, [&](TListKind, const QStringList& got) {
      events << u"replaced"_s;
      lines = got;
    });
    connect(&router, &TReplyRouter::ListFinished, this, [&] { events << u"finished"_s; });
    connect(&router, &TReplyRouter::Routed, this,
            [&](const TReply& reply) { events << u"routed "_s + QString::number(reply.ticket); });
    connect(&router, &TReplyRouter::ConnectionLost, this, [&] { events << u"lost"_s; });
  }

 private Q_SLOTS:
  void ListArrivingHoldsItsButtonUntilComplete() {
    // A spy records from its construction on, so all three are made before the first call.
    TReplyRouter router;
    QSignalSpy started(&router, &TReplyRouter::ListStarted);
    QSignalSpy replaced(&router, &TReplyRouter::ListReplaced);
    QSignalSpy finished(&router, &TReplyRouter::ListFinished);
    const QString request = u"exec admin.listBannedKeys"_s;
    // The marker at the start is enough to know the kind; the first line need not be complete.
    router.OnReplyArriving("Key: 0cec");
    router.OnReplyArriving("Key: 0cec");  // later reads of the same reply
    QCOMPARE(started.size(), 1);
    QVERIFY(router.ListArriving(TListKind::Bans));
    QCOMPARE(finished.size(), 0);
    // The fields are ticket, command and text. The list is already announced, so Route must
    // replace and finish it without a second ListStarted.
    router.Route({0, request, "Key: a Perm\nKey: b Round\n"});
    QCOMPARE(started.size(), 1);
    QCOMPARE(replaced.size(), 1);
    // The first index picks the signal, the second its argument: 0 is the kind, 1 the lines.
    QCOMPARE(replaced[0][1].toStringList(), (QStringList{u"Key: a Perm"_s, u"Key: b Round"_s}));
    QCOMPARE(finished.size(), 1);
    QVERIFY(!router.ListArriving(TListKind::Bans));
  }

  void DisconnectFreesEveryArrivingList() {
    TReplyRouter router;
    QSignalSpy finished(&router, &TReplyRouter::ListFinished);
    // No command is known yet, so the list is recognised by its text alone.
    router.OnReplyArriving("Id:  0 - x\n");
    QSignalSpy lost(&router, &TReplyRouter::ConnectionLost);
    router.OnDisconnected();
    QCOMPARE(finished.size(), 1);
    QCOMPARE(lost.size(), 1);
    QVERIFY(!router.ListArriving(TListKind::Players));
    // A second disconnect finds no list under way and must not finish one again.
    router.OnDisconnected();
    QCOMPARE(finished.size(), 1);
    // What was read of the cut-off list is gone: the next list starts afresh.
    QSignalSpy replaced(&router, &TReplyRouter::ListReplaced);
    router.OnReplyArriving("Id:  5 - y\n");
    // With an empty command the text decides the kind. The line of player 0, read before the
    // disconnect, must not appear among the new ones.
    router.Route({0, QString(), "Id:  5 - y\nId:  6 - z\n"});
    QCOMPARE(replaced[0][1].toStringList(), (QStringList{u"Id:  5 - y"_s, u"Id:  6 - z"_s}));
  }

  // However the reply is cut into reads, the lines read as they arrive are the reply's lines.
  void LinesReadAsTheyArrive_data() {
    QTest::addColumn<int>("piece");
    // The reply below has 71 bytes. Size 1 gives 70 early reads, 64 gives one, and 1000 gives
    // none, so that Route does all the work.
    for (const int piece : {1, 2, 3, 7, 13, 64, 1000}) QTest::addRow("%d", piece) << piece;
  }

  void LinesReadAsTheyArrive() {
    QFETCH(int, piece);
    // Holds a blank line, a CR LF ending and bytes above 0x7F. The CR is byte 56, so reads of 1, 2
    // and 7 bytes stop between CR and LF.
    const QByteArray reply =
        "Key: 0cec Perm\nKey: 1abc Round\n\nKey: 2def Time Left: 30\r\nKey: \xe9t\xe9 Perm\n";
    TReplyRouter router;
    QSignalSpy replaced(&router, &TReplyRouter::ListReplaced);
    // What is passed is the whole text up to end, not the new bytes alone. The loop stops short of
    // the full size, as the finished reply is handed to Route.
    for (qsizetype end = piece; end < reply.size(); end += piece)
      router.OnReplyArriving(QByteArrayView(reply).first(end));
    router.Route({0, u"exec admin.listBannedKeys"_s, reply});
    QCOMPARE(replaced.size(), 1);
    // ReplyLines on the whole text is the measure; both ways of splitting must agree on blank
    // lines and line ends.
    QCOMPARE(replaced[0][1].toStringList(), ReplyLines(reply));
  }

  // A long list is split on the background thread. Whatever came after it (replies, a
  // disconnect) waits and follows in order, and the lines are the reply's.
  void LongListKeepsTheOrder_data() {
    // With 1,305,000 bytes, reads of 64 KiB make 19 early calls and reads of 100003 bytes make 13.
    // Either way they stop inside lines.
    QTest::addColumn<int>("piece");  // 0: the whole reply in one read
    QTest::newRow("whole") << 0;
    QTest::newRow("64 KiB reads") << 64 * 1024;
    QTest::newRow("odd reads") << 100003;
  }

  void LongListKeepsTheOrder() {
    QFETCH(int, piece);
    const QByteArray reply = LongBanList();
    // Guards the premise of the test: were the list too short for the background, the checks on
    // Waiting would mean nothing.
    QVERIFY(reply.size() > 2 * TReplyRouter::kBackgroundSplitBytes);
    TReplyRouter router;
    QStringList events;
    QStringList lines;
    Record(router, events, lines);
    for (qsizetype end = piece; piece > 0 && end < reply.size(); end += piece)
      router.OnReplyArriving(QByteArrayView(reply).first(end));
    // These three calls follow each other without the event loop running, so the result of the
    // split can't be delivered between them.
    router.Route({1, u"exec admin.listBannedKeys"_s, reply});
    router.Route({2, u"exec sv.startDelay"_s, "15\n"});
    router.OnDisconnected();
    QVERIFY(router.Waiting());
    // ListStarted is sent at once, even when the whole reply comes in one call, so the list is
    // held before its lines are ready.
    QCOMPARE(events, QStringList{u"started"_s});
    QVERIFY(router.ListArriving(TListKind::Bans));
    // The macro runs the event loop while it waits, which lets the result come in; a plain sleep
    // would not.
    QTRY_VERIFY_WITH_TIMEOUT(!router.Waiting(), 20000);
    // The lines come first, then the end of the list, then its own reply as routed, and only then
    // what was queued.
    QCOMPARE(events, (QStringList{u"started"_s, u"replaced"_s, u"finished"_s, u"routed 1"_s,
                                  u"routed 2"_s, u"lost"_s}));
    QCOMPARE(lines, ReplyLines(reply));
  }

  // A long list cut off by a disconnect shows nothing; the next list starts afresh.
  void LongListCutOff() {
    // No Route follows for this list, so nothing is queued ahead of the disconnect and its signals
    // come within the call. There is no "replaced" among them.
    const QByteArray reply = LongBanList();
    TReplyRouter router;
    QStringList events;
    QStringList lines;
    Record(router, events, lines);
    for (qsizetype end = 64 * 1024; end < reply.size(); end += 64 * 1024)
      router.OnReplyArriving(QByteArrayView(reply).first(end));
    router.OnDisconnected();
    QCOMPARE(events, (QStringList{u"started"_s, u"finished"_s, u"lost"_s}));
    // A short list is handled inside Route, so its lines can be checked without running the event
    // loop.
    router.Route({3, u"exec admin.listBannedKeys"_s, "Key: a Perm\n"});
    QCOMPARE(lines, QStringList{u"Key: a Perm"_s});
    QVERIFY(!router.Waiting());
  }

  void WhichRepliesAreLists_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("text");
    // The numbers are values of TListKind: 0 for maps, 1 for players, 2 for bans.
    QTest::addColumn<int>("kind");  // -1: not a list
    QTest::newRow("players") << u"exec admin.listplayers"_s << QByteArray("Id:  1 - a\n") << 1;
    QTest::newRow("players typed by hand")
        << u"exec ADMIN.LISTPLAYERS"_s << QByteArray("Id:  1 - a\n") << 1;
    // In the rows with an empty text the command alone decides; the same line end after a save is
    // no list.
    QTest::newRow("empty player list") << u"exec admin.listplayers"_s << QByteArray("\n") << 1;
    QTest::newRow("empty ban list, mod manager")
        << u"exec admin.listBannedKeys"_s << QByteArray() << 2;
    QTest::newRow("empty rotation") << u"exec maplist.list"_s << QByteArray("\n") << 0;
    QTest::newRow("empty reply to a save") << u"exec mapList.save"_s << QByteArray("\n") << -1;
    // The right command is not enough when there is text: a rotation has to start with entry 0.
    QTest::newRow("rotation not from 0")
        << u"exec maplist.list"_s << QByteArray("3: \"a\" gpm_cq\n") << -1;
    QTest::newRow("lower-case marker") << QString() << QByteArray("key: a Perm\n") << -1;
    QTest::newRow("answer to a setting") << u"exec sv.startDelay"_s << QByteArray("15\n") << -1;
  }

  void WhichRepliesAreLists() {
    QFETCH(QString, command);
    QFETCH(QByteArray, text);
    QFETCH(int, kind);
    TReplyRouter router;
    QSignalSpy replaced(&router, &TReplyRouter::ListReplaced);
    router.Route({0, command, text});
    // One signal for a list and none otherwise, though no early read announced it.
    QCOMPARE(replaced.size(), kind < 0 ? 0 : 1);
    if (kind >= 0) QCOMPARE(replaced[0][0].value<TListKind>(), TListKind(kind));
  }

  void LoginOutcomes_data() {
    QTest::addColumn<QByteArray>("text");
    // The name of the one signal expected; an empty string stands for none.
    QTest::addColumn<QString>("signal");
    QTest::newRow("accepted") << QByteArray("Authentication successful, rcon ready.\n")
                              << u"LoginSucceeded"_s;
    QTest::newRow("refused") << QByteArray("Authentication failed.\n") << u"LoginFailed"_s;
    QTest::newRow("unknown") << QByteArray("unknown command: 'foo'\n") << u"UnknownCommand"_s;
    // The window speaks of the rcon word only; the other unknown answers show nothing.
    QTest::newRow("mod manager's unknown")
        << QByteArray("rcon: unknown command: 'foo'\n") << QString();
    QTest::newRow("unknown console command")
        << QByteArray("Unknown object or method!\n") << QString();
    // The wording counts at the very start of the reply and in its exact case, as this row and the
    // next show.
    QTest::newRow("not at the start") << QByteArray("x Authentication failed.\n") << QString();
    QTest::newRow("other case") << QByteArray("authentication failed.\n") << QString();
  }

  void LoginOutcomes() {
    QFETCH(QByteArray, text);
    QFETCH(QString, signal);
    TReplyRouter router;
    // All three outcomes go into one list, so a second or wrong signal fails the test as well as a
    // missing one.
    QStringList seen;
    connect(&router, &TReplyRouter::LoginSucceeded, this, [&] { seen << u"LoginSucceeded"_s; });
    connect(&router, &TReplyRouter::LoginFailed, this, [&] { seen << u"LoginFailed"_s; });
    connect(&router, &TReplyRouter::UnknownCommand, this, [&] { seen << u"UnknownCommand"_s; });
    router.Route({0, u"login x"_s, text});
    QCOMPARE(seen, signal.isEmpty() ? QStringList() : QStringList{signal});
  }
};

// The main without a GUI still creates a QCoreApplication, whose event loop the long-list test
// needs.
QTEST_GUILESS_MAIN(TReplyRouterTest)
#include "tst_replyrouter.moc"
