#pragma once

#include "services/backend/api_bindings.h"

namespace velloran {

// Routes the API client's origin lookups and forced re-races to the remote-configuration
// service's origin race.
class RemoteConfigOriginProvider final : public ActiveOriginProvider {
 public:
  QCoro::Task<QString> getActiveDomain() override;
  QCoro::Task<void> refreshActiveDomain(bool force) override;

  // Installs one process-wide provider (idempotent).
  static void install();
};

}  // namespace velloran
