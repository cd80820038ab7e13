#pragma once

#include "session/serversession.h"
#include "store/sharedstore.h"
#include "support/backends.h"
#include "support/inprocesssim.h"
#include "watch/fleetrules.h"

#include <chrono>
#include <memory>
#include <vector>

// The servers one watching process holds, inside the test's process: a store connection of its
// own and a session for each simulated server, recording into that store as korvane-watch's
// do. What acts on a held server (an enforcer, an evaluator, a runner) is attached to a session
// by the test, as a child of it, so it goes with the session; the bans, rules and jobs they
// judge by are the process's one TFleetRules (Rules()).
class THeldSessions {
 public:
  explicit THeldSessions(const TStoreLocation& location) : m_store(Sources(location)) {}

  // A session logging in to `sim` as `name`; a lost connection is tried again after 50 ms
  // when `reconnect`. A `poll` period reads the player list that often, else not at all.
  TServerSession& Open(TInProcessSim& sim, const QString& name, std::chrono::milliseconds poll = {},
                       bool reconnect = true) {
    using namespace Qt::StringLiterals;
    auto session = std::make_unique<TServerSession>();
    session->SetName(name);
    session->SetStore(&m_store);
    session->SetReconnection(reconnect, 50);
    if (poll.count() > 0) session->SetPollPeriod(poll);
    session->Open(u"127.0.0.1"_s, sim.Port(), u"password"_s);
    m_sessions.push_back(std::move(session));
    return *m_sessions.back();
  }

  TSharedStore& Store() { return m_store; }
  // Read every `period` (and at once when PostgreSQL tells of a change); started by the first
  // call, which sets the period.
  TFleetRules& Rules(std::chrono::milliseconds period = std::chrono::milliseconds(200)) {
    if (!m_rules) {
      m_rules = std::make_unique<TFleetRules>(&m_store, int(period.count()));
      m_rules->Start();
    }
    return *m_rules;
  }
  TServerSession& Session(int index) { return *m_sessions[size_t(index)]; }
  bool AllLoggedIn() const {
    for (const auto& session : m_sessions)
      if (session->State() != TServerSession::TState::LoggedIn) return false;
    return true;
  }
  // The process ends: its sessions go, and what was attached to them.
  void Drop() { m_sessions.clear(); }

 private:
  static TStoreLocationSources Sources(const TStoreLocation& location) {
    TStoreLocationSources sources;
    sources.option = StoreText(location);
    return sources;
  }

  TSharedStore m_store;
  // Goes after the sessions, whose parts judge by it.
  std::unique_ptr<TFleetRules> m_rules;
  std::vector<std::unique_ptr<TServerSession>> m_sessions;
};
