#include "simcontrol.h"

#include "simserver.h"

namespace Sim {

QString TSimControl::Run(QByteArrayView line) {
  if (line.endsWith('\r')) line.chop(1);
  const QString text = QString::fromUtf8(line);
  if (text.trimmed().isEmpty()) return {};
  const qsizetype blank = text.indexOf(u' ');
  const QString word = blank < 0 ? text : text.first(blank);
  // The password is the rest of the line as typed, blanks included.
  const QString rest = blank < 0 ? QString() : text.sliced(blank + 1);

  if (word == QStringLiteral("restart")) {
    int downMs = 0;
    if (!rest.isEmpty()) {
      bool ok = false;
      downMs = rest.toInt(&ok);
      if (!ok || downMs < 0 || downMs > kMaxDownMs) {
        return QStringLiteral("restart wants milliseconds from 0 to %1, not \"%2\"")
            .arg(kMaxDownMs)
            .arg(rest);
      }
    }
    m_server->Restart(downMs);
    return {};
  }
  if (word == QStringLiteral("stop") && rest.isEmpty()) {
    m_server->Stop();
    return {};
  }
  if (word == QStringLiteral("listen") && rest.isEmpty()) {
    QString error;
    m_server->Listen(&error);
    return error;
  }
  if (word == QStringLiteral("password")) {
    m_server->SetPassword(rest);
    return {};
  }
  if (word == QStringLiteral("silent") &&
      (rest == QStringLiteral("on") || rest == QStringLiteral("off"))) {
    m_server->SetSilent(rest == QStringLiteral("on"));
    return {};
  }
  return QStringLiteral("unknown control line \"%1\"").arg(text);
}

}  // namespace Sim
