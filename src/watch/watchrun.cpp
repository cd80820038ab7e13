#include "watch/watchrun.h"

#include "config/appsettings.h"
#include "config/programfolders.h"
#include "config/savedconnections.h"
#include "config/settingsini.h"
#include "fleet/serverfleet.h"
#include "store/playerstore.h"
#include "store/sharedstore.h"
#include "watch/alertdelivery.h"
#include "watch/fleetpasswords.h"
#include "watch/fleetrules.h"
#include "watch/heldserver.h"
#include "watch/populationrollup.h"
#include "watch/watcher.h"
#include "watch/watchoptions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {
// How long the exit waits for the store to end this watcher's leases; whatever else is
// left (the store's own flush, a connection attempt) must fit in the rest of five seconds.
constexpr int kReleaseWaitMs = 2000;
// Past this after a signal the process ends whatever it is waiting for.
constexpr int kExitDeadlineMs = 4500;
// libpq's least connect timeout: a store that is down never holds a round (or the exit)
// longer.
constexpr int kConnectTimeoutSeconds = 2;
// Logins are spread at this pace: a thousand servers in under a minute, and the few of a
// watcher that died taken over well within a poll period.
constexpr int kConnectsPerSecond = 20;

// The write end is used by the signal handler alone.
int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}

void Say(const QString& line) {
  const QByteArray bytes = line.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
  std::fflush(stderr);
}

int Usage(const QString& message) {
  Say(u"korvane-watch: "_s + message);
  return kWatchExitUsage;
}

// A thousand servers are a thousand sockets.
void RaiseOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  rlimit raised = limit;
  raised.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &raised) != 0)
    Say(u"cannot raise the open-file limit from %1: %2"_s.arg(limit.rlim_cur)
            .arg(QString::fromLocal8Bit(std::strerror(errno))));
}

bool CatchStopSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
    return false;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGTERM, &action, nullptr) == 0 && ::sigaction(SIGINT, &action, nullptr) == 0;
}

// The session's events, one line each; none holds a password or a digest.
void LogSessionEvents(TServerFleet& fleet, QObject* context) {
  for (int i = 0; i < fleet.Count(); ++i) {
    TServerSession& session = fleet.Session(i);
    const QString name = fleet.Connection(i).name;
    QObject::connect(&session, &TServerSession::LoggedIn, context,
                     [name] { Say(name + u": logged in"_s); });
    QObject::connect(&session, &TServerSession::LoginRefused, context,
                     [name] { Say(name + u": the password was refused"_s); });
    QObject::connect(&session, &TServerSession::Disconnected, context, [name, &session] {
      const QString error = session.LastError();
      Say(name + u": disconnected"_s + (error.isEmpty() ? QString() : u": "_s + error));
    });
    QObject::connect(&session, &TServerSession::Notice, context,
                     [name](const QString& line) { Say(name + u": "_s + line); });
  }
}
}  // namespace

