#pragma once

#include "cli/options.h"
#include "store/storelocation.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class TAppSettings;
class TStoreDatabase;
struct TStoreOptions;

// What korvane-cli's store commands share (fleet bans, alerts, schedules, history and audit):
// they work on the player store and connect to no server. `settings` is the settings.ini the
// window uses, read once per run.

// The command's words, whether given as one argument or as several.
QStringList CommandWords(const TOptions& options);

// Where the store may be named: --store, KORVANE_STORE, [Store] Url of the settings, or the
// default file.
TStoreLocationSources CliStoreSources(const TOptions& options, const TAppSettings& settings);

// The operator korvane-cli's audit entries and store rows name: [Settings] OperatorName, else
// the login name. A team's store names its login instead, whatever is given.
QString CliOperatorName(const TAppSettings& settings);

// With [Store] PasswordInKeyring, the store login's password from the system keyring (asked
// to unlock only when standard input is a terminal) into `options`; why the keyring did not
// give it goes to stderr, and libpq's own sources follow.
void ReadStorePassword(const TAppSettings& settings, const TStoreLocation& location,
                       TStoreOptions* options);

// --since: a date (midnight UTC) or a date and time, ISO 8601; UTC unless it says otherwise.
std::optional<QDateTime> ParseSince(const QString& text);

// The ways a store command ends early, with their exit codes: a usage error (the message and
// the hint to --help), a refusal by the team store's rules (its one line, kExitRoleRefused)
// and a store that cannot be opened or answer.
int StoreCommandUsage(const QString& message);
int StoreUnavailable(const QString& reason);

// Opens the store named for this run and runs `work` on it. The exit code: a usage error for a
// location that is none; unavailable when the store cannot be opened, or is read-only and the
// command `writes`; what `work` returns; kExitOutput when it returned kExitDone but standard
// output could not be written.
int RunOnStore(const TOptions& options, const TAppSettings& settings, bool writes,
               const std::function<int(TStoreDatabase&)>& work);

// Output: one JSON object a line; a time as ISO 8601 UTC, null when there is none; a line of
// text whose own line breaks are blanks.
QByteArray JsonLine(const QJsonObject& object);
QJsonValue JsonTime(const QDateTime& time);
QByteArray TextLine(QString text);
