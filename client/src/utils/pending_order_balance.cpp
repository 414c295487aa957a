#include "utils/pending_order_balance.h"

#include <cmath>

namespace velloran {
namespace {

bool presentNotNull(const Json &order, const char *key) {
  const Json *v = findKey(order, key);
  return v && !v->is_null();
}

// A number as it is; text trimmed and parsed (0 when it does not parse); anything else 0.
double orderAmountNum(const Json *value) {
  if (!value) return 0;
  if (value->is_number()) return value->get<double>();
  if (value->is_string()) {
    const auto d = parseNumberText(QString::fromStdString(value->get<std::string>()));
    return d && std::isfinite(*d) ? *d : 0;
  }
  return 0;
}

}  // namespace

bool PendingOrderBalance::paymentStarted(const Json &order) {
  return presentNotNull(order, "payment_method") || presentNotNull(order, "payment_id");
}

bool PendingOrderBalance::unused(std::int64_t balanceCents, const Json &order) {
  return balanceCents > 0 && orderAmountNum(findKey(order, "total_amount")) > 0 &&
         !(orderAmountNum(findKey(order, "balance_amount")) > 0);
}

}  // namespace velloran
