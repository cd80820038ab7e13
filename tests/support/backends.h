#pragma once

#include "store/storelocation.h"
#include "support/pgserver.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// The location as korvane-cli's --store, korvane-watch's and [Store] Url take it.
QString StoreText(const TStoreLocation& location);

// The column every test of both databases takes: "backend", a row for SQLite and one for
// PostgreSQL.
void AddBackends();

// New, empty stores on either database: SQLite files in a temporary folder, PostgreSQL
// databases on a server of the tests' own, started on first use.
class TBackends {
 public:
  // An empty location, with a warning, when PostgreSQL could not be had.
  TStoreLocation NewStore(const QString& backend);
  // The same, but without PostgreSQL the test process fails at once: a case of both databases
  // proves nothing on one.
  TStoreLocation NewStoreOrFail(const QString& backend);
  TPgServer* Pg() { return m_pg.get(); }
  QString Folder() const { return m_files.path(); }

 private:
  QTemporaryDir m_files;
  int m_count = 0;
  std::unique_ptr<TPgServer> m_pg;
  QString m_pgError;
};
