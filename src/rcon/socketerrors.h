#pragma once

#include <QAbstractSocket>

// Socket errors are shown to the user as the Windows Sockets numbers admins know.
inline constexpr int kWsaTimedOut = 10060;
inline constexpr int kWsaRefused = 10061;
inline constexpr int kWsaHostNotFound = 11001;

int WsaErrorNumber(QAbstractSocket::SocketError error);
// The number in plain words, as a Linux user reads them: "connection refused".
QString WsaErrorText(int number);
