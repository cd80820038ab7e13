#pragma once

#include "alerts/alertfeed.h"

#include <QMap>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace Ui {
class TAlertsPanel;
}
class QLabel;
class QTimer;
class QTreeView;
class TAlertsModel;
class TPlayerStore;

// What the Alerts dock holds: the store's alerts, the newest first (those of the last day at
// the start, then each new one as it comes, see TAlertFeed), and a status line above them
// that is hidden while it has nothing to say.
//
// The count (on the dock's title) is of the alerts that came while the window is open and
// the user has not looked at yet, shown bold: they are looked at once the list has the
// keyboard focus (a click in it, Tab) or one of them is opened. Those of the first read are
// history and never counted.
//
// Webhook destinations the watchers had to disable are named on the status line (redacted,
// with the command that enables them again) until they are enabled.
class TAlertsPanel : public QWidget {
  Q_OBJECT

 public:
  explicit TAlertsPanel(TPlayerStore& store, const TAlertFeedOptions& options = {},
                        QWidget* parent = nullptr);
  ~TAlertsPanel() override;

  TAlertFeed& Feed() { return *m_feed; }
  TAlertsModel& Model() { return *m_model; }
  QTreeView& View();
  QLabel& StatusLabel();
  int UnseenCount() const;
  void MarkAllSeen();
  // A line above the list about `topic` ("feed": alerts may come late; a disabled webhook,
  // say), replacing that topic's last one; empty takes it away. The label shows the lines in
  // the order of their topics and is hidden while there is none.
  void SetStatusLine(const QString& topic, const QString& text);

  void AlertsViewDoubleClick(const QModelIndex& index);

 Q_SIGNALS:
  // Alerts the list did not have, the newest first; `fresh` as TAlertFeed::Arrived.
  void Arrived(const QList<TAlert>& alerts, bool fresh);
  void UnseenChanged(int count);
  void PlayerOpened(const QString& keyHash, const QString& name);
  void ServerOpened(const QString& server);
  // A webhook destination was disabled (401, 403, 404) and the status line says so.
  void WebhookDisabled();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::unique_ptr<Ui::TAlertsPanel> m_ui;
  TAlertsModel* m_model = nullptr;
  void ReadWebhooks();

  TPlayerStore& m_store;
  std::unique_ptr<TAlertFeed> m_feed;
  QMap<QString, QString> m_statusLines;
  QTimer* m_webhooksTimer = nullptr;
  QStringList m_disabledWebhooks;  // ids
};
