#include "support/clirunner.h"

#include <QProcess>

using namespace Qt::StringLiterals;

QString CliPath() {
  return QString::fromUtf8(KORVANE_CLI_PATH);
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
  for (auto it = run.environment.cbegin(); it != run.environment.cend(); ++it)
    environment.insert(it.key(), it.value());
  process.setProcessEnvironment(environment);
  if (!run.stdoutFile.isEmpty()) process.setStandardOutputFile(run.stdoutFile);
  process.start(CliPath(),
                run.store.isEmpty() ? args : QStringList{u"--store"_s, run.store} + args);
  TCliResult result;
  if (!process.waitForStarted(kCliTimeoutMs)) return result;
  process.write(run.input);
  process.closeWriteChannel();
  if (!process.waitForFinished(kCliTimeoutMs)) {
    process.kill();
    process.waitForFinished();
    return result;
  }
  result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  result.out = process.readAllStandardOutput();
  result.err = process.readAllStandardError();
  return result;
}
