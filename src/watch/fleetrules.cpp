/*
 * Reads the alert rules, fleet bans and scheduled jobs from the store and keeps the last complete
 * set in memory. The timer and, on PostgreSQL, the listener's signals lead to Refresh, which asks
 * for the three lists one after another. Take then swaps them in and emits Read, while Failed
 * leaves the old set standing. m_reading allows one read at a time.
 */
#include "watch/fleetrules.h"

#include "alerts/alertlistener.h"
#include "store/playerstore.h"
#include "store/sharedstore.h"
#include "store/storesql.h"

using namespace Qt::StringLiterals;

namespace {
// How the watcher's listening connection shows in pg_stat_activity.
constexpr char kListenerName[] = "korvane-watch";

// Keeps the order of the rows, so comparing two results also sees a reordering.
template <typename T>
auto Ids(const QList<T>& rows) {
  QList<decltype(T::id)> ids;
  ids.reserve(rows.size());
  for (const T& row : rows) ids.append(row.id);
  return ids;
}
}  // namespace

TFleetRules::TFleetRules(TSharedStore* store, int periodMs, QObject* parent)
    : QObject(parent), m_store(store) {
  // Without a period the interval stays 0, which tells Start not to run the timer.
  if (periodMs > 0) m_timer.setInterval(periodMs);
  connect(&m_timer, &QTimer::timeout, this, &TFleetRules::Refresh);
}

TFleetRules::~TFleetRules() = default;

void TFleetRules::Start() {
  TPlayerStore* store = m_store ? m_store->Open() : nullptr;
  if (store && store->Location().kind == TStoreKind::PostgreSQL && !m_listener) {
    TAlertListenerOptions options;
    options.channel = QString::fromLatin1(kRulesChannel);
    options.applicationName = QString::fromLatin1(kListenerName);
    m_listener = std::make_unique<TAlertListener>(store->Location(), options);
    // What changed while it was not listening was never told: read it.
    connect(m_listener.get(), &TAlertListener::Listening, this, &TFleetRules::Refresh);
    connect(m_listener.get(), &TAlertListener::Notified, this, &TFleetRules::Refresh);
  }
  if (m_timer.interval() > 0) m_timer.start();
  Refresh();
}

void TFleetRules::Refresh() {
  // However many requests come during a read, they lead to one further read, started by Take.
  if (m_reading) {
    m_again = true;
    return;
  }
  TPlayerStore* store = m_store ? m_store->Open() : nullptr;
  if (!store) return;
  m_reading = true;
  m_again = false;
  ++m_reads;
  // Nested so that Take runs only with all three answers: if the jobs fail, the rules and bans
  // just fetched are dropped too.
  store->Ask(
      this, &TStoreDatabase::AlertRules, [this, store](TStoreResult<QList<TAlertRule>> rules) {
        if (!rules.value) return Failed(u"read the alert rules"_s, rules.error);
        store->Ask(this, &TStoreDatabase::FleetBans, true,
                   [this, store, rules = std::move(*rules.value)](auto bans) mutable {
                     if (!bans.value) return Failed(u"read the fleet bans"_s, bans.error);
                     store->Ask(this, &TStoreDatabase::ScheduleJobs,
                                [this, rules = std::move(rules), bans = std::move(*bans.value)](
                                    TStoreResult<QList<TScheduleJob>> jobs) mutable {
                                  if (!jobs.value)
                                    return Failed(u"read the scheduled jobs"_s, jobs.error);
                                  Take(std::move(rules), std::move(bans), std::move(*jobs.value));
                                });
                   });
      });
}

void TFleetRules::Take(QList<TAlertRule> rules, QList<TFleetBan> bans, QList<TScheduleJob> jobs) {
  m_reading = false;
  m_lastError.clear();
  // The first read counts as changed even with empty lists. Later only ids are compared: bans a, b
  // becoming a, c is a change. The lists are replaced either way.
  const bool changed = !m_hasRead || Ids(rules) != Ids(m_rules) || Ids(bans) != Ids(m_bans) ||
                       Ids(jobs) != Ids(m_jobs);
  m_rules = std::move(rules);
  m_bans = std::move(bans);
  m_jobs = std::move(jobs);
  m_hasRead = true;
  // Emitted after the lists are in place, because receivers such as TBanEnforcer::OnRead fetch
  // them through the accessors.
  Q_EMIT Read(changed);
  if (std::exchange(m_again, false)) Refresh();
}

void TFleetRules::Failed(const QString& what, const QString& error) {
  m_reading = false;
  m_again = false;
  // Said once until a read succeeds again: a store that is away fails every period.
  if (error == m_lastError) return;
  m_lastError = error;
  Q_EMIT Notice(u"cannot %1: %2"_s.arg(what, error));
}
