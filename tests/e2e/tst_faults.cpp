#include "listsfixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {
const QList<const TListControls*> kAllLists{&kPlayers, &kBans, &kMaps};
const QStringList kOldRows{u"old row 1"_s, u"old row 2"_s};
// Greeting (three lines) and the login reply come before the first list reply.
constexpr int kBytesBeforeFirstReply = 79 + 40;

qint64 ResidentKiB() {
  QFile status(u"/proc/self/status"_s);
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong();
  return 0;
}

// The longest time between two turns of the event loop while `wait` runs it.
struct TLoopGapMeter {
  QTimer ticker;
  QElapsedTimer clock;
  qint64 last = 0;
  qint64 longest = 0;
  TLoopGapMeter() {
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [this] {
      const qint64 now = clock.elapsed();
      longest = qMax(longest, now - last);
      last = now;
    });
    clock.start();
    ticker.start();
  }
};
}  // namespace

// What a real network and a broken server do to the three lists: the window shows exactly
// the right rows or leaves them untouched, its buttons come back, and it keeps running.
class TFaultsTest : public QObject {
  Q_OBJECT

  TListsFixture m_fixture;
  QStringList m_bans;  // the simulator's 300 bans, as a healthy run lists them

  TListBox* List(const TListControls& controls) const { return m_fixture.List(controls); }
  TAppFixture& App() { return *m_fixture.app; }

  QStringList Expected(const TListControls& controls) const {
    if (&controls == &kPlayers) return kPlayerRows;
    if (&controls == &kBans) return m_bans;
    return kMapRows;
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(m_fixture.StartBoth({u"--bans"_s, u"300"_s}));
    m_bans = m_fixture.Refresh(kBans);
    QCOMPARE(m_bans.size(), 300);
    m_fixture.Stop();
  }

  void cleanup() { m_fixture.Stop(); }

  void RepliesCutIntoPieces_data() {
    QTest::addColumn<int>("piece");
    for (const int piece : {1, 2, 7, 1460}) QTest::addRow("%d bytes", piece) << piece;
  }

  void RepliesCutIntoPieces() {
    QFETCH(int, piece);
    QVERIFY(m_fixture.StartBoth({u"--bans"_s, u"300"_s, u"--chunk"_s, QString::number(piece)}));
    for (const TListControls* controls : kAllLists)
      QCOMPARE(m_fixture.Refresh(*controls, 30000), Expected(*controls));
  }

  void SeveralRepliesInOneWrite() {
    QVERIFY(m_fixture.StartBoth({u"--bans"_s, u"300"_s, u"--coalesce"_s}));
    for (const TListControls* controls : kAllLists) App().Click(controls->refresh);
    for (const TListControls* controls : kAllLists) {
      QVERIFY(m_fixture.WaitUntilAnswered(*controls));
      QCOMPARE(List(*controls)->Rows().Rows(), Expected(*controls));
    }
  }

