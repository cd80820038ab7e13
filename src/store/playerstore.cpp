#include "store/playerstore.h"

#include <QRandomGenerator>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {
constexpr int kShutdownFlushMs = 2000;

QString NewId() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
}  // namespace

// The events waiting to be written, shared by the caller's thread (which adds) and the
// store's thread (which writes and then removes them). Every event has a sequence number, so
// the writer removes exactly what it committed even if the oldest were dropped meanwhile.
struct TStoreQueue {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<quint64, TStoreEvent>> events;
  quint64 nextSequence = 1;
  quint64 dropped = 0;   // not yet reported
  quint64 failures = 0;  // failed attempts so far, for Flush
  std::atomic<bool> drainPosted{false};
};

// The store's side: the connection, the retry timer and the outage state, used on the store's
// thread alone.
class TStoreWorker {
 public:
  TStoreWorker(TWorkerThread& thread, TPlayerStore* owner, std::shared_ptr<TStoreQueue> queue,
               const TStoreLocation& location, const TStoreOptions& options)
      : m_thread(thread),
        m_owner(owner),
        m_queue(std::move(queue)),
        m_location(location),
        m_options(options),
        m_delayMs(options.retryFirstMs) {}

  void Start() {
    m_retry = std::make_unique<QTimer>();
    m_retry->setSingleShot(true);
    QObject::connect(m_retry.get(), &QTimer::timeout, m_retry.get(), [this] { Drain(true); });
    Drain(true);
  }

  // The connection and the timer belong to this thread: they go here. Nothing runs after.
  void Stop() {
    m_stopped = true;
    m_retry.reset();
    m_database.reset();
  }

  // Writes one batch of waiting events, and asks for another turn while more wait, so
  // queries are answered between batches. While a retry is pending only `now` (the retry
  // itself, a flush) tries: new events must not hammer a store that is down.
  void Drain(bool now) {
    if (m_stopped) return;
    m_queue->drainPosted = false;
    if (m_retry->isActive() && !now) return;
    m_retry->stop();
    QString error;
    if (!EnsureOpen(&error)) return Failed(error);
    QList<TStoreEvent> batch;
    quint64 last = 0;
    {
      std::lock_guard lock(m_queue->mutex);
      const qsizetype count =
          std::min<qsizetype>(qsizetype(m_queue->events.size()), m_options.batchEvents);
      batch.reserve(count);
      for (qsizetype i = 0; i < count; ++i) {
        batch.append(m_queue->events[size_t(i)].second);
        last = m_queue->events[size_t(i)].first;
      }
    }
    // A store of a newer schema takes nothing, nor one whose rules let this login record
    // nothing: the events are let go.
    const bool takes = !m_database->ReadOnly() && m_database->Identity().May(TTeamAction::Record);
    if (!batch.isEmpty() && !takes) NotRecorded();
    if (!batch.isEmpty() && takes && !m_database->Write(batch, &error)) {
      if (!IsStoreRefusal(error)) return Failed(error);
      // The role changed meanwhile: these events will never be taken.
      Refused(error);
    }
    bool more = false;
    {
      std::lock_guard lock(m_queue->mutex);
      while (!m_queue->events.empty() && m_queue->events.front().first <= last)
        m_queue->events.pop_front();
      more = !m_queue->events.empty();
    }
    m_queue->changed.notify_all();
    Succeeded();
    if (!batch.isEmpty() && takes && error.isEmpty()) {
      const int written = int(batch.size());
      m_thread.ToOwnerThread([owner = m_owner, written] { Q_EMIT owner->Written(written); });
    }
    ReportDropped();
    if (more && !m_queue->drainPosted.exchange(true)) m_thread.Post([this] { Drain(false); });
  }

