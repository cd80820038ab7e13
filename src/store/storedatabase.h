#pragma once

#include "store/storelocation.h"
#include "store/storerecords.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct TStoreOptions {
  int queueBound = 2000;  // events held in memory while the store cannot take them
  int retryFirstMs = 500;
  int retryMaxMs = 30000;
  int sessionGapSeconds = 300;    // sightings closer than this on one server are one session
  int busyTimeoutMs = 5000;       // SQLite: how long a write waits for another writer
  int connectTimeoutSeconds = 5;  // PostgreSQL
  int batchEvents = 256;          // events per transaction
  int sqliteMaxPageCount = 0;     // SQLite's max_page_count; 0 leaves SQLite's own limit
};

inline constexpr int kDefaultSearchLimit = 500;

// One connection to the player store, used from one thread. Every method either does all of
// its work or reports why not; nothing here retries. TPlayerStore runs it on its own thread.
class TStoreDatabase {
 public:
  explicit TStoreDatabase(const TStoreLocation& location, const TStoreOptions& options = {});
  ~TStoreDatabase();
  TStoreDatabase(const TStoreDatabase&) = delete;
  TStoreDatabase& operator=(const TStoreDatabase&) = delete;

  // Connects, makes an SQLite file and its folder private, and migrates the schema. A store
  // of a newer schema opens read-only: true, with ReadOnlyReason() set.
  bool Open(QString* error);
  bool IsOpen() const;
  bool ReadOnly() const { return !m_readOnlyReason.isEmpty(); }
  QString ReadOnlyReason() const { return m_readOnlyReason; }
  int SchemaVersion() const { return m_version; }

  // Writes the events in one transaction. Writing an event again changes nothing.
  bool Write(const QList<TStoreEvent>& events, QString* error);

  // Players whose name holds `text` (case-insensitive), whose key hash or an address of whom
  // begins with it; the most recently seen first. An empty text gives the latest players.
  std::optional<QList<TPlayerSummary>> Search(const QString& text, int limit, QString* error);
  std::optional<TPlayerDetails> Details(const QString& keyHash, QString* error);
  // Entries at or after `since` (all when null), of `server` when it is not empty.
  std::optional<QList<TAuditEntry>> Audit(const QDateTime& since, const QString& server,
                                          QString* error);
  std::optional<QList<TBanLedgerEntry>> Ledger(const QString& keyHash, QString* error);

 private:
  struct TStatements;
  struct TSearches;
  bool Migrate(QString* error);
  bool Begin(QString* error);
  void Rollback();
  bool WriteSightings(const QList<TStoreEvent>& events, QString* error);
  bool WriteOther(const TStoreEvent& event, QString* error);
  bool MergeSession(const QString& keyHash, const QString& server, qint64 at, QString* error);

  TStoreLocation m_location;
  TStoreOptions m_options;
  QString m_connectionName;
  std::unique_ptr<TStatements> m_statements;
  std::unique_ptr<TSearches> m_searches;
  QString m_readOnlyReason;
  int m_version = 0;
};
