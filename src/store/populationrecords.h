#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// How many played on each server over time: a sample a minute from the watcher holding the
// server, and the hourly rows charts of a week or more read.

inline constexpr qint64 kMinuteMs = 60 * 1000;
inline constexpr qint64 kHourMs = 60 * kMinuteMs;
inline constexpr qint64 kDayMs = 24 * kHourMs;

// What the watcher holding a server saw at one moment; the store files it under the minute
// its own clock says.
struct TPopulationSample {
  QString server;       // the saved connection's name
  int players = 0;      // 0 while the server is down
  int maxPlayers = -1;  // the player limit; -1: unknown
  bool up = false;
};

// What writing a sample did, by the database's clock.
struct TSampleWrite {
  qint64 minuteMs = 0;   // the minute it was filed under
  qint64 nowMs = 0;      // the database's clock when it was written
  bool written = false;  // false: that minute of the server had a sample already
};

// One bucket of a chart. For several servers each field is the sum over them of each server's
// own figure in the bucket: `mean` is then the mean of their total, `low` and `high` are sums of
// each server's least and most.
struct TPopulationPoint {
  qint64 atMs = 0;  // where the bucket begins
  double mean = 0;  // players, over the samples
  int low = 0;
  int high = 0;
  int maxPlayers = -1;  // the player limit; -1: none known
  int samples = 0;      // minute samples in the bucket (of every server)
  int downSamples = 0;  // of which the server was down

  friend bool operator==(const TPopulationPoint&, const TPopulationPoint&) = default;
};

// A chart's question: the servers (none: every server the store has samples of), the range
// [fromMs, toMs) and the bucket width, from fromMs on. A step under an hour reads the minute
// samples (kept [Store] MinuteSamplesDays); an hour or more, which must be whole hours, reads
// the hourly rows and the minutes of the hours not rolled up yet.
struct TPopulationQuery {
  QStringList servers;
  qint64 fromMs = 0;
  qint64 toMs = 0;
  qint64 stepMs = kHourMs;
};

// The same buckets per server: what the Servers panel draws in each row.
using TPopulationByServer = QHash<QString, QList<TPopulationPoint>>;

// What one step of the roll-up did.
struct TRollupStep {
  enum class TKind {
    None,            // nothing left to do
    Hour,            // an hour that ended was rolled up from its minutes
    ExpiredMinutes,  // the minutes of an hour past MinuteSamplesDays went, rolled up once more
    ExpiredHours,    // hourly rows past HourSamplesDays went
  };
  TKind kind = TKind::None;
  qint64 hourMs = -1;  // the hour rolled up or whose minutes went
  int rows = 0;        // rows written or deleted
};

// The chart's bucket width for a range: minutes for a day, hours up to a month, days beyond.
qint64 PopulationStepFor(qint64 rangeMs);
