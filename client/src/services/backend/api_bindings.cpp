/*
 * Holds the process-wide slots through which the API client reaches its origin provider, error
 * reporter and session clean-up. Services fill a slot through a setter, and calls fall back to a
 * default or do nothing while it is empty. The slots have no locking.
 */
#include "services/backend/api_bindings.h"

#include <QDebug>
#include <QHostAddress>
#include <QUrl>

#include "velloran_build_settings.h"

namespace velloran {
namespace {

// Both pointers are borrowed: whoever sets one must keep the object alive or reset the slot to
// null first.
ActiveOriginProvider *g_origin = nullptr;
ApiErrorReporter *g_reporter = nullptr;
SessionHooks::ClearUserData g_clearUserData;
SessionHooks::ClearNodeCache g_clearNodeCache;

// Taking the function by value keeps it and its captures alive in the coroutine frame, even if the
// slot is replaced meanwhile.
QCoro::Task<void> runNodeCacheClear(SessionHooks::ClearNodeCache fn) {
  try {
    co_await fn();
  } catch (const std::exception &e) {
    qWarning().noquote() << "[ApiConfig] Failed to clear node cache: " + QString::fromUtf8(e.what());
  } catch (...) {
    qWarning().noquote() << "[ApiConfig] Failed to clear node cache: unknown error";
  }
}

}  // namespace

ActiveOriginProvider &ActiveOriginProvider::instance() {
  if (g_origin) return *g_origin;
  static BuiltInOriginProvider builtIn;
  return builtIn;
}

void ActiveOriginProvider::setInstance(ActiveOriginProvider *provider) { g_origin = provider; }

QString builtInPrimaryApiOrigin() {
#ifdef VELLORAN_TEST_DRIVER
  const QUrl override(qEnvironmentVariable("VELLORAN_TEST_API_ORIGIN"));
  // A port must be given, since port() is -1 without one, and even the path "/" is refused. The
  // host must be a literal address: QHostAddress does not resolve "localhost".
  if (override.isValid() && override.scheme() == QLatin1String("http") && override.path().isEmpty() &&
      override.port() > 0 && QHostAddress(override.host()).isLoopback()) {
    return override.toString();
  }
#endif
  return QString::fromUtf8(build::kPrimaryApiOrigin);
}

QCoro::Task<QString> BuiltInOriginProvider::getActiveDomain() { co_return builtInPrimaryApiOrigin(); }

QCoro::Task<void> BuiltInOriginProvider::refreshActiveDomain(bool) { co_return; }

ApiErrorReporter *ApiErrorReporter::instance() { return g_reporter; }

void ApiErrorReporter::setInstance(ApiErrorReporter *reporter) { g_reporter = reporter; }

void SessionHooks::setUserDataCacheClear(ClearUserData fn) { g_clearUserData = std::move(fn); }

void SessionHooks::setNodeCacheClear(ClearNodeCache fn) { g_clearNodeCache = std::move(fn); }

void SessionHooks::clearUserDataCache() {
  if (g_clearUserData) g_clearUserData();
}

void SessionHooks::startNodeCacheClear() {
  if (!g_clearNodeCache) return;
  // Not awaited: the task runs on by itself (QCoro tasks start eagerly).
  runNodeCacheClear(g_clearNodeCache);
}

}  // namespace velloran
