#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "utils/json.h"

namespace velloran {

// The signed-in account. Strict: a value of the wrong type makes fromJson throw
// RecordTypeError, so the whole answer fails.
struct UserInfo {
  QString email;
  std::int64_t transferEnable = 0;  // bytes
  std::int64_t expiredAt = 0;       // epoch seconds; 0 = no expiry known
  std::int64_t balance = 0;         // cents
  std::int64_t planId = 0;          // 0 = no plan
  std::optional<QString> avatarUrl;
  std::optional<QString> uuid;  // the user reference

  static UserInfo fromJson(const Json &json);  // a LegacyAccountMap
  Json toJson() const;
};

}  // namespace velloran
