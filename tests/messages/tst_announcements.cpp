/*
 * Checks the announcement table, the text format it is stored in and the rotation that turns its
 * rows into say commands. The format tests pair raw bytes with tables and run them through the
 * parser, and for Format through the writer first and then back again. Tables handed to the parser
 * start with another size or old cells, so whatever a parse fails to replace shows up in the
 * comparison. The rotation tests pass the table or its row count anew on each call, because the
 * rotation itself carries just an index from one call to the next.
 */
#include "messages/announcements.h"
#include "rcon/protocol.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Lets addColumn and QFETCH carry a whole table as one test value.
Q_DECLARE_METATYPE(TAnnouncementTable)

using namespace Qt::StringLiterals;

namespace {

// A table from its columns, each a list of cells from row 0.
TAnnouncementTable Columns(const QList<QStringList>& columns) {
  // The first column sets the row count, so it has to be the longest. A shorter later column
  // leaves its last cells empty: {{a, b, c}, {x}} gives 2 columns by 3 rows with two cells of
  // column 1 unset.
  TAnnouncementTable table(int(columns.size()), int(columns.value(0).size()));
  for (int column = 0; column < columns.size(); ++column) {
    for (int row = 0; row < columns[column].size(); ++row) {
      table.SetCell(column, row, columns[column][row]);
    }
  }
  return table;
}

}  // namespace

