/*
 * Feeds RCON byte streams to TReplyCodec in differently cut pieces and checks that the same seed
 * and replies come out. The constants hold raw streams beside the rows expected of them. Describe
 * plays one stream through a new codec, pairs the replies with the commands in order and turns
 * lists into rows through ListOfReply and Rows. The data-driven test compares that text for whole,
 * bytewise and cut input, while the last tests look at Partial and Reset on a codec directly. A
 * reply ends with the byte 0x04, which is not part of the item's text.
 */
#include "players/playerrow.h"
#include "rcon/listreply.h"
#include "rcon/replycodec.h"

#include <QTest>

#include <functional>

namespace {
// What the lists' pages make of a list reply.
QStringList Rows(TListKind kind, QByteArrayView text) {
  // The player list alone needs the pairing step: a player with a key hash takes two lines of the
  // reply but one row.
  const QStringList lines = ReplyLines(text);
  return kind == TListKind::Players ? PairPlayerLines(lines) : lines;
}
// The seed is 16 characters long. The greeting ends in a blank line, not in 0x04, and no byte of
// it may turn up in the first reply.
const QByteArray kGreeting =
    "### Battlefield 2 default RCON/admin ready.\n### Digest seed: PXYHKqLrFfENvONV\n\n";
const QByteArray kLoginReply = "Authentication successful, rcon ready.\n\x04";
// The digest is the one that the "login" row of tst_wire.cpp expects for this seed.
const QString kLogin = u"login bc3d874909af1404eec2765ef3613b19"_qs;

// Mixes the shapes a player entry can take: with a hash line after "->", a bot without an address,
// and remote players without "->" whose entry is one line. The last id is lower than the one
// before it, so the order of the reply must be kept, not sorted. Names hold "-" and "is" to catch
// a split at the wrong place.
const QByteArray kPlayers =
    "Id:  0 - [ABC] Alpha is remote ip: 10.0.0.1:1000 ->\n"
    "         CD-key hash: 0ceccae0be0de2e33147d89b5c0f2233 \n"
    "Id:  7 -  Bob-the Builder is remote ip: 10.0.0.2:1001 ->\n"
    "         CD-key hash: 11111111111111111111111111111111 \n"
    "Id: 12 -  Name is local. is an AI bot.\n"
    "Id: 13 - [X] Nokey is remote ip: 10.0.0.3:1002\n"
    "Id: 63 - [Z] Last is remote ip: 10.0.0.4:1003 ->\n"
    "         CD-key hash: 22222222222222222222222222222222 \n"
    "Id:  1 - [Q] Tail is remote ip: 10.0.0.5:1004\n\x04";
// The bar stands where Describe joins two rows. There is none between "->" and the hash line,
// since those two lines form one row. The u prefix of the first literal holds for all the literals
// joined to it.
const QString kPlayerRows =
    u"Id:  0 - [ABC] Alpha is remote ip: 10.0.0.1:1000 ->"
    "         CD-key hash: 0ceccae0be0de2e33147d89b5c0f2233 |"
    "Id:  7 -  Bob-the Builder is remote ip: 10.0.0.2:1001 ->"
    "         CD-key hash: 11111111111111111111111111111111 |"
    "Id: 12 -  Name is local. is an AI bot.|"
    "Id: 13 - [X] Nokey is remote ip: 10.0.0.3:1002|"
    "Id: 63 - [Z] Last is remote ip: 10.0.0.4:1003 ->"
    "         CD-key hash: 22222222222222222222222222222222 |"
    "Id:  1 - [Q] Tail is remote ip: 10.0.0.5:1004"_qs;
// One ban of each ending: Perm, Round and Time Left.
const QByteArray kBans =
    "Key: 0ceccae0be0de2e33147d89b5c0f2233 Perm\n"
    "Key: 11111111111111111111111111111111 Round\n"
    "Key: 22222222222222222222222222222222 Time Left: 3600\n\x04";
const QString kBanRows =
    u"Key: 0ceccae0be0de2e33147d89b5c0f2233 Perm|"
    "Key: 11111111111111111111111111111111 Round|"
    "Key: 22222222222222222222222222222222 Time Left: 3600"_qs;
// The second map has no size after its mode, so a row must not depend on that last field.
const QByteArray kMaps =
    "0: \"strike_at_karkand\" gpm_cq 64\n1: \"Dalian_Plant\" gpm_cq\n2: \"wake_island_2007\" "
    "gpm_cq 64\n\x04";
const QString kMapRows =
    u"0: \"strike_at_karkand\" gpm_cq 64|1: \"Dalian_Plant\" gpm_cq|2: \"wake_island_2007\" gpm_cq 64"_qs;

const QString kListPlayers = u"exec admin.listplayers"_qs;
const QString kListBans = u"exec admin.listBannedKeys"_qs;
const QString kListMaps = u"exec maplist.list"_qs;

// What the program makes of a stream: the seed, then one line per reply (a list's rows or
// the reply's text).
QStringList Describe(const QList<QByteArray>& pieces, const QStringList& commands) {
  // A codec of its own for each call, so no bytes or state pass from one way of cutting to the
  // next.
  TReplyCodec codec;
  QStringList out;
  // Counts replies, not items: the seed answers no command and must not use one up.
  qsizetype answered = 0;
  for (const QByteArray& piece : pieces) {
    codec.Feed(piece);
    // One piece may complete several items or none, so the codec is emptied before the next piece
    // goes in.
    while (codec.HasItem()) {
      const TReplyCodec::TItem item = codec.TakeItem();
      if (item.kind == TReplyCodec::TItem::TKind::Seed) {
        out.append(u"seed "_qs + QString::fromLatin1(item.text));
        continue;
      }
      // Replies carry no command name, so the nth reply belongs to the nth command. Past the end
      // of the list value() gives an empty string instead of failing.
      const QString command = commands.value(answered++);
      // Set by ListOfReply and read just in the branch where that returned true; before that it
      // holds no value.
      TListKind kind;
      if (ListOfReply(command, item.text, &kind))
        out.append(u"list%1 "_qs.arg(int(kind)) + Rows(kind, item.text).join(u'|'));
      else
        out.append(u"reply "_qs + QString::fromLatin1(item.text));
    }
  }
  return out;
}

// Writes the expected line with the same prefix as Describe. The kind's number is part of it, so
// that empty lists of different kinds still differ.
QString ListLine(TListKind kind, const QString& rows) {
  return u"list%1 "_qs.arg(int(kind)) + rows;
}
}  // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is not a test itself
// but supplies the rows for the slot named before the suffix.
class TReplyCodecTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The column names and types must match the QFETCH lines of the test, and the values of a row
  // follow the order of the columns.
  void SameRowsHoweverCut_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<QStringList>("expected");
    const QString seed = u"seed PXYHKqLrFfENvONV"_qs;
    const QString loggedIn = u"reply Authentication successful, rcon ready.\n"_qs;

    QTest::newRow("players") << kGreeting + kLoginReply + kPlayers
                             << QStringList{kLogin, kListPlayers}
                             << QStringList{seed, loggedIn,
                                            ListLine(TListKind::Players, kPlayerRows)};
    QTest::newRow("bans") << kGreeting + kLoginReply + kBans << QStringList{kLogin, kListBans}
                          << QStringList{seed, loggedIn, ListLine(TListKind::Bans, kBanRows)};
    QTest::newRow("maps") << kGreeting + kLoginReply + kMaps << QStringList{kLogin, kListMaps}
                          << QStringList{seed, loggedIn, ListLine(TListKind::Maps, kMapRows)};
    // Three replies of a lone line end. The text says nothing about the kind, so the command must
    // decide it, and all three rows are empty.
    QTest::newRow("empty lists") << kGreeting + kLoginReply + "\n\x04\n\x04\n\x04"
                                 << QStringList{kLogin, kListPlayers, kListBans, kListMaps}
                                 << QStringList{seed, loggedIn, ListLine(TListKind::Players, {}),
                                                ListLine(TListKind::Bans, {}),
                                                ListLine(TListKind::Maps, {})};
    // The same lone line end after a save stays plain text. The last reply has no bytes at all and
    // no command left, so it is judged with an empty command.
    QTest::newRow("empty reply to another command is no list")
        << kGreeting + kLoginReply + "\n\x04\x04" << QStringList{kLogin, u"exec mapList.save"_qs}
        << QStringList{seed, loggedIn, u"reply \n"_qs, u"reply "_qs};
    QTest::newRow("two replies back to back")
        << kGreeting + kLoginReply + kBans + kPlayers
        << QStringList{kLogin, kListBans, kListPlayers}
        << QStringList{seed, loggedIn, ListLine(TListKind::Bans, kBanRows),
                       ListLine(TListKind::Players, kPlayerRows)};
    // The short answer "1" stands between two lists and takes its own command; were it not
    // counted, the bans would be paired with the wrong one.
    QTest::newRow("three replies back to back")
        << kGreeting + kLoginReply + kMaps + "1\n\x04" + kBans
        << QStringList{kLogin, kListMaps, u"exec mapList.currentMap"_qs, kListBans}
        << QStringList{seed, loggedIn, ListLine(TListKind::Maps, kMapRows), u"reply 1\n"_qs,
                       ListLine(TListKind::Bans, kBanRows)};
    // The capital P differs from kListPlayers, and the reply still has to come out as the player
    // list.
    QTest::newRow("list typed on the console line")
        << kGreeting + kLoginReply + kPlayers << QStringList{kLogin, u"exec admin.listPlayers"_qs}
        << QStringList{seed, loggedIn, ListLine(TListKind::Players, kPlayerRows)};
    // To the codec a refusal is a reply like others; it passes the text on without judging it.
    QTest::newRow("refused login")
        << kGreeting + "Authentication failed.\n\x04" << QStringList{kLogin}
        << QStringList{seed, u"reply Authentication failed.\n"_qs};
    // Another first line and another seed: the seed must be found by its own line, not by the
    // wording of the banner.
    QTest::newRow("mod manager banner")
        << "### Battlefield 2 ModManager Rcon v8.5.\n### Digest seed: abcdefghijklmnop\n\n" +
               kLoginReply
        << QStringList{kLogin} << QStringList{u"seed abcdefghijklmnop"_qs, loggedIn};
  }

  // Whole, one byte at a time, and cut once and twice at every position: always the same.
  void SameRowsHoweverCut() {
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, commands);
    QFETCH(QStringList, expected);
    QCOMPARE(Describe({stream}, commands), expected);
    QList<QByteArray> bytes;
    // Pieces of one byte bring each marker, line end and terminator in alone.
    for (const char c : stream) bytes.append(QByteArray(1, c));
    QCOMPARE(Describe(bytes, commands), expected);
    // Both ends are included, so at 0 and at size() one of the two pieces is empty and must change
    // nothing.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
      const QStringList got = Describe({stream.left(cut), stream.mid(cut)}, commands);
      // QFAIL in place of QCOMPARE, so that the message names the position of the cut.
      if (got != expected) QFAIL(qPrintable(u"cut at %1: "_qs.arg(cut) + got.join(u" / ")));
    }
    // The first of two cuts moves by a step to keep the number of runs down, the second takes each
    // position from there on. A stream of 600 bytes gives a step of 10 and 61 first cuts. Below 60
    // bytes the division gives 0, and without qMax the loop would not end.
    const qsizetype step = qMax<qsizetype>(1, stream.size() / 60);
    for (qsizetype first = 0; first <= stream.size(); first += step)
      for (qsizetype second = first; second <= stream.size(); ++second) {
        const QStringList got = Describe(
            {stream.left(first), stream.mid(first, second - first), stream.mid(second)}, commands);
        if (got != expected)
          QFAIL(qPrintable(u"cuts at %1, %2: "_qs.arg(first).arg(second) + got.join(u" / ")));
      }
  }

  // The seed line is the very first one here, without a banner before it, and the reply after the
  // blank line must still be whole.
  void GreetingWithShortSeed() {
    // A seed line shorter than 16 characters gives what is there, not the line end.
    QCOMPARE(Describe({"### Digest seed: abc\n\n" + kLoginReply}, {kLogin}),
             (QStringList{u"seed abc"_qs, u"reply Authentication successful, rcon ready.\n"_qs}));
  }

  void NoRowHoldsTerminatorOrAnotherReply() {
    TReplyCodec codec;
    // One call brings the greeting, two whole replies and 20 bytes of a third, which end inside
    // its key.
    codec.Feed(kGreeting + kLoginReply + kBans + kBans.left(20));
    QStringList rows;
    while (codec.HasItem()) {
      const TReplyCodec::TItem item = codec.TakeItem();
      // The seed item is left out, so rows holds lines of replies alone.
      if (item.kind == TReplyCodec::TItem::TKind::Reply) rows += ReplyLines(item.text);
    }
    for (const QString& row : std::as_const(rows)) QVERIFY(!row.contains(u'\x04'));
    QCOMPARE(rows.size(), 4);  // the login line and three bans; the cut-off reply waits
    // The bytes of the unfinished reply stay readable, unchanged, after the finished items are
    // taken.
    QCOMPARE(codec.Partial(), QByteArrayView(kBans.left(20)));
  }

  void ResetDropsPartialReply() {
    TReplyCodec codec;
    // Thirty bytes end inside the first key, so no ban reply is formed. Emptying the codec leaves
    // them in Partial, which is the state that Reset has to clear.
    codec.Feed(kGreeting + kLoginReply + kBans.left(30));
    while (codec.HasItem()) codec.TakeItem();
    codec.Reset();
    QVERIFY(codec.Partial().isEmpty());
    // After a reset the next bytes are a new greeting, then whole replies again.
    QCOMPARE(Describe({kGreeting + kLoginReply + kBans}, {kLogin, kListBans}).last(),
             ListLine(TListKind::Bans, kBanRows));
  }
};

// The class is declared in a .cpp file, so the output of moc for its Q_OBJECT has to be included
// below it.
QTEST_GUILESS_MAIN(TReplyCodecTest)
#include "tst_replycodec.moc"
