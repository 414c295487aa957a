#pragma once

#include "screens/home/home_dashboard_state.h"

namespace velloran::test {

// Notice sources that answer at once with nothing: the home page's unread check stays quiet.
inline HomeNoticeSources quietNoticeSources() {
  HomeNoticeSources s;
  s.fetchNotices = [](bool) -> QCoro::Task<Json> { co_return Json::array(); };
  s.lastReadId = []() -> QCoro::Task<qint64> { co_return 0; };
  s.markRead = [](Notice) -> QCoro::Task<qint64> { co_return 0; };
  return s;
}

}  // namespace velloran::test
