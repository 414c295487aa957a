// velloran-service-uninstall: stops the service's core, unloads the service and removes
// everything the installer put in place. Run once as root.
#include <cstdio>

#include "service_install.h"

int main() {
  const auto error = velloran::service::uninstall();
  if (error) {
    std::fprintf(stderr, "Velloran service uninstall failed: %s\n", error->fullDescription().c_str());
    return 1;
  }
  return 0;
}
