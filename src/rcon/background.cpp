/*
 * Runs posted jobs one after another on a single thread, started when the worker is first used.
 * Post queues a job under the mutex and wakes the loop, which runs it with the mutex released, so
 * a job may post further jobs. Drain waits until the queue is empty and no job runs, so it must
 * not be called from a job.
 */
#include "rcon/background.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {
class TWorker {
 public:
  TWorker() : m_thread([this] { Loop(); }) {}
  ~TWorker() {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
  }

  void Post(std::function<void()> job) {
    {
      std::lock_guard lock(m_mutex);
      m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
  }

  void Drain() {
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
  }

  // Lives on the window's thread; results are posted to it.
  QObject& Hub() { return m_hub; }

 private:
  void Loop() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
      // Empty here means stopping: jobs still queued at shutdown are run before the thread ends.
      if (m_jobs.empty()) return;
      std::function<void()> job = std::move(m_jobs.front());
      m_jobs.pop_front();
      // Set before unlocking: the queue may be empty while its last job still runs, and Drain must
      // not return then.
      m_busy = true;
      lock.unlock();
      job();
      // Destroyed here, so what the job held is freed on this thread too.
      job = nullptr;
      lock.lock();
      m_busy = false;
      if (m_jobs.empty()) m_idle.notify_all();
    }
  }

  QObject m_hub;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<std::function<void()>> m_jobs;
  bool m_busy = false;
  bool m_stopping = false;
  std::thread m_thread;  // last: started when everything else is ready
};

TWorker& Worker() {
  static TWorker worker;
  return worker;
}
}  // namespace

namespace Background {

void Post(std::function<void()> job) {
  Worker().Post(std::move(job));
}

void ToWindowThread(std::function<void()> fn) {
  QMetaObject::invokeMethod(&Worker().Hub(), std::move(fn), Qt::QueuedConnection);
}

void Drain() {
  Worker().Drain();
}

}  // namespace Background
