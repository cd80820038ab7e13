#include "config/programfolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
bool IsPortable(const QDir& executableFolder) {
  if (executableFolder.exists(QStringLiteral("settings.ini"))) return true;
  return QFileInfo(executableFolder.absolutePath()).isWritable() &&
         executableFolder.exists(QStringLiteral("menu.xml"));
}
}  // namespace

QString SettingsIniPath(const QString& executableFolder, const QString& userConfig) {
  const QDir folder(IsPortable(QDir(executableFolder)) ? executableFolder : userConfig);
  return folder.filePath(QStringLiteral("settings.ini"));
}

QString DefaultUserConfigFolder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
      .filePath(QStringLiteral("korvane"));
}

TProgramFolders ResolveProgramFolders(const QString& executableFolder, const QString& currentFolder,
                                      const QString& sharedData, const QString& userConfig,
                                      QString* error) {
  if (IsPortable(QDir(executableFolder))) return {executableFolder, currentFolder, false};

  TProgramFolders folders{userConfig, userConfig, true};
  QDir config(userConfig);
  if (!config.mkpath(QStringLiteral("."))) {
    *error = QStringLiteral("Unable to create the folder ") + userConfig;
    return folders;
  }
  // The folder will hold saved passwords.
  QFile::setPermissions(userConfig, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QDir shipped(sharedData);
  for (const char* name : kShippedDataFiles) {
    const QString file = QString::fromLatin1(name);
    if (config.exists(file) || !shipped.exists(file)) continue;
    const QString target = config.filePath(file);
    if (!QFile::copy(shipped.filePath(file), target)) {
      *error = QStringLiteral("Unable to copy ") + shipped.filePath(file) + QStringLiteral(" to ") +
               target;
      continue;
    }
    // Copies of read-only installed files must stay editable by their owner.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
  }
  return folders;
}
