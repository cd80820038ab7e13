/*
 * Runs a throwaway PostgreSQL server by driving its own tools as child processes. Start() makes
 * the folder, password and cluster, settles on a port and ends in Resume(); after that, Stop() and
 * Resume() take the same cluster down and up with its data kept. NewDatabase() and CreateLogin()
 * send their SQL through AsSuperuser(), while Psql() runs statements as a chosen login. These rely
 * on the port and password that Start() sets, so it must succeed first.
 */
#include "support/pgserver.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {
// Longer than the 60 seconds pg_ctl is told to wait, so pg_ctl gives up first and its own message
// reaches the caller.
constexpr int kCommandTimeoutMs = 120000;
constexpr int kPortTries = 5;

// Port 0 lets the system choose. The probe closes on return, so the port is free for the server
// but no longer reserved; 0 means none was found.
int FreePort() {
  QTcpServer probe;
  if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
  return probe.serverPort();
}
}  // namespace

TPgServer::TPgServer() : m_root(QDir(QDir::tempPath()).filePath(u"korvane-pg-XXXXXX"_s)) {
  m_binFolder = qEnvironmentVariable("KORVANE_PG_BINDIR", u"/usr/lib/postgresql/15/bin"_s);
}

// Runs before the members go, so the server has stopped when its temporary folder is removed. The
// immediate mode skips the final checkpoint, which data about to be deleted does not need.
TPgServer::~TPgServer() {
  if (!m_running) return;
  QString ignored;
  Run(Bin(u"pg_ctl"_s),
      {u"-D"_s, m_folder + u"/data"_s, u"-m"_s, u"immediate"_s, u"-w"_s, u"stop"_s}, &ignored);
}

QString TPgServer::Bin(const QString& name) const {
  return QDir(m_binFolder).filePath(name);
}

bool TPgServer::Run(const QString& program, const QStringList& arguments, QString* error) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(u"LC_ALL"_s, u"C"_s);
  process.setProcessEnvironment(environment);
  // The user the child may switch to owns this folder, but might not be able to enter the test's
  // current one.
  process.setWorkingDirectory(m_folder);
  if (m_dropPrivileges) {
    const uid_t uid = m_uid;
    const gid_t gid = m_gid;
    process.setChildProcessModifier([uid, gid] {
      // Runs in the child before the program starts. The user goes last: once root is given up,
      // changing the groups would be refused. A failure ends the child with 126, which is reported
      // as a failed program.
      if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
    });
  }
  process.start();
  if (!process.waitForFinished(kCommandTimeoutMs)) {
    process.kill();
    process.waitForFinished(5000);
    *error = u"%1 did not finish: %2"_s.arg(program, process.errorString());
    return false;
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    *error = u"%1 failed (%2): %3"_s.arg(program)
                 .arg(process.exitCode())
                 .arg(QString::fromLocal8Bit(process.readAll()).trimmed());
    return false;
  }
  return true;
}

bool TPgServer::Start(QString* error) {
  if (!QFile::exists(Bin(u"initdb"_s))) {
    *error = u"No PostgreSQL 15 in %1 (scripts/deps.sh installs postgresql-15)"_s.arg(m_binFolder);
    return false;
  }
  if (!m_root.isValid()) {
    *error = u"Unable to make a temporary folder: "_s + m_root.errorString();
    return false;
  }
  m_folder = QDir(m_root.path()).filePath(u"pg"_s);
  if (!QDir().mkpath(m_folder)) {
    *error = u"Unable to create "_s + m_folder;
    return false;
  }
  // Base 36 gives only digits and lower-case letters, so CreateLogin() can put the password
  // between SQL quotes as it is.
  m_password = u"pw-%1"_s.arg(QRandomGenerator::global()->generate64(), 0, 36);
  const QString passwordFile = QDir(m_folder).filePath(u"password"_s);
  QFile file(passwordFile);
  if (!file.open(QIODevice::WriteOnly) || file.write(m_password.toUtf8() + '\n') < 0) {
    *error = u"Unable to write "_s + passwordFile;
    return false;
  }
  file.close();
  // PostgreSQL refuses to run as root, so its tools run as an unprivileged user then.
  if (geteuid() == 0) {
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) {
      *error = u"Running as root, and there is no user \"nobody\" to run PostgreSQL as"_s;
      return false;
    }
    m_dropPrivileges = true;
    m_uid = nobody->pw_uid;
    m_gid = nobody->pw_gid;
    // Others may pass through the temporary folder to the server's own, and nothing more.
    QFile::setPermissions(m_root.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                             QFile::ExeGroup | QFile::ExeOther);
    // That user must read the password file and create the data folder beside it.
    for (const QString& path : {m_folder, passwordFile}) {
      if (chown(QFile::encodeName(path).constData(), m_uid, m_gid) != 0) {
        *error = u"Unable to give %1 to nobody"_s.arg(path);
        return false;
      }
    }
  }
  const QString data = QDir(m_folder).filePath(u"data"_s);
  if (!Run(Bin(u"initdb"_s),
           {u"-D"_s, data, u"-U"_s, User(), u"--pwfile"_s, passwordFile, u"--auth-host"_s,
            u"scram-sha-256"_s, u"--auth-local"_s, u"scram-sha-256"_s, u"-E"_s, u"UTF8"_s,
            u"--locale"_s, u"C"_s, u"--no-sync"_s, u"--no-instructions"_s},
           error))
    return false;
  QFile config(QDir(data).filePath(u"postgresql.conf"_s));
  if (!config.open(QIODevice::Append)) {
    *error = u"Unable to write "_s + config.fileName();
    return false;
  }
  // Loopback only, no Unix socket (its usual folder is the system's), and no waiting for the
  // disk: the data is thrown away.
  config.write(
      u"\nlisten_addresses = '127.0.0.1'\nunix_socket_directories = ''\n"
      u"fsync = off\nsynchronous_commit = off\nfull_page_writes = off\n"_s.toUtf8());
  config.close();
  // Set for the whole test process: AsSuperuser() gives no password, and the PostgreSQL client
  // library takes it from here.
  qputenv("PGPASSWORD", m_password.toUtf8());
  // The free port is a guess: a test running beside this one may take it before the server
  // binds it. Then another is tried (the last "port =" of the file counts).
  for (int attempt = 1;; ++attempt) {
    m_port = FreePort();
    if (!config.open(QIODevice::Append)) {
      *error = u"Unable to write "_s + config.fileName();
      return false;
    }
    config.write(u"port = %1\n"_s.arg(m_port).toUtf8());
    config.close();
    if (Resume(error)) return true;
    QFile log(QDir(m_folder).filePath(u"server.log"_s));
    const bool portTaken =
        log.open(QIODevice::ReadOnly) && log.readAll().contains("could not bind IPv4 address");
    // Without that message in the log another port would not help, so the tries end at once, as
    // they do after the fifth. The error is the one from the last Resume().
    if (!portTaken || attempt == kPortTries) return false;
  }
}

