/*
 * Shows the stored jobs as a tree by polling the store. Refresh asks for the jobs and, once they
 * have arrived, for the last runs; Rows turns both into plain texts without touching a widget, and
 * Show rebuilds the tree only when those texts differ from the ones on screen. m_reading spans
 * both questions, so a timer tick during a slow read is dropped instead of starting a second one.
 */
#include "schedule/schedulesview.h"

#include "base/timetext.h"
#include "store/playerstore.h"

#include <QDateTime>
#include <QHeaderView>
#include <QMap>

#include <algorithm>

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
  // Each job's servers under it.
  setRootIsDecorated(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHeaderLabels({u"Schedule"_s, u"Target"_s, u"Command"_s, u"Next run"_s, u"Last run"_s});
  header()->setStretchLastSection(true);
  m_refresh.setInterval(kRefreshMs);
  connect(&m_refresh, &QTimer::timeout, this, &TSchedulesView::Refresh);
  m_refresh.start();
  // Fills the list at once; the timer's first tick comes only after a full interval.
  Refresh();
}

void TSchedulesView::Refresh() {
  if (m_reading) return;
  m_reading = true;
  m_store.Ask(this, &TStoreDatabase::ScheduleJobs, [this](TStoreResult<QList<TScheduleJob>> jobs) {
    if (!jobs.value) {
      // Without this reset a single failed read would block every later Refresh.
      m_reading = false;
      return;  // the store says why in the log; the list stays as it was
    }
    m_store.Ask(this, &TStoreDatabase::LastScheduleRuns,
                [this, jobs = *jobs.value](TStoreResult<QList<TScheduleRun>> runs) {
                  // Reset before the result is checked, so both outcomes let the next tick read.
                  m_reading = false;
                  if (!runs.value) return;
                  Show(Rows(jobs, *runs.value, QDateTime::currentMSecsSinceEpoch()));
                  // Sent after each complete read, even when Show found nothing to change.
                  Q_EMIT Read(int(jobs.size()));
                });
  });
}

QList<TSchedulesView::TJobRow> TSchedulesView::Rows(const QList<TScheduleJob>& jobs,
                                                    const QList<TScheduleRun>& runs, qint64 nowMs) {
  QList<TJobRow> rows;
  for (const TScheduleJob& job : jobs) {
    TJobRow row;
    QStringList& texts = row.texts;
    texts.resize(ColumnCount);
    texts[Schedule] = DescribeSchedule(job);
    if (!job.warnMinutes.isEmpty()) {
      QStringList minutes;
      for (const int m : job.warnMinutes) minutes.append(QString::number(m));
      texts[Schedule] += u", warns "_s + minutes.join(u',');
    }
    if (job.condition == TScheduleCondition::WhenEmpty) texts[Schedule] += u", when empty"_s;
    if (job.condition == TScheduleCondition::MinPlayers)
      texts[Schedule] += u", %1+ players"_s.arg(job.minPlayers);
    texts[Target] = TargetText(job);
    texts[Command] = job.command;
    const std::optional<qint64> next = NextOccurrence(job, nowMs);
    texts[NextRun] = next ? LocalTime(*next) : u"never"_s;
    // The last run on each server, by the servers' names.
    QList<const TScheduleRun*> last;
    // The pointers refer into runs, which outlives them and is not modified here. Runs whose job
    // is not in jobs appear nowhere.
    for (const TScheduleRun& run : runs)
      if (run.jobId == job.id) last.append(&run);
    std::sort(last.begin(), last.end(), [](const TScheduleRun* a, const TScheduleRun* b) {
      return a->server.compare(b->server, Qt::CaseInsensitive) < 0;
    });
    // Servers can have last run at different instants: the job's row shows the newest of them,
    // while the counts cover each server's last run, older ones included.
    qint64 newest = -1;
    QMap<QString, int> counts;
    QStringList failures;
    for (const TScheduleRun* run : std::as_const(last)) {
      newest = std::max(newest, run->occurrenceMs);
      counts[run->status] += 1;
      QStringList server(ColumnCount);
      server[Target] = run->server;
      server[LastRun] = LocalTime(run->occurrenceMs) + u"  "_s + run->status;
      row.servers.append(server);
      // Appended in step with servers, because Show pairs the two lists by index.
      row.serverTips.append(run->result);
      if (run->status == kRunFailed)
        failures.append(run->server + (run->result.isEmpty() ? QString() : u": "_s + run->result));
    }
    if (last.size() == 1) {
      texts[LastRun] = LocalTime(last[0]->occurrenceMs) + u"  "_s + last[0]->status + u" ("_s +
                       last[0]->server + u')';
    } else if (!last.isEmpty()) {
      QStringList parts;
      // A fixed order keeps the text the same from read to read, and a status with no runs is left
      // out: one done and two skipped give "1 done, 2 skipped".
      for (const QString& status : {kRunDone, kRunRunning, kRunSkipped, kRunFailed})
        if (counts.value(status) > 0)
          parts.append(u"%1 %2"_s.arg(counts.value(status)).arg(status));
      texts[LastRun] = LocalTime(newest) + u"  "_s + parts.join(u", "_s);
    }
    row.lastRunTip = failures.join(u'\n');
    rows.append(row);
  }
  return rows;
}

void TSchedulesView::Show(const QList<TJobRow>& rows) {
  // The same rows keep the selection and the scroll position.
  if (rows == m_rows) return;
  m_rows = rows;
  // Deletes the old items, and the selection goes with them, which is why unchanged rows return
  // earlier.
  clear();
  for (const TJobRow& row : rows) {
    auto* job = new QTreeWidgetItem(row.texts);
    job->setToolTip(LastRun, row.lastRunTip);
    for (int i = 0; i < row.servers.size(); ++i) {
      auto* server = new QTreeWidgetItem(job, row.servers[i]);
      server->setToolTip(LastRun, row.serverTips[i]);
    }
    addTopLevelItem(job);
  }
  // New items start collapsed, so each rebuild has to open them again.
  expandAll();
}
