/*
 * Turns one server's player lists and failed polls into alerts, by the fleet's rules. A list goes
 * through Evaluate, which ends server-down episodes, checks the player count and then matches each
 * player; a failed poll can only raise server-down. m_states remembers per rule whether it has
 * fired or is armed, so a lasting condition is written once. Alerts are written to the store
 * first, and Raised is emitted from the reply. Lists arriving before the rules are read wait, the
 * latest replacing earlier ones.
 */
#include "watch/alertevaluator.h"

#include "config/appsettings.h"
#include "session/serversession.h"
#include "store/playerstore.h"
#include "store/sharedstore.h"
#include "watch/fleetrules.h"

using namespace Qt::StringLiterals;

namespace {
// Keeps the hits of one player under different rules apart. Callers pass the key in lower case, so
// "r1|ab12" is the same id whichever case the server lists.
QString HitId(const QString& ruleId, const QString& keyHash) {
  return ruleId + u'|' + keyHash;
}
}  // namespace

TAlertEvaluator::TAlertEvaluator(TServerSession& session, TSharedStore* store, TFleetRules& rules,
                                 TAlertEvaluatorOptions options, QObject* parent)
    : QObject(parent),
      m_session(session),
      m_store(store),
      m_rules(rules),
      m_options(std::move(options)) {
  connect(&m_session, &TServerSession::PlayersListed, this, &TAlertEvaluator::OnList);
  connect(&m_session, &TServerSession::PollFailed, this, &TAlertEvaluator::OnPollFailed);
  connect(&m_rules, &TFleetRules::Read, this, &TAlertEvaluator::OnRead);
  // Rules read before this object existed gave it no signal, so they are taken over here as if
  // just changed.
  if (m_rules.HasRead()) OnRead(true);
}

TAlertEvaluator::~TAlertEvaluator() = default;

TAlertEvaluatorOptions TAlertEvaluator::OptionsOf(const TAppSettings& settings,
                                                  const QString& serverName,
                                                  const QString& holder) {
  TAlertEvaluatorOptions options;
  options.serverName = serverName;
  options.holder = holder;
  // A setting of 0 or less counts as 1: the first failed poll is enough.
  options.downAfterPolls = std::max(1, settings.Integer(TAppSetting::AlertsDownAfterPolls));
  // Widened before multiplying, as int milliseconds would overflow above 35791 minutes; 10 minutes
  // give 600000.
  options.flapMs = qint64(std::max(0, settings.Integer(TAppSetting::AlertsFlapMinutes))) * 60000;
  return options;
}

const QList<TAlertRule>& TAlertEvaluator::Rules() const {
  return m_rules.Rules();
}

int TAlertEvaluator::FailedPolls() const {
  return m_session.FailedPolls();
}

void TAlertEvaluator::OnList(const QList<TPlayerFields>& players) {
  m_list = players;
  if (!m_rules.HasRead()) {
    m_evaluateAfterRead = true;
    return;
  }
  Evaluate();
}

void TAlertEvaluator::OnPollFailed(int failedPolls) {
  // Tested as a threshold, not for the exact count, so a rule added during an outage still fires
  // on the next failure.
  if (failedPolls < m_options.downAfterPolls) return;
  const QString error = m_session.LastError();
  for (const TAlertRule& rule : m_rules.Rules()) {
    if (rule.kind != TAlertRuleKind::ServerDown || m_states.value(rule.id) == TState::Fired)
      continue;
    // Set before the write is answered, so polls failing in the meantime do not raise it again.
    m_states[rule.id] = TState::Fired;
    Raise(rule, kAlertEventDown,
          u"%1 failed polls"_s.arg(failedPolls) + (error.isEmpty() ? QString() : u": "_s + error));
  }
}

void TAlertEvaluator::OnRead(bool changed) {
  if (changed) {
    QSet<QString> ids;
    m_patterns.clear();
    for (const TAlertRule& rule : m_rules.Rules()) {
      ids.insert(rule.id);
      if (rule.kind == TAlertRuleKind::NamePattern) {
        QRegularExpression pattern(rule.value);
        // An invalid expression gets no entry, and EvaluatePlayers then matches nobody with that
        // rule.
        if (pattern.isValid()) m_patterns.insert(rule.id, pattern);
      }
    }
    // Rules that stay keep their state, so a change to another rule does not fire them anew.
    for (auto it = m_states.begin(); it != m_states.end();)
      it = ids.contains(it.key()) ? std::next(it) : m_states.erase(it);
    m_bannedKeys.clear();
    for (const TFleetBan& ban : m_rules.Bans()) m_bannedKeys.insert(ban.keyHash.toLower());
  }
  // Done even when nothing changed, since a list may be waiting for this first read.
  if (std::exchange(m_evaluateAfterRead, false)) Evaluate();
}

