#include "rcon/commandsequence.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// Records what goes out; refuses the send numbered `refuseSend` (counted from 1).
class TRecordingSender : public TCommandSender {
 public:
  TTicket SendCommand(const QString& command) override {
    ++sends;
    if (sends == refuseSend) return 0;
    sent.append(command);
    tickets.append(++lastTicket);
    byCommand.insert(command, lastTicket);
    return lastTicket;
  }

  int refuseSend = 0;
  int sends = 0;
  TTicket lastTicket = 100;
  QStringList sent;
  QList<TTicket> tickets;
  QHash<QString, TTicket> byCommand;
};

std::vector<TCommandSequence::TStep> ThreeSteps() {
  return {[] { return u"exec a"_qs; }, [] { return u"exec b"_qs; }, [] { return u"exec c"_qs; }};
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

    const QStringList all{u"exec a"_qs, u"exec b"_qs, u"exec c"_qs};
    QTest::newRow("in order") << QStringList{u"own"_qs, u"own"_qs, u"own"_qs} << 0 << all
                              << QList<int>{0, 1, 2} << u"finished"_qs;
    QTest::newRow("other replies in between")
        << QStringList{u"other"_qs, u"own"_qs, u"other"_qs, u"other"_qs, u"own"_qs, u"own"_qs} << 0
        << all << QList<int>{0, 1, 2} << u"finished"_qs;
    QTest::newRow("same command typed by hand")
        << QStringList{u"own"_qs, u"typed"_qs, u"typed"_qs, u"own"_qs, u"own"_qs} << 0
        << QStringList{u"exec a"_qs, u"exec b"_qs, u"exec b"_qs, u"exec b"_qs, u"exec c"_qs}
        << QList<int>{0, 1, 2} << u"finished"_qs;
    QTest::newRow("a late reply to an earlier step")
        << QStringList{u"own"_qs, u"late"_qs, u"own"_qs} << 0 << all << QList<int>{0, 1}
        << u"running"_qs;
    QTest::newRow("drop after step 1")
        << QStringList{u"own"_qs, u"drop"_qs, u"own"_qs} << 0
        << QStringList{u"exec a"_qs, u"exec b"_qs} << QList<int>{0} << u"aborted"_qs;
    QTest::newRow("drop before any reply")
        << QStringList{u"drop"_qs} << 0 << QStringList{u"exec a"_qs} << QList<int>{}
        << u"aborted"_qs;
    QTest::newRow("first send refused")
        << QStringList{} << 1 << QStringList{} << QList<int>{} << u"aborted"_qs;
    QTest::newRow("third send refused")
        << QStringList{u"own"_qs, u"own"_qs, u"own"_qs} << 3
        << QStringList{u"exec a"_qs, u"exec b"_qs} << QList<int>{0, 1} << u"aborted"_qs;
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
    connect(&sequence, &TCommandSequence::Replied, this,
            [&](int step, const TReply&) { steps.append(step); });
    QSignalSpy finished(&sequence, &TCommandSequence::Finished);
    QSignalSpy aborted(&sequence, &TCommandSequence::Aborted);

    sequence.Start(ThreeSteps());
    TTicket previous = 0;
    for (const QString& event : events) {
      const TTicket own = sender.tickets.isEmpty() ? 0 : sender.tickets.last();
      if (event == u"own") {
        sequence.OnReply({own, sender.sent.last(), "1\n"});
        previous = own;
      } else if (event == u"other") {
        sequence.OnReply({7, u"exec admin.listplayers"_qs, "\n"});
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
    QCOMPARE(finished.size(), end == u"finished" ? 1 : 0);
    QCOMPARE(aborted.size(), end == u"aborted" ? 1 : 0);
    QCOMPARE(sequence.Running(), end == u"running");
  }

  void StepsReadTheirCommandWhenTheyRun() {
    TRecordingSender sender;
    TCommandSequence sequence(sender);
    QString value = u"1"_qs;
    sequence.Start({[&] { return u"exec x "_qs + value; }, [&] { return u"exec y "_qs + value; }});
    value = u"2"_qs;
    sequence.OnReply({sender.tickets.last(), QString(), "\n"});
    QCOMPARE(sender.sent, (QStringList{u"exec x 1"_qs, u"exec y 2"_qs}));
  }

  void StartWhileRunningChangesNothing() {
    TRecordingSender sender;
    TCommandSequence sequence(sender);
    QVERIFY(sequence.Start(ThreeSteps()));
    QVERIFY(!sequence.Start({[] { return u"exec z"_qs; }}));
    QCOMPARE(sender.sent, QStringList{u"exec a"_qs});
    QCOMPARE(sequence.CurrentStep(), 0);
  }

  void ItCanRunAgainAfterEnding() {
    TRecordingSender sender;
    TCommandSequence sequence(sender);
    sequence.Start({[] { return u"exec a"_qs; }});
    sequence.OnConnectionLost();
    QVERIFY(sequence.Start({[] { return u"exec b"_qs; }}));
    QSignalSpy finished(&sequence, &TCommandSequence::Finished);
    sequence.OnReply({sender.tickets.last(), QString(), "\n"});
    QCOMPARE(finished.size(), 1);
  }
};

QTEST_GUILESS_MAIN(TCommandSequenceTest)
#include "tst_commandsequence.moc"
