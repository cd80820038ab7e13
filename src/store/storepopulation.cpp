/*
 * Stores player-count samples one per server and minute, condenses them into hourly rows, and
 * reads them back as evenly spaced points for charts. Writing and rolling up take the time from
 * the database, so callers with differing clocks land on the same minutes and hours. A roll-up
 * call does at most one step of work in one transaction and reports what it did, so a caller
 * repeats it to catch up. Reads check the step first, then pick minute or hourly statements by its
 * size. A missing result means failure, while an empty one is a valid answer.
 */
#include "store/storedatabase.h"

#include "store/storeinternal.h"
#include "store/storesql.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QVariant>

// Population samples, their hourly roll-up and the charts' buckets.

using namespace Qt::StringLiterals;
using namespace StoreInternal;

namespace {
// An hour is rolled up this long after it ended: the writes of its last minute are in by then.
constexpr qint64 kRollMarginMs = 2 * kMinuteMs;
// Hourly rows past keeping go this many a step.
constexpr int kExpiredHoursPerStep = 5000;

// Rounds down to the start of the hour by dropping the remainder: 10:42 becomes 10:00, and 10:00
// stays as it is.
qint64 HourOf(qint64 ms) {
  return ms - ms % kHourMs;
}

// The first column of the first row, or none for no row or NULL.
std::optional<std::optional<qint64>> MaybeNumber(std::optional<QSqlQuery> query) {
  // The outer optional is empty only when the statement failed; the inner one is empty when it ran
  // but had no value. Callers must test both levels.
  if (!query) return std::nullopt;
  if (!query->next() || query->value(0).isNull()) return std::optional<qint64>();
  return std::optional<qint64>(query->value(0).toLongLong());
}

QString ServersJson(const QStringList& servers) {
  return QString::fromUtf8(
      QJsonDocument(QJsonArray::fromStringList(servers)).toJson(QJsonDocument::Compact));
}

// Reads seven consecutive columns starting at `first`, which lets a statement put a server name
// ahead of them. The first holds a bucket number, not a time: with a 5-minute step, bucket 3
// starts 15 minutes after fromMs. A NULL player limit becomes -1.
TPopulationPoint PointOf(const QSqlQuery& query, int first, qint64 fromMs, qint64 stepMs) {
  TPopulationPoint point;
  point.atMs = fromMs + query.value(first).toLongLong() * stepMs;
  point.samples = query.value(first + 1).toInt();
  point.downSamples = query.value(first + 2).toInt();
  point.mean = query.value(first + 3).toDouble();
  point.low = query.value(first + 4).toInt();
  point.high = query.value(first + 5).toInt();
  point.maxPlayers = query.value(first + 6).isNull() ? -1 : query.value(first + 6).toInt();
  return point;
}

// Returns true and fills `error` when the step is unusable. Zero and negative steps fail the first
// test; 90 minutes passes it but fails the second, because hourly rows cannot be split at the half
// hour.
bool StepProblem(const TPopulationQuery& query, QString* error) {
  if (query.stepMs < kMinuteMs || query.stepMs % kMinuteMs != 0) {
    *error = u"the step is whole minutes"_s;
    return true;
  }
  if (query.stepMs >= kHourMs && query.stepMs % kHourMs != 0) {
    *error = u"a step of an hour or more is whole hours"_s;
    return true;
  }
  return false;
}
}  // namespace

std::optional<TSampleWrite> TStoreDatabase::WritePopulationSample(const TPopulationSample& sample,
                                                                  QString* error) {
  if (!Writable(error)) return std::nullopt;
  const std::optional<std::optional<qint64>> now = MaybeNumber(Exec(TStoreSql::DbNow, {}, error));
  if (!now) return std::nullopt;
  // The minute comes from the database's clock, not from the sample: a write at 10:42:37 is filed
  // under 10:42:00.
  TSampleWrite write;
  write.nowMs = now->value_or(0);
  write.minuteMs = write.nowMs - write.nowMs % kMinuteMs;
  // A server that is down is stored with 0 players whatever the sample says, and a negative limit
  // is stored as NULL, which PointOf turns back into -1.
  const std::optional<bool> inserted = Matched(Exec(
      TStoreSql::InsertSample,
      {Text(sample.server), qlonglong(write.minuteMs), sample.up ? sample.players : 0,
       sample.maxPlayers >= 0 ? QVariant(sample.maxPlayers) : QVariant(QMetaType::fromType<int>()),
       sample.up ? 1 : 0},
      error));
  if (!inserted) return std::nullopt;
  write.written = *inserted;
  return write;
}

