/*
 * Reads a payment method through the strict readers, checking for an object first; id, name and
 * payment have defaults, while icon is optional.
 */
#include "models/payment_method.h"

#include "models/strict_read.h"

namespace velloran {

PaymentMethod PaymentMethod::fromJson(const Json &json) {
  strict::requireObject(json, "payment method");
  PaymentMethod m;
  m.id = strict::integerOr(json, "id", 0);
  m.name = strict::textOr(json, "name", QString());
  m.payment = strict::textOr(json, "payment", QString());
  m.icon = strict::optionalText(json, "icon");
  return m;
}

}  // namespace velloran
