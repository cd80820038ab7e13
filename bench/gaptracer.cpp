/*
 * Samples the call stack of one thread each millisecond of CPU time it uses, and prints the
 * samples between two moments as a tree of calls. The constructor aims a timer at the thread it
 * runs on, so it has to be built on the thread to be watched. Start empties the buffer and arms
 * the timer, Stop disarms it, and Report then picks samples by time, names their addresses and
 * merges them. Buffer, counter and timer are globals, since a signal handler is handed no object,
 * so one tracer can exist at a time.
 */
#include "gaptracer.h"

#include "support/gapmeter.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QStringList>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace {
// A deeper stack loses its outermost frames, so such a sample joins the tree partway down.
constexpr int kMaxFrames = 64;
// The handler's own frame and the signal trampoline come before the interrupted call.
constexpr int kHandlerFrames = 2;
// 32768 samples, about 33 seconds of CPU time at one a millisecond; later ones are dropped.
constexpr std::size_t kMaxSamples = std::size_t(1) << 15;

struct TSample {
  // On the clock of TGapMeter::NowNs, which the range given to Report must use too.
  std::int64_t ns;
  int depth;
  void* frames[kMaxFrames];
};

TSample* gSamples = nullptr;
std::atomic<std::size_t> gCount{0};
std::atomic<bool> gSampling{false};

// Runs inside whatever the thread was doing, so it only fills memory set aside beforehand. The
// counter is raised after the sample is complete, with release order, so a reader of the count
// finds whole samples below it.
void OnSample(int) {
  if (!gSampling.load(std::memory_order_relaxed)) return;
  // The interrupted code may be just about to read errno, so the handler has to leave it as it
  // was.
  const int savedErrno = errno;
  const std::size_t index = gCount.load(std::memory_order_relaxed);
  if (index < kMaxSamples) {
    TSample& sample = gSamples[index];
    sample.ns = TGapMeter::NowNs();
    sample.depth = backtrace(sample.frames, kMaxFrames);
    gCount.store(index + 1, std::memory_order_release);
  }
  errno = savedErrno;
}

timer_t gTimer{};

// Without its parameter list: the tree is read by people.
QString ShortName(QString name) {
  // Cuts at the bracket that matches the last one, searching from the end, so earlier pairs stay:
  // "TFoo::operator()(int) const" becomes "TFoo::operator()". A name without a closing bracket at
  // its end, such as a C function's, is returned whole.
  if (name.endsWith(u" const"_s)) name.chop(6);
  if (!name.endsWith(u')')) return name;
  int depth = 0;
  for (qsizetype i = name.size() - 1; i >= 0; --i) {
    if (name[i] == u')') ++depth;
    if (name[i] == u'(' && --depth == 0) return name.left(i);
  }
  return name;
}

QString Demangled(const char* symbol) {
  int status = 0;
  // The demangler allocates with malloc, hence free as the deleter. Plain C names fail to demangle
  // and are kept as they are.
  std::unique_ptr<char, decltype(&std::free)> name(
      abi::__cxa_demangle(symbol, nullptr, nullptr, &status), &std::free);
  return QString::fromLatin1(status == 0 && name ? name.get() : symbol);
}

