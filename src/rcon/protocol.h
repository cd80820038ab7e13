#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

using namespace Qt::StringLiterals;

// The remote console's texts, spelled once: every command the program sends, the builders
// that put commands together, and the checks that read what the server answers.
namespace Rcon {

// Commands. Prefixes end in the blank before their argument; the server compares console
// names without case, so the spelling is the one admins know from the server's own docs.
inline const QString kLogin = u"login "_s;

inline const QString kListPlayers = u"exec admin.listplayers"_s;
inline const QString kListBans = u"exec admin.listBannedKeys"_s;
inline const QString kListMaps = u"exec maplist.list"_s;
inline const QString kCurrentMap = u"exec mapList.currentMap"_s;
// The player limit, read for the Servers panel's counts.
inline const QString kMaxPlayers = u"exec sv.maxPlayers"_s;

inline const QString kKickPlayer = u"exec admin.kickplayer "_s;
inline const QString kBanPlayer = u"exec admin.banplayerkey "_s;
inline const QString kBanForRound = u" round"_s;
inline const QString kBanForGood = u" perm"_s;
inline const QString kAntiCheatKick = u"exec PB_SV_Kick "_s;
inline const QString kAntiCheatScreenshot = u"exec PB_SV_GetSs "_s;

inline const QString kAddBan = u"exec admin.addKeyToBanList "_s;
inline const QString kRemoveBan = u"exec admin.removeKeyFromBanList "_s;
inline const QString kClearBans = u"exec admin.clearbanlist"_s;

inline const QString kAppendMap = u"exec mapList.append "_s;
inline const QString kRemoveMap = u"exec mapList.remove "_s;
inline const QString kSaveMaps = u"exec mapList.save"_s;
inline const QString kRunNextLevel = u"exec admin.runnextlevel"_s;
inline const QString kRestartMap = u"exec admin.restartMap"_s;

inline const QString kSayAll = u"exec game.sayAll "_s;
inline const QString kSayTeam1 = u"exec game.sayTeam 1 "_s;
inline const QString kSayTeam2 = u"exec game.sayTeam 2 "_s;
inline const QString kTogglePause = u"exec gameLogic.togglepause"_s;
inline const QString kRecordDemo = u"exec demo.recorddemo "_s;
inline const QString kStopRecording = u"exec demo.stoprecording"_s;

// The question that tells a quiet link from a dead one: it reads a variable and changes nothing.
inline const QString kProbe = u"exec sv.startDelay"_s;

// A console variable is read by its name alone and set by its name, a blank and the value.
inline const QString kExec = u"exec "_s;

// A command ends at the first carriage return, line feed or NUL: the server takes what follows
// for a command of its own, unframed. A command holding one is never sent.
inline bool IsLineBreak(QChar c) {
  return c == u'\r' || c == u'\n' || c == u'\0';
}
inline bool HasLineBreak(QStringView command) {
  for (const QChar c : command)
    if (IsLineBreak(c)) return true;
  return false;
}

// How the three lists' replies begin, exact case.
inline constexpr QByteArrayView kMapsStart = "0: \"";
inline constexpr QByteArrayView kPlayersStart = "Id:";
inline constexpr QByteArrayView kBansStart = "Key:";

// The greeting's seed follows this text.
inline constexpr QByteArrayView kSeedMarker = "Digest seed: ";

// Builders.

// The colour prefix of server messages: "|ccc| " for MessageColour 0 (orange), empty for 1
// (green). Any other value is orange, as the option reads it.
QString ColourPrefix(int messageColour);
// A chat command: the say prefix (kSayAll, kSayTeam1, kSayTeam2) and the text in double
// quotes. Nothing in the text is escaped; it goes as it is.
QString SayCommand(const QString& sayPrefix, const QString& text);
// A message to everybody on the server: exec game.sayAll "<prefix><text>".
QString SayAllCommand(const QString& colourPrefix, const QString& text);

// Reply checks; each looks at the very start of a whole reply.

bool IsLoginRefused(QByteArrayView reply);
bool IsLoginAccepted(QByteArrayView reply);

// How the server says it did not know a command: the rcon word ("unknown command: 'x'", behind
// "rcon: " on a mod manager) or the console command after exec ("Unknown object or method!").
enum class TUnknownCommand { No, RconWord, ModManagerWord, ConsoleCommand };
TUnknownCommand UnknownCommandOfReply(QByteArrayView reply);

// How the server says a kick or ban named no player it has.
bool IsPlayerNotFound(QByteArrayView reply);

// A command that only reads: a list, the current map, a console variable read by its name
// alone. What an administrator does to a server is everything else.
bool IsQuery(QStringView command);

}  // namespace Rcon
