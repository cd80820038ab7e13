/*
 * Table-driven checks of the parsers that turn a server's text rows into players, bans and maps, a
 * typed line into server commands, and a reply into a yes or no for "unknown command". Qt Test
 * calls a slot ending in _data to fill a table, then runs the slot of the same name once per row,
 * which fetches its columns by name. In the row tables an empty optional stands for text the
 * parser must refuse. The slots share nothing but the constant hash, so they can run in any order.
 */
#include "cli/namedcommand.h"
#include "maps/mapfields.h"
#include "players/banfields.h"
#include "players/playerfields.h"

#include <QTest>

using namespace Qt::StringLiterals;

// A test-table column holds its values as meta types, so these optionals have to be declared
// before addColumn and QFETCH use them. The macro must stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<TPlayerFields>)
Q_DECLARE_METATYPE(std::optional<TBanFields>)
Q_DECLARE_METATYPE(std::optional<TMapFields>)

namespace {
// Used both to build the input rows and as the expected field, so the two can't drift apart.
const QString kHash = u"0ceccae0be0de2e33147d89b5c0f2233"_s;

// Joins a player's two lines into one row with no line feed between them, ending in a blank. The
// expected keyHash has no blanks, so the parser has to drop that last one.
QString Paired(const QString& first) {
  return first + u" ->         CD-key hash: "_s + kHash + u' ';
}
}  // namespace

class TFieldsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void PlayerRow_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<std::optional<TPlayerFields>>("fields");
    // Wraps the fields in an optional because the value streamed into a row must have exactly the
    // column's type.
    const auto player = [](int id, QString tag, QString name, QString address, QString hash,
                           bool bot) {
      return std::optional<TPlayerFields>(TPlayerFields{id, tag, name, address, hash, bot});
    };
    // The tag keeps its brackets and the address keeps its port.
    QTest::newRow("tag, key hash")
        << Paired(u"Id:  0 - [KRV] Sgt Pepper is remote ip: 203.0.113.5:56036"_s)
        << player(0, u"[KRV]"_s, u"Sgt Pepper"_s, u"203.0.113.5:56036"_s, kHash, false);
    // No tag: the name field begins with the blank that follows the empty tag.
    QTest::newRow("no tag") << Paired(u"Id:  7 -  Viper-1 is remote ip: 198.51.100.7:49152"_s)
                            << player(7, QString(), u"Viper-1"_s, u"198.51.100.7:49152"_s, kHash,
                                      false);
    // A tag needs no brackets: the first word after the dash is the tag, and the rest up to the
    // marker is the name, blanks included.
    QTest::newRow("no key hash") << u"Id: 23 - =DOG= Ghost Rider is remote ip: 203.0.113.9:1024"_s
                                 << player(23, u"=DOG="_s, u"Ghost Rider"_s, u"203.0.113.9:1024"_s,
                                           QString(), false);
    QTest::newRow("arrow without its second line")
        << u"Id:  4 -  D is remote ip: 1.2.3.4:5 ->"_s
        << player(4, QString(), u"D"_s, u"1.2.3.4:5"_s, QString(), false);
    // A bot has no address and no key hash, yet its row is still a player, with both fields empty.
    QTest::newRow("bot") << u"Id: 17 -  Name is local. is an AI bot."_s
                         << player(17, QString(), u"Name"_s, QString(), QString(), true);
    // Three digits leave no padding, so there is no blank between the colon and the id to rely on.
    QTest::newRow("three-digit id") << Paired(u"Id:200 - [A] B is remote ip: 10.0.0.1:1"_s)
                                    << player(200, u"[A]"_s, u"B"_s, u"10.0.0.1:1"_s, kHash, false);
    // A name may hold the marker words; the address after the last marker never has a blank.
    QTest::newRow("marker in the name")
        << Paired(u"Id:  1 -  x is remote ip: y is remote ip: 10.0.0.2:3"_s)
        << player(1, QString(), u"x is remote ip: y"_s, u"10.0.0.2:3"_s, kHash, false);
    // Only the dash after the id separates. Those in the tag and the name are plain text, and the
    // double blank before the P must survive.
    QTest::newRow("name with dashes and blanks")
        << Paired(u"Id:  3 - [-=A=-] Jean - Luc  P is remote ip: 10.0.0.3:4"_s)
        << player(3, u"[-=A=-]"_s, u"Jean - Luc  P"_s, u"10.0.0.3:4"_s, kHash, false);
    // A hash without the line that carries the id is no player.
    QTest::newRow("key-hash line alone")
        << u"         CD-key hash: 0ceccae0be0de2e33147d89b5c0f2233 "_s
        << std::optional<TPlayerFields>();
    QTest::newRow("id not a number")
        << u"Id: xx - [A] B is remote ip: 1:1"_s << std::optional<TPlayerFields>();
    QTest::newRow("no address marker")
        << u"Id:  1 - [A] B somewhere"_s << std::optional<TPlayerFields>();
    QTest::newRow("empty") << QString() << std::optional<TPlayerFields>();
  }

  // Comparing field by field makes a failure name the field that differs.
  void PlayerRow() {
    QFETCH(QString, row);
    QFETCH(std::optional<TPlayerFields>, fields);
    const std::optional<TPlayerFields> parsed = ParsePlayerRow(row);
    // Has to come before the field checks: a failed QCOMPARE leaves the slot, so parsed is never
    // read when it is empty.
    QCOMPARE(parsed.has_value(), fields.has_value());
    if (!fields) return;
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
    // Perm and Round bans carry -1 seconds, which keeps 0 free as a real time left.
    const auto ban = [](TBanSpan span, qint64 seconds) {
      return std::optional<TBanFields>(TBanFields{kHash, span, seconds});
    };
    QTest::newRow("perm") << u"Key: "_s + kHash + u" Perm"_s << ban(TBanSpan::Perm, -1);
    QTest::newRow("round") << u"Key: "_s + kHash + u" Round"_s << ban(TBanSpan::Round, -1);
    QTest::newRow("time left") << u"Key: "_s + kHash + u" Time Left: 3600"_s
                               << ban(TBanSpan::Timed, 3600);
    // A ban with 0 seconds left is still a timed one, not a missing time.
    QTest::newRow("time left 0") << u"Key: "_s + kHash + u" Time Left: 0"_s
                                 << ban(TBanSpan::Timed, 0);
    // A bad number refuses the whole row instead of passing for 0 seconds.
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
    // Compares the optionals whole: two empty ones are equal, an empty and a filled one are not. A
    // failure shows just true against false, not the field at fault.
    QCOMPARE(ParseBanRow(row) == fields, true);
  }

  void MapRow_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<std::optional<TMapFields>>("fields");
    const auto map = [](int index, QString name, QString mode, int size) {
      return std::optional<TMapFields>(TMapFields{index, name, mode, size});
    };
    QTest::newRow("with size") << u"0: \"strike_at_karkand\" gpm_cq 64"_s
                               << map(0, u"strike_at_karkand"_s, u"gpm_cq"_s, 64);
    // A missing size is read as 0, while a size that is there but no number, as in "gpm_cq big"
    // below, refuses the row.
    QTest::newRow("size left out")
        << u"12: \"Dalian_Plant\" gpm_cq"_s << map(12, u"Dalian_Plant"_s, u"gpm_cq"_s, 0);
    // The quotes mark where the name ends, so a blank inside them does not start the mode.
    QTest::newRow("blank in the name")
        << u"3: \"my map\" gpm_ti 16"_s << map(3, u"my map"_s, u"gpm_ti"_s, 16);
    QTest::newRow("no mode") << u"0: \"x\""_s << std::optional<TMapFields>();
    QTest::newRow("size not a number") << u"0: \"x\" gpm_cq big"_s << std::optional<TMapFields>();
    QTest::newRow("index not a number") << u"a: \"x\" gpm_cq 16"_s << std::optional<TMapFields>();
    QTest::newRow("no quotes") << u"0: x gpm_cq 16"_s << std::optional<TMapFields>();
    // A bare number lacks the colon, name and mode, so it can't be taken for a map with index 2.
    QTest::newRow("current-map reply") << u"2"_s << std::optional<TMapFields>();
  }

  void MapRow() {
    QFETCH(QString, row);
    QFETCH(std::optional<TMapFields>, fields);
    QCOMPARE(ParseMapRow(row) == fields, true);
  }

  void NamedCommand_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("commands");  // empty: bad usage
    QTest::newRow("players") << u"players"_s << QStringList{u"exec admin.listplayers"_s};
    // The command word is matched without regard to case, and blanks around the line are dropped,
    // as the next row shows.
    QTest::newRow("bans, any case") << u"BANS"_s << QStringList{u"exec admin.listBannedKeys"_s};
    QTest::newRow("maps") << u" maps "_s << QStringList{u"exec maplist.list"_s};
    QTest::newRow("kick") << u"kick 12"_s << QStringList{u"exec admin.kickplayer 12"_s};
    QTest::newRow("ban round") << u"ban 3 round"_s
                               << QStringList{u"exec admin.banplayerkey 3 round"_s};
    // The span is sent in lower case however it was typed.
    QTest::newRow("ban perm") << u"ban 3 Perm"_s
                              << QStringList{u"exec admin.banplayerkey 3 perm"_s};
    // The text after the command word goes out as typed, double blank included, inside quotes and
    // behind a fixed prefix.
    QTest::newRow("say keeps spacing")
        << u"say hello  all"_s << QStringList{u"exec game.sayAll \"|ccc| hello  all\""_s};
    // A short name is looked up without regard to case and sent in its full spelling: startdelay
    // becomes sv.startDelay.
    QTest::newRow("set short name")
        << u"set startdelay 30"_s << QStringList{u"exec sv.startDelay 30"_s};
    QTest::newRow("set full name")
        << u"set sv.autoBalanceTeam 0"_s << QStringList{u"exec sv.autoBalanceTeam 0"_s};
    QTest::newRow("raw") << u"exec admin.listPlayers"_s << QStringList{u"exec admin.listPlayers"_s};
    // Just an unknown first word passes through. A known word with bad arguments, as in the rows
    // below, is refused and not sent raw.
    QTest::newRow("unknown word goes raw") << u"frobnicate"_s << QStringList{u"frobnicate"_s};
    QTest::newRow("kick without id") << u"kick"_s << QStringList();
    QTest::newRow("kick by name") << u"kick Bob"_s << QStringList();
    QTest::newRow("kick negative") << u"kick -1"_s << QStringList();
    QTest::newRow("ban without span") << u"ban 3"_s << QStringList();
    QTest::newRow("ban forever") << u"ban 3 forever"_s << QStringList();
    QTest::newRow("say nothing") << u"say  "_s << QStringList();
    QTest::newRow("players with argument") << u"players 3"_s << QStringList();
    // The sv. prefix is not enough: the variable has to be one the parser knows.
    QTest::newRow("set unknown variable") << u"set sv.gravity 1"_s << QStringList();
    QTest::newRow("set without value") << u"set startDelay"_s << QStringList();
  }

  void NamedCommand() {
    QFETCH(QString, line);
    QFETCH(QStringList, commands);
    const TNamedCommand command = ParseNamedCommand(line);
    QCOMPARE(command.Valid(), !commands.isEmpty());
    if (command.Valid()) QCOMPARE(command.commands, commands);
  }

  // Pins the count and both ends of the list, so adding, removing or moving a setting there means
  // changing this slot. The queries carry no value.
  void SettingsQueriesAllTwentyFive() {
    const TNamedCommand command = ParseNamedCommand(u"settings"_s);
    QCOMPARE(command.commands.size(), 25);
    QCOMPARE(command.commands.first(), u"exec sv.startDelay"_s);
    QCOMPARE(command.commands.last(), u"exec sv.autoBalanceTeam"_s);
  }

  void UnknownReply_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("unknown");
    QTest::newRow("rcon word") << QByteArray("unknown command: 'blah'\n") << true;
    QTest::newRow("mod manager") << QByteArray("rcon: unknown command: 'blah'\n") << true;
    QTest::newRow("console") << QByteArray("Unknown object or method!\n") << true;
    QTest::newRow("empty") << QByteArray() << false;
    // The words here are part of a player's name in a list, so finding them somewhere in the reply
    // must not be enough.
    QTest::newRow("a player named so")
        << QByteArray("Id:  0 -  unknown command: is remote ip: 1:1\n") << false;
  }

  void UnknownReply() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, unknown);
    QCOMPARE(IsUnknownCommandReply(reply), unknown);
  }
};

// Runs the slots under a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TFieldsTest)
#include "tst_fields.moc"
