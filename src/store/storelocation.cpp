/*
 * Turns the text of a store setting into a TStoreLocation and back into text for display.
 * ResolveStoreLocation picks the first source that is set and hands it to ParseStoreLocation,
 * which looks at the scheme and passes the text on to ParseFile or ParsePostgres. Nothing here
 * opens or creates a store; the only look at the disk is whether a path is a folder. A parse
 * failure yields an empty optional with the reason in `error`, which must point to a string.
 */
#include "store/storelocation.h"

#include "config/appsettings.h"
#include "config/programfolders.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace {
const QString kUrlForm = u"postgresql://USER@HOST:PORT/DATABASE"_s;

std::optional<TStoreLocation> Fail(QString* error, const QString& text) {
  *error = text;
  return std::nullopt;
}

std::optional<TStoreLocation> ParseFile(QString path, const QString& baseFolder) {
  // mid(1) drops only the tilde, so "~/a.db" becomes the home folder followed by "/a.db". A form
  // like "~name/a.db" is not expanded and counts as a relative path.
  if (path == u"~"_s || path.startsWith(u"~/"_s)) path = QDir::homePath() + path.mid(1);
  // Tested on the text as given, because cleanPath() below strips the trailing slash. "data/"
  // means a folder even when it does not exist yet; "data" only when it does.
  const bool folder = path.endsWith(u'/') || QFileInfo(QDir(baseFolder), path).isDir();
  QString absolute = QDir::cleanPath(QDir(baseFolder).absoluteFilePath(path));
  // With the base folder /srv, "data/" ends up as /srv/data/korvane.db.
  if (folder) absolute = QDir(absolute).filePath(QString::fromLatin1(kStoreFileName));
  TStoreLocation location;
  location.filePath = absolute;
  return location;
}

std::optional<TStoreLocation> ParsePostgres(const QString& text, QString* error) {
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid())
    return Fail(error, u"\"%1\" is not an address of the form %2."_s.arg(text, kUrlForm));
  // Refused rather than dropped, because the address is shown in messages and is part of the
  // keyring entry's name.
  if (!url.password().isEmpty())
    return Fail(error,
                u"The address holds a password; give it in PGPASSWORD or ~/.pgpass "
                u"instead."_s);
  TStoreLocation location;
  location.kind = TStoreKind::PostgreSQL;
  location.user = url.userName(QUrl::FullyDecoded);
  location.host = url.host(QUrl::FullyDecoded);
  if (location.host.isEmpty())
    return Fail(error, u"The address names no host: %1."_s.arg(kUrlForm));
  location.port = url.port(kDefaultPostgresPort);
  // Removes the leading slash: "/team" gives "team". A longer path such as "/a/b" leaves a slash
  // in the name and is refused below.
  location.database = url.path(QUrl::FullyDecoded).mid(1);
  if (location.database.isEmpty() || location.database.contains(u'/'))
    return Fail(error, u"The address names no database: %1."_s.arg(kUrlForm));
  if (url.hasFragment()) return Fail(error, u"The address must not end with \"#...\"."_s);
  static const QStringList sslModes = {u"disable"_s, u"allow"_s,     u"prefer"_s,
                                       u"require"_s, u"verify-ca"_s, u"verify-full"_s};
  // Any parameter but sslmode is an error, so a misspelt one is not silently ignored. If sslmode
  // is given twice, the last one counts.
  for (const auto& [key, value] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
    if (key != u"sslmode"_s)
      return Fail(error,
                  u"Unknown parameter \"%1\" in the address (sslmode is the only one "
                  u"understood)."_s.arg(key));
    if (!sslModes.contains(value))
      return Fail(error,
                  u"Unknown sslmode \"%1\" (one of %2)."_s.arg(value, sslModes.join(u", "_s)));
    location.sslMode = value;
  }
  return location;
}
}  // namespace

QString TStoreLocation::Display() const {
  if (kind == TStoreKind::SQLite) return filePath;
  QUrl url;
  url.setScheme(u"postgresql"_s);
  url.setUserName(user);
  url.setHost(host);
  url.setPort(port);
  url.setPath(u"/"_s + database);
  if (!sslMode.isEmpty()) url.setQuery(u"sslmode="_s + sslMode);
  return url.toString(QUrl::FullyEncoded);
}

std::optional<TStoreLocation> ParseStoreLocation(const QString& text, const QString& baseFolder,
                                                 QString* error) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return Fail(error, u"The store location is empty."_s);
  // Needs "://" after the scheme, so a path such as C:/data/a.db is still taken as a file.
  static const QRegularExpression scheme(u"^([A-Za-z][A-Za-z0-9+.-]*)://"_s);
  const QRegularExpressionMatch match = scheme.match(trimmed);
  if (!match.hasMatch()) return ParseFile(trimmed, baseFolder);
  const QString name = match.captured(1).toLower();
  if (name == u"postgresql"_s || name == u"postgres"_s) return ParsePostgres(trimmed, error);
  if (name == u"file"_s) {
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile() || url.toLocalFile().isEmpty())
      return Fail(error, u"\"%1\" is not a file address."_s.arg(trimmed));
    // Takes the same way as a plain path, so a file address that names a folder also gets the
    // default file name.
    return ParseFile(url.toLocalFile(), baseFolder);
  }
  return Fail(error, u"Unknown kind of store \"%1://\": give a file path or %2."_s.arg(
                         match.captured(1), kUrlForm));
}

QString DefaultStoreFolder(const TProgramFolders& folders, const QString& userData) {
  return folders.installed ? userData : folders.programFolder;
}

QString DefaultUserDataFolder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
      .filePath(u"korvane"_s);
}

std::optional<TStoreLocation> ResolveStoreLocation(const TStoreLocationSources& sources,
                                                   QString* error) {
  struct TSource {
    QString text;
    QString base;
    QString name;
  };
  // The order of the array is the order of precedence. Each source carries the folder its relative
  // paths start from and the name used for it in the error.
  const TSource ordered[] = {
      {sources.option, sources.currentFolder, u"--store"_s},
      {sources.environment, sources.currentFolder, QString::fromLatin1(kStoreEnvironment)},
      {sources.settings, sources.settingsFolder,
       u"[%1] %2 of settings.ini"_s.arg(AppSettingDef(TAppSetting::StoreUrl).section,
                                        AppSettingDef(TAppSetting::StoreUrl).key)},
  };
  for (const TSource& source : ordered) {
    // Blank text counts as not set, so an empty environment variable does not hide the settings.
    if (source.text.trimmed().isEmpty()) continue;
    QString reason;
    std::optional<TStoreLocation> location = ParseStoreLocation(source.text, source.base, &reason);
    // A bad value ends the search. Falling through to the next source would open a different store
    // than the one asked for.
    if (!location)
      *error = u"The player store location in %1 is not valid: %2"_s.arg(source.name, reason);
    return location;
  }
  TStoreLocation location;
  location.filePath = QDir(sources.defaultFolder).filePath(QString::fromLatin1(kStoreFileName));
  return location;
}
