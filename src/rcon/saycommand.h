#pragma once

#include <QString>

// The colour prefix of server messages: "|ccc| " for MessageColour 0 (orange), empty for 1
// (green). Any other value is orange, as the option reads it.
QString ColourPrefix(int messageColour);

// A message to everybody on the server: exec game.sayAll "<prefix><text>". Nothing in the
// text is escaped; it goes as it is.
QString SayAllCommand(const QString& colourPrefix, const QString& text);
