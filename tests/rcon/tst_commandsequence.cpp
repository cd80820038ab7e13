/*
 * Checks that a command sequence sends its steps one at a time, moving on only when the reply to
 * its own last command arrives, and that it ends with either Finished or Aborted. A recording
 * sender stands in for the connection: it hands out tickets, keeps what was sent and can refuse
 * one send. The tests play the connection's part by calling OnReply and OnConnectionLost directly,
 * so everything happens synchronously and no event loop runs.
 */
#include "rcon/commandsequence.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// Records what goes out; refuses the send numbered `refuseSend` (counted from 1).
class TRecordingSender : public TCommandSender {
 public:
  // A ticket of 0 means refused. A refused command counts in sends but is not recorded in sent or
  // tickets, so the lists hold only what really went out.
  TTicket SendCommand(const QString& command) override {
    ++sends;
    if (sends == refuseSend) return 0;
    sent.append(command);
    tickets.append(++lastTicket);
    byCommand.insert(command, lastTicket);
    return lastTicket;
  }

  // 0 refuses nothing, because sends is already 1 at the first comparison.
  int refuseSend = 0;
  int sends = 0;
  // The first ticket is 101, which keeps the tickets clear of the 7 used for foreign replies and
  // of the 0 for a refusal.
  TTicket lastTicket = 100;
  QStringList sent;
  QList<TTicket> tickets;
  QHash<QString, TTicket> byCommand;
};

std::vector<TCommandSequence::TStep> ThreeSteps() {
  return {[] { return u"exec a"_s; }, [] { return u"exec b"_s; }, [] { return u"exec c"_s; }};
}
}  // namespace

class TCommandSequenceTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each event: "own" answers the step awaited now; "other" is a reply to another command;
  // "typed" is a reply to the awaited command's text sent by someone else; "late" repeats the
  // previous own ticket; "drop" loses the connection.
  void RepliesMoveItOnlyByItsOwnTickets_data() {
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("refuseSend");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<QList<int>>("replied");
    QTest::addColumn<QString>("end");

    const QStringList all{u"exec a"_s, u"exec b"_s, u"exec c"_s};
    QTest::newRow("in order") << QStringList{u"own"_s, u"own"_s, u"own"_s} << 0 << all
                              << QList<int>{0, 1, 2} << u"finished"_s;
    QTest::newRow("other replies in between")
        << QStringList{u"other"_s, u"own"_s, u"other"_s, u"other"_s, u"own"_s, u"own"_s} << 0 << all
        << QList<int>{0, 1, 2} << u"finished"_s;
    // Each typed "exec b" is recorded by the sender too, hence three of them in the list: the
    // sequence's own and two by hand.
    QTest::newRow("same command typed by hand")
        << QStringList{u"own"_s, u"typed"_s, u"typed"_s, u"own"_s, u"own"_s} << 0
        << QStringList{u"exec a"_s, u"exec b"_s, u"exec b"_s, u"exec b"_s, u"exec c"_s}
        << QList<int>{0, 1, 2} << u"finished"_s;
    // The late reply carries ticket 101 while the sequence waits for 102. Had it counted, the own
    // reply after it would have finished the run.
    QTest::newRow("a late reply to an earlier step")
        << QStringList{u"own"_s, u"late"_s, u"own"_s} << 0 << all << QList<int>{0, 1}
        << u"running"_s;
    QTest::newRow("drop after step 1")
        << QStringList{u"own"_s, u"drop"_s, u"own"_s} << 0 << QStringList{u"exec a"_s, u"exec b"_s}
        << QList<int>{0} << u"aborted"_s;
    QTest::newRow("drop before any reply")
        << QStringList{u"drop"_s} << 0 << QStringList{u"exec a"_s} << QList<int>{} << u"aborted"_s;
    // There can be no "own" event here, as nothing was sent and sent.last() needs a non-empty
    // list.
    QTest::newRow("first send refused")
        << QStringList{} << 1 << QStringList{} << QList<int>{} << u"aborted"_s;
    // The reply to step 1 is still reported before the refused send ends the run, and the third
    // "own" finds nothing waiting.
    QTest::newRow("third send refused")
        << QStringList{u"own"_s, u"own"_s, u"own"_s} << 3 << QStringList{u"exec a"_s, u"exec b"_s}
        << QList<int>{0, 1} << u"aborted"_s;
  }

  void RepliesMoveItOnlyByItsOwnTickets() {
    QFETCH(QStringList, events);
    QFETCH(int, refuseSend);
    QFETCH(QStringList, sent);
    QFETCH(QList<int>, replied);
    QFETCH(QString, end);

    TRecordingSender sender;
    sender.refuseSend = refuseSend;
    TCommandSequence sequence(sender);
    QList<int> steps;
    // Listeners must be in place before Start, which sends the first command itself and aborts at
    // once if that is refused.
    connect(&sequence, &TCommandSequence::Replied, this,
            [&](int step, const TReply&) { steps.append(step); });
    QSignalSpy finished(&sequence, &TCommandSequence::Finished);
    QSignalSpy aborted(&sequence, &TCommandSequence::Aborted);

    sequence.Start(ThreeSteps());
    TTicket previous = 0;
    for (const QString& event : events) {
      // Read before the event is handled, since a reply makes the sequence send its next command
      // and so adds a ticket.
      const TTicket own = sender.tickets.isEmpty() ? 0 : sender.tickets.last();
      if (event == u"own") {
        sequence.OnReply({own, sender.sent.last(), "1\n"});
        previous = own;
      } else if (event == u"other") {
        sequence.OnReply({7, u"exec admin.listplayers"_s, "\n"});
      } else if (event == u"typed") {
        const QString command = sender.sent.last();
        const TTicket typed = sender.SendCommand(command);
        sequence.OnReply({typed, command, "1\n"});
        sender.tickets.removeLast();  // the sequence still waits for its own
      } else if (event == u"late") {
        sequence.OnReply({previous, QString(), "1\n"});
      } else if (event == u"drop") {
        sequence.OnConnectionLost();
      }
    }
    QCOMPARE(sender.sent, sent);
    QCOMPARE(steps, replied);
    // The counts also catch an end signalled twice, and a run still going must have given neither
    // signal.
    QCOMPARE(finished.size(), end == u"finished" ? 1 : 0);
    QCOMPARE(aborted.size(), end == u"aborted" ? 1 : 0);
    QCOMPARE(sequence.Running(), end == u"running");
  }

  // The lambdas hold value by reference. Start builds the first command while it is "1", and the
  // second is built only when the reply comes, after the change to "2". The reply's command text
  // is empty, so the ticket alone decides the match.
  void StepsReadTheirCommandWhenTheyRun() {
    TRecordingSender sender;
    TCommandSequence sequence(sender);
    QString value = u"1"_s;
    sequence.Start({[&] { return u"exec x "_s + value; }, [&] { return u"exec y "_s + value; }});
    value = u"2"_s;
    sequence.OnReply({sender.tickets.last(), QString(), "\n"});
    QCOMPARE(sender.sent, (QStringList{u"exec x 1"_s, u"exec y 2"_s}));
  }

  // The second Start returns false and sends nothing; the run under way stays at step 0.
  void StartWhileRunningChangesNothing() {
    TRecordingSender sender;
    TCommandSequence sequence(sender);
    QVERIFY(sequence.Start(ThreeSteps()));
    QVERIFY(!sequence.Start({[] { return u"exec z"_s; }}));
    QCOMPARE(sender.sent, QStringList{u"exec a"_s});
    QCOMPARE(sequence.CurrentStep(), 0);
  }

  // An aborted run must leave nothing behind that blocks a new Start or keeps the new run from
  // finishing.
  void ItCanRunAgainAfterEnding() {
    TRecordingSender sender;
    TCommandSequence sequence(sender);
    sequence.Start({[] { return u"exec a"_s; }});
    sequence.OnConnectionLost();
    QVERIFY(sequence.Start({[] { return u"exec b"_s; }}));
    QSignalSpy finished(&sequence, &TCommandSequence::Finished);
    sequence.OnReply({sender.tickets.last(), QString(), "\n"});
    QCOMPARE(finished.size(), 1);
  }
};

QTEST_GUILESS_MAIN(TCommandSequenceTest)
#include "tst_commandsequence.moc"
