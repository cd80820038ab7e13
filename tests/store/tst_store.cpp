/*
 * Checks the player store end to end: lists, audit entries and bans go in through TPlayerStore or
 * TStoreDatabase, and the answers are compared with values worked out by hand or by a plain scan
 * in memory. Most tests take a backend name from their data rows, make a new store there, record,
 * wait in Flush until the writing is done, and only then ask. TPeek looks at the same database
 * over a connection of its own, to count rows, read plans or prepare an old or newer schema. The
 * search tests share filled stores through m_searchStores, so their rows may only read them. The
 * last tests turn to what surrounds the data: schema versions, file permissions and where the
 * password comes from.
 */
#include "storetesting.h"

#include "store/storesql.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace {
// Returned by value, so a test that sets sessionGapSeconds changes its own copy and no other
// test's.
TStoreOptions Fast() {
  return FastRetries();
}

// Two servers are enough to show that sessions, bans and audit queries are kept apart by server;
// both strings carry the port, as the store keeps it for servers, unlike for players.
const QString kServer = u"203.0.113.5:4711"_s;
const QString kOtherServer = u"198.51.100.7:4711"_s;

// A player of the search fixture: every name and address it was seen with, and the minute it
// was last seen.
struct TKnownPlayer {
  QString key;
  // Oldest first: the last name is the one the player ends up with, the others are earlier names
  // that a search must still find.
  QStringList names;
  // Oldest first and without a port; SearchFixtureStore adds one when it records them.
  QStringList addresses;
  // The minute of the player's last list. With two names or addresses the first list is one minute
  // earlier, so 2 means lists at minutes 1 and 2.
  int lastMinute;
};

// Names that test the matching rules: LIKE's own characters and the escape, case, Latin-1
// letters upper and lower, a quote (the trigram lookup's own syntax), names shorter than a
// trigram; hashes and addresses that share prefixes; and players last seen at the same minute,
// whose order is then their key hash's.
QList<TKnownPlayer> SearchFixture() {
  // Each hash is Key(n) with its first four characters replaced, so that chosen beginnings
  // overlap: "0a" fits three players, "0a2" two of them and "0a1b" one. The beginnings are in
  // lower case, which Expected relies on.
  return {
      {u"0a1b"_s + Key(1).mid(4), {u"[XYZ]Sniper"_s}, {u"10.0.0.1"_s}, 1},
      {u"0a2c"_s + Key(2).mid(4), {u"sniper_wolf"_s, u"Wolf"_s}, {u"10.0.0.12"_s}, 2},
      {u"0a2d"_s + Key(3).mid(4), {u"\u00dcmlaut"_s}, {u"10.0.0.123"_s, u"8.8.8.8"_s}, 2},
      {u"ab00"_s + Key(4).mid(4), {u"100%Real"_s, u"50%_off"_s}, {u"172.16.0.1"_s}, 3},
      {u"ab01"_s + Key(5).mid(4), {u"Bar"_s, u"Foo"_s}, {u"10.1.0.1"_s}, 9},
      {u"cd00"_s + Key(6).mid(4), {u"a!b"_s, u"__init__"_s}, {u"192.168.1.5"_s}, 4},
      {u"cd01"_s + Key(7).mid(4), {u"Jo"_s, u"x"_s}, {u"192.168.10.5"_s}, 4},
      {u"cd02"_s + Key(8).mid(4), {u"O\"Neil"_s}, {u"10.0.0.2"_s}, 4},
      {u"ef00"_s + Key(9).mid(4), {u"\u00d1AND\u00da"_s, u"\u00e5sa"_s}, {u"10.9.9.9"_s}, 5},
      {u"ef01"_s + Key(10).mid(4), {u"\u00c5SA"_s, u"Stra\u00dfe"_s}, {u"10.9.9.10"_s}, 6},
      {u"f000"_s + Key(11).mid(4), {u"\u00ff\u00ff"_s, u"fff"_s}, {u"1.2.3.4"_s}, 7},
      {u"ff00"_s + Key(12).mid(4), {u"Ab"_s}, {u"fe80::1"_s}, 8},
  };
}

// What a search must answer: the players of the fixture of whom a name holds the text (case
// folded), whose key hash begins with it (any case) or an address of whom begins with it; the
// most recently seen first, then by key hash; at most `limit`.
QStringList Expected(const QList<TKnownPlayer>& players, const QString& typed, int limit) {
  // Blanks around the text do not count, so "  wolf " has to answer as "wolf" does.
  const QString text = typed.trimmed();
  QList<TKnownPlayer> found;
  for (const TKnownPlayer& player : players) {
    // Only the typed text is lowered, the fixture's hash is taken as it is. An empty text is a
    // prefix of every hash and so matches every player.
    bool match = player.key.startsWith(text.toLower());
    for (const QString& name : player.names)
      match = match || name.toCaseFolded().contains(text.toCaseFolded());
    for (const QString& address : player.addresses) match = match || address.startsWith(text);
    if (match) found.append(player);
  }
  // The key decides between equal minutes, which makes the order total and the cut at the limit
  // predictable: cd00, cd01 and cd02 were all last seen at minute 4 and come out in that order.
  std::sort(found.begin(), found.end(), [](const TKnownPlayer& a, const TKnownPlayer& b) {
    return a.lastMinute != b.lastMinute ? a.lastMinute > b.lastMinute : a.key < b.key;
  });
  QStringList keys;
  // The cut comes after sorting, so the limit keeps the most recent players. mid() accepts a limit
  // beyond the end of the list.
  for (const TKnownPlayer& player : found.mid(0, limit)) keys << player.key;
  return keys;
}

// The statement with its values written in, for EXPLAIN (which takes no placeholders).
QString WithValues(QString sql, const QVariantList& values) {
  // Each round replaces the leftmost placeholder still there, so the values must be in the
  // statement's order, one for each placeholder, and none may hold a question mark itself, or the
  // next round would replace that one.
  for (const QVariant& value : values) {
    // An int is written bare, as a LIMIT needs it; everything else becomes a quoted literal with
    // its quotes doubled, so O'Neil turns into 'O''Neil'.
    const QString literal = value.typeId() == QMetaType::Int
                                ? QString::number(value.toInt())
                                : u"'"_s + value.toString().replace(u"'"_s, u"''"_s) + u"'"_s;
    sql.replace(sql.indexOf(u'?'), 1, literal);
  }
  return sql;
}
}  // namespace

