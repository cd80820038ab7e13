/*
 * Keeps the announcement table, reads and writes its file, and picks the next announcement to
 * send. The file holds the column count, the row count and then one cell per line, column by
 * column; FormatAnnouncements and ParseAnnouncements must agree on that order. Reading goes from
 * the file's bytes through ParseAnnouncements into a table, and a failure leaves the caller a
 * default table and an error text. TAnnounceRotation keeps its place between calls and takes its
 * texts from the first column.
 */
#include "messages/announcements.h"

#include "rcon/protocol.h"
#include "rcon/wire.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

TAnnouncementTable::TAnnouncementTable(int columnCount, int rowCount) {
  // Columns come first, because SetRowCount makes its new rows m_columnCount cells wide.
  SetColumnCount(columnCount);
  SetRowCount(rowCount);
}

QString TAnnouncementTable::Cell(int column, int row) const {
  // A position outside the table reads as an empty text, and SetCell ignores it in the same way.
  if (column < 0 || column >= m_columnCount || row < 0 || row >= RowCount()) return QString();
  return m_rows[row][column];
}

void TAnnouncementTable::SetCell(int column, int row, const QString& text) {
  if (column < 0 || column >= m_columnCount || row < 0 || row >= RowCount()) return;
  m_rows[row][column] = text;
}

void TAnnouncementTable::SetColumnCount(int columnCount) {
  // The table keeps at least one column. Existing rows are resized with it, so that every row
  // stays as wide as m_columnCount and the check in Cell holds.
  m_columnCount = std::max(columnCount, 1);
  for (QStringList& row : m_rows) row.resize(m_columnCount);
}

void TAnnouncementTable::SetRowCount(int rowCount) {
  const int wanted = std::max(rowCount, 1);
  if (wanted < RowCount()) {
    // Shrinking drops rows from the end, with their texts.
    m_rows.resize(wanted);
    return;
  }
  m_rows.reserve(wanted);
  while (RowCount() < wanted) m_rows.append(QStringList(m_columnCount));
}

namespace {

bool IsSpace(char c) {
  // Counts control characters as blanks too. The cast keeps bytes from 0x80 up from turning
  // negative and passing as blanks.
  return static_cast<unsigned char>(c) <= ' ';
}

enum class TCountFault { None, NotANumber, OutOfRange };

// One count as a text-file integer read takes it: leading blanks and line ends skipped, the end
// of the file as 0, the rest of the line dropped. Digits are checked against the limit as they
// come, so no count of any length is ever held or allocated.
TCountFault ReadCount(QByteArrayView data, qsizetype& pos, int limit, int* value) {
  while (pos < data.size() && IsSpace(data[pos])) ++pos;
  *value = 0;
  // An empty file therefore gives two counts of 0, which the table constructor raises to one
  // column and one row.
  if (pos == data.size()) return TCountFault::None;
  qsizetype end = pos;
  while (end < data.size() && !IsSpace(data[end])) ++end;
  QByteArrayView word = data.sliced(pos, end - pos);
  // The next read starts on the following line, so "3 abc" gives 3 and the rest is skipped.
  const qsizetype lineEnd = data.indexOf('\n', end);
  pos = lineEnd < 0 ? data.size() : lineEnd + 1;

  bool negative = false;
  if (word.front() == '+' || word.front() == '-') {
    negative = word.front() == '-';
    word = word.sliced(1);
  }
  if (word.isEmpty()) return TCountFault::NotANumber;
  bool tooLarge = false;
  qint64 magnitude = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return TCountFault::NotANumber;
    // Adding up stops once the limit is passed, so a long number cannot overflow, yet the
    // remaining characters are still checked. With a limit of 100, "1234x" is too large at 123 but
    // is reported as not a number because of the x.
    if (!tooLarge) {
      magnitude = magnitude * 10 + (c - '0');
      tooLarge = magnitude > limit;
    }
  }
  // A minus sign is accepted for zero alone: "-0" reads as 0 and "-5" is out of range.
  if (tooLarge || (negative && magnitude != 0)) return TCountFault::OutOfRange;
  *value = int(magnitude);
  return TCountFault::None;
}

QString CountError(TCountFault fault, const QString& what, const QString& fileName, int limit) {
  if (fault == TCountFault::NotANumber) {
    return u"Invalid numeric input: the %1 in %2 is not a whole number"_s.arg(what, fileName);
  }
  return u"The %1 in %2 is out of range: it must be from 0 to %3"_s.arg(what, fileName).arg(limit);
}

}  // namespace

