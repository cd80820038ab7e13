#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

// Standard output and error. A reply goes out whole, or in pieces one after the other with no
// return to the event loop between them, so the lines of several servers never mix.
class TOutput {
 public:
  // False (and Failed() from then on) when standard output could not take the bytes.
  static bool Out(QByteArrayView bytes);
  static void Err(const QString& line);
  // While the prompt waits for a line, error lines are written through this (it keeps the line
  // being typed intact); empty: straight to standard error.
  static void SetErrWriter(std::function<void(const QByteArray&)> writer);
  // A write to standard output failed; ErrorText() says why ("No space left on device").
  static bool Failed();
  static QString ErrorText();
  // Standard output is a terminal: control characters from a server are shown escaped.
  static bool OutIsTerminal();
};

// Control characters (other than line feed and tab) as \xNN, and U+0080 to U+009F as \u00NN,
// so text from a server can never steer the terminal it is shown on. UTF-8 in, UTF-8 out.
QByteArray EscapeControls(QByteArrayView text);
