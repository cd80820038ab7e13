#include "storetesting.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {
constexpr int kPlayersPerList = 64;
const QString kServer = u"203.0.113.5:4711"_s;

TStoreOptions Fast() {
  TStoreOptions options = FastRetries();
  options.busyTimeoutMs = 100;
  return options;
}

// List `n` of a run: 64 players of their own.
TPlayerListSeen NumberedList(int n, int players = kPlayersPerList) {
  TPlayerListSeen list{kServer, At(n), {}};
  for (int p = 0; p < players; ++p)
    list.players.append({Key(n * players + p), u"Player %1 of list %2"_s.arg(p).arg(n),
                         u"10.%1.%2.1:1234"_s.arg(n % 256).arg(p)});
  return list;
}

// The child process of AKilledWriterLeavesACommittedStore: writes list after list and says
// which has been committed, until it is killed.
int RunWriter(const QString& path) {
  TStoreLocation location;
  location.filePath = path;
  TStoreDatabase database(location);
  QString error;
  if (!database.Open(&error)) {
    std::fprintf(stderr, "writer: %s\n", qPrintable(error));
    return 1;
  }
  for (int n = 0;; ++n) {
    if (!database.Write({NumberedList(n)}, &error)) {
      std::fprintf(stderr, "writer: %s\n", qPrintable(error));
      return 1;
    }
    std::printf("committed %d\n", n);
    std::fflush(stdout);
  }
}

int DroppedCount(const QStringList& notices) {
  static const QRegularExpression dropped(
      u"^(\\d+) events waiting for the player store were dropped"_s);
  int count = 0;
  for (const QString& line : notices) {
    const QRegularExpressionMatch match = dropped.match(line);
    if (match.hasMatch()) count += match.captured(1).toInt();
  }
  return count;
}
}  // namespace

class TStoreFaultsTest : public QObject {
  Q_OBJECT

 private:
  TBackends m_backends;

  // Another program holds SQLite's write lock; the PostgreSQL server stops.
  void GoAway(const TStoreLocation& location, std::unique_ptr<TPeek>* holder) {
    if (location.kind == TStoreKind::SQLite) {
      *holder = std::make_unique<TPeek>(location);
      QVERIFY((*holder)->Exec(u"BEGIN EXCLUSIVE"_s));
      QVERIFY((*holder)->Exec(u"INSERT INTO store_version (version) VALUES (0)"_s));
      return;
    }
    QString error;
    QVERIFY2(m_backends.Pg()->Stop(&error), qPrintable(error));
  }

  void ComeBack(const TStoreLocation& location, std::unique_ptr<TPeek>* holder) {
    if (location.kind == TStoreKind::SQLite) {
      QVERIFY((*holder)->Exec(u"ROLLBACK"_s));
      holder->reset();
      return;
    }
    QString error;
    QVERIFY2(m_backends.Pg()->Resume(&error), qPrintable(error));
  }

  static QString AwayReason(const TStoreLocation& location) {
    return location.kind == TStoreKind::SQLite ? u"database is locked"_s : QString();
  }

 private Q_SLOTS:
  // Events recorded while the store is away wait and are written when it is back; the log
  // hears of each change once, however often the store is tried meanwhile.
  void AStoreThatGoesAwayComesBack_data() { AddBackends(); }
  void AStoreThatGoesAwayComesBack() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TPlayerStore store(location, Fast());
    TNotices notices(store);
    store.RecordPlayerList(NumberedList(0));
    QVERIFY(store.Flush(kWaitMs));

    std::unique_ptr<TPeek> holder;
    GoAway(location, &holder);
    for (int n = 1; n <= 5; ++n) store.RecordPlayerList(NumberedList(n));
    QTRY_COMPARE_WITH_TIMEOUT(notices.Lines().size(), 1, kWaitMs);
    QVERIFY2(notices.Lines()[0].startsWith(TPlayerStore::UnavailableText({})),
             qPrintable(notices.Lines()[0]));
    if (!AwayReason(location).isEmpty())
      QCOMPARE(notices.Lines()[0], TPlayerStore::UnavailableText(AwayReason(location)));
    // A query meanwhile is answered with the reason, not left waiting.
    QString error;
    if (location.kind == TStoreKind::PostgreSQL) {
      QVERIFY(!Search(store, u"Player"_s, &error));
      QVERIFY(!error.isEmpty());
    }
    // Several retries later, still one notice, and nothing lost.
    QTest::qWait(600);
    QCOMPARE(notices.Lines().size(), 1);
    QCOMPARE(store.PendingEvents(), 5);

