/*
 * Passes the start-up and quit calls on to the shared NativeProxyService, so that callers depend
 * on EngineLifecycle alone and another engine can be put in its place with setInstance.
 */
#include "services/connection/engine_lifecycle.h"

#include "services/connection/native_proxy_service.h"

namespace velloran {
namespace {
// Not owned; while it is null, instance() returns the static adapter, which is built on first use.
EngineLifecycle *g_engine = nullptr;
}  // namespace

EngineLifecycle &EngineLifecycle::instance() {
  if (g_engine) return *g_engine;
  static FacadeEngineLifecycle facade;
  return facade;
}

void EngineLifecycle::setInstance(EngineLifecycle *engine) { g_engine = engine; }

QCoro::Task<bool> FacadeEngineLifecycle::loadTunState() {
  NativeProxyService::instance().loadTunState();
  co_return true;
}

QCoro::Task<bool> FacadeEngineLifecycle::recoverStaleState() {
  auto task = NativeProxyService::instance().recoverStaleState();
  const bool ok = co_await std::move(task);
  co_return ok;
}

QCoro::Task<bool> FacadeEngineLifecycle::disconnectForQuit() {
  auto task = NativeProxyService::instance().disconnectForQuit();
  const bool ok = co_await std::move(task);
  co_return ok;
}

bool FacadeEngineLifecycle::isConnected() const { return NativeProxyService::instance().isConnected(); }

QString FacadeEngineLifecycle::lastConnectionError() const {
  // Having no error is reported as an empty string.
  return NativeProxyService::instance().lastConnectionError().value_or(QString());
}

}  // namespace velloran
