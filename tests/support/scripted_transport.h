#pragma once
// A scripted HttpTransport for the remote-configuration tests: per-URL answers that arrive
// after a delay on a ManualClock, transport failures and hangs; every request is recorded with
// the clock time it was sent.

#include <QMap>
#include <functional>
#include <memory>
#include <vector>

#include "utils/async.h"
#include "utils/clock.h"
#include "utils/http_transport.h"

namespace velloran::test {

struct ScriptedReply {
  qint64 delayMs = 0;
  int status = 200;
  QByteArray body;
  bool fail = false;  // transport failure after the delay
  bool hang = false;  // never answers
};

class ScriptedTransport final : public HttpTransport {
 public:
  explicit ScriptedTransport(ManualClock &clock) : clock_(clock) {}

  struct Call {
    QString url;
    qint64 atMs;
    QList<QPair<QByteArray, QByteArray>> headers;
  };

  // The reply for every request to url (a full URL text); unknown URLs fail in transport.
  void on(const QString &url, ScriptedReply reply) { replies_[url] = std::move(reply); }

  QCoro::Task<HttpResponse> send(HttpRequest request) override {
    const QString url = request.url.toString();
    calls.push_back({url, clock_.nowMs(), request.headers});
    const auto it = replies_.constFind(url);
    const ScriptedReply reply = it == replies_.constEnd() ? ScriptedReply{0, 0, {}, true, false} : *it;
    if (reply.hang) {
      auto never = std::make_shared<Completion<bool>>();
      hung_.push_back(never);
      co_await *never;
    }
    if (reply.delayMs > 0) co_await clock_.sleep(reply.delayMs);
    if (reply.fail) throw TransportError(TransportError::Kind::Socket, "connection refused");
    if (reply.body.size() > request.maxBodyBytes) {
      throw TransportError(TransportError::Kind::Client, "response body too large");
    }
    HttpResponse response;
    response.status = reply.status;
    response.body = reply.body;
    co_return response;
  }

  int countFor(const QString &url) const {
    int n = 0;
    for (const auto &c : calls) n += c.url == url ? 1 : 0;
    return n;
  }
  std::optional<qint64> firstCallAt(const QString &url) const {
    for (const auto &c : calls) {
      if (c.url == url) return c.atMs;
    }
    return std::nullopt;
  }

  std::vector<Call> calls;

 private:
  ManualClock &clock_;
  QMap<QString, ScriptedReply> replies_;
  std::vector<std::shared_ptr<Completion<bool>>> hung_;
};

}  // namespace velloran::test
