#pragma once

#include "store/storedatabase.h"
#include "store/storelocation.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class TAppSettings;
class TPlayerStore;

// The player store every session of one program records into: one store for all of them. It
// is opened from its location the first time it is asked for, so a run that only reads lists
// never touches it. A location that is not valid is said once, and nothing is recorded.
class TSharedStore : public QObject {
  Q_OBJECT

 public:
  // Where the store is, most binding first: `option` (korvane-cli's --store), KORVANE_STORE,
  // [Store] Url of `settings` (a relative path taken from its file's folder), else korvane.db
  // in `defaultFolder`.
  static TStoreLocationSources Sources(const QString& option, const TAppSettings& settings,
                                       const QString& defaultFolder);

  // The same for a program beside the window (korvane-cli, korvane-watch): the default file is
  // where the window keeps it, beside a portable copy's settings.ini or in the user's data
  // folder.
  static TStoreLocationSources ProgramSources(const QString& option, const TAppSettings& settings);

  explicit TSharedStore(const TStoreLocationSources& sources, QObject* parent = nullptr);
  ~TSharedStore() override;

  // How the store is run (korvane-watch's shorter connect timeout); before the first Open().
  void SetOptions(const TStoreOptions& options) { m_options = options; }
  // The first Open() reads the PostgreSQL login's password from the system keyring
  // (store/storepassword.h), as settings.ini's [Store] PasswordInKeyring asks.
  void ReadPasswordFromKeyring(bool promptAllowed) { m_keyringPrompt = promptAllowed; }
  // The store, opened on the first call; null when it cannot be (Notice has said why).
  TPlayerStore* Open();
  // The store if it has been opened; never opens it.
  TPlayerStore* Opened() const { return m_store.get(); }

 Q_SIGNALS:
  // A line for the program's log: the location is not valid, and the store's own notices
  // (unavailable, back, read-only, events dropped).
  void Notice(const QString& line);

 private:
  TStoreLocationSources m_sources;
  TStoreOptions m_options;
  std::unique_ptr<TPlayerStore> m_store;
  std::optional<bool> m_keyringPrompt;  // set: read the password there
  bool m_tried = false;
};
