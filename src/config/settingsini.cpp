/*
 * Keeps an INI file in memory as a list of classified lines and answers reads by scanning it. The
 * constructor splits the file and ParseLine() gives each line its kind; joining the texts and
 * endings again yields the bytes that were read. A write edits a copy of the list, and Commit()
 * makes that copy the store's content only once the file has been replaced. WriteStrings() holds
 * that last step back until all its keys are in. Failed writes go through Fail(), which sets what
 * LastError() returns.
 */
#include "config/settingsini.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// A UTF-8 byte order mark as it reads in Latin-1.
constexpr QStringView kBom = u"\u00EF\u00BB\u00BF";

bool IsBlank(QChar c) {
  return c == u' ' || c == u'\t';
}

// Not QString::trimmed(): that also eats Latin-1 NBSP (0xA0) and NEL (0x85), which are
// ordinary bytes here and have to survive a round trip.
QStringView TrimBlanks(QStringView text) {
  // The result is a view into the caller's text, which has to outlive it. All-blank text gives an
  // empty view, as begin stops at end.
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.sliced(begin, end - begin);
}

char16_t FoldAscii(QChar c) {
  const char16_t u = c.unicode();
  // Only A to Z are folded: PORT matches port, but accented letters match only in the same case.
  return (u >= u'A' && u <= u'Z') ? char16_t(u + (u'a' - u'A')) : u;
}

bool SameName(QStringView a, QStringView b) {
  if (a.size() != b.size()) return false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

bool ContainsName(const QStringList& names, QStringView name) {
  for (const QString& existing : names) {
    if (SameName(existing, name)) return true;
  }
  return false;
}

// Something that would split or truncate a line, or not fit in a byte.
bool Storable(QStringView text) {
  for (const QChar c : text) {
    if (c == u'\r' || c == u'\n' || c == u'\0' || c.unicode() > 0xFF) return false;
  }
  return true;
}

QString DecodeValue(QStringView raw) {
  QStringView value = TrimBlanks(raw);
  // The length test keeps a value of one single quote character whole, since that character is
  // both first and last.
  if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') {
    value = value.sliced(1, value.size() - 2);
  }
  return value.toString();
}

QString EncodeValue(const QString& value) {
  if (value.isEmpty()) return value;
  const QChar first = value.front();
  const QChar last = value.back();
  // Text that already has quotes gets a second pair, because reading removes one: "a" is stored as
  // ""a"" and comes back as "a". A quote further inside needs nothing.
  if (IsBlank(first) || IsBlank(last) || first == u'"' || last == u'"') {
    return u'"' + value + u'"';
  }
  return value;
}

std::optional<int> ParseInteger(QStringView text) {
  text = TrimBlanks(text);
  bool negative = false;
  if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
    negative = text.front() == u'-';
    text = text.sliced(1);
  }
  if (text.isEmpty()) return std::nullopt;
  // One more than the largest int, 2147483648, so that -2147483648 passes; the positive 2147483648
  // is refused after the loop. The check at each digit stops a long number before the qint64 can
  // overflow.
  constexpr qint64 kLimit = qint64(std::numeric_limits<int>::max()) + 1;
  qint64 magnitude = 0;
  for (const QChar c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    magnitude = magnitude * 10 + (c.unicode() - u'0');
    if (magnitude > kLimit) return std::nullopt;
  }
  const qint64 value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<int>::max()) return std::nullopt;
  return int(value);
}

}  // namespace

TSettingsIni::TSettingsIni(const QString& path)
    : m_fileName(QDir::cleanPath(QFileInfo(path).absoluteFilePath())), m_newEol(u"\n"_s) {
  QFile file(m_fileName);
  // A missing file is no error: the store starts empty and the first write creates the file.
  if (!file.exists()) return;
  QByteArray data;
  if (file.open(QIODevice::ReadOnly)) data = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    // Keep the store empty and refuse writes: writing would wipe what we could not read.
    m_loadError = u"Unable to read %1: %2"_s.arg(m_fileName, file.errorString());
    m_lastError = m_loadError;
    return;
  }

  const QString text = QString::fromLatin1(data);
  qsizetype pos = 0;
  while (pos < text.size()) {
    const qsizetype lf = text.indexOf(u'\n', pos);
    if (lf < 0) {
      m_lines.append(ParseLine(text.sliced(pos), QString(), m_lines.isEmpty()));
      break;
    }
    // lf > pos keeps the look back inside this line. For "a=1\r\nb=2" the LF is at 4 and the CR at
    // 3, so the text is "a=1" and the next line starts at 5.
    const bool crlf = lf > pos && text[lf - 1] == u'\r';
    const qsizetype end = crlf ? lf - 1 : lf;
    m_lines.append(
        ParseLine(text.sliced(pos, end - pos), crlf ? u"\r\n"_s : u"\n"_s, m_lines.isEmpty()));
    pos = lf + 1;
  }
  if (!m_lines.isEmpty() && m_lines.front().eol == u"\r\n") m_newEol = u"\r\n"_s;
}

