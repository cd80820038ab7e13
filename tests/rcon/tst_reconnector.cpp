/*
 * Checks the wait before each reconnect attempt, counted from 0.
 */
#include "rcon/reconnector.h"

#include <QTest>

class TReconnectorTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Doubling gives 1000, 2000 and so on to 16000; the next, 32000, is cut to 30000. Jitter adds up
  // to a fifth after the cap, so 0.5 turns 30000 into 33000.
  void DelaysDoubleToThirtyWithJitter_data() {
    QTest::addColumn<int>("attempt");
    QTest::addColumn<double>("jitter");
    QTest::addColumn<int>("delayMs");
    QTest::newRow("first") << 0 << 0.0 << 1000;
    QTest::newRow("second") << 1 << 0.0 << 2000;
    QTest::newRow("fifth") << 4 << 0.0 << 16000;
    QTest::newRow("sixth is capped") << 5 << 0.0 << 30000;
    QTest::newRow("hundredth stays capped") << 99 << 0.0 << 30000;
    QTest::newRow("most jitter") << 0 << 1.0 << 1200;
    QTest::newRow("jitter on the cap") << 7 << 0.5 << 33000;
  }

  void DelaysDoubleToThirtyWithJitter() {
    QFETCH(int, attempt);
    QFETCH(double, jitter);
    QFETCH(int, delayMs);
    QCOMPARE(TReconnector::DelayMs(attempt, 1000, jitter), delayMs);
  }
};

QTEST_GUILESS_MAIN(TReconnectorTest)
#include "tst_reconnector.moc"
