#include "storetesting.h"

#include "store/storesql.h"

using namespace Qt::StringLiterals;

namespace {
const QString kAlpha = u"alpha"_s;
const QString kBravo = u"bravo"_s;

// The database's clock, as the store reads it, for a test that moves a ban in time.
QString DbNowSql(TStoreKind kind) {
  return kind == TStoreKind::SQLite
             ? u"CAST((julianday('now') - 2440587.5) * 86400000.0 AS INTEGER)"_s
             : u"CAST(EXTRACT(EPOCH FROM now()) * 1000 AS BIGINT)"_s;
}

TFleetBan Ban(const QString& key, const QString& scope, qint64 seconds = 0) {
  TFleetBan ban;
  ban.keyHash = key;
  ban.scope = scope;
  ban.reason = u"aimbot"_s;
  ban.operatorName = u"ann"_s;
  ban.durationSeconds = seconds;
  return ban;
}

TEnforcementClaim Claim(const TFleetBan& ban, const QString& server, const QString& holder) {
  return {ban.id, server, ban.keyHash, 3, holder, QString()};
}

QStringList Ids(const QList<TFleetBan>& bans) {
  QStringList ids;
  for (const TFleetBan& ban : bans) ids << ban.id;
  return ids;
}
}  // namespace

// Fleet bans on both databases: times from the database's clock, unbans as rows, claims that
// exactly one writer takes, and the keys pushed to a server's own list.
class TFleetBansTest : public QObject {
  Q_OBJECT

 private:
  TBackends m_backends;

  static std::unique_ptr<TStoreDatabase> Open(const TStoreLocation& location,
                                              const TStoreOptions& options = {}) {
    auto database = std::make_unique<TStoreDatabase>(location, options);
    QString error;
    if (!database->Open(&error)) qWarning("open: %s", qPrintable(error));
    return database;
  }

 private Q_SLOTS:
  void ABanKeepsItsScopeAndTheDatabasesTimes_data() {
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("scope");
    QTest::addColumn<qint64>("seconds");
    for (const QString& backend : {u"sqlite"_s, u"postgresql"_s}) {
      const QByteArray b = backend.toLatin1();
      QTest::newRow((b + " all, permanent").constData()) << backend << u"all"_s << qint64(0);
      QTest::newRow((b + " group, 1 hour").constData()) << backend << u"group:EU"_s << qint64(3600);
      QTest::newRow((b + " server, 30 days").constData())
          << backend << u"server:alpha"_s << qint64(30 * 86400);
    }
  }
  void ABanKeepsItsScopeAndTheDatabasesTimes() {
    QFETCH(QString, backend);
    QFETCH(QString, scope);
    QFETCH(qint64, seconds);
    TPlayerStore store(m_backends.NewStoreOrFail(backend), FastRetries());
    QString error;
    const std::optional<TFleetBan> stored = Await<TFleetBan>(
        [&](QObject* context, TStoreCallback<TFleetBan> done) {
          store.Ask(context, &TStoreDatabase::AddFleetBan, Ban(Key(1), scope, seconds),
                    std::move(done));
        },
        &error);
    QVERIFY2(stored, qPrintable(error));
    QVERIFY(!stored->id.isEmpty());
    QCOMPARE(stored->scope, scope);
    QCOMPARE(stored->keyHash, Key(1));
    QVERIFY(stored->at.isValid());
    QCOMPARE(stored->Permanent(), seconds == 0);
    if (seconds > 0) QCOMPARE(stored->at.msecsTo(stored->expiresAt), seconds * 1000);
    QVERIFY(stored->active);
    const auto active =
        Await<QList<TFleetBan>>([&](QObject* context, TStoreCallback<QList<TFleetBan>> done) {
          store.Ask(context, &TStoreDatabase::FleetBans, true, std::move(done));
        });
    QVERIFY(active);
    QCOMPARE(*active, QList<TFleetBan>{*stored});
  }

