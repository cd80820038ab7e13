#include "alerts/desktopnotifier.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

using namespace Qt::StringLiterals;

void TDesktopNotifier::Notify(const QString& summary, const QString& body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call = QDBusMessage::createMethodCall(
      u"org.freedesktop.Notifications"_s, u"/org/freedesktop/Notifications"_s,
      u"org.freedesktop.Notifications"_s, u"Notify"_s);
  // app name, replaces id, icon, summary, body, actions, hints, timeout (the server's own).
  call << u"Korvane"_s << uint(0) << QString() << summary << body << QStringList() << QVariantMap()
       << -1;
  // The answer, or the error of a bus where nobody offers the service, is let go.
  bus.send(call);
}
