// The longest time the window's event loop goes without a turn while work arrives: a
// million-row ban list, a settings download, a large profile loading. Each is measured with
// the real windows against a simulated server on loopback; the floor is the same loop idle
// for as long, in the same run. Prints medians, ratios and one verdict line per target.

#include "gaptracer.h"

#include "app/korvanewindows.h"
#include "app/mainform.h"
#include "serversettings/settingstab.h"
#include "uisupport/dialogs.h"
#include "uisupport/listbox.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {
constexpr double kFrameMs = 16.0;
const QString kPassword = QStringLiteral("benchpw");

[[noreturn]] void Fail(const QString& why) {
  QTextStream(stderr) << "korvane-bench-stalls: " << why << Qt::endl;
  std::exit(2);
}

// Fires on every turn of the loop it can get (1 ms timer) and keeps the longest gap, with the
// CPU time the thread itself spent in it (the rest it waited or was descheduled).
class TGapMeter {
 public:
  TGapMeter() {
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    m_longestNs = 0;
    m_startNs = m_lastNs = TGapTracer::NowNs();
    m_lastCpuNs = TGapTracer::ThreadCpuNs();
    m_timer.start();
  }
  double StopMs() {
    m_timer.stop();
    Tick();
    return double(m_longestNs) / 1e6;
  }
  // When the longest gap began, from the start.
  double LongestAtMs() const { return double(m_longestAtNs - m_startNs) / 1e6; }
  std::int64_t LongestAtNs() const { return m_longestAtNs; }
  std::int64_t LongestEndNs() const { return m_longestAtNs + m_longestNs; }
  double LongestCpuMs() const { return double(m_longestCpuNs) / 1e6; }

 private:
  void Tick() {
    const std::int64_t now = TGapTracer::NowNs();
    const std::int64_t cpu = TGapTracer::ThreadCpuNs();
    if (now - m_lastNs > m_longestNs) {
      m_longestNs = now - m_lastNs;
      m_longestAtNs = m_lastNs;
      m_longestCpuNs = cpu - m_lastCpuNs;
    }
    m_lastNs = now;
    m_lastCpuNs = cpu;
  }

  QTimer m_timer;
  std::int64_t m_startNs = 0;
  std::int64_t m_lastNs = 0;
  std::int64_t m_lastCpuNs = 0;
  std::int64_t m_longestNs = 0;
  std::int64_t m_longestAtNs = 0;
  std::int64_t m_longestCpuNs = 0;
};

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

void Idle(int ms) {
  const QDeadlineTimer deadline(ms);
  WaitFor([&] { return deadline.hasExpired(); }, ms + 1000);
}

template <typename T>
T* Find(QWidget* root, const char* name) {
  T* found = root->findChild<T*>(QString::fromLatin1(name));
  if (!found) Fail(QStringLiteral("no control ") + QString::fromLatin1(name));
  return found;
}

struct TSim {
  QProcess process;
  quint16 port = 0;

  void Start(const QString& path, const QStringList& args) {
    process.setProgram(path);
    process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                     QStringLiteral("--password"), kPassword} +
                         args);
    process.start();
    if (!process.waitForStarted(10000)) Fail(QStringLiteral("korvane-sim did not start"));
    static const QRegularExpression kListening(QStringLiteral("listening on [\\d.]+:(\\d+)"));
    QByteArray out;
    while (!kListening.match(QString::fromLatin1(out)).hasMatch()) {
      if (!process.waitForReadyRead(10000)) Fail(QStringLiteral("korvane-sim said nothing"));
      out += process.readAllStandardOutput();
    }
    port = quint16(kListening.match(QString::fromLatin1(out)).captured(1).toUInt());
  }
  ~TSim() {
    process.kill();
    process.waitForFinished(5000);
  }
};

// The windows as the program builds them, logged in to the simulator.
struct TProgram {
  QTemporaryDir programDir;
  QTemporaryDir workingDir;
  TScriptedDialogs dialogs;
  std::unique_ptr<TMainForm> mainForm;

