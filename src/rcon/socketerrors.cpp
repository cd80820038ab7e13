#include "rcon/socketerrors.h"

#include <utility>

using namespace Qt::StringLiterals;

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

QString WsaErrorText(int number) {
  switch (number) {
    case kWsaRefused:
      return u"connection refused"_s;
    case kWsaTimedOut:
      return u"timed out"_s;
    case kWsaHostNotFound:
      return u"host not found"_s;
    case 10065:
      return u"host unreachable"_s;
    case 10013:
      return u"permission denied"_s;
    case 10055:
      return u"out of resources"_s;
    case 10048:
      return u"address in use"_s;
    case 10049:
      return u"address not available"_s;
    case 10045:
      return u"operation not supported"_s;
    case 10040:
      return u"message too long"_s;
    case 10035:
      return u"temporarily unavailable"_s;
    case kWsaAborted:
      return u"connection aborted"_s;
    default:
      return u"socket error"_s;
  }
}

int WsaErrorNumber(QAbstractSocket::SocketError error) {
  for (const auto& [socketError, number] : kWsaNumbers)
    if (socketError == error) return number;
  return kWsaAborted;
}
