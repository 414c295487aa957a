#include "screens/shell/root_shell_host.h"

#include "services/desktop/app_lifecycle_service.h"

namespace velloran {

RootShellHost::RootShellHost(QObject *parent) : QObject(parent), state_(new RootShellState(RootShellDeps{}, this)) {}

RootShellHost::~RootShellHost() {
  // At quit the lifecycle service has already disconnected the engine; nothing may reach the
  // engine from a destructor after the event loop ended.
  if (!AppLifecycleService::instance().isExiting()) state_->dispose();
}

void RootShellHost::componentComplete() { state_->start(); }

void RootShellHost::setWindow(QWindow *window) {
  if (window_ == window) return;
  window_ = window;
  state_->attachWindow(window);
  Q_EMIT windowChanged();
}

}  // namespace velloran
