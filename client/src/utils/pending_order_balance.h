#pragma once

#include <cstdint>

#include "utils/json.h"

namespace velloran {

// Checks on an unpaid order (a LegacyOrderMap) the back end says already exists.
struct PendingOrderBalance {
  // A payment was already attempted: payment_method or payment_id present and not null.
  static bool paymentStarted(const Json &order);
  // The user has balance that the pending order does not use.
  static bool unused(std::int64_t balanceCents, const Json &order);
};

}  // namespace velloran
