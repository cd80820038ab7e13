#pragma once

#include "base/workerthread.h"

#include <functional>
#include <utility>

// Work kept off the owner's thread: one background thread, shared, that runs jobs in the order
// they were posted. Long lists are split there, and rows allocated there are also freed there,
// so the owner's thread never allocates, frees or tidies the heap of a million rows. Its owner
// is the thread that first uses it; it stops when the program ends.
namespace Background {

TWorkerThread& Worker();

// Runs job on the background thread, after every job posted before it.
inline void Post(std::function<void()> job) {
  Worker().Post(std::move(job));
}

// Runs fn on the owner's thread, from its event loop.
inline void ToOwnerThread(std::function<void()> fn) {
  Worker().ToOwnerThread(std::move(fn));
}

// Runs work on the background thread and hands its result to done on the owner's thread,
// unless the receiver is gone by then.
template <typename TResult>
void Run(QObject* receiver, std::function<TResult()> work, std::function<void(TResult)> done) {
  Worker().Run<TResult>(receiver, std::move(work), std::move(done));
}

// Frees what it is handed on the background thread.
template <typename T>
void Release(T value) {
  Worker().Release(std::move(value));
}

// Runs every job posted so far and returns when they are done (tests).
inline void Drain() {
  Worker().Drain();
}

}  // namespace Background
