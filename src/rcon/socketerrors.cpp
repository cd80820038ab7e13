#include "rcon/socketerrors.h"

using namespace Qt::StringLiterals;

namespace {
constexpr int kWsaAborted = 10053;

// One row per error: Qt's name for it, the Windows Sockets number, and the plain words.
struct TWsaError {
  QAbstractSocket::SocketError socketError;
  int number;
  const char16_t* text;
};
constexpr TWsaError kWsaErrors[] = {
    {QAbstractSocket::ConnectionRefusedError, kWsaRefused, u"connection refused"},
    {QAbstractSocket::SocketTimeoutError, kWsaTimedOut, u"timed out"},
    {QAbstractSocket::HostNotFoundError, kWsaHostNotFound, u"host not found"},
    {QAbstractSocket::NetworkError, 10065, u"host unreachable"},
    {QAbstractSocket::SocketAccessError, 10013, u"permission denied"},
    {QAbstractSocket::SocketResourceError, 10055, u"out of resources"},
    {QAbstractSocket::AddressInUseError, 10048, u"address in use"},
    {QAbstractSocket::SocketAddressNotAvailableError, 10049, u"address not available"},
    {QAbstractSocket::UnsupportedSocketOperationError, 10045, u"operation not supported"},
    {QAbstractSocket::DatagramTooLargeError, 10040, u"message too long"},
    {QAbstractSocket::TemporaryError, 10035, u"temporarily unavailable"},
    // Every other error is reported as aborted.
    {QAbstractSocket::UnknownSocketError, kWsaAborted, u"connection aborted"},
};
}  // namespace

QString WsaErrorText(int number) {
  for (const TWsaError& row : kWsaErrors)
    if (row.number == number) return QString::fromUtf16(row.text);
  return u"socket error"_s;
}

int WsaErrorNumber(QAbstractSocket::SocketError error) {
  for (const TWsaError& row : kWsaErrors)
    if (row.socketError == error) return row.number;
  return kWsaAborted;
}
