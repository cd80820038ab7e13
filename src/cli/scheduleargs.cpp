/*
 * Turns the words after "schedule add" into a TScheduleJob in two passes. The first gathers
 * options and values in a map and refuses unknown names, missing values and repeated options that
 * take one. The second checks which options go together, then reads each value into the job. The
 * first fault ends the work with one message in *error and no job. Of the small parsers only
 * ParseDays writes its own message; for the others the caller does.
 */
#include "cli/scheduleargs.h"

#include "rcon/protocol.h"
#include "schedule/schedule.h"

#include <QMap>
#include <QRegularExpression>
#include <QTime>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace {

// Gives minutes: 2h is 120, and 168h is 10080, the longest allowed. At most five digits are read,
// so even 99999h multiplies to 5999940 and cannot overflow before the range check. 0m is refused.
std::optional<int> ParseEvery(const QString& value) {
  static const QRegularExpression kEvery(u"^([0-9]{1,5})([mh])$"_s);
  const QRegularExpressionMatch match = kEvery.match(value.trimmed().toLower());
  if (!match.hasMatch()) return std::nullopt;
  const int count = match.captured(1).toInt();
  const int minutes = match.captured(2) == u"h"_s ? count * 60 : count;
  if (minutes < 1 || minutes > 7 * 24 * 60) return std::nullopt;
  return minutes;
}

// "20:00" -> the time; "*" in either field is reported apart, since it means "every".
std::optional<QTime> ParseAt(const QString& value, bool* wildcard) {
  static const QRegularExpression kAt(u"^([0-9]{1,2}):([0-9]{2})$"_s);
  // *wildcard is set on every call and the result is empty for "*:15" too, so the caller must look
  // at *wildcard first to give the better message.
  const QStringList fields = value.trimmed().split(u':');
  *wildcard =
      fields.size() == 2 && (fields[0].trimmed() == u"*"_s || fields[1].trimmed() == u"*"_s);
  const QRegularExpressionMatch match = kAt.match(value.trimmed());
  if (!match.hasMatch()) return std::nullopt;
  const QTime time(match.captured(1).toInt(), match.captured(2).toInt());
  // The pattern checks digits only; 24:00 or 12:75 gets this far and is refused by QTime.
  if (!time.isValid()) return std::nullopt;
  return time;
}

// Gathers the days as bits of one number, so their order does not matter and a day named twice
// counts once. One unknown word refuses the whole list.
std::optional<int> ParseDays(const QString& value, QString* error) {
  int days = 0;
  for (const QString& word : value.split(u',')) {
    const qsizetype index = DayNames().indexOf(word.trimmed().toLower());
    if (index < 0) {
      *error =
          u"--days: unknown day \"%1\" (use mon,tue,wed,thu,fri,sat,sun)"_s.arg(word.trimmed());
      return std::nullopt;
    }
    // The list's index counts from 0, DayBit from 1.
    days |= DayBit(int(index) + 1);
  }
  return days;
}

// Gives the minutes without duplicates, longest first: "1,10,5,10" becomes 10, 5, 1. A result is
// never an empty list, as an empty word is no number and fails, so the caller may take first().
std::optional<QList<int>> ParseWarn(const QString& value) {
  QList<int> minutes;
  for (const QString& word : value.split(u',')) {
    bool ok = false;
    const int one = word.trimmed().toInt(&ok);
    if (!ok || one < 1 || one > 24 * 60) return std::nullopt;
    if (!minutes.contains(one)) minutes.append(one);
  }
  std::sort(minutes.begin(), minutes.end(), std::greater<int>());
  return minutes;
}

}  // namespace

