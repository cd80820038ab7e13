/*
 * Keeps the latest player count and login state from the session's signals and turns them into one
 * sample a minute for the store. A tick checks whether a sample is due, takes a reading and asks
 * for the write; the answer carries the database's time, from which the next due time is set. One
 * write at most is under way, and a failed write or a reading without a value puts the next try a
 * minute on.
 */
#include "watch/populationsampler.h"

#include "fleet/serverfleet.h"
#include "session/serversession.h"
#include "store/playerstore.h"
#include "store/sharedstore.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

TPopulationSampler::TPopulationSampler(TServerSession& session, const TServerStatus* status,
                                       TSharedStore* store, TPopulationSamplerOptions options,
                                       TSampleClock clock, QObject* parent)
    : QObject(parent),
      m_session(session),
      m_status(status),
      m_store(store),
      m_options(std::move(options)),
      m_clock(clock ? std::move(clock) : [] { return QDateTime::currentMSecsSinceEpoch(); }) {
  m_nextMs = m_clock() + m_options.graceMs;
  FollowPlayers();
  // The count from before this login is out of date, so a new list must come before the server is
  // sampled as up.
  connect(&m_session, &TServerSession::LoggedIn, this, [this] { m_listed = false; });
  connect(&m_session, &TServerSession::StateChanged, this, [this](TServerSession::TState state) {
    // Once set this stays set, so a later Connecting state is sampled as down instead of unknown.
    m_settled = m_settled || state == TServerSession::TState::LoggedIn ||
                state == TServerSession::TState::Reconnecting ||
                state == TServerSession::TState::Stopped;
  });
  m_tick.setInterval(m_options.tickMs);
  connect(&m_tick, &QTimer::timeout, this, &TPopulationSampler::Tick);
  m_tick.start();
}

void TPopulationSampler::FollowPlayers() {
  connect(&m_session, &TServerSession::PlayersListed, this,
          [this](const QList<TPlayerFields>& players) {
            m_players = int(players.size());
            m_listed = true;
          });
}

std::optional<TPopulationSample> TPopulationSampler::Reading() const {
  TPopulationSample sample;
  sample.server = m_options.serverName;
  sample.maxPlayers = m_status ? m_status->maxPlayers : -1;
  const TServerSession::TState state = m_session.State();
  // Not yet tried, or its first attempt under way (a thousand servers connect over a minute):
  // neither up nor down yet.
  if (!m_settled && state != TServerSession::TState::LoggedIn) return std::nullopt;
  const bool loggedIn = state == TServerSession::TState::LoggedIn;
  const bool stalled = m_status && m_status->stalled;
  // Logged in but without a list, the count is unknown, not 0. A stalled server needs no list, as
  // it is sampled as down with 0 players.
  if (loggedIn && !stalled && !m_listed) return std::nullopt;
  sample.up = loggedIn && !stalled;
  sample.players = sample.up ? m_players : 0;
  return sample;
}

void TPopulationSampler::Tick() {
  const qint64 now = m_clock();
  if (m_writing || now < m_nextMs) return;
  const std::optional<TPopulationSample> sample = Reading();
  TPlayerStore* store = m_store ? m_store->Open() : nullptr;
  if (!sample || !store) {
    // Nothing to write this minute; the next is tried a minute on.
    m_nextMs = now + kMinuteMs;
    return;
  }
  m_writing = true;
  store->Ask(this, &TStoreDatabase::WritePopulationSample, *sample,
             [this, sample = *sample, askedAt = now](TStoreResult<TSampleWrite> result) {
               m_writing = false;
               if (!result.value) {
                 // Counted from when the write was asked for, so the time a failing store takes is
                 // not added to the minute.
                 m_nextMs = askedAt + kMinuteMs;
                 if (result.error != m_lastError)
                   Q_EMIT Notice(m_options.serverName +
                                 u": cannot write the population sample: "_s + result.error);
                 m_lastError = result.error;
                 return;
               }
               m_lastError.clear();
               OnWritten(*result.value);
               Q_EMIT Sampled(sample, *result.value);
             });
}

void TPopulationSampler::OnWritten(const TSampleWrite& write) {
  // The next minute by the database's clock, at the same place in it, on this clock.
  const qint64 offset = write.nowMs - m_clock();
  // Example: the database is 5 s ahead, the sample was filed under 12:00:00 and the place in the
  // minute is 20 s. The next is due at 12:01:20 there, which is 12:01:15 on this clock.
  m_nextMs = write.minuteMs + kMinuteMs + m_options.secondOfMinuteMs - offset;
}
