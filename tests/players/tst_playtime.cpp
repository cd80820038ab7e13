// When a player plays, from his sessions: minutes per weekday and hour in a zone's time, and
// his sessions as rows per server.

#include "players/playtime.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {
// The times are fixed in UTC, so the rows do not depend on the machine's zone. In 2026 the 2nd of
// March is a Monday, which the expected weekdays build on.
QDateTime Utc(int month, int day, int hour, int minute) {
  return QDateTime(QDate(2026, month, day), QTime(hour, minute), Qt::UTC);
}

// "day hour minutes" of every cell that is not empty, Monday 0.
QStringList Cells(const TWeekHours& minutes) {
  // Cells are listed by day, then by hour, and expected lists must follow that: a session from
  // Sunday into Monday has its Monday cell first.
  QStringList cells;
  for (int day = 0; day < 7; ++day)
    for (int hour = 0; hour < 24; ++hour)
      if (minutes[size_t(day)][size_t(hour)] != 0)
        cells << u"%1 %2 %3"_s.arg(day).arg(hour).arg(minutes[size_t(day)][size_t(hour)]);
  return cells;
}
}  // namespace

// Lets QTest carry a list of sessions as a data column.
Q_DECLARE_METATYPE(QList<TPlayerSession>)

class TPlayTimeTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void MinutesByWeekdayAndHour_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QList<TPlayerSession>>("sessions");
    QTest::addColumn<QStringList>("cells");
    QTest::newRow("an evening") << QByteArray("UTC")
                                << QList<TPlayerSession>{{u"a"_s, Utc(3, 2, 20, 0),
                                                          Utc(3, 2, 21, 30)}}
                                << QStringList{u"0 20 60"_s, u"0 21 30"_s};
    // Split at each full hour: 30 minutes go to Sunday 23 and 45 to Monday 0, the week wrapping
    // round from day 6 to day 0.
    QTest::newRow("over midnight, Sunday into Monday")
        << QByteArray("UTC") << QList<TPlayerSession>{{u"a"_s, Utc(3, 1, 23, 30), Utc(3, 2, 0, 45)}}
        << QStringList{u"0 0 45"_s, u"6 23 30"_s};
    // Start and end are equal, yet the session counts as one minute and not as none.
    QTest::newRow("seen once: a minute")
        << QByteArray("UTC") << QList<TPlayerSession>{{u"a"_s, Utc(3, 6, 8, 15), Utc(3, 6, 8, 15)}}
        << QStringList{u"4 8 1"_s};
    // Both dates are Tuesdays, a week apart: 20 + 15 = 35 minutes in one cell, whatever the server
    // or the week.
    QTest::newRow("two servers, the same hour add up")
        << QByteArray("UTC")
        << QList<TPlayerSession>{{u"a"_s, Utc(3, 3, 18, 0), Utc(3, 3, 18, 20)},
                                 {u"b"_s, Utc(3, 10, 18, 30), Utc(3, 10, 18, 45)}}
        << QStringList{u"1 18 35"_s};
    // Berlin is an hour ahead of UTC in early March, so 20:00 falls into hour 21.
    QTest::newRow("in Berlin's time")
        << QByteArray("Europe/Berlin")
        << QList<TPlayerSession>{{u"a"_s, Utc(3, 2, 20, 0), Utc(3, 2, 21, 0)}}
        << QStringList{u"0 21 60"_s};
    // At 01:00 UTC the clocks go from 2:00 to 3:00. The session runs from 1:30 to 3:30 local time
    // but lasts an hour, 30 minutes on either side of the gap.
    QTest::newRow("clocks forward: the hour that is not there gets nothing")
        << QByteArray("Europe/Berlin")
        << QList<TPlayerSession>{{u"a"_s, Utc(3, 29, 0, 30), Utc(3, 29, 1, 30)}}
        << QStringList{u"6 1 30"_s, u"6 3 30"_s};
    // At 01:00 UTC the clocks go from 3:00 back to 2:00. Both ends read 2:30 local time, and the
    // 30 minutes before and after the change add up to 60 in hour 2.
    QTest::newRow("clocks back: the hour that comes twice gets both")
        << QByteArray("Europe/Berlin")
        << QList<TPlayerSession>{{u"a"_s, Utc(10, 25, 0, 30), Utc(10, 25, 1, 30)}}
        << QStringList{u"6 2 60"_s};
  }
  void MinutesByWeekdayAndHour() {
    QFETCH(QByteArray, zone);
    QFETCH(QList<TPlayerSession>, sessions);
    QFETCH(QStringList, cells);
    QCOMPARE(Cells(WeekHourMinutes(sessions, QTimeZone(zone))), cells);
  }

  // A row per server, the server played on last first, each row's sessions oldest first.
  void RowsPerServer() {
    // Deliberately unsorted: b's later session stands before its earlier one. The last sessions
    // are on the 6th for c, the 5th for b and the 4th for a, which gives the order of the rows.
    const QList<TPlayerSession> sessions{
        {u"b"_s, Utc(3, 5, 10, 0), Utc(3, 5, 11, 0)},
        {u"a"_s, Utc(3, 4, 10, 0), Utc(3, 4, 10, 30)},
        {u"b"_s, Utc(3, 1, 10, 0), Utc(3, 1, 10, 0)},
        {u"c"_s, Utc(3, 6, 9, 0), Utc(3, 6, 9, 5)},
    };
    const QList<TSessionRow> rows = SessionRows(sessions);
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].server, u"c"_s);
    QCOMPARE(rows[1].server, u"b"_s);
    QCOMPARE(rows[2].server, u"a"_s);
    const qint64 seenOnce = Utc(3, 1, 10, 0).toMSecsSinceEpoch();
    // The session seen once is widened to kLeastSessionMs, so that its span is not empty.
    QCOMPARE(rows[1].spans, (QList<QPair<qint64, qint64>>{{seenOnce, seenOnce + kLeastSessionMs},
                                                          {Utc(3, 5, 10, 0).toMSecsSinceEpoch(),
                                                           Utc(3, 5, 11, 0).toMSecsSinceEpoch()}}));
  }

  void MinutesText_data() {
    QTest::addColumn<double>("minutes");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0.0 << u"0 min"_s;
    QTest::newRow("under an hour, rounded") << 44.6 << u"45 min"_s;
    QTest::newRow("whole hours") << 120.0 << u"2 h"_s;
    // 200 = 3 * 60 + 20; with whole hours the minutes are left out.
    QTest::newRow("hours and minutes") << 200.0 << u"3 h 20 min"_s;
  }
  void MinutesText() {
    QFETCH(double, minutes);
    QFETCH(QString, text);
    // The :: is needed: inside the class the plain name finds this slot, which takes no arguments.
    QCOMPARE(::MinutesText(minutes), text);
  }
};

QTEST_GUILESS_MAIN(TPlayTimeTest)
#include "tst_playtime.moc"
