#pragma once

#include "alerts/alertlistener.h"
#include "store/alertrecords.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <memory>

class TPlayerStore;

struct TAlertFeedOptions {
  qint64 historyMs = 24LL * 3600 * 1000;  // the alerts shown at the start: of the last day
  int pollMs = 2000;                      // SQLite: how often the store is read
  // A new alert is read from a little before the newest one shown: another writer's alert
  // stamped earlier may commit later.
  qint64 overlapMs = 60000;
  // How often the window reads the webhook destinations, to say which are disabled.
  int webhooksMs = 10000;
  TAlertListenerOptions listener;
};

// The alerts of a store as they come, each once: the recent ones at the start, then every new
// one. On PostgreSQL a TAlertListener says when one was committed and after every reconnect
// of the listener the store is read for what came meanwhile; SQLite has no notifications and
// is read every pollMs. Every read goes through the store's own thread.
class TAlertFeed : public QObject {
  Q_OBJECT

 public:
  TAlertFeed(TPlayerStore& store, const TAlertFeedOptions& options = {}, QObject* parent = nullptr);
  ~TAlertFeed() override;

  // The first read has answered; what arrives from now on is new.
  bool Ready() const { return m_ready; }
  // SQLite's poll; on PostgreSQL nothing is polled.
  void SetPollMs(int ms);
  // Null on SQLite.
  TAlertListener* Listener() const { return m_listener.get(); }

 Q_SIGNALS:
  // Alerts not given before, the newest first; `fresh` is false for those of the first read.
  void Arrived(const QList<TAlert>& alerts, bool fresh);
  // The store could not be read, or the listener lost its connection; empty once all is well.
  void Problem(const QString& text);

 private:
  void Read();

  TPlayerStore& m_store;
  TAlertFeedOptions m_options;
  std::unique_ptr<TAlertListener> m_listener;
  QTimer m_poll;
  // The ids given so far with their times; those well before the newest are let go.
  QHash<QString, QDateTime> m_known;
  QDateTime m_newest;
  bool m_ready = false;
  bool m_reading = false;
  bool m_readAgain = false;
  bool m_troubled = false;
};
