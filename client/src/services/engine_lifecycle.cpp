/*
 * Restores the system proxy at recovery and before a quit, and keeps the last error of that work.
 * recoverStaleState runs the restore, the legacy clean-up and the stale process clean-up in a
 * fixed order; disconnectForQuit runs the same restore under a time limit. Both record failures in
 * lastError_, which lastConnectionError prefers over the diagnostics' own error.
 */
#include "services/engine_lifecycle.h"

#include "services/desktop_core_diagnostics.h"
#include "services/desktop_process_registry.h"
#include "services/macos_system_proxy_service.h"
#include "utils/async.h"
#include "utils/preference_store.h"

namespace velloran {
namespace {
EngineLifecycle *g_engine = nullptr;
const QString kTunModeKey = QStringLiteral("tun_mode_enabled");
}  // namespace

EngineLifecycle &EngineLifecycle::instance() {
  if (g_engine) return *g_engine;
  static SystemProxyEngineLifecycle standalone;
  return standalone;
}

void EngineLifecycle::setInstance(EngineLifecycle *engine) { g_engine = engine; }

SystemProxyEngineLifecycle::SystemProxyEngineLifecycle(std::shared_ptr<MacosSystemProxyService> proxy)
    : proxy_(proxy ? std::move(proxy) : std::make_shared<MacosSystemProxyService>()) {}

SystemProxyEngineLifecycle::~SystemProxyEngineLifecycle() = default;

QCoro::Task<bool> SystemProxyEngineLifecycle::loadTunState() {
  // An unset preference counts as off. The returned true reports that loading is done, not that
  // the mode is on.
  tunEnabled_ = PreferenceStore::instance().getBool(kTunModeKey).value_or(false);
  co_return true;
}

QCoro::Task<> SystemProxyEngineLifecycle::legacyCleanup() {
  const auto tail = co_await DesktopCoreDiagnostics::instance().readTail();
  if (tail) co_await proxy_->recoverLegacyFromDiagnostics(*tail);
}

QCoro::Task<bool> SystemProxyEngineLifecycle::recoverStaleState() {
  // The lease must be restored before anything else is touched; the legacy clean-up's own
  // answer gates nothing.
  const bool restored = co_await proxy_->restore();
  // Stops before the process clean-up, so a failed restore leaves the stale process alone.
  if (!restored) {
    lastError_ = proxy_->lastError().value_or(QString());
    co_return false;
  }
  co_await legacyCleanup();
  co_await DesktopProcessRegistry::instance().cleanupStalePosixProcess();
  // The tail is read afresh here, so this pass also covers lines written since the first one.
  co_await legacyCleanup();
  if (const auto error = proxy_->lastError()) {
    lastError_ = *error;
    co_return false;
  }
  co_return true;
}

QCoro::Task<bool> SystemProxyEngineLifecycle::disconnectForQuit() {
  try {
    // A timeout arrives as an exception and becomes false with its own text, so the wait is
    // bounded.
    const bool restored = co_await withTimeout(proxy_->restore(), kProxyRestoreLimitMs);
    if (!restored) lastError_ = proxy_->lastError().value_or(QString());
    co_return restored;
  } catch (const TimeoutError &) {
    lastError_ = QStringLiteral("System proxy restore timed out");
    co_return false;
  }
}

QString SystemProxyEngineLifecycle::lastConnectionError() const {
  if (!lastError_.isEmpty()) return lastError_;
  return DesktopCoreDiagnostics::instance().lastError().value_or(QString());
}

}  // namespace velloran
