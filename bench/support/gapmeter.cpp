/*
 * Measures how long the event loop was held up, by comparing the clocks at successive ticks of a 1
 * ms timer. Ticks come only while the thread's event loop runs.
 */
#include "support/gapmeter.h"

#include <time.h>

namespace {
std::int64_t ClockNs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}
}  // namespace

TGapMeter::TGapMeter() {
  m_timer.setTimerType(Qt::PreciseTimer);
  m_timer.setInterval(1);
  QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
}

void TGapMeter::Start() {
  m_longestNs = 0;
  m_startNs = m_lastNs = NowNs();
  m_lastCpuNs = ThreadCpuNs();
  m_timer.start();
}

double TGapMeter::StopMs() {
  m_timer.stop();
  // Closes the gap still open since the last tick; otherwise a stall right before the stop would
  // be missed.
  Tick();
  return double(m_longestNs) / 1e6;
}

void TGapMeter::Tick() {
  const std::int64_t now = NowNs();
  const std::int64_t cpu = ThreadCpuNs();
  if (now - m_lastNs > m_longestNs) {
    m_longestNs = now - m_lastNs;
    m_longestAtNs = m_lastNs;
    m_longestCpuNs = cpu - m_lastCpuNs;
  }
  m_lastNs = now;
  m_lastCpuNs = cpu;
}

std::int64_t TGapMeter::NowNs() {
  return ClockNs(CLOCK_MONOTONIC);
}

std::int64_t TGapMeter::ThreadCpuNs() {
  return ClockNs(CLOCK_THREAD_CPUTIME_ID);
}
