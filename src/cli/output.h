#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

// Standard output and error, written a whole line (or a whole reply) at a time so that the
// lines of several servers never mix inside a line.
class TOutput {
 public:
  static void Out(const QByteArray& bytes);
  static void Err(const QString& line);
};

// The --transcript file: every command sent and every reply line received, with a timestamp
// and the server's name. The login never goes through it.
class TTranscript {
 public:
  // False when the file cannot be opened for appending.
  bool Open(const QString& path);
  bool IsOpen() const { return m_file != nullptr; }
  void Sent(const QString& server, const QString& command);
  void Received(const QString& server, QByteArrayView reply);
  void Event(const QString& server, const QString& what);
  QString ErrorString() const { return m_error; }

 private:
  static QByteArray Stamp();
  void Write(const QByteArray& stamp, const QString& server, char direction, QByteArrayView text);

  std::unique_ptr<QFile> m_file;
  QString m_error;
};
