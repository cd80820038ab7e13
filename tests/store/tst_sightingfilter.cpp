// A day of player lists recorded two ways: every list as it came, and only what
// TSightingFilter passes on (a change at once, "still here" once a period). Every query of the
// store answers the same of both, field by field, on both databases; only a "last seen" of
// what is still going on may lag, by less than the period.

#include "storetesting.h"

#include "store/sightingfilter.h"

#include <QRandomGenerator>

#include <algorithm>
#include <map>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
constexpr int kServers = 3;
constexpr int kPollMs = 15 * 1000;
constexpr int kPollsAnHour = 3600 * 1000 / kPollMs;
constexpr int kPolls = 24 * kPollsAnHour;  // a day
constexpr int kPeople = 60;
constexpr int kBatch = 256;  // lists a transaction, as the store writes them
const QDateTime kDay(QDate(2026, 3, 2), QTime(0, 0), Qt::UTC);

QString Server(int server) {
  return u"10.0.0.%1:16567"_s.arg(server + 1);
}

int ServerIndex(const QString& server) {
  for (int i = 0; i < kServers; ++i)
    if (server == Server(i)) return i;
  return -1;
}

QString Text(const TSeenValue& value) {
  return u"%1 %2..%3"_s.arg(value.value, value.firstSeen.toString(Qt::ISODate),
                            value.lastSeen.toString(Qt::ISODate));
}
QString Text(const TPlayerSession& session) {
  return u"%1 %2..%3"_s.arg(session.server, session.started.toString(Qt::ISODate),
                            session.ended.toString(Qt::ISODate));
}
QString Text(const TPlayerSummary& player) {
  return u"%1 %2 %3 %4..%5"_s.arg(player.keyHash, player.lastName, player.lastAddress,
                                  player.firstSeen.toString(Qt::ISODate),
                                  player.lastSeen.toString(Qt::ISODate));
}

// One simulated player: who he is, and where and as what he is listed now.
struct TPerson {
  QString key;
  QString name;
  QString ip;
  int port = 0;
  int server = -1;  // -1: on none
  int backAt = -1;  // the poll he comes back to his last server at; -1: not planned
  int lastServer = 0;
};

// Player lists of a day on kServers servers, polled every kPollMs (each server a few seconds
// after the one before), drawn from a fixed seed: players join, stay, leave (some come back
// after a moment, within the store's session gap or past it), move to another server, rename
// (and take an old name again), change their address or only its port; a bot without a key
// hash is listed on every server; one server is down for half an hour.
class TDayOfPolls {
 public:
  TDayOfPolls() : m_random(20260302) {
    for (int i = 0; i < kPeople; ++i)
      m_people.push_back({Key(i + 1), u"Player %1"_s.arg(i + 1), u"198.51.100.%1"_s.arg(i + 1),
                          50000 + i, -1, -1, 0});
  }

  static bool Down(int server, int poll) {
    return server == 1 && poll >= 6 * kPollsAnHour && poll < 6 * kPollsAnHour + kPollsAnHour / 2;
  }

  // The lists of poll `poll`, one per server that is up, in the order they are read.
  QList<TPlayerListSeen> Poll(int poll) {
    for (TPerson& person : m_people) Change(person, poll);
    QList<TPlayerListSeen> lists;
    for (int server = 0; server < kServers; ++server) {
      if (Down(server, poll)) continue;
      TPlayerListSeen list{
          Server(server), kDay.addMSecs(qint64(poll) * kPollMs + server * 4000), {}};
      list.players.append({QString(), u"Bot"_s, QString()});
      for (const TPerson& person : m_people)
        if (person.server == server)
          list.players.append(
              {person.key, person.name, person.ip + u':' + QString::number(person.port)});
      lists.append(list);
    }
    return lists;
  }

 private:
  bool Chance(int oneIn) { return m_random.bounded(oneIn) == 0; }

  void Change(TPerson& person, int poll) {
    if (person.server < 0) {
      if (person.backAt == poll) {
        person.server = person.lastServer;
        person.backAt = -1;
      } else if (person.backAt < 0 && Chance(300)) {
        person.server = m_random.bounded(kServers);
        person.port = 1024 + m_random.bounded(60000);
      }
      return;
    }
    if (Chance(200)) {
      person.lastServer = person.server;
      person.server = -1;
      // A third come back to the same server after 15 s to 6 min: one session, or two.
      if (Chance(3)) person.backAt = poll + 1 + m_random.bounded(24);
      return;
    }
    if (Chance(150)) person.server = (person.server + 1) % kServers;
    // A new name, or back to the first one.
    if (Chance(400))
      person.name = person.name.contains(u" the "_s) && Chance(2)
                        ? person.name.section(u' ', 0, 1)
                        : u"%1 the %2"_s.arg(person.name.section(u' ', 0, 1)).arg(poll);
    if (Chance(250)) person.port = 1024 + m_random.bounded(60000);
    if (Chance(600)) person.ip = u"203.0.113.%1"_s.arg(m_random.bounded(1, 255));
  }

