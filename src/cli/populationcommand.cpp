/*
 * Turns the command line into a time-range query on the player store and prints the resulting
 * points as CSV, JSON or text. RunPopulationCommand loads the saved servers when a group is named,
 * lets ParsePopulationCommand check the options and build the query, and passes the store's points
 * to PopulationOutput. Usage errors return before the store is used.
 */
#include "cli/populationcommand.h"

#include "base/timetext.h"
#include "cli/exitcodes.h"
#include "cli/fleetbans.h"
#include "cli/output.h"
#include "cli/storecommand.h"
#include "cli/targets.h"
#include "store/storedatabase.h"

#include <QDateTime>
#include <QJsonObject>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {
const QString kPopulation = u"population"_s;
constexpr qint64 kDefaultSinceMs = 7 * kDayMs;
constexpr qint64 kLongestStepMs = 7 * kDayMs;

// Fixed notation with two decimals, so 12.5 is written as 12.50 and no exponent appears.
QString Mean(double value) {
  return QString::number(value, 'f', 2);
}

// The first call fills %1 and %2 together and each later one fills the lowest place left, so the
// calls must keep the order of the header in PopulationOutput. A negative maxPlayers leaves the
// limit field empty, which keeps the column count at seven.
QByteArray CsvLine(const TPopulationPoint& point) {
  return u"%1,%2,%3,%4,%5,%6,%7\n"_s.arg(IsoUtc(point.atMs), Mean(point.mean))
      .arg(point.low)
      .arg(point.high)
      .arg(point.maxPlayers >= 0 ? QString::number(point.maxPlayers) : QString())
      .arg(point.samples)
      .arg(point.downSamples)
      .toUtf8();
}

// The mean stays a number, rounded to two decimals: 12.3456 becomes 1235 / 100, or 12.35. A
// negative maxPlayers is written as null.
QByteArray JsonOf(const TPopulationPoint& point) {
  return JsonLine(
      QJsonObject{{u"time"_s, IsoUtc(point.atMs)},
                  {u"players"_s, std::round(point.mean * 100) / 100},
                  {u"min"_s, point.low},
                  {u"max"_s, point.high},
                  {u"limit"_s, point.maxPlayers >= 0 ? QJsonValue(point.maxPlayers) : QJsonValue()},
                  {u"samples"_s, point.samples},
                  {u"down"_s, point.downSamples}});
}

QByteArray TextOf(const TPopulationPoint& point) {
  return TextLine(u"%1  players %2 (%3 to %4)  limit %5  sampled %6 min, down %7"_s
                      .arg(IsoUtc(point.atMs), Mean(point.mean))
                      .arg(point.low)
                      .arg(point.high)
                      .arg(point.maxPlayers >= 0 ? QString::number(point.maxPlayers) : u"-"_s)
                      .arg(point.samples)
                      .arg(point.downSamples));
}
}  // namespace

// With no command words, value(0) gives an empty string and the answer is false.
bool IsPopulationCommand(const TOptions& options) {
  return CommandWords(options).value(0) == kPopulation;
}

