#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <utility>

// Work kept off the window's thread: one background thread that runs jobs in the order they
// were posted. Long lists are split there, and rows allocated there are also freed there, so
// the window's thread never allocates, frees or tidies the heap of a million rows.
namespace Background {

// Runs job on the background thread, after every job posted before it.
void Post(std::function<void()> job);

// Runs fn on the thread that first posted a job (the window's), from its event loop.
void ToWindowThread(std::function<void()> fn);

// Runs work on the background thread and hands its result to done on the window's thread,
// unless the receiver is gone by then.
template <typename TResult>
void Run(QObject* receiver, std::function<TResult()> work, std::function<void(TResult)> done) {
  Post([guard = QPointer<QObject>(receiver), work = std::move(work),
        done = std::move(done)]() mutable {
    auto result = std::make_shared<TResult>(work());
    // The receiver is checked on its own thread: only there can it be deleted meanwhile.
    ToWindowThread([guard, result, done] {
      if (guard) done(std::move(*result));
    });
  });
}

// Frees what it is handed on the background thread.
template <typename T>
void Release(T value) {
  Post([value = std::move(value)]() mutable { T().swap(value); });
}

// Runs every job posted so far and returns when they are done (tests, shutdown).
void Drain();

}  // namespace Background
