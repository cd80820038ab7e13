#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The console line's earlier commands, oldest first, walked like a shell's history: Up shows
// the one before, Down the one after, and Down past the newest gives back what was being typed.
class TConsoleHistory {
 public:
  static constexpr int kMaxLines = 500;

  // Reads the saved lines (Latin-1, one a line); a missing file is an empty history. Empty
  // lines and immediate repeats in the file are dropped, and only the newest kMaxLines kept.
  void Load(const QString& path);
  // Writes the lines; false when the file cannot be written.
  bool Save(const QString& path) const;

  // A command sent. Blank lines, a repeat of the newest line and the login (it carries a
  // digest) are not kept. Ends any walk.
  void Add(const QString& line);
  const QStringList& Lines() const { return m_lines; }

  // The line to show after Up; current is the edit's text, kept when the walk starts. Empty
  // when there is nothing older.
  std::optional<QString> Older(const QString& current);
  // The line to show after Down; empty when no walk is on.
  std::optional<QString> Newer();
  void EndWalk();
  bool Walking() const { return m_position < m_lines.size(); }

 private:
  void Append(const QString& line);

  QStringList m_lines;
  qsizetype m_position = 0;  // m_lines.size() when not walking
  QString m_draft;
};