void TAlertEvaluator::Evaluate() {
  for (const TAlertRule& rule : m_rules.Rules()) {
    // A list that arrived shows the server is up.
    if (rule.kind != TAlertRuleKind::ServerDown || m_states.value(rule.id) == TState::Armed)
      continue;
    m_states[rule.id] = TState::Armed;
    End(rule, kAlertEventUp, kAlertEventDown);
  }
  EvaluateCount(int(m_list.size()));
  EvaluatePlayers();
}

void TAlertEvaluator::EvaluateCount(int count) {
  for (const TAlertRule& rule : m_rules.Rules()) {
    if (rule.kind != TAlertRuleKind::PlayerCount) continue;
    // The two amounts give the direction and a gap in which nothing changes. Amount 30 with rearm
    // 25 fires at 30 or more and rearms at 25 or less, leaving the state alone from 26 to 29;
    // amount 2 with rearm 5 fires at 2 or less and rearms at 5 or more.
    const bool rising = rule.amount > rule.rearm;
    const bool fires = rising ? count >= rule.amount : count <= rule.amount;
    const bool rearms = rising ? count <= rule.rearm : count >= rule.rearm;
    const TState state = m_states.value(rule.id);
    if (fires && state != TState::Fired) {
      m_states[rule.id] = TState::Fired;
      Raise(rule, kAlertEventPlayers, u"%1 players"_s.arg(count));
    } else if (rearms && state != TState::Armed) {
      m_states[rule.id] = TState::Armed;
      End(rule, kAlertEventPlayers, QString());
    }
  }
}

void TAlertEvaluator::EvaluatePlayers() {
  QList<TPlayerAlertHit> hits;
  QSet<QString> present;
  QSet<QString> listedKeys;
  for (const TPlayerFields& player : std::as_const(m_list)) {
    // Hits are identified by key hash, so players without one are passed over, as are bots.
    if (player.bot || player.keyHash.isEmpty()) continue;
    const QString key = player.keyHash.toLower();
    listedKeys.insert(key);
    for (const TAlertRule& rule : m_rules.Rules()) {
      QString detail;
      switch (rule.kind) {
        case TAlertRuleKind::WatchedKey:
          // Inside the switch, continue moves on to the next rule, while break goes on to record
          // the hit.
          if (rule.value.compare(key, Qt::CaseInsensitive) != 0) continue;
          detail = rule.note.isEmpty() ? u"watched key"_s : rule.note;
          break;
        case TAlertRuleKind::NamePattern: {
          const auto pattern = m_patterns.constFind(rule.id);
          // The name with its clan tag, or without: "^Vip" finds "[X] Viper" too.
          if (pattern == m_patterns.constEnd() ||
              (!pattern->match(player.ListedName()).hasMatch() &&
               !pattern->match(player.name).hasMatch()))
            continue;
          detail = u"name matches "_s + rule.value;
          break;
        }
        case TAlertRuleKind::FleetBanned:
          if (!m_bannedKeys.contains(key)) continue;
          detail = u"active fleet ban"_s;
          break;
        case TAlertRuleKind::BannedAddress: {
          const auto found = m_addressHits.constFind(HitId(rule.id, key));
          // Without a stored finding the player is no hit for now; an answer that arrives later
          // sends its own hit.
          if (found == m_addressHits.constEnd()) {
            if (!m_addressAsked.contains(HitId(rule.id, key))) CheckAddresses(rule, player);
            continue;
          }
          detail = *found;
          break;
        }
        case TAlertRuleKind::ServerDown:
        case TAlertRuleKind::PlayerCount:
          continue;
      }
      present.insert(HitId(rule.id, key));
      hits.append({rule.id, AlertRuleKindName(rule.kind), key, player.ListedName(), detail});
    }
  }
  // A key that left is asked about again when it comes back.
  for (auto it = m_addressAsked.begin(); it != m_addressAsked.end();)
    it = listedKeys.contains(it->section(u'|', 1)) ? std::next(it) : m_addressAsked.erase(it);
  // With {a, b} sent and {b, c} present, c is new and all hits go out at once. The same or a
  // smaller set goes out again only after touchMs.
  const bool fresh = !(present - m_sent).isEmpty();
  // Stored even when empty, so a player who returns counts as new.
  m_sent = present;
  if (hits.isEmpty()) return;
  if (!fresh && m_sentAt.isValid() && m_sentAt.elapsed() < m_options.touchMs) return;
  SendHits(hits);
}