std::optional<TScheduleJob> ParseScheduleArgs(const QStringList& args,
                                              const QByteArray& defaultZone, qint64 sinceMs,
                                              QString* error) {
  static const QStringList kWithValue = {u"--every"_s,       u"--at"_s,     u"--days"_s,
                                         u"--tz"_s,          u"--warn"_s,   u"--warn-text"_s,
                                         u"--min-players"_s, u"--server"_s, u"--group"_s,
                                         u"--grace"_s,       u"--missed"_s, u"--command"_s};
  static const QStringList kFlags = {u"--when-empty"_s};
  // Being in the map is what tells that an option was given; a flag stands there with an empty
  // value.
  QMap<QString, QString> given;
  for (qsizetype i = 0; i < args.size(); ++i) {
    QString name = args[i];
    std::optional<QString> value;
    // Only the first equals sign splits, so "--command=say a=b" has the value "say a=b".
    if (const qsizetype equals = name.indexOf(u'='); name.startsWith(u"--"_s) && equals > 0) {
      value = name.mid(equals + 1);
      name = name.left(equals);
    }
    if (kFlags.contains(name)) {
      if (value) {
        *error = name + u" takes no value"_s;
        return std::nullopt;
      }
      // A flag given twice is the same as once; the check for repeats below is for options with a
      // value.
      given.insert(name, QString());
      continue;
    }
    if (!kWithValue.contains(name)) {
      *error = u"unknown option \"%1\""_s.arg(name);
      return std::nullopt;
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        *error = name + u" needs a value"_s;
        return std::nullopt;
      }
      // The next word is taken whatever it looks like, even when it begins with "--", and the loop
      // does not see it again as an option.
      value = args[++i];
    }
    if (given.contains(name)) {
      *error = name + u" is given twice"_s;
      return std::nullopt;
    }
    given.insert(name, *value);
  }

  // True when both were given, with *error already set. The chain below stops at the first such
  // pair, so the message names that one.
  const auto both = [&](const QString& a, const QString& b) {
    if (!given.contains(a) || !given.contains(b)) return false;
    *error = a + u" and "_s + b + u" exclude each other"_s;
    return true;
  };
  if (both(u"--every"_s, u"--at"_s) || both(u"--when-empty"_s, u"--min-players"_s) ||
      both(u"--server"_s, u"--group"_s))
    return std::nullopt;

  TScheduleJob job;
  job.sinceMs = sinceMs;
  if (given.contains(u"--every"_s)) {
    // Days and a time zone mean something only for a time of day, so they are refused here and not
    // silently ignored.
    for (const QString& atOnly : {u"--days"_s, u"--tz"_s})
      if (given.contains(atOnly)) {
        *error = atOnly + u" goes with --at, not --every"_s;
        return std::nullopt;
      }
    const std::optional<int> minutes = ParseEvery(given.value(u"--every"_s));
    if (!minutes) {
      *error = u"--every needs minutes or hours, such as 15m or 2h (at most a week)"_s;
      return std::nullopt;
    }
    job.everyMinutes = *minutes;
  } else if (given.contains(u"--at"_s)) {
    bool wildcard = false;
    const std::optional<QTime> at = ParseAt(given.value(u"--at"_s), &wildcard);
    if (wildcard) {
      *error =
          u"--at takes one time of day; for a job that repeats, use --every (such as "
          "--every 15m)"_s;
      return std::nullopt;
    }
    if (!at) {
      *error = u"--at needs a time of day as HH:MM, 00:00 to 23:59"_s;
      return std::nullopt;
    }
    job.at = *at;
    if (given.contains(u"--days"_s)) {
      const std::optional<int> days = ParseDays(given.value(u"--days"_s), error);
      // *error already names the unknown day.
      if (!days) return std::nullopt;
      job.days = *days;
    }
    job.timeZone =
        given.contains(u"--tz"_s) ? given.value(u"--tz"_s).trimmed().toUtf8() : defaultZone;
    // The default zone goes through the same check as a given one, so a job is not stored with a
    // zone that Qt cannot find.
    if (job.timeZone.isEmpty() || !QTimeZone::isTimeZoneIdAvailable(job.timeZone)) {
      *error = u"unknown time zone \"%1\" (an IANA name such as Europe/Berlin)"_s.arg(
          QString::fromUtf8(job.timeZone));
      return std::nullopt;
    }
  } else {
    *error = u"say when: --every 15m or --at HH:MM"_s;
    return std::nullopt;
  }

  // True when just one of the two was given: a warning needs both its minutes and its text.
  if (given.contains(u"--warn"_s) != given.contains(u"--warn-text"_s)) {
    *error = u"--warn and --warn-text go together"_s;
    return std::nullopt;
  }
  if (given.contains(u"--warn"_s)) {
    const std::optional<QList<int>> warn = ParseWarn(given.value(u"--warn"_s));
    if (!warn) {
      *error = u"--warn needs minutes before the command, such as 10,5,1 (1 to 1440)"_s;
      return std::nullopt;
    }
    // The first entry is the longest warning and must be shorter than the interval: with --every
    // 15m, 14 passes and 15 is refused.
    if (job.everyMinutes > 0 && warn->first() >= job.everyMinutes) {
      *error =
          u"--warn %1 does not fit a job every %2 min"_s.arg(warn->first()).arg(job.everyMinutes);
      return std::nullopt;
    }
    job.warnMinutes = *warn;
    job.warnText = given.value(u"--warn-text"_s);
    // Trimmed only for the test; the text is kept as typed, as is the command below.
    if (job.warnText.trimmed().isEmpty()) {
      *error = u"--warn-text is empty"_s;
      return std::nullopt;
    }
  }

  if (given.contains(u"--when-empty"_s)) job.condition = TScheduleCondition::WhenEmpty;
  if (given.contains(u"--min-players"_s)) {
    bool ok = false;
    job.minPlayers = given.value(u"--min-players"_s).toInt(&ok);
    if (!ok || job.minPlayers < 1 || job.minPlayers > 256) {
      *error = u"--min-players needs a number from 1 to 256"_s;
      return std::nullopt;
    }
    // This cannot overwrite WhenEmpty, since the two options were refused together above.
    job.condition = TScheduleCondition::MinPlayers;
  }
  job.server = given.value(u"--server"_s).trimmed();
  job.group = given.value(u"--group"_s).trimmed();
  // An option left out and one with a blank value both give an empty name, and a job with neither
  // name is for all servers. Refusing the blank keeps "--server=" from widening the job to every
  // server.
  for (const QString& target : {u"--server"_s, u"--group"_s})
    if (given.contains(target) && given.value(target).trimmed().isEmpty()) {
      *error = target + u" needs a name"_s;
      return std::nullopt;
    }
  if (given.contains(u"--grace"_s)) {
    bool ok = false;
    // Zero is allowed here. Without the option the job keeps the default of its type, as it does
    // for --missed.
    job.graceMinutes = given.value(u"--grace"_s).toInt(&ok);
    if (!ok || job.graceMinutes < 0 || job.graceMinutes > 24 * 60) {
      *error = u"--grace needs minutes from 0 to 1440"_s;
      return std::nullopt;
    }
  }
  if (given.contains(u"--missed"_s)) {
    const QString missed = given.value(u"--missed"_s).trimmed().toLower();
    if (missed != u"collapse"_s && missed != u"skip"_s) {
      *error = u"--missed is collapse or skip"_s;
      return std::nullopt;
    }
    job.missed = missed == u"skip"_s ? TMissedRuns::Skip : TMissedRuns::Collapse;
  }

  job.command = given.value(u"--command"_s);
  if (job.command.trimmed().isEmpty()) {
    *error = u"--command needs the text to send"_s;
    return std::nullopt;
  }
  // Each would reach the server as a second, unframed command.
  if (Rcon::HasLineBreak(job.command)) {
    *error = u"--command holds a line break; it must be one line"_s;
    return std::nullopt;
  }
  if (Rcon::HasLineBreak(job.warnText)) {
    *error = u"--warn-text holds a line break; it must be one line"_s;
    return std::nullopt;
  }
  return job;
}
