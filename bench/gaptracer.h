#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Names the calls a long gap of the event loop was spent in. While running, the calling
// thread's stack is sampled after every millisecond of its own CPU time (a thread CPU-time
// timer and a signal), so time the thread spent waiting or descheduled by other processes
// takes no samples. A gap's report is the call tree of the samples taken inside it.
class TGapTracer {
 public:
  TGapTracer();
  ~TGapTracer();
  TGapTracer(const TGapTracer&) = delete;
  TGapTracer& operator=(const TGapTracer&) = delete;

  // Forgets earlier samples and samples from now on.
  void Start();
  void Stop();

  // The call tree of the samples between the two CLOCK_MONOTONIC times, a line per call that
  // holds at least minShare of them; each sample is about a millisecond of CPU.
  QString Report(std::int64_t fromNs, std::int64_t toNs, double minShare = 0.04) const;
};