// Qt Test runs the private slots as tests and calls the slot with the same name plus _data first
// for the rows. The two helpers stand outside the slots section so that they are not run as tests.
class TStoreTest : public QObject {
  Q_OBJECT

 private:
  // One for the whole class: it hands out the stores of both engines and, through Pg(), the port,
  // user and password of the PostgreSQL server.
  TBackends m_backends;
  // Stores already filled for the search tests. The bare backend name is the key of the five
  // players of SearchFindsNamesHashesAndAddresses, "fixture " plus the backend that of
  // SearchFixture's players; with one key for both, a test would search the other's data.
  std::map<QString, TStoreLocation> m_searchStores;

  TStoreLocation NewStore(const QString& backend) {
    // This backend name is known only here: NewStoreOrFail is asked for plain "postgresql", and
    // the database it gives serves as the connection from which the collated one is created.
    const bool collated = backend == u"postgresql-utf8"_s;
    TStoreLocation location = m_backends.NewStoreOrFail(collated ? u"postgresql"_s : backend);
    // A team's database sorts text by a language's rules, not byte by byte as the tests' own
    // server does: LIKE cannot use such a collation's indexes.
    if (collated) {
      // The name is derived from the first database's, so each call gets a database of its own.
      const QString name = location.database + u"_utf8"_s;
      // PostgreSQL accepts a collation other than the template's only when copying template0. A
      // failure ends the program, since a helper that returns a value cannot use QVERIFY.
      if (!TPeek(location).Exec(u"CREATE DATABASE %1 TEMPLATE template0 LC_COLLATE 'C.UTF-8' "
                                u"LC_CTYPE 'C.UTF-8'"_s.arg(name)))
        qFatal("no database with the C.UTF-8 collation");
      location.database = name;
    }
    return location;
  }

  // The search fixture's store on a backend, made on first use.
  TStoreLocation SearchFixtureStore(const QString& backend) {
    const QString key = u"fixture "_s + backend;
    // The data rows of a backend share one store, which saves writing the fixture again for each
    // searched text.
    if (m_searchStores.count(key)) return m_searchStores[key];
    const TStoreLocation location = NewStore(backend);
    TPlayerStore store(location, Fast());
    for (const TKnownPlayer& player : SearchFixture()) {
      // Each name and address in a list of its own, the last of them at the last minute.
      const qsizetype lists = std::max(player.names.size(), player.addresses.size());
      for (qsizetype i = 0; i < lists; ++i)
        store.RecordPlayerList(
            List(kServer, At(player.lastMinute - int(lists - 1 - i)),
                 {{player.key, player.names.value(i, player.names.back()),
                   player.addresses.value(i, player.addresses.back()) + u":1"_s}}));
    }
    // Recording does not wait for the database, so the location may be handed out only after the
    // flush; otherwise a search could run before the last names are there.
    if (!store.Flush(kWaitMs)) qFatal("the search fixture was not written");
    m_searchStores[key] = location;
    return location;
  }

 private Q_SLOTS:
  void AListIsRecordedPerKeyHash_data() { AddBackends(); }
  // Follows one player through a rename, a new port and a change of server, and checks what each
  // of the lists of facts keeps of it.
  void AListIsRecordedPerKeyHash() {
    QFETCH(QString, backend);
    TPlayerStore store(NewStore(backend), Fast());
    const QString alpha = Key(0xa1);
    const QString bravo = Key(0xb2);
    store.RecordPlayerList(List(kServer, At(0),
                                {{alpha, u"Alpha"_s, u"10.0.0.1:1111"_s},
                                 {QString(), u"Bot"_s, QString()},
                                 {bravo, u"Bravo"_s, u"10.0.0.2:2222"_s}}));
    store.RecordPlayerList(
        List(kServer, At(1),
             {{alpha, u"Alpha2"_s, u"10.0.0.1:3333"_s}, {bravo, u"Bravo"_s, u"10.0.0.2:2222"_s}}));
    store.RecordPlayerList(List(kOtherServer, At(2), {{alpha, u"Alpha2"_s, u"10.9.9.9:1"_s}}));
    QVERIFY(store.Flush(kWaitMs));

    QString error;
    const std::optional<TPlayerDetails> details = Details(store, alpha, &error);
    QVERIFY2(details, qPrintable(error));
    QVERIFY(details->found);
    // The summary holds the latest name and address with the earliest and latest minute over both
    // servers; the lists below it have the most recently seen entry first.
    QCOMPARE(details->summary, (TPlayerSummary{alpha, u"Alpha2"_s, u"10.9.9.9"_s, At(0), At(2)}));
    QCOMPARE(details->names,
             (QList<TSeenValue>{{u"Alpha2"_s, At(1), At(2)}, {u"Alpha"_s, At(0), At(0)}}));
    QCOMPARE(details->addresses,
             (QList<TSeenValue>{{u"10.9.9.9"_s, At(2), At(2)}, {u"10.0.0.1"_s, At(0), At(1)}}));
    QCOMPARE(details->servers,
             (QList<TSeenValue>{{kOtherServer, At(2), At(2)}, {kServer, At(0), At(1)}}));
    QCOMPARE(details->sessions,
             (QList<TPlayerSession>{{kOtherServer, At(2), At(2)}, {kServer, At(0), At(1)}}));
    // The row without a key hash left nothing behind.
    QCOMPARE(Keys(*Search(store, {})), (QStringList{alpha, bravo}));
    // The bot must not be found by name either, which would show a name stored without its player.
    QCOMPARE(Search(store, u"Bot"_s)->size(), 0);
    // A key that was in no list is an answer with found set to false, not a failed query: the
    // optional is read without a check here.
    QVERIFY(!Details(store, Key(0xdead))->found);
  }

