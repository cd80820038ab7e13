#include "cli/clirun.h"

#include "cli/commandinput.h"
#include "cli/exitcodes.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/password.h"
#include "cli/serverrun.h"
#include "cli/storequery.h"
#include "cli/targets.h"
#include "cli/terminal.h"
#include "rcon/rcontranscript.h"
#include "store/playerstore.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// How long the exit waits for the player store to take what was recorded.
constexpr int kStoreFlushMs = 5000;

int Usage(const QString& message) {
  TOutput::Err(message);
  TOutput::Err(u"try korvane-cli --help"_s);
  return kExitUsage;
}

// Runs the event loop until every run is idle or has ended.
void WaitForAll(const std::vector<std::unique_ptr<TServerRun>>& runs) {
  auto settled = [&runs] {
    for (const auto& run : runs)
      if (!run->Idle() && !run->Ended()) return false;
    return true;
  };
  if (settled()) return;
  QEventLoop loop;
  for (const auto& run : runs)
    QObject::connect(run.get(), &TServerRun::Settled, &loop, [&] {
      if (settled()) loop.quit();
    });
  loop.exec();
}

int WorstCode(const std::vector<std::unique_ptr<TServerRun>>& runs) {
  int code = kExitDone;
  for (const auto& run : runs) code = WorseExitCode(code, run->ExitCode());
  if (TOutput::Failed()) {
    TOutput::Err(u"cannot write standard output: "_s + TOutput::ErrorText());
    code = WorseExitCode(code, kExitOutput);
  }
  return code;
}

// What --help, --version and --list-servers print, then the exit code.
int Print(const QByteArray& text) {
  TOutput::Out(text);
  return TOutput::Failed() ? WorstCode({}) : kExitDone;
}

// Commands typed at a prompt, run on every server still connected, until the user leaves or
// every connection has ended.
void Prompt(const std::vector<std::unique_ptr<TServerRun>>& runs) {
  TLineEditor editor;
  const QString prompt = (runs.size() == 1 ? runs.front()->Name() : u"korvane"_s) + u"> "_s;
  auto anyAlive = [&runs] {
    return std::any_of(runs.begin(), runs.end(), [](const auto& run) { return !run->Ended(); });
  };
  while (anyAlive()) {
    const std::optional<QString> line = editor.ReadLine(prompt);
    if (!line) break;
    const QString trimmed = line->trimmed();
    if (IsSkipped(trimmed)) continue;
    if (trimmed == u"quit"_s || trimmed == u"exit"_s) break;
    if (trimmed == u"help"_s) {
      TOutput::Out(HelpText());
      continue;
    }
    const TNamedCommand command = ParseNamedCommand(trimmed);
    if (!command.Valid()) {
      TOutput::Err(command.error);
      continue;
    }
    for (const auto& run : runs)
      if (!run->Ended()) run->Enqueue({command});
    WaitForAll(runs);
  }
}

}  // namespace

int RunKorvaneCli(const QStringList& args) {
  QString error;
  const std::optional<TOptions> parsed = ParseOptions(args, &error);
  if (!parsed) return Usage(error);
  const TOptions& options = *parsed;
  if (options.help) return Print(HelpText());
  if (options.version) return Print("korvane-cli " + QByteArray(KORVANE_VERSION) + '\n');
  if (options.listServers) {
    const QList<TSavedConnection> saved = SavedConnections(ServersFile(options), &error);
    if (!error.isEmpty()) return Usage(error);
    QByteArray names;
    for (const TSavedConnection& connection : saved) names += connection.name.toUtf8() + '\n';
    return Print(names);
  }
  if (IsStoreQuery(options)) return RunStoreQuery(options);
  std::optional<std::vector<TServerTarget>> targets = ResolveTargets(options, &error);
  if (!targets) return Usage(error);
  const bool interactive = IsInteractive(options);
  const std::optional<QList<TNamedCommand>> commands =
      ReadCommands(options, StdinIsTerminal(), &error);
  if (!commands) return Usage(error);
  if (!ResolvePassword(
          options, &*targets, [] { return AskPassword(u"Password: "_s); }, &error))
    return Usage(error);

  TRconTranscript transcript;
  transcript.SetUtf8(true);
  if (!options.transcript.isEmpty() && !transcript.Open(options.transcript))
    return Usage(u"--transcript "_s + options.transcript + u": "_s + transcript.ErrorString());

  TRunSettings settings;
  settings.json = options.json;
  settings.prefixLines = targets->size() > 1;
  settings.timeoutMs = int(options.timeoutSeconds * 1000);
  settings.transcript = transcript.IsOpen() ? &transcript : nullptr;
  settings.stopOnError = options.stopOnError;
  settings.operatorName = CliOperatorName();

  // Opened only when something is to be recorded: a read of bans or maps never touches it.
  std::unique_ptr<TPlayerStore> store;
  bool storeTried = false;
  settings.store = [&store, &storeTried, &options]() -> TPlayerStore* {
    if (storeTried) return store.get();
    storeTried = true;
    QString why;
    const std::optional<TStoreLocation> location = CliStoreLocation(options, &why);
    if (!location) {
      TOutput::Err(TPlayerStore::UnavailableText(why));
      return nullptr;
    }
    store = std::make_unique<TPlayerStore>(*location);
    QObject::connect(store.get(), &TPlayerStore::Notice,
                     [](const QString& text) { TOutput::Err(text); });
    return store.get();
  };

  std::vector<std::unique_ptr<TServerRun>> runs;
  for (TServerTarget& target : *targets) {
    runs.push_back(std::make_unique<TServerRun>(std::move(target), settings));
    if (!interactive) runs.back()->Enqueue(*commands);
  }
  for (const auto& run : runs) run->Start();
  WaitForAll(runs);

  if (interactive) Prompt(runs);
  for (const auto& run : runs) run->Finish();
  if (store) {
    store->Flush(kStoreFlushMs);
    // The store's notices (unavailable, back) reach stderr.
    QCoreApplication::processEvents();
  }
  return WorstCode(runs);
}
