/*
 * Reads ban-list rows at two levels: BanHashOfRow takes just the hash and does not look at what
 * follows, while ParseBanRow builds on it and accepts a row only when the ending is understood
 * too.
 */
#include "players/banrow.h"

#include "rcon/protocol.h"

using namespace Qt::StringLiterals;

namespace {
const QString kKey = QLatin1StringView(Rcon::kBansStart) + u' ';
const QString kPerm = u"Perm"_s;
const QString kRound = u"Round"_s;
const QString kTimeLeft = u"Time Left:"_s;
}  // namespace

QString BanHashOfRow(const QString& row) {
  if (!row.startsWith(kKey)) return QString();
  // Without a second blank, indexOf gives -1 and the hash runs to the end of the row, so "Key:
  // abc" yields "abc".
  const qsizetype end = row.indexOf(u' ', kKey.size());
  return row.mid(kKey.size(), end < 0 ? -1 : end - kKey.size());
}

std::optional<TBanFields> ParseBanRow(const QString& row) {
  TBanFields fields;
  fields.key = BanHashOfRow(row);
  if (fields.key.isEmpty()) return std::nullopt;
  // "Key: abc Round" loses its first 5 + 3 characters and, trimmed, leaves "Round"; the comparison
  // is exact and case-sensitive.
  const QString rest = row.mid(kKey.size() + fields.key.size()).trimmed();
  if (rest == kPerm) {
    fields.span = TBanSpan::Perm;
  } else if (rest == kRound) {
    fields.span = TBanSpan::Round;
  } else if (rest.startsWith(kTimeLeft)) {
    bool ok = false;
    fields.secondsLeft = rest.mid(kTimeLeft.size()).trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    fields.span = TBanSpan::Timed;
  } else {
    return std::nullopt;
  }
  return fields;
}

QString BanSpanName(TBanSpan span) {
  switch (span) {
    case TBanSpan::Perm:
      return u"perm"_s;
    case TBanSpan::Round:
      return u"round"_s;
    case TBanSpan::Timed:
      return u"timed"_s;
  }
  return QString();
}