  // Sightings on one server within the gap are one session; one written late that falls
  // between two sessions joins them.
  void SessionsAreConsecutiveSightings_data() { AddBackends(); }
  // With a gap of five minutes, 0, 4 and 8 are one session, while 16 (eight minutes later) and 30
  // (fourteen later) each start another.
  void SessionsAreConsecutiveSightings() {
    QFETCH(QString, backend);
    TStoreOptions options = Fast();
    options.sessionGapSeconds = 300;
    TPlayerStore store(NewStore(backend), options);
    const QString key = Key(0x5e55);
    for (const int minute : {0, 4, 8, 16, 30})
      store.RecordPlayerList(List(kServer, At(minute), {{key, u"P"_s, u"1.2.3.4:5"_s}}));
    // A sighting elsewhere at minute 5 does not cut the session on the first server, which runs on
    // to minute 8.
    store.RecordPlayerList(List(kOtherServer, At(5), {{key, u"P"_s, u"1.2.3.4:5"_s}}));
    QVERIFY(store.Flush(kWaitMs));
    // Sessions are ordered by their start, newest first: the one begun at 5 comes before the one
    // from 0 to 8, although that one ended later.
    QCOMPARE(Details(store, key)->sessions, (QList<TPlayerSession>{{kServer, At(30), At(30)},
                                                                   {kServer, At(16), At(16)},
                                                                   {kOtherServer, At(5), At(5)},
                                                                   {kServer, At(0), At(8)}}));
    // Minute 12 is four minutes from the end of one session at 8 and four from the start of the
    // next at 16, so the two become one from 0 to 16. The session at 30 is still fourteen minutes
    // away and stays alone.
    store.RecordPlayerList(List(kServer, At(12), {{key, u"P"_s, u"1.2.3.4:5"_s}}));
    QVERIFY(store.Flush(kWaitMs));
    QCOMPARE(Details(store, key)->sessions, (QList<TPlayerSession>{{kServer, At(30), At(30)},
                                                                   {kOtherServer, At(5), At(5)},
                                                                   {kServer, At(0), At(16)}}));
  }

  // Many lists in one transaction store what the same lists store one transaction each on
  // SQLite, and writing them once more (a retried commit) changes nothing. The lists come out
  // of time order, list a key twice (two players on one CD key), change a name at the same
  // minute, and one bridges two sessions.
  void OneTransactionStoresWhatOneListEachDoes_data() { AddBackends(); }
  void OneTransactionStoresWhatOneListEachDoes() {
    QFETCH(QString, backend);
    const QString shared = Key(0x5a);
    const QString other = Key(0x6b);
    // With the gap of ten minutes set below, the shared key's sightings at 0 and 20 start as two
    // sessions; 4 extends the first, and 12 lies eight minutes from both 4 and 20 and joins them.
    // The other key ends with two sessions, 0 to 4 and 40 alone.
    const QList<TStoreEvent> events{
        List(kServer, At(0), {{shared, u"A"_s, u"10.0.0.1:1"_s}, {other, u"O"_s, u"10.0.0.9:1"_s}}),
        List(kServer, At(20), {{shared, u"B"_s, u"10.0.0.2:1"_s}}),
        List(kServer, At(20), {{shared, u"C"_s, u"10.0.0.3:1"_s}, {shared, u"D"_s, QString()}}),
        List(kOtherServer, At(3), {{shared, u"A"_s, u"10.0.0.1:2"_s}}),
        List(kServer, At(4), {{shared, u"a"_s, u"10.0.0.1:1"_s}, {other, u"O"_s, u"10.0.0.9:1"_s}}),
        List(kServer, At(12), {{shared, u"A"_s, u"10.0.0.1:1"_s}}),
        List(kServer, At(40), {{other, u"O"_s, u"10.0.0.9:1"_s}}),
    };
    TStoreOptions options = Fast();
    options.sessionGapSeconds = 600;
    // The reference is SQLite for every backend, so a PostgreSQL row also compares the two engines
    // with each other.
    TStoreDatabase eachAlone(NewStore(u"sqlite"_s), options);
    TStoreDatabase allAtOnce(NewStore(backend), options);
    QString error;
    QVERIFY2(eachAlone.Open(&error), qPrintable(error));
    QVERIFY2(allAtOnce.Open(&error), qPrintable(error));
    for (const TStoreEvent& event : events)
      QVERIFY2(eachAlone.Write({event}, &error), qPrintable(error));
    // The second round repeats the whole batch. It writes B, C and D at minute 20 again in the
    // same order, so D has to be the latest name once more.
    for (int time = 0; time < 2; ++time)
      QVERIFY2(allAtOnce.Write(events, &error), qPrintable(error));

    // Checked against fixed values first, because two stores that go wrong in the same way would
    // still pass the comparison in the loop below.
    const std::optional<TPlayerDetails> sharedDetails = allAtOnce.Details(shared, &error);
    QVERIFY2(sharedDetails, qPrintable(error));
    // B, C and D were all listed at minute 20, and of equal times the row written last wins. D
    // came without an address, so the latest address is empty and not 10.0.0.3.
    QCOMPARE(sharedDetails->summary, (TPlayerSummary{shared, u"D"_s, QString(), At(0), At(20)}));
    QCOMPARE(sharedDetails->sessions,
             (QList<TPlayerSession>{{kOtherServer, At(3), At(3)}, {kServer, At(0), At(20)}}));
    for (const QString& key : {shared, other}) {
      const std::optional<TPlayerDetails> expected = eachAlone.Details(key, &error);
      const std::optional<TPlayerDetails> actual = allAtOnce.Details(key, &error);
      QVERIFY2(expected && actual, qPrintable(error));
      QCOMPARE(actual->summary, expected->summary);
      QCOMPARE(actual->names, expected->names);
      QCOMPARE(actual->addresses, expected->addresses);
      QCOMPARE(actual->servers, expected->servers);
      QCOMPARE(actual->sessions, expected->sessions);
    }
  }

