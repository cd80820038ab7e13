#include "gamestate.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace {

enum class TSettingType { Float, Int, Bool };

struct TSettingDef {
  const char* name;
  TSettingType type;
  double defaultValue;
  double min;
  double max;
};

constexpr double kNoLimit = std::numeric_limits<double>::infinity();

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
};

int FindSetting(QByteArrayView name) {
  for (int i = 0; i < TGameState::kSettingCount; ++i) {
    if (name.compare(QByteArrayView(kSettings[i].name), Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Console words are separated by blanks; double quotes keep blanks inside one word.
QList<QByteArray> Tokenize(QByteArrayView line) {
  QList<QByteArray> tokens;
  qsizetype i = 0;
  const qsizetype n = line.size();
  while (i < n) {
    while (i < n && IsBlank(line[i])) ++i;
    if (i >= n) break;
    QByteArray token;
    while (i < n && !IsBlank(line[i])) {
      if (line[i] == '"') {
        ++i;
        while (i < n && line[i] != '"') token.append(line[i++]);
        if (i < n) ++i;
      } else {
        token.append(line[i++]);
      }
    }
    tokens.append(token);
  }
  return tokens;
}

// The text after the first word, without the blanks that separate it.
QByteArray RestOfLine(QByteArrayView line) {
  qsizetype i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  while (i < line.size() && !IsBlank(line[i])) ++i;
  while (i < line.size() && IsBlank(line[i])) ++i;
  return line.sliced(i).toByteArray();
}

QByteArray WithoutTrailingBlanks(QByteArrayView text) {
  while (!text.isEmpty() && IsBlank(text.back())) text.chop(1);
  return text.toByteArray();
}

// What a quoted argument holds; an unclosed quote runs to the end of the line.
QByteArray Unquoted(QByteArrayView argument) {
  QByteArray text = WithoutTrailingBlanks(argument);
  if (text.startsWith('"')) {
    text.remove(0, 1);
    if (text.endsWith('"')) text.chop(1);
  }
  return text;
}

// Like the C library's atof: the longest leading number counts, anything else is 0.
double LeadingNumber(QByteArrayView text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  const auto digits = [&] {
    const qsizetype start = i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    return i > start;
  };
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  bool any = digits();
  if (i < n && text[i] == '.') {
    ++i;
    any = digits() || any;
  }
  if (!any) return 0;
  qsizetype end = i;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits()) end = i;
  }
  bool ok = false;
  const double value = text.first(end).toByteArray().toDouble(&ok);
  return ok && std::isfinite(value) ? value : 0;
}

// Appending digits by hand keeps the million-row ban listing free of temporary strings.
void AppendNumber(QByteArray& out, qint64 value, int width = 0) {
  char buffer[24];
  char* end = buffer + sizeof buffer;
  char* p = end;
  const bool negative = value < 0;
  quint64 magnitude = negative ? 0 - static_cast<quint64>(value) : static_cast<quint64>(value);
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) *--p = '-';
  for (qsizetype pad = width - (end - p); pad > 0; --pad) out.append(' ');
  out.append(p, end - p);
}

quint64 Mix(quint64 x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// A stable 32-digit hex key for a number, so generated data is the same on every run.
QByteArray HexKey(quint64 salt, quint64 n) {
  static constexpr char kHex[] = "0123456789abcdef";
  char key[32];
  const quint64 halves[2] = {Mix(salt ^ (n * 2)), Mix(salt ^ (n * 2 + 1))};
  for (int h = 0; h < 2; ++h) {
    for (int d = 0; d < 16; ++d) key[h * 16 + d] = kHex[(halves[h] >> (60 - 4 * d)) & 0x0F];
  }
  return QByteArray(key, 32);
}

constexpr quint64 kPlayerSalt = 0x504c415945525321ULL;
constexpr quint64 kBanSalt = 0x42414e4b45595321ULL;

bool ParseId(const QByteArray& text, int* id) {
  bool ok = false;
  *id = text.toInt(&ok);
  return ok;
}

}  // namespace

TGameState::TGameState(bool modManager) : m_modManager(modManager) {
  for (int i = 0; i < kSettingCount; ++i) m_settings[i] = kSettings[i].defaultValue;
  m_rotation = DefaultRotation();
  m_currentMap = 0;
  m_players = DefaultRoster();
}

bool TGameState::Setup(const TSimOptions& options, QString* error) {
  m_modManager = options.modManager;
  if (!options.playersFile.isEmpty()) {
    QList<TSimPlayer> players;
    if (!ReadPlayersFile(options.playersFile, &players, error)) return false;
    m_players = players;
  } else if (options.players >= 0) {
    m_players = GenerateRoster(options.players);
  } else {
    m_players = DefaultRoster();
  }
  m_bans = GenerateBans(options.bans);
  if (options.maps >= 0) {
    SetRotation(GenerateRotation(options.maps), 0);
  } else {
    SetRotation(DefaultRotation(), 0);
  }
  return true;
}

QList<TSimPlayer> TGameState::GenerateRoster(int count) {
  static const char* const kNames[] = {"Sgt Pepper", "Viper-1",   "Hawk",     "Ghost Rider",
                                       "Nomad",      "x-Ray One", "Blue Fox", "Tango",
                                       "Mad Dog",    "Red-Eye",   "Kilo",     "Night Owl"};
  static const char* const kTags[] = {"[KRV]", "=DOG=", "{SAS}", "-X-"};
  constexpr int kNameCount = int(std::size(kNames));
  QList<TSimPlayer> players;
  for (int i = 0; i < std::min(count, kMaxPlayers); ++i) {
    TSimPlayer player;
    player.id = i;
    player.name = kNames[i % kNameCount];
    if (i >= kNameCount) player.name += QByteArray::number(i / kNameCount + 1);
    // Cycle through every kind of listing entry: tagged, tagless, bot, without key hash.
    const int kind = i % 5;
    if (kind == 0 || kind == 3) player.clanTag = kTags[i % 4];
    player.bot = kind == 2;
    if (!player.bot) {
      player.address =
          "203.0.113." + QByteArray::number(10 + i) + ':' + QByteArray::number(49152 + i * 7);
      if (kind != 3) player.keyHash = HexKey(kPlayerSalt, quint64(i));
    }
    players.append(player);
  }
  return players;
}

bool TGameState::ReadPlayersFile(const QString& path, QList<TSimPlayer>* players, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("cannot read players file %1: %2").arg(path, file.errorString());
    return false;
  }
  const QList<QByteArray> lines = file.readAll().split('\n');
  QList<TSimPlayer> result;
  QSet<int> ids;
  for (qsizetype n = 0; n < lines.size(); ++n) {
    QByteArray line = lines[n];
    if (line.endsWith('\r')) line.chop(1);
    const auto fail = [&](const QString& why) {
      *error = QStringLiteral("players file %1, line %2: %3").arg(path).arg(n + 1).arg(why);
      return false;
    };
    if (line.trimmed().isEmpty() || line.trimmed().startsWith('#')) continue;
    const QList<QByteArray> fields = line.split('|');
    if (fields.size() != 4 && fields.size() != 5) {
      return fail(QStringLiteral("want id|clan tag|name|ip:port or bot|CD-key hash"));
    }
    TSimPlayer player;
    bool ok = false;
    player.id = fields[0].trimmed().toInt(&ok);
    if (!ok || player.id < 0 || player.id > 255) return fail(QStringLiteral("id not 0..255"));
    if (ids.contains(player.id)) return fail(QStringLiteral("id used twice"));
    ids.insert(player.id);
    player.clanTag = fields[1].trimmed();
    player.name = fields[2];
    if (player.name.trimmed().isEmpty()) return fail(QStringLiteral("empty name"));
    const QByteArray address = fields[3].trimmed();
    player.bot = address.compare("bot", Qt::CaseInsensitive) == 0;
    if (!player.bot) {
      if (address.isEmpty()) return fail(QStringLiteral("empty address"));
      player.address = address;
    }
    if (fields.size() == 5) player.keyHash = fields[4].trimmed();
    result.append(player);
    if (result.size() > kMaxPlayers) {
      return fail(QStringLiteral("more than %1 players").arg(kMaxPlayers));
    }
  }
  *players = result;
  return true;
}

