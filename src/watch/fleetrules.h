#pragma once

#include "store/alertrecords.h"
#include "store/fleetrecords.h"
#include "store/schedulerecords.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class TAlertListener;
class TSharedStore;

// The active fleet bans, the alert rules and the scheduled jobs as one watcher knows them: read
// once a period for every server it holds (each held server's enforcer and evaluator judge by
// them; its schedule runner rests while no job targets it), so a change made by korvane-cli or
// a window is seen within the period. On PostgreSQL a listener of its
// own (TAlertListener on kRulesChannel) hears of each change and it reads at once; every
// reconnect of the listener is followed by a read too, for what was told meanwhile.
//
// While the store cannot be reached, what was read last holds.
class TFleetRules : public QObject {
  Q_OBJECT

 public:
  // periodMs <= 0: read only when asked (Refresh) or told.
  TFleetRules(TSharedStore* store, int periodMs, QObject* parent = nullptr);
  ~TFleetRules() override;

  // The first read now, then one a period; on PostgreSQL, listens.
  void Start();
  // Reads now (a read on its way is followed by one more).
  void Refresh();

  // At least one read succeeded.
  bool HasRead() const { return m_hasRead; }
  const QList<TFleetBan>& Bans() const { return m_bans; }
  const QList<TAlertRule>& Rules() const { return m_rules; }
  const QList<TScheduleJob>& Jobs() const { return m_jobs; }
  // Reads that reached the store: one a period, whatever the number of servers.
  int Reads() const { return m_reads; }

 Q_SIGNALS:
  // A read succeeded; `changed`: its bans or rules differ from the last read's.
  void Read(bool changed);
  void Notice(const QString& line);

 private:
  void Take(QList<TAlertRule> rules, QList<TFleetBan> bans, QList<TScheduleJob> jobs);
  void Failed(const QString& what, const QString& error);

  TSharedStore* m_store;
  QTimer m_timer;
  std::unique_ptr<TAlertListener> m_listener;
  QList<TFleetBan> m_bans;
  QList<TAlertRule> m_rules;
  QList<TScheduleJob> m_jobs;
  bool m_hasRead = false;
  bool m_reading = false;
  bool m_again = false;  // asked while a read was on its way
  int m_reads = 0;
  QString m_lastError;
};
