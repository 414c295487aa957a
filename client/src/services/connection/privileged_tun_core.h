#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

namespace velloran {

// What the core controller needs of the privileged-service client to run the core in TUN mode.
// The controller never talks to the service itself: it hands this the checked document and the
// paths, and asks it to stop the core again.
struct PrivilegedTunStartRequest {
  QString configPath;
  QString nodeName;
  QString routingMode;  // "global" or "rule"
  QString singboxPath;
  QString workingDirectory;
};

class PrivilegedTunCore {
 public:
  static constexpr qint64 kDefaultStopTimeoutMs = 2000;

  virtual ~PrivilegedTunCore() = default;
  // True when the core runs and TUN is ready. May raise when the service cannot be reached.
  virtual QCoro::Task<bool> start(PrivilegedTunStartRequest request) = 0;
  // True when the service's core is stopped within timeoutMs.
  virtual QCoro::Task<bool> stop(qint64 timeoutMs) = 0;
  // Start-up recovery: stops a core the service still runs; true when none is left.
  virtual QCoro::Task<bool> stopIfRunning() = 0;
};

}  // namespace velloran
