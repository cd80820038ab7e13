#include "rcon/socketerrors.h"

#include <utility>

namespace {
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

int WsaErrorNumber(QAbstractSocket::SocketError error) {
  for (const auto& [socketError, number] : kWsaNumbers)
    if (socketError == error) return number;
  return kWsaAborted;
}
