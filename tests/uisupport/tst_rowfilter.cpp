/*
 * Checks that a text filter over a list model ends up showing exactly the matching rows while the
 * model keeps its full list. Each case fills a model, attaches a filter, sets a text and spins the
 * event loop until the filter stops running, since the result arrives later. The cases then
 * compare the shown rows with the full list, also after rows are removed or replaced.
 */
#include "uisupport/rowfilter.h"
#include "uisupport/rowlistmodel.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// A ceiling, not a delay: qWaitFor returns as soon as its condition holds.
constexpr int kWaitMs = 20000;

// The last row has neither a "p" nor an "r", so one-letter texts still hide something.
const QStringList kBans = {
    u"Key: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa Perm"_s,
    u"Key: bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb Round"_s,
    u"Key: 2a2b2c2d2e2f30313233343536373839 Perm"_s,
    u"Key: cccccccccccccccccccccccccccccccc Time Left: 3600"_s,
};

QStringList Shown(const TRowListModel& model) {
  QStringList rows;
  for (int row = 0; row < model.rowCount(); ++row) rows.append(model.RowText(row));
  return rows;
}
}  // namespace

// The Bans tab's filter: rows holding the text, any case, read a slice per event-loop turn.
class TRowFilterTest : public QObject {
  Q_OBJECT

  static bool Apply(TRowFilter& filter, const QString& text) {
    filter.SetText(text);
    return QTest::qWaitFor([&] { return !filter.Running(); }, kWaitMs);
  }

 private Q_SLOTS:
  void ShowsTheRowsHoldingTheText_data() {
    QTest::addColumn<QStringList>("texts");  // typed one after the other
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("a hash fragment") << QStringList{u"2a2b"_s} << QStringList{kBans[2]};
    QTest::newRow("any case") << QStringList{u"PERM"_s} << QStringList{kBans[0], kBans[2]};
    QTest::newRow("narrowed") << QStringList{u"p"_s, u"pe"_s, u"perm"_s}
                              << QStringList{kBans[0], kBans[2]};
    // Shorter again: rows the longer text hid come back.
    QTest::newRow("widened") << QStringList{u"round"_s, u"r"_s}
                             << QStringList{kBans[0], kBans[1], kBans[2]};
    QTest::newRow("nothing") << QStringList{u"zzz"_s} << QStringList();
    QTest::newRow("cleared") << QStringList{u"perm"_s, QString()} << kBans;
  }
  void ShowsTheRowsHoldingTheText() {
    QFETCH(QStringList, texts);
    QFETCH(QStringList, shown);
    TRowListModel model;
    model.SetRows(kBans);
    TRowFilter filter(model);
    for (const QString& text : texts) QVERIFY(Apply(filter, text));
    QCOMPARE(Shown(model), shown);
    // Filtering only hides: the full list must be untouched.
    QCOMPARE(model.Rows(), kBans);
  }

  void RemovingAShownRowRemovesThatRow() {
    TRowListModel model;
    model.SetRows(kBans);
    TRowFilter filter(model);
    QVERIFY(Apply(filter, u"perm"_s));
    // Index 1 counts shown rows: "perm" shows kBans[0] and kBans[2], so kBans[2] goes, not
    // kBans[1].
    model.RemoveRowAt(1);
    QCOMPARE(Shown(model), QStringList{kBans[0]});
    QCOMPARE(model.Rows(), (QStringList{kBans[0], kBans[1], kBans[3]}));
    QVERIFY(!filter.Running());
    // The rows after it still map to theirs.
    model.SetRows(kBans);
    // The filter keeps its text, so the new rows are filtered by "perm" without another SetText.
    QVERIFY(QTest::qWaitFor([&] { return !filter.Running(); }, kWaitMs));
    QCOMPARE(Shown(model), (QStringList{kBans[0], kBans[2]}));
    model.RemoveRowAt(0);
    QCOMPARE(Shown(model), QStringList{kBans[2]});
    QCOMPARE(model.RowText(0), kBans[2]);
  }

  // A long list is read over several turns; rows replaced or removed midway are read again.
  void ALongListIsReadInSlices() {
    // Must stay too many for one slice, or the filter would be done after the single turn below.
    constexpr int kRows = 1000000;
    QStringList rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
      rows.append(u"Key: "_s + QString::number(i, 16).rightJustified(32, u'0') + u" Perm"_s);
    TRowListModel model;
    model.SetRows(rows);
    TRowFilter filter(model);
    QSignalSpy applied(&filter, &TRowFilter::Applied);
    filter.SetText(u"00000abc"_s);
    QVERIFY(filter.Running());
    // Until the read ends, the rows shown before stay.
    QCOMPARE(model.rowCount(), kRows);
    // A turn of the event loop reads a slice, not the list.
    QCoreApplication::processEvents();
    QVERIFY(filter.Running());
    // Shifts every later row up by one while the read is under way.
    model.RemoveRowAt(0);
    QVERIFY(QTest::qWaitFor([&] { return !filter.Running(); }, kWaitMs));
    QCOMPARE(applied.size(), 1);
    QStringList expected;
    for (const QString& row : model.Rows())
      if (row.contains(u"00000ABC"_s, Qt::CaseInsensitive)) expected.append(row);
    // Matches are 0xabc, 0xabc0 to 0xabcf and 0xabc00 to 0xabcff: 1 + 16 + 256 = 273 rows.
    QVERIFY(expected.size() > 1);
    QCOMPARE(Shown(model), expected);
  }
};

QTEST_MAIN(TRowFilterTest)
#include "tst_rowfilter.moc"
