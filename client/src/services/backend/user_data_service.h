#pragma once

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/user_info.h"
#include "utils/clock.h"
#include "utils/json.h"

namespace velloran {

class PanelApi;

struct AccountPageData {
  UserInfo user;
  Json subscribe;  // LegacySubscriptionMap
  Json config;     // LegacyUserConfigMap
  Json plans;      // list of LegacyPlanMap
  Json notices;    // list of LegacyNoticeMap
};

// The process-wide cache of the signed-in user's data. Each entry is served from memory
// while younger than its limit. clearCache runs on every session change and also voids
// fetches still under way, so one account's data never lands in the next account's cache.
class UserDataService {
 public:
  static constexpr int kUserLimitSec = 60;
  static constexpr int kConfigLimitSec = 3600;
  static constexpr int kSubscribeLimitSec = 30;
  static constexpr int kPlansLimitSec = 300;
  static constexpr int kNoticesLimitSec = 120;
  static constexpr qint64 kRetryDelayMs = 300;

  // The process-wide instance (a default PanelApi); also binds clearCache into the session hooks.
  static UserDataService &instance();
  // Makes every session-token change (sign-in, sign-out) clear the process-wide cache.
  // Idempotent; instance() does it too.
  static void bindSessionHooks();

  // A separate cache over the given adapter (tests). clock defaults to Clock::instance().
  explicit UserDataService(std::shared_ptr<PanelApi> panel, Clock *clock = nullptr);
  ~UserDataService();
  UserDataService(const UserDataService &) = delete;
  UserDataService &operator=(const UserDataService &) = delete;

  QCoro::Task<UserInfo> getUserInfo(bool forceRefresh = false);
  QCoro::Task<Json> getSubscribeInfo(bool forceRefresh);
  QCoro::Task<Json> getPlans(bool forceRefresh);
  QCoro::Task<Json> getNotices(bool forceRefresh = false);
  QCoro::Task<AccountPageData> getAccountPageData(bool forceRefresh = false);
  QCoro::Task<void> refreshUserData();
  void clearCache();

  // Freshness: whole seconds since fetchedAtMs below limitSec; a future time counts as fresh.
  static bool isCacheValid(std::optional<qint64> fetchedAtMs, int limitSec, qint64 nowMs);

 private:
  struct State;
  Clock &clock() const;

  std::shared_ptr<PanelApi> panel_;
  Clock *clock_;
  std::shared_ptr<State> s_;
};

}  // namespace velloran
