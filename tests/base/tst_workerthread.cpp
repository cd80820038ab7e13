#include "base/workerthread.h"

#include <QSemaphore>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
constexpr int kWaitMs = 20000;

// Says on which thread it was freed.
struct TProbe {
  explicit TProbe(std::atomic<QThread*>* freedOn) : freedOn(freedOn) {}
  ~TProbe() { *freedOn = QThread::currentThread(); }
  std::atomic<QThread*>* freedOn;
};
}  // namespace

class TWorkerThreadTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void JobsRunInTheOrderPostedOnTheirThread() {
    QList<int> order;  // touched by the worker's jobs alone until Drain returns
    QThread* ranOn = nullptr;
    bool oneThread = true;
    TWorkerThread worker(u"test"_s);
    for (int i = 0; i < 500; ++i)
      worker.Post([&, i] {
        if (ranOn && ranOn != QThread::currentThread()) oneThread = false;
        ranOn = QThread::currentThread();
        order.append(i);
      });
    worker.Drain();
    QCOMPARE(order.size(), 500);
    for (int i = 0; i < order.size(); ++i) QCOMPARE(order[i], i);
    QVERIFY(oneThread);
    QVERIFY(ranOn != QThread::currentThread());
    QCOMPARE(ranOn->objectName(), u"test"_s);
  }

  void AResultComesBackOnTheOwnersThread() {
    QThread* workedOn = nullptr;
    QThread* doneOn = nullptr;
    int result = 0;
    QThread* toOwnerOn = nullptr;
    QObject receiver;
    TWorkerThread worker(u"test"_s);
    worker.Run<int>(
        &receiver,
        [&] {
          workedOn = QThread::currentThread();
          return 42;
        },
        [&](int value) {
          doneOn = QThread::currentThread();
          result = value;
        });
    QTRY_COMPARE_WITH_TIMEOUT(result, 42, kWaitMs);
    QVERIFY(workedOn != QThread::currentThread());
    QCOMPARE(doneOn, QThread::currentThread());

    worker.Post([&] { worker.ToOwnerThread([&] { toOwnerOn = QThread::currentThread(); }); });
    QTRY_COMPARE_WITH_TIMEOUT(toOwnerOn, QThread::currentThread(), kWaitMs);
  }

  // The receiver goes before the work ran, or after it ran and before its result arrived.
  void AGoneReceiverGetsNoResult_data() {
    QTest::addColumn<bool>("afterTheWork");
    QTest::newRow("before the work ran") << false;
    QTest::newRow("after the work ran") << true;
  }
  void AGoneReceiverGetsNoResult() {
    QFETCH(bool, afterTheWork);
    QSemaphore go;
    std::atomic<bool> worked = false;
    bool called = false;
    bool next = false;
    auto receiver = std::make_unique<QObject>();
    QObject alive;
    TWorkerThread worker(u"test"_s);
    if (!afterTheWork) worker.Post([&] { go.tryAcquire(1, kWaitMs); });
    worker.Run<int>(
        receiver.get(),
        [&] {
          worked = true;
          return 1;
        },
        [&](int) { called = true; });
    if (afterTheWork) worker.Drain();
    QCOMPARE(worked.load(), afterTheWork);
    receiver.reset();
    go.release();
    // Results come back in order: once the next one is here, the first was dropped.
    worker.Run<int>(
        &alive, [] { return 2; }, [&](int) { next = true; });
    QTRY_VERIFY_WITH_TIMEOUT(next, kWaitMs);
    QVERIFY(worked);
    QVERIFY(!called);
  }

  // What a job held, or what it was handed to release, is freed on the worker's thread.
  void WhatAJobHeldIsFreedOnItsThread() {
    QThread* workerThread = nullptr;
    std::atomic<QThread*> heldFreedOn = nullptr;
    std::atomic<QThread*> releasedFreedOn = nullptr;
    TWorkerThread worker(u"test"_s);
    worker.Post([&] { workerThread = QThread::currentThread(); });
    worker.Post([probe = std::make_shared<TProbe>(&heldFreedOn)] {});
    worker.Release(std::make_shared<TProbe>(&releasedFreedOn));
    worker.Drain();
    QVERIFY(workerThread != QThread::currentThread());
    QCOMPARE(heldFreedOn.load(), workerThread);
    QCOMPARE(releasedFreedOn.load(), workerThread);
  }

  // The thread runs an event loop: a job may start a timer there.
  void AJobMayStartATimerOnItsThread() {
    std::atomic<QThread*> firedOn = nullptr;
    QThread* workerThread = nullptr;
    TWorkerThread worker(u"test"_s);
    worker.Post([&] {
      workerThread = QThread::currentThread();
      QTimer::singleShot(1, [&] { firedOn = QThread::currentThread(); });
    });
    QTRY_VERIFY_WITH_TIMEOUT(firedOn.load(), kWaitMs);
    worker.Drain();
    QCOMPARE(firedOn.load(), workerThread);
  }

  void DestroyingItRunsThePostedJobsFirst() {
    std::atomic<int> ran = 0;
    {
      TWorkerThread worker(u"test"_s);
      for (int i = 0; i < 200; ++i) worker.Post([&] { ++ran; });
    }
    QCOMPARE(ran.load(), 200);
  }

  // Each owner's worker is a thread of its own: a job waiting on one holds up no other.
  void OwnedWorkersAreIndependent() {
    QSemaphore released;
    bool waited = false;
    QThread* firstThread = nullptr;
    QThread* secondThread = nullptr;
    TWorkerThread first(u"first"_s);
    TWorkerThread second(u"second"_s);
    first.Post([&] {
      firstThread = QThread::currentThread();
      waited = released.tryAcquire(1, kWaitMs);
    });
    second.Post([&] {
      secondThread = QThread::currentThread();
      released.release();
    });
    first.Drain();
    second.Drain();
    QVERIFY(waited);
    QVERIFY(firstThread != secondThread);
  }
};

QTEST_GUILESS_MAIN(TWorkerThreadTest)
#include "tst_workerthread.moc"