  // The connection breaks at an offset of the ban list's reply (-1: its last byte, the end).
  void DroppedInsideAReply_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("complete");
    for (const int offset : {0, 1, 4, 5, 47, 48, 49, 100, 1000, 5000, 10000})
      QTest::addRow("at %d", offset) << offset << false;
    QTest::newRow("all but the terminator") << -1 << false;
    QTest::newRow("whole reply") << 0 << true;
  }

  void DroppedInsideAReply() {
    QFETCH(int, offset);
    QFETCH(bool, complete);
    const int replyBytes = int(m_bans.join(u'\n').size()) + 2;  // last line feed, terminator
    const int cut = kBytesBeforeFirstReply + (complete     ? replyBytes
                                              : offset < 0 ? replyBytes - 1
                                                           : offset);
    QVERIFY(m_fixture.StartBoth(
        {u"--bans"_s, u"300"_s, u"--whole-greeting"_s, u"--drop-after"_s, QString::number(cut)}));
    // The drop alone, without the reconnection that would follow it.
    QVERIFY(App().mainForm->Settings().SetFlag(TAppSetting::AutoReconnect, false));
    List(kBans)->Rows().SetRows(kOldRows);
    App().Click(kBans.refresh);
    QTRY_COMPARE_WITH_TIMEOUT(App().mainForm->StatusText(), u"Disconnected"_s, 10000);
    QVERIFY(App().Find<QPushButton>(kBans.refresh)->isEnabled());
    QCOMPARE(List(kBans)->Rows().Rows(), complete ? m_bans : kOldRows);
    QCOMPARE(App().Log().last(), u"Disconnected..."_s);
  }

  void ServerStopsAnsweringMidReply() {
    QVERIFY(m_fixture.StartBoth({u"--bans"_s, u"300"_s, u"--whole-greeting"_s, u"--stall-after"_s,
                                 QString::number(kBytesBeforeFirstReply + 2000)}));
    List(kBans)->Rows().SetRows(kOldRows);
    TLoopGapMeter meter;
    App().Click(kBans.refresh);
    QTest::qWait(500);
    // Held while the reply is unfinished; the old rows stay; the window goes on.
    QVERIFY(!App().Find<QPushButton>(kBans.refresh)->isEnabled());
    QCOMPARE(List(kBans)->Rows().Rows(), kOldRows);
    QVERIFY2(meter.longest < 200, qPrintable(QString::number(meter.longest)));
    App().Click("MainConnectButton");
    QCOMPARE(App().mainForm->StatusText(), u"Disconnected"_s);
    QVERIFY(App().Find<QPushButton>(kBans.refresh)->isEnabled());
    QCOMPARE(List(kBans)->Rows().Rows(), kOldRows);
  }

  void ServerAnswersGarbage() {
    QVERIFY(m_fixture.sim.Start({u"--garbage"_s, u"--bans"_s, u"300"_s}));
    m_fixture.app = std::make_unique<TAppFixture>();
    App().Start();
    App().Connect(u"127.0.0.1"_s, QString::number(m_fixture.sim.Port()), kPassword);
    QTRY_COMPARE_WITH_TIMEOUT(App().Find<QPushButton>("MainConnectButton")->text(), u"Disconnect"_s,
                              10000);
    for (const TListControls* controls : kAllLists) {
      List(*controls)->Rows().SetRows(kOldRows);
      App().Click(controls->refresh);
    }
    for (const TListControls* controls : kAllLists) {
      QVERIFY(m_fixture.WaitUntilAnswered(*controls));
      QCOMPARE(List(*controls)->Rows().Rows(), kOldRows);
    }
    QVERIFY(App().mainForm->ConnectionActive());
  }

  void AHundredMegabyteReply() {
#ifdef KORVANE_SANITIZED
    QSKIP("minutes under the sanitizers; the plain pass reads the 100 MB");
#endif
    // About 47 bytes a ban: 2.2 million of them.
    QVERIFY(m_fixture.StartBoth({u"--bans"_s, u"2200000"_s}));
    const qint64 before = ResidentKiB();
    const QStringList rows = m_fixture.Refresh(kBans, 120000);
    QCOMPARE(rows.size(), 2200000);
    QCOMPARE(rows.first(), m_bans.first());
    QVERIFY(!rows.last().contains(u'\x04'));
    // Bytes, rows and their text: well under a gigabyte for 100 MB.
    QVERIFY2(ResidentKiB() - before < 1024 * 1024, qPrintable(QString::number(ResidentKiB())));
  }

  void AReplyThatNeverEnds() {
    QVERIFY(m_fixture.StartBoth({u"--endless-list"_s}));
    App().mainForm->ClientSocket1().SetMaxReplyBytes(8 * 1024 * 1024);
    List(kBans)->Rows().SetRows(kOldRows);
    const qint64 before = ResidentKiB();
    App().Click(kBans.refresh);
    QTRY_COMPARE_WITH_TIMEOUT(App().mainForm->StatusText(), u"Disconnected"_s, 60000);
    QVERIFY(App().Log().contains(
        u"The server sent over 8 MB without ending its reply, disconnecting..."_s));
    QVERIFY(App().Find<QPushButton>(kBans.refresh)->isEnabled());
    QCOMPARE(List(kBans)->Rows().Rows(), kOldRows);
    QVERIFY2(ResidentKiB() - before < 256 * 1024, qPrintable(QString::number(ResidentKiB())));
  }
};

QTEST_MAIN(TFaultsTest)
#include "tst_faults.moc"