std::optional<TRollupStep> TStoreDatabase::RollUpPopulation(qint64 minuteKeepMs, qint64 hourKeepMs,
                                                            QString* error) {
  if (!Writable(error)) return std::nullopt;
  TTransaction transaction(*this);
  if (!transaction.Begin(error)) return std::nullopt;
  const std::optional<std::optional<qint64>> now = MaybeNumber(Exec(TStoreSql::DbNow, {}, error));
  if (!now) return std::nullopt;
  const qint64 nowMs = now->value_or(0);
  // Binds the hour's start twice and then its end, in the order the statement expects; gives the
  // number of rows changed, or nothing on failure.
  auto rollUp = [&](qint64 hour) {
    return Changed(Exec(TStoreSql::RollUpHour,
                        {qlonglong(hour), qlonglong(hour), qlonglong(hour + kHourMs)}, error));
  };
  TRollupStep step;
  const std::optional<std::optional<qint64>> next =
      MaybeNumber(Exec(TStoreSql::NextUnrolledMinute, {}, error));
  if (!next) return std::nullopt;
  const std::optional<std::optional<qint64>> oldest =
      MaybeNumber(Exec(TStoreSql::OldestMinute, {}, error));
  if (!oldest) return std::nullopt;
  // With the next minute at 10:42, its hour 10:00 is rolled up from 11:02 on. This case goes
  // before both kinds of deletion, so expiry waits until no finished hour is pending.
  if (*next && HourOf(**next) + kHourMs + kRollMarginMs <= nowMs) {
    // The hour after the newest rolled up, once it has ended.
    const std::optional<int> rows = rollUp(HourOf(**next));
    if (!rows) return std::nullopt;
    step = {TRollupStep::TKind::Hour, HourOf(**next), *rows};
  } else if (*oldest && HourOf(**oldest) + kHourMs <= nowMs - minuteKeepMs) {
    // Rolled up again in the same transaction as its minutes go: nothing goes that its hourly
    // rows do not hold.
    const qint64 hour = HourOf(**oldest);
    if (!rollUp(hour)) return std::nullopt;
    const std::optional<int> deleted = Changed(
        Exec(TStoreSql::DeleteHourMinutes, {qlonglong(hour), qlonglong(hour + kHourMs)}, error));
    if (!deleted) return std::nullopt;
    step = {TRollupStep::TKind::ExpiredMinutes, hour, *deleted};
  } else {
    const qlonglong before = nowMs - hourKeepMs;
    const std::optional<int> deleted =
        Changed(Exec(TStoreSql::DeleteOldHours, {before, before, kExpiredHoursPerStep}, error));
    if (!deleted) return std::nullopt;
    // No single hour applies here, hence -1. When nothing was deleted the step keeps its default
    // value.
    if (*deleted > 0) step = {TRollupStep::TKind::ExpiredHours, -1, *deleted};
  }
  if (!transaction.Commit(error)) return std::nullopt;
  return step;
}

std::optional<QList<TPopulationPoint>> TStoreDatabase::Population(const TPopulationQuery& query,
                                                                  QString* error) {
  if (StepProblem(query, error)) return std::nullopt;
  if (query.toMs <= query.fromMs) return QList<TPopulationPoint>();
  const bool hours = query.stepMs >= kHourMs;
  // An empty server list means every server here, whereas PopulationByServer answers it with an
  // empty result.
  const bool all = query.servers.isEmpty();
  const TStoreSql statement =
      hours ? (all ? TStoreSql::PopulationHoursAll : TStoreSql::PopulationHours)
            : (all ? TStoreSql::PopulationMinutesAll : TStoreSql::PopulationMinutes);
  // Values are bound by position: start and step first, then the optional server list and the
  // range for each part. Hourly statements take that group twice, so a query for named servers
  // binds eight values by the hour and five by the minute.
  QVariantList values{qlonglong(query.fromMs), qlonglong(query.stepMs)};
  const QVariantList range = {qlonglong(query.fromMs), qlonglong(query.toMs)};
  for (int part = 0; part < (hours ? 2 : 1); ++part) {
    if (!all) values << ServersJson(query.servers);
    values << range;
  }
  return RowsOf(Exec(statement, values, error),
                [&](const QSqlQuery& row) { return PointOf(row, 0, query.fromMs, query.stepMs); });
}

std::optional<TPopulationByServer> TStoreDatabase::PopulationByServer(const TPopulationQuery& query,
                                                                      QString* error) {
  if (StepProblem(query, error)) return std::nullopt;
  if (query.toMs <= query.fromMs || query.servers.isEmpty()) return TPopulationByServer();
  if (query.stepMs < kHourMs) {
    *error = u"the servers' buckets are whole hours"_s;
    return std::nullopt;
  }
  QVariantList values{qlonglong(query.fromMs), qlonglong(query.stepMs)};
  for (int part = 0; part < 2; ++part)
    values << ServersJson(query.servers) << qlonglong(query.fromMs) << qlonglong(query.toMs);
  std::optional<QSqlQuery> rows = Exec(TStoreSql::PopulationHoursByServer, values, error);
  if (!rows) return std::nullopt;
  TPopulationByServer byServer;
  // Column 0 is the server, so the point's columns start at 1. Points keep the order in which the
  // rows arrive.
  while (rows->next())
    byServer[rows->value(0).toString()].append(PointOf(*rows, 1, query.fromMs, query.stepMs));
  return byServer;
}
