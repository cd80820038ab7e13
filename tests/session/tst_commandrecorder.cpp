/*
 * Feeds the command recorder by hand with the events of a connection and reads back what reached a
 * real store file. A test calls Sent with a ticket, optionally Describe, then OnReply or
 * OnConnectionLost under that ticket. Audit and Ledger then flush the store and read its file
 * through a second database handle. The init slot builds a new store file and recorder before each
 * test and data row, so entries of one do not show up in another.
 */
#include "rcon/protocol.h"
#include "session/commandrecorder.h"
#include "store/playerstore.h"
#include "store/storedatabase.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

// Lets the enum pass through QVariant in the ban column of the data table; the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(TBanEffect)

namespace {
constexpr int kWaitMs = 20000;
const QString kServer = u"203.0.113.5:4711"_s;
// The lookup set in init gives this hash to player 7, so bans by ID and bans by key meet in one
// ledger.
const QString kHash = u"2a2b2c2d2e2f30313233343536373839"_s;
}  // namespace

// Commands into audit entries and ledger entries, against a real store file.
class TCommandRecorderTest : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;
  TStoreLocation m_location;
  std::unique_ptr<TPlayerStore> m_store;
  std::unique_ptr<TCommandRecorder> m_recorder;

  // The flush comes first so that entries still on their way are in the file before it is read. A
  // flush that times out, or a failed read, ends as an empty list.
  QList<TAuditEntry> Audit() {
    if (!m_store->Flush(kWaitMs)) return {};
    TStoreDatabase database(m_location);
    QString error;
    if (!database.Open(&error)) qWarning("%s", qPrintable(error));
    return database.Audit({}, {}, &error).value_or(QList<TAuditEntry>());
  }

  QList<TBanLedgerEntry> Ledger(const QString& hash) {
    if (!m_store->Flush(kWaitMs)) return {};
    TStoreDatabase database(m_location);
    QString error;
    if (!database.Open(&error)) qWarning("%s", qPrintable(error));
    return database.Ledger(hash, &error).value_or(QList<TBanLedgerEntry>());
  }

 private Q_SLOTS:
  void init() {
    // Static because the slot runs again for every data row: the eleven rows of MeaningOfCommands
    // use up store1.db to store11.db.
    static int count = 0;
    m_location = {};
    m_location.filePath = m_dir.filePath(u"store%1.db"_s.arg(++count));
    m_store = std::make_unique<TPlayerStore>(m_location);
    m_recorder = std::make_unique<TCommandRecorder>();
    m_recorder->SetStore(m_store.get());
    m_recorder->SetServer(kServer);
    m_recorder->SetOperator(u"alice"_s);
    m_recorder->SetPlayerLookup([](int id) {
      return id == 7 ? TCommandNote{kHash, u"Viper-1"_s, {}} : TCommandNote{};
    });
  }
  // The recorder holds a plain pointer to the store, so it goes first.
  void cleanup() {
    m_recorder.reset();
    m_store.reset();
  }

  void MeaningOfCommands_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<TBanEffect>("ban");
    QTest::addColumn<int>("playerId");
    QTest::addColumn<QString>("kind");
    QTest::newRow("perm") << u"exec admin.banplayerkey  7 perm"_s << TBanEffect::BanById << 7
                          << u"permanent"_s;
    QTest::newRow("round") << u"exec admin.banPlayerKey 12 round"_s << TBanEffect::BanById << 12
                           << u"round"_s;
    QTest::newRow("timed") << u"exec admin.banplayerkey 3 3600"_s << TBanEffect::BanById << 3
                           << u"3600"_s;
    QTest::newRow("kick") << u"exec admin.kickplayer  7"_s << TBanEffect::None << 7 << QString();
    // The anti-cheat service counts from 1.
    QTest::newRow("pb kick") << u"exec PB_SV_Kick 8 0 for camping"_s << TBanEffect::None << 7
                             << QString();
    // 1 - 1 gives ID 0, a real player, which is why "no player" is -1 in this table.
    QTest::newRow("screenshot") << u"exec PB_SV_GetSs 1"_s << TBanEffect::None << 0 << QString();
    QTest::newRow("add key") << Rcon::kAddBan + kHash << TBanEffect::BanByHash << -1
                             << u"key hash"_s;
    QTest::newRow("remove key") << Rcon::kRemoveBan + kHash << TBanEffect::Unban << -1 << QString();
    // Without a key behind it the command lifts no ban, so it must not count as an unban.
    QTest::newRow("remove nothing") << Rcon::kRemoveBan << TBanEffect::None << -1 << QString();
    QTest::newRow("clear") << Rcon::kClearBans << TBanEffect::Clear << -1 << QString();
    QTest::newRow("chat") << u"exec game.sayAll \"ban 7 perm\""_s << TBanEffect::None << -1
                          << QString();
  }
  void MeaningOfCommands() {
    QFETCH(QString, command);
    QFETCH(TBanEffect, ban);
    QFETCH(int, playerId);
    QFETCH(QString, kind);
    const TCommandMeaning meaning = MeaningOfCommand(command);
    QCOMPARE(meaning.ban, ban);
    QCOMPARE(meaning.playerId, playerId);
    QCOMPARE(meaning.banKind, kind);
  }

  void ABanIsAuditedWithItsReplyAndKeptInTheLedger() {
    m_recorder->Sent(5, u"exec admin.banplayerkey  7 perm"_s);
    // The hash is left empty, so the kHash expected below has to come from the lookup for ID 7.
    // The leading blank of the name must be gone in the audit.
    m_recorder->Describe(5, {QString(), u" Viper-1"_s, u"Cheating"_s});
    QVERIFY(Audit().isEmpty());  // written when the reply comes
    m_recorder->OnReply({5, u"exec admin.banplayerkey  7 perm"_s, QByteArray()});
    const QList<TAuditEntry> audit = Audit();
    QCOMPARE(audit.size(), 1);
    QCOMPARE(audit.first().server, kServer);
    QCOMPARE(audit.first().operatorName, u"alice"_s);
    QCOMPARE(audit.first().targetHash, kHash);
    QCOMPARE(audit.first().targetName, u"Viper-1"_s);
    QCOMPARE(audit.first().result, QString());
    const QList<TBanLedgerEntry> ledger = Ledger(kHash);
    QCOMPARE(ledger.size(), 1);
    QCOMPARE(ledger.first().ban.kind, u"permanent"_s);
    QCOMPARE(ledger.first().ban.reason, u"Cheating"_s);
    QVERIFY(!ledger.first().closedAt.isValid());

    // The unban closes it; a clear would close every open ban of the server.
    m_recorder->Sent(6, Rcon::kRemoveBan + kHash);
    m_recorder->OnReply({6, Rcon::kRemoveBan + kHash, QByteArray()});
    QVERIFY(Ledger(kHash).first().closedAt.isValid());
    QCOMPARE(Ledger(kHash).first().closedBy, u"alice"_s);
  }

  void RefusedLostAndReadCommands() {
    // The server knew no such player: audited with its answer, no ban kept.
    m_recorder->Sent(1, u"exec admin.banplayerkey  7 round"_s);
    // The reply carries no command here, so the audited text has to be the one kept from Sent. The
    // closing line feed is cut off.
    m_recorder->OnReply({1, {}, "Player not found.\n"});
    // Never sent.
    m_recorder->Sent(0, u"exec admin.kickplayer 3"_s);
    // Sent, and the connection went before the reply.
    m_recorder->Sent(2, Rcon::kAddBan + kHash);
    // Reads are not audited, nor is a reply nobody waits for.
    m_recorder->Sent(3, Rcon::kListPlayers);
    m_recorder->OnReply({3, Rcon::kListPlayers, "Id:  7 - x"});
    m_recorder->OnReply({99, {}, "late"});
    // Settles ticket 2, still waiting, as "no reply". Ticket 0 was entered as "not sent" without
    // any reply.
    m_recorder->OnConnectionLost();
    QStringList results;
    for (const TAuditEntry& entry : Audit())
      results.append(entry.command + u" -> "_s + entry.result);
    // Makes the comparison independent of the order in which Audit returns the entries.
    results.sort();
    QCOMPARE(results, (QStringList{Rcon::kAddBan + kHash + u" -> no reply"_s,
                                   u"exec admin.banplayerkey  7 round -> Player not found."_s,
                                   u"exec admin.kickplayer 3 -> not sent"_s}));
    // Both bans concern kHash, one through ID 7 and one by key, yet neither was confirmed by the
    // server.
    QVERIFY(Ledger(kHash).isEmpty());
  }

  void ALongReplyIsCut() {
    m_recorder->Sent(1, u"exec admin.restartMap"_s);
    m_recorder->OnReply({1, {}, QByteArray(100000, 'x')});
    const QList<TAuditEntry> audit = Audit();
    QCOMPARE(audit.size(), 1);
    // The three characters beyond the limit are what the cut itself adds.
    QCOMPARE(audit.first().result.size(), TCommandRecorder::kMaxResultChars + 3);
  }
};

QTEST_MAIN(TCommandRecorderTest)
#include "tst_commandrecorder.moc"
