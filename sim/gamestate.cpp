/*
 * Holds a simulated game server's state in memory and answers console lines from it. The
 * constructor fills in defaults, and Setup() replaces the players, bans and rotation according to
 * the options. RunConsole() splits a line, matches its first word against the commands and then
 * against the settings table, and hands the remaining words to a handler. Handlers change the
 * shared lists directly and return the reply; many end in Done(), whose answer depends on
 * m_modManager.
 */
#include "gamestate.h"

#include "consoleparse.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Sim {

namespace {

enum class TSettingType { Float, Int, Bool };

// Defaults and limits are doubles for all three types, so one array of doubles can hold every
// setting; a double holds any 32-bit whole number exactly.
struct TSettingDef {
  const char* name;
  TSettingType type;
  double defaultValue;
  double min;
  double max;
};

// As a bound in std::clamp, infinity leaves any finite value as it is.
constexpr double kNoLimit = std::numeric_limits<double>::infinity();

// A row's position is also its index in m_settings, so the two must keep the same length. A
// missing row would be filled with zeros, and its null name would match an empty one.
constexpr TSettingDef kSettings[TGameState::kSettingCount] = {
    {"sv.startDelay", TSettingType::Float, 15, -kNoLimit, kNoLimit},
    {"sv.spawnTime", TSettingType::Float, 15, -kNoLimit, kNoLimit},
    {"sv.numPlayersNeededToStart", TSettingType::Int, 2, -kNoLimit, kNoLimit},
    {"sv.manDownTime", TSettingType::Float, 15, -kNoLimit, kNoLimit},
    {"sv.endDelay", TSettingType::Float, 15, 10, kNoLimit},
    {"sv.soldierFriendlyFire", TSettingType::Int, 100, 0, 100},
    {"sv.soldierSplashFriendlyFire", TSettingType::Int, 100, 0, 100},
    {"sv.vehicleFriendlyFire", TSettingType::Int, 100, 0, 100},
    {"sv.vehicleSplashFriendlyFire", TSettingType::Int, 100, 0, 100},
    {"sv.ticketRatio", TSettingType::Int, 100, -kNoLimit, kNoLimit},
    {"sv.timeLimit", TSettingType::Int, 0, -kNoLimit, kNoLimit},
    {"sv.roundsPerMap", TSettingType::Int, 3, -kNoLimit, kNoLimit},
    {"sv.scoreLimit", TSettingType::Int, 0, -kNoLimit, kNoLimit},
    {"sv.allowFreeCam", TSettingType::Bool, 0, 0, 1},
    {"sv.allowExternalViews", TSettingType::Bool, 1, 0, 1},
    {"sv.allowNoseCam", TSettingType::Bool, 1, 0, 1},
    {"sv.hitIndicator", TSettingType::Bool, 1, 0, 1},
    {"sv.tkPunishEnabled", TSettingType::Bool, 1, 0, 1},
    {"sv.tkPunishByDefault", TSettingType::Bool, 0, 0, 1},
    {"sv.tkNumPunishToKick", TSettingType::Int, 3, -kNoLimit, kNoLimit},
    {"sv.votingEnabled", TSettingType::Bool, 1, 0, 1},
    {"sv.voteTime", TSettingType::Int, 90, -kNoLimit, kNoLimit},
    {"sv.minPlayersForVoting", TSettingType::Int, 2, -kNoLimit, kNoLimit},
    {"sv.autoRecord", TSettingType::Bool, 0, 0, 1},
    {"sv.autoBalanceTeam", TSettingType::Bool, 1, 0, 1},
    {"sv.maxPlayers", TSettingType::Int, 64, -kNoLimit, kNoLimit},
};

int FindSetting(QByteArrayView name) {
  for (int i = 0; i < TGameState::kSettingCount; ++i) {
    if (name.compare(QByteArrayView(kSettings[i].name), Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

}  // namespace

TGameState::TGameState(bool modManager) : m_modManager(modManager) {
  for (int i = 0; i < kSettingCount; ++i) m_settings[i] = kSettings[i].defaultValue;
  m_rotation = DefaultRotation();
  m_currentMap = 0;
  m_players = DefaultRoster();
}

// A players file wins over a player count. A negative count means the default, while 0 counts as
// given. When the file cannot be read, this returns before the players, bans or rotation change,
// but m_modManager is already set.
bool TGameState::Setup(const TSimOptions& options, QString* error) {
  m_modManager = options.modManager;
  if (!options.playersFile.isEmpty()) {
    QList<TSimPlayer> players;
    if (!ReadPlayersFile(options.playersFile, &players, error)) return false;
    m_players = players;
  } else if (options.players >= 0) {
    m_players = GenerateRoster(options.players, options.world);
  } else {
    m_players = GenerateRoster(DefaultRoster().size(), options.world);
  }
  m_bans = GenerateBans(options.bans, options.world);
  if (options.maps >= 0) {
    SetRotation(GenerateRotation(options.maps), 0);
  } else {
    SetRotation(DefaultRotation(), 0);
  }
  return true;
}

// An empty rotation has the current map -1; otherwise the index is brought into range, so 7 with
// three maps becomes 2. The empty case must be split off first, as std::clamp needs its upper
// bound not below its lower.
void TGameState::SetRotation(const QList<TSimMap>& rotation, int currentMap) {
  m_rotation = rotation;
  m_currentMap = rotation.isEmpty() ? -1 : std::clamp(currentMap, 0, int(rotation.size()) - 1);
}

QByteArray TGameState::SettingText(QByteArrayView name) const {
  const int index = FindSetting(name);
  if (index < 0) return {};
  const double value = m_settings[index];
  switch (kSettings[index].type) {
    case TSettingType::Float:
      // Six significant digits, without trailing zeros: 15 gives "15", 0.1234567 gives "0.123457"
      // and 1234567 gives "1.23457e+06".
      return QByteArray::number(value, 'g', 6);
    case TSettingType::Int:
      return QByteArray::number(qint64(value));
    case TSettingType::Bool:
      return value != 0 ? "1" : "0";
  }
  return {};
}

// Only the command name is lower-cased; the arguments keep their case. Commands that take free
// text cut it from the line with RestOfLine(), because the tokens have lost their quotes and the
// exact blanks between them. Settings are tried last.
TConsoleReply TGameState::RunConsole(QByteArrayView line) {
  const QList<QByteArray> tokens = Tokenize(line);
  if (tokens.isEmpty()) return {{}, true};
  const QByteArray name = tokens.first().toLower();
  const QList<QByteArray> args = tokens.mid(1);

  if (name == "admin.listplayers") return {ListPlayers()};
  if (name == "admin.kickplayer") return KickPlayer(args);
  if (name == "admin.banplayerkey") return BanPlayerKey(args);
  if (name == "admin.listbannedkeys") return {ListBannedKeys()};
  if (name == "admin.addkeytobanlist") return AddKeyToBanList(args);
  if (name == "admin.removekeyfrombanlist") return RemoveKeyFromBanList(args);
  if (name == "admin.clearbanlist") return ClearBanList();
  if (name == "admin.runnextlevel") return RunNextLevel();
  if (name == "admin.restartmap") {
    ++m_restarts;
    return Done();
  }
  if (name == "maplist.list") return {ListMaps()};
  if (name == "maplist.append") return AppendMap(args);
  if (name == "maplist.remove") return RemoveMap(args);
  if (name == "maplist.save") {
    m_rotationSaved = true;
    return {"1\n"};
  }
  if (name == "maplist.currentmap") return {QByteArray::number(m_currentMap) + '\n'};
  if (name == "game.sayall") return Say(std::nullopt, RestOfLine(line));
  if (name == "game.sayteam") {
    if (args.isEmpty()) return Done();
    // The inner call drops the command and the outer one the team, so game.sayTeam 1 "hi" leaves
    // "hi" with its quotes. A team that is not a number becomes 0.
    return Say(args.first().toInt(), RestOfLine(RestOfLine(line)));
  }
  if (name == "gamelogic.togglepause") {
    m_paused = !m_paused;
    return {};
  }
  if (name == "demo.recorddemo") {
    m_recording = true;
    m_demoName = WithoutTrailingBlanks(RestOfLine(line));
    return {};
  }
  if (name == "demo.stoprecording") {
    m_recording = false;
    return {};
  }
  // The anti-cheat service answers elsewhere, never on the console.
  if (name == "pb_sv_kick") return PunkBusterKick(RestOfLine(line));
  if (name == "pb_sv_getss") {
    m_pbScreenshots.append(RestOfLine(line));
    return {};
  }
  if (const int setting = FindSetting(name); setting >= 0) return Setting(setting, args);
  return {"Unknown object or method!\n"};
}

TConsoleReply TGameState::Done() const {
  if (m_modManager) return {{}, true};
  return {};
}

// Returns a position in m_players, not an id, and it holds only until that list changes. A missing
// argument, a word that is no number and an unknown id all give -1.
qsizetype TGameState::FindPlayer(const QList<QByteArray>& args) const {
  int id = 0;
  if (args.isEmpty() || !ParseId(args.first(), &id)) return -1;
  for (qsizetype i = 0; i < m_players.size(); ++i) {
    if (m_players[i].id == id) return i;
  }
  return -1;
}

TConsoleReply TGameState::KickPlayer(const QList<QByteArray>& args) {
  const qsizetype index = FindPlayer(args);
  if (index < 0) return {"Player not found.\n"};
  m_players.removeAt(index);
  return Done();
}

// The period is settled before anything changes, so a missing or unknown one, or "0", leaves the
// player in the game. Once it is accepted the player is removed, even if no ban can be recorded
// for want of a key.
TConsoleReply TGameState::BanPlayerKey(const QList<QByteArray>& args) {
  const qsizetype index = FindPlayer(args);
  if (index < 0) return {"Player not found.\n"};
  TSimBan ban;
  const QByteArray period = args.value(1).toLower();
  bool timed = false;
  const qint64 seconds = period.toLongLong(&timed);
  if (period == "perm") {
    ban.kind = TBanKind::Perm;
  } else if (period == "round") {
    ban.kind = TBanKind::Round;
  } else if (timed && seconds > 0) {
    ban.kind = TBanKind::Timed;
    ban.secondsLeft = seconds;
  } else {
    return Done();  // no period it knows: nothing happens
  }
  // Copied before the removal, after which index would mean the next player or lie past the end.
  ban.key = m_players[index].keyHash;
  m_players.removeAt(index);
  if (ban.key.isEmpty()) return Done();  // bots and players still joining have no key
  const auto existing = std::find_if(m_bans.begin(), m_bans.end(),
                                     [&](const TSimBan& b) { return b.key == ban.key; });
  // A key has one entry here: a new ban replaces the old one, even a permanent one with a timed
  // one.
  if (existing != m_bans.end()) {
    *existing = ban;
  } else {
    m_bans.push_back(ban);
  }
  return Done();
}

TConsoleReply TGameState::AddKeyToBanList(const QList<QByteArray>& args) {
  if (args.isEmpty()) return Done();
  const QByteArray& key = args.first();
  const bool known =
      std::any_of(m_bans.begin(), m_bans.end(), [&](const TSimBan& b) { return b.key == key; });
  // Unlike BanPlayerKey(), this leaves an existing ban as it was: a key banned for a time does not
  // become permanent.
  if (!known) m_bans.push_back({key, TBanKind::Perm, 0});
  return Done();
}

// Only the mod manager is told that a ban was not found; without it, failure and success give the
// same empty reply.
TConsoleReply TGameState::RemoveKeyFromBanList(const QList<QByteArray>& args) {
  const QByteArray key = args.value(0);
  const auto found =
      std::find_if(m_bans.begin(), m_bans.end(), [&](const TSimBan& b) { return b.key == key; });
  if (found == m_bans.end()) {
    if (m_modManager) return {"Failed to remove ban ( Ban not found? )", true};
    return {};
  }
  m_bans.erase(found);
  return Done();
}

TConsoleReply TGameState::ClearBanList() {
  m_bans.clear();
  m_bans.shrink_to_fit();
  return Done();
}

// Replies "1" when the map is added and "0" when any check fails, with the rotation unchanged. A
// size left out is 0. m_currentMap is not touched: after the first map joins an empty rotation it
// is still -1, until RunNextLevel() makes it 0.
TConsoleReply TGameState::AppendMap(const QList<QByteArray>& args) {
  if (args.size() < 2 || args.size() > 3) return {"0\n"};
  TSimMap map{args[0], args[1], 0};
  const bool known = std::any_of(KnownMaps().begin(), KnownMaps().end(), [&](const QByteArray& m) {
    return m.compare(map.name, Qt::CaseInsensitive) == 0;
  });
  if (!known) return {"0\n"};
  // The stock mods run one game mode per rotation: the first entry's.
  if (!m_rotation.isEmpty() && m_rotation.first().mode.compare(map.mode, Qt::CaseInsensitive)) {
    return {"0\n"};
  }
  if (args.size() == 3) {
    bool ok = false;
    map.size = args[2].toInt(&ok);
    if (!ok || map.size < 0) return {"0\n"};
  }
  m_rotation.append(map);
  return {"1\n"};
}

TConsoleReply TGameState::RemoveMap(const QList<QByteArray>& args) {
  int index = -1;
  if (args.size() != 1 || !ParseId(args.first(), &index) || index < 0 ||
      index >= m_rotation.size()) {
    return {"0\n"};
  }
  m_rotation.removeAt(index);
  // Keeps pointing at the same map when an earlier one goes: with current map 2, removing 0 makes
  // it 1. Removing the current map itself leaves the index on its successor. If it was the last,
  // the next line steps back to the new last, or to -1 when none remain.
  if (index < m_currentMap) --m_currentMap;
  m_currentMap = std::min(m_currentMap, int(m_rotation.size()) - 1);
  return {"1\n"};
}

TConsoleReply TGameState::RunNextLevel() {
  // Wraps from the last map to the first: with three maps, 2 becomes (2 + 1) % 3 = 0. The check
  // avoids a division by zero.
  if (!m_rotation.isEmpty()) m_currentMap = (m_currentMap + 1) % int(m_rotation.size());
  return Done();
}

// Keeps the argument both as typed and without its quotes. A team of nullopt stands for a message
// to everyone.
TConsoleReply TGameState::Say(std::optional<int> team, QByteArrayView argument) {
  m_chat.append({team, argument.toByteArray(), Unquoted(argument)});
  return Done();
}

// The anti-cheat service numbers its slots from 1: slot N is player N - 1.
TConsoleReply TGameState::PunkBusterKick(QByteArrayView arguments) {
  // Recorded even when no slot number follows; in that case no player is removed.
  m_pbKicks.append(arguments.toByteArray());
  bool ok = false;
  const int slot = Tokenize(arguments).value(0).toInt(&ok);
  if (ok) {
    // In 64 bits: slot may be the lowest int.
    m_players.removeIf([slot](const TSimPlayer& player) { return player.id == qint64(slot) - 1; });
  }
  return {};
}

// Without arguments this reads the setting, otherwise it stores the first one and ignores the
// rest. Text that is no number counts as 0 and then meets the limits, so "abc" sets sv.endDelay to
// 10.
TConsoleReply TGameState::Setting(int index, const QList<QByteArray>& args) {
  const TSettingDef& def = kSettings[index];
  if (args.isEmpty()) return {SettingText(def.name) + '\n'};
  double value = LeadingNumber(args.first());
  switch (def.type) {
    case TSettingType::Float:
      break;
    case TSettingType::Int:
      // Cuts the fraction off towards zero, 7.9 to 7 and -2.5 to -2, then holds the value in 32
      // bits, so 1e12 becomes 2147483647. This also keeps the cast in SettingText() in range.
      value = std::clamp(std::trunc(value), double(std::numeric_limits<qint32>::min()),
                         double(std::numeric_limits<qint32>::max()));
      break;
    case TSettingType::Bool:
      value = value != 0 ? 1 : 0;
      break;
  }
  // + 0.0 turns -0 into 0, which would otherwise print as "-0".
  m_settings[index] = std::clamp(value, def.min, def.max) + 0.0;
  return {};
}

}  // namespace Sim
