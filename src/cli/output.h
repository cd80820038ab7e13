#pragma once

#include <QByteArray>
#include <QString>

// Standard output and error, written a whole line (or a whole reply) at a time so that the
// lines of several servers never mix inside a line.
class TOutput {
 public:
  static void Out(const QByteArray& bytes);
  static void Err(const QString& line);
};
