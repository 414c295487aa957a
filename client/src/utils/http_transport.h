#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <memory>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace velloran {

// The one seam at the HTTP layer: production sends through QNetworkAccessManager, tests
// script answers. Headers are sent exactly as given, in order.
struct HttpRequest {
  QByteArray method = "GET";
  QUrl url;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  qint64 maxBodyBytes = 64 * 1024 * 1024;  // larger answers fail as a transport error
};

struct HttpResponse {
  int status = 0;
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
};

// A failure below HTTP: socket, TLS, the HTTP client itself. An answer with any status is
// not a TransportError.
class TransportError : public std::runtime_error {
 public:
  enum class Kind { Socket, Tls, Client };
  TransportError(Kind kind, const std::string &what) : std::runtime_error(what), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends one request; throws TransportError for failures below HTTP.
  virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;

  // The process-wide transport (QNetworkAccessManager-backed unless a test installed another).
  static HttpTransport &instance();
  static void setInstance(HttpTransport *transport);
};

}  // namespace velloran
