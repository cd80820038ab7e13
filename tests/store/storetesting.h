#pragma once

#include "store/playerstore.h"
#include "store/storedatabase.h"
#include "store/storelocation.h"
#include "support/backends.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;

// What the store tests share beyond the backends (support/backends.h): a connection of the
// test's own to look inside a store, and bounded waits for the store's answers.

inline constexpr int kWaitMs = 20000;

// A key hash made of a number: 32 hex digits.
inline QString Key(int n) {
  return QString::number(n, 16).rightJustified(32, u'0');
}

// Retries that come soon, so a test sees a store come back in well under a second.
inline TStoreOptions FastRetries() {
  TStoreOptions options;
  options.retryFirstMs = 50;
  options.retryMaxMs = 200;
  return options;
}

inline QDateTime At(int minute, int second = 0) {
  return QDateTime(QDate(2024, 5, 1), QTime(20, 0), Qt::UTC).addSecs(minute * 60 + second);
}

inline TPlayerListSeen List(const QString& server, const QDateTime& at,
                            const QList<TSeenPlayer>& players) {
  return {server, at, players};
}

// Readable failures.
inline char* toString(const TSeenValue& value) {
  return QTest::toString(u"%1 %2..%3"_s.arg(value.value, value.firstSeen.toString(Qt::ISODate),
                                            value.lastSeen.toString(Qt::ISODate)));
}
inline char* toString(const TPlayerSession& session) {
  return QTest::toString(u"%1 %2..%3"_s.arg(session.server, session.started.toString(Qt::ISODate),
                                            session.ended.toString(Qt::ISODate)));
}
inline char* toString(const TPlayerSummary& player) {
  return QTest::toString(u"%1 %2 %3 %4..%5"_s.arg(
      player.keyHash, player.lastName, player.lastAddress, player.firstSeen.toString(Qt::ISODate),
      player.lastSeen.toString(Qt::ISODate)));
}
inline char* toString(const TAuditEntry& entry) {
  return QTest::toString(u"%1 %2 %3 %4 [%5] %6 %7 [%8]"_s.arg(
      entry.id, entry.at.toString(Qt::ISODate), entry.server, entry.operatorName, entry.command,
      entry.targetHash, entry.targetName, entry.result));
}
inline char* toString(const TBanLedgerEntry& entry) {
  return QTest::toString(u"%1 %2 %3 %4 [%5] %6 %7 closed %8 by %9"_s.arg(
      entry.ban.id, entry.ban.keyHash, entry.ban.server, entry.ban.kind, entry.ban.reason,
      entry.ban.operatorName, entry.ban.at.toString(Qt::ISODate),
      entry.closedAt.toString(Qt::ISODate), entry.closedBy));
}

// The store as the test sees it, through a connection of its own.
class TPeek {
 public:
  explicit TPeek(const TStoreLocation& location) : m_name(u"peek-%1"_s.arg(++Counter())) {
    QSqlDatabase db = QSqlDatabase::addDatabase(
        location.kind == TStoreKind::SQLite ? u"QSQLITE"_s : u"QPSQL"_s, m_name);
    if (location.kind == TStoreKind::SQLite) {
      db.setDatabaseName(location.filePath);
    } else {
      db.setHostName(location.host);
      db.setPort(location.port);
      db.setUserName(location.user);
      db.setDatabaseName(location.database);
      db.setConnectOptions(u"sslmode=disable"_s);
    }
    if (!db.open()) qWarning("peek: %s", qPrintable(db.lastError().text()));
  }
  ~TPeek() {
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
  }
  QSqlDatabase Db() const { return QSqlDatabase::database(m_name, false); }

  // The first column of every row; "error: ..." when the statement fails.
  QStringList Column(const QString& sql) const {
    QSqlQuery query(Db());
    if (!query.exec(sql)) return {u"error: "_s + query.lastError().text()};
    QStringList values;
    while (query.next()) values << query.value(0).toString();
    return values;
  }
  QString Value(const QString& sql) const { return Column(sql).value(0); }
  bool Exec(const QString& sql) const {
    QSqlQuery query(Db());
    if (query.exec(sql)) return true;
    qWarning("peek: %s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    return false;
  }

 private:
  static int& Counter() {
    static int counter = 0;
    return counter;
  }
  QString m_name;
};

// The test's own hand on a store: a connection as korvane-cli has one, and a look inside.
class TStoreHand {
 public:
  explicit TStoreHand(const TStoreLocation& location) : m_database(location) {
    QString error;
    if (!m_database.Open(&error)) qWarning("store: %s", qPrintable(error));
    m_peek = std::make_unique<TPeek>(location);  // once the store's file is there
  }
  TStoreDatabase& Database() { return m_database; }
  QStringList Column(const QString& sql) const { return m_peek->Column(sql); }
  bool Exec(const QString& sql) const { return m_peek->Exec(sql); }

 protected:
  TStoreDatabase m_database;
  std::unique_ptr<TPeek> m_peek;
};

// Collects the store's notices.
class TNotices {
 public:
  explicit TNotices(TPlayerStore& store) {
    QObject::connect(&store, &TPlayerStore::Notice, &store,
                     [this](const QString& text) { m_lines << text; });
  }
  const QStringList& Lines() const { return m_lines; }
  int Count(const QString& start) const {
    int count = 0;
    for (const QString& line : m_lines) count += line.startsWith(start) ? 1 : 0;
    return count;
  }

 private:
  QStringList m_lines;
};

// Runs a query through the store and waits for its answer; empty on failure or time-out, with
// the reason in *error. `ask` starts the query with the context and callback it is given.
template <typename T>
std::optional<T> Await(const std::function<void(QObject*, TStoreCallback<T>)>& ask,
                       QString* error = nullptr) {
  std::optional<T> answer;
  QString failure;
  bool done = false;
  QObject context;
  ask(&context, [&](TStoreResult<T> result) {
    answer = std::move(result.value);
    failure = result.error;
    done = true;
  });
  QDeadlineTimer deadline(kWaitMs);
  while (!done && !deadline.hasExpired()) QTest::qWait(5);
  if (!done) failure = u"no answer within %1 ms"_s.arg(kWaitMs);
  if (error) *error = failure;
  return answer;
}

inline std::optional<TPlayerDetails> Details(TPlayerStore& store, const QString& key,
                                             QString* error = nullptr) {
  return Await<TPlayerDetails>(
      [&](QObject* context, TStoreCallback<TPlayerDetails> done) {
        store.Ask(context, &TStoreDatabase::Details, key, std::move(done));
      },
      error);
}

inline std::optional<QList<TPlayerSummary>> Search(TPlayerStore& store, const QString& text,
                                                   QString* error = nullptr) {
  return Await<QList<TPlayerSummary>>(
      [&](QObject* context, TStoreCallback<QList<TPlayerSummary>> done) {
        store.Ask(context, &TStoreDatabase::Search, text, kDefaultSearchLimit, std::move(done));
      },
      error);
}

inline QStringList Keys(const QList<TPlayerSummary>& players) {
  QStringList keys;
  for (const TPlayerSummary& player : players) keys << player.keyHash;
  return keys;
}

inline QStringList Values(const QList<TSeenValue>& values) {
  QStringList texts;
  for (const TSeenValue& value : values) texts << value.value;
  return texts;
}
