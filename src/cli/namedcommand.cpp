/*
 * Turns one typed line into the console commands to send, and judges the replies to some of them.
 * ParseNamedCommand picks the kind by the first word, checks the arguments and fills the list of
 * commands; an unknown first word makes the line a raw command. Failures are returned in the error
 * field with no commands beside them, so callers test Valid() before sending. Nothing here
 * connects or keeps state between calls.
 */
#include "cli/namedcommand.h"

#include "rcon/protocol.h"
#include "serversettings/settingscatalogue.h"

using namespace Qt::StringLiterals;

namespace {
// The window's default message colour (orange).
constexpr int kDefaultMessageColour = 0;

// The text itself is sent, not the parsed number, so "+7" is refused although toInt would accept
// it. "7" passes; "-1" and "7x" do not.
bool WholeNumber(const QString& text) {
  bool ok = false;
  const int value = text.toInt(&ok, 10);
  return ok && value >= 0 && !text.startsWith(u'+');
}
}  // namespace

const QList<TNamedWord>& NamedWords() {
  static const QList<TNamedWord> kWords = {
      {u"players", 0}, {u"bans", 0}, {u"maps", 0}, {u"settings", 0}, {u"kick", 1},
      {u"ban", 2},     {u"set", 2},  {u"say", -1}, {u"exec", -1},
  };
  return kWords;
}

TNamedCommand ParseNamedCommand(const QString& line) {
  TNamedCommand command;
  command.line = line.trimmed();
  const QStringList words = command.line.split(u' ', Qt::SkipEmptyParts);
  if (words.isEmpty()) {
    command.error = u"empty command"_s;
    return command;
  }
  const QString word = words[0].toLower();
  const qsizetype arguments = words.size() - 1;
  // Returns the command with the error set and no commands filled in, so each wrong form can leave
  // in one statement.
  auto usage = [&](const QString& form) {
    command.error = u"usage: "_s + form;
    return command;
  };

  if (word == u"players"_s || word == u"bans"_s || word == u"maps"_s) {
    if (arguments != 0) return usage(word);
    command.kind = word == u"players"_s ? TNamedKind::Players
                   : word == u"bans"_s  ? TNamedKind::Bans
                                        : TNamedKind::Maps;
    command.commands = {command.kind == TNamedKind::Players ? Rcon::kListPlayers
                        : command.kind == TNamedKind::Bans  ? Rcon::kListBans
                                                            : Rcon::kListMaps};
  } else if (word == u"kick"_s) {
    if (arguments != 1 || !WholeNumber(words[1])) return usage(u"kick ID"_s);
    command.kind = TNamedKind::Kick;
    command.commands = {Rcon::kKickPlayer + words[1]};
  } else if (word == u"ban"_s) {
    // Empty unless there are exactly two arguments, which keeps words[2] from being read when it
    // is not there. "ban 7 PERM" works too.
    const QString span = arguments == 2 ? words[2].toLower() : QString();
    if (arguments != 2 || !WholeNumber(words[1]) || (span != u"round"_s && span != u"perm"_s))
      return usage(u"ban ID round|perm"_s);
    command.kind = TNamedKind::Ban;
    command.commands = {Rcon::kBanPlayer + words[1] +
                        (span == u"round"_s ? Rcon::kBanForRound : Rcon::kBanForGood)};
  } else if (word == u"say"_s) {
    // The text keeps its own spacing: everything after the word and one blank.
    const QString text = command.line.mid(words[0].size()).trimmed();
    if (text.isEmpty()) return usage(u"say TEXT"_s);
    command.kind = TNamedKind::Say;
    command.commands = {Rcon::SayAllCommand(Rcon::ColourPrefix(kDefaultMessageColour), text)};
  } else if (word == u"settings"_s) {
    if (arguments != 0) return usage(u"settings"_s);
    command.kind = TNamedKind::Settings;
    for (const TSettingEntry& entry : TSettingsCatalogue::Entries())
      command.commands.append(TSettingsCatalogue::Query(entry));
  } else if (word == u"set"_s) {
    if (arguments != 2) return usage(u"set VARIABLE VALUE"_s);
    const int index = SettingIndexOfVariable(words[1]);
    if (index < 0) {
      command.error = u"unknown setting: "_s + words[1];
      return command;
    }
    command.kind = TNamedKind::Set;
    command.commands = {
        TSettingsCatalogue::ApplyCommand(TSettingsCatalogue::Entry(index), words[2])};
  } else {
    // The trimmed line goes out with its case and inner spacing unchanged; only the copy used for
    // comparing is in lower case.
    command.kind = TNamedKind::Raw;
    command.commands = {command.line};
  }
  // Checks the finished commands, so that text from any branch is covered. One bad entry clears
  // the whole list, and nothing is sent in part.
  for (const QString& sent : command.commands) {
    if (!Rcon::HasLineBreak(sent)) continue;
    command.error = (command.kind == TNamedKind::Say ? u"the message"_s : u"the command"_s) +
                    u" contains a line break, nothing sent"_s;
    command.commands.clear();
    break;
  }
  return command;
}

bool IsRefusedReply(const QString& command, QByteArrayView reply) {
  if (Rcon::IsPlayerNotFound(reply)) return true;
  // "0" is a refusal only after these two commands; elsewhere it can be a proper value, such as a
  // setting that is off.
  const bool mapChange = command.startsWith(Rcon::kAppendMap, Qt::CaseInsensitive) ||
                         command.startsWith(Rcon::kRemoveMap, Qt::CaseInsensitive);
  return mapChange && reply.trimmed() == "0";
}

int SettingIndexOfVariable(QStringView variable) {
  static const QString kPrefix = u"sv."_s;
  const QStringView bare =
      variable.startsWith(kPrefix, Qt::CaseInsensitive) ? variable.mid(kPrefix.size()) : variable;
  for (int i = 0; i < TSettingsCatalogue::kCount; ++i) {
    // Assumes that each catalogue name starts with the prefix: three characters are cut off
    // unchecked. "SV.startdelay" and "startDelay" thus find the same entry.
    const QStringView name = TSettingsCatalogue::Entry(i).variable.mid(kPrefix.size());
    if (name.compare(bare, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}