TSettingsIni::TLine TSettingsIni::ParseLine(QString text, QString eol, bool firstLine) {
  TLine line;
  line.text = std::move(text);
  line.eol = std::move(eol);
  const QStringView view = line.text;
  // The mark stays in the text and is only stepped over, so it is written back. valueStart counts
  // from the start of the text, mark included.
  const qsizetype offset = (firstLine && view.startsWith(kBom)) ? kBom.size() : 0;
  const QStringView body = TrimBlanks(view.sliced(offset));
  if (body.isEmpty() || body.front() == u';' || body.front() == u'#') return line;

  if (body.front() == u'[') {
    const qsizetype close = body.indexOf(u']');
    if (close > 0) {
      line.kind = TKind::Section;
      line.name = TrimBlanks(body.sliced(1, close - 1)).toString();
    }
    // A '[' without ']' ends here as an Other line, even when it holds a '='.
    return line;
  }

  const qsizetype equals = view.indexOf(u'=', offset);
  if (equals < 0) return line;
  const QStringView name = TrimBlanks(view.sliced(offset, equals - offset));
  if (name.isEmpty()) return line;
  line.kind = TKind::Key;
  line.name = name.toString();
  // For " Port = 80" the '=' is at 6: the name is "Port" and the value starts at 7, its blank
  // being trimmed when it is read.
  line.valueStart = equals + 1;
  return line;
}

QList<qsizetype> TSettingsIni::SectionHeaders(QStringView section) const {
  QList<qsizetype> headers;
  for (qsizetype i = 0; i < m_lines.size(); ++i) {
    if (m_lines[i].kind == TKind::Section && SameName(m_lines[i].name, section)) headers.append(i);
  }
  return headers;
}

qsizetype TSettingsIni::SectionEnd(const QList<TLine>& lines, qsizetype header) {
  qsizetype end = header + 1;
  while (end < lines.size() && lines[end].kind != TKind::Section) ++end;
  return end;
}

// Returns an index into m_lines, or -1. Keys above the first header are not found, as inSection
// starts false; a later section of the same name is searched when the earlier ones lack the key.
qsizetype TSettingsIni::FindKey(QStringView section, QStringView key) const {
  bool inSection = false;
  for (qsizetype i = 0; i < m_lines.size(); ++i) {
    const TLine& line = m_lines[i];
    if (line.kind == TKind::Section) {
      inSection = SameName(line.name, section);
    } else if (inSection && line.kind == TKind::Key && SameName(line.name, key)) {
      return i;
    }
  }
  return -1;
}

QStringList TSettingsIni::Sections() const {
  QStringList names;
  for (const TLine& line : m_lines) {
    if (line.kind == TKind::Section && !ContainsName(names, line.name)) names.append(line.name);
  }
  return names;
}

// Sections of the same name are merged, and a key repeated in them is listed once, in its first
// spelling.
QStringList TSettingsIni::ReadSection(const QString& section) const {
  const QStringView wanted = TrimBlanks(section);
  QStringList keys;
  bool inSection = false;
  for (const TLine& line : m_lines) {
    if (line.kind == TKind::Section) {
      inSection = SameName(line.name, wanted);
    } else if (inSection && line.kind == TKind::Key && !ContainsName(keys, line.name)) {
      keys.append(line.name);
    }
  }
  return keys;
}

bool TSettingsIni::SectionExists(const QString& section) const {
  return !SectionHeaders(TrimBlanks(section)).isEmpty();
}

bool TSettingsIni::ValueExists(const QString& section, const QString& key) const {
  return FindKey(TrimBlanks(section), TrimBlanks(key)) >= 0;
}

QString TSettingsIni::ReadString(const QString& section, const QString& key,
                                 const QString& defaultValue) const {
  const qsizetype at = FindKey(TrimBlanks(section), TrimBlanks(key));
  if (at < 0) return defaultValue;
  const TLine& line = m_lines[at];
  return DecodeValue(QStringView(line.text).sliced(line.valueStart));
}

