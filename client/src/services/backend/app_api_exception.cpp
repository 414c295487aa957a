/*
 * Builds the exception for an unreachable server and sorts caught failures by rethrowing them, the
 * standard way to learn the type behind a std::exception_ptr.
 */
#include "services/backend/app_api_exception.h"

#include "utils/async.h"
#include "utils/http_transport.h"

namespace velloran {

AppApiException AppApiException::networkUnavailable() {
  return AppApiException(0, QStringLiteral("无法连接服务器，请检查网络或 DNS 后重试。"),
                         QStringLiteral("network.unavailable"));
}

bool isNetworkFailure(const std::exception_ptr &error) {
  // Rethrowing a null pointer is undefined, so it is answered first.
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const TransportError &) {
    return true;
  } catch (const TimeoutError &) {
    return true;
  } catch (...) {
    return false;
  }
}

QString networkErrorTypeName(const std::exception_ptr &error) {
  if (!error) return QStringLiteral("Error");
  try {
    std::rethrow_exception(error);
  } catch (const TransportError &e) {
    // A kind without a case falls out of the switch and ends at the final "Error".
    switch (e.kind()) {
      case TransportError::Kind::Socket: return QStringLiteral("SocketError");
      case TransportError::Kind::Tls: return QStringLiteral("TlsError");
      case TransportError::Kind::Client: return QStringLiteral("HttpClientError");
    }
  } catch (const TimeoutError &) {
    return QStringLiteral("TimeoutError");
  } catch (...) {
  }
  return QStringLiteral("Error");
}

}  // namespace velloran
