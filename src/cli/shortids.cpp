/*
 * Shortens ids for display and finds the whole id again from what was typed, comparing prefixes
 * without regard to case.
 */
#include "cli/shortids.h"

using namespace Qt::StringLiterals;

QString ShortId(const QString& id, const QStringList& all) {
  qsizetype length = std::min<qsizetype>(kShownIdLength, id.size());
  for (const QString& other : all) {
    if (other == id) continue;
    // Long enough to differ from this one as well.
    qsizetype common = 0;
    while (common < id.size() && common < other.size() &&
           id[common].toCaseFolded() == other[common].toCaseFolded())
      ++common;
    // The extra character is the first that differs: "abcdef1234" beside "abcdef1299" shares 8, so
    // 9 are shown. An id that is itself the start of another is shown whole.
    length = std::max(length, std::min(common + 1, id.size()));
  }
  return id.left(length);
}

std::optional<QString> ResolveId(const QString& given, const QStringList& all, const QString& what,
                                 QString* error) {
  const QString text = given.trimmed();
  // Whole ids are tried first, so one that is also the start of a longer id can still be named.
  for (const QString& id : all)
    if (id.compare(text, Qt::CaseInsensitive) == 0) return id;
  QStringList matches;
  if (text.size() >= kLeastIdPrefix)
    for (const QString& id : all)
      if (id.startsWith(text, Qt::CaseInsensitive)) matches.append(id);
  if (matches.size() == 1) return matches.first();
  if (matches.isEmpty()) {
    *error = text.size() < kLeastIdPrefix && !text.isEmpty()
                 ? u"no %1 %2 (a shortened id needs %3 characters or more)"_s.arg(what, text)
                       .arg(kLeastIdPrefix)
                 : u"no %1 %2"_s.arg(what, text);
    return std::nullopt;
  }
  QStringList shown;
  // Shortened among the matches alone, which is enough to tell the listed ones apart.
  for (const QString& id : matches) shown.append(ShortId(id, matches));
  *error = u"%1 is ambiguous: it starts %2 %3s (%4); give more of the id"_s.arg(text)
               .arg(matches.size())
               .arg(what, shown.join(u", "_s));
  return std::nullopt;
}
