#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

using namespace Qt::StringLiterals;

// What the store keeps of players: sightings, the audit of commands sent, the ban ledger,
// and what searches answer. Plain values, so the store knows no feature and any caller fills them.

// One row of a player list as the server gave it.
struct TSeenPlayer {
  QString keyHash;  // rows without one (bots, players still joining) are not recorded
  QString name;
  QString address;  // "ip:port" as listed; the store keeps the address without the port
};

// A player list received from a server: a refresh, a resync or a background poll alike.
struct TPlayerListSeen {
  QString server;  // "host:port" as the program connected to it
  QDateTime at;    // when the list arrived
  QList<TSeenPlayer> players;
};

// A command sent on a user's behalf.
struct TAuditEntry {
  QString id;  // unique per entry (RecordAudit fills it when empty), so a retry is stored once
  QDateTime at;
  QString server;
  QString operatorName;
  QString command;
  QString targetHash;  // empty when the command names no player
  QString targetName;
  QString result;  // the reply, or "not sent"

  friend bool operator==(const TAuditEntry&, const TAuditEntry&) = default;
};

// A ban made through the program.
struct TBanRecord {
  QString id;  // unique per ban (RecordBan fills it when empty)
  QString keyHash;
  QString server;
  QString kind;
  QString reason;  // empty when the ban came from a button
  QString operatorName;
  QDateTime at;

  friend bool operator==(const TBanRecord&, const TBanRecord&) = default;
};

// An unban (keyHash set) or a clear of the whole list (keyHash empty): closes the open bans
// of that server made before `at`.
struct TBanClose {
  QString server;
  QString keyHash;
  QString operatorName;
  QDateTime at;
};

// A ban as the ledger has it; closedAt is null while the ban is open.
struct TBanLedgerEntry {
  TBanRecord ban;
  QDateTime closedAt;
  QString closedBy;

  friend bool operator==(const TBanLedgerEntry&, const TBanLedgerEntry&) = default;
};

// One search hit.
struct TPlayerSummary {
  QString keyHash;
  QString lastName;
  QString lastAddress;
  QDateTime firstSeen;
  QDateTime lastSeen;

  friend bool operator==(const TPlayerSummary&, const TPlayerSummary&) = default;
};

// A name, an address or a server of a player, with when it was first and last seen.
struct TSeenValue {
  QString value;
  QDateTime firstSeen;
  QDateTime lastSeen;

  friend bool operator==(const TSeenValue&, const TSeenValue&) = default;
};

// Consecutive sightings of a player on one server.
struct TPlayerSession {
  QString server;
  QDateTime started;
  QDateTime ended;

  friend bool operator==(const TPlayerSession&, const TPlayerSession&) = default;
};

// Everything the store knows of one key hash; `found` is false for a key it never saw.
struct TPlayerDetails {
  bool found = false;
  TPlayerSummary summary;
  QList<TSeenValue> names;         // newest first
  QList<TSeenValue> addresses;     // newest first
  QList<TSeenValue> servers;       // newest first
  QList<TPlayerSession> sessions;  // newest first
  QList<TAuditEntry> audit;        // oldest first
  QList<TBanLedgerEntry> ledger;   // oldest first
};

// One queued write.
using TStoreEvent = std::variant<TPlayerListSeen, TAuditEntry, TBanRecord, TBanClose>;

// "1.2.3.4:16567" -> "1.2.3.4", "[::1]:16567" -> "::1"; an address without a port as it is.
QString AddressWithoutPort(const QString& address);

// 32 hex digits, as the servers list key hashes.
bool IsKeyHash(const QString& text);
