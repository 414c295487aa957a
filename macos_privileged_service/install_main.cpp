// velloran-service-install: installs or replaces the root service. Run once as root by the
// client, from a staging folder that holds the service program beside it.
#include <cstdio>

#include "service_install.h"

int main(int argc, char** argv) {
  const auto error = velloran::service::install(argc > 0 && argv[0] ? argv[0] : "");
  if (error) {
    std::fprintf(stderr, "Velloran service install failed: %s\n", error->fullDescription().c_str());
    return 1;
  }
  return 0;
}
