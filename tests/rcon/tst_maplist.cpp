/*
 * Checks the two readers of map list rows, which look like 0: "name" mode size. MapPositionOfRow
 * takes only the text before the colon, while ParseMapRow reads the whole row and gives an empty
 * optional when a part is missing or malformed.
 */
#include "rcon/maplist.h"

#include <QTest>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<TMapFields>)

class TMapListTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void MapPosition_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("position");
    QTest::newRow("first") << u"0: \"strike_at_karkand\" gpm_cq 64"_s << u"0"_s;
    QTest::newRow("twelve") << u"12: \"dalian_plant\" gpm_cq"_s << u"12"_s;
    // Without a colon there is no position, and the text is not handed back in its place.
    QTest::newRow("no colon") << u"garbage"_s << QString();
  }

  void MapPosition() {
    QFETCH(QString, row);
    QFETCH(QString, position);
    QCOMPARE(MapPositionOfRow(row), position);
  }
  void MapRow_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<std::optional<TMapFields>>("fields");
    const auto map = [](int index, QString name, QString mode, int size) {
      return std::optional<TMapFields>(TMapFields{index, name, mode, size});
    };
    QTest::newRow("with size") << u"0: \"strike_at_karkand\" gpm_cq 64"_s
                               << map(0, u"strike_at_karkand"_s, u"gpm_cq"_s, 64);
    // A missing size is allowed and read as 0, whereas a size that is not a number rejects the
    // row. The name keeps its capitals.
    QTest::newRow("size left out")
        << u"12: \"Dalian_Plant\" gpm_cq"_s << map(12, u"Dalian_Plant"_s, u"gpm_cq"_s, 0);
    // The quotes mark where the name ends, so a blank inside does not start the mode.
    QTest::newRow("blank in the name")
        << u"3: \"my map\" gpm_ti 16"_s << map(3, u"my map"_s, u"gpm_ti"_s, 16);
    QTest::newRow("no mode") << u"0: \"x\""_s << std::optional<TMapFields>();
    QTest::newRow("size not a number") << u"0: \"x\" gpm_cq big"_s << std::optional<TMapFields>();
    QTest::newRow("index not a number") << u"a: \"x\" gpm_cq 16"_s << std::optional<TMapFields>();
    QTest::newRow("no quotes") << u"0: x gpm_cq 16"_s << std::optional<TMapFields>();
    // A bare number has no colon, name or mode, so it must not pass for a map.
    QTest::newRow("current-map reply") << u"2"_s << std::optional<TMapFields>();
  }

  void MapRow() {
    QFETCH(QString, row);
    QFETCH(std::optional<TMapFields>, fields);
    QCOMPARE(ParseMapRow(row) == fields, true);
  }
};

QTEST_GUILESS_MAIN(TMapListTest)
#include "tst_maplist.moc"
