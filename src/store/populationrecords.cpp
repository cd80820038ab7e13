#include "store/populationrecords.h"

qint64 PopulationStepFor(qint64 rangeMs) {
  // A few hundred points at most: as many as a chart a screen wide can tell apart.
  if (rangeMs <= 2 * kDayMs) return 5 * kMinuteMs;
  if (rangeMs <= 45 * kDayMs) return kHourMs;
  return kDayMs;
}