std::optional<TPopulationCommand> ParsePopulationCommand(const TOptions& options,
                                                         const QList<TSavedConnection>& saved,
                                                         qint64 nowMs, QString* error) {
  // Sets the message and gives the empty optional, so each check below is a single return; error
  // must not be null.
  auto fail = [error](const QString& why) {
    *error = why;
    return std::nullopt;
  };
  if (CommandWords(options).size() > 1)
    return fail(
        u"population takes --server NAME or --group NAME, --since, --every and "
        u"--csv or --json, nothing else"_s);
  // Options that have no effect here are refused rather than silently ignored.
  if (!options.host.isEmpty() || options.all || options.hasScript || !options.transcript.isEmpty())
    return fail(
        u"population reads the player store and connects to no server: it takes no --host, "
        u"--all, --script or --transcript"_s);
  if (!options.serverNames.isEmpty() && !options.group.isEmpty())
    return fail(u"population takes --server or --group, not both"_s);
  if (options.csv && options.json) return fail(u"population takes --csv or --json, not both"_s);
  TPopulationCommand command;
  command.format = options.csv    ? TPopulationFormat::Csv
                   : options.json ? TPopulationFormat::Json
                                  : TPopulationFormat::Text;
  TPopulationQuery& query = command.query;
  query.servers = options.serverNames;
  // Replaces the group by the names of its servers, compared without regard to case. A group that
  // matches nothing has to fail here, since an empty list would look the same as a query with
  // neither --server nor --group.
  if (!options.group.isEmpty()) {
    for (const TSavedConnection& connection : saved)
      if (connection.group.compare(options.group, Qt::CaseInsensitive) == 0)
        query.servers.append(connection.name);
    if (query.servers.isEmpty()) return fail(u"no saved server is in the group "_s + options.group);
  }
  qint64 fromMs = nowMs - kDefaultSinceMs;
  if (!options.since.isEmpty()) {
    // A time back is tried before a date. It comes in seconds and the query works in milliseconds:
    // 30m is 1800 seconds, or 1,800,000 ms before now.
    if (const std::optional<qint64> seconds = ParseBanDuration(options.since)) {
      fromMs = nowMs - *seconds * 1000;
    } else if (const std::optional<QDateTime> since = ParseSince(options.since)) {
      fromMs = since->toMSecsSinceEpoch();
    } else {
      return fail(u"--since is a time back (30m, 12h, 7d, 2w) or a date such as 2024-05-01"_s);
    }
  }
  // Also refuses a start equal to now, so the span handed to PopulationStepFor is above zero.
  if (fromMs >= nowMs) return fail(u"--since is in the future"_s);
  query.stepMs = PopulationStepFor(nowMs - fromMs);
  if (!options.every.isEmpty()) {
    const std::optional<qint64> seconds = ParseBanDuration(options.every);
    // Text that does not parse becomes 0 and fails the same test as a step out of range. From one
    // hour up the step must be whole hours: 90m is 5,400,000 ms, which leaves 1,800,000 over, and
    // is refused, while 6h passes.
    const qint64 step = seconds.value_or(0) * 1000;
    if (step <= 0 || step > kLongestStepMs || (step >= kHourMs && step % kHourMs != 0))
      return fail(u"--every is minutes (5m), whole hours (1h, 6h) or days (1d), up to 7d"_s);
    query.stepMs = step;
  }
  // Whole buckets, from the one --since falls in to the one now falls in.
  query.fromMs = fromMs - fromMs % query.stepMs;
  // With a step of 1h, a start of 10:20 goes back to 10:00 and a now of 12:05 gives an end of
  // 13:00. Both ends are multiples of the step counted from the epoch, so days begin at midnight
  // UTC and 7d steps on a Thursday.
  query.toMs = nowMs - nowMs % query.stepMs + query.stepMs;
  return command;
}

// With no points, CSV still gets its header line, while JSON and text give no bytes at all.
QByteArray PopulationOutput(const QList<TPopulationPoint>& points, TPopulationFormat format) {
  QByteArray out;
  if (format == TPopulationFormat::Csv) out += "time,players,min,max,limit,samples,down\n";
  for (const TPopulationPoint& point : points)
    out += format == TPopulationFormat::Csv    ? CsvLine(point)
           : format == TPopulationFormat::Json ? JsonOf(point)
                                               : TextOf(point);
  return out;
}

int RunPopulationCommand(const TOptions& options, const TAppSettings& settings) {
  QString error;
  QList<TSavedConnection> saved;
  // The servers file is read for --group alone, so without it a broken file cannot stop the
  // command.
  if (!options.group.isEmpty()) {
    saved = SavedConnections(ServersFile(options), &error);
    if (!error.isEmpty()) return StoreCommandUsage(error);
  }
  // The clock is read once, so both ends of the range come from the same moment.
  const std::optional<TPopulationCommand> command =
      ParsePopulationCommand(options, saved, QDateTime::currentMSecsSinceEpoch(), &error);
  if (!command) return StoreCommandUsage(error);
  return RunOnStore(options, settings, false, [&](TStoreDatabase& database) {
    const std::optional<QList<TPopulationPoint>> points =
        database.Population(command->query, &error);
    // An empty optional is a failed query; an empty list is a valid answer and still ends with
    // kExitDone.
    if (!points) return StoreUnavailable(error);
    TOutput::Out(PopulationOutput(*points, command->format));
    return kExitDone;
  });
}