  // Two windows on one server see the same lists and write them at the same time, each in
  // its own order of events; every fact is stored once.
  void TwoWritersStoreAnEventOnce_data() { AddBackends(); }
  // Each fact reaches the database twice, from two stores open on it at once, and the row counts
  // afterwards must be those of a single writer.
  void TwoWritersStoreAnEventOnce() {
    QFETCH(QString, backend);
    const TStoreLocation location = NewStore(backend);
    QList<TPlayerListSeen> lists;
    // The name changes every ten minutes and only the port changes each minute: player 7 is
    // "Player 7", then "Player 8", then "Player 9", always at 10.0.7.1.
    for (int minute = 0; minute < 30; ++minute) {
      QList<TSeenPlayer> players;
      for (int p = 0; p < 16; ++p)
        players.append(
            {Key(p), u"Player %1"_s.arg(p + minute / 10), u"10.0.%1.1:%2"_s.arg(p).arg(minute)});
      lists.append(List(kServer, At(minute), players));
    }
    // Audit entries and bans carry an id, the same from both writers, by which the second copy is
    // known to be the same event.
    const TAuditEntry kick{u"audit-1"_s, At(3),  kServer,       u"op"_s,
                           u"kick 3"_s,  Key(3), u"Player 3"_s, QString()};
    const TBanRecord ban{u"ban-1"_s, Key(4), kServer, u"perm"_s, u"Cheating"_s, u"op"_s, At(5)};

    auto first = std::make_unique<TPlayerStore>(location, Fast());
    auto second = std::make_unique<TPlayerStore>(location, Fast());
    TNotices firstNotices(*first);
    TNotices secondNotices(*second);
    for (qsizetype i = 0; i < lists.size(); ++i) {
      first->RecordPlayerList(lists[i]);
      // The second store gets the lists newest first, so late sightings must widen what is stored
      // and must not put an older name back as the latest.
      second->RecordPlayerList(lists[lists.size() - 1 - i]);
    }
    for (TPlayerStore* store : {first.get(), second.get()}) {
      store->RecordAudit(kick);
      store->RecordBan(ban);
    }
    // Both flushes must succeed and both notice lists stay empty: a clash between the writers may
    // not surface as a failed write or a message to the user.
    QVERIFY(first->Flush(kWaitMs));
    QVERIFY(second->Flush(kWaitMs));
    QCOMPARE(firstNotices.Lines(), QStringList());
    QCOMPARE(secondNotices.Lines(), QStringList());

    TPeek peek(location);
    QCOMPARE(peek.Value(u"SELECT COUNT(*) FROM players"_s), u"16"_s);
    // 16 players with three names each. "Player 9" is borne by players 7, 8 and 9 at different
    // times and counts once for each of them.
    QCOMPARE(peek.Value(u"SELECT COUNT(*) FROM player_names"_s), u"48"_s);
    // One address per player although the port changed thirty times.
    QCOMPARE(peek.Value(u"SELECT COUNT(*) FROM player_addresses"_s), u"16"_s);
    QCOMPARE(peek.Value(u"SELECT COUNT(*) FROM player_servers"_s), u"16"_s);
    // The lists are a minute apart, so each player has one unbroken session whatever order the
    // minutes arrived in.
    QCOMPARE(peek.Value(u"SELECT COUNT(*) FROM player_sessions"_s), u"16"_s);
    QCOMPARE(peek.Value(u"SELECT COUNT(*) FROM audit_log"_s), u"1"_s);
    QCOMPARE(peek.Value(u"SELECT COUNT(*) FROM ban_ledger"_s), u"1"_s);
    const std::optional<TPlayerDetails> details = Details(*first, Key(7));
    QCOMPARE(details->summary,
             (TPlayerSummary{Key(7), u"Player 9"_s, u"10.0.7.1"_s, At(0), At(29)}));
    QCOMPARE(details->sessions, (QList<TPlayerSession>{{kServer, At(0), At(29)}}));
    QCOMPARE(details->names.front(), (TSeenValue{u"Player 9"_s, At(20), At(29)}));
  }

