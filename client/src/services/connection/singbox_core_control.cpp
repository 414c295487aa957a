// The facade's process-wide instance over the process-wide core controller.
#include <QtGlobal>
#include <vector>

#include "services/connection/native_proxy_service.h"
#include "services/connection/singbox_service.h"

namespace velloran {
namespace {

class SingboxCoreControl final : public CoreControl {
 public:
  explicit SingboxCoreControl(SingboxService *service) : service_(service) {}

  QCoro::Task<bool> connect(ServerNode node, CoreConnectRequest request) override {
    SingboxConnectOptions options;
    options.tun = request.tun;
    options.failoverNodes = std::move(request.failoverNodes);
    options.httpPort = request.httpPort;
    options.global = request.global;
    options.socksPort = request.socksPort;
    return core().connect(std::move(node), std::move(options));
  }
  QCoro::Task<bool> disconnect() override { return core().disconnect(); }
  QCoro::Task<bool> disconnectForQuit() override { return core().disconnectForQuit(); }
  QCoro::Task<bool> recoverStaleMacosState() override { return core().recoverStaleMacosState(); }

 private:
  // Without a service of its own it follows the process-wide one (tests may replace it).
  SingboxService &core() const { return service_ ? *service_ : SingboxService::instance(); }
  SingboxService *service_;
};

NativeProxyService *g_instance = nullptr;

}  // namespace

std::shared_ptr<CoreControl> makeSingboxCoreControl(SingboxService *service) {
  return std::make_shared<SingboxCoreControl>(service);
}

NativeProxyService &NativeProxyService::instance() {
  if (g_instance) return *g_instance;
  static NativeProxyService *built = [] {
    Options options;
    options.core = makeSingboxCoreControl(nullptr);
#ifdef VELLORAN_TEST_DRIVER
    // End-to-end tests run several clients at once: each searches its local ports from where
    // its test says, so two of them never race for the same free port.
    bool ok = false;
    const int first = qEnvironmentVariableIntValue("VELLORAN_TEST_FIRST_PROXY_PORT", &ok);
    if (ok && first >= 1024 && first < 65534) options.firstSocksPort = first;
#endif
    return new NativeProxyService(std::move(options));  // lives as long as the client
  }();
  return *built;
}

void NativeProxyService::setInstance(NativeProxyService *service) { g_instance = service; }

}  // namespace velloran
