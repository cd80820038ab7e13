/*
 * Builds chat commands and sorts texts by how they read: replies are matched in exact case from
 * their first byte, commands without regard to case or surrounding blanks. Nothing is remembered
 * between calls.
 */
#include "rcon/protocol.h"

using namespace Qt::StringLiterals;

namespace Rcon {

namespace {
constexpr QByteArrayView kUnknownCommand = "unknown command";
constexpr QByteArrayView kModManagerPrefix = "rcon: ";
constexpr QByteArrayView kUnknownMethod = "Unknown object or method!";
constexpr QByteArrayView kPlayerNotFound = "Player not found.";
}  // namespace

QString ColourPrefix(int messageColour) {
  return messageColour == 1 ? QString() : u"|ccc| "_s;
}

QString SayCommand(const QString& sayPrefix, const QString& text) {
  return sayPrefix + u'"' + text + u'"';
}

QString SayAllCommand(const QString& colourPrefix, const QString& text) {
  return SayCommand(kSayAll, colourPrefix + text);
}

bool IsLoginRefused(QByteArrayView reply) {
  return reply.startsWith("Authentication failed");
}

bool IsLoginAccepted(QByteArrayView reply) {
  return reply.startsWith("Authentication successful");
}

TUnknownCommand UnknownCommandOfReply(QByteArrayView reply) {
  if (reply.startsWith(kUnknownCommand)) return TUnknownCommand::RconWord;
  // The prefix is checked first because sliced() needs at least that many bytes; "rcon: " before
  // any other text falls through to No.
  if (reply.startsWith(kModManagerPrefix) &&
      reply.sliced(kModManagerPrefix.size()).startsWith(kUnknownCommand))
    return TUnknownCommand::ModManagerWord;
  if (reply.startsWith(kUnknownMethod)) return TUnknownCommand::ConsoleCommand;
  return TUnknownCommand::No;
}

bool IsPlayerNotFound(QByteArrayView reply) {
  return reply.startsWith(kPlayerNotFound);
}

bool IsQuery(QStringView command) {
  const QStringView trimmed = command.trimmed();
  for (const QString& query : {kListPlayers, kListBans, kListMaps, kCurrentMap})
    if (trimmed.compare(query, Qt::CaseInsensitive) == 0) return true;
  // "exec sv.name" reads a setting; "exec sv.name value" sets it.
  static const QString kSettingPrefix = kExec + u"sv."_s;
  // The search for a blank starts past "exec ", so only one after the name counts: "exec
  // sv.maxPlayers" is a query, "exec sv.maxPlayers 32" is not, and neither is a bare "exec sv.".
  return trimmed.startsWith(kSettingPrefix, Qt::CaseInsensitive) &&
         trimmed.size() > kSettingPrefix.size() && trimmed.indexOf(u' ', kExec.size()) < 0;
}

}  // namespace Rcon
