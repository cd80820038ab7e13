#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>

#include <memory>

// A transcript of a remote-console session, appended to a file: one line per command sent
// ("<time> <server> > <command>"), per reply line received ("... < <line>") and per event
// ("... * <what>"), the time in ISO form with milliseconds. The login never goes into it: a
// command that begins with the login word is left out, whoever sends it.
class TRconTranscript {
 public:
  // False when the file cannot be opened for appending; a file already open is closed first.
  // A new file is made readable by its owner only: it holds addresses and key hashes.
  bool Open(const QString& path);
  // Text is written as UTF-8 instead of the wire's 8-bit text (for a terminal user's tools).
  void SetUtf8(bool utf8) { m_utf8 = utf8; }
  void Close();
  bool IsOpen() const { return m_file != nullptr; }
  QString FileName() const { return m_file ? m_file->fileName() : QString(); }
  void Sent(const QString& server, const QString& command);
  void Received(const QString& server, QByteArrayView reply);
  void Event(const QString& server, const QString& what);
  QString ErrorString() const { return m_error; }

  // True for a command that carries the login digest.
  static bool IsLogin(const QString& command);

 private:
  static QByteArray Stamp();
  void Write(const QByteArray& stamp, const QString& server, char direction, QByteArrayView text);

  std::unique_ptr<QFile> m_file;
  QString m_error;
  bool m_utf8 = false;
};
