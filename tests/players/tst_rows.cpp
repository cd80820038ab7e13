/*
 * Checks the functions that read the rows of a game server's player and ban listings: picking
 * single fields out of a row, parsing a whole row, joining the two lines of one player and sorting
 * the result. Most tests come in pairs, where a _data slot fills a table and the slot of the same
 * name runs once for each row of it, so a new case is usually one more newRow. The helpers ahead
 * of the class build player rows in the layout the parsers expect, and no state is kept between
 * slots.
 */
#include "players/banrow.h"
#include "players/playerrow.h"

#include <QTest>

using namespace Qt::StringLiterals;

// QTest stores table cells by metatype, so the optionals are declared here to serve as column
// types. An empty optional in such a column means that the parser must reject the row.
Q_DECLARE_METATYPE(std::optional<TPlayerFields>)
Q_DECLARE_METATYPE(std::optional<TBanFields>)

namespace {
const QString kHash = u"0ceccae0be0de2e33147d89b5c0f2233"_s;

// Builds the row that joining a player's two lines yields. The closing blank belongs to the second
// line, so a parser has to end the hash before it.
QString Paired(const QString& first) {
  return first + u" ->         CD-key hash: "_s + kHash + u' ';
}

// idField is the number padded to three characters, and name brings its own leading blank when
// there is no clan tag: "  7" and " Bob" give "Id:  7 -  Bob is remote ip: ...", with two blanks
// after the dash.
QString WholeRow(const QString& idField, const QString& name) {
  return u"Id:"_qs + idField + u" - "_qs + name +
         u" is remote ip: 10.0.0.9:16567 ->         CD-key hash: 0ceccae0be0de2e33147d89b5c0f2233 "_qs;
}
}  // namespace

class TRowsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The expected ID is the last two characters of the three-character field, so "  0" gives " 0"
  // and " 12" gives "12".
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
    // The name ends where " is remote ip:" begins, so neither the arrow nor a key hash is needed
    // to find it.
    QTest::newRow("no key hash") << u"Id:  5 - [Q] Tail is remote ip: 10.0.0.5:1004"_qs << u" 5"_qs
                                 << u"[Q] Tail"_qs;
    // Without the remote ip part PlayerNameOfRow gives nothing, even though the row has a name.
    // CompletionNameOfRow does return a bot's name.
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
    // A null QString equals an empty one, so the empty cases accept either.
    QCOMPARE(PlayerIdOfRow(row), id);
    QCOMPARE(PlayerNameOfRow(row), name);
  }

  // The slot is the ID plus one, because IDs count from 0 and slots from 1. The leading blank of a
  // one-digit ID must not make the conversion fail.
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
    // 2147483646 + 1 is exactly the largest int, so this is the last ID that still has a slot.
    QTest::newRow("one below") << u"2147483646"_qs << true << 2147483647;
  }

  void PunkBusterSlot() {
    QFETCH(QString, idText);
    QFETCH(bool, ok);
    QFETCH(int, slot);
    // The failing rows expect 0 here, so a refused ID must not leave some other number behind.
    int got = 0;
    // The :: is needed: inside the class the plain name finds this test slot, which hides the
    // function under test.
    QCOMPARE(::PunkBusterSlot(idText, &got), ok);
    QCOMPARE(got, slot);
  }

  // A line ending in "->" takes the line after it, joined with nothing in between; a line without
  // the arrow stays a row of its own. The seven lines therefore become five rows, with the bot and
  // the players lacking a hash keeping their places.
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
    // as_const keeps the loop from detaching the list, which a range-for over a non-const Qt
    // container may do.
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
    // Two blanks follow the colon, so the hash is empty and "Perm" must not be taken for it.
    QTest::newRow("empty hash") << u"Key:  Perm"_qs << QString();
  }

  void BanHash() {
    QFETCH(QString, row);
    QFETCH(QString, hash);
    QCOMPARE(BanHashOfRow(row), hash);
  }

  void PlayerRow_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<std::optional<TPlayerFields>>("fields");
    // Returns the optional rather than the bare struct because QTest insists that a streamed value
    // has exactly the column's type.
    const auto player = [](int id, QString tag, QString name, QString address, QString hash,
                           bool bot) {
      return std::optional<TPlayerFields>(TPlayerFields{id, tag, name, address, hash, bot});
    };
    QTest::newRow("tag, key hash")
        << Paired(u"Id:  0 - [KRV] Sgt Pepper is remote ip: 203.0.113.5:56036"_s)
        << player(0, u"[KRV]"_s, u"Sgt Pepper"_s, u"203.0.113.5:56036"_s, kHash, false);
    // No tag: the name field begins with the blank that follows the empty tag.
    QTest::newRow("no tag") << Paired(u"Id:  7 -  Viper-1 is remote ip: 198.51.100.7:49152"_s)
                            << player(7, QString(), u"Viper-1"_s, u"198.51.100.7:49152"_s, kHash,
                                      false);
    // The tag is whatever stands before the first blank, so it needs no square brackets: "=DOG=
    // Ghost Rider" splits into "=DOG=" and "Ghost Rider".
    QTest::newRow("no key hash") << u"Id: 23 - =DOG= Ghost Rider is remote ip: 203.0.113.9:1024"_s
                                 << player(23, u"=DOG="_s, u"Ghost Rider"_s, u"203.0.113.9:1024"_s,
                                           QString(), false);
    QTest::newRow("arrow without its second line")
        << u"Id:  4 -  D is remote ip: 1.2.3.4:5 ->"_s
        << player(4, QString(), u"D"_s, u"1.2.3.4:5"_s, QString(), false);
    // A bot has neither address nor key hash, and both stay empty while the row still counts as
    // valid.
    QTest::newRow("bot") << u"Id: 17 -  Name is local. is an AI bot."_s
                         << player(17, QString(), u"Name"_s, QString(), QString(), true);
    // Three digits fill the whole ID field, leaving no blank after "Id:".
    QTest::newRow("three-digit id") << Paired(u"Id:200 - [A] B is remote ip: 10.0.0.1:1"_s)
                                    << player(200, u"[A]"_s, u"B"_s, u"10.0.0.1:1"_s, kHash, false);
    // A name may hold the marker words; the address after the last marker never has a blank.
    QTest::newRow("marker in the name")
        << Paired(u"Id:  1 -  x is remote ip: y is remote ip: 10.0.0.2:3"_s)
        << player(1, QString(), u"x is remote ip: y"_s, u"10.0.0.2:3"_s, kHash, false);
    QTest::newRow("name with dashes and blanks")
        << Paired(u"Id:  3 - [-=A=-] Jean - Luc  P is remote ip: 10.0.0.3:4"_s)
        << player(3, u"[-=A=-]"_s, u"Jean - Luc  P"_s, u"10.0.0.3:4"_s, kHash, false);
    QTest::newRow("key-hash line alone")
        << u"         CD-key hash: 0ceccae0be0de2e33147d89b5c0f2233 "_s
        << std::optional<TPlayerFields>();
    QTest::newRow("id not a number")
        << u"Id: xx - [A] B is remote ip: 1:1"_s << std::optional<TPlayerFields>();
    QTest::newRow("no address marker")
        << u"Id:  1 - [A] B somewhere"_s << std::optional<TPlayerFields>();
    QTest::newRow("empty") << QString() << std::optional<TPlayerFields>();
  }

  void PlayerRow() {
    QFETCH(QString, row);
    QFETCH(std::optional<TPlayerFields>, fields);
    const std::optional<TPlayerFields> parsed = ParsePlayerRow(row);
    // This has to come before the field checks: QCOMPARE leaves the slot on a mismatch, so past
    // this point parsed holds a value whenever fields does.
    QCOMPARE(parsed.has_value(), fields.has_value());
    if (!fields) return;
    // Comparing field by field makes a failure name the field that differs.
    QCOMPARE(parsed->id, fields->id);
    QCOMPARE(parsed->clanTag, fields->clanTag);
    QCOMPARE(parsed->name, fields->name);
    QCOMPARE(parsed->address, fields->address);
    QCOMPARE(parsed->keyHash, fields->keyHash);
    QCOMPARE(parsed->bot, fields->bot);
  }

  void BanRow_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<std::optional<TBanFields>>("fields");
    // Seconds are -1 for the spans without a time, which keeps them apart from a timed ban with 0
    // seconds left.
    const auto ban = [](TBanSpan span, qint64 seconds) {
      return std::optional<TBanFields>(TBanFields{kHash, span, seconds});
    };
    QTest::newRow("perm") << u"Key: "_s + kHash + u" Perm"_s << ban(TBanSpan::Perm, -1);
    QTest::newRow("round") << u"Key: "_s + kHash + u" Round"_s << ban(TBanSpan::Round, -1);
    QTest::newRow("time left") << u"Key: "_s + kHash + u" Time Left: 3600"_s
                               << ban(TBanSpan::Timed, 3600);
    QTest::newRow("time left 0") << u"Key: "_s + kHash + u" Time Left: 0"_s
                                 << ban(TBanSpan::Timed, 0);
    // An unreadable time rejects the whole row instead of yielding a ban with a made-up span.
    QTest::newRow("time left not a number")
        << u"Key: "_s + kHash + u" Time Left: soon"_s << std::optional<TBanFields>();
    QTest::newRow("unknown kind") << u"Key: "_s + kHash + u" Forever"_s
                                  << std::optional<TBanFields>();
    QTest::newRow("no key") << u"Key: "_s << std::optional<TBanFields>();
    QTest::newRow("other text") << u"Failed to remove ban ( Ban not found? )"_s
                                << std::optional<TBanFields>();
  }

  void BanRow() {
    QFETCH(QString, row);
    QFETCH(std::optional<TBanFields>, fields);
    // Two empty optionals are equal, so this one check also covers the rejected rows.
    QCOMPARE(ParseBanRow(row) == fields, true);
  }

  // The completion name keeps the clan tag but drops the blank that an empty tag leaves in front,
  // unlike PlayerNameOfRow, which returns " Bob" with it.
  void KeyHashAndCompletionName_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("hash");
    QTest::addColumn<QString>("name");
    QTest::newRow("player") << Paired(u"Id:  0 - [KRV] Sgt Pepper is remote ip: 203.0.113.5:1"_s)
                            << kHash << u"[KRV] Sgt Pepper"_s;
    QTest::newRow("no tag") << Paired(u"Id:  7 -  Viper-1 is remote ip: 198.51.100.7:2"_s) << kHash
                            << u"Viper-1"_s;
    QTest::newRow("no key hash") << u"Id: 23 -  Ghost is remote ip: 203.0.113.9:1024 ->"_s
                                 << QString() << u"Ghost"_s;
    QTest::newRow("bot") << u"Id: 17 -  Hawk is local. is an AI bot."_s << QString() << u"Hawk"_s;
    // KeyHashOfRow accepts the second line by itself, here even without its closing blank, while
    // ParsePlayerRow rejects such a line for want of an ID.
    QTest::newRow("key-hash line alone")
        << u"         CD-key hash: "_s + kHash << kHash << QString();
    QTest::newRow("empty") << QString() << QString() << QString();
  }

  void KeyHashAndCompletionName() {
    QFETCH(QString, row);
    QFETCH(QString, hash);
    QFETCH(QString, name);
    QCOMPARE(KeyHashOfRow(row), hash);
    QCOMPARE(CompletionNameOfRow(row), name);
  }
};

QTEST_GUILESS_MAIN(TRowsTest)
#include "tst_rows.moc"
