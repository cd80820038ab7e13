#pragma once

#include "store/populationrecords.h"

#include <QObject>
#include <QString>
#include <QTimer>

class TAppSettings;
class TSharedStore;

struct TPopulationRollupOptions {
  qint64 minuteKeepMs = 14 * kDayMs;  // [Store] MinuteSamplesDays
  qint64 hourKeepMs = 400 * kDayMs;   // [Store] HourSamplesDays
  int periodMs = 5 * 60 * 1000;       // a pass this long after the last one ended
  int firstMs = 60 * 1000;            // the first pass, after the watcher started
};

// Rolls the population samples up in the store, as every watcher does: each hour that ended
// becomes hourly rows (min, mean and max of each server's minutes), minutes past
// MinuteSamplesDays go once their hour is rolled up again, and hourly rows past HourSamplesDays
// go. A pass is a run of small steps, each one short transaction on the store's thread, the
// next asked for when the last is answered, so the store takes the watcher's other work
// between them and nothing waits for a pass. Two watchers doing the same step write the same
// rows.
class TPopulationRollup : public QObject {
  Q_OBJECT

 public:
  explicit TPopulationRollup(TSharedStore* store, TPopulationRollupOptions options = {},
                             QObject* parent = nullptr);

  // [Store] MinuteSamplesDays and HourSamplesDays of the settings.
  static TPopulationRollupOptions OptionsOf(const TAppSettings& settings);

  void Start();
  // A pass now, unless one is under way.
  void Pass();
  bool Running() const { return m_running; }

 Q_SIGNALS:
  // A pass ended, with how many steps did something.
  void Passed(int steps);
  void Notice(const QString& line);

 private:
  void Step();

  TSharedStore* m_store;
  TPopulationRollupOptions m_options;
  QTimer m_timer;
  bool m_running = false;
  int m_steps = 0;
  QString m_lastError;
};
