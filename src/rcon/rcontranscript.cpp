/*
 * Appends a console session to a file, one stamped line at a time. Sent, Received and Event do
 * nothing until Open has succeeded; each gives its encoded text to Write, which uses m_file
 * without a check of its own. Sent leaves the flush to Write, while the other two flush after
 * their last line.
 */
#include "rcon/rcontranscript.h"

#include "rcon/protocol.h"

#include <QDateTime>

bool TRconTranscript::Open(const QString& path) {
  Close();
  auto file = std::make_unique<QFile>(path);
  if (!file->open(QIODevice::WriteOnly | QIODevice::Append,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    m_error = file->errorString();
    return false;
  }
  m_error.clear();
  // Taken over only after opening succeeded, so a non-null m_file means an open file.
  m_file = std::move(file);
  return true;
}

void TRconTranscript::Close() {
  m_file.reset();
}

bool TRconTranscript::IsLogin(const QString& command) {
  // The server reads the word without regard to blanks before it or to case.
  return command.trimmed().startsWith(Rcon::kLogin.trimmed(), Qt::CaseInsensitive);
}

void TRconTranscript::Sent(const QString& server, const QString& command) {
  if (m_file && !IsLogin(command)) Write(Stamp(), server, '>', Encode(command));
}

void TRconTranscript::Received(const QString& server, QByteArrayView reply) {
  if (!m_file) return;
  // One line per reply line; an empty reply is one empty line, so every reply shows.
  const QByteArray stamp = Stamp();
  qsizetype start = 0;
  do {
    qsizetype end = reply.indexOf('\n', start);
    if (end < 0) end = reply.size();
    const QByteArrayView line = reply.sliced(start, end - start);
    // The reply is read as Latin-1: its byte E9 has to become C3 A9 in a UTF-8 file.
    if (m_utf8)
      Write(stamp, server, '<', QString::fromLatin1(line).toUtf8());
    else
      Write(stamp, server, '<', line);
    // For "a\nb\n" start goes 0, 2, 4 and the loop ends, so a closing line feed adds no empty
    // line.
    start = end + 1;
  } while (start < reply.size());
  m_file->flush();
}

void TRconTranscript::Event(const QString& server, const QString& what) {
  if (!m_file) return;
  Write(Stamp(), server, '*', Encode(what));
  m_file->flush();
}

QByteArray TRconTranscript::Encode(const QString& text) const {
  return m_utf8 ? text.toUtf8() : text.toLatin1();
}

QByteArray TRconTranscript::Stamp() {
  return QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toLatin1();
}

void TRconTranscript::Write(const QByteArray& stamp, const QString& server, char direction,
                            QByteArrayView text) {
  QByteArray line = stamp;
  line += ' ';
  line += Encode(server);
  line += ' ';
  line += direction;
  line += ' ';
  line += text;
  line += '\n';
  m_file->write(line);
  if (direction == '>') m_file->flush();
}
