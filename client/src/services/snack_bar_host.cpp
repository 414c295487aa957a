/*
 * Copies each snack-bar message into a request for SnackBarService. Callers reach it through
 * instance(), which prefers a host set by setInstance and otherwise returns one shared default.
 */
#include "services/snack_bar_host.h"

#include "widgets/snack_bar_service.h"

namespace velloran {
namespace {

// Hands the bars to the interface's snack-bar service.
class InterfaceSnackBarHost final : public SnackBarHost {
 public:
  void show(SnackBarMessage message) override {
    SnackBarRequest request;
    request.message = message.text;
    request.background = message.background;
    request.foreground = message.textColor;
    request.persistent = message.persistent;
    // Without an action, the request keeps its default label and callback.
    if (message.action) {
      request.actionLabel = message.action->label;
      request.onAction = message.action->onPressed;
    }
    SnackBarService::instance().show(std::move(request));
  }
};

// Not owned; null selects the default host.
SnackBarHost *g_host = nullptr;

}  // namespace

SnackBarHost &SnackBarHost::instance() {
  if (g_host) return *g_host;
  static InterfaceSnackBarHost host;
  return host;
}

void SnackBarHost::setInstance(SnackBarHost *host) { g_host = host; }

}  // namespace velloran
