#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "utils/json.h"

namespace velloran {

// Referral records (lenient). Amounts are cents.
struct InviteStat {
  std::int64_t registeredUsers = 0;
  double settledAmount = 0;
  double pendingAmount = 0;
  double ratePercent = 0;
  double withdrawableAmount = 0;

  // By position; a position past the end counts as null.
  static InviteStat fromList(const Json &list);
};

struct InviteCode {
  std::int64_t id = 0;
  QString code;
  std::int64_t status = 0;
  std::int64_t createdAt = 0;  // epoch seconds

  static InviteCode fromJson(const Json &json);  // a LegacyInviteCodeMap
};

struct InviteFetchData {
  std::vector<InviteCode> codes;
  InviteStat stat;
  std::int64_t codeLimit = 0;

  // codes and stat must be lists or null; another kind throws RecordTypeError.
  static InviteFetchData fromJson(const Json &json);
};

struct InviteDetail {
  double amount = 0;
  std::optional<QString> tradeNo;
  std::optional<double> orderAmount;
  std::optional<QString> statusText;
  std::int64_t createdAt = 0;

  static InviteDetail fromJson(const Json &json);  // a LegacyInviteRecordMap
};

}  // namespace velloran
