#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

#include <signal.h>
#include <sys/types.h>

#include <optional>

// The throwaway Secret Service a keyring test runs in: tests/support/keyring-session.sh starts
// the test program inside it (CTest does, through add_korvane_test's KEYRING modes).
namespace KeyringSession {

using namespace Qt::StringLiterals;

// unlocked, locked, noprovider or nobus; empty outside a session.
inline QString Mode() {
  return qEnvironmentVariable("KORVANE_TEST_KEYRING");
}

// The keyring daemon of an unlocked or locked session.
inline pid_t DaemonPid() {
  return pid_t(qEnvironmentVariableIntValue("KORVANE_TEST_KEYRING_PID"));
}

// A daemon stopped with SIGSTOP keeps its name on the bus and never answers.
inline bool Stop() {
  return DaemonPid() > 0 && ::kill(DaemonPid(), SIGSTOP) == 0;
}
inline bool Continue() {
  return DaemonPid() > 0 && ::kill(DaemonPid(), SIGCONT) == 0;
}

// Runs a tool of the session to its end (bounded); its standard output, or nothing when it
// failed.
inline std::optional<QByteArray> Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(10000)) {
    process.kill();
    process.waitForFinished(1000);
    return std::nullopt;
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
  return process.readAllStandardOutput();
}

// The attributes QtKeychain's Secret Service backend gives an entry: the key as "user", the
// service as "server".
inline QStringList Attributes(const QString& secretId) {
  return {u"user"_s, secretId, u"server"_s, u"korvane"_s};
}

// What `secret-tool lookup` finds for a secret id.
inline std::optional<QString> Lookup(const QString& secretId) {
  const std::optional<QByteArray> out =
      Run(u"secret-tool"_s, QStringList{u"lookup"_s} + Attributes(secretId));
  if (!out) return std::nullopt;
  return QString::fromUtf8(*out);
}

// `secret-tool search` of an entry: its label, attributes and dates, one per line.
inline QString Describe(const QString& secretId) {
  return QString::fromUtf8(
      Run(u"secret-tool"_s, QStringList{u"search"_s, u"--all"_s} + Attributes(secretId))
          .value_or(QByteArray()));
}

// Deletes an entry as a person does in a keyring manager.
inline bool Clear(const QString& secretId) {
  return Run(u"secret-tool"_s, QStringList{u"clear"_s} + Attributes(secretId)).has_value();
}

// Locks the login keyring, as a screen lock does; unlocking would need a person.
inline bool Lock() {
  return Run(u"dbus-send"_s,
             {u"--session"_s, u"--print-reply"_s, u"--dest=org.freedesktop.secrets"_s,
              u"/org/freedesktop/secrets"_s, u"org.freedesktop.Secret.Service.Lock"_s,
              u"array:objpath:/org/freedesktop/secrets/collection/login"_s})
      .has_value();
}

}  // namespace KeyringSession
