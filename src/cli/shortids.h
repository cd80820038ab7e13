#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Ids as people read and type them (alert rules, scheduled jobs): a text line shows each by
// its shortest prefix of at least kShownIdLength characters that no other id starts with,
// and a command takes an id whole or by any prefix of kLeastIdPrefix characters or more that
// names one id alone, as git takes commits. Machine output (--json) keeps ids whole.

inline constexpr int kShownIdLength = 8;
inline constexpr int kLeastIdPrefix = 4;

// `id` as shown among `all` (which may hold it).
QString ShortId(const QString& id, const QStringList& all);

// The id of `all` that `given` names: equal to it, or else the only one it is a prefix of.
// Empty with *error: "no alert rule X", a prefix too short, or one several ids start with (they
// are named). `what` names the kind: "alert rule", "scheduled job".
std::optional<QString> ResolveId(const QString& given, const QStringList& all, const QString& what,
                                 QString* error);
