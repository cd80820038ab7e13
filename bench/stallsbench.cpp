// The longest time the window's event loop goes without a turn while work arrives: a
// million-row ban list, a settings download, a large profile loading. Each is measured with
// the real windows against a simulated server on loopback (bench/stalls starts it); the floor
// is the same loop idle for as long, in the same run. Prints medians, ratios and one verdict
// line per target.

#include "gaptracer.h"
#include "support/benchprogram.h"
#include "support/gapmeter.h"

#include "serversettings/settingstab.h"
#include "uisupport/listbox.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {
// Just under one refresh of a 60 Hz display (about 16.7 ms), so a gap within it costs at most
// about a frame. The verdicts below compare against it.
constexpr double kFrameMs = 16.0;

// Returns the path of a file that is already complete on disk: `file` closes as it goes out of
// scope. WriteOnly truncates, so a large.con left in the folder is replaced, not appended to.
QString WriteLargeProfile(const QString& folder, int fillerSections) {
  const QString path = QDir(folder).filePath(u"large.con"_s);
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) Fail(u"cannot write "_s + path);
  // Other tools' sections around ours, as hand-kept profiles grow.
  for (int i = 0; i < fillerSections; ++i)
    file.write(u"[Other%1]\nkey=value %1\n; a comment\n"_s.arg(i).toLatin1());
  // This section comes last, so a reader going from top to bottom passes every filler section
  // before it finds a value to show.
  file.write("[ServerSettings]\nStartDelay=20\nSpawnTime=10\nFreeView=1\nAutoBalance=0\n");
  return path;
}
}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QCommandLineParser parser;
  const TServerOptions options = ProcessServerOptions(
      parser, u"The longest gap between event-loop turns while work arrives."_s,
      {{u"bans"_s, u"bans the server holds"_s, u"n"_s, u"1000000"_s},
       {u"runs"_s, u"runs per case"_s, u"n"_s, u"3"_s},
       {u"profile-sections"_s, u"other sections in the large profile"_s, u"n"_s, u"20000"_s},
       {u"trace"_s, u"print on stderr the calls each run's longest gap was spent in"_s}},
      600000);
  const int bans = parser.value(u"bans"_s).toInt();
  // At least one run, so every vector handed to Median below has an entry.
  const int runs = std::max(1, parser.value(u"runs"_s).toInt());

  TBenchProgram program;
  program.Show("BansTabSheet");
  program.LogIn(options.host, options.port, options.password);
  QWidget* root = program.Window();
  // One meter serves every measurement, so Start and StopMs must stay paired, and the details of a
  // longest gap have to be read before the next Start.
  TGapMeter meter;
  // Made before the windows' work starts: it samples this thread.
  std::unique_ptr<TGapTracer> tracer;
  if (parser.isSet(u"trace"_s)) tracer = std::make_unique<TGapTracer>();

  // One action to measure. `run` starts it and returns only once its result is there. The four
  // vectors get one entry per run each, so the same index means the same run in all of them.
  struct TCase {
    QString name;
    double targetMs;
    std::function<void()> run;
    std::vector<double> gaps;
    std::vector<double> cpus;
    std::vector<double> floors;
    std::vector<double> durations;
  };

  auto* list = Find<TListBox>(root, "BansListBox");
  auto* refresh = Find<QPushButton>(root, "RefeshBansButton");
  auto* download = Find<QPushButton>(root, "DownloadSettingsButton");
  auto* apply = Find<QPushButton>(root, "ApplyButton");
  const QString profile =
      WriteLargeProfile(program.ProgramFolder(), parser.value(u"profile-sections"_s).toInt());

  // The lambdas capture main's locals by reference and are called only from the loop below, while
  // those locals still live. The ban list has to stay first, because its verdict reads
  // cases.front().
  std::vector<TCase> cases;
  cases.push_back(
      {u"ban list arriving"_s,
       kFrameMs,
       [&] {
         // Set by the model's reset. The other two conditions of the wait can already hold from an
         // earlier run, so without this flag the old list could end the wait at once.
         bool replaced = false;
         // Connected before the click, so that a reset cannot slip by unseen.
         const auto connection = QObject::connect(list->model(), &QAbstractItemModel::modelReset,
                                                  [&] { replaced = true; });
         refresh->click();
         if (!WaitFor([&] { return replaced && refresh->isEnabled() && list->AllRowsPlaced(); },
                      options.timeoutMs))
           Fail(u"the ban list did not arrive"_s);
         // repaint() paints at once instead of queuing, so drawing the new rows falls inside the
         // measured time.
         list->repaint();
         // The lambda writes to this call's local `replaced`; left connected, a reset in a later
         // run would write through a dangling reference.
         QObject::disconnect(connection);
         // A list of another length would make the timing meaningless. `bans` must therefore match
         // the number the server really holds.
         if (list->Count() != bans) Fail(u"wrong row count"_s);
       },
       {},
       {},
       {},
       {}});
  cases.push_back({u"settings download"_s,
                   kFrameMs,
                   [&] {
                     // The log's length before the click. The wait wants at least two lines more:
                     // with 10 lines now, it ends at 12 or later. The buttons alone would not do,
                     // as they may still be enabled from before.
                     const qsizetype mark = program.Window()->LogLines().size();
                     download->click();
                     if (!WaitFor(
                             [&] {
                               return download->isEnabled() && apply->isEnabled() &&
                                      program.Window()->LogLines().size() > mark + 1;
                             },
                             60000))
                       Fail(u"the download did not end"_s);
                   },
                   {},
                   {},
                   {},
                   {}});
  cases.push_back({u"large profile loading"_s,
                   kFrameMs,
                   [&] {
                     // The answer is queued before the click, so it is ready when the button asks
                     // for a file. Each run queues one of its own.
                     program.Dialogs().fileAnswers.push_back(profile);
                     Find<QPushButton>(root, "LoadProfileButton")->click();
                     // A large profile is read in the background: until its values show.
                     auto* tab = Find<TSettingsTab>(root, "SettingsTabSheet");
                     if (!WaitFor([&] { return !tab->LoadingProfile(); }, 60000))
                       Fail(u"the profile did not load"_s);
                   },
                   {},
                   {},
                   {},
                   {}});

  // Runs are the outer loop, so a slow spell of the machine spreads over all cases instead of
  // spoiling every run of one.
  for (int run = 0; run < runs; ++run) {
    for (TCase& benchCase : cases) {
      QElapsedTimer clock;
      meter.Start();
      clock.start();
      if (tracer) tracer->Start();
      benchCase.run();
      benchCase.gaps.push_back(meter.StopMs());
      if (tracer) tracer->Stop();
      // Read here because the floor measurement below starts the same meter again. The verbose
      // output and the trace report come before it for the same reason.
      benchCase.cpus.push_back(meter.LongestCpuMs());
      // Taken before any printing, so the output does not lengthen the duration or the floor
      // derived from it.
      const qint64 ms = clock.elapsed();
      if (qEnvironmentVariableIsSet("KORVANE_BENCH_VERBOSE") || tracer)
        std::fprintf(
            stderr, "%s: longest gap %.1f ms (%.1f ms of it on the CPU), from %.1f ms of %lld ms\n",
            qPrintable(benchCase.name), benchCase.gaps.back(), meter.LongestCpuMs(),
            meter.LongestAtMs(), static_cast<long long>(ms));
      if (tracer)
        std::fprintf(stderr, "%s",
                     qPrintable(tracer->Report(meter.LongestAtNs(), meter.LongestEndNs())));
      benchCase.durations.push_back(double(ms));
      // The floor: the same loop with nothing to do, for as long.
      meter.Start();
      // A very short case still gets a floor of 50 ms: one that took 3 ms is compared with 50 ms
      // of idling, one that took 800 ms with 800 ms.
      Idle(int(std::max<qint64>(ms, 50)));
      benchCase.floors.push_back(meter.StopMs());
    }
  }

  std::printf("Longest gap between event-loop turns, median of %d runs (%d bans, %s)\n", runs, bans,
              qPrintable(QGuiApplication::platformName()));
  std::printf("%-24s %10s %10s %10s %10s %8s\n", "case", "took ms", "gap ms", "its cpu ms",
              "floor ms", "ratio");
  // The largest of the cases' medians, not the largest single gap: runs of 10, 12 and 40 ms count
  // as 12.
  double worst = 0;
  for (const TCase& benchCase : cases) {
    const double gap = Median(benchCase.gaps);
    const double floor = Median(benchCase.floors);
    worst = std::max(worst, gap);
    // The ratio divides by at least 0.001 ms, so a floor of zero cannot cause a division by zero.
    std::printf("%-24s %10.1f %10.1f %10.1f %10.1f %7.1fx\n", qPrintable(benchCase.name),
                Median(benchCase.durations), gap, Median(benchCase.cpus), floor,
                gap / std::max(floor, 0.001));
  }
  const double listGap = Median(cases.front().gaps);
  std::printf("\n");
  Verdict(u"no gap over %1 ms while rows arrive"_s.arg(kFrameMs), listGap <= kFrameMs,
          QString::asprintf("%.1f ms", listGap));
  Verdict(u"no gap over %1 ms in any case"_s.arg(kFrameMs), worst <= kFrameMs,
          QString::asprintf("%.1f ms", worst));
  return 0;
}
