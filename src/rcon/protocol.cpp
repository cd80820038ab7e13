#include "rcon/protocol.h"

using namespace Qt::StringLiterals;

namespace Rcon {

namespace {
constexpr QByteArrayView kUnknownCommand = "unknown command";
constexpr QByteArrayView kModManagerPrefix = "rcon: ";
constexpr QByteArrayView kUnknownMethod = "Unknown object or method!";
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
  if (reply.startsWith(kModManagerPrefix) &&
      reply.sliced(kModManagerPrefix.size()).startsWith(kUnknownCommand))
    return TUnknownCommand::ModManagerWord;
  if (reply.startsWith(kUnknownMethod)) return TUnknownCommand::ConsoleCommand;
  return TUnknownCommand::No;
}

}  // namespace Rcon
