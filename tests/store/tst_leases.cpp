#include "storetesting.h"

#include <QSet>

#include <map>

using namespace Qt::StringLiterals;

namespace {
QStringList Servers(int count) {
  QStringList names;
  for (int i = 0; i < count; ++i) names << u"server-%1"_s.arg(i, 2, 10, QChar(u'0'));
  return names;
}

// The servers the holder holds after asking; "error: ..." when the store failed.
QStringList Take(TStoreDatabase& database, const QString& holder, const QStringList& servers,
                 qint64 leaseMs) {
  QString error;
  return database.TakeLeases(holder, servers, leaseMs, &error)
      .value_or(QStringList{u"error: "_s + error});
}

// One sharing round of `holder`; held empty and watchers 0 when the store failed.
TLeaseRound Share(TStoreDatabase& database, const QString& holder, const QStringList& servers,
                  qint64 leaseMs) {
  QString error;
  const std::optional<TLeaseRound> round = database.ShareLeases(holder, servers, leaseMs, &error);
  if (!round) qWarning("share: %s", qPrintable(error));
  return round.value_or(TLeaseRound{{}, {}, 0});
}

// The holder of each server, as the store has it.
std::map<QString, QString> Holders(TStoreDatabase& database) {
  QString error;
  const std::optional<QList<TServerLease>> leases = database.Leases(&error);
  if (!leases) qWarning("leases: %s", qPrintable(error));
  std::map<QString, QString> holders;
  for (const TServerLease& lease : leases.value_or(QList<TServerLease>()))
    holders[lease.server] = lease.holder;
  return holders;
}
}  // namespace

// The leases that say which watcher watches which server, on both databases: one holder per
// server, taken from another only once its lease has run out by the database's clock.
class TLeasesTest : public QObject {
  Q_OBJECT

  TBackends m_backends;

 private Q_SLOTS:
  void TakeRenewStealOnlyAfterExpiryAndRelease_data() { AddBackends(); }
  void TakeRenewStealOnlyAfterExpiryAndRelease() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TStoreDatabase a(location);
    TStoreDatabase b(location);
    QString error;
    QVERIFY2(a.Open(&error), qPrintable(error));
    QVERIFY2(b.Open(&error), qPrintable(error));
    const QString s1 = u"alpha"_s;
    const QString s2 = u"bravo"_s;
    const QString s3 = u"charlie"_s;

    // Free servers go to whoever asks first; a live lease of another stays where it is.
    QCOMPARE(Take(a, u"a"_s, {s2, s1}, kMinuteMs), (QStringList{s1, s2}));
    QCOMPARE(Take(b, u"b"_s, {s1, s2, s3}, kMinuteMs), (QStringList{s3}));
    // Renewing keeps a lease; the one taking it first is still its holder.
    QCOMPARE(Take(a, u"a"_s, {s1, s2}, kMinuteMs), (QStringList{s1, s2}));
    const std::optional<QList<TServerLease>> leases = a.Leases(&error);
    QVERIFY2(leases, qPrintable(error));
    QCOMPARE(leases->size(), 3);
    for (const TServerLease& lease : *leases) {
      QCOMPARE(lease.holder, lease.server == s3 ? u"b"_s : u"a"_s);
      QVERIFY2(lease.heldMs >= 0 && lease.heldMs < kMinuteMs, qPrintable(lease.server));
      QVERIFY2(lease.remainingMs > 0 && lease.remainingMs <= kMinuteMs, qPrintable(lease.server));
    }

    // A lease renewed for no time has run out: the other takes it, and only that one.
    QCOMPARE(Take(a, u"a"_s, {s1}, 0), (QStringList{s1}));
    QCOMPARE(Take(b, u"b"_s, {s1, s2, s3}, kMinuteMs), (QStringList{s1, s3}));
    QCOMPARE(Take(a, u"a"_s, {s1, s2}, kMinuteMs), (QStringList{s2}));
    QCOMPARE(Holders(a), (std::map<QString, QString>{{s1, u"b"_s}, {s2, u"a"_s}, {s3, u"b"_s}}));