  explicit TProgram(quint16 port) {
    for (const char* name : {"maps.dat", "menu.xml", "servermessages.dat"}) {
      const QString file = QString::fromLatin1(name);
      const QString target =
          QDir(name == QByteArrayView("menu.xml") ? programDir.path() : workingDir.path())
              .filePath(file);
      QFile::copy(QStringLiteral(KORVANE_SHIPPED_DATA "/") + file, target);
    }
    mainForm = CreateKorvaneWindows({programDir.path(), workingDir.path(), &dialogs});
    if (!mainForm) Fail(QStringLiteral("the program did not start"));
    mainForm->show();
    // Choose the page first: choosing it while connected would already ask for a list.
    Find<QTabWidget>(mainForm.get(), "PageControl")
        ->setCurrentWidget(Find<QWidget>(mainForm.get(), "BansTabSheet"));
    Idle(200);
    Find<QLineEdit>(mainForm.get(), "IPEdit")->setText(QStringLiteral("127.0.0.1"));
    Find<QLineEdit>(mainForm.get(), "PortEdit")->setText(QString::number(port));
    Find<QLineEdit>(mainForm.get(), "PasswordEdit")->setText(kPassword);
    Find<QPushButton>(mainForm.get(), "ConnectButton")->click();
    if (!WaitFor([&] { return mainForm->StatusText().startsWith(QStringLiteral("Connected")); },
                 20000))
      Fail(QStringLiteral("no login"));
    Idle(200);
  }
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

QString WriteLargeProfile(const QString& folder, int fillerSections) {
  const QString path = QDir(folder).filePath(QStringLiteral("large.con"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) Fail(QStringLiteral("cannot write ") + path);
  // Other tools' sections around ours, as hand-kept profiles grow.
  for (int i = 0; i < fillerSections; ++i)
    file.write(QStringLiteral("[Other%1]\nkey=value %1\n; a comment\n").arg(i).toLatin1());
  file.write("[ServerSettings]\nStartDelay=20\nSpawnTime=10\nFreeView=1\nAutoBalance=0\n");
  return path;
}
}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  SetUpKorvaneApplication();
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOption({QStringLiteral("bans"), QStringLiteral("bans in the list"), QStringLiteral("n"),
                    QStringLiteral("1000000")});
  parser.addOption({QStringLiteral("runs"), QStringLiteral("runs per case"), QStringLiteral("n"),
                    QStringLiteral("3")});
  parser.addOption({QStringLiteral("profile-sections"),
                    QStringLiteral("other sections in the large profile"), QStringLiteral("n"),
                    QStringLiteral("20000")});
  parser.addOption({QStringLiteral("trace"),
                    QStringLiteral("print on stderr the calls each run's longest gap was spent in")});
  parser.process(application);
  const int bans = parser.value(QStringLiteral("bans")).toInt();
  const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
  const QString simPath =
      QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../sim/korvane-sim"));

  TSim sim;
  sim.Start(simPath, {QStringLiteral("--bans"), QString::number(bans)});
  TProgram program(sim.port);
  QWidget* root = program.mainForm.get();
  TGapMeter meter;
  // Built before the windows' work starts: it samples this thread.
  std::unique_ptr<TGapTracer> tracer;
  if (parser.isSet(QStringLiteral("trace"))) tracer = std::make_unique<TGapTracer>();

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
  const QString profile = WriteLargeProfile(
      program.programDir.path(), parser.value(QStringLiteral("profile-sections")).toInt());

