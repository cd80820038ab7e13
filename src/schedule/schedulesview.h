#pragma once

#include "schedule/schedule.h"
#include "store/schedulerecords.h"

#include <QList>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>

class TPlayerStore;

// The store's scheduled jobs, read-only: schedule, target, command, next run, and the last
// run on each server. A job's row says its newest run ("2026-05-28 05:00  done (alpha)" when
// it ran on one server, "2026-05-28 05:00  4 done, 1 failed" on several, the failures named in
// its tooltip), and under it a row per server with that server's last run, its result in the
// tooltip. korvane-watch runs them and korvane-cli makes them; the window only shows them.
// Read again every kRefreshMs (two small queries).
class TSchedulesView : public QTreeWidget {
  Q_OBJECT

 public:
  enum TColumn { Schedule, Target, Command, NextRun, LastRun, ColumnCount };
  static constexpr int kRefreshMs = 5000;

  // A job's row and its servers' rows beneath it.
  struct TJobRow {
    QStringList texts;           // a text for each column
    QString lastRunTip;          // the Last run column's tooltip: what failed where
    QList<QStringList> servers;  // one row per server, by name: its texts
    QStringList serverTips;      // the result of each server's last run

    friend bool operator==(const TJobRow&, const TJobRow&) = default;
  };

  explicit TSchedulesView(TPlayerStore& store, QWidget* parent = nullptr);

  // Reads the jobs now (the timer does it every kRefreshMs).
  void Refresh();
  // The rows of the jobs, given the last run of each job on each server.
  static QList<TJobRow> Rows(const QList<TScheduleJob>& jobs, const QList<TScheduleRun>& runs,
                             qint64 nowMs);

 Q_SIGNALS:
  // The jobs were read: how many there are.
  void Read(int jobs);

 private:
  void Show(const QList<TJobRow>& rows);

  TPlayerStore& m_store;
  QTimer m_refresh;
  bool m_reading = false;
  QList<TJobRow> m_rows;
};