  QRandomGenerator m_random;
  std::vector<TPerson> m_people;
};

// A store written as the recorder writes: lists queued and written kBatch a transaction.
class TWrittenStore {
 public:
  explicit TWrittenStore(const TStoreLocation& location) : m_database(location) {
    QString error;
    if (!m_database.Open(&error)) qWarning("store: %s", qPrintable(error));
  }
  void Add(const QList<TPlayerListSeen>& lists) {
    for (const TPlayerListSeen& list : lists) {
      for (const TSeenPlayer& row : list.players) m_rows += row.keyHash.isEmpty() ? 0 : 1;
      m_queue.append(list);
      if (m_queue.size() >= kBatch) Flush();
    }
  }
  bool Flush() {
    if (m_queue.isEmpty()) return true;
    QString error;
    const bool written = m_database.Write(std::exchange(m_queue, {}), &error);
    if (!written) qWarning("write: %s", qPrintable(error));
    return written;
  }
  TStoreDatabase& Database() { return m_database; }
  // Rows with a key hash given to the store: what it writes.
  qint64 Rows() const { return m_rows; }

 private:
  TStoreDatabase m_database;
  QList<TStoreEvent> m_queue;
  qint64 m_rows = 0;
};

// By key hash: the store lists players by when they were last seen, which may lag.
QList<TPlayerSummary> ByKey(QList<TPlayerSummary> players) {
  std::sort(players.begin(), players.end(),
            [](const TPlayerSummary& a, const TPlayerSummary& b) { return a.keyHash < b.keyHash; });
  return players;
}
}  // namespace

class TSightingFilterTest : public QObject {
  Q_OBJECT

  TBackends m_backends;

  // `changes` lags `every` by less than lagMs (0: not at all).
  static bool Lags(const QDateTime& every, const QDateTime& changes, qint64 lagMs) {
    const qint64 behind = changes.msecsTo(every);
    return lagMs == 0 ? behind == 0 : behind >= 0 && behind < lagMs;
  }

  // The same values, in the same order, first seen at the same time; last seen as Lags allows.
  static void CompareValues(const QList<TSeenValue>& every, const QList<TSeenValue>& changes,
                            qint64 lagMs, const QString& what) {
    QCOMPARE(Values(changes), Values(every));
    for (qsizetype i = 0; i < every.size(); ++i) {
      QVERIFY2(changes[i].firstSeen == every[i].firstSeen,
               qPrintable(what + u": "_s + Text(changes[i]) + u" vs "_s + Text(every[i])));
      QVERIFY2(Lags(every[i].lastSeen, changes[i].lastSeen, lagMs),
               qPrintable(what + u": "_s + Text(changes[i]) + u" vs "_s + Text(every[i])));
    }
  }

