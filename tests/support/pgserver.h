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
  // A new empty database, as a store location, owned by `owner` (its location's user) or by
  // the server's superuser.
  bool NewDatabase(TStoreLocation* location, QString* error, const QString& owner = {});
  // A login with the server's password and the role attributes given ("CREATEROLE"); made by
  // the superuser, the one thing a team's tests ask of it.
  bool CreateLogin(const QString& login, const QString& attributes, QString* error);
  // psql as `login` on the database: its exit code (0: done), standard output and error in
  // `output` (an error with its SQLSTATE: "ERROR:  42501: ..."); -1 when it did not run.
  int Psql(const QString& login, const QString& database, const QString& sql,
           QString* output) const;

 private:
  bool Run(const QString& program, const QStringList& arguments, QString* error);
  // A statement as the superuser, on its own database.
  bool AsSuperuser(const QString& sql, QString* error);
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
