/*
 * Gives tests of both databases their rows, fresh stores and the text form of a store's location.
 * For SQLite, NewStore() makes up a path and creates nothing; for PostgreSQL it creates a database
 * on one server, started at the first request and then kept.
 */
#include "support/backends.h"

#include <QDir>
#include <QTest>

using namespace Qt::StringLiterals;

QString StoreText(const TStoreLocation& location) {
  if (location.kind == TStoreKind::SQLite) return location.filePath;
  return u"postgresql://%1@%2:%3/%4?sslmode=disable"_s.arg(location.user, location.host)
      .arg(location.port)
      .arg(location.database);
}

void AddBackends() {
  QTest::addColumn<QString>("backend");
  QTest::newRow("sqlite") << u"sqlite"_s;
  QTest::newRow("postgresql") << u"postgresql"_s;
}

TStoreLocation TBackends::NewStore(const QString& backend) {
  if (backend == u"sqlite"_s) {
    TStoreLocation location;
    // The count names a folder for each store: s1/korvane.db, then s2/korvane.db.
    location.filePath = QDir(m_files.path()).filePath(u"s%1/korvane.db"_s.arg(++m_count));
    return location;
  }
  // The first failure stands: the tests that follow fail at once instead of each waiting.
  QString error;
  if (!m_pg) {
    m_pg = std::make_unique<TPgServer>();
    if (!m_pg->Start(&error)) m_pgError = error;
  }
  TStoreLocation location;
  // A failure here is kept too, so later PostgreSQL requests return empty without asking the
  // server again.
  if (m_pgError.isEmpty() && !m_pg->NewDatabase(&location, &error)) m_pgError = error;
  if (!m_pgError.isEmpty()) {
    qWarning("PostgreSQL: %s", qPrintable(m_pgError));
    return {};
  }
  return location;
}

TStoreLocation TBackends::NewStoreOrFail(const QString& backend) {
  const TStoreLocation location = NewStore(backend);
  if (location.kind == TStoreKind::PostgreSQL && location.database.isEmpty())
    qFatal("no PostgreSQL server for the tests");
  return location;
}
