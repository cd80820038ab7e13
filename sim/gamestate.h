#pragma once

#include "simoptions.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

struct TSimPlayer {
  int id = 0;
  QByteArray clanTag;  // may be empty; the listing then shows a leading blank
  QByteArray name;
  QByteArray address;  // "ip:port"; unused for bots
  QByteArray keyHash;  // empty: listed without the hash line
  bool bot = false;
};

enum class TBanKind { Perm, Round, Timed };

struct TSimBan {
  QByteArray key;
  TBanKind kind = TBanKind::Perm;
  qint64 secondsLeft = 0;  // for Timed
};

// The listings a client may ask for.
enum class TListKind { None, Players, Bans, Maps };

struct TSimMap {
  QByteArray name;
  QByteArray mode;
  int size = 0;  // 0: not shown
};

// One line said through game.sayAll or game.sayTeam.
struct TChatLine {
  std::optional<int> team;  // none: said to all
  QByteArray argument;      // the text argument exactly as sent, quotes included
  QByteArray text;          // inside the quotes (the argument itself when unquoted)
};

// What a console command printed. A verbatim reply goes out exactly as it is; any other gets
// the line feed the stock exec adds.
struct TConsoleReply {
  QByteArray output;
  bool verbatim = false;
};

// The server's world: roster, bans, map rotation, settings and a little game state, plus the
// console that reads and changes it. Shared by every connection.
class TGameState {
 public:
  static constexpr int kSettingCount = 25;

  explicit TGameState(bool modManager = false);

  // Fills roster, bans and rotation as the options say; false with a reason on a bad file.
  bool Setup(const TSimOptions& options, QString* error);

  static QList<TSimPlayer> GenerateRoster(int count);
  static QList<TSimPlayer> DefaultRoster() { return GenerateRoster(4); }
  static bool ReadPlayersFile(const QString& path, QList<TSimPlayer>* players, QString* error);
  static std::vector<TSimBan> GenerateBans(int count);
  static QList<TSimMap> GenerateRotation(int count);
  static QList<TSimMap> DefaultRotation();
  static const QList<QByteArray>& KnownMaps();

  // Which listing a console line asks for, if any.
  static TListKind ListKindOf(QByteArrayView line);
  // Rows first .. first + count - 1 of a listing that never ends, each as the real
  // listing would print it.
  static QByteArray EndlessRows(TListKind kind, qint64 first, int count);

  // Runs one console line (what follows "exec "); names are case-insensitive.
  TConsoleReply RunConsole(QByteArrayView line);

  const QList<TSimPlayer>& Players() const { return m_players; }
  void SetPlayers(const QList<TSimPlayer>& players) { m_players = players; }
  const std::vector<TSimBan>& Bans() const { return m_bans; }
  void SetBans(std::vector<TSimBan> bans) { m_bans = std::move(bans); }
  const QList<TSimMap>& Rotation() const { return m_rotation; }
  void SetRotation(const QList<TSimMap>& rotation, int currentMap);
  int CurrentMap() const { return m_currentMap; }
  bool RotationSaved() const { return m_rotationSaved; }
  int RestartCount() const { return m_restarts; }

  // A setting by its name (any case), as the console would print it; empty when unknown.
  QByteArray SettingText(QByteArrayView name) const;
  bool IsPaused() const { return m_paused; }
  bool IsRecording() const { return m_recording; }
  // The last name demo.recordDemo was given (kept after stopping).
  QByteArray DemoName() const { return m_demoName; }
  const QList<TChatLine>& ChatLines() const { return m_chat; }
  // Anti-cheat commands as received: the arguments after the command word.
  const QList<QByteArray>& PunkBusterKicks() const { return m_pbKicks; }
  const QList<QByteArray>& PunkBusterScreenshots() const { return m_pbScreenshots; }

  QByteArray ListPlayers() const;
  QByteArray ListBannedKeys() const;
  QByteArray ListMaps() const;

 private:
  TConsoleReply KickPlayer(const QList<QByteArray>& args);
  TConsoleReply BanPlayerKey(const QList<QByteArray>& args);
  TConsoleReply AddKeyToBanList(const QList<QByteArray>& args);
  TConsoleReply RemoveKeyFromBanList(const QList<QByteArray>& args);
  TConsoleReply ClearBanList();
  TConsoleReply AppendMap(const QList<QByteArray>& args);
  TConsoleReply RemoveMap(const QList<QByteArray>& args);
  TConsoleReply RunNextLevel();
  TConsoleReply Say(std::optional<int> team, QByteArrayView argument);
  TConsoleReply PunkBusterKick(QByteArrayView arguments);
  TConsoleReply Setting(int index, const QList<QByteArray>& args);
  // The mod manager answers some actions with nothing at all.
  TConsoleReply Done() const;
  qsizetype FindPlayer(const QList<QByteArray>& args) const;

  bool m_modManager = false;
  QList<TSimPlayer> m_players;
  std::vector<TSimBan> m_bans;
  QList<TSimMap> m_rotation;
  int m_currentMap = -1;
  bool m_rotationSaved = false;
  int m_restarts = 0;
  double m_settings[kSettingCount] = {};
  bool m_paused = false;
  bool m_recording = false;
  QByteArray m_demoName;
  QList<TChatLine> m_chat;
  QList<QByteArray> m_pbKicks;
  QList<QByteArray> m_pbScreenshots;
};