  // Every query of the two stores: the players and each one's names, addresses, servers and
  // sessions, and searches by name, key hash and address.
  void CompareStores(TStoreDatabase& every, TStoreDatabase& changes, qint64 lagMs) {
    QString error;
    const std::optional<QList<TPlayerSummary>> everyPlayers = every.Search({}, 1000, &error);
    QVERIFY2(everyPlayers, qPrintable(error));
    const std::optional<QList<TPlayerSummary>> changesPlayers = changes.Search({}, 1000, &error);
    QVERIFY2(changesPlayers, qPrintable(error));
    const QList<TPlayerSummary> a = ByKey(*everyPlayers);
    const QList<TPlayerSummary> b = ByKey(*changesPlayers);
    QCOMPARE(Keys(b), Keys(a));
    QVERIFY(a.size() > kPeople / 2);
    for (qsizetype i = 0; i < a.size(); ++i) {
      const QString key = a[i].keyHash;
      QCOMPARE(b[i].lastName, a[i].lastName);
      QCOMPARE(b[i].lastAddress, a[i].lastAddress);
      QCOMPARE(b[i].firstSeen, a[i].firstSeen);
      QVERIFY2(Lags(a[i].lastSeen, b[i].lastSeen, lagMs),
               qPrintable(Text(b[i]) + u" vs "_s + Text(a[i])));

      const std::optional<TPlayerDetails> x = every.Details(key, &error);
      QVERIFY2(x, qPrintable(error));
      const std::optional<TPlayerDetails> y = changes.Details(key, &error);
      QVERIFY2(y, qPrintable(error));
      QVERIFY(x->found && y->found);
      QCOMPARE(y->summary.lastName, x->summary.lastName);
      QCOMPARE(y->summary.lastAddress, x->summary.lastAddress);
      CompareValues(x->names, y->names, lagMs, key + u" names"_s);
      if (QTest::currentTestFailed()) return;
      CompareValues(x->addresses, y->addresses, lagMs, key + u" addresses"_s);
      if (QTest::currentTestFailed()) return;
      CompareValues(x->servers, y->servers, lagMs, key + u" servers"_s);
      if (QTest::currentTestFailed()) return;
      QCOMPARE(y->sessions.size(), x->sessions.size());
      for (qsizetype s = 0; s < x->sessions.size(); ++s) {
        const TPlayerSession& want = x->sessions[s];
        const TPlayerSession& got = y->sessions[s];
        QVERIFY2(got.server == want.server && got.started == want.started &&
                     Lags(want.ended, got.ended, lagMs),
                 qPrintable(key + u": "_s + Text(got) + u" vs "_s + Text(want)));
      }
    }
    for (const QString& text :
         {u"layer 1"_s, u"the"_s, Key(7).left(31), u"203.0.113."_s, u"198.51.100.2"_s}) {
      const std::optional<QList<TPlayerSummary>> x = every.Search(text, 1000, &error);
      QVERIFY2(x, qPrintable(error));
      const std::optional<QList<TPlayerSummary>> y = changes.Search(text, 1000, &error);
      QVERIFY2(y, qPrintable(error));
      QCOMPARE(Keys(ByKey(*y)), Keys(ByKey(*x)));
      // Once nothing lags, in the same order too.
      if (lagMs == 0) QCOMPARE(Keys(*y), Keys(*x));
    }
  }

 private Q_SLOTS:
  // The day is compared every six hours, while players are still listed, and at its end once
  // the lists stopped (as a session's end writes its last list).
  void ADayRecordedByChangeAnswersAsEveryPoll_data() { AddBackends(); }
  void ADayRecordedByChangeAnswersAsEveryPoll() {
    QFETCH(QString, backend);
    TWrittenStore every(m_backends.NewStoreOrFail(backend));
    TWrittenStore changes(m_backends.NewStoreOrFail(backend));
    // One filter per server, as each session has its own; the default period.
    std::vector<TSightingFilter> filters(kServers);
    const qint64 lagMs = filters[0].SeenEveryMs();
    TDayOfPolls day;
    std::vector<bool> wasDown(kServers, false);
    for (int poll = 0; poll < kPolls; ++poll) {
      for (int server = 0; server < kServers; ++server) {
        // A server that goes down ends its session's lists.
        const bool down = TDayOfPolls::Down(server, poll);
        if (down && !wasDown[size_t(server)]) changes.Add(filters[size_t(server)].End());
        wasDown[size_t(server)] = down;
      }
      for (const TPlayerListSeen& list : day.Poll(poll)) {
        every.Add({list});
        changes.Add(filters[size_t(ServerIndex(list.server))].Take(list));
      }
      if (poll > 0 && poll % (kPolls / 4) == 0) {
        QVERIFY(every.Flush());
        QVERIFY(changes.Flush());
        CompareStores(every.Database(), changes.Database(), lagMs);
        if (QTest::currentTestFailed()) return;
      }
    }
    for (TSightingFilter& filter : filters) changes.Add(filter.End());
    QVERIFY(every.Flush());
    QVERIFY(changes.Flush());
    CompareStores(every.Database(), changes.Database(), 0);
    if (QTest::currentTestFailed()) return;
    // Players who stay are written once a period, not once a poll.
    qInfo("rows written: %lld of %lld", changes.Rows(), every.Rows());
    QVERIFY2(changes.Rows() * 100 < every.Rows() * 40,
             qPrintable(u"%1 of %2"_s.arg(changes.Rows()).arg(every.Rows())));
  }
};

QTEST_GUILESS_MAIN(TSightingFilterTest)
#include "tst_sightingfilter.moc"
