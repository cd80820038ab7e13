/*
 * Turns commands sent to a server into audit entries and ban ledger records. MeaningOfCommand
 * reads the target player and the effect on bans out of the command text. Sent keeps the resulting
 * entry under the command's ticket, Describe may add to it, and OnReply or OnConnectionLost takes
 * it out again and passes it to Finish, which writes it to the store. Sent must come first for a
 * ticket, because the other steps ignore tickets they do not find.
 */
#include "session/commandrecorder.h"

#include "rcon/protocol.h"
#include "store/playerstore.h"

#include <QDateTime>

#include <pwd.h>
#include <unistd.h>

namespace {

// The words after `prefix` when the command begins with it (any case), else nothing.
std::optional<QStringList> ArgumentsAfter(QStringView command, const QString& prefix) {
  if (!command.startsWith(prefix, Qt::CaseInsensitive)) return std::nullopt;
  return command.mid(prefix.size()).toString().split(u' ', Qt::SkipEmptyParts);
}

int NumberOf(const QStringList& words, int index) {
  bool ok = false;
  // A word beyond the end comes back empty and fails toInt, so a missing word and a non-number
  // both give -1.
  const int number = words.value(index).toInt(&ok);
  return ok ? number : -1;
}

QString BanKindOf(const QString& period) {
  const QString lower = period.toLower();
  if (lower == u"perm"_s) return u"permanent"_s;
  if (lower == u"round"_s) return u"round"_s;
  // No period counts as permanent; one such as "3600" is kept as given.
  return period.isEmpty() ? u"permanent"_s : period;
}

}  // namespace

TCommandMeaning MeaningOfCommand(const QString& command) {
  const QStringView trimmed = QStringView(command).trimmed();
  TCommandMeaning meaning;
  // The first matching prefix wins. A ban with the words "7 Round" gives BanById, playerId 7,
  // argument "7" and banKind "round".
  if (const auto words = ArgumentsAfter(trimmed, Rcon::kBanPlayer)) {
    meaning.ban = TBanEffect::BanById;
    meaning.playerId = NumberOf(*words, 0);
    meaning.argument = words->value(0);
    meaning.banKind = BanKindOf(words->value(1));
  } else if (const auto kick = ArgumentsAfter(trimmed, Rcon::kKickPlayer)) {
    meaning.playerId = NumberOf(*kick, 0);
    meaning.argument = kick->value(0);
  } else if (const auto pbKick = ArgumentsAfter(trimmed, Rcon::kAntiCheatKick)) {
    // The anti-cheat service counts players from 1.
    if (const int slot = NumberOf(*pbKick, 0); slot > 0) meaning.playerId = slot - 1;
  } else if (const auto shot = ArgumentsAfter(trimmed, Rcon::kAntiCheatScreenshot)) {
    // Slot 1 is player 0. Slot 0 or a missing slot leaves playerId at -1, so no player is looked
    // up.
    if (const int slot = NumberOf(*shot, 0); slot > 0) meaning.playerId = slot - 1;
  } else if (const auto add = ArgumentsAfter(trimmed, Rcon::kAddBan)) {
    meaning.ban = TBanEffect::BanByHash;
    meaning.argument = add->value(0);
    meaning.banKind = u"key hash"_s;
  } else if (const auto remove = ArgumentsAfter(trimmed, Rcon::kRemoveBan)) {
    meaning.ban = TBanEffect::Unban;
    meaning.argument = remove->value(0);
  } else if (trimmed.compare(Rcon::kClearBans, Qt::CaseInsensitive) == 0) {
    meaning.ban = TBanEffect::Clear;
  }
  // Without a key there is nothing to ban or unban in the ledger; the command is still audited.
  if ((meaning.ban == TBanEffect::BanByHash || meaning.ban == TBanEffect::Unban) &&
      meaning.argument.isEmpty())
    meaning.ban = TBanEffect::None;
  return meaning;
}

QString OperatorOrLoginName(const QString& operatorName) {
  if (!operatorName.trimmed().isEmpty()) return operatorName.trimmed();
  // Read once: every session of a fleet asks at start-up, and the user database can be slow.
  static const QString login = [] {
    if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_name)
      return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
  }();
  return login;
}

TCommandRecorder::TCommandRecorder(QObject* parent) : QObject(parent) {}

