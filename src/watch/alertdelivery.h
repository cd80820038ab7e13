#pragma once

#include "alerts/webhook.h"
#include "store/alertrecords.h"

#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <memory>

class TSharedStore;

struct TAlertDeliveryOptions {
  // The destinations are read again this often, so one added, removed or enabled with
  // korvane-cli takes effect without a restart; dropped counts are written back as often.
  int refreshMs = 30'000;
  TWebhookOptions webhook;
};

// korvane-watch's webhook delivery: one TWebhookSender per destination the store lists, each
// given every alert this watcher wrote (Post). Only the writer of an alert raises it, so two
// watchers send each alert once. A destination that refuses us for good (401, 403, 404) is
// written back to the store as disabled, with its reason, for every window and
// `alerts webhook list`; alerts pushed out of a full queue are added to its dropped count.
// Every log line names a destination by its id and redacted URL, never its token.
class TAlertDelivery : public QObject {
  Q_OBJECT

 public:
  TAlertDelivery(TSharedStore* store, TAlertDeliveryOptions options = {},
                 QObject* parent = nullptr);
  ~TAlertDelivery() override;

  // Reads the destinations now, then every refreshMs.
  void Start();
  // Sends the alert to every destination that is not disabled. Alerts raised before the
  // destinations were first read wait for that read.
  void Post(const TAlert& alert);

  int Destinations() const { return int(m_destinations.size()); }
  // The sender of a destination, or null.
  const TWebhookSender* Sender(const QString& id) const;

 Q_SIGNALS:
  // One line for the log per change of a destination's state.
  void Notice(const QString& line);

 private:
  struct TDestination {
    std::unique_ptr<TWebhookSender> sender;
    QString shown;  // "id (redacted URL)"
    qint64 droppedWritten = 0;
    bool droppedWriting = false;
    bool disableUnwritten = false;  // disabled here, not yet known to the store
    bool fromStore = false;         // the state change under way comes from the store
  };

  void Refresh();
  void OnRead(const QList<TWebhookDestination>& rows);
  void Add(const TWebhookDestination& row);
  void OnDisabledChanged(const QString& id, const QString& reason);
  void WriteBack(const QString& id);
  static TWebhookAlert WebhookAlertOf(const TAlert& alert, qint64 sequence);

  TSharedStore* m_store;
  TAlertDeliveryOptions m_options;
  QNetworkAccessManager m_network;
  QTimer m_timer;
  std::map<QString, TDestination> m_destinations;
  bool m_read = false;
  bool m_reading = false;
  QList<TAlert> m_early;  // raised before the first read
  qint64 m_sequence = 0;
  QString m_lastError;
};
