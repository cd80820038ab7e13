#pragma once

#include "listings.h"
#include "simoptions.h"
#include "world.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace Sim {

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
  static constexpr int kSettingCount = 26;

  explicit TGameState(bool modManager = false);

  // Fills roster, bans and rotation as the options say; false with a reason on a bad file.
  bool Setup(const TSimOptions& options, QString* error);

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

  QByteArray ListPlayers() const { return PlayerListing(m_players); }
  QByteArray ListBannedKeys() const { return BanListing(m_bans); }
  QByteArray ListMaps() const { return MapListing(m_rotation); }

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

}  // namespace Sim
