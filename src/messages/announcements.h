#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The auto-announce lines: a grid of text cells of which only the first column is broadcast,
// kept in servermessages.dat in the working folder.

inline constexpr QStringView kAnnouncementFile = u"servermessages.dat";

// Counts beyond these are taken for a damaged file rather than allocated.
inline constexpr int kMaxAnnouncementColumns = 100;
inline constexpr int kMaxAnnouncementRows = 10000;

// Cells by column and row; never smaller than one by one.
class TAnnouncementTable {
 public:
  // The grid as the program first shows it: one column, 20 empty rows.
  TAnnouncementTable() : TAnnouncementTable(1, 20) {}
  // Counts below 1 become 1.
  TAnnouncementTable(int columnCount, int rowCount);

  int ColumnCount() const { return m_columnCount; }
  int RowCount() const { return int(m_rows.size()); }
  // Empty outside the grid.
  QString Cell(int column, int row) const;
  // Ignored outside the grid.
  void SetCell(int column, int row, const QString& text);
  // Counts below 1 become 1; cells that stay inside keep their text.
  void SetColumnCount(int columnCount);
  void SetRowCount(int rowCount);

  // Add Line: one empty row at the bottom. Remove Line: the bottom row goes, the last one stays.
  void AddLine() { SetRowCount(RowCount() + 1); }
  void RemoveLine() { SetRowCount(RowCount() - 1); }

  friend bool operator==(const TAnnouncementTable&, const TAnnouncementTable&) = default;

 private:
  int m_columnCount = 1;
  QList<QStringList> m_rows;  // m_rows[row][column]
};

// The file: a line with the column count, a line with the row count, then one line per cell,
// column by column (column 0 rows 0..n, then column 1, ...). Lines end in CRLF; a bare LF also
// ends a line when reading. Text is Latin-1.
//
// Reading a count skips blanks and blank lines before it and ignores the rest of its line; the
// end of the file reads as 0, and a count below 1 becomes 1. Missing cell lines give empty
// cells. A count that is not a whole number, negative, or above the maximum fails with one
// error and leaves the default grid (one column, 20 empty rows); so does a file that cannot be
// opened ("File not found" when it is missing). Errors carry no final full stop.
bool ParseAnnouncements(QByteArrayView data, const QString& fileName, TAnnouncementTable* table,
                        QString* error);
bool ReadAnnouncements(const QString& path, TAnnouncementTable* table, QString* error);

QByteArray FormatAnnouncements(const TAnnouncementTable& table);
// Replaces the file as a whole, or leaves it as it was and says why.
bool WriteAnnouncements(const QString& path, const TAnnouncementTable& table, QString* error);

// Which row each tick broadcasts. AnnounceIndex is the row to send next; after the last row
// comes row 0. When Remove Line has left the index outside the grid, the rotation starts
// again at row 0.
class TAnnounceRotation {
 public:
  int AnnounceIndex() const { return m_announceIndex; }
  // Start-up: the rotation begins at row 0.
  void Reset() { m_announceIndex = 0; }
  // The row to broadcast at this tick; AnnounceIndex moves past it.
  int TakeRow(int rowCount);
  // TakeRow for the table's rows, as the command that broadcasts the row's first cell.
  QString TakeCommand(const TAnnouncementTable& table, const QString& colourPrefix);

 private:
  int m_announceIndex = 0;
};
