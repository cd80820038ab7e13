/*
 * Collects the places a store's location may come from and opens the store there when it is first
 * asked for. The static methods only gather candidates; Open() has them resolved, adds a keyring
 * password if one was requested, and builds the store. The outcome of that first call stays for
 * the object's lifetime, so options and the keyring request have to be set before it.
 */
#include "store/sharedstore.h"

#include "config/appsettings.h"
#include "config/programfolders.h"
#include "store/playerstore.h"
#include "store/storepassword.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

TStoreLocationSources TSharedStore::Sources(const QString& option, const TAppSettings& settings,
                                            const QString& defaultFolder) {
  TStoreLocationSources sources;
  sources.option = option;
  sources.environment = qEnvironmentVariable(kStoreEnvironment);
  sources.settings = settings.Text(TAppSetting::StoreUrl);
  sources.currentFolder = QDir::currentPath();
  sources.settingsFolder = QFileInfo(settings.FileName()).absolutePath();
  sources.defaultFolder = defaultFolder;
  return sources;
}

TStoreLocationSources TSharedStore::ProgramSources(const QString& option,
                                                   const TAppSettings& settings) {
  const QString executableFolder = QCoreApplication::applicationDirPath();
  TProgramFolders folders;
  folders.programFolder = executableFolder;
  // Installed means the settings.ini chosen for this executable lies in another folder than the
  // executable.
  folders.installed =
      QFileInfo(SettingsIniPath(executableFolder, DefaultUserConfigFolder())).absolutePath() !=
      QDir(executableFolder).absolutePath();
  return Sources(option, settings, DefaultStoreFolder(folders, DefaultUserDataFolder()));
}

TSharedStore::TSharedStore(const TStoreLocationSources& sources, QObject* parent)
    : QObject(parent), m_sources(sources) {}

// Defined here, where TPlayerStore is a complete type, as deleting through the unique_ptr
// requires.
TSharedStore::~TSharedStore() = default;

TPlayerStore* TSharedStore::Open() {
  // A failed attempt counts too: later calls return null without a second notice.
  if (m_tried) return m_store.get();
  m_tried = true;
  QString error;
  const std::optional<TStoreLocation> location = ResolveStoreLocation(m_sources, &error);
  if (!location) {
    Q_EMIT Notice(TPlayerStore::UnavailableText(error));
    return nullptr;
  }
  // Tests whether the optional is set, not its value: false still reads the keyring, with
  // prompting disallowed.
  if (m_keyringPrompt) {
    QString notice;
    if (const std::optional<QString> password =
            StorePasswordFromKeyring(*location, *m_keyringPrompt, &notice))
      m_options.password = *password;
    if (!notice.isEmpty()) Q_EMIT Notice(notice);
  }
  m_store = std::make_unique<TPlayerStore>(*location, m_options);
  connect(m_store.get(), &TPlayerStore::Notice, this, &TSharedStore::Notice);
  return m_store.get();
}