int TSettingsIni::ReadInteger(const QString& section, const QString& key, int defaultValue) const {
  // A missing key reads as empty text, which ParseInteger() refuses, so missing and malformed
  // values both give the default.
  return ParseInteger(ReadString(section, key, QString())).value_or(defaultValue);
}

bool TSettingsIni::ReadBool(const QString& section, const QString& key, bool defaultValue) const {
  const std::optional<int> value = ParseInteger(ReadString(section, key, QString()));
  return value ? *value != 0 : defaultValue;
}

bool TSettingsIni::WriteString(const QString& section, const QString& key, const QString& value) {
  if (!m_loadError.isEmpty()) return Fail(m_loadError);
  const QStringView sectionName = TrimBlanks(section);
  const QStringView keyName = TrimBlanks(key);
  // A line break in a name would make extra lines and a ']' would end the header early, so the
  // file would read back differently.
  if (sectionName.isEmpty() || !Storable(sectionName) || sectionName.contains(u']')) {
    return Fail(u"Invalid section name \"%1\"."_s.arg(section));
  }
  if (keyName.isEmpty() || !Storable(keyName) || keyName.contains(u'=') ||
      keyName.front() == u'[' || keyName.front() == u';' || keyName.front() == u'#') {
    return Fail(u"Invalid key name \"%1\" in section [%2]."_s.arg(key, section));
  }
  // The value is not quoted in the message: it may be a password.
  if (!Storable(value)) {
    return Fail(
        u"The value of %1 in section [%2] contains a line break, a NUL or a character that "
        u"cannot be stored in 8 bits."_s.arg(key, section));
  }

  QList<TLine> lines = m_lines;
  const QString encoded = EncodeValue(value);
  if (const qsizetype at = FindKey(sectionName, keyName); at >= 0) {
    // Keep the key's spelling, indentation and spacing around '='.
    TLine& line = lines[at];
    // Everything up to the old value's first character is kept: in "Port = 80" that is 7
    // characters, so writing 90 gives "Port = 90". Blanks after the old value are dropped.
    qsizetype keep = line.valueStart;
    while (keep < line.text.size() && IsBlank(line.text[keep])) ++keep;
    line = ParseLine(line.text.first(keep) + encoded, line.eol, at == 0);
    return Commit(std::move(lines));
  }

  const QString keyLine = keyName.toString() + u'=' + encoded;
  if (const QList<qsizetype> headers = SectionHeaders(sectionName); !headers.isEmpty()) {
    const qsizetype header = headers.front();
    const qsizetype end = SectionEnd(lines, header);
    qsizetype pos = header + 1;
    // The key goes after the last key, not at the section's end, so blank lines and comments that
    // close the section stay below it. With the header at 4, keys at 5 and 6 and a blank at 7, pos
    // is 7.
    for (qsizetype i = header + 1; i < end; ++i) {
      if (lines[i].kind == TKind::Key) pos = i + 1;
    }
    InsertLine(lines, pos, keyLine);
  } else {
    // A last line that is blank already separates the new section, and an empty file needs no
    // separator.
    if (!lines.isEmpty() && !TrimBlanks(lines.back().text).isEmpty()) {
      InsertLine(lines, lines.size(), QString());
    }
    InsertLine(lines, lines.size(), u'[' + sectionName.toString() + u']');
    InsertLine(lines, lines.size(), keyLine);
  }
  return Commit(std::move(lines));
}

bool TSettingsIni::WriteInteger(const QString& section, const QString& key, int value) {
  return WriteString(section, key, QString::number(value));
}

bool TSettingsIni::WriteBool(const QString& section, const QString& key, bool value) {
  return WriteString(section, key, value ? u"1"_s : u"0"_s);
}

bool TSettingsIni::EraseKey(const QString& section, const QString& key) {
  if (!m_loadError.isEmpty()) return Fail(m_loadError);
  const QStringView sectionName = TrimBlanks(section);
  const QStringView keyName = TrimBlanks(key);
  QList<TLine> lines = m_lines;
  bool inSection = false;
  bool removed = false;
  for (qsizetype i = 0; i < lines.size();) {
    // RemoveLines() may leave this reference dangling, so the loop goes on without touching it.
    // There i stays put, because the following line has moved into its place.
    const TLine& line = lines[i];
    if (line.kind == TKind::Section) {
      inSection = SameName(line.name, sectionName);
    } else if (inSection && line.kind == TKind::Key && SameName(line.name, keyName)) {
      RemoveLines(lines, i, i + 1);
      removed = true;
      continue;
    }
    ++i;
  }
  if (!removed) {
    m_lastError.clear();
    return true;
  }
  return Commit(std::move(lines));
}

