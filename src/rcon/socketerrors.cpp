/*
 * Gives a Qt socket error its Windows Sockets number, and such a number its English words. The two
 * lookups chain: NetworkError becomes 10065 in WsaErrorNumber, and WsaErrorText turns 10065 into
 * "host unreachable". Both have a fallback, so neither fails on a value it does not list.
 */
#include "rcon/socketerrors.h"

#include <utility>

namespace {
// Each number here needs its case in WsaErrorText, or its text is only "socket error".
constexpr std::pair<QAbstractSocket::SocketError, int> kWsaNumbers[] = {
    {QAbstractSocket::ConnectionRefusedError, kWsaRefused},
    {QAbstractSocket::SocketTimeoutError, kWsaTimedOut},
    {QAbstractSocket::HostNotFoundError, kWsaHostNotFound},
    {QAbstractSocket::NetworkError, 10065},  // host unreachable
    {QAbstractSocket::SocketAccessError, 10013},
    {QAbstractSocket::SocketResourceError, 10055},
    {QAbstractSocket::AddressInUseError, 10048},
    {QAbstractSocket::SocketAddressNotAvailableError, 10049},
    {QAbstractSocket::UnsupportedSocketOperationError, 10045},
    {QAbstractSocket::DatagramTooLargeError, 10040},
    {QAbstractSocket::TemporaryError, 10035},
};
constexpr int kWsaAborted = 10053;
}  // namespace

QString WsaErrorText(int number) {
  switch (number) {
    case kWsaRefused: return QStringLiteral("connection refused");
    case kWsaTimedOut: return QStringLiteral("timed out");
    case kWsaHostNotFound: return QStringLiteral("host not found");
    case 10065: return QStringLiteral("host unreachable");
    case 10013: return QStringLiteral("permission denied");
    case 10055: return QStringLiteral("out of resources");
    case 10048: return QStringLiteral("address in use");
    case 10049: return QStringLiteral("address not available");
    case 10045: return QStringLiteral("operation not supported");
    case 10040: return QStringLiteral("message too long");
    case 10035: return QStringLiteral("temporarily unavailable");
    case kWsaAborted: return QStringLiteral("connection aborted");
    // Not reached for numbers from WsaErrorNumber, which all have a case above.
    default: return QStringLiteral("socket error");
  }
}

int WsaErrorNumber(QAbstractSocket::SocketError error) {
  for (const auto& [socketError, number] : kWsaNumbers)
    if (socketError == error) return number;
  // Errors without a row end here, RemoteHostClosedError among them: it becomes 10053, "connection
  // aborted".
  return kWsaAborted;
}
