// Many servers polled at once, in a process of its own (bench/fleet runs it and compares).
//
//   --mode window --port P --servers N --poll-seconds S --seconds D
//       the windows exactly as the program builds them, with N saved connections to
//       consecutive ports from P; the fleet logs in to each and polls it every S seconds.
//       With --known-players K its store first holds K known players (knownplayers.h), on
//       the servers' addresses; the time that takes is printed, not measured. Once every
//       server is up, korvane-bench-searcher searches the store for a name once a second.
//   --mode settings --program-folder F --port P --servers N
//       only writes that settings.ini into F (bench/fleet starts the program on it).
//   --mode floor  (same options)
//       bare sockets that log in to the same servers and ask the same questions at the same
//       pace: the player list and the current map each period, the player limit every tenth.
//   --mode roster --servers N --players P --known-players K
//       prints korvane-sim's control lines that give its N servers their P players, drawn
//       from the K known players (a tenth new).
//
// After every server is logged in and a warm-up period, both measure D seconds and print one
// line: "polls=<player lists answered> cpu_ms=<the process's CPU time> gap_ms=<longest
// event-loop gap> gap_cpu_ms=<the thread's CPU in it> servers=<N> fill_s=<filling the store>
// index_s=<its migration> searches=<answered> search_p50_ms=<median>
// search_p95_ms=<95th percentile>"; the window measures its gaps over D more seconds, the
// searches over both (the floor prints 0 for what it does not have).

#include "support/benchprogram.h"
#include "support/floorpoller.h"
#include "support/gapmeter.h"
#include "support/knownplayers.h"
#include "support/searchload.h"

#include "config/appsettings.h"
#include "config/savedconnections.h"
#include "fleet/serverfleet.h"
#include "rcon/protocol.h"
#include "rcon/replyrouter.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
constexpr int kLoginTimeoutMs = 120000;

