#include "services/backend/remote_origin_binding.h"

#include "services/backend/remote_config_service.h"

namespace velloran {

QCoro::Task<QString> RemoteConfigOriginProvider::getActiveDomain() {
  auto task = RemoteConfigService::instance().getActiveDomain();
  QString origin = co_await std::move(task);
  co_return origin;
}

QCoro::Task<void> RemoteConfigOriginProvider::refreshActiveDomain(bool /*force*/) {
  // The API client only asks for forced re-races; the service's refresh always is one.
  auto task = RemoteConfigService::instance().refreshActiveDomain();
  co_await std::move(task);
}

void RemoteConfigOriginProvider::install() {
  static RemoteConfigOriginProvider provider;
  ActiveOriginProvider::setInstance(&provider);
}

}  // namespace velloran