  void AnUnbanIsARowAndEndsOnlyActiveBans_data() { AddBackends(); }
  void AnUnbanIsARowAndEndsOnlyActiveBans() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    auto database = Open(location);
    QString error;
    const auto all = database->AddFleetBan(Ban(Key(1), u"all"_s), &error);
    const auto group = database->AddFleetBan(Ban(Key(1), u"group:EU"_s, 86400), &error);
    const auto server = database->AddFleetBan(Ban(Key(1), u"server:Alpha"_s), &error);
    const auto other = database->AddFleetBan(Ban(Key(2), u"all"_s), &error);
    QVERIFY2(all && group && server && other, qPrintable(error));

    // A scope narrows the unban to the bans of that scope. Group names match in any case, as
    // a ban covers its group; saved server names are told apart by case.
    QCOMPARE(database->RevokeFleetBans(Key(1), u"server:alpha"_s, u"bob"_s, &error), 0);
    QCOMPARE(database->RevokeFleetBans(Key(1), u"group:eu"_s, u"bob"_s, &error), 1);
    QCOMPARE(database->RevokeFleetBans(Key(1), QString(), u"bob"_s, &error), 2);
    QCOMPARE(database->RevokeFleetBans(Key(1), QString(), u"bob"_s, &error), 0);

    const auto bans = database->FleetBans(false, &error);
    QVERIFY2(bans, qPrintable(error));
    QCOMPARE(bans->size(), 4);  // nothing deleted
    for (const TFleetBan& ban : *bans) {
      QCOMPARE(ban.active, ban.id == other->id);
      QCOMPARE(ban.revokedAt.isValid(), ban.id != other->id);
      QCOMPARE(ban.revokedBy, ban.id == other->id ? u""_s : u"bob"_s);
    }
    QCOMPARE(Ids(*database->FleetBans(true, &error)), QStringList{other->id});
    TPeek peek(location);
    QCOMPARE(peek.Value(u"SELECT COUNT(*) FROM fleet_ban_revocations"_s), u"3"_s);
  }

  // Expiry is the database's judgement: a ban whose end has passed by its clock is over.
  void ABanEndsByTheDatabasesClock_data() { AddBackends(); }
  void ABanEndsByTheDatabasesClock() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    auto database = Open(location);
    QString error;
    const auto ending = database->AddFleetBan(Ban(Key(1), u"all"_s, 3600), &error);
    const auto lasting = database->AddFleetBan(Ban(Key(2), u"all"_s, 3600), &error);
    QVERIFY2(ending && lasting, qPrintable(error));
    TPeek peek(location);
    // Made an hour and a second ago by the database's clock.
    QVERIFY(
        peek.Exec(u"UPDATE fleet_bans SET banned_at = %1 - 3601000, expires_at = %1 - 1000 "
                  u"WHERE ban_id = '%2'"_s.arg(DbNowSql(location.kind), ending->id)));
    QCOMPARE(Ids(*database->FleetBans(true, &error)), QStringList{lasting->id});
    // An ended ban is not unbanned again, and no claim is taken for it.
    QCOMPARE(database->RevokeFleetBans(Key(1), QString(), u"bob"_s, &error), 0);
    const auto claim = database->ClaimEnforcement(Claim(*ending, kAlpha, u"w1"_s), &error);
    QVERIFY2(claim, qPrintable(error));
    QCOMPARE(claim->session, QString());
  }

  // Two writers asking for the same sighting: one takes it. Each kick done moves the sighting
  // on; a claim given back, or abandoned, can be taken again.
  void OneWriterTakesEachSighting_data() { AddBackends(); }
  void OneWriterTakesEachSighting() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    auto one = Open(location);
    auto two = Open(location);
    QString error;
    const auto ban = one->AddFleetBan(Ban(Key(1), u"all"_s), &error);
    QVERIFY2(ban, qPrintable(error));

    const auto first = one->ClaimEnforcement(Claim(*ban, kAlpha, u"w1"_s), &error);
    const auto second = two->ClaimEnforcement(Claim(*ban, kAlpha, u"w2"_s), &error);
    QVERIFY2(first && second, qPrintable(error));
    QCOMPARE(first->session, u"0"_s);
    QCOMPARE(second->session, QString());
    // Another server's sighting is a claim of its own.
    QCOMPARE(two->ClaimEnforcement(Claim(*ban, kBravo, u"w2"_s), &error)->session, u"0"_s);

    // Only the holder finishes its claim.
    TEnforcementClaim stolen = *first;
    stolen.holder = u"w2"_s;
    QCOMPARE(two->FinishEnforcement(stolen, true, &error), false);
    QCOMPARE(one->FinishEnforcement(*first, true, &error), true);
    const auto next = two->ClaimEnforcement(Claim(*ban, kAlpha, u"w2"_s), &error);
    QCOMPARE(next->session, u"1"_s);
    // Given back (the player had gone): the same sighting is free again.
    QCOMPARE(two->FinishEnforcement(*next, false, &error), true);
    QCOMPARE(one->ClaimEnforcement(Claim(*ban, kAlpha, u"w1"_s), &error)->session, u"1"_s);

    // A claim its holder never carried out is let go after a while.
    TStoreOptions impatient;
    impatient.staleClaimMs = 0;
    auto three = Open(location, impatient);
    auto taken = [&] {
      const auto claim = three->ClaimEnforcement(Claim(*ban, kAlpha, u"w3"_s), &error);
      if (!claim) qWarning("claim: %s", qPrintable(error));
      return claim.value_or(TEnforcementClaim{}).session;
    };
    // Each try takes a claim when it can, so it is not a QTRY (which asks once more).
    QString session;
    for (QDeadlineTimer deadline(kWaitMs); (session = taken()).isEmpty() && !deadline.hasExpired();)
      QTest::qWait(5);
    QCOMPARE(session, u"1"_s);

    // A kick done while the store was away is numbered after every claim there is.
    QCOMPARE(one->RecordEnforcement(Claim(*ban, kAlpha, u"w1"_s), &error), true);
    TPeek peek(location);
    QCOMPARE(peek.Column(u"SELECT player_session || ' ' || holder || ' ' || "
                         u"CASE WHEN kicked_at IS NULL THEN 'claimed' ELSE 'kicked' END "
                         u"FROM fleet_enforcements WHERE server = 'alpha' "
                         u"ORDER BY player_session"_s),
             (QStringList{u"0 w1 kicked"_s, u"1 w3 claimed"_s, u"2 w1 kicked"_s}));
  }

  // Keys pushed to a server's own list: at most the cap stay, the oldest go first, and a key
  // whose ban ended is handed out for removal once.
  void PushedKeysAreCappedAndTakenOffWhenTheBanEnds_data() { AddBackends(); }
  void PushedKeysAreCappedAndTakenOffWhenTheBanEnds() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    auto one = Open(location);
    auto two = Open(location);
    QString error;
    QList<TFleetBan> bans;
    for (int n = 1; n <= 3; ++n) bans << *one->AddFleetBan(Ban(Key(n), u"all"_s), &error);

    QCOMPARE(one->PushNativeBan(kAlpha, Key(1), bans[0].id, u"w1"_s, 2, &error), QStringList());
    QTest::qWait(5);  // pushed_at orders them
    QCOMPARE(one->PushNativeBan(kAlpha, Key(2), bans[1].id, u"w1"_s, 2, &error), QStringList());
    QTest::qWait(5);
    QCOMPARE(one->PushNativeBan(kAlpha, Key(3), bans[2].id, u"w1"_s, 2, &error),
             QStringList{Key(1)});
    QCOMPARE(one->PushNativeBan(kBravo, Key(2), bans[1].id, u"w1"_s, 2, &error), QStringList());

    QCOMPARE(one->TakeEndedNativeBans(kAlpha, &error), QStringList());
    QCOMPARE(one->RevokeFleetBans(Key(2), QString(), u"bob"_s, &error), 1);
    QCOMPARE(two->TakeEndedNativeBans(kAlpha, &error), QStringList{Key(2)});
    QCOMPARE(one->TakeEndedNativeBans(kAlpha, &error), QStringList());
    // The server that was away gets its turn whenever its watcher asks.
    QCOMPARE(one->TakeEndedNativeBans(kBravo, &error), QStringList{Key(2)});
    TPeek peek(location);
    QCOMPARE(peek.Column(u"SELECT server || ' ' || key_hash FROM fleet_native_bans "
                         u"WHERE removed_at IS NULL"_s),
             QStringList{u"alpha "_s + Key(3)});
  }
};

QTEST_GUILESS_MAIN(TFleetBansTest)
#include "tst_fleetbans.moc"
