#pragma once

#include "store/storedatabase.h"
#include "store/storelocation.h"
#include "store/storerecords.h"

#include <QObject>
#include <QThread>

#include <memory>

class TStoreWorker;
struct TStoreQueue;

// The player store as the program uses it: writes and queries return at once and the store's
// own thread does the I/O, so a slow, locked, full or unreachable store never holds up the
// caller. Writes wait in a queue of at most TStoreOptions::queueBound events (past it the
// oldest go, and a notice says how many) until the store takes them, retried with growing
// pauses. Queries are answered by signals carrying the request id they returned.
class TPlayerStore : public QObject {
  Q_OBJECT

 public:
  explicit TPlayerStore(const TStoreLocation& location, const TStoreOptions& options = {},
                        QObject* parent = nullptr);
  // Gives the queue a short while to be written, then stops the thread.
  ~TPlayerStore() override;

  const TStoreLocation& Location() const { return m_location; }

  // Events without a time (a null `at`) are taken as happening now.
  void RecordPlayerList(TPlayerListSeen list);
  void RecordAudit(TAuditEntry entry);
  void RecordBan(TBanRecord ban);
  void RecordBanClose(TBanClose close);

  quint64 Search(const QString& text, int limit = kDefaultSearchLimit);
  quint64 FindPlayer(const QString& keyHash);
  quint64 FindAudit(const QDateTime& since, const QString& server = {});
  quint64 FindLedger(const QString& keyHash);

  // Events not yet written.
  int PendingEvents() const;
  // Tries at once to write every waiting event and blocks the calling thread until they are
  // written (true), an attempt failed or the time is up. For korvane-cli's exit and tests;
  // never call it from the window.
  bool Flush(int timeoutMs);

  static QString UnavailableText(const QString& reason);
  static QString BackText();

 Q_SIGNALS:
  // A line for the event log: unavailable, back, read-only, events dropped.
  void Notice(const QString& text);
  // A transaction with this many events was committed.
  void Written(int events);
  void SearchDone(quint64 request, const QList<TPlayerSummary>& players);
  void PlayerFound(quint64 request, const TPlayerDetails& details);
  void AuditFound(quint64 request, const QList<TAuditEntry>& entries);
  void LedgerFound(quint64 request, const QList<TBanLedgerEntry>& entries);
  void QueryFailed(quint64 request, const QString& reason);

 private:
  void Enqueue(TStoreEvent event);
  quint64 NextRequest() { return ++m_lastRequest; }

  TStoreLocation m_location;
  TStoreOptions m_options;
  std::shared_ptr<TStoreQueue> m_queue;
  QThread m_thread;
  TStoreWorker* m_worker = nullptr;  // lives on m_thread
  quint64 m_lastRequest = 0;
};
