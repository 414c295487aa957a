#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace velloran {

class Clock;

enum class WatchdogAction { none, recover };

// Counts proxy failures that happened while the direct path worked.
struct ConnectionWatchdogState {
  int threshold = 2;
  int failures = 0;

  WatchdogAction record(bool directOk, bool proxyOk);
  void reset() { failures = 0; }
};

// Where the probes go and how long they may take.
struct WatchdogProbeTargets {
  QString checkHost;  // host or host:port, asked for "/generate_204" through the proxy
  QString directHost;
  int directPort = 0;
  qint64 proxyOpenLimitMs = 6000;
  qint64 proxyResponseLimitMs = 8000;
  qint64 directLimitMs = 4000;

  static WatchdogProbeTargets defaults();  // the build's settings
};

// While connected: every interval a request through the local HTTP proxy port; after a
// failure a direct TCP probe. Two proxy failures in a row with the direct path working call
// onRecover, and no check runs within the cooldown after that.
class ConnectionWatchdog {
 public:
  using Probe = std::function<QCoro::Task<bool>()>;

  struct Options {
    qint64 intervalMs = 30'000;
    qint64 cooldownMs = 120'000;
    Probe proxyProbe;   // probeThroughProxy(httpPort) when empty
    Probe directProbe;  // probeDirect() when empty
    Clock *clock = nullptr;  // Clock::instance() when null
  };

  ConnectionWatchdog(int httpPort, std::function<void()> onHealthy, std::function<QCoro::Task<>()> onRecover);
  ConnectionWatchdog(int httpPort, std::function<void()> onHealthy, std::function<QCoro::Task<>()> onRecover,
                     Options options);
  ~ConnectionWatchdog();
  ConnectionWatchdog(const ConnectionWatchdog &) = delete;
  ConnectionWatchdog &operator=(const ConnectionWatchdog &) = delete;

  void start();
  // A check already running finishes and may still call the callbacks.
  void stop();
  bool isRunning() const;

  QCoro::Task<WatchdogAction> check();

  const ConnectionWatchdogState &state() const;
  std::optional<qint64> lastRecoveryMs() const;
  bool isChecking() const;

  // Both never fail: every error is false.
  static QCoro::Task<bool> probeThroughProxy(int port);
  static QCoro::Task<bool> probeThroughProxy(int port, WatchdogProbeTargets targets);
  static QCoro::Task<bool> probeDirect();
  static QCoro::Task<bool> probeDirect(WatchdogProbeTargets targets);

 private:
  struct Core;
  // A check started by the timer holds the core, so it may outlive this object.
  std::shared_ptr<Core> d_;
};

}  // namespace velloran
