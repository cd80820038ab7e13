// korvane-watch over many servers, in a process of its own (bench/watch runs it and compares).
//
//   --mode watch --engine sqlite|postgresql --port P --servers N --poll-seconds S --seconds D
//       korvane-watch itself (RunKorvaneWatch, as its main() calls it) with a settings file of
//       N saved connections to consecutive ports from P, FleetPollSeconds S, and a store of
//       its own: a SQLite file, or a PostgreSQL server started in a temporary folder.
//       With --known-players K the store first holds K known players (knownplayers.h), on
//       the servers' addresses; the time that takes is printed, not measured. From the
//       warm-up on, korvane-bench-searcher searches it for a name once a second.
//   --mode floor  (same options but --engine)
//       bare sockets that log in to the same servers and ask the same questions at the same
//       pace, storing nothing.
//   --mode roster --servers N --players P --known-players K
//       prints korvane-sim's control lines that give its N servers their P players, drawn
//       from the K known players (a tenth new).
//
// After every server is logged in and two warm-up periods, both measure D seconds and print
// one line: "polls=<player lists answered> cpu_ms=<the process's CPU time> peak_kb=<VmHWM>
// backlog_max=<most store events waiting> backlog_end=<waiting at the end> servers=<N>
// fill_s=<filling the store> index_s=<its migration> searches=<answered while measuring>
// search_p50_ms=<median> search_p95_ms=<95th percentile>". The watch's backlog is its store's
// write queue, sampled every 100 ms; the floor's is 0, as are its store's figures. The watch
// process then ends at once: a store far behind would hold up a graceful stop.

#include "support/benchsupport.h"
#include "support/floorpoller.h"
#include "support/knownplayers.h"
#include "support/pgserver.h"
#include "support/searchload.h"

#include "config/appsettings.h"
#include "config/savedconnections.h"
#include "fleet/serverfleet.h"
#include "rcon/protocol.h"
#include "rcon/replyrouter.h"
#include "session/serversession.h"
#include "store/playerstore.h"
#include "watch/watchrun.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
constexpr int kLoginTimeoutMs = 300000;
constexpr int kSampleMs = 100;