// Each address's calls, outermost first (inlined calls are calls too), named by the debug
// information where there is some and by the library's nearest exported symbol where not.
QHash<void*, QStringList> Symbolize(const QList<void*>& addresses) {
  // Filled in two passes: the loader's symbols name each address first, then addr2line replaces
  // the names it can better.
  QHash<void*, QStringList> names;
  struct TModule {
    QStringList offsets;
    QList<void*> addresses;
  };
  // Grouped by file so that addr2line starts once for each; the two lists run in parallel, and the
  // output is matched to them by position.
  QMap<QString, TModule> modules;
  for (void* address : addresses) {
    Dl_info info{};
    ElfW(Sym)* symbol = nullptr;
    if (dladdr1(address, &info, reinterpret_cast<void**>(&symbol), RTLD_DL_SYMENT) == 0 ||
        !info.dli_fname) {
      names[address] = {u"0x"_s + QString::number(quintptr(address), 16)};
      continue;
    }
    QString file = QString::fromLocal8Bit(info.dli_fname);
    // For the main program the loader may report the name it was started by, which need not lead
    // to a file, so the application's own path stands in.
    if (!file.contains(u'/') || !QFileInfo::exists(file))
      file = QCoreApplication::applicationFilePath();
    // addr2line knows nothing of where the library was loaded, so it gets the distance from the
    // load base.
    const quintptr offset = quintptr(address) - quintptr(info.dli_fbase);
    modules[file].offsets.append(u"0x"_s + QString::number(offset, 16));
    modules[file].addresses.append(address);
    // A library without debug information names only its exported calls; an address past the
    // end of the nearest one is in a hidden call, named by its library and the one before it.
    const bool exact =
        info.dli_sname && symbol && quintptr(address) < quintptr(info.dli_saddr) + symbol->st_size;
    const QString library = QFileInfo(file).fileName().section(u'.', 0, 0);
    if (exact)
      names[address] = {ShortName(Demangled(info.dli_sname))};
    else if (info.dli_sname)
      names[address] = {library + u": hidden, after "_s + ShortName(Demangled(info.dli_sname))};
    else
      names[address] = {library + u": hidden"_s};
  }
  for (auto module = modules.cbegin(); module != modules.cend(); ++module) {
    QProcess addr2line;
    addr2line.start(
        u"addr2line"_s,
        QStringList{u"-a"_s, u"-f"_s, u"-C"_s, u"-i"_s, u"-e"_s, module.key()} + module->offsets);
    // If the tool is not installed or takes over a minute, the names of the first pass stay.
    if (!addr2line.waitForFinished(60000)) continue;
    const QStringList lines =
        QString::fromLocal8Bit(addr2line.readAllStandardOutput()).split(u'\n');
    qsizetype index = -1;
    QStringList calls;  // innermost first, as addr2line prints inlined calls
    // Stores the calls collected for the address just finished. With none collected the earlier
    // name is kept.
    auto flush = [&] {
      if (index >= 0 && index < module->addresses.size() && !calls.isEmpty()) {
        std::reverse(calls.begin(), calls.end());
        names[module->addresses[index]] = calls;
      }
      calls.clear();
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
      // The -a option prints each address ahead of its calls, which marks where the next entry
      // starts.
      if (lines[i].startsWith(u"0x"_s)) {
        flush();
        ++index;
        continue;
      }
      if (lines[i].isEmpty() || i + 1 >= lines.size()) continue;
      const QString function = lines[i];
      // Calls come as two lines, function and place, so both are consumed even when the pair is
      // then skipped as unknown.
      const QString place = lines[++i];
      if (function == u"??"_s || place.startsWith(u"??"_s)) continue;
      calls.append(ShortName(function) + u" ["_s + QFileInfo(place.section(u' ', 0, 0)).fileName() +
                   u']');
    }
    // No further address line follows the last entry, so it is stored here.
    flush();
  }
  return names;
}

struct TNode {
  // Samples that passed through this call; those beyond the sum of the children ended in the call
  // itself.
  int count = 0;
  std::map<QString, TNode> children;
};

void Print(const TNode& node, const QString& name, int minCount, int indent, QString* out) {
  // A call with one callee that holds all of it goes on the same line.
  QString line = name;
  const TNode* at = &node;
  while (at->children.size() == 1 && at->children.begin()->second.count == at->count) {
    line += u" > "_s + at->children.begin()->first;
    at = &at->children.begin()->second;
  }
  *out += u"%1 %2%3\n"_s.arg(node.count, 5).arg(QString(indent * 2, u' '), line);
  std::vector<std::pair<int, const std::pair<const QString, TNode>*>> children;
  for (const auto& child : at->children) children.push_back({child.second.count, &child});
  std::sort(children.begin(), children.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  int rest = 0;
  for (const auto& [count, child] : children) {
    if (count >= minCount)
      Print(child->second, child->first, minCount, indent + 1, out);
    else
      rest += count;
  }
  // Left out when the small calls make up the whole node, as the line would only repeat its count.
  if (rest > 0 && rest != at->count)
    *out += u"%1 %2(smaller calls)\n"_s.arg(rest, 5).arg(QString((indent + 1) * 2, u' '));
}
}  // namespace

