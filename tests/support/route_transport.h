#pragma once

// An HTTP transport that answers by method and API path from a table, for tests of the
// layers above the API client. Unknown routes answer 404 with an error body.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include "utils/http_transport.h"

namespace velloran::test {

class RouteTransport final : public HttpTransport {
 public:
  struct Answer {
    int status = 200;
    QByteArray body = "{}";
    bool transportFailure = false;
  };

  // "GET /account/profile" → answer. The path is below "/api/app/v1", without the query.
  void set(const QString &route, QByteArray body, int status = 200) { routes[route] = {status, std::move(body)}; }
  void failTransport(const QString &route) { routes[route] = {0, {}, true}; }

  QCoro::Task<HttpResponse> send(HttpRequest request) override {
    requests.append(request);
    QString path = request.url.path();
    const QString prefix = QStringLiteral("/api/app/v1");
    if (path.startsWith(prefix)) path = path.mid(prefix.size());
    const QString key = QString::fromLatin1(request.method) + u' ' + path;
    const auto it = routes.constFind(key);
    if (it == routes.constEnd()) {
      co_return HttpResponse{404, {}, R"({"error":{"message":"no route","code":"test.no_route"}})"};
    }
    if (it->transportFailure) throw TransportError(TransportError::Kind::Socket, "scripted failure");
    co_return HttpResponse{it->status, {}, it->body};
  }

  int count(const QString &route) const {
    int n = 0;
    for (const auto &r : requests) {
      QString path = r.url.path().mid(QStringLiteral("/api/app/v1").size());
      if (QString::fromLatin1(r.method) + u' ' + path == route) ++n;
    }
    return n;
  }

  QMap<QString, Answer> routes;
  QList<HttpRequest> requests;
};

}  // namespace velloran::test
