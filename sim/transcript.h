#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>

namespace Sim {

// A received command line as the transcript shows it: printable ASCII as is, backslash
// doubled, every other byte as \xHH in lower case.
QByteArray EscapeTranscriptLine(QByteArrayView line);

// The file of received command lines, one per line, flushed at once so a test reading it
// sees every line the moment the server has it.
class TTranscript {
 public:
  bool Open(const QString& path, QString* error);
  bool IsOpen() const { return m_file.isOpen(); }
  void Record(QByteArrayView line);

 private:
  QFile m_file;
};

}  // namespace Sim