  // Runs a query: whether it answered; if not, *error says why.
  bool Query(const std::function<bool(TStoreDatabase&, QString*)>& find, QString* error) {
    if (m_stopped) {
      *error = u"the player store is closing"_s;
      return false;
    }
    if (!EnsureOpen(error)) {
      Failed(*error);
      return false;
    }
    if (!find(*m_database, error)) {
      // A refusal is an answer: the store is there, the login may not do that (any more).
      if (IsStoreRefusal(*error))
        Refused(QString());
      else
        Failed(*error);
      return false;
    }
    // The store answered: pending writes need not wait for the retry. They go after the
    // answer, which is handed back when this returns.
    if (m_retry->isActive())
      m_thread.Post([this] {
        if (m_stopped || !m_retry->isActive()) return;
        Succeeded();
        Drain(true);
      });
    return true;
  }

 private:
  bool EnsureOpen(QString* error) {
    if (m_database) return true;
    auto database = std::make_unique<TStoreDatabase>(m_location, m_options);
    if (!database->Open(error)) return false;
    m_database = std::move(database);
    if (m_database->ReadOnly() && !m_readOnlyNoticed) {
      m_readOnlyNoticed = true;
      Notice(m_database->ReadOnlyReason());
    }
    Identified(m_database->Identity());
    return true;
  }

  // Who the login is, for the owner's thread; a login without a role is told once.
  void Identified(const TStoreIdentity& identity) {
    if (identity == m_identity && m_identified) return;
    m_identified = true;
    m_identity = identity;
    if (identity.team && identity.role == TTeamRole::None && !m_noRoleNoticed) {
      m_noRoleNoticed = true;
      Notice(
          u"%1 holds no role in the team store: an owner grants one (korvane-cli team grant "
          u"%1 ROLE)"_s.arg(identity.login));
    }
    m_thread.ToOwnerThread([owner = m_owner, identity] {
      owner->m_identity = identity;
      Q_EMIT owner->IdentityChanged(identity);
    });
  }

  // The team store refused something: its line once (empty: the caller says it), and who the
  // login is now read again, since its role may have changed.
  void Refused(const QString& line) {
    if (!line.isEmpty() && line != m_lastRefusal) {
      m_lastRefusal = line;
      Notice(line);
    }
    QString error;
    if (const std::optional<TStoreIdentity> identity = m_database->ReadIdentity(&error))
      Identified(*identity);
  }

  // Events of a login that may not record them, said once.
  void NotRecorded() {
    if (m_notRecordedNoticed) return;
    m_notRecordedNoticed = true;
    const TStoreIdentity& identity = m_database->Identity();
    // A login without a role was told so when the store opened.
    if (identity.team && identity.role != TTeamRole::None && !m_database->ReadOnly())
      Notice(StoreRefusal(u"%1 is %2, so what is seen and done here is not recorded"_s.arg(
          identity.login, TeamRoleWithArticle(identity.role))));
  }

  // Closes the connection (the next attempt opens a new one: a restarted server, a moved
  // lock), says so once, and tries again later.
  void Failed(const QString& reason) {
    m_database.reset();
    {
      std::lock_guard lock(m_queue->mutex);
      ++m_queue->failures;
    }
    m_queue->changed.notify_all();
    if (m_available) {
      m_available = false;
      Notice(TPlayerStore::UnavailableText(reason));
    }
    ReportDropped();
    // Writers that failed together do not all come back at the same moment.
    const int jitter = int(QRandomGenerator::global()->bounded(m_delayMs / 5 + 1));
    m_retry->start(m_delayMs + jitter);
    m_delayMs = std::min(m_delayMs * 2, m_options.retryMaxMs);
  }

  void Succeeded() {
    m_delayMs = m_options.retryFirstMs;
    if (m_available) return;
    m_available = true;
    Notice(TPlayerStore::BackText());
  }

  void ReportDropped() {
    quint64 dropped = 0;
    {
      std::lock_guard lock(m_queue->mutex);
      std::swap(dropped, m_queue->dropped);
    }
    if (dropped == 0) return;
    Notice(
        u"%1 events waiting for the player store were dropped, the oldest first (at most "
        u"%2 wait)"_s.arg(dropped)
            .arg(m_options.queueBound));
  }

  void Notice(const QString& text) {
    m_thread.ToOwnerThread([owner = m_owner, text] { Q_EMIT owner->Notice(text); });
  }

