/*
 * Runs rollup passes on a timer, each a chain of store requests where the answer to one asks for
 * the next. A pass ends when a step finds nothing to do, fails or has no store to ask. Each of
 * these ends arms the single-shot timer again, so passes never overlap and a failure is tried
 * again a period later.
 */
#include "watch/populationrollup.h"

#include "config/appsettings.h"
#include "store/playerstore.h"
#include "store/sharedstore.h"

#include <algorithm>

using namespace Qt::StringLiterals;

TPopulationRollup::TPopulationRollup(TSharedStore* store, TPopulationRollupOptions options,
                                     QObject* parent)
    : QObject(parent), m_store(store), m_options(options) {
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, &TPopulationRollup::Pass);
}

TPopulationRollupOptions TPopulationRollup::OptionsOf(const TAppSettings& settings) {
  TPopulationRollupOptions options;
  // At least one day is kept: a setting of 0 or -3 counts as 1.
  options.minuteKeepMs =
      qint64(std::max(1, settings.Integer(TAppSetting::MinuteSamplesDays))) * kDayMs;
  options.hourKeepMs = qint64(std::max(1, settings.Integer(TAppSetting::HourSamplesDays))) * kDayMs;
  return options;
}

void TPopulationRollup::Start() {
  m_timer.start(m_options.firstMs);
}

void TPopulationRollup::Pass() {
  if (m_running) return;
  // A pass started by hand takes the place of the scheduled one; its end arms the timer again.
  m_timer.stop();
  m_running = true;
  m_steps = 0;
  Step();
}

void TPopulationRollup::Step() {
  TPlayerStore* store = m_store ? m_store->Open() : nullptr;
  auto end = [this] {
    m_running = false;
    m_timer.start(m_options.periodMs);
    Q_EMIT Passed(m_steps);
  };
  if (!store) return end();
  store->Ask(this, &TStoreDatabase::RollUpPopulation, m_options.minuteKeepMs, m_options.hourKeepMs,
             [this, end](TStoreResult<TRollupStep> result) {
               if (!result.value) {
                 // The same error in a row is told once; a step that succeeds clears it.
                 if (result.error != m_lastError)
                   Q_EMIT Notice(u"cannot roll up the population samples: "_s + result.error);
                 m_lastError = result.error;
                 return end();
               }
               m_lastError.clear();
               if (result.value->kind == TRollupStep::TKind::None) return end();
               ++m_steps;
               Step();
             });
}
