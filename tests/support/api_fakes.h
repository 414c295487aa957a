/*
 * Stands in for the network, the origin lookup and the error reporting around an API client, so a
 * test can dictate each outcome and then inspect what was asked. Tests fill public fields such as
 * script or refreshFails beforehand and read the recorded lists and counters afterwards. The
 * scoped slots install a fake as the global instance for the length of a block.
 */
#pragma once

// Fakes for the API client's seams: a scripted HTTP transport, an origin provider with a
// settable lookup delay and re-race, and a recording error reporter.

#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "services/backend/api_bindings.h"
#include "services/backend/app_api_exception.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/http_transport.h"

namespace velloran::test {

// Answers requests from a script, one step per request; an empty script answers 200 "{}".
// Delays run on Clock::instance(), so a ManualClock controls them.
class FakeTransport final : public HttpTransport {
 public:
  // kind decides which fields count: response serves only Respond and failure only Fail. A Hang
  // step ignores delayMs.
  struct Step {
    enum class Kind { Respond, Fail, Throw, Hang } kind = Kind::Respond;
    HttpResponse response;
    TransportError::Kind failure = TransportError::Kind::Socket;
    qint64 delayMs = 0;
  };

  static Step respond(int status, QByteArray body = "{}", qint64 delayMs = 0) {
    Step s;
    s.response.status = status;
    s.response.body = std::move(body);
    s.delayMs = delayMs;
    return s;
  }
  static Step fail(TransportError::Kind kind = TransportError::Kind::Socket, qint64 delayMs = 0) {
    Step s;
    s.kind = Step::Kind::Fail;
    s.failure = kind;
    s.delayMs = delayMs;
    return s;
  }
  // Raises std::logic_error rather than TransportError, so a test can tell a programming error
  // from a network failure.
  static Step throwLogicError() {
    Step s;
    s.kind = Step::Kind::Throw;
    return s;
  }
  static Step hang() {
    Step s;
    s.kind = Step::Kind::Hang;
    return s;
  }

  QCoro::Task<HttpResponse> send(HttpRequest request) override {
    // Recorded before any suspension, so a test sees the request while its answer is still delayed
    // or hung.
    requests.push_back(request);
    // The step is copied and removed before the first wait, so overlapping sends each take their
    // own step in call order.
    Step step = script.empty() ? respond(200) : script.front();
    if (!script.empty()) script.pop_front();
    if (step.kind == Step::Kind::Hang) {
      auto never = std::make_shared<Completion<HttpResponse>>();
      hung.push_back(never);  // kept alive, never completed
      co_return co_await *never;
    }
    if (step.delayMs > 0) co_await Clock::instance().sleep(step.delayMs);
    if (step.kind == Step::Kind::Fail) throw TransportError(step.failure, "scripted transport failure");
    if (step.kind == Step::Kind::Throw) throw std::logic_error("scripted programming error");
    co_return step.response;
  }

  std::deque<Step> script;
  std::vector<HttpRequest> requests;
  std::vector<std::shared_ptr<Completion<HttpResponse>>> hung;
};

// The active origin: origins[current]; a re-race moves to the next origin.
class FakeOriginProvider final : public ActiveOriginProvider {
 public:
  explicit FakeOriginProvider(QStringList list = {"https://a.example", "https://b.example"}) : origins(std::move(list)) {}

  QCoro::Task<QString> getActiveDomain() override {
    ++lookups;
    if (lookupDelayMs > 0) co_await Clock::instance().sleep(lookupDelayMs);
    // Read after the delay, so a refresh that finishes meanwhile changes the answer. An index
    // outside the list yields an empty string.
    co_return origins.value(current);
  }
  QCoro::Task<void> refreshActiveDomain(bool force) override {
    refreshes.push_back(force);
    if (refreshDelayMs > 0) co_await Clock::instance().sleep(refreshDelayMs);
    // A failed race is still recorded in refreshes but leaves the origin unchanged.
    if (refreshFails) throw TransportError(TransportError::Kind::Socket, "race failed");
    // Stops at the last origin without wrapping: with the two defaults, the first refresh moves
    // from 0 to 1 and later ones stay at 1.
    if (current + 1 < origins.size()) ++current;
  }

  QStringList origins;
  int current = 0;
  int lookups = 0;
  qint64 lookupDelayMs = 0;
  qint64 refreshDelayMs = 0;
  bool refreshFails = false;
  std::vector<bool> refreshes;
};

class RecordingReporter final : public ApiErrorReporter {
 public:
  struct Report {
    QString type;
    QString path;
    std::optional<QString> host;
  };
  void reportNetwork(std::exception_ptr error, const QString &path, const std::optional<QString> &host) override {
    reports.push_back({networkErrorTypeName(error), path, host});
  }
  void markReported(const AppApiException &exception) override {
    // The flag is set on the exception itself as well as counted, so later code that looks at the
    // exception finds it marked.
    exception.markReportedAsNetwork();
    ++marks;
  }
  void networkRecovered() override { ++recovered; }

  std::vector<Report> reports;
  int marks = 0;
  int recovered = 0;
};

// Installs the fakes for a scope.
template <typename Slot, typename T>
class ScopedSlot {
 public:
  // The slot keeps a bare pointer, so the fake must outlive this object. The destructor installs
  // null, not the previous instance; do not nest two scopes of one slot.
  explicit ScopedSlot(T *value) { Slot::setInstance(value); }
  ~ScopedSlot() { Slot::setInstance(nullptr); }
  ScopedSlot(const ScopedSlot &) = delete;
  ScopedSlot &operator=(const ScopedSlot &) = delete;
};
using ScopedOrigin = ScopedSlot<ActiveOriginProvider, ActiveOriginProvider>;
using ScopedReporter = ScopedSlot<ApiErrorReporter, ApiErrorReporter>;
using ScopedTransport = ScopedSlot<HttpTransport, HttpTransport>;

}  // namespace velloran::test