  TWorkerThread& m_thread;
  TPlayerStore* m_owner;
  std::shared_ptr<TStoreQueue> m_queue;
  TStoreLocation m_location;
  TStoreOptions m_options;
  std::unique_ptr<TStoreDatabase> m_database;
  std::unique_ptr<QTimer> m_retry;
  int m_delayMs;
  bool m_available = true;
  bool m_readOnlyNoticed = false;
  bool m_stopped = false;
  TStoreIdentity m_identity;
  bool m_identified = false;
  bool m_noRoleNoticed = false;
  bool m_notRecordedNoticed = false;
  QString m_lastRefusal;
};

TPlayerStore::TPlayerStore(const TStoreLocation& location, const TStoreOptions& options,
                           QObject* parent)
    : QObject(parent),
      m_location(location),
      m_options(options),
      m_queue(std::make_shared<TStoreQueue>()),
      m_thread(u"player store"_s) {
  m_options.queueBound = std::max(1, m_options.queueBound);
  m_options.batchEvents = std::max(1, m_options.batchEvents);
  m_options.retryFirstMs = std::max(1, m_options.retryFirstMs);
  m_options.retryMaxMs = std::max(m_options.retryFirstMs, m_options.retryMaxMs);
  m_worker = std::make_unique<TStoreWorker>(m_thread, this, m_queue, m_location, m_options);
  m_queue->drainPosted = true;
  m_thread.Post([worker = m_worker.get()] { worker->Start(); });
}

TPlayerStore::~TPlayerStore() {
  Flush(kShutdownFlushMs);
  m_thread.Post([worker = m_worker.get()] { worker->Stop(); });
  // m_thread goes first: it runs what was posted and stops; then the worker is let go here.
}

QString TPlayerStore::UnavailableText(const QString& reason) {
  return u"The player store is unavailable: "_s + reason;
}

QString TPlayerStore::BackText() {
  return u"The player store is back"_s;
}

void TPlayerStore::Enqueue(TStoreEvent event) {
  {
    std::lock_guard lock(m_queue->mutex);
    m_queue->events.emplace_back(m_queue->nextSequence++, std::move(event));
    while (m_queue->events.size() > size_t(m_options.queueBound)) {
      m_queue->events.pop_front();
      ++m_queue->dropped;
    }
  }
  if (!m_queue->drainPosted.exchange(true))
    m_thread.Post([worker = m_worker.get()] { worker->Drain(false); });
}

// An event without a time happened now.
void TPlayerStore::RecordPlayerList(TPlayerListSeen list) {
  if (!list.at.isValid()) list.at = QDateTime::currentDateTimeUtc();
  Enqueue(std::move(list));
}

void TPlayerStore::RecordAudit(TAuditEntry entry) {
  if (entry.id.isEmpty()) entry.id = NewId();
  if (!entry.at.isValid()) entry.at = QDateTime::currentDateTimeUtc();
  Enqueue(std::move(entry));
}

void TPlayerStore::RecordBan(TBanRecord ban) {
  if (ban.id.isEmpty()) ban.id = NewId();
  if (!ban.at.isValid()) ban.at = QDateTime::currentDateTimeUtc();
  Enqueue(std::move(ban));
}

void TPlayerStore::RecordBanClose(TBanClose close) {
  if (!close.at.isValid()) close.at = QDateTime::currentDateTimeUtc();
  Enqueue(std::move(close));
}

void TPlayerStore::Query(TStoreWorker* worker,
                         const std::function<bool(TStoreDatabase&, QString*)>& find,
                         QString* error) {
  worker->Query(find, error);
}

int TPlayerStore::PendingEvents() const {
  std::lock_guard lock(m_queue->mutex);
  return int(m_queue->events.size());
}

bool TPlayerStore::Flush(int timeoutMs) {
  std::unique_lock lock(m_queue->mutex);
  if (m_queue->events.empty()) return true;
  const quint64 failures = m_queue->failures;
  lock.unlock();
  m_queue->drainPosted = true;
  m_thread.Post([worker = m_worker.get()] { worker->Drain(true); });
  lock.lock();
  m_queue->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return m_queue->events.empty() || m_queue->failures != failures;
  });
  return m_queue->events.empty();
}