std::vector<TSimBan> TGameState::GenerateBans(int count) {
  std::vector<TSimBan> bans;
  bans.reserve(size_t(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    TSimBan ban;
    ban.key = HexKey(kBanSalt, quint64(i));
    switch (i % 3) {
      case 0:
        ban.kind = TBanKind::Perm;
        break;
      case 1:
        ban.kind = TBanKind::Round;
        break;
      default:
        ban.kind = TBanKind::Timed;
        ban.secondsLeft = 60 + (qint64(i) * 7919) % 86400;
        break;
    }
    bans.push_back(std::move(ban));
  }
  return bans;
}

const QList<QByteArray>& TGameState::KnownMaps() {
  static const QList<QByteArray> kMaps = {"strike_at_karkand",
                                          "dalian_plant",
                                          "daqing_oilfields",
                                          "dragon_valley",
                                          "fushe_pass",
                                          "gulf_of_oman",
                                          "kubra_dam",
                                          "mashtuur_city",
                                          "operation_clean_sweep",
                                          "sharqi_peninsula",
                                          "songhua_stalemate",
                                          "wake_island_2007",
                                          "zatar_wetlands",
                                          "road_to_jalalabad",
                                          "highway_tampa",
                                          "operation_smoke_screen",
                                          "taraba_quarry",
                                          "great_wall",
                                          "operation_harvest",
                                          "operation_road_rage",
                                          "midnight_sun",
                                          "operation_blue_pearl"};
  return kMaps;
}

QList<TSimMap> TGameState::GenerateRotation(int count) {
  static constexpr int kSizes[] = {64, 32, 16};
  QList<TSimMap> rotation;
  for (int i = 0; i < count; ++i) {
    rotation.append({KnownMaps()[i % KnownMaps().size()], "gpm_cq", kSizes[i % 3]});
  }
  return rotation;
}

QList<TSimMap> TGameState::DefaultRotation() {
  return {{"strike_at_karkand", "gpm_cq", 64},
          {"dalian_plant", "gpm_cq", 64},
          {"gulf_of_oman", "gpm_cq", 32}};
}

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
      return QByteArray::number(value, 'g', 6);
    case TSettingType::Int:
      return QByteArray::number(qint64(value));
    case TSettingType::Bool:
      return value != 0 ? "1" : "0";
  }
  return {};
}

