#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace velloran {

// What start-up and quit need of the connection engine. The connection facade satisfies it
// through a thin adapter; tests use fakes. None of these raise: failures come back as false
// with the text in lastConnectionError().
class EngineLifecycle {
 public:
  virtual ~EngineLifecycle() = default;

  // Restores the TUN-mode switch (off by default).
  virtual QCoro::Task<bool> loadTunState() = 0;
  // Cleans up what an earlier run left on the machine (proxy settings, a running core).
  virtual QCoro::Task<bool> recoverStaleState() = 0;
  // Restores the system proxy, then stops the core, each within its limit.
  virtual QCoro::Task<bool> disconnectForQuit() = 0;
  virtual bool isConnected() const = 0;
  virtual QString lastConnectionError() const = 0;

  static EngineLifecycle &instance();
  static void setInstance(EngineLifecycle *engine);  // nullptr restores the default
};

// The default: the connection facade (NativeProxyService::instance()).
class FacadeEngineLifecycle final : public EngineLifecycle {
 public:
  QCoro::Task<bool> loadTunState() override;
  QCoro::Task<bool> recoverStaleState() override;
  QCoro::Task<bool> disconnectForQuit() override;
  bool isConnected() const override;
  QString lastConnectionError() const override;
};

}  // namespace velloran
