#include "services/backend/user_data_service.h"

#include <exception>

#include "services/backend/api_bindings.h"
#include "services/backend/app_api_exception.h"
#include "services/backend/panel_api.h"
#include "services/backend/panel_maps.h"
#include "utils/async.h"

namespace velloran {

struct UserDataService::State {
  std::optional<UserInfo> user;
  std::optional<Json> config;
  std::optional<Json> subscribe;
  std::optional<Json> plans;
  std::optional<Json> notices;
  std::optional<qint64> userFetchedAt;
  std::optional<qint64> configFetchedAt;
  std::optional<qint64> subscribeFetchedAt;
  std::optional<qint64> plansFetchedAt;
  std::optional<qint64> noticesFetchedAt;
  // Bumped by clearCache; a fetch stores its answer only while the generation it started
  // under is still current.
  quint64 generation = 0;
};

namespace {

Json objectListOf(const Json &value) {
  Json out = Json::array();
  if (!value.is_array()) return out;
  for (const Json &item : value) {
    if (item.is_object()) out.push_back(item);
  }
  return out;
}

Json dataOf(const Json &response) {
  const Json *data = findKey(response, "data");
  return data && !data->is_null() ? *data : Json::object();
}

// One cached entry: the stored answer while it is fresh, else a fetch whose answer is kept only
// if no cache clear came in between. The state, fetch and clock live in the frame, so a fetch
// outliving its service still writes somewhere valid.
template <typename S, typename T, typename Fetch, typename Convert>
QCoro::Task<T> cachedRead(std::shared_ptr<S> s, std::optional<T> S::*slot, std::optional<qint64> S::*fetchedAt,
                          int limitSec, bool forceRefresh, Clock &clk, Fetch fetch, Convert convert) {
  if (!forceRefresh && (*s).*slot && UserDataService::isCacheValid((*s).*fetchedAt, limitSec, clk.nowMs())) {
    co_return T(*((*s).*slot));
  }
  const quint64 generation = s->generation;
  auto request = fetch();
  const Json response = co_await std::move(request);
  T value = convert(dataOf(response));
  if (s->generation == generation) {
    (*s).*slot = value;
    (*s).*fetchedAt = clk.nowMs();
  }
  co_return value;
}

}  // namespace

UserDataService &UserDataService::instance() {
  // Never destroyed: fetches may still run while the process exits.
  static UserDataService *service = [] {
    auto *s = new UserDataService(std::make_shared<PanelApi>());
    bindSessionHooks();
    return s;
  }();
  return *service;
}

void UserDataService::bindSessionHooks() {
  SessionHooks::setUserDataCacheClear([] { UserDataService::instance().clearCache(); });
}

UserDataService::UserDataService(std::shared_ptr<PanelApi> panel, Clock *clock)
    : panel_(std::move(panel)), clock_(clock), s_(std::make_shared<State>()) {}

UserDataService::~UserDataService() = default;

Clock &UserDataService::clock() const { return clock_ ? *clock_ : Clock::instance(); }

bool UserDataService::isCacheValid(std::optional<qint64> fetchedAtMs, int limitSec, qint64 nowMs) {
  if (!fetchedAtMs) return false;
  const qint64 elapsedSec = (nowMs - *fetchedAtMs) / 1000;  // truncated toward zero
  return elapsedSec < limitSec;
}

// The coroutines below keep the state, adapter and clock in locals: the service may be a
// test's short-lived object, but each running fetch holds what it writes to.
// Cached answers are returned as copies: QCoro 0.8's co_return moves from a non-const lvalue,
// which would leave the cache empty after its first use.

QCoro::Task<UserInfo> UserDataService::getUserInfo(bool forceRefresh) {
  auto read = cachedRead(
      s_, &State::user, &State::userFetchedAt, kUserLimitSec, forceRefresh, clock(),
      [panel = panel_] { return panel->getUserInfo(); }, [](const Json &data) { return UserInfo::fromJson(data); });
  UserInfo user = co_await std::move(read);
  co_return user;
}

QCoro::Task<Json> UserDataService::getSubscribeInfo(bool forceRefresh) {
  auto s = s_;
  auto panel = panel_;
  Clock &clk = clock();
  if (!forceRefresh && s->subscribe && isCacheValid(s->subscribeFetchedAt, kSubscribeLimitSec, clk.nowMs())) {
    co_return Json(*s->subscribe);
  }
  const quint64 generation = s->generation;
  Json response;
  bool retry = false;
  try {
    response = co_await panel->getUserSubscribe();
  } catch (const AppApiException &e) {
    if (e.statusCode < 500) throw;
    retry = true;
  }
  if (retry) {
    co_await clk.sleep(kRetryDelayMs);
    try {
      response = co_await panel->getUserSubscribe();
    } catch (const AppApiException &) {
      // A stale summary beats none, but only one of the same session.
      if (s->subscribe && s->generation == generation) co_return Json(*s->subscribe);
      throw;
    }
  }
  Json subscribe = dataOf(response);
  if (s->generation == generation) {
    s->subscribe = subscribe;
    s->subscribeFetchedAt = clk.nowMs();
  }
  co_return subscribe;
}

QCoro::Task<Json> UserDataService::getPlans(bool forceRefresh) {
  auto read = cachedRead(s_, &State::plans, &State::plansFetchedAt, kPlansLimitSec, forceRefresh, clock(),
                         [panel = panel_] { return panel->getPlans(); }, objectListOf);
  Json plans = co_await std::move(read);
  co_return plans;
}

QCoro::Task<Json> UserDataService::getNotices(bool forceRefresh) {
  auto read = cachedRead(s_, &State::notices, &State::noticesFetchedAt, kNoticesLimitSec, forceRefresh, clock(),
                         [panel = panel_] { return panel->fetchNotice(); }, objectListOf);
  Json notices = co_await std::move(read);
  co_return notices;
}

QCoro::Task<AccountPageData> UserDataService::getAccountPageData(bool forceRefresh) {
  auto s = s_;
  auto panel = panel_;
  Clock &clk = clock();
  if (!forceRefresh && s->user && s->config && s->subscribe && s->plans && s->notices) {
    const qint64 now = clk.nowMs();
    if (isCacheValid(s->userFetchedAt, kUserLimitSec, now) && isCacheValid(s->configFetchedAt, kConfigLimitSec, now) &&
        isCacheValid(s->subscribeFetchedAt, kSubscribeLimitSec, now) &&
        isCacheValid(s->plansFetchedAt, kPlansLimitSec, now) &&
        isCacheValid(s->noticesFetchedAt, kNoticesLimitSec, now)) {
      co_return AccountPageData{*s->user, *s->subscribe, *s->config, *s->plans, *s->notices};
    }
  }
  const quint64 generation = s->generation;
  const Json response = co_await panel->getWebBootstrap();
  const Json data = panel::dataObject(response);
  const Json account = panel::objectMember(data, "account");
  Json config = panel::objectMember(data, "config");
  Json subscribe = panel::objectMember(data, "subscription");
  Json plans = objectListOf(panel::listMember(data, "plans"));
  Json notices = objectListOf(panel::listMember(data, "notices"));
  const qint64 fetchedAt = clk.nowMs();
  UserInfo user = UserInfo::fromJson(account);
  if (s->generation == generation) {
    s->user = user;
    s->config = config;
    s->subscribe = subscribe;
    s->plans = plans;
    s->notices = notices;
    s->userFetchedAt = s->configFetchedAt = s->subscribeFetchedAt = s->plansFetchedAt = s->noticesFetchedAt =
        fetchedAt;
  }
  co_return AccountPageData{std::move(user), std::move(subscribe), std::move(config), std::move(plans),
                            std::move(notices)};
}

QCoro::Task<void> UserDataService::refreshUserData() {
  // Both run together; wait for both before reporting the first failure.
  auto user = share(getUserInfo(true));
  auto subscribe = share(getSubscribeInfo(true));
  std::exception_ptr failure;
  try {
    co_await *user;
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    co_await *subscribe;
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void UserDataService::clearCache() {
  const quint64 next = s_->generation + 1;
  *s_ = State{};
  s_->generation = next;
}

}  // namespace velloran
