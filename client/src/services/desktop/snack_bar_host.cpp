#include "services/desktop/snack_bar_host.h"

#include <QDebug>

namespace velloran {
namespace {

// Stands in until the interface is up (a service used from a tool or a plain unit test).
class LoggingSnackBarHost final : public SnackBarHost {
 public:
  void show(SnackBarMessage message) override {
    qInfo().noquote() << "[SnackBar] No interface to show: " + message.text;
  }
};

SnackBarHost *g_host = nullptr;
SnackBarHost *g_interfaceHost = nullptr;

}  // namespace

SnackBarHost &SnackBarHost::instance() {
  if (g_host) return *g_host;
  if (g_interfaceHost) return *g_interfaceHost;
  static LoggingSnackBarHost host;
  return host;
}

void SnackBarHost::setInstance(SnackBarHost *host) { g_host = host; }
void SnackBarHost::bindInterfaceHost(SnackBarHost *host) { g_interfaceHost = host; }

}  // namespace velloran
