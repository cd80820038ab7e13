/*
 * Holds the steps the store commands share: finding and opening the store, running work on it, and
 * turning failures into stderr lines and exit codes. RunOnStore ties them together: it resolves
 * the location, adds the keyring password, opens the database and hands it to the caller's
 * function.
 */
#include "cli/storecommand.h"

#include "base/timetext.h"
#include "cli/exitcodes.h"
#include "cli/output.h"
#include "cli/terminal.h"
#include "config/appsettings.h"
#include "session/commandrecorder.h"
#include "store/playerstore.h"
#include "store/sharedstore.h"
#include "store/storedatabase.h"
#include "store/storepassword.h"

#include <QJsonDocument>

using namespace Qt::StringLiterals;

QStringList CommandWords(const TOptions& options) {
  return options.commandArgs.join(u' ').split(u' ', Qt::SkipEmptyParts);
}

TStoreLocationSources CliStoreSources(const TOptions& options, const TAppSettings& settings) {
  return TSharedStore::ProgramSources(options.store, settings);
}

QString CliOperatorName(const TAppSettings& settings) {
  return OperatorOrLoginName(settings.Text(TAppSetting::OperatorName));
}

std::optional<QDateTime> ParseSince(const QString& text) {
  QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!time.isValid()) {
    const QDate date = QDate::fromString(text, Qt::ISODate);
    if (!date.isValid()) return std::nullopt;
    return QDateTime(date, QTime(0, 0), Qt::UTC);
  }
  // This changes the zone and keeps the clock reading: 2024-05-01T20:00:00 becomes 20:00 UTC
  // whatever the machine's zone. A time with Z or an offset is not local and stays as it is.
  if (time.timeSpec() == Qt::LocalTime) time.setTimeSpec(Qt::UTC);
  return time;
}

int StoreCommandUsage(const QString& message) {
  TOutput::Err(message);
  TOutput::Err(u"try korvane-cli --help"_s);
  return kExitUsage;
}

// The text alone tells a refusal from a failure, so pass the store's reason on unchanged.
int StoreUnavailable(const QString& reason) {
  if (IsStoreRefusal(reason)) {
    TOutput::Err(reason);
    return kExitRoleRefused;
  }
  TOutput::Err(TPlayerStore::UnavailableText(reason));
  return kExitConnection;
}

void ReadStorePassword(const TAppSettings& settings, const TStoreLocation& location,
                       TStoreOptions* options) {
  if (!settings.Flag(TAppSetting::StorePasswordInKeyring)) return;
  QString notice;
  if (const std::optional<QString> password =
          StorePasswordFromKeyring(location, StdinIsTerminal(), &notice))
    options->password = *password;
  if (!notice.isEmpty()) TOutput::Err(notice);
}

// The database lives only as long as this call, so `work` must not keep the reference.
int RunOnStore(const TOptions& options, const TAppSettings& settings, bool writes,
               const std::function<int(TStoreDatabase&)>& work) {
  QString error;
  const std::optional<TStoreLocation> location =
      ResolveStoreLocation(CliStoreSources(options, settings), &error);
  if (!location) return StoreCommandUsage(error);
  TStoreOptions storeOptions;
  ReadStorePassword(settings, *location, &storeOptions);
  TStoreDatabase database(*location, storeOptions);
  if (!database.Open(&error)) return StoreUnavailable(error);
  if (writes && database.ReadOnly()) return StoreUnavailable(database.ReadOnlyReason());
  const int code = work(database);
  // An output failure replaces only a success; any other code from `work` stands. Whatever `work`
  // wrote to the store by then is not undone here.
  if (code != kExitDone || !TOutput::Failed()) return code;
  TOutput::Err(u"cannot write standard output: "_s + TOutput::ErrorText());
  return kExitOutput;
}

QByteArray JsonLine(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QJsonValue JsonTime(const QDateTime& time) {
  return time.isValid() ? QJsonValue(IsoUtc(time)) : QJsonValue();
}

QByteArray TextLine(QString text) {
  return text.replace(u'\n', u' ').toUtf8() + '\n';
}
