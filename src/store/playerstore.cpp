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

using namespace Qt::Literals::StringLiterals;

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

class TStoreWorker : public QObject {
 public:
  TStoreWorker(TPlayerStore* owner, std::shared_ptr<TStoreQueue> queue,
               const TStoreLocation& location, const TStoreOptions& options)
      : m_owner(owner),
        m_queue(std::move(queue)),
        m_location(location),
        m_options(options),
        m_delayMs(options.retryFirstMs) {}

  // On the store's thread.
  void Start() {
    m_retry = new QTimer(this);
    m_retry->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, [this] { Drain(true); });
    Drain(true);
  }

  void Stop() { m_database.reset(); }

  // Writes one batch of waiting events, and asks for another turn while more wait, so
  // queries are answered between batches. While a retry is pending only `now` (the retry
  // itself, a flush) tries: new events must not hammer a store that is down.
  void Drain(bool now) {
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
    // A store of a newer schema takes nothing: the events are let go.
    if (!batch.isEmpty() && !m_database->ReadOnly() && !m_database->Write(batch, &error))
      return Failed(error);
    bool more = false;
    {
      std::lock_guard lock(m_queue->mutex);
      while (!m_queue->events.empty() && m_queue->events.front().first <= last)
        m_queue->events.pop_front();
      more = !m_queue->events.empty();
    }
    m_queue->changed.notify_all();
    Succeeded();
    if (!batch.isEmpty() && !m_database->ReadOnly()) {
      const int written = int(batch.size());
      Post([owner = m_owner, written] { Q_EMIT owner->Written(written); });
    }
    ReportDropped();
    if (more && !m_queue->drainPosted.exchange(true))
      QMetaObject::invokeMethod(this, [this] { Drain(false); }, Qt::QueuedConnection);
  }

  // Runs a query; `run` answers through the owner's signals and returns false with `error`.
  void Query(quint64 request, const std::function<bool(TStoreDatabase&, QString*)>& run) {
    QString error;
    if (!EnsureOpen(&error) || !run(*m_database, &error)) {
      Failed(error);
      Post([owner = m_owner, request, error] { Q_EMIT owner->QueryFailed(request, error); });
      return;
    }
    // The store answered: pending writes need not wait for the retry.
    if (m_retry->isActive()) {
      Succeeded();
      Drain(true);
    }
  }

  void Post(std::function<void()> call) {
    QMetaObject::invokeMethod(m_owner, std::move(call), Qt::QueuedConnection);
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
    return true;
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
    Notice(u"%1 events waiting for the player store were dropped, the oldest first (at most "
           u"%2 wait)"_s.arg(dropped)
               .arg(m_options.queueBound));
  }

  void Notice(const QString& text) {
    Post([owner = m_owner, text] { Q_EMIT owner->Notice(text); });
  }

  TPlayerStore* m_owner;
  std::shared_ptr<TStoreQueue> m_queue;
  TStoreLocation m_location;
  TStoreOptions m_options;
  std::unique_ptr<TStoreDatabase> m_database;
  QTimer* m_retry = nullptr;
  int m_delayMs;
  bool m_available = true;
  bool m_readOnlyNoticed = false;
};

TPlayerStore::TPlayerStore(const TStoreLocation& location, const TStoreOptions& options,
                           QObject* parent)
    : QObject(parent),
      m_location(location),
      m_options(options),
      m_queue(std::make_shared<TStoreQueue>()) {
  m_options.queueBound = std::max(1, m_options.queueBound);
  m_options.batchEvents = std::max(1, m_options.batchEvents);
  m_options.retryFirstMs = std::max(1, m_options.retryFirstMs);
  m_options.retryMaxMs = std::max(m_options.retryFirstMs, m_options.retryMaxMs);
  m_thread.setObjectName(u"player store"_s);
  m_worker = new TStoreWorker(this, m_queue, m_location, m_options);
  m_worker->moveToThread(&m_thread);
  m_thread.start();
  m_queue->drainPosted = true;
  QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->Start(); },
                            Qt::QueuedConnection);
}

TPlayerStore::~TPlayerStore() {
  Flush(kShutdownFlushMs);
  // The connection and the timer belong to the store's thread: they go there.
  QMetaObject::invokeMethod(
      m_worker,
      [worker = m_worker] {
        worker->Stop();
        delete worker;
      },
      Qt::BlockingQueuedConnection);
  m_thread.quit();
  m_thread.wait();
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
    QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->Drain(false); },
                              Qt::QueuedConnection);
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

quint64 TPlayerStore::Search(const QString& text, int limit) {
  const quint64 request = NextRequest();
  QMetaObject::invokeMethod(
      m_worker,
      [worker = m_worker, owner = this, request, text, limit] {
        worker->Query(request, [&](TStoreDatabase& database, QString* error) {
          std::optional<QList<TPlayerSummary>> found = database.Search(text, limit, error);
          if (!found) return false;
          worker->Post([owner, request, found = *found] { Q_EMIT owner->SearchDone(request, found); });
          return true;
        });
      },
      Qt::QueuedConnection);
  return request;
}

quint64 TPlayerStore::FindPlayer(const QString& keyHash) {
  const quint64 request = NextRequest();
  QMetaObject::invokeMethod(
      m_worker,
      [worker = m_worker, owner = this, request, keyHash] {
        worker->Query(request, [&](TStoreDatabase& database, QString* error) {
          std::optional<TPlayerDetails> found = database.Details(keyHash, error);
          if (!found) return false;
          worker->Post(
              [owner, request, found = *found] { Q_EMIT owner->PlayerFound(request, found); });
          return true;
        });
      },
      Qt::QueuedConnection);
  return request;
}

quint64 TPlayerStore::FindAudit(const QDateTime& since, const QString& server) {
  const quint64 request = NextRequest();
  QMetaObject::invokeMethod(
      m_worker,
      [worker = m_worker, owner = this, request, since, server] {
        worker->Query(request, [&](TStoreDatabase& database, QString* error) {
          std::optional<QList<TAuditEntry>> found = database.Audit(since, server, error);
          if (!found) return false;
          worker->Post(
              [owner, request, found = *found] { Q_EMIT owner->AuditFound(request, found); });
          return true;
        });
      },
      Qt::QueuedConnection);
  return request;
}

quint64 TPlayerStore::FindLedger(const QString& keyHash) {
  const quint64 request = NextRequest();
  QMetaObject::invokeMethod(
      m_worker,
      [worker = m_worker, owner = this, request, keyHash] {
        worker->Query(request, [&](TStoreDatabase& database, QString* error) {
          std::optional<QList<TBanLedgerEntry>> found = database.Ledger(keyHash, error);
          if (!found) return false;
          worker->Post(
              [owner, request, found = *found] { Q_EMIT owner->LedgerFound(request, found); });
          return true;
        });
      },
      Qt::QueuedConnection);
  return request;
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
  QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->Drain(true); },
                            Qt::QueuedConnection);
  lock.lock();
  m_queue->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
    return m_queue->events.empty() || m_queue->failures != failures;
  });
  return m_queue->events.empty();
}
