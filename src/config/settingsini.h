#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <utility>

// The program's INI store, used for settings.ini and the settings profiles (*.con).
//
// These are Windows-style INI files that users also edit by hand, so the file is kept as a
// list of lines and a write changes only the line it has to: comments (';' or '#'), blank lines,
// unknown lines, other sections, key order and line endings stay exactly as they were.
//
// Reading
// - Files are 8-bit and read and written as Latin-1, so every byte survives a round trip.
// - Lines end in LF or CRLF. Each line keeps its own ending. Lines we add end in CRLF if the
//   file's first line does, else in LF (so new files use LF). A missing line break at the end of
//   the file stays missing unless lines are added after it; it is then a CRLF if that line
//   ends in a CR, which so stays part of the line.
// - A line "[name]" starts a section; text after the first ']' is ignored. A line starting with
//   '[' but without ']' is not a header and is skipped.
// - A line "key=value" in a section is a key; lines before the first section, lines without '='
//   and comment lines are skipped. A UTF-8 byte order mark in front of the first line is ignored.
// - Section and key names compare ASCII case-insensitively; blanks and tabs around names and
//   around '=' are ignored.
// - A value is everything after the first '=', trimmed of blanks and tabs. If it is then at least
//   two characters long and starts and ends with '"', exactly one pair of quotes is removed.
//   There are no inline comments: a ';' is part of the value.
// - Duplicates (hand-edited files): a read takes the first occurrence of the key, scanning the
//   sections of that name in file order.
// - ReadInteger takes a decimal whole number with an optional sign (no hex); anything else reads
//   as the default. ReadBool is true for a non-zero whole number, false for zero, otherwise the
//   default.
//
// Writing
// - A value that starts or ends with a blank, a tab or '"' is written inside one pair of double
//   quotes, so the read rule above gives it back byte for byte; other values go as they are.
// - Names and values cannot hold CR, LF, NUL or characters outside Latin-1; section names cannot
//   hold ']'; key names cannot hold '=' or start with '[', ';' or '#'. Such writes fail and
//   nothing is written.
// - An existing key is replaced in place (first occurrence, original spelling and spacing kept).
//   A new key goes right after the last key line of the first section of that name, or right
//   after its header. A new section goes at the end of the file after a blank line.
// - Every write goes straight to the file via QSaveFile. A file that exists but is not
//   writable, or has no write permission bits at all (the read-only attribute; this holds even
//   for root), is refused. On any failure the store keeps its previous content, which is still
//   what the file holds, and LastError() says why.
// - A file that exists but cannot be read is never written, so its content cannot be lost.
// - With SetOwnerOnly(true) (settings.ini, which holds passwords) every write leaves the file
//   readable and writable by its owner only (0600): a new file is created so, and an existing
//   one with wider permissions is narrowed at its next write.
class TSettingsIni {
 public:
  explicit TSettingsIni(const QString& path);

  // Absolute path of the file.
  QString FileName() const { return m_fileName; }
  // Reason for the last failure, empty after a success. Set by the constructor if the file
  // exists but cannot be read.
  QString LastError() const { return m_lastError; }

  void SetOwnerOnly(bool ownerOnly) { m_ownerOnly = ownerOnly; }
  bool OwnerOnly() const { return m_ownerOnly; }

  QStringList Sections() const;
  QStringList ReadSection(const QString& section) const;
  bool SectionExists(const QString& section) const;
  bool ValueExists(const QString& section, const QString& key) const;

  QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
  int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
  bool ReadBool(const QString& section, const QString& key, bool defaultValue) const;

  bool WriteString(const QString& section, const QString& key, const QString& value);
  bool WriteInteger(const QString& section, const QString& key, int value);
  bool WriteBool(const QString& section, const QString& key, bool value);
  // Several keys of one section in one write of the file: all of them change, or none.
  bool WriteStrings(const QString& section, const QList<std::pair<QString, QString>>& values);

  // Remove every occurrence of the key, or every section of that name with its lines.
  // Nothing to remove is a success and does not touch the file.
  bool EraseKey(const QString& section, const QString& key);
  bool EraseSection(const QString& section);

 private:
  enum class TKind { Other, Section, Key };

  struct TLine {
    QString text;  // without the line ending
    QString eol;   // "\n", "\r\n", or empty for a last line without one
    TKind kind = TKind::Other;
    QString name;              // section or key name, trimmed
    qsizetype valueStart = 0;  // key lines: index just after '='
  };

  static TLine ParseLine(QString text, QString eol, bool firstLine);
  QList<qsizetype> SectionHeaders(QStringView section) const;
  static qsizetype SectionEnd(const QList<TLine>& lines, qsizetype header);
  qsizetype FindKey(QStringView section, QStringView key) const;
  void InsertLine(QList<TLine>& lines, qsizetype pos, const QString& text) const;
  static void RemoveLines(QList<TLine>& lines, qsizetype from, qsizetype to);
  bool Commit(QList<TLine> lines);
  bool Fail(const QString& error);

  QString m_fileName;
  QString m_lastError;
  QString m_loadError;
  QString m_newEol;
  QList<TLine> m_lines;
  bool m_ownerOnly = false;
  bool m_staging = false;  // WriteStrings: Commit changes the lines only
};
