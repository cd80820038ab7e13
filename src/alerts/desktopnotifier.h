#pragma once

#include "store/alertrecords.h"

#include <QList>
#include <QObject>
#include <QString>

// Desktop notifications (org.freedesktop.Notifications on the session bus), as well as what
// the window shows, never instead of it. Without a session bus, or with nobody offering the
// service, nothing happens and nothing is said. A notification never waits for an answer.
class TDesktopNotifier : public QObject {
  Q_OBJECT

 public:
  // More new alerts at once than this make one notification, not one each.
  static constexpr int kNotificationsAtOnce = 3;

  using QObject::QObject;

  void Notify(const QString& summary, const QString& body);
  // New alerts: one notification each, titled by its rule ("Watched key") and saying server,
  // player and detail; more than kNotificationsAtOnce make one that names the first few.
  void Notify(const QList<TAlert>& alerts);
};