int RunKorvaneWatch(const QStringList& args,
                    const std::function<void(TServerFleet&, TPlayerStore&)>& started) {
  QString error;
  const std::optional<TWatchOptions> parsed = ParseWatchOptions(args, &error);
  if (!parsed) return Usage(error + u" (see korvane-watch --help)"_s);
  const TWatchOptions& options = *parsed;
  if (options.help) {
    std::fputs(WatchHelpText().constData(), stdout);
    return kWatchExitDone;
  }
  if (options.version) {
    std::fputs("korvane-watch " KORVANE_VERSION "\n", stdout);
    return kWatchExitDone;
  }

  const QString settingsPath =
      !options.settings.isEmpty()
          ? options.settings
          : SettingsIniPath(QCoreApplication::applicationDirPath(), DefaultUserConfigFolder());
  const QFileInfo info(settingsPath);
  if (!info.exists()) return Usage(settingsPath + u": no such file"_s);
  if (!info.isFile() || !info.isReadable()) return Usage(settingsPath + u": not a readable file"_s);
  TAppSettings settings;
  settings.Load(settingsPath);
  if (!settings.Ini().LastError().isEmpty())
    return Usage(settingsPath + u": "_s + settings.Ini().LastError());
  const int servers = int(TSavedConnections(settings.Ini()).List().size());
  if (servers == 0) return Usage(settingsPath + u": no saved servers"_s);
  const TStoreLocationSources sources = TSharedStore::ProgramSources(options.store, settings);
  const std::optional<TStoreLocation> location = ResolveStoreLocation(sources, &error);
  if (!location) return Usage(error);

  RaiseOpenFileLimit();
  if (!CatchStopSignals()) {
    Say(u"korvane-watch: cannot catch SIGTERM: "_s + QString::fromLocal8Bit(std::strerror(errno)));
    return kWatchExitUsage;
  }
  const QString holder = options.name.isEmpty() ? DefaultHolderName() : options.name;
  const int leaseSeconds = std::max(1, settings.Integer(TAppSetting::WatchLeaseSeconds));
  Say(u"korvane-watch %1 as %2: %3 saved servers in %4, store %5, leases of %6 s"_s
          .arg(QString::fromUtf8(KORVANE_VERSION), holder)
          .arg(servers)
          .arg(settingsPath, location->Display())
          .arg(leaseSeconds));

  TSharedStore store(sources);
  TStoreOptions storeOptions;
  storeOptions.connectTimeoutSeconds = kConnectTimeoutSeconds;
  store.SetOptions(storeOptions);
  QObject::connect(&store, &TSharedStore::Notice, &store, &Say);
  // Nobody is there to unlock a keyring for a service.
  if (settings.Flag(TAppSetting::StorePasswordInKeyring)) store.ReadPasswordFromKeyring(false);
  TPlayerStore* playerStore = store.Open();
  if (!playerStore) return kWatchExitUsage;  // Notice said why
  // A team's store lets a watcher's login watch only with the watcher role (or an owner's).
  QObject::connect(playerStore, &TPlayerStore::IdentityChanged, playerStore,
                   [](const TStoreIdentity& identity) {
                     if (identity.team && !identity.May(TTeamAction::Watch))
                       Say(u"the team store names this login %1 %2; korvane-watch needs the "
                           u"watcher role (korvane-cli team grant %1 watcher)"_s.arg(
                               identity.login, TeamRoleWithArticle(identity.role)));
                   });

  TFleetPasswords passwords(qEnvironmentVariable("CREDENTIALS_DIRECTORY"));
  QObject::connect(&passwords, &TFleetPasswords::Notice, &passwords, &Say);
  TServerFleet fleet(&store);
  fleet.SetPasswordSource(passwords.Source());
  fleet.SetConnectPace(0, kConnectsPerSecond);
  fleet.Load(settings);
  LogSessionEvents(fleet, &fleet);

  // Alerts this watcher writes go to the store's webhook destinations.
  TAlertDelivery delivery(&store);
  QObject::connect(&delivery, &TAlertDelivery::Notice, &delivery, &Say);
  delivery.Start();

  // The bans and alert rules every held server is judged by: one read a poll period.
  TFleetRules rules(&store, std::max(0, settings.Integer(TAppSetting::FleetPollSeconds)) * 1000);
  QObject::connect(&rules, &TFleetRules::Notice, &rules, &Say);
  rules.Start();

  // The population samples the held servers' samplers write, rolled up by every watcher.
  TPopulationRollup rollup(&store, TPopulationRollup::OptionsOf(settings));
  QObject::connect(&rollup, &TPopulationRollup::Notice, &rollup, &Say);
  rollup.Start();

  TWatcher watcher(fleet, *playerStore, holder);
  watcher.SetLeaseSeconds(leaseSeconds);
  QObject::connect(&watcher, &TWatcher::Event, &watcher, &Say);
  // What acts on a held server lives while this watcher holds it.
  std::map<int, std::unique_ptr<THeldServer>> held;
  QObject::connect(&watcher, &TWatcher::SessionHeld, &watcher, [&](int index) {
    auto server =
        std::make_unique<THeldServer>(fleet.Session(index), &fleet.Status(index), &store, rules,
                                      settings, fleet.Connection(index), holder, delivery);
    QObject::connect(server.get(), &THeldServer::Log, server.get(), &Say);
    held[index] = std::move(server);
  });
  QObject::connect(&watcher, &TWatcher::SessionReleased, &watcher,
                   [&held](int index) { held.erase(index); });

  int code = kWatchExitDone;
  QSocketNotifier stopNotifier(g_signalPipe[0], QSocketNotifier::Read);
  bool stopping = false;
  QObject::connect(&stopNotifier, &QSocketNotifier::activated, &watcher, [&] {
    char bytes[16];
    while (::read(g_signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (stopping) return;
    stopping = true;
    // Whatever holds the exit up (a store that does not answer), the process ends in time.
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::milliseconds(kExitDeadlineMs));
      Say(u"stopping took too long; ending now"_s);
      ::_exit(kWatchExitUnreleased);
    }).detach();
    Say(u"stopping: letting go of %1 servers"_s.arg(watcher.HeldCount()));
    QTimer::singleShot(kReleaseWaitMs, &watcher, [&code] {
      Say(u"the store did not take the end of the leases in time; they run out by themselves"_s);
      code = kWatchExitUnreleased;
      QCoreApplication::exit();
    });
    watcher.Stop([&code](bool released) {
      if (released)
        Say(u"leases let go"_s);
      else
        code = kWatchExitUnreleased;
      QCoreApplication::exit();
    });
  });
  if (started) started(fleet, *playerStore);
  watcher.Start();
  QCoreApplication::exec();
  return code;
}
