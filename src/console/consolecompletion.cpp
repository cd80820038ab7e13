/*
 * Builds the list of known console command names and completes the word before the cursor in a
 * console line. CompleteConsoleLine decides from the words before the cursor whether a command or
 * a player name is due, filters the matching list with CompletionCandidates and, when several
 * remain, fills in what CommonPrefix finds they share. The functions keep no state between calls:
 * the caller passes in commands and players and gets back text, cursor and candidates.
 */
#include "console/consolecompletion.h"

#include "rcon/protocol.h"
#include "serversettings/settingscatalogue.h"

#include <algorithm>

namespace {
// Read on the console every day, not sent by any button.
const char16_t* const kCommonNames[] = {
    u"sv.serverName", u"sv.maxPlayers", u"sv.welcomeMessage",
    u"sv.password",   u"mapList.clear", u"admin.nextLevel",
};

// The console name of a command the program sends: its word after "exec ".
QString NameOf(const QString& command) {
  // A command without the prefix yields a null string, which ConsoleCommandNames drops again.
  if (!command.startsWith(Rcon::kExec)) return QString();
  return command.mid(Rcon::kExec.size()).section(u' ', 0, 0, QString::SectionSkipEmpty);
}
}  // namespace

QStringList ConsoleCommandNames() {
  using namespace Rcon;
  const QString sent[] = {
      kListPlayers, kListBans,      kListMaps,      kCurrentMap,
      kKickPlayer,  kBanPlayer,     kAntiCheatKick, kAntiCheatScreenshot,
      kAddBan,      kRemoveBan,     kClearBans,     kAppendMap,
      kRemoveMap,   kSaveMaps,      kRunNextLevel,  kRestartMap,
      kSayAll,      kSayTeam1,      kSayTeam2,      kTogglePause,
      kRecordDemo,  kStopRecording,
  };
  QStringList names;
  for (const QString& command : sent) names.append(NameOf(command));
  for (const TSettingEntry& entry : TSettingsCatalogue::Entries())
    names.append(entry.variable.toString());
  for (const char16_t* name : kCommonNames) names.append(QString::fromUtf16(name));
  names.removeAll(QString());
  // std::unique only drops neighbours, so names that differ in case alone must sort side by side
  // first; which spelling then survives is not fixed.
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  // Each once, whatever its case ("admin.kickplayer" and "admin.kickPlayer" are one).
  names.erase(std::unique(names.begin(), names.end(),
                          [](const QString& a, const QString& b) {
                            return a.compare(b, Qt::CaseInsensitive) == 0;
                          }),
              names.end());
  return names;
}

QStringList CompletionCandidates(const QString& prefix, const QStringList& words) {
  QStringList found;
  for (const QString& word : words)
    if (word.startsWith(prefix, Qt::CaseInsensitive) && !found.contains(word, Qt::CaseInsensitive))
      found.append(word);
  return found;
}

QString CommonPrefix(const QStringList& words) {
  if (words.isEmpty()) return QString();
  qsizetype length = words.first().size();
  // length only shrinks: "mapList.clear" with "maplist.list" stops at 8 and gives "mapList.". The
  // minimum with word.size() keeps the index inside both words.
  for (const QString& word : words) {
    qsizetype same = 0;
    const qsizetype most = std::min(length, word.size());
    while (same < most && word[same].toCaseFolded() == words.first()[same].toCaseFolded()) ++same;
    length = same;
  }
  return words.first().left(length);
}

TCompletion CompleteConsoleLine(const QString& text, int cursor, const QStringList& commands,
                                const QStringList& playerNames) {
  // Filled before the clamp, so a return without candidates hands back the caller's text and
  // cursor unchanged.
  TCompletion result{text, cursor, {}};
  cursor = std::clamp(cursor, 0, int(text.size()));
  const QString before = text.left(cursor);
  // Without a blank lastIndexOf gives -1, so the word starts at 0.
  const qsizetype wordStart = before.lastIndexOf(u' ') + 1;
  const QStringList earlier = before.left(wordStart).split(u' ', Qt::SkipEmptyParts);
  const bool commandWord = earlier.isEmpty() || (earlier.size() == 1 &&
                                                 earlier.first().compare(Rcon::kExec.trimmed(),
                                                                         Qt::CaseInsensitive) == 0);

  QString prefix = before.mid(wordStart);
  qsizetype start = wordStart;
  QStringList candidates;
  if (commandWord) {
    QStringList words = commands;
    if (earlier.isEmpty()) words.prepend(Rcon::kExec.trimmed());
    candidates = CompletionCandidates(prefix, words);
  } else {
    // A name may hold blanks: the longest stretch before the cursor that begins a name wins.
    const QStringList trimmed = [&] {
      QStringList names;
      for (const QString& name : playerNames)
        if (!name.trimmed().isEmpty()) names.append(name.trimmed());
      return names;
    }();
    // Each pass moves the start past one more blank. "kick Big Jo" tries "Big Jo" from 5, then
    // "Jo" from 9; with no blank left indexOf gives -1, from becomes 0 and the loop ends.
    for (qsizetype from = before.indexOf(u' ', 0) + 1; from > 0 && from <= wordStart;
         from = before.indexOf(u' ', from) + 1) {
      const QString stretch = before.mid(from);
      if (stretch.isEmpty()) break;
      const QStringList found = CompletionCandidates(stretch, trimmed);
      if (!found.isEmpty()) {
        prefix = stretch;
        start = from;
        candidates = found;
        break;
      }
    }
  }
  result.candidates = candidates;
  if (candidates.isEmpty()) return result;

  QString insert = candidates.size() == 1 ? candidates.first() + u' ' : CommonPrefix(candidates);
  // Several candidates that agree no further than what was typed leave the text alone.
  if (insert.size() < prefix.size()) return result;
  const QString after = text.mid(cursor);
  // A blank already after the cursor is reused, not doubled, and the cursor steps over it:
  // "admin.nex 1" with the cursor at 9 and the one candidate "admin.nextLevel" becomes
  // "admin.nextLevel 1" with the cursor at 16.
  if (candidates.size() == 1 && after.startsWith(u' ')) insert.chop(1);
  result.text = text.left(start) + insert + after;
  result.cursor =
      int(start + insert.size()) + (candidates.size() == 1 && after.startsWith(u' ') ? 1 : 0);
  return result;
}
