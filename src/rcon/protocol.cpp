#include "rcon/saycommand.h"

using namespace Qt::StringLiterals;

QString ColourPrefix(int messageColour) {
  return messageColour == 1 ? QString() : u"|ccc| "_s;
}

QString SayAllCommand(const QString& colourPrefix, const QString& text) {
  return u"exec game.sayAll \""_s + colourPrefix + text + u'"';
}
