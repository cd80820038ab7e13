#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <utility>

// A thread of an owner's own, for work that must not hold up the owner's thread (the thread
// that made it). Jobs run there one at a time, in the order they were posted, and what a job
// held is freed there too. What a job hands back runs on the owner's thread, from its event
// loop. The thread runs an event loop of its own, so a job may start timers there.
// Destroying it runs the jobs posted so far and then stops the thread; what was still on its
// way to the owner's thread is dropped.
class TWorkerThread {
 public:
  explicit TWorkerThread(const QString& name);
  ~TWorkerThread();
  TWorkerThread(const TWorkerThread&) = delete;
  TWorkerThread& operator=(const TWorkerThread&) = delete;

  // Runs job on this thread, after every job posted before it. Any thread may post.
  void Post(std::function<void()> job);

  // Runs fn on the owner's thread, from its event loop. Any thread may call it.
  void ToOwnerThread(std::function<void()> fn);

  // Runs work on this thread and hands its result to done on the owner's thread, unless the
  // receiver, an object of the owner's thread, is gone by then.
  template <typename TResult>
  void Run(QObject* receiver, std::function<TResult()> work, std::function<void(TResult)> done) {
    Post([this, guard = QPointer<QObject>(receiver), work = std::move(work),
          done = std::move(done)]() mutable {
      auto result = std::make_shared<TResult>(work());
      // The receiver is checked on its own thread: only there can it be deleted meanwhile.
      ToOwnerThread([guard, result, done = std::move(done)] {
        if (guard) done(std::move(*result));
      });
    });
  }

  // Frees what it is handed on this thread.
  template <typename T>
  void Release(T value) {
    Post([value = std::move(value)]() mutable { T().swap(value); });
  }

  // Blocks until every job posted so far has run. Not from a job of this thread.
  void Drain();

 private:
  QObject m_owner;  // lives on the owner's thread: what comes back is posted to it
  QThread m_thread;
  std::unique_ptr<QObject> m_jobs;  // lives on m_thread: jobs are posted to it
};
