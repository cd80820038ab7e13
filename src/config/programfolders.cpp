/*
 * Decides whether the program's files lie beside the executable or in the user's configuration
 * folder, and prepares the latter. SettingsIniPath and ResolveProgramFolders share the IsPortable
 * test, so both pick the same folder for settings.ini; only ResolveProgramFolders creates or
 * copies anything.
 */
#include "config/programfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {
bool IsPortable(const QDir& executableFolder) {
  // An existing settings.ini decides alone, even in a folder that can't be written to.
  if (executableFolder.exists(kSettingsFile)) return true;
  return QFileInfo(executableFolder.absolutePath()).isWritable() &&
         executableFolder.exists(u"menu.xml"_s);
}
}  // namespace

QString SettingsIniPath(const QString& executableFolder, const QString& userConfig) {
  const QDir folder(IsPortable(QDir(executableFolder)) ? executableFolder : userConfig);
  return folder.filePath(kSettingsFile);
}

QString DefaultUserConfigFolder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
      .filePath(u"korvane"_s);
}

TProgramFolders ResolveProgramFolders(const QString& executableFolder, const QString& currentFolder,
                                      const QString& sharedData, const QString& userConfig,
                                      QString* error) {
  if (IsPortable(QDir(executableFolder))) return {executableFolder, currentFolder, false};

  TProgramFolders folders{userConfig, userConfig, true};
  QDir config(userConfig);
  // mkpath also succeeds on an existing folder, so permissions are set and absent files filled in
  // at each call, not just the first.
  if (!config.mkpath(u"."_s)) {
    *error = u"Unable to create the folder "_s + userConfig;
    return folders;
  }
  // The folder will hold saved passwords.
  QFile::setPermissions(userConfig, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QDir shipped(sharedData);
  for (const char* name : kShippedDataFiles) {
    const QString file = QString::fromLatin1(name);
    // A file the user already has is never overwritten.
    if (config.exists(file) || !shipped.exists(file)) continue;
    const QString target = config.filePath(file);
    // One failed copy doesn't stop the others; error keeps the last failure and is left untouched
    // on success.
    if (!QFile::copy(shipped.filePath(file), target)) {
      *error = u"Unable to copy "_s + shipped.filePath(file) + u" to "_s + target;
      continue;
    }
    // Copies of read-only installed files must stay editable by their owner.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
  }
  return folders;
}

void KeepToOwner(const QString& path) {
  if (!QFile::exists(path)) return;
  const QFile::Permissions owner = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
  // Qt's "User" bits are the owner's too when the caller owns the file.
  const QFile::Permissions own = owner | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
  const QFile::Permissions now = QFile::permissions(path);
  // Masking adds no right: 0644 becomes 0600, and 0444 becomes 0400.
  if ((now & ~own) != 0) QFile::setPermissions(path, now & owner);
}