void TCommandRecorder::Sent(TTicket ticket, const QString& command) {
  if (!m_store || Rcon::IsQuery(command)) return;
  TPending pending;
  pending.meaning = MeaningOfCommand(command);
  // Time, server and operator are those of the moment of sending, however late the reply comes.
  pending.entry.at = QDateTime::currentDateTimeUtc();
  pending.entry.server = m_server;
  pending.entry.operatorName = m_operator;
  pending.entry.command = command;
  if (pending.meaning.playerId >= 0 && m_lookup) {
    const TCommandNote listed = m_lookup(pending.meaning.playerId);
    pending.entry.targetHash = listed.targetHash;
    pending.entry.targetName = listed.targetName.trimmed();
  }
  if (pending.meaning.ban == TBanEffect::BanByHash || pending.meaning.ban == TBanEffect::Unban)
    pending.entry.targetHash = pending.meaning.argument;
  // A command that was not sent gets no reply, so its entry is written at once and the ban ledger
  // stays untouched.
  if (ticket == 0) {
    Finish(std::move(pending), kAuditNotSent, false);
    return;
  }
  m_pending.insert(ticket, std::move(pending));
}

void TCommandRecorder::Describe(TTicket ticket, const TCommandNote& note) {
  const auto found = m_pending.find(ticket);
  if (found == m_pending.end()) return;
  // Empty fields of the note leave what Sent found in place.
  if (!note.targetHash.isEmpty()) found->entry.targetHash = note.targetHash;
  // The list shows a name without a clan tag after a blank.
  if (!note.targetName.trimmed().isEmpty()) found->entry.targetName = note.targetName.trimmed();
  if (!note.banReason.isEmpty()) found->banReason = note.banReason;
}

void TCommandRecorder::OnReply(const TReply& reply) {
  const auto found = m_pending.find(reply.ticket);
  if (found == m_pending.end()) return;
  // Taken out before it is written, so a second reply with the same ticket records nothing.
  TPending pending = std::move(*found);
  m_pending.erase(found);
  // Cutting the bytes first avoids converting a huge reply. Of 5000 bytes without outer blanks,
  // 2000 are converted and 1000 characters plus "..." are kept.
  QString result = QString::fromLatin1(reply.text.left(kMaxResultChars * 2)).trimmed();
  if (result.size() > kMaxResultChars) result = result.left(kMaxResultChars) + u"..."_s;
  const bool done = Rcon::UnknownCommandOfReply(reply.text) == Rcon::TUnknownCommand::No &&
                    !Rcon::IsPlayerNotFound(reply.text);
  Finish(std::move(pending), result, done);
}

void TCommandRecorder::OnConnectionLost() {
  const QHash<TTicket, TPending> pending = std::exchange(m_pending, {});
  // Oldest first, as they were sent.
  QList<TTicket> tickets = pending.keys();
  std::sort(tickets.begin(), tickets.end());
  for (const TTicket ticket : tickets) Finish(pending.value(ticket), kAuditNoReply, false);
}

void TCommandRecorder::Finish(TPending pending, const QString& result, bool done) {
  // The store can be unset between sending and reply.
  if (!m_store) return;
  pending.entry.result = result;
  const TAuditEntry& entry = pending.entry;
  // The audit entry is written whatever the outcome; the ban ledger changes only when the command
  // was done.
  m_store->RecordAudit(entry);
  if (!done) return;
  switch (pending.meaning.ban) {
    case TBanEffect::None:
      return;
    case TBanEffect::BanById:
    case TBanEffect::BanByHash: {
      // A ban by ID of a player the list did not show has no key to keep it under.
      if (entry.targetHash.isEmpty()) return;
      TBanRecord ban;
      ban.keyHash = entry.targetHash;
      ban.server = entry.server;
      ban.kind = pending.meaning.banKind;
      ban.reason = pending.banReason;
      ban.operatorName = entry.operatorName;
      ban.at = entry.at;
      m_store->RecordBan(ban);
      return;
    }
    case TBanEffect::Unban:
    case TBanEffect::Clear:
      // An empty key goes with Clear, which names no single ban. The time is that of closing, not
      // of sending.
      m_store->RecordBanClose(
          {entry.server, pending.meaning.ban == TBanEffect::Unban ? entry.targetHash : QString(),
           entry.operatorName, QDateTime::currentDateTimeUtc()});
      return;
  }
}
