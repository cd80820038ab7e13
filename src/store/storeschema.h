#pragma once

#include "store/storelocation.h"

#include <QStringList>
#include <QVariantList>

// The player store's schema, the same on SQLite and PostgreSQL. store_version holds one row
// with the version the store was last migrated to; a program opens a store whose version is
// newer than kStoreSchemaVersion read-only.
//
// Times are milliseconds since 1970 UTC in BIGINT columns. Names are searched through
// name_folded (the name case-folded by the program), so a fragment matches the same way on
// both databases. Rows that two writers may both add are keyed by what makes them the same
// (the player's key hash and the name, the address, the server; an audit or ledger entry by
// the id its writer gave it), so a second write of the same event changes nothing.
inline constexpr int kStoreSchemaVersion = 2;

// The statements that take a store from version `version - 1` to `version` (1 ... current).
QStringList StoreMigration(int version);

// The statements the store runs, spelled once, so a benchmark can run the very same ones
// through another interface. Positional placeholders (?) in the order the comments give.
enum class TStoreSql {
  UpsertPlayer,   // key, first seen, last seen, name, address
  UpsertName,     // key, name, folded name, first seen, last seen
  UpsertAddress,  // key, address, first seen, last seen
  UpsertServer,   // key, server, first seen, last seen
  NearSessions,   // key, server, earliest end, latest start -> started, ended
  InsertSession,  // key, server, started, ended
  UpdateSession,  // new started, new ended, key, server, old started
  DeleteSession,  // key, server, started
  Search,         // name pattern (folded, escaped with !), hash from, hash to (SQLite) or
                  // hash pattern (PostgreSQL), address from/to or pattern, limit
  Recent,         // limit
};

QString StoreSql(TStoreSql statement, TStoreKind kind);

// The values of TStoreSql::Search for a search text.
QVariantList SearchBindings(const QString& text, int limit, TStoreKind kind);
