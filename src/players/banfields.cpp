/*
 * Splits a ban row into key hash, kind of ban and seconds left by cutting off the key first and
 * then matching what remains against the three known endings.
 */
#include "players/banfields.h"

#include "players/banrow.h"

using namespace Qt::StringLiterals;

std::optional<TBanFields> ParseBanRow(const QString& row) {
  static const QString kKey = u"Key: "_s;
  static const QString kTimeLeft = u"Time Left:"_s;
  TBanFields fields;
  fields.key = BanHashOfRow(row);
  if (fields.key.isEmpty()) return std::nullopt;
  // For "Key: abc Time Left: 90" this skips 5 + 3 characters and trims, leaving "Time Left: 90".
  const QString rest = row.mid(kKey.size() + fields.key.size()).trimmed();
  if (rest == u"Perm"_s) {
    fields.span = TBanSpan::Perm;
  } else if (rest == u"Round"_s) {
    fields.span = TBanSpan::Round;
  } else if (rest.startsWith(kTimeLeft)) {
    bool ok = false;
    fields.secondsLeft = rest.mid(kTimeLeft.size()).trimmed().toLongLong(&ok);
    // A rest such as "Time Left: soon" has no whole number, so the entire row is refused.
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
