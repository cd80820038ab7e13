#include "watch/banenforcer.h"

#include "config/appsettings.h"
#include "rcon/listreply.h"
#include "rcon/protocol.h"
#include "session/serversession.h"
#include "store/playerstore.h"
#include "store/sharedstore.h"
#include "watch/fleetrules.h"

#include <utility>

using namespace Qt::StringLiterals;

// One enforcement on its way: claimed (or, with the store away, not), read again, kicked.
struct TBanEnforcer::TStep {
  TFleetBan ban;
  TPlayerFields player;
  TEnforcementClaim claim;
  bool claimed = false;  // the store holds our claim; false: the store could not be asked
  enum class TStage { Verify, Kick } stage = TStage::Verify;
};

TBanEnforcer::TBanEnforcer(TServerSession& session, TSharedStore* store, TFleetRules& rules,
                           TBanEnforcerOptions options, QObject* parent)
    : QObject(parent),
      m_session(session),
      m_store(store),
      m_rules(rules),
      m_options(std::move(options)) {
  for (const TFleetBan& ban : m_rules.Bans()) m_banIds.insert(ban.id);
  connect(&m_session, &TServerSession::PlayersListed, this, &TBanEnforcer::OnList);
  connect(&m_rules, &TFleetRules::Read, this, &TBanEnforcer::OnRead);
  connect(&m_session.Router(), &TReplyRouter::Routed, this, &TBanEnforcer::OnReply);
  connect(&m_session.Router(), &TReplyRouter::ConnectionLost, this, [this] {
    const QList<std::shared_ptr<TStep>> steps = m_waiting.values();
    m_waiting.clear();
    for (const auto& step : steps) Done(step, false);
    // A removal the server never answered may not have reached it.
    for (const QString& key : std::as_const(m_removals))
      if (!m_unremoved.contains(key)) m_unremoved.append(key);
    m_removals.clear();
  });
  // A server that comes back may still list keys whose ban ended while it was away.
  connect(&m_session, &TServerSession::LoggedIn, this, [this] {
    m_checkEnded = true;
    SendRemovals(std::exchange(m_unremoved, {}));
    RemoveEnded();
  });
}

TBanEnforcer::~TBanEnforcer() = default;

TBanEnforcerOptions TBanEnforcer::OptionsOf(const TAppSettings& settings, const QString& serverName,
                                            const QString& group, const QString& holder) {
  TBanEnforcerOptions options;
  options.serverName = serverName;
  options.group = group;
  options.holder = holder;
  options.pushNativeBans = settings.Flag(TAppSetting::PushNativeBans);
  options.nativeBanCap = std::max(1, settings.Integer(TAppSetting::NativeBanCap));
  return options;
}

QString TBanEnforcer::AuditText(const QString& banId) {
  return u"enforced fleet ban "_s + banId;
}

const QList<TFleetBan>& TBanEnforcer::Bans() const {
  return m_rules.Bans();
}

void TBanEnforcer::OnList(const QList<TPlayerFields>& players) {
  m_list = players;
  Judge();
}

// The store answered: what waited for it goes, and a new ban acts on the last list at once.
void TBanEnforcer::OnRead(bool changed) {
  if (changed) {
    QSet<QString> ids;
    for (const TFleetBan& ban : m_rules.Bans()) ids.insert(ban.id);
    // A ban gone from the active ones may have left keys on the server's list.
    if (!(m_banIds - ids).isEmpty()) m_checkEnded = true;
    m_banIds = std::move(ids);
  }
  WriteUnwritten();
  RemoveEnded();
  if (changed) Judge();
}

void TBanEnforcer::Judge() {
  for (const TPlayerFields& player : std::as_const(m_list)) {
    if (player.keyHash.isEmpty() || m_busy.contains(player.keyHash)) continue;
    for (const TFleetBan& ban : m_rules.Bans()) {
      if (ban.keyHash != player.keyHash ||
          !BanScopeCovers(ban.scope, m_options.serverName, m_options.group))
        continue;
      Enforce(ban, player);
      break;
    }
  }
}

void TBanEnforcer::Enforce(const TFleetBan& ban, const TPlayerFields& player) {
  m_busy.insert(player.keyHash);
  auto step = std::make_shared<TStep>();
  step->ban = ban;
  step->player = player;
  step->claim = {ban.id,    m_options.serverName, player.keyHash,
                 player.id, m_options.holder,     QString()};
  TPlayerStore* store = m_store ? m_store->Open() : nullptr;
  if (!store) return Verify(step);
  store->Ask(this, &TStoreDatabase::ClaimEnforcement, step->claim, [this, step](auto result) {
    if (!result.value) return Verify(step);  // the store is away: act, and write it later
    if (result.value->session.isEmpty()) return Done(step, false);  // another holds it
    step->claim = *result.value;
    step->claimed = true;
    Verify(step);
  });
}

// The list that named the player may be old: ids are reused, so the id is read again.
void TBanEnforcer::Verify(const std::shared_ptr<TStep>& step) {
  step->stage = TStep::TStage::Verify;
  const TTicket ticket = m_session.Poll(Rcon::kListPlayers);
  if (ticket == 0) return Done(step, false);
  m_waiting.insert(ticket, step);
}