QByteArray TGameState::ListPlayers() const {
  if (m_players.isEmpty()) return "\n";
  QByteArray out;
  for (const TSimPlayer& player : m_players) {
    out.append("Id:");
    AppendNumber(out, player.id, 3);
    out.append(" - ").append(player.clanTag).append(' ').append(player.name);
    if (player.bot) {
      out.append(" is local. is an AI bot.\n");
      continue;
    }
    out.append(" is remote ip: ").append(player.address);
    if (player.keyHash.isEmpty()) {
      out.append('\n');
    } else {
      out.append(" ->\n         CD-key hash: ").append(player.keyHash).append(" \n");
    }
  }
  return out;
}

QByteArray TGameState::ListBannedKeys() const {
  if (m_bans.empty()) return "\n";
  static constexpr QByteArrayView kKey = "Key: ";
  static constexpr QByteArrayView kPerm = " Perm\n";
  static constexpr QByteArrayView kRound = " Round\n";
  static constexpr QByteArrayView kTimed = " Time Left: ";
  qsizetype total = 0;
  for (const TSimBan& ban : m_bans) total += ban.key.size() + 36;
  QByteArray out;
  out.reserve(total);
  for (const TSimBan& ban : m_bans) {
    out.append(kKey).append(ban.key);
    switch (ban.kind) {
      case TBanKind::Perm:
        out.append(kPerm);
        break;
      case TBanKind::Round:
        out.append(kRound);
        break;
      case TBanKind::Timed:
        out.append(kTimed);
        AppendNumber(out, ban.secondsLeft);
        out.append('\n');
        break;
    }
  }
  return out;
}

