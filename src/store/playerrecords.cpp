#include "store/playerrecords.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

QString AddressWithoutPort(const QString& address) {
  if (address.startsWith(u'[')) {
    const qsizetype close = address.indexOf(u']');
    return close > 0 ? address.mid(1, close - 1) : address;
  }
  const qsizetype colon = address.indexOf(u':');
  // Several colons without brackets: a bare IPv6 address, no port to take off.
  if (colon < 0 || address.indexOf(u':', colon + 1) >= 0) return address;
  return address.left(colon);
}

bool IsKeyHash(const QString& text) {
  static const QRegularExpression hex(u"^[0-9a-fA-F]{32}$"_s);
  return hex.match(text).hasMatch();
}