    // Letting go deletes the holder's rows alone; its servers are free at once.
    QCOMPARE(a.ReleaseLeases(u"a"_s, &error).value_or(-1), 1);
    QCOMPARE(Holders(b), (std::map<QString, QString>{{s1, u"b"_s}, {s3, u"b"_s}}));
    QCOMPARE(Take(b, u"b"_s, {s2}, kMinuteMs), (QStringList{s2}));
    QCOMPARE(a.ReleaseLeases(u"a"_s, &error).value_or(-1), 0);
  }

  // Watchers sharing the servers: a lone one holds every server; once a second beats, the first
  // gives up a tenth of the servers a round, its last by name, down to its share (the servers
  // divided by the live watchers, plus one), and the second takes them, never more than its
  // share. A watcher silent as long as its leases counts no more and the other takes its
  // servers; one that let go of its leases is gone at once. Never two holders of a server.
  void WatchersShareTheServers_data() { AddBackends(); }
  void WatchersShareTheServers() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TStoreDatabase a(location);
    TStoreDatabase b(location);
    QString error;
    QVERIFY2(a.Open(&error), qPrintable(error));
    QVERIFY2(b.Open(&error), qPrintable(error));
    const QStringList servers = Servers(40);

    TLeaseRound first = Share(a, u"a"_s, servers, kMinuteMs);
    QCOMPARE(first.watchers, 1);
    QCOMPARE(first.held, servers);
    TLeaseRound second = Share(b, u"b"_s, servers, kMinuteMs);
    QCOMPARE(second.watchers, 2);
    QCOMPARE(second.held, QStringList());
    const QList<int> firstHolds = {36, 32, 28, 24, 21, 21};
    for (const int expected : firstHolds) {
      const qsizetype before = first.held.size();
      first = Share(a, u"a"_s, servers, kMinuteMs);
      QCOMPARE(first.held.size(), expected);
      QCOMPARE(first.letGo, servers.mid(expected, before - expected));
      QCOMPARE(first.held, servers.first(expected));
      second = Share(b, u"b"_s, servers, kMinuteMs);
      QCOMPARE(second.held, servers.mid(expected));
      QCOMPARE(Holders(a).size(), size_t(servers.size()));
    }

    // a letting go of its leases is no watcher any more: b alone takes every server.
    QCOMPARE(a.ReleaseLeases(u"a"_s, &error).value_or(-1), 21);
    second = Share(b, u"b"_s, servers, kMinuteMs);
    QCOMPARE(second.watchers, 1);
    QCOMPARE(second.held, servers);

    // b stops beating after a round with leases of 300 ms: once as long has passed it is not
    // counted, and a takes every server.
    QCOMPARE(Share(b, u"b"_s, servers, 300).held, servers);
    QTest::qWait(400);
    first = Share(a, u"a"_s, servers, 300);
    QCOMPARE(first.watchers, 1);
    QCOMPARE(first.held, servers);
  }

  // Watchers asking at once, each through its own store and thread, round after round: every
  // server has exactly one holder, the same one each round while it renews.
  void WatchersAskingAtOnceNeverShareAServer_data() { AddBackends(); }
  void WatchersAskingAtOnceNeverShareAServer() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    const QStringList servers = Servers(40);
    TPlayerStore first(location, FastRetries());
    TPlayerStore second(location, FastRetries());
    std::map<QString, QString> previous;
    for (int round = 0; round < 5; ++round) {
      std::optional<QStringList> heldByFirst;
      std::optional<QStringList> heldBySecond;
      QString firstError;
      QString secondError;
      QObject context;
      first.Ask(&context, &TStoreDatabase::TakeLeases, u"first"_s, servers, kMinuteMs,
                [&](TStoreResult<QStringList> result) {
                  heldByFirst = result.value.value_or(QStringList{u"failed"_s});
                  firstError = result.error;
                });
      second.Ask(&context, &TStoreDatabase::TakeLeases, u"second"_s, servers, kMinuteMs,
                 [&](TStoreResult<QStringList> result) {
                   heldBySecond = result.value.value_or(QStringList{u"failed"_s});
                   secondError = result.error;
                 });
      QTRY_VERIFY_WITH_TIMEOUT(heldByFirst && heldBySecond, kWaitMs);
      QVERIFY2(firstError.isEmpty(), qPrintable(firstError));
      QVERIFY2(secondError.isEmpty(), qPrintable(secondError));
      const QSet<QString> a(heldByFirst->begin(), heldByFirst->end());
      const QSet<QString> b(heldBySecond->begin(), heldBySecond->end());
      QVERIFY(!a.intersects(b));
      QCOMPARE(a.size() + b.size(), servers.size());
      std::map<QString, QString> holders;
      for (const QString& server : a) holders[server] = u"first"_s;
      for (const QString& server : b) holders[server] = u"second"_s;
      if (round > 0) QCOMPARE(holders, previous);
      previous = holders;
    }
  }
};

QTEST_GUILESS_MAIN(TLeasesTest)
#include "tst_leases.moc"