    ComeBack(location, &holder);
    QTRY_COMPARE_WITH_TIMEOUT(notices.Lines().size(), 2, kWaitMs);
    QCOMPARE(notices.Lines()[1], u"The player store is back"_s);
    QVERIFY(store.Flush(kWaitMs));
    QCOMPARE(TPeek(location).Value(u"SELECT COUNT(*) FROM players"_s),
             QString::number(6 * kPlayersPerList));
    QCOMPARE(notices.Lines().size(), 2);
  }

  // Past its bound the queue lets the oldest events go and says how many.
  void PastTheBoundTheOldestGo_data() { AddBackends(); }
  void PastTheBoundTheOldestGo() {
    QFETCH(QString, backend);
    const TStoreLocation location = m_backends.NewStoreOrFail(backend);
    TStoreOptions options = Fast();
    options.queueBound = 4;
    TPlayerStore store(location, options);
    TNotices notices(store);
    QVERIFY(Search(store, {}));  // open, with its schema

    std::unique_ptr<TPeek> holder;
    GoAway(location, &holder);
    for (int n = 0; n < 7; ++n) store.RecordPlayerList(NumberedList(n, 1));
    QTRY_VERIFY_WITH_TIMEOUT(DroppedCount(notices.Lines()) == 3, kWaitMs);
    QCOMPARE(notices.Lines()
                 .filter(u"events waiting for the player store were dropped, the "
                         u"oldest first (at most 4 wait)"_s)
                 .size(),
             notices.Lines().size() - 1);
    ComeBack(location, &holder);
    QVERIFY(store.Flush(kWaitMs));
    QCOMPARE(TPeek(location).Column(u"SELECT key_hash FROM players ORDER BY key_hash"_s),
             (QStringList{Key(3), Key(4), Key(5), Key(6)}));
  }

  // A writer killed at any moment leaves an intact file with every commit it reported.
  void AKilledWriterLeavesACommittedStore() {
    const TStoreLocation location = m_backends.NewStoreOrFail(u"sqlite"_s);
    QProcess writer;
    writer.start(QCoreApplication::applicationFilePath(), {u"--writer"_s, location.filePath});
    QVERIFY(writer.waitForStarted(kWaitMs));
    int committed = -1;
    QByteArray pending;
    QDeadlineTimer deadline(kWaitMs * 3);
    while (committed < 30 && !deadline.hasExpired() && writer.state() == QProcess::Running) {
      writer.waitForReadyRead(100);
      pending += writer.readAllStandardOutput();
      qsizetype end = 0;
      while ((end = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(end);
        pending.remove(0, end + 1);
        if (line.startsWith("committed ")) committed = line.mid(10).toInt();
      }
    }
    QVERIFY2(committed >= 30, writer.readAllStandardError().constData());
    writer.kill();  // SIGKILL: no clean-up of any kind
    QVERIFY(writer.waitForFinished(kWaitMs));
    // What it reported after the last read was committed too; the reports read are a floor.
    pending += writer.readAllStandardOutput();
    for (const QByteArray& line : pending.split('\n'))
      if (line.startsWith("committed ")) committed = line.mid(10).toInt();

    TPeek peek(location);
    QCOMPARE(peek.Value(u"PRAGMA integrity_check"_s), u"ok"_s);
    const int stored = peek.Value(u"SELECT COUNT(*) FROM players"_s).toInt();
    QVERIFY2(stored >= (committed + 1) * kPlayersPerList, qPrintable(QString::number(stored)));
    // Whole lists only: a transaction is all or nothing.
    QCOMPARE(stored % kPlayersPerList, 0);
    QCOMPARE(peek.Value(u"SELECT last_name FROM players WHERE key_hash = '%1'"_s.arg(
                 Key(committed * kPlayersPerList + kPlayersPerList - 1))),
             u"Player 63 of list %1"_s.arg(committed));
  }

  // A store that cannot be made is reported, its events wait, and queries say why.
  void AnUnwritableLocationIsReported_data() {
    QTest::addColumn<QString>("file");    // made as a plain file, relative to a new folder
    QTest::addColumn<QString>("folder");  // made as a folder
    QTest::addColumn<QString>("store");
    QTest::addColumn<QString>("reason");  // %1: the new folder
    QTest::newRow("folder is a file") << u"blocker"_s << QString() << u"blocker/korvane.db"_s
                                      << u"Unable to create the folder %1/blocker"_s;
    QTest::newRow("file is a folder")
        << QString() << u"korvane.db"_s << u"korvane.db"_s << u"%1/korvane.db is a folder"_s;
  }
  void AnUnwritableLocationIsReported() {
    QFETCH(QString, file);
    QFETCH(QString, folder);
    QFETCH(QString, store);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QDir root(dir.path());
    if (!file.isEmpty()) {
      QFile blocker(root.filePath(file));
      QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    if (!folder.isEmpty()) QVERIFY(root.mkpath(folder));
    TStoreLocation location;
    location.filePath = root.filePath(store);
    const QString expected = reason.arg(dir.path());

    TPlayerStore players(location, Fast());
    TNotices notices(players);
    players.RecordPlayerList(NumberedList(0));
    QString error;
    QVERIFY(!Search(players, {}, &error));
    QCOMPARE(error, expected);
    QVERIFY(!players.Flush(kWaitMs));
    QCOMPARE(players.PendingEvents(), 1);
    QCOMPARE(notices.Lines(), QStringList{TPlayerStore::UnavailableText(expected)});
  }

  // A full store (here: SQLite's page limit, which a test can reach without privileges, as a
  // full disk would be reached) keeps the events in memory until room is made.
  void AFullStoreKeepsTheEventsUntilThereIsRoom() {
    const TStoreLocation location = m_backends.NewStoreOrFail(u"sqlite"_s);
    {
      TPlayerStore store(location, Fast());
      QVERIFY(Search(store, {}));
    }
    TPeek peek(location);
    QVERIFY(peek.Exec(u"CREATE TABLE filler (b BLOB)"_s));
    QVERIFY(
        peek.Exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                  u"WHERE i < 300) INSERT INTO filler SELECT zeroblob(4000) FROM n"_s));
    const int pages = peek.Value(u"PRAGMA page_count"_s).toInt();
    QVERIFY(pages > 300);

    TStoreOptions options = Fast();
    options.sqliteMaxPageCount = pages;
    TPlayerStore store(location, options);
    TNotices notices(store);
    for (int n = 0; n < 5; ++n) store.RecordPlayerList(NumberedList(n));
    QTRY_COMPARE_WITH_TIMEOUT(notices.Lines().size(), 1, kWaitMs);
    QCOMPARE(notices.Lines()[0], TPlayerStore::UnavailableText(u"database or disk is full"_s));
    QCOMPARE(store.PendingEvents(), 5);

    QVERIFY(peek.Exec(u"DELETE FROM filler"_s));
    QTRY_COMPARE_WITH_TIMEOUT(notices.Lines().size(), 2, kWaitMs);
    QCOMPARE(notices.Lines()[1], TPlayerStore::BackText());
    QVERIFY(store.Flush(kWaitMs));
    QCOMPARE(peek.Value(u"SELECT COUNT(*) FROM players"_s), QString::number(5 * kPlayersPerList));
    QCOMPARE(peek.Value(u"PRAGMA page_count"_s).toInt(), pages);
  }
};

int main(int argc, char* argv[]) {
  if (argc == 3 && qstrcmp(argv[1], "--writer") == 0) {
    QCoreApplication application(argc, argv);
    return RunWriter(QString::fromLocal8Bit(argv[2]));
  }
  QCoreApplication application(argc, argv);
  TStoreFaultsTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}

#include "tst_storefaults.moc"