  std::vector<TCase> cases;
  cases.push_back({QStringLiteral("ban list arriving"),
                   kFrameMs,
                   [&] {
                     bool replaced = false;
                     const auto connection = QObject::connect(
                         list->model(), &QAbstractItemModel::modelReset, [&] { replaced = true; });
                     refresh->click();
                     if (!WaitFor(
                             [&] {
                               return replaced && refresh->isEnabled() && list->AllRowsPlaced();
                             },
                             600000))
                       Fail(QStringLiteral("the ban list did not arrive"));
                     list->repaint();
                     QObject::disconnect(connection);
                     if (list->Count() != bans) Fail(QStringLiteral("wrong row count"));
                   },
                   {},
                   {},
                   {},
                   {}});
  cases.push_back({QStringLiteral("settings download"),
                   kFrameMs,
                   [&] {
                     const qsizetype mark = program.mainForm->LogLines().size();
                     download->click();
                     if (!WaitFor(
                             [&] {
                               return download->isEnabled() && apply->isEnabled() &&
                                      program.mainForm->LogLines().size() > mark + 1;
                             },
                             60000))
                       Fail(QStringLiteral("the download did not end"));
                   },
                   {},
                   {},
                   {},
                   {}});
  cases.push_back({QStringLiteral("large profile loading"),
                   kFrameMs,
                   [&] {
                     program.dialogs.fileAnswers.push_back(profile);
                     Find<QPushButton>(root, "LoadProfileButton")->click();
                     // A large profile is read in the background: until its values show.
                     auto* tab = Find<TSettingsTab>(root, "SettingsTabSheet");
                     if (!WaitFor([&] { return !tab->LoadingProfile(); }, 60000))
                       Fail(QStringLiteral("the profile did not load"));
                   },
                   {},
                   {},
                   {},
                   {}});

  for (int run = 0; run < runs; ++run) {
    for (TCase& benchCase : cases) {
      QElapsedTimer clock;
      meter.Start();
      clock.start();
      if (tracer) tracer->Start();
      benchCase.run();
      benchCase.gaps.push_back(meter.StopMs());
      if (tracer) tracer->Stop();
      benchCase.cpus.push_back(meter.LongestCpuMs());
      const qint64 ms = clock.elapsed();
      if (qEnvironmentVariableIsSet("KORVANE_BENCH_VERBOSE") || tracer)
        std::fprintf(stderr, "%s: longest gap %.1f ms (%.1f ms of it on the CPU), from %.1f ms of %lld ms\n",
                     qPrintable(benchCase.name), benchCase.gaps.back(), meter.LongestCpuMs(),
                     meter.LongestAtMs(), static_cast<long long>(ms));
      if (tracer)
        std::fprintf(stderr, "%s",
                     qPrintable(tracer->Report(meter.LongestAtNs(), meter.LongestEndNs())));
      benchCase.durations.push_back(double(ms));
      // The floor: the same loop with nothing to do, for as long.
      meter.Start();
      Idle(int(std::max<qint64>(ms, 50)));
      benchCase.floors.push_back(meter.StopMs());
    }
  }

  std::printf("Longest gap between event-loop turns, median of %d runs (%d bans, %s)\n", runs, bans,
              qPrintable(QGuiApplication::platformName()));
  std::printf("%-24s %10s %10s %10s %10s %8s\n", "case", "took ms", "gap ms", "its cpu ms",
              "floor ms", "ratio");
  double worst = 0;
  for (const TCase& benchCase : cases) {
    const double gap = Median(benchCase.gaps);
    const double floor = Median(benchCase.floors);
    worst = std::max(worst, gap);
    std::printf("%-24s %10.1f %10.1f %10.1f %10.1f %7.1fx\n", qPrintable(benchCase.name),
                Median(benchCase.durations), gap, Median(benchCase.cpus), floor,
                gap / std::max(floor, 0.001));
  }
  const double listGap = Median(cases.front().gaps);
  std::printf("%s: no gap over %.0f ms while rows arrive: %.1f ms\n",
              listGap <= kFrameMs ? "meets" : "misses", kFrameMs, listGap);
  std::printf("%s: no gap over %.0f ms in any case: %.1f ms\n",
              worst <= kFrameMs ? "meets" : "misses", kFrameMs, worst);
  return 0;
}
