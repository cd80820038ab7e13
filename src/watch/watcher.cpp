/*
 * Keeps the fleet's connections in step with the leases the store grants this holder. A
 * single-shot timer drives the rounds: each asks the store for this watcher's share, and the
 * answer is compared with the set held so far to close what was lost and connect what was gained,
 * while a failure only sets a retry pause. The timer is armed once an answer is handled, so rounds
 * do not overlap. Stopping closes the sessions first, then gives the leases back.
 */
#include "watch/watcher.h"

#include "fleet/serverfleet.h"
#include "store/playerstore.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {
// A store that does not answer is asked again after this, doubling up to a round's period.
constexpr int kFirstRetryMs = 500;
// Rounds closer than this would only load the store.
constexpr int kLeastRenewMs = 200;
}  // namespace

TWatcher::TWatcher(TServerFleet& fleet, TPlayerStore& store, const QString& holder, QObject* parent)
    : QObject(parent), m_fleet(fleet), m_store(store), m_holder(holder) {
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, &TWatcher::Round);
}

void TWatcher::SetLeaseSeconds(int seconds) {
  m_leaseMs = qint64(std::max(1, seconds)) * 1000;
}

int TWatcher::RenewMs() const {
  return std::max(kLeastRenewMs, int(m_leaseMs / 3));
}

void TWatcher::Start() {
  m_stopped = false;
  m_retryMs = 0;
  Round();
}

void TWatcher::Round() {
  if (m_stopped || m_asking) return;
  QStringList servers;
  for (int i = 0; i < m_fleet.Count(); ++i) servers.append(m_fleet.Connection(i).name);
  m_asking = true;
  m_context = std::make_unique<QObject>();
  m_store.Ask(m_context.get(), &TStoreDatabase::ShareLeases, m_holder, servers, m_leaseMs,
              [this](TStoreResult<TLeaseRound> result) {
                m_asking = false;
                if (m_stopped) return;
                if (result.value)
                  OnTaken(*result.value);
                else
                  OnFailed();
              });
}

void TWatcher::OnTaken(const TLeaseRound& round) {
  m_retryMs = 0;
  m_watchers = round.watchers;
  QList<int> gained;
  QSet<int> now;
  for (const QString& name : round.held) {
    // A lease on a name this fleet does not list is skipped, so it never counts as held.
    const int index = m_fleet.Find(name);
    if (index < 0) continue;
    now.insert(index);
    if (!m_held.contains(index)) gained.append(index);
  }
  // A sorted copy, because Release() removes from m_held during the loop and a QSet has no fixed
  // order.
  QList<int> lost(m_held.begin(), m_held.end());
  std::sort(lost.begin(), lost.end());
  for (const int index : std::as_const(lost)) {
    if (now.contains(index)) continue;
    const QString name = m_fleet.Connection(index).name;
    if (round.letGo.contains(name))
      Q_EMIT Event(u"%1: %2 watchers share the servers; letting go"_s.arg(name).arg(m_watchers));
    else
      Q_EMIT Event(name + u": another watcher holds it now; letting go"_s);
    Release(index);
  }
  std::sort(gained.begin(), gained.end());
  for (const int index : gained) {
    m_held.insert(index);
    const TServerStatus& status = m_fleet.Status(index);
    Q_EMIT Event(u"holding "_s + status.name + u" ("_s + status.address + u')');
    Q_EMIT SessionHeld(index);
  }
  // Comes after the SessionHeld signals, so directly connected slots have run before these
  // connections are asked for.
  if (!gained.isEmpty()) m_fleet.ConnectSpread(gained);
  m_timer.start(RenewMs());
}

// The store said why through its own notice, once per outage.
void TWatcher::OnFailed() {
  // With a 30 s lease RenewMs() is 10000, so the pauses run 500, 1000, 2000, 4000, 8000, then
  // 10000 until an answer resets them.
  m_retryMs = m_retryMs == 0 ? std::min(kFirstRetryMs, RenewMs()) : m_retryMs * 2;
  m_retryMs = std::min(m_retryMs, RenewMs());
  m_timer.start(m_retryMs);
}

void TWatcher::Release(int fleetIndex) {
  // Removed before the signal, so Holds() is already false in directly connected slots.
  m_held.remove(fleetIndex);
  Q_EMIT SessionReleased(fleetIndex);
  m_fleet.Disconnect(fleetIndex);
}

void TWatcher::Stop(std::function<void(bool)> done) {
  m_stopped = true;
  m_timer.stop();
  m_context.reset();
  // The dropped answer can no longer clear this flag, and left set it would make Round() return at
  // once after a new Start().
  m_asking = false;
  QList<int> held(m_held.begin(), m_held.end());
  std::sort(held.begin(), held.end());
  for (const int index : held) Release(index);
  m_context = std::make_unique<QObject>();
  m_store.Ask(
      m_context.get(), &TStoreDatabase::ReleaseLeases, m_holder,
      [done = std::move(done)](TStoreResult<int> result) { done(result.value.has_value()); });
}
