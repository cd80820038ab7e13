#pragma once

#include "store/fleetrecords.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class TPlayerStore;
class TServerFleet;

// Which servers of a fleet this watcher watches: those whose lease it holds in the store.
// Every round (TStoreDatabase::ShareLeases, one transaction) beats this watcher's row of the
// live watchers and holds its share of the fleet's servers, the servers divided by the live
// watchers plus one, for LeaseSeconds (by the database's clock): it renews its leases, gives up
// what is over its share a tenth of the servers at a time (a watcher that joins gets its part
// over a few rounds, each server it takes connected within the round) and takes free or
// expired ones while under it. A server it holds is connected and polled by the fleet, one it
// no longer holds is closed. A round comes every third of the lease, so a lease is renewed twice
// before it could run out, and a server whose watcher died (its beat as old as its leases) is
// taken over within the lease plus a third of it.
//
// While the store cannot be reached nothing changes hands (no other watcher can take a lease
// either), so the servers held stay watched and the rounds retry with growing pauses; the
// first answer afterwards settles who holds what.
class TWatcher : public QObject {
  Q_OBJECT

 public:
  TWatcher(TServerFleet& fleet, TPlayerStore& store, const QString& holder,
           QObject* parent = nullptr);

  QString Holder() const { return m_holder; }
  void SetLeaseSeconds(int seconds);
  int RenewMs() const;

  // The first round now, then every RenewMs().
  void Start();
  // Ends the rounds, closes every session and ends this watcher's leases in the store; `done`
  // gets whether the store took that (it is called once, also when nothing was held).
  void Stop(std::function<void(bool)> done);

  bool Holds(int fleetIndex) const { return m_held.contains(fleetIndex); }
  int HeldCount() const { return int(m_held.size()); }
  // The live watchers of the last round, this one included.
  int Watchers() const { return m_watchers; }

 Q_SIGNALS:
  // The hook for what acts on a held server (a THeldServer per session): the fleet's session
  // `fleetIndex` is now this watcher's (it is being connected), or no longer is (lost to
  // another watcher, or let go on exit; it is being closed).
  void SessionHeld(int fleetIndex);
  void SessionReleased(int fleetIndex);
  // One line for the log per event.
  void Event(const QString& line);

 private:
  void Round();
  void OnTaken(const TLeaseRound& round);
  void OnFailed();
  void Release(int fleetIndex);

  TServerFleet& m_fleet;
  TPlayerStore& m_store;
  QString m_holder;
  qint64 m_leaseMs = 30000;
  QTimer m_timer;
  QSet<int> m_held;
  int m_retryMs = 0;
  int m_watchers = 1;
  bool m_asking = false;
  bool m_stopped = false;
  // Lives while a round's answer is wanted: Stop() drops a late one.
  std::unique_ptr<QObject> m_context;
};
