#pragma once

#include "base/workerthread.h"
#include "store/storelocation.h"

#include <QObject>
#include <QString>

#include <memory>

class TAlertListenerWorker;

struct TAlertListenerOptions {
  // What it listens on and how its connection shows in pg_stat_activity: the new alerts for a
  // window, by default; the rules and bans for a watcher (kRulesChannel).
  QString channel;
  QString applicationName;
  // Qt SQL does not report a dropped connection: a cheap query this often finds out.
  int heartbeatMs = 3000;
  int retryFirstMs = 500;
  int retryMaxMs = 15000;
  int connectTimeoutSeconds = 5;
};

// Hears of new alerts in a PostgreSQL store as they are committed: LISTEN on kAlertChannel,
// whose notifications carry an alert's id and nothing else (or on another channel of the
// store's: what is told there, as it is told). It has a connection of its own on
// a thread of its own, so a slow or vanished server holds up neither the caller nor the
// store's queries. A failed heartbeat closes the connection and it connects again with
// growing pauses; what was committed meanwhile was never told, so every Listening() asks the
// caller for a catch-up read.
class TAlertListener : public QObject {
  Q_OBJECT

 public:
  explicit TAlertListener(const TStoreLocation& location, const TAlertListenerOptions& options = {},
                          QObject* parent = nullptr);
  ~TAlertListener() override;

  // The server process of the listening connection (pg_backend_pid), 0 while there is none.
  int BackendPid() const { return m_backendPid; }

 Q_SIGNALS:
  // Listening, first or again: alerts may have come while it was not.
  void Listening();
  void Notified(const QString& payload);
  // The connection failed or could not be made (said once per outage).
  void Lost(const QString& reason);

 private:
  friend class TAlertListenerWorker;

  int m_backendPid = 0;
  // Used on m_thread alone; it outlives the thread, which is stopped first.
  std::unique_ptr<TAlertListenerWorker> m_worker;
  TWorkerThread m_thread;
};
