#pragma once

#include <QString>
#include <QStringView>

// Every command the program sends, spelled once. Prefixes end in the blank before their
// argument; the server compares console names without case, so the spelling is the one admins
// know from the server's own docs.
namespace Rcon {
inline const QString kLogin = QStringLiteral("login ");

inline const QString kListPlayers = QStringLiteral("exec admin.listplayers");
inline const QString kListBans = QStringLiteral("exec admin.listBannedKeys");
inline const QString kListMaps = QStringLiteral("exec maplist.list");
inline const QString kCurrentMap = QStringLiteral("exec mapList.currentMap");

inline const QString kKickPlayer = QStringLiteral("exec admin.kickplayer ");
inline const QString kBanPlayer = QStringLiteral("exec admin.banplayerkey ");
inline const QString kBanForRound = QStringLiteral(" round");
inline const QString kBanForGood = QStringLiteral(" perm");
inline const QString kAntiCheatKick = QStringLiteral("exec PB_SV_Kick ");
inline const QString kAntiCheatScreenshot = QStringLiteral("exec PB_SV_GetSs ");

inline const QString kAddBan = QStringLiteral("exec admin.addKeyToBanList ");
inline const QString kRemoveBan = QStringLiteral("exec admin.removeKeyFromBanList ");
inline const QString kClearBans = QStringLiteral("exec admin.clearbanlist");

inline const QString kAppendMap = QStringLiteral("exec mapList.append ");
inline const QString kRemoveMap = QStringLiteral("exec mapList.remove ");
inline const QString kSaveMaps = QStringLiteral("exec mapList.save");
inline const QString kRunNextLevel = QStringLiteral("exec admin.runnextlevel");
inline const QString kRestartMap = QStringLiteral("exec admin.restartMap");

inline const QString kSayAll = QStringLiteral("exec game.sayAll ");
inline const QString kSayTeam1 = QStringLiteral("exec game.sayTeam 1 ");
inline const QString kSayTeam2 = QStringLiteral("exec game.sayTeam 2 ");
inline const QString kTogglePause = QStringLiteral("exec gameLogic.togglepause");
inline const QString kRecordDemo = QStringLiteral("exec demo.recorddemo ");
inline const QString kStopRecording = QStringLiteral("exec demo.stoprecording");

// A console variable is read by its name alone and set by its name, a blank and the value.
inline const QString kExec = QStringLiteral("exec ");

// A command ends at the first carriage return, line feed or NUL: the server takes what follows
// for a command of its own, unframed. A command holding one is never sent.
inline bool HasLineBreak(QStringView command) {
  for (const QChar c : command)
    if (c == u'\r' || c == u'\n' || c == u'\0') return true;
  return false;
}
// What the window logs when a text that was to go out holds a line break ("Message", ...).
inline QString LineBreakRefusal(const QString& what) {
  return what + QStringLiteral(" contains a line break, nothing sent...");
}
}  // namespace Rcon