double ProcessCpuMs() {
  timespec now = {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

struct TRun {
  QString mode;
  QString engine;
  QString password;
  quint16 basePort = 0;
  int servers = 0;
  int pollSeconds = 1;
  int seconds = 10;
  int knownPlayers = 0;
};

struct TMeasured {
  qint64 polls = 0;
  double cpuMs = 0;
  qint64 peakKb = 0;
  int backlogMax = 0;
  int backlogEnd = 0;
  TFillTimes fill;
  std::vector<double> searches;
};

void Print(const TRun& run, const TMeasured& measured) {
  std::printf(
      "polls=%lld cpu_ms=%.1f peak_kb=%lld backlog_max=%d backlog_end=%d servers=%d fill_s=%.1f "
      "index_s=%.1f searches=%zu search_p50_ms=%.2f search_p95_ms=%.2f\n",
      static_cast<long long>(measured.polls), measured.cpuMs,
      static_cast<long long>(measured.peakKb), measured.backlogMax, measured.backlogEnd,
      run.servers, measured.fill.fillSeconds, measured.fill.indexSeconds, measured.searches.size(),
      Percentile(measured.searches, 0.5), Percentile(measured.searches, 0.95));
  std::fflush(stdout);
}

QString WriteSettings(const TRun& run, const QString& folder) {
  const QString path = QDir(folder).filePath(u"settings.ini"_s);
  TAppSettings settings;
  settings.Open(path);
  TSavedConnections saved(settings.Ini());
  for (int i = 0; i < run.servers; ++i)
    if (saved.Save({u"server %1"_s.arg(i + 1, 4, 10, QChar(u'0')),
                    u"127.0.0.1"_s,
                    QString::number(run.basePort + i),
                    run.password,
                    {}},
                   i) < 0)
      Fail(u"cannot save a connection: "_s + saved.LastError());
  if (!settings.SetText(TAppSetting::SavePasswordsIn, QString::fromUtf16(kPasswordsInFile)) ||
      !settings.SetInteger(TAppSetting::FleetPollSeconds, run.pollSeconds))
    Fail(u"cannot write the settings"_s);
  return path;
}

// Follows the watch from its start: every server up, warm-up, the measurement, then the stop.
class TWatchProbe : public QObject {
 public:
  // `done` gets the figures once they are measured; it does not return.
  // `storeText` is the store as korvane-watch was given it, for the searches.
  TWatchProbe(const TRun& run, TServerFleet& fleet, TPlayerStore& store, const QString& storeText,
              const TFillTimes& fill, std::function<void(const TMeasured&)> done)
      : m_run(run),
        m_fleet(fleet),
        m_store(store),
        m_storeText(storeText),
        m_done(std::move(done)) {
    m_measured.fill = fill;
    for (int i = 0; i < fleet.Count(); ++i)
      connect(&fleet.Session(i).Router(), &TReplyRouter::Routed, this, [this](const TReply& reply) {
        if (reply.command == Rcon::kListPlayers) ++m_polls;
      });
    connect(&m_tick, &QTimer::timeout, this, &TWatchProbe::Tick);
    m_tick.start(kSampleMs);
    m_clock.start();
  }

 private:
  enum class TPhase { LoggingIn, WarmingUp, Measuring, Done };

  bool AllUp() const {
    for (int i = 0; i < m_fleet.Count(); ++i)
      if (!m_fleet.Status(i).Up()) return false;
    return true;
  }

  void Tick() {
    switch (m_phase) {
      case TPhase::LoggingIn:
        if (m_clock.elapsed() > kLoginTimeoutMs) Fail(u"not every server logged in"_s);
        if (!AllUp()) return;
        m_phase = TPhase::WarmingUp;
        // Its start waits on the event loop: no tick in between.
        m_tick.stop();
        m_search = std::make_unique<TSearchProcess>(m_storeText, m_run.knownPlayers);
        m_tick.start(kSampleMs);
        m_clock.restart();
        return;
      case TPhase::WarmingUp:
        if (m_clock.elapsed() < m_run.pollSeconds * 2000) return;
        m_phase = TPhase::Measuring;
        m_pollsBefore = m_polls;
        m_search->Restart();
        m_cpuBefore = ProcessCpuMs();
        m_clock.restart();
        return;
      case TPhase::Measuring: {
        const int waiting = m_store.PendingEvents();
        m_measured.backlogMax = std::max(m_measured.backlogMax, waiting);
        if (m_clock.elapsed() < m_run.seconds * 1000) return;
        m_measured.cpuMs = ProcessCpuMs() - m_cpuBefore;
        m_measured.polls = m_polls - m_pollsBefore;
        m_measured.backlogEnd = waiting;
        m_measured.peakKb = PeakKb();
        m_measured.searches = m_search->Times();
        m_search.reset();
        m_phase = TPhase::Done;
        m_tick.stop();
        m_done(m_measured);
        return;
      }
      case TPhase::Done:
        return;
    }
  }

  const TRun& m_run;
  TServerFleet& m_fleet;
  TPlayerStore& m_store;
  QString m_storeText;
  std::function<void(const TMeasured&)> m_done;
  std::unique_ptr<TSearchProcess> m_search;
  QTimer m_tick;
  QElapsedTimer m_clock;
  TPhase m_phase = TPhase::LoggingIn;
  qint64 m_polls = 0;
  qint64 m_pollsBefore = 0;
  double m_cpuBefore = 0;
  TMeasured m_measured;
};

// Prints the figures and ends the process once they are measured.
[[noreturn]] void RunWatch(const TRun& run) {
  QTemporaryDir folder;
  if (!folder.isValid()) Fail(u"no temporary folder"_s);
  const QString settings = WriteSettings(run, folder.path());
  QString store;
  TStoreLocation location;
  std::unique_ptr<TPgServer> pg;
  if (run.engine == u"sqlite"_s) {
    store = folder.filePath(u"korvane.db"_s);
    location.filePath = store;
  } else if (run.engine == u"postgresql"_s) {
    pg = std::make_unique<TPgServer>();
    QString error;
    if (!pg->Start(&error) || !pg->NewDatabase(&location, &error)) Fail(u"PostgreSQL: "_s + error);
    store = u"postgresql://%1@%2:%3/%4?sslmode=disable"_s.arg(location.user, location.host)
                .arg(location.port)
                .arg(location.database);
  } else {
    Fail(u"--engine is sqlite or postgresql"_s);
  }
  TFillTimes fill;
  if (run.knownPlayers > 0) {
    fill = FillKnownPlayers(location, run.knownPlayers, LoopbackServers(run.basePort, run.servers));
    // The fill's memory is not the watcher's.
    ForgetPeak();
  }
  std::unique_ptr<TWatchProbe> probe;
  const int code = RunKorvaneWatch(
      {u"korvane-watch"_s, u"--settings"_s, settings, u"--store"_s, store, u"--name"_s, u"bench"_s},
      [&](TServerFleet& fleet, TPlayerStore& playerStore) {
        probe = std::make_unique<TWatchProbe>(run, fleet, playerStore, store, fill,
                                              [&](const TMeasured& m) {
                                                Print(run, m);
                                                pg.reset();  // stops the server
                                                folder.remove();
                                                std::_Exit(0);
                                              });
      });
  Fail(u"korvane-watch ended (%1) before the measurement"_s.arg(code));
}

TMeasured RunFloor(const TRun& run) {
  // A thousand sockets are past the usual soft limit, as korvane-watch knows.
  rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  qint64 polls = 0;
  const TFloorPoll poll{Rcon::kListPlayers.toLatin1(), Rcon::kCurrentMap.toLatin1(),
                        Rcon::kMaxPlayers.toLatin1(), Rcon::kListMaps.toLatin1(),
                        run.pollSeconds * 1000};
  std::vector<std::unique_ptr<TFloorPoller>> servers;
  for (int i = 0; i < run.servers; ++i)
    servers.push_back(std::make_unique<TFloorPoller>(
        poll, u"127.0.0.1"_s, quint16(run.basePort + i), run.password.toLatin1(), &polls));
  Idle(run.pollSeconds * 2000);
  TMeasured measured;
  const qint64 pollsBefore = polls;
  const double cpuBefore = ProcessCpuMs();
  Idle(run.seconds * 1000);
  measured.cpuMs = ProcessCpuMs() - cpuBefore;
  measured.polls = polls - pollsBefore;
  measured.peakKb = PeakKb();
  return measured;
}
}  // namespace

int main(int argc, char* argv[]) {
  QCoreApplication application(argc, argv);
  QCommandLineParser parser;
  const TServerOptions options = ProcessServerOptions(
      parser, u"Many servers watched by korvane-watch or a bare client."_s,
      {{u"mode"_s, u"watch or floor"_s, u"mode"_s, u"watch"_s},
       {u"engine"_s, u"sqlite or postgresql"_s, u"engine"_s, u"sqlite"_s},
       {u"servers"_s, u"servers on consecutive ports"_s, u"n"_s, u"1000"_s},
       {u"poll-seconds"_s, u"the poll period"_s, u"s"_s, u"10"_s},
       {u"seconds"_s, u"how long to measure"_s, u"s"_s, u"180"_s},
       {u"known-players"_s, u"players the store knows at the start"_s, u"n"_s, u"0"_s},
       {u"players"_s, u"players on each server (--mode roster)"_s, u"n"_s, u"64"_s}},
      600000);
  TRun run;
  run.mode = parser.value(u"mode"_s);
  run.engine = parser.value(u"engine"_s);
  run.password = options.password;
  run.basePort = options.port;
  run.servers = parser.value(u"servers"_s).toInt();
  run.pollSeconds = parser.value(u"poll-seconds"_s).toInt();
  run.seconds = parser.value(u"seconds"_s).toInt();
  run.knownPlayers = parser.value(u"known-players"_s).toInt();
  if (run.servers < 1 || run.pollSeconds < 1 || run.seconds < 1 || run.knownPlayers < 0)
    Fail(
        u"--servers, --poll-seconds and --seconds must be at least 1, --known-players at least 0"_s);
  if (run.mode == u"roster"_s) {
    for (const QString& line :
         RosterControlLines(run.servers, parser.value(u"players"_s).toInt(), run.knownPlayers))
      std::printf("%s\n", line.toUtf8().constData());
    return 0;
  }
  if (run.mode == u"watch"_s)
    RunWatch(run);
  else if (run.mode == u"floor"_s)
    Print(run, RunFloor(run));
  else
    Fail(u"--mode is watch, floor or roster"_s);
  return 0;
}
