#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "utils/json.h"

namespace velloran {

// A payment method (strict; read from a LegacyPaymentMethodMap). The fee keys are not read.
struct PaymentMethod {
  std::int64_t id = 0;
  QString name;
  QString payment;  // the provider
  std::optional<QString> icon;

  static PaymentMethod fromJson(const Json &json);
};

}  // namespace velloran
