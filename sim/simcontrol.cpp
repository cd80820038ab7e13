#include "simcontrol.h"

#include "simserver.h"

using namespace Qt::StringLiterals;

namespace Sim {

QString TSimControl::Run(QByteArrayView line) {
  if (line.endsWith('\r')) line.chop(1);
  const QString text = QString::fromUtf8(line);
  if (text.trimmed().isEmpty()) return {};
  const qsizetype blank = text.indexOf(u' ');
  const QString word = blank < 0 ? text : text.first(blank);
  // The password is the rest of the line as typed, blanks included.
  const QString rest = blank < 0 ? QString() : text.sliced(blank + 1);

  if (word == u"restart"_s) {
    int downMs = 0;
    if (!rest.isEmpty()) {
      bool ok = false;
      downMs = rest.toInt(&ok);
      if (!ok || downMs < 0 || downMs > kMaxDownMs) {
        return u"restart wants milliseconds from 0 to %1, not \"%2\""_s.arg(kMaxDownMs).arg(rest);
      }
    }
    m_server->Restart(downMs);
    return {};
  }
  if (word == u"stop"_s && rest.isEmpty()) {
    m_server->Stop();
    return {};
  }
  if (word == u"listen"_s && rest.isEmpty()) {
    QString error;
    m_server->Listen(&error);
    return error;
  }
  if (word == u"password"_s) {
    m_server->SetPassword(rest);
    return {};
  }
  if (word == u"silent"_s && (rest == u"on"_s || rest == u"off"_s)) {
    m_server->SetSilent(rest == u"on"_s);
    return {};
  }
  return u"unknown control line \"%1\""_s.arg(text);
}

}  // namespace Sim
