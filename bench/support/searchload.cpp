/*
 * Times name searches against a player store and reduces the times to a percentile. Inside this
 * process, Ask() starts a search, the store's answer returns through a callback, and the
 * milliseconds go to the caller's function. For a separate process, the times arrive as numbers on
 * its standard output, one to a line, and are gathered when Restart() or Times() calls Read().
 */
#include "searchload.h"

#include "benchsupport.h"
#include "knownplayers.h"

#include "store/playerstore.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {
constexpr int kFragments = 64;
constexpr int kShortestFragment = 6;
constexpr int kFirstAnswerMs = 600000;
constexpr int kStopMs = 5000;
}  // namespace

TSearchLoad::TSearchLoad(const TStoreLocation& location, int knownPlayers, int periodMs,
                         std::function<void(double)> answered)
    : m_answered(std::move(answered)) {
  // Runs until kFragments parts are long enough, so short ones are skipped and repeats stay. Each
  // choice depends only on k and knownPlayers: with 1000 known the players are 0 to 999, with 10
  // they are 0 to 63.
  for (quint64 k = 0; m_fragments.size() < kFragments; ++k) {
    // With no known players, parts of names the store does not hold.
    const int player = int(BenchMix(k) % quint64(std::max(knownPlayers, kFragments)));
    const QString fragment = SearchFragment(player);
    if (fragment.size() >= kShortestFragment) m_fragments << fragment;
  }
  m_store = std::make_unique<TPlayerStore>(location);
  Ask();
  if (!WaitFor([this] { return m_answeredOnce; }, kFirstAnswerMs))
    Fail(u"the store did not answer a search"_s);
  connect(&m_timer, &QTimer::timeout, this, &TSearchLoad::Ask);
  m_timer.start(periodMs);
}

TSearchLoad::~TSearchLoad() = default;

void TSearchLoad::Ask() {
  // One at a time, as the tab asks: a search still running lets this turn pass.
  if (m_asking) return;
  m_asking = true;
  // Takes the fragments in turn and starts over after the last. A turn passed over above uses none
  // up.
  const QString fragment = m_fragments[m_next++ % m_fragments.size()];
  m_clock.start();
  m_store->Ask(this, &TStoreDatabase::Search, fragment, kDefaultSearchLimit,
               [this](TStoreResult<QList<TPlayerSummary>> result) {
                 if (!result.value) Fail(u"search: "_s + result.error);
                 const double ms = double(m_clock.nsecsElapsed()) / 1e6;
                 m_asking = false;
                 m_answeredOnce = true;
                 m_answered(ms);
               });
}

TSearchProcess::TSearchProcess(const QString& store, int knownPlayers) {
  m_process.setProgram(
      QDir(QCoreApplication::applicationDirPath()).filePath(u"korvane-bench-searcher"_s));
  m_process.setArguments(
      {u"--store"_s, store, u"--known-players"_s, QString::number(knownPlayers)});
  m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  m_process.start();
  if (!m_process.waitForStarted())
    Fail(u"the searcher did not start: "_s + m_process.errorString());
  // Its first line says its first search was answered.
  if (!WaitFor(
          [this] {
            Read();
            return !m_times.empty() || m_process.state() == QProcess::NotRunning;
          },
          kFirstAnswerMs) ||
      m_times.empty())
    Fail(u"the searcher answered no search"_s);
}

TSearchProcess::~TSearchProcess() {
  m_process.kill();
  m_process.waitForFinished(kStopMs);
}

// Output can arrive cut inside a line, so only text up to the last newline is parsed: "12.5\n7."
// adds 12.5 and keeps "7." for the next call.
void TSearchProcess::Read() {
  m_partial += m_process.readAllStandardOutput();
  const qsizetype end = m_partial.lastIndexOf('\n');
  if (end < 0) return;
  for (const QByteArray& line : m_partial.left(end).split('\n'))
    if (!line.isEmpty()) m_times.push_back(line.toDouble());
  m_partial.remove(0, end + 1);
}

// Reads first, so that times already waiting in the pipe are dropped too and not counted later.
void TSearchProcess::Restart() {
  Read();
  m_times.clear();
}

std::vector<double> TSearchProcess::Times() {
  Read();
  if (m_process.state() == QProcess::NotRunning) Fail(u"the searcher ended early"_s);
  return m_times;
}

// Takes a copy because it sorts. With 5 values and a share of 0.95 the rank is ceil(4.75) = 5, the
// largest; the clamp lifts rank 0, from a share of 0, to the smallest.
double Percentile(std::vector<double> values, double share) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto rank = size_t(std::ceil(share * double(values.size())));
  return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}
