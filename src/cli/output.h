#pragma once

#include <QByteArray>
#include <QString>

// Standard output and error. A reply goes out whole, or in pieces one after the other with no
// return to the event loop between them, so the lines of several servers never mix.
class TOutput {
 public:
  static void Out(QByteArrayView bytes);
  static void Err(const QString& line);
};
