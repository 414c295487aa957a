/*
 * Sends HTTP requests through one shared QNetworkAccessManager and hands each answer back as a
 * plain status, headers and body. send() builds the request, awaits the reply, then sorts the
 * outcome: any HTTP status is an answer, and everything below that is thrown as a TransportError.
 * Callers reach it through HttpTransport::instance(), which prefers a transport installed with
 * setInstance().
 */
#include "utils/http_transport.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>

#include "utils/socket_probe.h"

namespace velloran {
namespace {

class NetworkAccessTransport final : public HttpTransport {
 public:
  QCoro::Task<HttpResponse> send(HttpRequest request) override {
#ifdef VELLORAN_LOOPBACK_ONLY
    // Checked before the request is built, so a refused host is never contacted. Redirects come
    // back unfollowed, so they cannot lead past this check.
    if (!net::isLoopbackHostName(request.url.host())) {
      throw TransportError(TransportError::Kind::Socket, "non-loopback host refused in this build");
    }
#endif
    QNetworkRequest req(request.url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A backstop only: callers put their own deadline over the whole exchange.
    req.setTransferTimeout(60'000);
    for (const auto &[name, value] : request.headers) req.setRawHeader(name, value);
    QNetworkReply *reply = manager().sendCustomRequest(req, request.method, request.body);
    QPointer<QNetworkReply> guard(reply);
    const qint64 limit = request.maxBodyBytes;
    bool tooLarge = false;
    // A limit of 0 or less turns the check off. abort() finishes the reply, which resumes the
    // co_await below.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, limit, &tooLarge](qint64 received, qint64) {
      if (limit > 0 && received > limit) {
        tooLarge = true;
        reply->abort();
      }
    });
    co_await reply;
    // Auto-delete is off in manager(), so the reply is released here on return and on throw alike.
    // deleteLater() is needed because the coroutine may resume inside one of the reply's own
    // signals.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owner(reply, [](QNetworkReply *r) { r->deleteLater(); });
    // Tested before the status: an aborted reply may already carry a 200 and would pass as an
    // answer with a cut body.
    if (tooLarge) throw TransportError(TransportError::Kind::Client, "response body too large");
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A 404 also sets reply->error(), so the error counts only when no status arrived.
    if (!status.isValid()) {
      const auto error = reply->error();
      const bool tls = error == QNetworkReply::SslHandshakeFailedError;
      throw TransportError(tls ? TransportError::Kind::Tls : TransportError::Kind::Socket,
                           reply->errorString().toStdString());
    }
    HttpResponse response;
    response.status = status.toInt();
    for (const auto &pair : reply->rawHeaderPairs()) response.headers.append(pair);
    response.body = reply->readAll();
    co_return response;
  }

 private:
  static QNetworkAccessManager &manager() {
    static QNetworkAccessManager *nam = [] {
      auto *m = new QNetworkAccessManager();
      m->setAutoDeleteReplies(false);
      return m;
    }();
    return *nam;
  }
};

HttpTransport *g_transport = nullptr;

}  // namespace

// The installed transport is not owned and must outlive its use; setting nullptr brings the
// built-in one back.
HttpTransport &HttpTransport::instance() {
  if (g_transport) return *g_transport;
  static NetworkAccessTransport transport;
  return transport;
}

void HttpTransport::setInstance(HttpTransport *transport) { g_transport = transport; }

}  // namespace velloran
