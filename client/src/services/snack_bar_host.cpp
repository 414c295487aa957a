#include "services/snack_bar_host.h"

#include <QDebug>

namespace velloran {
namespace {

class LoggingSnackBarHost final : public SnackBarHost {
 public:
  void show(SnackBarMessage message) override { qInfo().noquote() << "[SnackBar]" << message.text; }
};

SnackBarHost *g_host = nullptr;

}  // namespace

SnackBarHost &SnackBarHost::instance() {
  if (g_host) return *g_host;
  static LoggingSnackBarHost logging;
  return logging;
}

void SnackBarHost::setInstance(SnackBarHost *host) { g_host = host; }

}  // namespace velloran
