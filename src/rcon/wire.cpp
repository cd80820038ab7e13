/*
 * Converts text to and from the wire's Latin-1 bytes, and frames commands and hashes text over
 * those same bytes.
 */
#include "rcon/wire.h"

#include <QCryptographicHash>

// Characters outside Latin-1 do not survive this.
QByteArray ToWire(const QString& text) {
  return text.toLatin1();
}

QString FromWire(QByteArrayView bytes) {
  return QString::fromLatin1(bytes);
}

QByteArray FrameCommand(const QString& command) {
  QByteArray frame;
  frame.reserve(command.size() + 2);
  frame.append(kFrameStart);
  frame.append(ToWire(command));
  frame.append(kLineFeed);
  return frame;
}

QString MD5Hex(const QString& text) {
  return QString::fromLatin1(
      QCryptographicHash::hash(ToWire(text), QCryptographicHash::Md5).toHex());
}
