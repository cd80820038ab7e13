#pragma once

#include "store/storelocation.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

using namespace Qt::StringLiterals;

// A PostgreSQL 15 server of the tests' own: initdb in a temporary folder and pg_ctl on a free
// loopback port, with password logins only. Run as root, the server runs as `nobody` (the
// server refuses root) in a folder of its own under the temporary folder, never inside the
// checkout, which may be closed to others. The password reaches libpq through PGPASSWORD,
// which Start() sets for this process.
class TPgServer {
 public:
  TPgServer();
  ~TPgServer();

  bool Start(QString* error);
  // Stops the server (fast shutdown: connections are cut) and starts it again on the same
  // port and data.
  bool Stop(QString* error);
  bool Resume(QString* error);

  int Port() const { return m_port; }
  QString User() const { return u"korvane"_s; }
  QString Password() const { return m_password; }
  // A new empty database, as a store location.
  bool NewDatabase(TStoreLocation* location, QString* error);

 private:
  bool Run(const QString& program, const QStringList& arguments, QString* error);
  QString Bin(const QString& name) const;

  QTemporaryDir m_root;
  QString m_folder;  // the server's own: data, log, password file
  QString m_binFolder;
  QString m_password;
  int m_port = 0;
  int m_databases = 0;
  bool m_running = false;
  // Set when running as root: the user the server runs as.
  bool m_dropPrivileges = false;
  unsigned m_uid = 0;
  unsigned m_gid = 0;
};
