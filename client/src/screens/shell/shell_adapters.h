#pragma once

#include <memory>

#include "screens/shell/shell_ports.h"

namespace velloran {

// The shell's ports over the process-wide engine facade and tray, and over a subscription
// service of the shell's own.
std::shared_ptr<ShellEngine> makeNativeProxyEngine();
std::shared_ptr<ShellSubscriptions> makeShellSubscriptions();
std::shared_ptr<ShellTray> makeProcessTray();

}  // namespace velloran
