#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// korvane-cli as a child process, run to its end. It never sees the user's own saved servers,
// password or store: the environment names none unless the run does.

struct TCliResult {
  int code = -1;  // -1: it did not start, or did not end in time and was killed; -2: it crashed
  QByteArray out;
  QByteArray err;
};

struct TCliRun {
  // Given as --store before the arguments, with KORVANE_STORE taken out of the environment;
  // when empty the test's KORVANE_STORE, if any, is passed on.
  QString store;
  std::optional<QString> password;      // KORVANE_PASSWORD; taken out of the environment when unset
  QByteArray input;                     // standard input, closed after it
  QString configHome;                   // XDG_CONFIG_HOME; a folder that does not exist when empty
  QString stdoutFile;                   // standard output goes there instead of being read
  QHash<QString, QString> environment;  // set as well (TZ, ...)
  QStringList unset;                    // taken out of the environment (PGPASSWORD, ...)
};

inline constexpr int kCliTimeoutMs = 30000;

TCliResult RunCli(const QStringList& args, const TCliRun& run = {});
// The same on the store `store` (a file or postgresql:// address, as --store takes it).
TCliResult RunCli(const QString& store, const QStringList& args, TCliRun run = {});

// korvane-cli's --json output, one object a line.
QList<QJsonObject> JsonLines(const QByteArray& out);

// Each of `runs` on the store file `store`, which must not come to be: a usage error (4), with
// nothing on standard output, and no store made.
void CheckUsageErrors(const QString& store, const QList<QStringList>& runs,
                      const TCliRun& run = {});

// A run with KORVANE_PASSWORD set.
TCliRun WithPassword(const QString& password);

// The program's path, for a test that runs it another way (on a terminal).
QString CliPath();
