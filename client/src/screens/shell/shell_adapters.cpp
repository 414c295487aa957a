/*
 * Connects the shell's ports to the running services: engine and tray calls go to process-wide
 * singletons, subscription calls to a service object the adapter holds or to that class itself.
 * Commands travel down as plain forwarding, and connection status travels back up through the
 * listener handed to subscribe. The tray adapter also absorbs a failed tray set-up, so binding
 * does not stop the shell. The classes are local to this unit and are reached through the
 * factories at the end.
 */
#include "screens/shell/shell_adapters.h"

#include <vector>

#include "services/connection/native_proxy_service.h"
#include "services/connection/subscription_service.h"
#include "services/desktop/tray_service.h"

namespace velloran {

namespace {
class NativeProxyEngine final : public ShellEngine {
 public:
  QCoro::Task<bool> connect(ServerNode node, QList<ServerNode> failoverNodes) override {
    // The service takes a std::vector, so the list is copied once here and that copy is moved into
    // the call.
    std::vector<ServerNode> group(failoverNodes.begin(), failoverNodes.end());
    co_return co_await NativeProxyService::instance().connect(node, std::move(group));
  }
  QCoro::Task<bool> disconnect() override { co_return co_await NativeProxyService::instance().disconnect(); }
  QCoro::Task<bool> isConnected() override { co_return NativeProxyService::instance().isConnected(); }
  std::optional<QString> lastConnectionError() const override {
    return NativeProxyService::instance().lastConnectionError();
  }
  std::optional<QString> diagnosticLogPath() const override {
    return NativeProxyService::instance().diagnosticLogPath();
  }
  int httpPort() const override { return NativeProxyService::instance().httpPort(); }
  // The connection has no context object, so the death of something the listener captures does not
  // end it: call the returned function before then. Dropping that function leaves the listener
  // connected. The listener runs directly in the thread that emits the signal.
  std::function<void()> subscribe(std::function<void(bool)> listener) override {
    auto connection = QObject::connect(&NativeProxyService::instance(), &NativeProxyService::statusChanged,
                                       [listener](bool connected) { listener(connected); });
    return [connection] { QObject::disconnect(connection); };
  }
};

class OwnSubscriptions final : public ShellSubscriptions {
 public:
  QCoro::Task<bool> hasActiveSubscription() override { co_return co_await service_.hasActiveSubscription(false); }
  QCoro::Task<QList<ServerNode>> fetchNodes() override { co_return co_await service_.fetchNodes(false); }
  QCoro::Task<QList<ServerNode>> fetchFreshNodes() override { co_return co_await service_.fetchFreshNodes(); }
  QCoro::Task<std::optional<QList<ServerNode>>> refreshIfStale() override {
    co_return co_await service_.refreshIfStale();
  }
  QCoro::Task<void> clearCachedNodes() override { co_await SubscriptionService::clearCachedNodes(); }

 private:
  SubscriptionService service_;
};

TrayConnectionState toTray(ShellTrayState state) {
  switch (state) {
    case ShellTrayState::connecting: return TrayConnectionState::connecting;
    case ShellTrayState::connected: return TrayConnectionState::connected;
    case ShellTrayState::disconnecting: return TrayConnectionState::disconnecting;
    // Disconnected shares the final return, so a value outside the enumerators also maps to
    // disconnected.
    case ShellTrayState::disconnected: break;
  }
  return TrayConnectionState::disconnected;
}

class ProcessTray final : public ShellTray {
 public:
  void bind(Action showWindow, Action connect, Action disconnect, Action openProxySettings) override {
    try {
      TrayService::instance().init(showWindow, connect, disconnect, openProxySettings);
    } catch (const TrayUnavailableError &) {
      // No tray host on this desktop (already logged at start-up): the shell runs without a
      // tray, and its status check and origin still run.
    }
  }
  void updateConnectionState(ShellTrayState state) override {
    TrayService::instance().updateConnectionState(toTray(state));
  }
  void unbind() override {
    // The window action stays usable; the shell's connection actions go.
    auto &tray = TrayService::instance();
    // This catch is wider than the one in bind, where only TrayUnavailableError is absorbed and
    // other exceptions reach the caller.
    try {
      tray.init([] {}, {}, {}, {});
    } catch (const std::exception &) {
      // No tray on this desktop: nothing stays bound.
    }
    // Stands outside the try block, so the state is reset even when init has thrown.
    tray.updateConnectionState(TrayConnectionState::disconnected);
  }
};
}  // namespace

std::shared_ptr<ShellEngine> makeNativeProxyEngine() { return std::make_shared<NativeProxyEngine>(); }
std::shared_ptr<ShellSubscriptions> makeShellSubscriptions() { return std::make_shared<OwnSubscriptions>(); }
std::shared_ptr<ShellTray> makeProcessTray() { return std::make_shared<ProcessTray>(); }

}  // namespace velloran
