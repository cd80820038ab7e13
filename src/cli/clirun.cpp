#include "cli/clirun.h"

#include "cli/alertcommands.h"
#include "cli/commandinput.h"
#include "cli/exitcodes.h"
#include "cli/fleetbans.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/password.h"
#include "cli/populationcommand.h"
#include "cli/schedulecommands.h"
#include "cli/serverrun.h"
#include "cli/storecommand.h"
#include "cli/storequery.h"
#include "cli/targets.h"
#include "cli/teamcommands.h"
#include "cli/terminal.h"
#include "config/appsettings.h"
#include "rcon/rcontranscript.h"
#include "store/playerstore.h"
#include "store/sharedstore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// How long the exit waits for the player store to take what was recorded.
constexpr int kStoreFlushMs = 5000;

// How connections are kept: as the file of --servers says, else as the window's settings do.
void ReadConnectionSettings(const TOptions& options, const TAppSettings& windowSettings,
                            TRunSettings* settings) {
  TAppSettings serversFile;
  if (!options.serversFile.isEmpty()) serversFile.Load(options.serversFile);
  const TAppSettings& ini = options.serversFile.isEmpty() ? windowSettings : serversFile;
  settings->reconnect = settings->reconnect && ini.Flag(TAppSetting::AutoReconnect);
  settings->reconnectUnitMs = ini.Integer(TAppSetting::ReconnectDelayMs);
  settings->probeAfterMs = ini.Integer(TAppSetting::ProbeAfterMs);
  settings->probeTimeoutMs = ini.Integer(TAppSetting::ProbeTimeoutMs);
  settings->replyStallMs = ini.Integer(TAppSetting::ReplyStallMs);
}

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

// A line per command on stderr: how many servers did it, and why the others did not.
void PrintSummary(const QList<TNamedCommand>& commands,
                  const std::vector<std::unique_ptr<TServerRun>>& runs) {
  for (qsizetype i = 0; i < commands.size(); ++i) {
    int done = 0;
    QStringList failed;
    for (const auto& run : runs) {
      const QString outcome = run->Outcome(i);
      if (outcome.isEmpty())
        ++done;
      else
        failed.append(run->Name() + u" ("_s + outcome + u')');
    }
    QString line = commands[i].line + u": "_s + QString::number(done) + u" of "_s +
                   QString::number(runs.size()) + u" done"_s;
    if (!failed.isEmpty()) line += u"; failed: "_s + failed.join(u", "_s);
    TOutput::Err(line);
  }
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

// A password refused on reconnecting gets one more try, typed at the terminal.
void AskForRefusedPasswords(const std::vector<std::unique_ptr<TServerRun>>& runs) {
  for (const auto& run : runs) {
    if (!run->WantsPassword()) continue;
    const std::optional<QString> password =
        AskPassword(run->Name() + u": the password was refused; password: "_s);
    run->RetryWithPassword(password.value_or(QString()));
  }
  WaitForAll(runs);
}

// Commands typed at a prompt, run on every server still connected, until the user leaves or
// every connection has ended. While it waits for a line the connections' events are handled,
// so a lost one is noticed and brought back meanwhile.
void Prompt(const std::vector<std::unique_ptr<TServerRun>>& runs) {
  TLineEditor editor;
  const QString prompt = (runs.size() == 1 ? runs.front()->Name() : u"korvane"_s) + u"> "_s;
  auto anyAlive = [&runs] {
    return std::any_of(runs.begin(), runs.end(), [](const auto& run) { return !run->Ended(); });
  };
  auto wantsPassword = [&runs] {
    return std::any_of(runs.begin(), runs.end(),
                       [](const auto& run) { return run->WantsPassword(); });
  };
  while (anyAlive()) {
    if (wantsPassword()) {
      AskForRefusedPasswords(runs);
      continue;
    }
    // Events run while the line is typed; a refused password is asked for at once.
    const std::optional<QString> line = editor.ReadLine(prompt, [&wantsPassword] {
      QCoreApplication::processEvents();
      return wantsPassword();
    });
    if (editor.Interrupted()) continue;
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
    AskForRefusedPasswords(runs);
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
  // The window's settings.ini, read once and left as it is: where the store is, the operator's
  // name and how connections are kept.
  TAppSettings windowSettings;
  windowSettings.Load(ProgramSettingsPath());
  if (IsPopulationCommand(options)) return RunPopulationCommand(options, windowSettings);
  if (options.csv || !options.every.isEmpty())
    return Usage(u"--csv and --every go with population"_s);
  if (IsFleetBanCommand(options)) return RunFleetBanCommand(options, windowSettings);
  if (IsAlertCommand(options)) return RunAlertCommand(options, windowSettings);
  if (IsScheduleCommand(options)) return RunScheduleCommand(options, windowSettings);
  if (IsTeamCommand(options)) return RunTeamCommand(options, windowSettings);
  if (!options.note.isEmpty()) return Usage(u"--note goes with alerts rule add"_s);
  if (!options.format.isEmpty()) return Usage(u"--format goes with alerts webhook add"_s);
  if (!options.scope.isEmpty() || !options.duration.isEmpty() || options.hasReason)
    return Usage(u"--scope, --for and --reason go with fleet-ban and fleet-unban"_s);
  if (IsStoreQuery(options)) return RunStoreQuery(options, windowSettings);
  std::optional<std::vector<TServerTarget>> targets = ResolveTargets(options, &error);
  if (!targets) return Usage(error);
  const bool interactive = IsInteractive(options);
  const std::optional<QList<TNamedCommand>> commands =
      ReadCommands(options, StdinIsTerminal(), &error);
  if (!commands) return Usage(error);
  // The saved passwords first, as settings.ini's are: the keyring's, then the other sources.
  ReadKeyringPasswords(options, &*targets, StdinIsTerminal());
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
  settings.raw = options.raw;
  settings.timeoutMs = int(options.timeoutSeconds * 1000);
  settings.transcript = transcript.IsOpen() ? &transcript : nullptr;
  settings.stopOnError = options.stopOnError;
  settings.operatorName = CliOperatorName(windowSettings);

  // Opened only when something is to be recorded: a read of bans or maps never touches it.
  TSharedStore store(CliStoreSources(options, windowSettings));
  QObject::connect(&store, &TSharedStore::Notice, [](const QString& text) { TOutput::Err(text); });
  if (windowSettings.Flag(TAppSetting::StorePasswordInKeyring))
    store.ReadPasswordFromKeyring(StdinIsTerminal());
  settings.store = &store;
  settings.reconnect = interactive;
  ReadConnectionSettings(options, windowSettings, &settings);

  std::vector<std::unique_ptr<TServerRun>> runs;
  for (TServerTarget& target : *targets) {
    runs.push_back(std::make_unique<TServerRun>(std::move(target), settings));
    if (!interactive) runs.back()->Enqueue(*commands);
  }
  for (const auto& run : runs) run->Start();
  WaitForAll(runs);

  if (interactive) Prompt(runs);
  for (const auto& run : runs) run->Finish();
  if (!interactive && runs.size() > 1) PrintSummary(*commands, runs);
  if (TPlayerStore* opened = store.Opened()) {
    opened->Flush(kStoreFlushMs);
    // The store's notices (unavailable, back) reach stderr.
    QCoreApplication::processEvents();
  }
  return WorstCode(runs);
}