class TTestAnnouncements : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void Parse_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<TAnnouncementTable>("table");
    QTest::newRow("two columns, three rows")
        << "2\r\n3\r\nc0r0\r\nc0r1\r\nc0r2\r\nc1r0\r\nc1r1\r\nc1r2\r\n"_ba
        << Columns({{u"c0r0"_s, u"c0r1"_s, u"c0r2"_s}, {u"c1r0"_s, u"c1r1"_s, u"c1r2"_s}});
    // A count of 0 is raised to 1, so 0 and 0 give a 1 by 1 table that takes the first cell line
    // and leaves the second.
    QTest::newRow("zero and zero: one cell line read")
        << "0\n0\nonly\nnot read\n"_ba << Columns({{u"only"_s}});
    // An empty file is no error. It gives 1 by 1, not the 1 by 20 of a default table.
    QTest::newRow("empty file") << QByteArray() << TAnnouncementTable(1, 1);
    QTest::newRow("counts without cells") << "2\r\n3\r\n"_ba << TAnnouncementTable(2, 3);
    QTest::newRow("cells cut short")
        << "1\n4\nfirst\nsecond"_ba << Columns({{u"first"_s, u"second"_s, QString(), QString()}});
    // A row count that is absent counts as 1, unlike one that is present but not a number.
    QTest::newRow("only a column count") << "3\n"_ba << TAnnouncementTable(3, 1);
    // Blank lines and blanks before a count are skipped; the rest of its line is not read.
    QTest::newRow("loose counts") << "\r\n  \t1 columns\r\n\n 2\r\nA\r\n\r\n"_ba
                                  << Columns({{u"A"_s, QString()}});
    // Signs are accepted, and -0 is a plain zero, which is then raised to 1.
    QTest::newRow("signed counts") << "+1\n-0\nx\n"_ba << Columns({{u"x"_s}});
    // Cells are not trimmed or unquoted, and one byte is one character: the single byte E9 must
    // come out as U+00E9, which a UTF-8 reading would not give.
    QTest::newRow("cells kept as written")
        << "1\n3\n  blanks  \n\"quoted\" = [x]\n\xE9t\xE9 \x7F\r\n"_ba
        << Columns({{u"  blanks  "_s, u"\"quoted\" = [x]"_s, u"\u00E9t\u00E9 \u007F"_s}});
    // A CR belongs to the line end just where a line feed follows it.
    QTest::newRow("CR inside a line stays") << "1\n1\na\rb\n"_ba << Columns({{u"a\rb"_s}});
  }

  void Parse() {
    QFETCH(QByteArray, file);
    QFETCH(TAnnouncementTable, table);
    // No case expects 7 by 7, so a parse that leaves the size alone cannot pass.
    TAnnouncementTable parsed(7, 7);
    QString error;
    QVERIFY2(ParseAnnouncements(file, u"servermessages.dat"_s, &parsed, &error), qPrintable(error));
    QCOMPARE(parsed, table);
  }

  void BadCounts_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("error");
    const QString word =
        u"Invalid numeric input: the %1 in servermessages.dat is not a whole number"_s;
    const QString range =
        u"The %1 in servermessages.dat is out of range: it must be from 0 to %2"_s;
    QTest::newRow("column count a word") << "one\n20\n"_ba << word.arg(u"column count"_s);
    QTest::newRow("row count a word") << "1\ntwenty\nx\n"_ba << word.arg(u"row count"_s);
    QTest::newRow("digits then letters") << "1\n2x\n"_ba << word.arg(u"row count"_s);
    QTest::newRow("sign alone") << "-\n2\n"_ba << word.arg(u"column count"_s);
    // Two thousand million still fits a 32-bit int, so the limit has to refuse it, not the number
    // conversion.
    QTest::newRow("absurd row count")
        << "1\n2000000000\n"_ba << range.arg(u"row count"_s).arg(kMaxAnnouncementRows);
    // Both counts are over their limits; the column count comes first in the file and is the one
    // reported.
    QTest::newRow("absurd column count")
        << "2000000000\n2000000000\n"_ba
        << range.arg(u"column count"_s).arg(kMaxAnnouncementColumns);
    // Overflowing digits still count as a number, so the message is the one about the range.
    QTest::newRow("more digits than any integer")
        << "1\n99999999999999999999999999999999\n"_ba
        << range.arg(u"row count"_s).arg(kMaxAnnouncementRows);
    QTest::newRow("negative") << "-3\n2\n"_ba
                              << range.arg(u"column count"_s).arg(kMaxAnnouncementColumns);
  }

  void BadCounts() {
    QFETCH(QByteArray, file);
    QFETCH(QString, error);
    // Two columns of old cells: a refused file must put the table back to its default, not leave
    // these standing.
    TAnnouncementTable table = Columns({{u"old"_s}, {u"cells"_s}});
    QString reported;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!ParseAnnouncements(file, u"servermessages.dat"_s, &table, &reported));
    QCOMPARE(reported, error);
    QCOMPARE(table, TAnnouncementTable());
    QCOMPARE(table.RowCount(), 20);
    // An absurd count has to be refused before any work in proportion to it is done.
    QVERIFY(timer.elapsed() < 1000);
  }

  void LimitsAreAccepted() {
    TAnnouncementTable table;
    QString error;
    // The limits themselves are still allowed, and a file may end right after its counts.
    QVERIFY(ParseAnnouncements(QByteArray::number(kMaxAnnouncementColumns) + "\n" +
                                   QByteArray::number(kMaxAnnouncementRows) + "\n",
                               u"f"_s, &table, &error));
    QCOMPARE(table.ColumnCount(), kMaxAnnouncementColumns);
    QCOMPARE(table.RowCount(), kMaxAnnouncementRows);
  }

  void Format_data() {
    QTest::addColumn<TAnnouncementTable>("table");
    QTest::addColumn<QByteArray>("file");
    QByteArray first = "1\r\n20\r\n"_ba;
    for (int i = 0; i < 20; ++i) first += "\r\n";
    QTest::newRow("as first shown") << TAnnouncementTable() << first;
    // All of column 0 is written before column 1, an empty cell still takes its line, and U+00E9
    // goes out as one byte.
    QTest::newRow("column by column")
        << Columns({{u"a"_s, QString(), u" c "_s}, {u"\"d\""_s, u"\u00E9"_s, QString()}})
        << "2\r\n3\r\na\r\n\r\n c \r\n\"d\"\r\n\xE9\r\n\r\n"_ba;
  }

  void Format() {
    QFETCH(TAnnouncementTable, table);
    QFETCH(QByteArray, file);
    QCOMPARE(FormatAnnouncements(table), file);
    TAnnouncementTable parsed(5, 5);
    QString error;
    QVERIFY(ParseAnnouncements(file, u"f"_s, &parsed, &error));
    QCOMPARE(parsed, table);
  }

  void FileRoundTrip() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(kAnnouncementFile.toString());
    TAnnouncementTable table = Columns({{u"Welcome"_s, u"No camping"_s, QString()}, {u"x"_s}});
    QString error;
    QVERIFY2(WriteAnnouncements(path, table, &error), qPrintable(error));
    TAnnouncementTable read;
    QVERIFY2(ReadAnnouncements(path, &read, &error), qPrintable(error));
    QCOMPARE(read, table);
    // Saving again replaces the file as a whole.
    QVERIFY(WriteAnnouncements(path, TAnnouncementTable(1, 1), &error));
    QVERIFY(ReadAnnouncements(path, &read, &error));
    QCOMPARE(read, TAnnouncementTable(1, 1));
  }

  void FileErrors() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TAnnouncementTable table(3, 3);
    QString error;
    // A failed read also resets the table, here from 3 by 3 to the default.
    QVERIFY(!ReadAnnouncements(dir.filePath(u"missing.dat"_s), &table, &error));
    QCOMPARE(error, u"File not found"_s);
    QCOMPARE(table, TAnnouncementTable());

    // A folder where the file should be: neither read nor written.
    const QString folder = dir.filePath(u"servermessages.dat"_s);
    QVERIFY(QDir().mkdir(folder));
    // The text of the failed read is still in here and would satisfy the check below.
    error.clear();
    QVERIFY(!WriteAnnouncements(folder, table, &error));
    QVERIFY(!error.isEmpty());
  }

  void TableEditing() {
    TAnnouncementTable table(1, 2);
    table.SetCell(0, 1, u"kept"_s);
    table.AddLine();
    QCOMPARE(table.RowCount(), 3);
    QCOMPARE(table.Cell(0, 2), QString());
    table.RemoveLine();
    table.RemoveLine();
    QCOMPARE(table.RowCount(), 1);
    // The last row cannot be removed, nor can the column count go below 1.
    table.RemoveLine();
    QCOMPARE(table.RowCount(), 1);
    table.SetColumnCount(0);
    QCOMPARE(table.ColumnCount(), 1);
    // Writing outside the table is ignored, and reading there gives an empty string.
    table.SetCell(3, 0, u"outside"_s);
    QCOMPARE(table.Cell(3, 0), QString());
  }

  void Rotation() {
    // Rows 0 to 2 hold text: a full round is 20 broadcasts, then it starts over.
    TAnnouncementTable table;
    table.SetCell(0, 0, u"one"_s);
    table.SetCell(0, 1, u"two \"quoted\""_s);
    table.SetCell(0, 2, u"three"_s);
    table.SetColumnCount(2);
    table.SetCell(1, 3, u"second column is never sent"_s);
    const QString prefix = Rcon::ColourPrefix(0);
    QStringList expected = {Rcon::SayAllCommand(prefix, u"one"_s),
                            Rcon::SayAllCommand(prefix, u"two \"quoted\""_s),
                            Rcon::SayAllCommand(prefix, u"three"_s)};
    // Rows 3 to 19 are empty but still take their turn, sent as the bare prefix. The text in
    // column 1 of row 3 must not appear.
    for (int i = 3; i < 20; ++i) expected.append(u"exec game.sayAll \"|ccc| \""_s);
    expected.append(expected.first());

    TAnnounceRotation rotation;
    QStringList sent;
    for (int i = 0; i < 21; ++i) sent.append(rotation.TakeCommand(table, prefix));
    QCOMPARE(sent, expected);
    // 21 calls over 20 rows end on row 0 again, which leaves row 1 as the next.
    QCOMPARE(rotation.AnnounceIndex(), 1);
  }

  void RotationIndex_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("taken");      // rows broadcast before the grid changes
    QTest::addColumn<int>("rowsAfter");  // the grid's rows at the next tick
    QTest::addColumn<int>("next");       // the row that tick broadcasts
    QTest::newRow("one row, same line each time") << 1 << 5 << 1 << 0;
    QTest::newRow("wraps after the last row") << 4 << 4 << 4 << 0;
    QTest::newRow("resumes where it stopped") << 4 << 2 << 4 << 2;
    QTest::newRow("row added before the wrap") << 4 << 3 << 5 << 3;
    // Four rows taken leave the index at 4, which a grid of 4 rows no longer has, so the round
    // starts over.
    QTest::newRow("removed line was next") << 5 << 4 << 4 << 0;
    // The index is 8 and 3 rows remain: the answer is row 0, not the 2 that 8 % 3 would give.
    QTest::newRow("index far outside") << 10 << 8 << 3 << 0;
    QTest::newRow("index still inside") << 10 << 2 << 3 << 2;
  }

  void RotationIndex() {
    QFETCH(int, rows);
    QFETCH(int, taken);
    QFETCH(int, rowsAfter);
    QFETCH(int, next);
    TAnnounceRotation rotation;
    for (int i = 0; i < taken; ++i) QCOMPARE(rotation.TakeRow(rows), i % rows);
    QCOMPARE(rotation.TakeRow(rowsAfter), next);
    QVERIFY(rotation.AnnounceIndex() >= 0 && rotation.AnnounceIndex() < rowsAfter);
    rotation.Reset();
    QCOMPARE(rotation.TakeRow(rowsAfter), 0);
  }

  void ColourPrefixes() {
    QCOMPARE(Rcon::SayAllCommand(Rcon::ColourPrefix(0), u"Server restarts soon"_s),
             u"exec game.sayAll \"|ccc| Server restarts soon\""_s);
    QCOMPARE(Rcon::SayAllCommand(Rcon::ColourPrefix(1), u"Server restarts soon"_s),
             u"exec game.sayAll \"Server restarts soon\""_s);
    // Index 2 gives the same prefix as index 0; of the three, just index 1 sends the text bare.
    QCOMPARE(Rcon::ColourPrefix(2), u"|ccc| "_s);
  }

  void ShippedFile() {
    TAnnouncementTable table;
    QString error;
    QVERIFY2(ReadAnnouncements(QStringLiteral(KORVANE_SHIPPED_DATA "/servermessages.dat"), &table,
                               &error),
             qPrintable(error));
    QCOMPARE(table.ColumnCount(), 1);
    QVERIFY(table.RowCount() >= 3);
    for (int row = 0; row < table.RowCount(); ++row) {
      const QString text = table.Cell(0, row);
      // The say command puts the text between quotes, so the shipped lines hold none of their own.
      QVERIFY2(!text.isEmpty() && !text.contains(u'"') && text.size() < 100, qPrintable(text));
    }
  }
};

// No widgets are used, so no GUI application is started. The moc include below is needed because
// the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TTestAnnouncements)
#include "tst_announcements.moc"
