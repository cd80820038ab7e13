#include "maps/maprow.h"
#include "players/banrow.h"
#include "players/playerrow.h"

#include <QTest>

namespace {
QString WholeRow(const QString& idField, const QString& name) {
  return u"Id:"_qs + idField + u" - "_qs + name +
         u" is remote ip: 10.0.0.9:16567 ->         CD-key hash: 0ceccae0be0de2e33147d89b5c0f2233 "_qs;
}
}  // namespace

class TRowsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void PlayerIdAndName_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("player 0") << WholeRow(u"  0"_qs, u"[ABC] Alpha"_qs) << u" 0"_qs
                              << u"[ABC] Alpha"_qs;
    // A one-digit ID keeps its leading blank; a name without a clan tag keeps its own.
    QTest::newRow("player 7") << WholeRow(u"  7"_qs, u" Bob"_qs) << u" 7"_qs << u" Bob"_qs;
    QTest::newRow("player 12") << WholeRow(u" 12"_qs, u"[X] Bob"_qs) << u"12"_qs << u"[X] Bob"_qs;
    QTest::newRow("player 63") << WholeRow(u" 63"_qs, u"[-=A=-] Max-Power X"_qs) << u"63"_qs
                               << u"[-=A=-] Max-Power X"_qs;
    QTest::newRow("name with blanks and dash")
        << WholeRow(u"  3"_qs, u" Jean - Luc  P"_qs) << u" 3"_qs << u" Jean - Luc  P"_qs;
    QTest::newRow("no key hash") << u"Id:  5 - [Q] Tail is remote ip: 10.0.0.5:1004"_qs << u" 5"_qs
                                 << u"[Q] Tail"_qs;
    QTest::newRow("bot") << u"Id: 17 -  Name is local. is an AI bot."_qs << u"17"_qs << QString();
    // Only the key-hash line: not a whole entry, so there is no player to act on.
    QTest::newRow("second line alone")
        << u"         CD-key hash: 0ceccae0be0de2e33147d89b5c0f2233 "_qs << QString() << QString();
    QTest::newRow("empty") << QString() << QString() << QString();
  }

  void PlayerIdAndName() {
    QFETCH(QString, row);
    QFETCH(QString, id);
    QFETCH(QString, name);
    QCOMPARE(PlayerIdOfRow(row), id);
    QCOMPARE(PlayerNameOfRow(row), name);
  }

  void PunkBusterSlot_data() {
    QTest::addColumn<QString>("idText");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("slot");
    QTest::newRow("0") << u" 0"_qs << true << 1;
    QTest::newRow("7") << u" 7"_qs << true << 8;
    QTest::newRow("12") << u"12"_qs << true << 13;
    QTest::newRow("not a number") << u"x1"_qs << false << 0;
    // A garbled listing can carry any number; the largest has no slot after it.
    QTest::newRow("largest int") << u"2147483647"_qs << false << 0;
    QTest::newRow("one below") << u"2147483646"_qs << true << 2147483647;
  }

  void PunkBusterSlot() {
    QFETCH(QString, idText);
    QFETCH(bool, ok);
    QFETCH(int, slot);
    int got = 0;
    QCOMPARE(::PunkBusterSlot(idText, &got), ok);
    QCOMPARE(got, slot);
  }

  void PairPlayerLines() {
    const QStringList lines{
        u"Id:  1 - A is remote ip: 1:1 ->"_qs,       u"   CD-key hash: a "_qs,
        u"Id:  2 -  Bot is local. is an AI bot."_qs, u"Id:  3 - C is remote ip: 1:3"_qs,
        u"Id:  4 - D is remote ip: 1:4 ->"_qs,       u"   CD-key hash: d "_qs,
        u"Id:  5 - E is remote ip: 1:5"_qs};
    QCOMPARE(::PairPlayerLines(lines),
             (QStringList{u"Id:  1 - A is remote ip: 1:1 ->   CD-key hash: a "_qs,
                          u"Id:  2 -  Bot is local. is an AI bot."_qs,
                          u"Id:  3 - C is remote ip: 1:3"_qs,
                          u"Id:  4 - D is remote ip: 1:4 ->   CD-key hash: d "_qs,
                          u"Id:  5 - E is remote ip: 1:5"_qs}));
  }

  void SortPlayerRowsById() {
    QStringList rows{WholeRow(u" 10"_qs, u"x"_qs), WholeRow(u"  3"_qs, u"y"_qs),
                     WholeRow(u"  0"_qs, u"z"_qs), WholeRow(u" 63"_qs, u"w"_qs)};
    SortPlayerRows(rows);
    QStringList ids;
    for (const QString& row : std::as_const(rows)) ids.append(PlayerIdOfRow(row));
    QCOMPARE(ids, (QStringList{u" 0"_qs, u" 3"_qs, u"10"_qs, u"63"_qs}));
  }

  void BanHash_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("hash");
    QTest::newRow("perm") << u"Key: 0ceccae0be0de2e33147d89b5c0f2233 Perm"_qs
                          << u"0ceccae0be0de2e33147d89b5c0f2233"_qs;
    QTest::newRow("round") << u"Key: 11111111111111111111111111111111 Round"_qs
                           << u"11111111111111111111111111111111"_qs;
    QTest::newRow("time left") << u"Key: 22222222222222222222222222222222 Time Left: 3600"_qs
                               << u"22222222222222222222222222222222"_qs;
    QTest::newRow("no key") << u"Something else"_qs << QString();
    QTest::newRow("empty hash") << u"Key:  Perm"_qs << QString();
  }

  void BanHash() {
    QFETCH(QString, row);
    QFETCH(QString, hash);
    QCOMPARE(BanHashOfRow(row), hash);
  }

  void MapPosition_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("position");
    QTest::newRow("first") << u"0: \"strike_at_karkand\" gpm_cq 64"_qs << u"0"_qs;
    QTest::newRow("twelve") << u"12: \"dalian_plant\" gpm_cq"_qs << u"12"_qs;
    QTest::newRow("no colon") << u"garbage"_qs << QString();
  }

  void MapPosition() {
    QFETCH(QString, row);
    QFETCH(QString, position);
    QCOMPARE(MapPositionOfRow(row), position);
  }
};

QTEST_GUILESS_MAIN(TRowsTest)
#include "tst_rows.moc"
