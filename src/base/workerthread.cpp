#include "base/workerthread.h"

TWorkerThread::TWorkerThread(const QString& name) : m_jobs(std::make_unique<QObject>()) {
  m_thread.setObjectName(name);
  m_jobs->moveToThread(&m_thread);
  m_thread.start();
}

TWorkerThread::~TWorkerThread() {
  Drain();
  m_thread.quit();
  m_thread.wait();
}

void TWorkerThread::Post(std::function<void()> job) {
  // Events posted to one object arrive in the order they were posted, and each is deleted on
  // the receiving thread once delivered, with the job and what it captured.
  QMetaObject::invokeMethod(m_jobs.get(), std::move(job), Qt::QueuedConnection);
}

void TWorkerThread::ToOwnerThread(std::function<void()> fn) {
  QMetaObject::invokeMethod(&m_owner, std::move(fn), Qt::QueuedConnection);
}

void TWorkerThread::Drain() {
  Q_ASSERT(QThread::currentThread() != &m_thread);
  QMetaObject::invokeMethod(
      m_jobs.get(), [] {}, Qt::BlockingQueuedConnection);
}
