#include "alerts/desktopnotifier.h"

#include "alerts/alertsmodel.h"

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

void TDesktopNotifier::Notify(const QList<TAlert>& alerts) {
  const auto line = [](const TAlert& alert) {
    QStringList parts{alert.server};
    if (!alert.playerName.isEmpty()) parts.append(alert.playerName);
    if (!alert.detail.isEmpty()) parts.append(alert.detail);
    return parts.join(u" - "_s);
  };
  if (alerts.size() > kNotificationsAtOnce) {
    QStringList lines;
    for (qsizetype i = 0; i < kNotificationsAtOnce; ++i)
      lines.append(TAlertsModel::RuleText(alerts[i]) + u": "_s + line(alerts[i]));
    lines.append(u"..."_s);
    Notify(u"%1 new alerts"_s.arg(alerts.size()), lines.join(u'\n'));
    return;
  }
  for (const TAlert& alert : alerts) Notify(TAlertsModel::RuleText(alert), line(alert));
}
