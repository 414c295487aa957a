#pragma once

// Seams between the API client and the services that stand on it. Each is a small
// process-wide slot with an honest default, set by the owning service when it starts:
//
// - ActiveOriginProvider: where requests go. Default: the built-in primary origin, and a
//   forced re-race that changes nothing. The remote-configuration service replaces it with
//   its origin race.
// - ApiErrorReporter: where transport failures are reported and where "the network works
//   again" is signalled. Default: none (nothing is reported). The error reporter binds it.
// - SessionHooks: what a session change clears besides the token: the user-data cache
//   (synchronous) and the node cache (started without waiting, failures only logged).
//   Defaults: nothing to clear.

#include <QString>
#include <exception>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velloran {

class AppApiException;

class ActiveOriginProvider {
 public:
  virtual ~ActiveOriginProvider() = default;
  // The origin every API request goes to (scheme, host, optional port; no path).
  virtual QCoro::Task<QString> getActiveDomain() = 0;
  // A new choice of origin; with force the race runs even if a fresh choice exists.
  virtual QCoro::Task<void> refreshActiveDomain(bool force) = 0;

  static ActiveOriginProvider &instance();
  static void setInstance(ActiveOriginProvider *provider);  // nullptr restores the default
};

// The primary API origin of this build. Builds with the test driver take it from
// VELLORAN_TEST_API_ORIGIN when that names a loopback http origin, so tests can run their own
// back end on a port the system picked.
QString builtInPrimaryApiOrigin();

// The default: always the built-in primary origin.
class BuiltInOriginProvider final : public ActiveOriginProvider {
 public:
  QCoro::Task<QString> getActiveDomain() override;
  QCoro::Task<void> refreshActiveDomain(bool force) override;
};

class ApiErrorReporter {
 public:
  virtual ~ApiErrorReporter() = default;
  // A transport failure of an API request; error is the failure itself (a TransportError
  // or TimeoutError, see networkErrorTypeName), host is absent when no URL was built.
  // Must not throw and must not wait.
  virtual void reportNetwork(std::exception_ptr error, const QString &path, const std::optional<QString> &host) = 0;
  // The exception the failure became; implementations call exception.markReportedAsNetwork().
  virtual void markReported(const AppApiException &exception) = 0;
  // An answer arrived in time (any status).
  virtual void networkRecovered() = 0;

  static ApiErrorReporter *instance();  // nullptr: no reporter
  static void setInstance(ApiErrorReporter *reporter);
};

struct SessionHooks {
  using ClearUserData = std::function<void()>;
  using ClearNodeCache = std::function<QCoro::Task<void>()>;

  static void setUserDataCacheClear(ClearUserData fn);  // empty restores the no-op
  static void setNodeCacheClear(ClearNodeCache fn);
  static void clearUserDataCache();
  // Starts the node-cache clear and returns at once; a failure is logged.
  static void startNodeCacheClear();
};

}  // namespace velloran