bool TSettingsIni::EraseSection(const QString& section) {
  if (!m_loadError.isEmpty()) return Fail(m_loadError);
  const QStringView sectionName = TrimBlanks(section);
  QList<TLine> lines = m_lines;
  bool removed = false;
  for (qsizetype i = 0; i < lines.size();) {
    if (lines[i].kind != TKind::Section || !SameName(lines[i].name, sectionName)) {
      ++i;
      continue;
    }
    const qsizetype end = SectionEnd(lines, i);
    qsizetype from = i;
    // A section at the end takes its separating blank lines with it.
    if (end == lines.size()) {
      while (from > 0 && TrimBlanks(lines[from - 1].text).isEmpty()) --from;
    }
    RemoveLines(lines, from, end);
    removed = true;
    i = from;
  }
  if (!removed) {
    m_lastError.clear();
    return true;
  }
  return Commit(std::move(lines));
}

void TSettingsIni::InsertLine(QList<TLine>& lines, qsizetype pos, const QString& text) const {
  // The line before may be a last line without an ending. It needs one now, or the new text would
  // join it on disk.
  if (pos > 0 && lines[pos - 1].eol.isEmpty()) {
    // A CR ending that line would pair with an LF and leave its text.
    lines[pos - 1].eol = lines[pos - 1].text.endsWith(u'\r') ? u"\r\n"_s : m_newEol;
  }
  lines.insert(pos, ParseLine(text, m_newEol, pos == 0));
}

void TSettingsIni::RemoveLines(QList<TLine>& lines, qsizetype from, qsizetype to) {
  // A file that did not end in a line break still does not.
  const bool unterminated = to == lines.size() && lines.back().eol.isEmpty();
  // The test above has to come first: after the removal the last line is another one, with an
  // ending of its own.
  lines.remove(from, to - from);
  if (unterminated && !lines.isEmpty()) lines.back().eol.clear();
}

bool TSettingsIni::WriteStrings(const QString& section,
                                const QList<std::pair<QString, QString>>& values) {
  const QList<TLine> before = m_lines;
  // While this is set, Commit() only replaces m_lines, so each WriteString() finds the keys the
  // earlier ones added. The checks still run, and a refused value ends the loop with its reason in
  // LastError().
  m_staging = true;
  bool staged = true;
  for (const auto& [key, value] : values) {
    if (!WriteString(section, key, value)) {
      staged = false;
      break;
    }
  }
  m_staging = false;
  // The old lines go back before the real Commit(), so a failure there leaves the store as it was.
  // An empty list of values still rewrites the file with the same lines.
  QList<TLine> after = std::exchange(m_lines, before);
  return staged && Commit(std::move(after));
}

bool TSettingsIni::Commit(QList<TLine> lines) {
  if (m_staging) {
    m_lines = std::move(lines);
    return true;
  }
  QByteArray data;
  for (const TLine& line : lines) {
    // No character is lost here: text from the file was decoded as Latin-1, and WriteString()
    // refuses anything wider through Storable().
    data += line.text.toLatin1();
    data += line.eol.toLatin1();
  }

  const QFileInfo info(m_fileName);
  if (info.exists()) {
    // QSaveFile replaces the file through a rename, which a read-only file does not stop.
    constexpr QFile::Permissions kAnyWrite =
        QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    // Both tests are needed: for root, isWritable() can be true although no write bit is set.
    if (!info.isWritable() || !(info.permissions() & kAnyWrite)) {
      return Fail(u"%1 is write-protected."_s.arg(m_fileName));
    }
  }

  QSaveFile file(m_fileName);
  // QSaveFile writes a new file each time: narrow it before any content goes in.
  const bool opened =
      file.open(QIODevice::WriteOnly) &&
      (!m_ownerOnly || file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
  // flush() before commit(): commit() loses a write error of its own final flush (a full
  // disk) and would put an empty file in place of the old one.
  if (!opened || file.write(data) != data.size() || !file.flush() || !file.commit()) {
    // Without a successful commit() QSaveFile discards its temporary file, and the old file stays
    // in place.
    return Fail(u"Unable to write to %1: %2"_s.arg(m_fileName, file.errorString()));
  }
  m_lines = std::move(lines);
  m_lastError.clear();
  return true;
}

bool TSettingsIni::Fail(const QString& error) {
  // The constant false lets a caller record the reason and return in one statement.
  m_lastError = error;
  return false;
}