double ProcessCpuMs() {
  timespec now = {};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

struct TRun {
  QString mode;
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
  double gapMs = 0;
  double gapCpuMs = 0;
  TFillTimes fill;
  std::vector<double> searches;
};

// Runs the loop for the run's seconds twice: the CPU time and the polls answered, then (with
// gaps) the longest gap, so that the meter's own ticks are not in the CPU time. polls() counts
// player lists so far; `search`, when given, is timed over both.
TMeasured Measure(const TRun& run, const std::function<qint64()>& polls, bool gaps,
                  TSearchProcess* search = nullptr) {
  // A warm-up period: the first polls read the rotation and the limit as well.
  Idle(run.pollSeconds * 2000);
  TMeasured measured;
  if (search) search->Restart();
  const qint64 pollsBefore = polls();
  const double cpuBefore = ProcessCpuMs();
  Idle(run.seconds * 1000);
  measured.cpuMs = ProcessCpuMs() - cpuBefore;
  measured.polls = polls() - pollsBefore;
  if (gaps) {
    TGapMeter meter;
    meter.Start();
    Idle(run.seconds * 1000);
    measured.gapMs = meter.StopMs();
    measured.gapCpuMs = meter.LongestCpuMs();
  }
  if (search) measured.searches = search->Times();
  return measured;
}

// storeFile, when given, is the store's file ([Store] Url).
void WriteSettings(const TRun& run, const QString& folder, const QString& storeFile = {}) {
  TAppSettings settings;
  settings.Open(QDir(folder).filePath(u"settings.ini"_s));
  TSavedConnections saved(settings.Ini());
  for (int i = 0; i < run.servers; ++i)
    if (saved.Save({u"server %1"_s.arg(i + 1, 3, 10, QChar(u'0')),
                    u"127.0.0.1"_s,
                    QString::number(run.basePort + i),
                    run.password,
                    {}},
                   i) < 0)
      Fail(u"cannot save a connection: "_s + saved.LastError());
  if (!settings.SetText(TAppSetting::SavePasswordsIn, QString::fromUtf16(kPasswordsInFile)) ||
      !settings.SetInteger(TAppSetting::FleetPollSeconds, run.pollSeconds) ||
      !settings.SetInteger(TAppSetting::FleetConnectAtStart, 1) ||
      (!storeFile.isEmpty() && !settings.SetText(TAppSetting::StoreUrl, storeFile)))
    Fail(u"cannot write the settings"_s);
}

TMeasured RunWindow(const TRun& run) {
  QString storeFile;
  TFillTimes fill;
  TBenchProgram program([&](const QString& folder) {
    storeFile = QDir(folder).filePath(u"korvane.db"_s);
    WriteSettings(run, folder, storeFile);
    if (run.knownPlayers > 0) {
      TStoreLocation location;
      location.filePath = storeFile;
      fill =
          FillKnownPlayers(location, run.knownPlayers, LoopbackServers(run.basePort, run.servers));
    }
  });
  program.Window()->show();
  TServerFleet* fleet = program.Window()->Fleet();
  if (!fleet || fleet->Count() != run.servers) Fail(u"the window has no fleet of every server"_s);
  qint64 polls = 0;
  for (int i = 0; i < fleet->Count(); ++i)
    QObject::connect(&fleet->Session(i).Router(), &TReplyRouter::Routed, &fleet->Session(i),
                     [&polls](const TReply& reply) {
                       if (reply.command == Rcon::kListPlayers) ++polls;
                     });
  const auto allUp = [fleet] {
    for (int i = 0; i < fleet->Count(); ++i)
      if (!fleet->Status(i).Up()) return false;
    return true;
  };
  if (!WaitFor(allUp, kLoginTimeoutMs)) Fail(u"not every server logged in"_s);
  TSearchProcess search(storeFile, run.knownPlayers);
  TMeasured measured = Measure(
      run, [&polls] { return polls; }, true, &search);
  measured.fill = fill;
  return measured;
}

TMeasured RunFloor(const TRun& run) {
  qint64 polls = 0;
  const TFloorPoll poll{Rcon::kListPlayers.toLatin1(), Rcon::kCurrentMap.toLatin1(),
                        Rcon::kMaxPlayers.toLatin1(), Rcon::kListMaps.toLatin1(),
                        run.pollSeconds * 1000};
  std::vector<std::unique_ptr<TFloorPoller>> servers;
  for (int i = 0; i < run.servers; ++i)
    servers.push_back(std::make_unique<TFloorPoller>(
        poll, u"127.0.0.1"_s, quint16(run.basePort + i), run.password.toLatin1(), &polls));
  return Measure(
      run, [&polls] { return polls; }, false);
}
}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QCommandLineParser parser;
  const TServerOptions options = ProcessServerOptions(
      parser, u"Many servers polled at once by the window or a bare client."_s,
      {{u"mode"_s, u"window or floor"_s, u"mode"_s, u"window"_s},
       {u"servers"_s, u"servers on consecutive ports"_s, u"n"_s, u"50"_s},
       {u"poll-seconds"_s, u"the poll period"_s, u"s"_s, u"1"_s},
       {u"seconds"_s, u"how long to measure"_s, u"s"_s, u"120"_s},
       {u"program-folder"_s, u"where --mode settings writes"_s, u"path"_s},
       {u"known-players"_s, u"players the store knows at the start"_s, u"n"_s, u"0"_s},
       {u"players"_s, u"players on each server (--mode roster)"_s, u"n"_s, u"32"_s}},
      600000);
  TRun run;
  run.mode = parser.value(u"mode"_s);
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
  if (run.mode == u"settings"_s) {
    WriteSettings(run, parser.value(u"program-folder"_s));
    return 0;
  }
  if (run.mode != u"window"_s && run.mode != u"floor"_s)
    Fail(u"--mode is window, floor, settings or roster"_s);
  const TMeasured measured = run.mode == u"window"_s ? RunWindow(run) : RunFloor(run);
  std::printf(
      "polls=%lld cpu_ms=%.1f gap_ms=%.2f gap_cpu_ms=%.2f servers=%d fill_s=%.1f index_s=%.1f "
      "searches=%zu search_p50_ms=%.2f search_p95_ms=%.2f\n",
      static_cast<long long>(measured.polls), measured.cpuMs, measured.gapMs, measured.gapCpuMs,
      run.servers, measured.fill.fillSeconds, measured.fill.indexSeconds, measured.searches.size(),
      Percentile(measured.searches, 0.5), Percentile(measured.searches, 0.95));
  std::fflush(stdout);
  // Without tearing down: the figures are out, and 50 sessions closing cost only time.
  std::_Exit(0);
}
