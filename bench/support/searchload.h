#pragma once

// The History tab's name search, asked once a second while a program works: one search at a
// time, each timed from the asking until its answer is back on the asking thread.

#include "store/storelocation.h"

#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class TPlayerStore;

// The searches through a player store of the load's own (its own connection and thread), for
// parts of the names of the first `knownPlayers` generated players (knownplayers.h).
class TSearchLoad : public QObject {
 public:
  // Asks once and waits for the answer, then once a period; `answered` gets each search's
  // milliseconds. Fails the program when the store does not answer.
  TSearchLoad(const TStoreLocation& location, int knownPlayers, int periodMs,
              std::function<void(double ms)> answered);
  ~TSearchLoad() override;

 private:
  void Ask();

  std::unique_ptr<TPlayerStore> m_store;
  std::function<void(double)> m_answered;
  QStringList m_fragments;
  qsizetype m_next = 0;
  bool m_asking = false;
  bool m_answeredOnce = false;
  QTimer m_timer;
  QElapsedTimer m_clock;
};

// A TSearchLoad in a process of its own (korvane-bench-searcher, beside this program), as a
// window on another machine searches the store a watcher writes: its CPU time and memory are
// not this process's. It ends with this object, or with this process.
class TSearchProcess {
 public:
  // `store` as korvane-watch's --store takes it. Returns once the first search is answered;
  // fails the program when it is not.
  TSearchProcess(const QString& store, int knownPlayers);
  ~TSearchProcess();

  // Forgets the searches so far: the next are the measurement's.
  void Restart();
  // Milliseconds of each search answered since Restart().
  std::vector<double> Times();

 private:
  void Read();

  QProcess m_process;
  QByteArray m_partial;
  std::vector<double> m_times;
};

// The value below which `share` of the values lie (0.5: the median), by nearest rank; 0 for
// none.
double Percentile(std::vector<double> values, double share);