  // Expected keys are written out by hand here, for five players last seen at minutes 0, 1, 2, 3
  // and 9; SearchAnswersAsAScanWould computes them instead.
  void SearchFindsNamesHashesAndAddresses_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("keys");  // most recently seen first
    const QString sniper = u"0a1b"_s + Key(1).mid(4);
    const QString wolf = u"0a2c"_s + Key(2).mid(4);
    const QString umlaut = u"ff00"_s + Key(3).mid(4);
    const QString real = u"ab00"_s + Key(4).mid(4);
    const QString renamed = u"cd00"_s + Key(5).mid(4);
    // The order of the keys matters: "sniper" gives wolf (minute 1) before sniper (minute 0). "%"
    // and "_" would match any name if they reached LIKE unescaped, so each must find just the one
    // player whose name holds it. "bar" finds the player now called Foo by his earlier name.
    const struct {
      const char* name;
      QString text;
      QStringList keys;
    } cases[] = {
        {"name fragment", u"sniper"_s, {wolf, sniper}},
        {"name in other case", u"SNIPER"_s, {wolf, sniper}},
        {"name beyond ASCII", QString::fromLatin1("\xfcmlaut"), {umlaut}},
        {"an earlier name", u"bar"_s, {renamed}},
        {"hash prefix", u"0a"_s, {wolf, sniper}},
        {"hash prefix in capitals", u"0A1B"_s, {sniper}},
        {"whole hash", sniper, {sniper}},
        {"address prefix", u"10.0.0.1"_s, {wolf, sniper}},
        {"whole address", u"10.0.0.12"_s, {wolf}},
        {"a percent sign is itself", u"%"_s, {real}},
        {"an underscore is itself", u"_"_s, {wolf}},
        {"blanks around", u"  wolf "_s, {wolf}},
        {"nothing", u"zzz"_s, {}},
        {"empty: the latest", QString(), {renamed, real, umlaut, wolf, sniper}},
    };
    for (const char* backend : {"sqlite", "postgresql"}) {
      for (const auto& one : cases)
        QTest::addRow("%s: %s", backend, one.name)
            << QString::fromLatin1(backend) << one.text << one.keys;
    }
  }
  void SearchFindsNamesHashesAndAddresses() {
    QFETCH(QString, backend);
    QFETCH(QString, text);
    QFETCH(QStringList, keys);
    // The first row of a backend fills the store. The writing store lives only in this block, so
    // it is closed before the searching one is opened below.
    if (!m_searchStores.count(backend)) {
      const TStoreLocation location = NewStore(backend);
      TPlayerStore store(location, Fast());
      const QStringList names = {u"[XYZ]Sniper"_s, u"sniper_wolf"_s,
                                 QString::fromLatin1("\xdcmlaut"), u"100%Real"_s, u"Bar"_s};
      const QStringList addresses = {u"10.0.0.1:1"_s, u"10.0.0.12:2"_s, u"192.168.1.5:3"_s,
                                     u"172.16.0.1:4"_s, u"10.1.0.1:5"_s};
      const QStringList prefixes = {u"0a1b"_s, u"0a2c"_s, u"ff00"_s, u"ab00"_s, u"cd00"_s};
      // Player i is listed at minute i, which fixes the order of the results.
      for (int i = 0; i < 5; ++i)
        store.RecordPlayerList(
            List(kServer, At(i), {{prefixes[i] + Key(i + 1).mid(4), names[i], addresses[i]}}));
      // The fifth player is listed again at minute 9 as Foo, which makes Bar an earlier name and
      // him the most recently seen.
      store.RecordPlayerList(
          List(kServer, At(9), {{u"cd00"_s + Key(5).mid(4), u"Foo"_s, u"10.1.0.1:5"_s}}));
      QVERIFY(store.Flush(kWaitMs));
      // Remembered only once the flush succeeded; after a failure QVERIFY has already returned,
      // and the next row starts with a new store.
      m_searchStores[backend] = location;
    }
    TPlayerStore store(m_searchStores[backend], Fast());
    QString error;
    const std::optional<QList<TPlayerSummary>> found = Search(store, text, &error);
    QVERIFY2(found, qPrintable(error));
    QCOMPARE(Keys(*found), keys);
  }

  void SearchStopsAtItsLimit_data() { AddBackends(); }
  // All thirty players match equally and were seen at the same minute, so only the number of
  // answers is checked, not which players they are.
  void SearchStopsAtItsLimit() {
    QFETCH(QString, backend);
    TPlayerStore store(NewStore(backend), Fast());
    QList<TSeenPlayer> players;
    for (int i = 0; i < 30; ++i) players.append({Key(i), u"Same"_s, u"1.1.1.1:1"_s});
    store.RecordPlayerList(List(kServer, At(0), players));
    QVERIFY(store.Flush(kWaitMs));
    // Asks the database's Search directly, to pass a limit of 7. Await turns the callback into a
    // result the test can check in place.
    const auto found = Await<QList<TPlayerSummary>>(
        [&](QObject* context, TStoreCallback<QList<TPlayerSummary>> done) {
          store.Ask(context, &TStoreDatabase::Search, u"same"_s, 7, std::move(done));
        });
    QCOMPARE(found->size(), 7);
  }

  // Every search answers what a scan of every name, hash and address would: the indexes only
  // find the rows sooner, whichever the engine, the database's collation and the length of
  // the fragment (a trigram index cannot serve one or two characters).
  void SearchAnswersAsAScanWould_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    // The limited rows test that the cut comes after ordering. "o" with limit 3 gives Foo's player
    // (minute 9), then Jo and O"Neil, both at minute 4 and in key order; 50%_off and wolf fall
    // away. "[x" with limit 1 fits only the player seen longest ago, so looking at the latest few
    // players and stopping there would find nobody.
    const struct {
      const char* name;
      QString text;
      int limit;
    } cases[] = {
        {"fragment", u"sniper"_s, 500},
        {"fragment in capitals", u"SNIPER"_s, 500},
        {"three characters", u"nip"_s, 500},
        {"two characters", u"ni"_s, 500},
        {"one character", u"n"_s, 500},
        {"one character, limited", u"o"_s, 3},
        {"one character, one wanted", u"o"_s, 1},
        {"two characters only the oldest holds, one wanted", u"[x"_s, 1},
        {"an address only an older player has, one wanted", u"8."_s, 1},
        {"Latin-1 in other case", u"\u00fcMLAUT"_s, 500},
        {"Latin-1, two characters", u"\u00e5S"_s, 500},
        {"Latin-1 upper case only", u"\u00f1and\u00fa"_s, 500},
        {"sharp s", u"\u00df"_s, 500},
        {"y with diaeresis", u"\u00ff"_s, 500},
        {"percent sign", u"%"_s, 500},
        {"percent sign within", u"0%r"_s, 500},
        {"underscore", u"_"_s, 500},
        {"underscores", u"__i"_s, 500},
        {"underscore within", u"r_w"_s, 500},
        {"the escape character", u"!"_s, 500},
        {"the escape character within", u"A!B"_s, 500},
        {"a quote", u"\"ne"_s, 500},
        {"a quote alone", u"\""_s, 500},
        {"an earlier name", u"bar"_s, 500},
        {"hash prefix", u"0a"_s, 500},
        {"hash prefix in capitals", u"0A2"_s, 500},
        {"hash and name", u"ff"_s, 500},
        {"hash, name and address", u"f"_s, 500},
        {"hash prefix, limited", u"0a"_s, 2},
        {"address prefix", u"10.0.0.1"_s, 500},
        {"address prefix, limited", u"10."_s, 2},
        {"address and hash prefix", u"1"_s, 500},
        {"an address not first seen", u"8.8"_s, 500},
        {"blanks around", u"  wolf "_s, 500},
        {"nothing", u"zzz"_s, 500},
    };
    // The collated database takes part because prefix and fragment conditions may take another
    // path there, yet must give the same players.
    for (const char* backend : {"sqlite", "postgresql", "postgresql-utf8"}) {
      for (const auto& one : cases)
        QTest::addRow("%s: %s", backend, one.name)
            << QString::fromLatin1(backend) << one.text << one.limit;
    }
  }
  void SearchAnswersAsAScanWould() {
    QFETCH(QString, backend);
    QFETCH(QString, text);
    QFETCH(int, limit);
    TPlayerStore store(SearchFixtureStore(backend), Fast());
    QString error;
    const auto found = Await<QList<TPlayerSummary>>(
        [&](QObject* context, TStoreCallback<QList<TPlayerSummary>> done) {
          store.Ask(context, &TStoreDatabase::Search, text, limit, std::move(done));
        },
        &error);
    QVERIFY2(found, qPrintable(error));
    // The expected keys are computed from the same fixture that filled the store, so a player
    // added to SearchFixture is covered without touching the rows.
    QCOMPARE(Keys(*found), Expected(SearchFixture(), text, limit));
  }

  // Each part of a search goes through an index, also where the database's collation is not
  // byte order. Sequential scans are ruled out, so the plan shows whether an index can serve
  // the condition at all, whatever the planner would choose for so few rows.
  void SearchUsesTheIndexes_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("indexes");
    // SQLite says SCAN for a virtual table even when its index answers, hence the words VIRTUAL
    // TABLE INDEX. The hash and address prefixes show up as ranges with a lower and an upper
    // bound, which is how a prefix can be read from an ordinary index.
    QTest::newRow("sqlite: fragment")
        << u"sqlite"_s << u"sniper"_s
        << QStringList{u"SCAN player_name_trigrams VIRTUAL TABLE INDEX"_s,
                       u"SEARCH players USING COVERING INDEX sqlite_autoindex_players_1 "
                       u"(key_hash>? AND key_hash<?)"_s,
                       u"SEARCH player_addresses USING INDEX player_addresses_address "
                       u"(address>? AND address<?)"_s};
    // Only the index names are checked here, one for each part of the search: name fragment, hash
    // prefix and address prefix.
    QTest::newRow("postgresql-utf8: fragment")
        << u"postgresql-utf8"_s << u"sniper"_s
        << QStringList{u"player_names_trigram"_s, u"players_key_prefix"_s,
                       u"player_addresses_prefix"_s};
  }
  void SearchUsesTheIndexes() {
    QFETCH(QString, backend);
    QFETCH(QString, text);
    QFETCH(QStringList, indexes);
    const TStoreLocation location = SearchFixtureStore(backend);
    // The statement comes from SearchQuery and StoreSql, not from a copy kept in the test, so a
    // change to the search is what gets explained.
    const TSearchQuery search = SearchQuery(text, kDefaultSearchLimit, location.kind);
    const QString sql = WithValues(StoreSql(search.statement, location.kind), search.values);
    TPeek peek(location);
    QStringList plan;
    if (location.kind == TStoreKind::SQLite) {
      QSqlQuery query(peek.Db());
      // The fourth column of EXPLAIN QUERY PLAN holds the readable text; the ones before it are
      // numbers that link the steps.
      QVERIFY(query.exec(u"EXPLAIN QUERY PLAN "_s + sql));
      while (query.next()) plan << query.value(3).toString();
    } else {
      // The setting belongs to the connection, so the EXPLAIN must run on this same TPeek. It
      // makes sequential scans very dear but does not forbid them: a condition without a fitting
      // index still shows one.
      QVERIFY(peek.Exec(u"SET enable_seqscan = off"_s));
      plan = peek.Column(u"EXPLAIN "_s + sql);
    }
    const QString all = plan.join(u'\n');
    for (const QString& index : indexes)
      QVERIFY2(all.contains(index), qPrintable(u"%1 not in the plan:\n%2"_s.arg(index, all)));
    // The first text is PostgreSQL's wording for reading a whole table, the second SQLite's for
    // reading all names. The wanted line about player_name_trigrams does not contain the second,
    // so it does not trip the check.
    QVERIFY2(!all.contains(u"Seq Scan"_s) && !all.contains(u"SCAN player_names "_s),
             qPrintable(all));
  }

  // The trigram index is an extension on PostgreSQL; a user who may not create it learns what
  // an administrator does once, and after that the store opens for him.
  void AUserWhoCannotCreateTheTrigramExtensionIsToldWhatAnAdminDoes() {
    TStoreLocation location = NewStore(u"postgresql"_s);
    // Roles belong to the whole server, not to one database, so the name is built from the
    // database's to keep it unique.
    const QString user = u"plain_"_s + location.database;
    const TPgServer* pg = m_backends.Pg();
    // The role gets the server user's password, so what the environment supplies for that user
    // fits this one too.
    QVERIFY(
        TPeek(location).Exec(u"CREATE ROLE %1 LOGIN PASSWORD '%2'"_s.arg(user, pg->Password())));
    // The user may create tables in the schema, but that is no right on the database itself, so
    // creating the extension is the step that gets refused.
    QVERIFY(TPeek(location).Exec(u"GRANT CREATE ON SCHEMA public TO %1"_s.arg(user)));
    location.user = user;
    {
      TPlayerStore store(location, Fast());
      TNotices notices(store);
      QString error;
      // The search is what reports the failure: the store could not be opened, so the query fails
      // with the reason as its error.
      QVERIFY(!Search(store, {}, &error));
      // PostgreSQL's own words in the middle: the reason and its hint.
      QVERIFY2(error.startsWith(
                   u"the player search needs PostgreSQL's pg_trgm extension in the "
                   u"database %1, and this user cannot create it ("_s.arg(location.database)) &&
                   error.contains(u"permission denied to create extension \"pg_trgm\""_s) &&
                   error.endsWith(u"); a database administrator creates it once, connected to "
                                  u"that database: CREATE EXTENSION pg_trgm;"_s),
               qPrintable(error));
      // One notice only, built from the same error the query returned, so both places tell the
      // user the same.
      QCOMPARE(notices.Lines(), QStringList{TPlayerStore::UnavailableText(error)});
    }
    // The server's own user plays the administrator for this one statement, then the location goes
    // back to the plain user.
    location.user = pg->User();
    QVERIFY(TPeek(location).Exec(u"CREATE EXTENSION pg_trgm"_s));
    location.user = user;
    // A new store for the same user now opens, writes and finds a name by a fragment, so the
    // extension was all that was lacking.
    TPlayerStore store(location, Fast());
    store.RecordPlayerList(List(kServer, At(0), {{Key(1), u"Sniper"_s, u"1.1.1.1:1"_s}}));
    QVERIFY(store.Flush(kWaitMs));
    QString error;
    const std::optional<QList<TPlayerSummary>> found = Search(store, u"nipe"_s, &error);
    QVERIFY2(found, qPrintable(error));
    QCOMPARE(Keys(*found), QStringList{Key(1)});
  }

  void TheAuditLogAndTheBanLedger_data() { AddBackends(); }
  void TheAuditLogAndTheBanLedger() {
    QFETCH(QString, backend);
    TPlayerStore store(NewStore(backend), Fast());
    const QString cheat = Key(0xc0);
    // Oldest first, the order in which the log is expected back. The second entry concerns no
    // player, so it must not appear in anyone's details.
    const QList<TAuditEntry> audit = {
        {u"a1"_s, At(1), kServer, u"ann"_s, u"exec admin.kickPlayer 3"_s, cheat, u"Cheat"_s,
         u"Player kicked"_s},
        {u"a2"_s, At(2), kOtherServer, u"bob"_s, u"exec game.sayAll \"hi\""_s, QString(), QString(),
         u""_s},
        {u"a3"_s, At(3), kServer, u"ann"_s, u"exec admin.banPlayerKey 3 perm"_s, cheat, u"Cheat"_s,
         u"not sent"_s},
    };
    for (const TAuditEntry& entry : audit) store.RecordAudit(entry);
    // A new ban on the same key and server replaces the open one: b2 closes b1 at minute 4, in the
    // name of the admin who set b2. b3 is on the other server and leaves both alone.
    store.RecordBan({u"b1"_s, cheat, kServer, u"round"_s, QString(), u"ann"_s, At(3)});
    store.RecordBan({u"b2"_s, cheat, kServer, u"perm"_s, u"Aimbot"_s, u"ann"_s, At(4)});
    store.RecordBan({u"b3"_s, cheat, kOtherServer, u"perm"_s, u"Aimbot"_s, u"bob"_s, At(4)});
    store.RecordBan({u"b4"_s, Key(0xd0), kServer, u"perm"_s, QString(), u"bob"_s, At(5)});
    // An unban closes that key's ban there; a clear closes every open ban of its server.
    store.RecordBanClose({kServer, cheat, u"bob"_s, At(6)});
    // An empty key means the whole server. By now b2 is closed and keeps minute 6 and bob; of this
    // server's bans only b4 is still open and gets minute 7.
    store.RecordBanClose({kServer, QString(), u"ann"_s, At(7)});
    QVERIFY(store.Flush(kWaitMs));

    // A null time asks for the log from its beginning, an empty server for all servers.
    auto auditSince = [&](const QDateTime& since, const QString& server) {
      return Await<QList<TAuditEntry>>(
          [&](QObject* context, TStoreCallback<QList<TAuditEntry>> done) {
            store.Ask(context, &TStoreDatabase::Audit, since, server, std::move(done));
          });
    };
    QCOMPARE(*auditSince(QDateTime(), QString()), audit);
    // The start time is included: the entry at minute 2 is part of the answer.
    QCOMPARE(*auditSince(At(2), QString()), audit.mid(1));
    QCOMPARE(*auditSince(QDateTime(), kServer), (QList<TAuditEntry>{audit[0], audit[2]}));
    // Just past the last entry's time, so nothing is left for this server.
    QCOMPARE(*auditSince(At(3, 1), kServer), QList<TAuditEntry>());

    const auto ledger = Await<QList<TBanLedgerEntry>>(
        [&](QObject* context, TStoreCallback<QList<TBanLedgerEntry>> done) {
          store.Ask(context, &TStoreDatabase::Ledger, cheat, std::move(done));
        });
    // An entry is the ban followed by when and by whom it was closed. A null time and an empty
    // name mean it is still open, as b3 is, since both closes named the other server.
    QCOMPARE(
        *ledger,
        (QList<TBanLedgerEntry>{
            {{u"b1"_s, cheat, kServer, u"round"_s, u""_s, u"ann"_s, At(3)}, At(4), u"ann"_s},
            {{u"b2"_s, cheat, kServer, u"perm"_s, u"Aimbot"_s, u"ann"_s, At(4)}, At(6), u"bob"_s},
            {{u"b3"_s, cheat, kOtherServer, u"perm"_s, u"Aimbot"_s, u"bob"_s, At(4)},
             QDateTime(),
             u""_s},
        }));
    const std::optional<TPlayerDetails> details = Details(store, cheat);
    QCOMPARE(details->found, false);  // never seen in a list, yet judged
    QCOMPARE(details->audit, (QList<TAuditEntry>{audit[0], audit[2]}));
    QCOMPARE(details->ledger, *ledger);
    // value(0) gives an empty entry if the ledger has none, so a lost ban fails the comparison and
    // does not crash the test.
    QCOMPARE(Details(store, Key(0xd0))->ledger.value(0).closedAt, At(7));
  }

  // A store of the first schema version, with what it held, is brought up to date on open.
  // A query whose context is deleted before its answer calls nothing; the answers still come
  // in order, so a later query's answer shows that the earlier ones were dropped.
  void AnAnswerForAGoneContextCallsNothing() {
    TPlayerStore store(NewStore(u"sqlite"_s), Fast());
    store.RecordPlayerList(List(kServer, At(0), {{Key(1), u"One"_s, u"10.0.0.1:1"_s}}));
    QVERIFY(store.Flush(kWaitMs));
    // Declared outside the block because the callbacks hold a reference to it, and it is read
    // after the context is gone.
    int called = 0;
    {
      // The block ends before this thread gets back to its event loop, so the context is destroyed
      // with its four queries asked and no answer delivered.
      QObject gone;
      // One query of each kind, as each has its own type of answer.
      store.Ask(&gone, &TStoreDatabase::Search, QString(), kDefaultSearchLimit,
                [&](auto) { ++called; });
      store.Ask(&gone, &TStoreDatabase::Details, Key(1), [&](auto) { ++called; });
      store.Ask(&gone, &TStoreDatabase::Audit, QDateTime(), QString(), [&](auto) { ++called; });
      store.Ask(&gone, &TStoreDatabase::Ledger, Key(1), [&](auto) { ++called; });
    }
    QString error;
    // Waiting for this answer runs the event loop past the earlier ones; checking the counter
    // without it would prove nothing.
    const std::optional<QList<TPlayerSummary>> found = Search(store, {}, &error);
    QVERIFY2(found, qPrintable(error));
    QCOMPARE(Keys(*found), QStringList{Key(1)});
    QCOMPARE(called, 0);
  }

  void AnOlderSchemaIsMigrated_data() { AddBackends(); }
  void AnOlderSchemaIsMigrated() {
    QFETCH(QString, backend);
    const TStoreLocation location = NewStore(backend);
    // TPeek opens the file before any store does, and SQLite does not create missing folders.
    if (location.kind == TStoreKind::SQLite) QDir().mkpath(QFileInfo(location.filePath).path());
    {
      TPeek peek(location);
      // Builds a version 1 store by hand: the version table with its one row, then the statements
      // of the first migration only.
      QVERIFY(peek.Exec(u"CREATE TABLE store_version (version INTEGER NOT NULL)"_s));
      QVERIFY(peek.Exec(u"INSERT INTO store_version (version) VALUES (1)"_s));
      for (const QString& statement : StoreMigration(1, location.kind))
        QVERIFY(peek.Exec(statement));
      // Times are stored as milliseconds since the epoch. The row gives the player a first
      // sighting at minute 0 that nothing recorded later in this test could supply.
      QVERIFY(peek.Exec(u"INSERT INTO players VALUES ('%1', %2, %3, 'Old', '1.1.1.1')"_s.arg(
          Key(1), QString::number(At(0).toMSecsSinceEpoch()),
          QString::number(At(1).toMSecsSinceEpoch()))));
    }
    TPlayerStore store(location, Fast());
    TNotices notices(store);
    // Both an audit entry and a list are written, so the migrated store is used for more than the
    // table that was filled above.
    store.RecordAudit({u"x"_s, At(2), kServer, u"op"_s, u"kick"_s, Key(1), u"Old"_s, u"ok"_s});
    store.RecordPlayerList(List(kServer, At(3), {{Key(1), u"New"_s, u"2.2.2.2:1"_s}}));
    QVERIFY(store.Flush(kWaitMs));
    QCOMPARE(notices.Lines(), QStringList());
    const std::optional<TPlayerDetails> details = Details(store, Key(1));
    // The first sighting comes from the old row, the name, address and last sighting from the new
    // list: the player was carried over and updated, not made anew.
    QCOMPARE(details->summary, (TPlayerSummary{Key(1), u"New"_s, u"2.2.2.2"_s, At(0), At(3)}));
    QCOMPARE(details->audit.size(), 1);
    // The whole column is compared, so the version must have been replaced; a second row beside
    // the old one would fail here.
    QCOMPARE(TPeek(location).Column(u"SELECT version FROM store_version"_s),
             QStringList{QString::number(kStoreSchemaVersion)});
  }

  // A newer program's store is read, never written, and the notice says why.
  void ANewerSchemaOpensReadOnly_data() { AddBackends(); }
  // First a normal store is made and closed with one player in it, then its version number is
  // raised by one; its tables are still those this code knows, so they can be read.
  void ANewerSchemaOpensReadOnly() {
    QFETCH(QString, backend);
    const TStoreLocation location = NewStore(backend);
    {
      TPlayerStore store(location, Fast());
      store.RecordPlayerList(List(kServer, At(0), {{Key(1), u"Kept"_s, u"1.1.1.1:1"_s}}));
      QVERIFY(store.Flush(kWaitMs));
    }
    const int newer = kStoreSchemaVersion + 1;
    QVERIFY(TPeek(location).Exec(u"UPDATE store_version SET version = %1"_s.arg(newer)));

    TPlayerStore store(location, Fast());
    TNotices notices(store);
    store.RecordPlayerList(List(kServer, At(5), {{Key(2), u"New"_s, u"1.1.1.2:1"_s}}));
    // The event must leave the queue although it is not written; otherwise a read-only store would
    // pile up events for as long as the program runs.
    QTRY_COMPARE_WITH_TIMEOUT(store.PendingEvents(), 0, kWaitMs);
    QCOMPARE(Keys(*Search(store, {})), QStringList{Key(1)});
    // The list is compared whole, so the reason is told once and not again for the event that was
    // dropped.
    QCOMPARE(notices.Lines(),
             QStringList{u"The player store %1 was made by a newer Korvane (schema version %2; "
                         u"this one knows up to %3), so it is open read-only and nothing new is "
                         u"recorded."_s.arg(location.Display())
                             .arg(newer)
                             .arg(kStoreSchemaVersion)});
    // Counted over a separate connection, so this is what the database holds and not what the
    // store answers.
    QCOMPARE(TPeek(location).Value(u"SELECT COUNT(*) FROM players"_s), u"1"_s);
  }

  // The file holds addresses and key hashes: its folder and the file with its companions are
  // the owner's alone, also when the file was made by someone else first.
  void TheStoreFileIsPrivate() {
    const TStoreLocation location = NewStore(u"sqlite"_s);
    {
      TPlayerStore store(location, Fast());
      store.RecordPlayerList(List(kServer, At(0), {{Key(1), u"A"_s, u"1.1.1.1:1"_s}}));
      QVERIFY(store.Flush(kWaitMs));
      // Qt reports the owner's rights and the current user's separately, and for one's own file
      // both are set.
      const QFile::Permissions owner =
          QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
      // A folder also needs the execute right, or its owner could not enter it.
      QCOMPARE(QFile::permissions(QFileInfo(location.filePath).path()),
               owner | QFile::ExeOwner | QFile::ExeUser);
      // The companions exist only while the database is open, since SQLite removes them when the
      // last connection closes; that is why this runs inside the block, with the store still
      // alive.
      for (const QString& suffix : {u""_s, u"-wal"_s, u"-shm"_s})
        QCOMPARE(QFile::permissions(location.filePath + suffix), owner);
      QCOMPARE(TPeek(location).Value(u"PRAGMA journal_mode"_s), u"wal"_s);
    }
    // Stands in for a file made with wider rights: group and others may read it until the store is
    // opened again.
    QFile::setPermissions(location.filePath, QFile::permissions(location.filePath) |
                                                 QFile::ReadGroup | QFile::ReadOther);
    TPlayerStore store(location, Fast());
    // The answer shows that the store has been opened, and only then are the permissions worth
    // looking at.
    QVERIFY(Search(store, {}));
    QCOMPARE(QFile::permissions(location.filePath) & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
  }

  // The password is libpq's business: PGPASSWORD, else the password file.
  void ThePasswordComesFromTheEnvironmentOrThePasswordFile() {
    const TStoreLocation location = NewStore(u"postgresql"_s);
    TPgServer* pg = m_backends.Pg();
    // libpq takes PGPASSWORD before it looks at a password file, so the variable has to go for the
    // file to matter. Its value is kept to be put back at the end.
    const QByteArray password = qgetenv("PGPASSWORD");
    qunsetenv("PGPASSWORD");
    QTemporaryDir dir;
    const QString passFile = QDir(dir.path()).filePath(u"pgpass"_s);
    // The path is set while no file is there yet, so the first store finds no password in either
    // place and must fail with an error that says so.
    qputenv("PGPASSFILE", QFile::encodeName(passFile));
    {
      TPlayerStore store(location, Fast());
      TNotices notices(store);
      QString error;
      QVERIFY(!Search(store, {}, &error));
      QVERIFY2(error.contains(u"password"_s), qPrintable(error));
      QCOMPARE(notices.Lines(), QStringList{TPlayerStore::UnavailableText(error)});
    }
    QFile file(passFile);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The format is host, port, database, user and password with colons between them; the star
    // stands for any database, since each test store has its own.
    file.write(
        u"127.0.0.1:%1:*:%2:%3\n"_s.arg(pg->Port()).arg(pg->User(), pg->Password()).toUtf8());
    file.close();
    // On Unix libpq ignores a password file that group or others can read, so without this line
    // the second store would fail like the first.
    QFile::setPermissions(passFile, QFile::ReadOwner | QFile::WriteOwner);
    {
      TPlayerStore store(location, Fast());
      QString error;
      QVERIFY2(Search(store, {}, &error), qPrintable(error));
    }
    // The environment belongs to the whole process, so later connections need it as it was.
    qunsetenv("PGPASSFILE");
    qputenv("PGPASSWORD", password);
  }
};

// The tests need an event loop for the stores' answers but no windows, hence the main function
// without a GUI. The moc file is included because the test class is declared in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TStoreTest)
#include "tst_store.moc"
