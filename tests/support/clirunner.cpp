/*
 * Runs the command-line program as a child process in a controlled environment and returns its
 * exit code and output. The overload with a store puts it into its own copy of the run and calls
 * the other, which does the work; CheckUsageErrors() takes the same path for each argument list.
 */
#include "support/clirunner.h"

#include "cli/exitcodes.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

QString CliPath() {
  return QString::fromUtf8(KORVANE_CLI_PATH);
}

QList<QJsonObject> JsonLines(const QByteArray& out) {
  QList<QJsonObject> objects;
  // The newline that ends the output leaves an empty last piece, which is skipped. A line that is
  // not a JSON object still adds an empty object.
  for (const QByteArray& line : out.split('\n'))
    if (!line.isEmpty()) objects << QJsonDocument::fromJson(line).object();
  return objects;
}

void CheckUsageErrors(const QString& store, const QList<QStringList>& runs, const TCliRun& run) {
  for (const QStringList& args : runs) {
    const TCliResult result = RunCli(store, args, run);
    QCOMPARE(result.code, kExitUsage);
    QVERIFY(result.out.isEmpty());
  }
  QVERIFY(!QFileInfo::exists(store));
}

TCliRun WithPassword(const QString& password) {
  TCliRun run;
  run.password = password;
  return run;
}

TCliResult RunCli(const QString& store, const QStringList& args, TCliRun run) {
  run.store = store;
  return RunCli(args, run);
}

TCliResult RunCli(const QStringList& args, const TCliRun& run) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove(u"KORVANE_PASSWORD"_s);
  if (run.password) environment.insert(u"KORVANE_PASSWORD"_s, *run.password);
  if (!run.store.isEmpty()) environment.remove(u"KORVANE_STORE"_s);
  environment.insert(u"XDG_CONFIG_HOME"_s,
                     run.configHome.isEmpty() ? u"/nonexistent/korvane-test"_s : run.configHome);
  // The run's own variables come after the defaults and so replace them; the removals come last
  // and win over both.
  for (auto it = run.environment.cbegin(); it != run.environment.cend(); ++it)
    environment.insert(it.key(), it.value());
  for (const QString& name : run.unset) environment.remove(name);
  process.setProcessEnvironment(environment);
  if (!run.stdoutFile.isEmpty()) process.setStandardOutputFile(run.stdoutFile);
  process.start(CliPath(),
                run.store.isEmpty() ? args : QStringList{u"--store"_s, run.store} + args);
  TCliResult result;
  if (!process.waitForStarted(kCliTimeoutMs)) return result;
  process.write(run.input);
  // Without the end of input, a child that reads to the end would wait until the timeout.
  process.closeWriteChannel();
  if (!process.waitForFinished(kCliTimeoutMs)) {
    process.kill();
    process.waitForFinished();
    return result;
  }
  // After a crash the exit code means nothing, so -2 takes its place.
  result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  return result;
}