// With -w, pg_ctl returns once the server is ready, so callers can connect straight away. The port
// is read from the configuration and stays the same after a Stop().
bool TPgServer::Resume(QString* error) {
  const QString data = QDir(m_folder).filePath(u"data"_s);
  if (!Run(Bin(u"pg_ctl"_s),
           {u"-D"_s, data, u"-l"_s, QDir(m_folder).filePath(u"server.log"_s), u"-w"_s, u"-t"_s,
            u"60"_s, u"start"_s},
           error))
    return false;
  m_running = true;
  return true;
}

// The fast mode disconnects clients, rolls back their open transactions and writes the data out
// for a later Resume(). If it fails, the server still counts as running and the destructor tries
// again.
bool TPgServer::Stop(QString* error) {
  if (!Run(Bin(u"pg_ctl"_s),
           {u"-D"_s, QDir(m_folder).filePath(u"data"_s), u"-m"_s, u"fast"_s, u"-w"_s, u"-t"_s,
            u"60"_s, u"stop"_s},
           error))
    return false;
  m_running = false;
  return true;
}

bool TPgServer::AsSuperuser(const QString& sql, QString* error) {
  bool ok = false;
  {
    // The connection and query live in this inner block because removeDatabase() needs them gone.
    // The "postgres" database exists in a new cluster, so there is something to connect to before
    // the first CREATE DATABASE.
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QPSQL"_s, u"pgserver-admin"_s);
    db.setHostName(u"127.0.0.1"_s);
    db.setPort(m_port);
    db.setUserName(User());
    db.setDatabaseName(u"postgres"_s);
    ok = db.open();
    if (ok) {
      QSqlQuery query(db);
      ok = query.exec(sql);
      if (!ok) *error = query.lastError().text();
    } else {
      *error = db.lastError().text();
    }
    db.close();
  }
  QSqlDatabase::removeDatabase(u"pgserver-admin"_s);
  return ok;
}

bool TPgServer::NewDatabase(TStoreLocation* location, QString* error, const QString& owner) {
  // The number is used up even when creation fails. The caller's location is filled in only on
  // success.
  const QString name = u"korvane_%1"_s.arg(++m_databases);
  if (!AsSuperuser(u"CREATE DATABASE "_s + name +
                       (owner.isEmpty() ? QString() : u" OWNER \"%1\""_s.arg(owner)),
                   error))
    return false;
  location->kind = TStoreKind::PostgreSQL;
  location->user = owner.isEmpty() ? User() : owner;
  location->host = u"127.0.0.1"_s;
  location->port = m_port;
  location->database = name;
  location->sslMode = u"disable"_s;
  return true;
}

bool TPgServer::CreateLogin(const QString& login, const QString& attributes, QString* error) {
  // Quotes in the login are doubled, so a"b is written "a""b". Each login gets the server's one
  // password, which lets Psql() connect as whichever is named.
  return AsSuperuser(u"CREATE ROLE \"%1\" LOGIN PASSWORD '%2' %3"_s.arg(
                         QString(login).replace(u'"', u"\"\""_s), m_password, attributes),
                     error);
}

int TPgServer::Psql(const QString& login, const QString& database, const QString& sql,
                    QString* output) const {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(u"PGPASSWORD"_s, m_password);
  environment.insert(u"LC_ALL"_s, u"C"_s);
  environment.remove(u"PGUSER"_s);
  process.setProcessEnvironment(environment);
  process.setProcessChannelMode(QProcess::MergedChannels);
  // -X keeps the user's own psql settings out, and the verbose setting adds the SQLSTATE code to
  // errors, so a test can look for it.
  process.start(Bin(u"psql"_s),
                {u"-X"_s, u"-q"_s, u"-v"_s, u"ON_ERROR_STOP=1"_s, u"-v"_s, u"VERBOSITY=verbose"_s,
                 u"-h"_s, u"127.0.0.1"_s, u"-p"_s, QString::number(m_port), u"-U"_s, login, u"-d"_s,
                 database, u"-c"_s, sql});
  if (!process.waitForFinished(kCommandTimeoutMs) || process.exitStatus() != QProcess::NormalExit) {
    process.kill();
    process.waitForFinished(5000);
    // Kept apart from psql's own exit codes; the output is left as it was.
    return -1;
  }
  *output = QString::fromUtf8(process.readAll());
  return process.exitCode();
}