QByteArray TGameState::ListMaps() const {
  if (m_rotation.isEmpty()) return "\n";
  QByteArray out;
  for (qsizetype i = 0; i < m_rotation.size(); ++i) {
    const TSimMap& map = m_rotation[i];
    AppendNumber(out, i);
    out.append(": \"").append(map.name).append("\" ").append(map.mode);
    if (map.size != 0) {
      out.append(' ');
      AppendNumber(out, map.size);
    }
    out.append('\n');
  }
  return out;
}

TListKind TGameState::ListKindOf(QByteArrayView line) {
  const QByteArray name = Tokenize(line).value(0).toLower();
  if (name == "admin.listplayers") return TListKind::Players;
  if (name == "admin.listbannedkeys") return TListKind::Bans;
  if (name == "maplist.list") return TListKind::Maps;
  return TListKind::None;
}

QByteArray TGameState::EndlessRows(TListKind kind, qint64 first, int count) {
  static constexpr int kSizes[] = {64, 32, 16};
  QByteArray out;
  for (qint64 n = first; n < first + count; ++n) {
    switch (kind) {
      case TListKind::None:
        return out;
      case TListKind::Players:
        out.append("Id:");
        AppendNumber(out, n, 3);
        out.append(" -  Player ");
        AppendNumber(out, n);
        out.append(" is remote ip: 203.0.113.");
        AppendNumber(out, 1 + n % 254);
        out.append(':');
        AppendNumber(out, 1024 + n % 60000);
        out.append(" ->\n         CD-key hash: ")
            .append(HexKey(kPlayerSalt, quint64(n)))
            .append(" \n");
        break;
      case TListKind::Bans:
        out.append("Key: ").append(HexKey(kBanSalt, quint64(n)));
        out.append(n % 3 == 0 ? " Perm\n" : n % 3 == 1 ? " Round\n" : " Time Left: 3600\n");
        break;
      case TListKind::Maps:
        AppendNumber(out, n);
        out.append(": \"").append(KnownMaps()[n % KnownMaps().size()]).append("\" gpm_cq ");
        AppendNumber(out, kSizes[n % 3]);
        out.append('\n');
        break;
    }
  }
  return out;
}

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
  if (name == "maplist.currentmap") {
    QByteArray out;
    AppendNumber(out, m_currentMap);
    return {out + '\n'};
  }
  if (name == "game.sayall") return Say(std::nullopt, RestOfLine(line));
  if (name == "game.sayteam") {
    if (args.isEmpty()) return Done();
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
  ban.key = m_players[index].keyHash;
  m_players.removeAt(index);
  if (ban.key.isEmpty()) return Done();  // bots and players still joining have no key
  const auto existing = std::find_if(m_bans.begin(), m_bans.end(),
                                     [&](const TSimBan& b) { return b.key == ban.key; });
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
  if (!known) m_bans.push_back({key, TBanKind::Perm, 0});
  return Done();
}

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
  if (index < m_currentMap) --m_currentMap;
  m_currentMap = std::min(m_currentMap, int(m_rotation.size()) - 1);
  return {"1\n"};
}

TConsoleReply TGameState::RunNextLevel() {
  if (!m_rotation.isEmpty()) m_currentMap = (m_currentMap + 1) % int(m_rotation.size());
  return Done();
}

TConsoleReply TGameState::Say(std::optional<int> team, QByteArrayView argument) {
  m_chat.append({team, argument.toByteArray(), Unquoted(argument)});
  return Done();
}

// The anti-cheat service numbers its slots from 1: slot N is player N - 1.
TConsoleReply TGameState::PunkBusterKick(QByteArrayView arguments) {
  m_pbKicks.append(arguments.toByteArray());
  bool ok = false;
  const int slot = Tokenize(arguments).value(0).toInt(&ok);
  if (ok) {
    // In 64 bits: slot may be the lowest int.
    m_players.removeIf([slot](const TSimPlayer& player) { return player.id == qint64(slot) - 1; });
  }
  return {};
}

TConsoleReply TGameState::Setting(int index, const QList<QByteArray>& args) {
  const TSettingDef& def = kSettings[index];
  if (args.isEmpty()) return {SettingText(def.name) + '\n'};
  double value = LeadingNumber(args.first());
  switch (def.type) {
    case TSettingType::Float:
      break;
    case TSettingType::Int:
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