TGapTracer::TGapTracer() {
  gSamples = new TSample[kMaxSamples];
  // backtrace() loads its unwinder on first use, which is no thing to do in a signal handler.
  void* warm[4];
  backtrace(warm, 4);
  struct sigaction action {};
  action.sa_handler = OnSample;
  // Lets system calls the signal interrupts resume where possible instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  // SIGPROF itself stays blocked while its handler runs, so OnSample does not nest and can raise
  // the counter with a plain load and store.
  sigemptyset(&action.sa_mask);
  sigaction(SIGPROF, &action, nullptr);
  struct sigevent event {};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = SIGPROF;
  event._sigev_un._tid = pid_t(syscall(SYS_gettid));
  if (timer_create(CLOCK_THREAD_CPUTIME_ID, &event, &gTimer) != 0) std::perror("timer_create");
}

TGapTracer::~TGapTracer() {
  Stop();
  timer_delete(gTimer);
  // A signal still on its way would find the default action, which ends the process, so it is
  // ignored before the buffer goes.
  signal(SIGPROF, SIG_IGN);
  delete[] gSamples;
  gSamples = nullptr;
}

void TGapTracer::Start() {
  // Sampling is off while the counter returns to zero, so a late tick cannot put an old count
  // back.
  gSampling = false;
  gCount = 0;
  gSampling = true;
  struct itimerspec every {};
  every.it_interval.tv_nsec = 1000000;
  every.it_value.tv_nsec = 1000000;
  timer_settime(gTimer, 0, &every, nullptr);
}

void TGapTracer::Stop() {
  // An all-zero time disarms the timer; the samples stay for Report.
  struct itimerspec off {};
  timer_settime(gTimer, 0, &off, nullptr);
  gSampling = false;
}

QString TGapTracer::Report(std::int64_t fromNs, std::int64_t toNs, double minShare) const {
  const std::size_t count = std::min(gCount.load(std::memory_order_acquire), kMaxSamples);
  std::vector<const TSample*> inside;
  QList<void*> addresses;
  QHash<void*, bool> seen;
  for (std::size_t i = 0; i < count; ++i) {
    const TSample& sample = gSamples[i];
    // Both ends of the range belong to it.
    if (sample.ns < fromNs || sample.ns > toNs) continue;
    inside.push_back(&sample);
    for (int f = kHandlerFrames; f < sample.depth; ++f) {
      // Return addresses point after the call; one byte back is the call's own line.
      void* address = static_cast<char*>(sample.frames[f]) - (f == kHandlerFrames ? 0 : 1);
      // Addresses recur in many samples, and each is looked up once.
      if (!seen.contains(address)) {
        seen.insert(address, true);
        addresses.append(address);
      }
    }
  }
  if (inside.empty()) return u"  (no samples: the thread was not running)\n"_s;
  const QHash<void*, QStringList> names = Symbolize(addresses);
  TNode root;
  for (const TSample* sample : inside) {
    TNode* node = &root;
    ++node->count;
    // Walks from the outermost call inwards, with the same one-byte shift as above, since the
    // names are keyed by the shifted address. An address with inlined calls descends several
    // levels.
    for (int f = sample->depth - 1; f >= kHandlerFrames; --f) {
      void* address = static_cast<char*>(sample->frames[f]) - (f == kHandlerFrames ? 0 : 1);
      for (const QString& call : names.value(address)) {
        node = &node->children[call];
        ++node->count;
      }
    }
  }
  // The calls every sample shares (main, the event loop) are left out but the last.
  TNode* top = &root;
  QString topName = u"(all)"_s;
  // Stops above the first call that branches; Print then joins that call to the heading line.
  while (top->children.size() == 1 && top->children.begin()->second.count == root.count &&
         !top->children.begin()->second.children.empty() &&
         top->children.begin()->second.children.size() == 1) {
    topName = top->children.begin()->first;
    top = &top->children.begin()->second;
  }
  QString out;
  // A call needs at least two samples for a line of its own: a share of 0.05 asks for 15 out of
  // 300, but out of 20 it gives 1, which is raised to 2.
  Print(*top, topName, std::max(2, int(minShare * root.count)), 1, &out);
  return out;
}
