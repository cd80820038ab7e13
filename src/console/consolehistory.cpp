/*
 * Keeps the sent console lines in memory and in a file, and steps through them. Load and Add both
 * filter through Append, trim to kMaxLines and then end the walk, because m_position indexes
 * m_lines and must match its new size.
 */
#include "console/consolehistory.h"

#include "rcon/rcontranscript.h"

#include <QFile>
#include <QSaveFile>

#include <utility>

void TConsoleHistory::Load(const QString& path) {
  m_lines.clear();
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray bytes = file.readAll();
    for (QByteArray raw : bytes.split('\n')) {
      if (raw.endsWith('\r')) raw.chop(1);
      Append(QString::fromLatin1(raw));
    }
  }
  if (m_lines.size() > kMaxLines) m_lines.remove(0, m_lines.size() - kMaxLines);
  EndWalk();
}

bool TConsoleHistory::Save(const QString& path) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QByteArray bytes;
  for (const QString& line : m_lines) bytes += line.toLatin1() + '\n';
  file.write(bytes);
  // QSaveFile replaces the old file only on commit, which also reports a failed write.
  return file.commit();
}

void TConsoleHistory::Append(const QString& line) {
  if (line.trimmed().isEmpty() || TRconTranscript::IsLogin(line)) return;
  // A pasted line break would split the line in the file.
  if (line.contains(u'\n') || line.contains(u'\r')) return;
  if (!m_lines.isEmpty() && m_lines.last() == line) return;
  m_lines.append(line);
}

void TConsoleHistory::Add(const QString& line) {
  Append(line);
  if (m_lines.size() > kMaxLines) m_lines.remove(0, m_lines.size() - kMaxLines);
  EndWalk();
}

std::optional<QString> TConsoleHistory::Older(const QString& current) {
  if (m_position == 0) return std::nullopt;
  // Only the first step up stores the draft; a later one would overwrite it with a history line.
  if (!Walking()) m_draft = current;
  return m_lines[--m_position];
}

std::optional<QString> TConsoleHistory::Newer() {
  if (!Walking()) return std::nullopt;
  // Stepping past the newest line leaves m_position at the size, which ends the walk.
  if (++m_position < m_lines.size()) return m_lines[m_position];
  return std::exchange(m_draft, QString());
}

void TConsoleHistory::EndWalk() {
  m_position = m_lines.size();
  m_draft.clear();
}