void TAlertEvaluator::CheckAddresses(const TAlertRule& rule, const TPlayerFields& player) {
  TPlayerStore* store = m_store ? m_store->Open() : nullptr;
  if (!store || player.address.isEmpty() || m_bannedKeys.contains(player.keyHash.toLower())) return;
  const QString key = player.keyHash.toLower();
  const QString id = HitId(rule.id, key);
  // Marked before asking, so lists arriving before the answer do not ask again. An empty answer
  // leaves the mark; an error removes it, so the next list can retry.
  m_addressAsked.insert(id);
  // Copies, because the rule and the player may be replaced before the answer comes.
  const QString ruleId = rule.id;
  const QString kind = AlertRuleKindName(rule.kind);
  const QString name = player.ListedName();
  store->Ask(this, &TStoreDatabase::BannedAddressKey, key, player.address, rule.amount,
             [this, id, ruleId, kind, key, name](TStoreResult<QString> result) {
               if (!result.value) {
                 m_addressAsked.remove(id);
                 return Failed(u"look up the address"_s, result.error);
               }
               if (result.value->isEmpty()) return;
               const QString detail = u"address used by banned key "_s + *result.value;
               m_addressHits.insert(id, detail);
               SendHits({{ruleId, kind, key, name, detail}});
             });
}

void TAlertEvaluator::SendHits(const QList<TPlayerAlertHit>& hits) {
  TPlayerStore* store = m_store ? m_store->Open() : nullptr;
  if (!store) return;
  m_sentAt.start();
  store->Ask(this, &TStoreDatabase::RaisePlayerAlerts, m_options.serverName, m_options.holder, hits,
             m_options.presenceGapMs, [this](TStoreResult<QList<TAlert>> result) {
               if (!result.value) {
                 // Sent again with the next list.
                 m_sent.clear();
                 return Failed(u"write alerts"_s, result.error);
               }
               // Lets the same error be said again if it returns.
               m_lastError.clear();
               for (const TAlert& alert : std::as_const(*result.value)) Q_EMIT Raised(alert);
             });
}

TAlert TAlertEvaluator::AlertOf(const TAlertRule& rule, const QString& event,
                                const QString& detail) const {
  TAlert alert;
  alert.ruleId = rule.id;
  alert.kind = AlertRuleKindName(rule.kind);
  alert.server = m_options.serverName;
  alert.event = event;
  alert.detail = detail;
  alert.holder = m_options.holder;
  return alert;
}

void TAlertEvaluator::Raise(const TAlertRule& rule, const QString& event, const QString& detail) {
  TPlayerStore* store = m_store ? m_store->Open() : nullptr;
  if (!store) return;
  const QString ruleId = rule.id;
  // Only the down event passes flapMs; player counts pass 0.
  store->Ask(this, &TStoreDatabase::RaiseEpisode, AlertOf(rule, event, detail),
             event == kAlertEventDown ? m_options.flapMs : 0,
             [this, ruleId](TStoreResult<TAlert> result) {
               if (!result.value) {
                 m_states.remove(ruleId);  // tried again
                 return Failed(u"write an alert"_s, result.error);
               }
               // An alert that comes back without an id is not announced.
               if (!result.value->id.isEmpty()) Q_EMIT Raised(*result.value);
             });
}

void TAlertEvaluator::End(const TAlertRule& rule, const QString& event, const QString& after) {
  TPlayerStore* store = m_store ? m_store->Open() : nullptr;
  if (!store) return;
  const QString ruleId = rule.id;
  store->Ask(this, &TStoreDatabase::EndEpisode, AlertOf(rule, event, QString()), after,
             [this, ruleId](TStoreResult<TAlert> result) {
               if (!result.value) {
                 m_states.remove(ruleId);
                 return Failed(u"write an alert"_s, result.error);
               }
               if (!result.value->id.isEmpty()) Q_EMIT Raised(*result.value);
             });
}

void TAlertEvaluator::Failed(const QString& what, const QString& error) {
  // Said once until something succeeds again: a store that is away fails every poll.
  if (error == m_lastError) return;
  // The error text alone is kept, without what was tried, so one cause failing several kinds of
  // request is said once.
  m_lastError = error;
  Q_EMIT Notice(u"%1: cannot %2: %3"_s.arg(m_options.serverName, what, error));
}
