#pragma once

#include "store/populationrecords.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class TServerSession;
class TSharedStore;
struct TServerStatus;

// Milliseconds since 1970 UTC: the system's clock, or a test's.
using TSampleClock = std::function<qint64()>;

struct TPopulationSamplerOptions {
  QString serverName;  // the saved connection's name: what the samples name
  int tickMs = 1000;
  // The first sample comes this long after the server is held, so a login under way is not
  // taken for a server that is down.
  qint64 graceMs = 30 * 1000;
  // Where in the database's minute a sample is written: well clear of its edges, so two
  // watchers, or a watcher's clock that drifts from the database's, never put two samples in
  // one minute or none.
  qint64 secondOfMinuteMs = 20 * 1000;
};

// Writes one sample a minute of the server of one session: its players (0 while down), its
// player limit and whether it is up. The store files it under the database's minute, one row
// per server and minute, so a second watcher of the server (a lease handed over) adds nothing.
// Up is the session logged in with a player list read since, and the fleet's status (when
// given) not stalled; a session logged in that has not listed its players yet, or not yet
// logged in nor failed to since the server was held, writes nothing that minute.
//
// Owned by the server's THeldServer. When a sample is due comes from `clock`, so a test writes
// an hour of samples in a moment; which minute it is filed under is the database's.
class TPopulationSampler : public QObject {
  Q_OBJECT

 public:
  TPopulationSampler(TServerSession& session, const TServerStatus* status, TSharedStore* store,
                     TPopulationSamplerOptions options, TSampleClock clock = {},
                     QObject* parent = nullptr);

  // What a sample says of the server now; no value while it is not known.
  std::optional<TPopulationSample> Reading() const;
  // When the next sample is due, by the sampler's clock.
  qint64 NextSampleMs() const { return m_nextMs; }
  // No write waits for the store.
  bool Idle() const { return !m_writing; }

  // What the timer does: writes the sample when one is due.
  void Tick();

 Q_SIGNALS:
  // A sample the store took, or one it already had for that minute (not written).
  void Sampled(const TPopulationSample& sample, const TSampleWrite& write);
  void Notice(const QString& line);

 private:
  // Where the player count comes from: every player list the session reads.
  void FollowPlayers();
  void OnWritten(const TSampleWrite& write);

  TServerSession& m_session;
  const TServerStatus* m_status;
  TSharedStore* m_store;
  TPopulationSamplerOptions m_options;
  TSampleClock m_clock;
  QTimer m_tick;
  qint64 m_nextMs = 0;
  int m_players = 0;
  bool m_listed = false;   // a player list came since the last login
  bool m_settled = false;  // logged in once, or its attempt failed: up or down is known
  bool m_writing = false;
  QString m_lastError;
};
