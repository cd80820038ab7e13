#pragma once

#include "schedule/schedule.h"
#include "store/schedulerecords.h"

#include <QList>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>

class TPlayerStore;

// The store's scheduled jobs, read-only: schedule, target, command, next run, and the last
// run with its status. korvane-watch runs them and korvane-cli makes them; the window only
// shows them. Read again every kRefreshMs (two small queries).
class TSchedulesView : public QTreeWidget {
  Q_OBJECT

 public:
  enum TColumn { Schedule, Target, Command, NextRun, LastRun, ColumnCount };
  static constexpr int kRefreshMs = 5000;

  explicit TSchedulesView(TPlayerStore& store, QWidget* parent = nullptr);

  // Reads the jobs now (the timer does it every kRefreshMs).
  void Refresh();
  // The rows' texts, a row a list of its columns.
  static QList<QStringList> Rows(const QList<TScheduleJob>& jobs, const QList<TScheduleRun>& runs,
                                 qint64 nowMs);

 Q_SIGNALS:
  // The jobs were read: how many there are.
  void Read(int jobs);

 private:
  void Show(const QList<QStringList>& rows);

  TPlayerStore& m_store;
  QTimer m_refresh;
  bool m_reading = false;
  QList<QStringList> m_rows;
};
