#pragma once

#include <QByteArray>
#include <QString>

// The remote console speaks 8-bit text: one character is one byte, sent as it is.

inline constexpr char kFrameStart = '\x02';
inline constexpr char kLineFeed = '\n';
inline constexpr char kReplyTerminator = '\x04';

// 8-bit text to bytes and back. Characters above 0xFF cannot travel and become '?'.
QByteArray ToWire(const QString& text);
QString FromWire(QByteArrayView bytes);

// One command as it goes out: 0x02, the command, 0x0A.
QByteArray FrameCommand(const QString& command);

// MD5 of the text's bytes as 32 lowercase hex digits.
QString MD5Hex(const QString& text);
