#pragma once

#include <QString>

#include <optional>

struct TProgramFolders;

// Where the player store lives: an SQLite file (the default) or a PostgreSQL database that a
// team shares. Chosen by korvane-cli's --store, else the environment variable KORVANE_STORE,
// else [Store] Url of settings.ini, else korvane.db in the default folder. Each takes a file
// path or postgresql://USER@HOST:PORT/DATABASE. The password is never part of it: libpq takes
// it from PGPASSWORD or ~/.pgpass, as PostgreSQL's own tools do.

enum class TStoreKind { SQLite, PostgreSQL };

struct TStoreLocation {
  TStoreKind kind = TStoreKind::SQLite;
  QString filePath;  // SQLite: absolute
  // PostgreSQL
  QString user;  // empty: libpq's default (PGUSER, else the login name)
  QString host;
  int port = 5432;
  QString database;
  QString sslMode;  // empty: libpq's default

  // For messages: the file, or the address without any secret.
  QString Display() const;

  friend bool operator==(const TStoreLocation&, const TStoreLocation&) = default;
};

inline constexpr char kStoreEnvironment[] = "KORVANE_STORE";
inline constexpr char kStoreFileName[] = "korvane.db";
inline constexpr int kDefaultPostgresPort = 5432;

// A file path (relative paths are taken from `baseFolder`, a leading "~/" from the home
// folder; a folder means korvane.db inside it) or a postgresql:// (or postgres://) address.
// Empty with `error` set when the text is neither.
std::optional<TStoreLocation> ParseStoreLocation(const QString& text, const QString& baseFolder,
                                                 QString* error);

// The folder of the default korvane.db: beside settings.ini for a portable copy, `userData`
// (~/.local/share/korvane) for an installed program.
QString DefaultStoreFolder(const TProgramFolders& folders, const QString& userData);
// The user's data folder for Korvane (~/.local/share/korvane, or under XDG_DATA_HOME).
QString DefaultUserDataFolder();

// Every place a store location can come from, most binding first.
struct TStoreLocationSources {
  QString option;          // korvane-cli's --store
  QString environment;     // KORVANE_STORE
  QString settings;        // [Store] Url of settings.ini
  QString currentFolder;   // resolves relative paths of the option and the environment
  QString settingsFolder;  // resolves relative paths of settings.ini's value
  QString defaultFolder;   // DefaultStoreFolder()
};

// The first source that is set, parsed; the default file when none is. On a bad value,
// empty with `error` naming the source and what is wrong.
std::optional<TStoreLocation> ResolveStoreLocation(const TStoreLocationSources& sources,
                                                   QString* error);
