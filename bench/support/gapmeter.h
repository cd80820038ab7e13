#pragma once

#include <QTimer>

#include <cstdint>

// Fires on every turn of the loop it can get (1 ms timer) and keeps the longest gap, with the
// CPU time the thread itself spent in it (the rest it waited or was descheduled).
class TGapMeter {
 public:
  TGapMeter();
  void Start();
  // The longest gap since Start, in ms.
  double StopMs();
  // When the longest gap began, from the start.
  double LongestAtMs() const { return double(m_longestAtNs - m_startNs) / 1e6; }
  std::int64_t LongestAtNs() const { return m_longestAtNs; }
  std::int64_t LongestEndNs() const { return m_longestAtNs + m_longestNs; }
  double LongestCpuMs() const { return double(m_longestCpuNs) / 1e6; }

  // The monotonic clock and the calling thread's CPU time, in ns.
  static std::int64_t NowNs();
  static std::int64_t ThreadCpuNs();

 private:
  void Tick();

  QTimer m_timer;
  std::int64_t m_startNs = 0;
  std::int64_t m_lastNs = 0;
  std::int64_t m_lastCpuNs = 0;
  std::int64_t m_longestNs = 0;
  std::int64_t m_longestAtNs = 0;
  std::int64_t m_longestCpuNs = 0;
};