void TBanEnforcer::OnReply(const TReply& reply) {
  if (m_removals.remove(reply.ticket)) return;
  const std::shared_ptr<TStep> step = m_waiting.take(reply.ticket);
  if (!step) return;
  switch (step->stage) {
    case TStep::TStage::Verify: {
      bool same = false;
      for (const TPlayerFields& fields : ParsePlayerList(ReplyLines(reply.text)))
        if (fields.id == step->player.id) same = fields.keyHash == step->player.keyHash;
      return same ? Kick(step) : Done(step, false);
    }
    case TStep::TStage::Kick:
      if (Rcon::IsPlayerNotFound(reply.text)) return Done(step, false);
      return Kicked(step, QString::fromLatin1(reply.text).trimmed());
  }
}

void TBanEnforcer::Kick(const std::shared_ptr<TStep>& step) {
  step->stage = TStep::TStage::Kick;
  const TTicket ticket =
      m_session.Client().SendCommand(Rcon::kKickPlayer + QString::number(step->player.id));
  if (ticket == 0) return Done(step, false);
  m_waiting.insert(ticket, step);
}

void TBanEnforcer::Kicked(const std::shared_ptr<TStep>& step, const QString& result) {
  const QString command = Rcon::kKickPlayer + QString::number(step->player.id);
  Q_EMIT Notice(u"%1: enforced fleet ban %2 on %3 (%4): %5"_s.arg(
      m_options.serverName, step->ban.id, step->player.ListedName(), step->player.keyHash,
      command));
  if (TPlayerStore* store = m_store ? m_store->Open() : nullptr) {
    TAuditEntry entry;
    entry.server = m_session.Address();
    entry.operatorName = m_options.holder;
    entry.command = AuditText(step->ban.id);
    entry.targetHash = step->player.keyHash;
    entry.targetName = step->player.ListedName();
    entry.result = result.isEmpty() ? command : command + u": "_s + result;
    store->RecordAudit(entry);
  }
  Q_EMIT Enforced(step->ban, step->player);
  if (m_options.pushNativeBans && step->ban.Permanent()) PushNative(step);
  Done(step, true);
}

void TBanEnforcer::Done(const std::shared_ptr<TStep>& step, bool kicked) {
  m_busy.remove(step->player.keyHash);
  TPlayerStore* store = m_store ? m_store->Open() : nullptr;
  if (!step->claimed) {
    if (kicked) {
      m_unwritten.append(step->claim);
      WriteUnwritten();
    }
    return;
  }
  if (!store) return;
  // A claim that did nothing is given back, so the next sighting can be taken.
  store->Ask(this, &TStoreDatabase::FinishEnforcement, step->claim, kicked,
             [this, step, kicked](auto result) {
               // The kick is done; its record waits for the store.
               if (!result.value && kicked) m_unwritten.append(step->claim);
             });
}

// The key goes on the server's own list only once the store has it noted, so an unban can
// take it off again.
void TBanEnforcer::PushNative(const std::shared_ptr<TStep>& step) {
  TPlayerStore* store = m_store ? m_store->Open() : nullptr;
  if (!store) return;
  store->Ask(this, &TStoreDatabase::PushNativeBan, m_options.serverName, step->player.keyHash,
             step->ban.id, m_options.holder, m_options.nativeBanCap,
             [this, step](TStoreResult<QStringList> result) {
               if (!result.value) return;
               m_session.Client().SendCommand(Rcon::kAddBan + step->player.keyHash);
               SendRemovals(*result.value);
             });
}

// The store counts these keys removed already (so no other writer sends them too): until the
// server has answered each, a lost connection sends it again at the next login.
void TBanEnforcer::SendRemovals(const QStringList& keys) {
  for (const QString& key : keys) {
    const TTicket ticket = m_session.Client().SendCommand(Rcon::kRemoveBan + key);
    if (ticket != 0)
      m_removals.insert(ticket, key);
    else if (!m_unremoved.contains(key))
      m_unremoved.append(key);
  }
}

void TBanEnforcer::RemoveEnded() {
  TPlayerStore* store = m_store ? m_store->Open() : nullptr;
  if (!store || !m_checkEnded || m_removing ||
      m_session.State() != TServerSession::TState::LoggedIn)
    return;
  m_removing = true;
  m_checkEnded = false;
  store->Ask(this, &TStoreDatabase::TakeEndedNativeBans, m_options.serverName, [this](auto result) {
    m_removing = false;
    if (!result.value) {
      m_checkEnded = true;
      return;
    }
    for (const QString& key : std::as_const(*result.value))
      Q_EMIT Notice(u"%1: fleet ban of %2 ended, taken off the server's ban list"_s.arg(
          m_options.serverName, key));
    SendRemovals(*result.value);
  });
}

void TBanEnforcer::WriteUnwritten() {
  TPlayerStore* store = m_store ? m_store->Open() : nullptr;
  if (!store || m_writing || m_unwritten.isEmpty()) return;
  m_writing = true;
  auto written = [this](TStoreResult<bool> result) {
    m_writing = false;
    if (!result.value) return;  // tried again after the next read of the bans
    // A claim left unfinished too long was let go meanwhile: the kick gets a claim of its own.
    if (!*result.value && !m_unwritten.first().session.isEmpty()) {
      m_unwritten.first().session.clear();
      return WriteUnwritten();
    }
    m_unwritten.removeFirst();
    WriteUnwritten();
  };
  // A claim taken before the store went away is finished; a kick done without one is written
  // as a claim of its own.
  const TEnforcementClaim& claim = m_unwritten.first();
  if (claim.session.isEmpty())
    store->Ask(this, &TStoreDatabase::RecordEnforcement, claim, written);
  else
    store->Ask(this, &TStoreDatabase::FinishEnforcement, claim, true, written);
}
