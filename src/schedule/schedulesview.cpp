#include "schedule/schedulesview.h"

#include "base/timetext.h"
#include "store/playerstore.h"

#include <QDateTime>
#include <QHeaderView>

using namespace Qt::StringLiterals;

namespace {
QString LocalTime(qint64 ms) {
  return LocalTimeText(QDateTime::fromMSecsSinceEpoch(ms), TTimePrecision::Minutes);
}

QString TargetText(const TScheduleJob& job) {
  if (!job.server.isEmpty()) return job.server;
  if (!job.group.isEmpty()) return u"group "_s + job.group;
  return u"all servers"_s;
}
}  // namespace

TSchedulesView::TSchedulesView(TPlayerStore& store, QWidget* parent)
    : QTreeWidget(parent), m_store(store) {
  setObjectName(u"SchedulesView"_s);
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHeaderLabels({u"Schedule"_s, u"Target"_s, u"Command"_s, u"Next run"_s, u"Last run"_s});
  header()->setStretchLastSection(true);
  m_refresh.setInterval(kRefreshMs);
  connect(&m_refresh, &QTimer::timeout, this, &TSchedulesView::Refresh);
  m_refresh.start();
  Refresh();
}

void TSchedulesView::Refresh() {
  if (m_reading) return;
  m_reading = true;
  m_store.Ask(this, &TStoreDatabase::ScheduleJobs, [this](TStoreResult<QList<TScheduleJob>> jobs) {
    if (!jobs.value) {
      m_reading = false;
      return;  // the store says why in the log; the list stays as it was
    }
    m_store.Ask(this, &TStoreDatabase::LastScheduleRuns,
                [this, jobs = *jobs.value](TStoreResult<QList<TScheduleRun>> runs) {
                  m_reading = false;
                  if (!runs.value) return;
                  Show(Rows(jobs, *runs.value, QDateTime::currentMSecsSinceEpoch()));
                  Q_EMIT Read(int(jobs.size()));
                });
  });
}

QList<QStringList> TSchedulesView::Rows(const QList<TScheduleJob>& jobs,
                                        const QList<TScheduleRun>& runs, qint64 nowMs) {
  QList<QStringList> rows;
  for (const TScheduleJob& job : jobs) {
    QStringList row(ColumnCount);
    row[Schedule] = DescribeSchedule(job);
    if (!job.warnMinutes.isEmpty()) {
      QStringList minutes;
      for (const int m : job.warnMinutes) minutes.append(QString::number(m));
      row[Schedule] += u", warns "_s + minutes.join(u',');
    }
    if (job.condition == TScheduleCondition::WhenEmpty) row[Schedule] += u", when empty"_s;
    if (job.condition == TScheduleCondition::MinPlayers)
      row[Schedule] += u", %1+ players"_s.arg(job.minPlayers);
    row[Target] = TargetText(job);
    row[Command] = job.command;
    const std::optional<qint64> next = NextOccurrence(job, nowMs);
    row[NextRun] = next ? LocalTime(*next) : u"never"_s;
    for (const TScheduleRun& run : runs)
      if (run.jobId == job.id)
        row[LastRun] =
            LocalTime(run.occurrenceMs) + u"  "_s + run.status + u" ("_s + run.server + u')';
    rows.append(row);
  }
  return rows;
}

void TSchedulesView::Show(const QList<QStringList>& rows) {
  // The same rows keep the selection and the scroll position.
  if (rows == m_rows) return;
  m_rows = rows;
  clear();
  for (const QStringList& row : rows) addTopLevelItem(new QTreeWidgetItem(row));
  for (int column = 0; column < LastRun; ++column) resizeColumnToContents(column);
}
