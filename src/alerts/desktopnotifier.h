#pragma once

#include <QObject>
#include <QString>

// Desktop notifications (org.freedesktop.Notifications on the session bus), as well as what
// the window shows, never instead of it. Without a session bus, or with nobody offering the
// service, nothing happens and nothing is said. A notification never waits for an answer.
class TDesktopNotifier : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  void Notify(const QString& summary, const QString& body);
};