bool ParseAnnouncements(QByteArrayView data, const QString& fileName, TAnnouncementTable* table,
                        QString* error) {
  // One position runs through the whole parse: each count moves it past its line, and the cells go
  // on from there.
  qsizetype pos = 0;
  int columnCount = 0;
  int rowCount = 0;
  if (const TCountFault fault = ReadCount(data, pos, kMaxAnnouncementColumns, &columnCount);
      fault != TCountFault::None) {
    *table = TAnnouncementTable();
    *error = CountError(fault, u"column count"_s, fileName, kMaxAnnouncementColumns);
    return false;
  }
  if (const TCountFault fault = ReadCount(data, pos, kMaxAnnouncementRows, &rowCount);
      fault != TCountFault::None) {
    *table = TAnnouncementTable();
    *error = CountError(fault, u"row count"_s, fileName, kMaxAnnouncementRows);
    return false;
  }

  TAnnouncementTable result(columnCount, rowCount);
  for (int column = 0; column < result.ColumnCount(); ++column) {
    for (int row = 0; row < result.RowCount(); ++row) {
      // When the file ends early, the remaining cells stay empty and the parse still succeeds.
      if (pos >= data.size()) break;
      qsizetype end = data.indexOf('\n', pos);
      if (end < 0) end = data.size();
      QByteArrayView line = data.sliced(pos, end - pos);
      if (line.endsWith('\r')) line.chop(1);
      result.SetCell(column, row, FromWire(line));
      pos = end + 1;
    }
  }
  *table = std::move(result);
  return true;
}

bool ReadAnnouncements(const QString& path, TAnnouncementTable* table, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *table = TAnnouncementTable();
    *error = file.exists() ? file.errorString() : u"File not found"_s;
    return false;
  }
  const QByteArray data = file.readAll();
  // Reading can fail after a good open, and the partial data must not be parsed as if it were the
  // whole file.
  if (file.error() != QFileDevice::NoError) {
    *table = TAnnouncementTable();
    *error = file.errorString();
    return false;
  }
  return ParseAnnouncements(data, path, table, error);
}

QByteArray FormatAnnouncements(const TAnnouncementTable& table) {
  QByteArray data;
  data += QByteArray::number(table.ColumnCount()) + "\r\n";
  data += QByteArray::number(table.RowCount()) + "\r\n";
  // The same column-first order as in ParseAnnouncements; changing one alone would put texts into
  // the wrong cells.
  for (int column = 0; column < table.ColumnCount(); ++column) {
    for (int row = 0; row < table.RowCount(); ++row) {
      data += ToWire(table.Cell(column, row));
      data += "\r\n";
    }
  }
  return data;
}

bool WriteAnnouncements(const QString& path, const TAnnouncementTable& table, QString* error) {
  const QByteArray data = FormatAnnouncements(table);
  // QSaveFile replaces the file through a rename, which a read-only file does not stop when
  // we run as root: the permission bits decide, as for the settings store.
  const QFileInfo existing(path);
  constexpr QFile::Permissions kAnyWrite =
      QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
  // One write bit of owner, group or others is enough to go on.
  if (existing.exists() && !existing.isDir() && !(existing.permissions() & kAnyWrite)) {
    *error = u"Existing file %1 is not writable"_s.arg(path);
    return false;
  }
  QSaveFile file(path);
  // flush() before commit(): commit() loses a write error of its own final flush (a full
  // disk) and would put an empty file in place of the old one.
  if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.flush() ||
      !file.commit()) {
    *error = file.errorString();
    return false;
  }
  return true;
}

int TAnnounceRotation::TakeRow(int rowCount) {
  // The row count may have shrunk since the last call, so a place beyond the end starts over at
  // the first row.
  if (m_announceIndex < 0 || m_announceIndex >= rowCount) m_announceIndex = 0;
  const int row = m_announceIndex;
  ++m_announceIndex;
  // With 3 rows, successive calls give 0, 1, 2 and then 0 again.
  if (m_announceIndex >= rowCount) m_announceIndex = 0;
  return row;
}

QString TAnnounceRotation::TakeCommand(const TAnnouncementTable& table,
                                       const QString& colourPrefix) {
  // Each call moves the rotation on by one row, even when that row's text is empty.
  return Rcon::SayAllCommand(colourPrefix, table.Cell(0, TakeRow(table.RowCount())));
}
