#pragma once

#include <QString>

using namespace Qt::StringLiterals;

// Where the program keeps its files. A portable copy (the executable's folder holds
// settings.ini, or is writable and holds the shipped menu.xml: the build tree, an unpacked
// archive) keeps them beside the executable and reads maps.dat and servermessages.dat from the
// working folder. An installed program keeps everything in the user's
// configuration folder and fills it from the shipped copies on first start.
struct TProgramFolders {
  QString programFolder;  // settings.ini, menu.xml, where profile dialogs open
  QString workingFolder;  // maps.dat, servermessages.dat
  bool installed = false;
};

// `sharedData` is the installed data folder (share/korvane); `userConfig` the user's folder
// for Korvane. On failure to prepare the user's folder, `error` says why and the folders are
// still returned (start-up then reports each missing file).
TProgramFolders ResolveProgramFolders(const QString& executableFolder, const QString& currentFolder,
                                      const QString& sharedData, const QString& userConfig,
                                      QString* error);

// The settings.ini the window would use, found the same way and with nothing created: the
// portable copy's beside the executable, else the one in userConfig.
QString SettingsIniPath(const QString& executableFolder, const QString& userConfig);
// The user's folder for Korvane (~/.config/korvane).
QString DefaultUserConfigFolder();

// An existing file that others (group, world) may use loses that access; the owner's own is
// kept, so a read-only file stays read-only. For files that hold passwords, addresses or key
// hashes and may have been made by hand or by an older version.
void KeepToOwner(const QString& path);

// The program's settings, in the program folder.
inline const QString kSettingsFile = u"settings.ini"_s;
// The shipped data files, by name.
inline const char* const kShippedDataFiles[] = {"maps.dat", "menu.xml", "servermessages.dat"};
