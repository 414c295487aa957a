#pragma once

#include <QColor>
#include <QString>
#include <cstdint>
#include <optional>

#include "models/payment_method.h"
#include "models/plan.h"
#include "utils/json.h"
#include "widgets/page_components.h"

namespace velloran {

class AppLocalizations;

// How the checkout splits an order's price: promo discount first, then credit from the
// current plan, then wallet balance. Money in integer cents, times in epoch seconds.

struct CheckoutPlanChangeInput {
  std::int64_t currentExpiry = 0;  // 0: the current plan does not expire
  std::int64_t currentPlanId = 0;
  QString periodKey;
  std::int64_t targetPlanId = 0;
};

// A purchase replaces a live plan: another plan than the current one, not a traffic reset,
// while the current plan has not expired ("now" in whole seconds of Clock::instance()).
bool checkoutIsPlanChange(const CheckoutPlanChangeInput &input);

struct CheckoutPreviewInput {
  std::int64_t walletBalance = 0;
  std::int64_t currentExpiry = 0;
  std::int64_t currentPlanId = 0;
  std::int64_t promoDiscount = 0;
  std::optional<PlanChangePreview> preview;
  std::int64_t planPrice = 0;
  QString periodKey;
  std::int64_t targetPlanId = 0;
};

// Whenever payable is known: price = discount + creditUsed + balanceUsed + payable.
struct CheckoutPreviewAmounts {
  std::int64_t price = 0;
  std::int64_t discount = 0;
  std::int64_t creditUsed = 0;
  std::int64_t balanceUsed = 0;
  std::optional<std::int64_t> payable;  // none until a plan change's preview is known
  std::int64_t creditSurplus = 0;       // credit beyond the order; it goes to the balance
  std::optional<QString> blockedReason;
  std::optional<std::int64_t> availableAt;
};

CheckoutPreviewAmounts checkoutPreviewAmounts(const CheckoutPreviewInput &input);

// The discount a promo-code answer (after checkoutCouponPayload) gives on a price, within
// [0, price]: its discount_amount when the key exists, else fixed (type 1) or percent (type 2).
std::int64_t checkoutCouponDiscount(const std::optional<Json> &coupon, std::int64_t price);

// The "data" of a promo-code check with its "coupon" entries written over the top level.
Json checkoutCouponPayload(const Json &data);

// Numbers of a promo-code answer: rounded half away from zero, numeric text too; anything
// else (true included) 0.
std::int64_t couponInt(const Json &value);

// Whether the discount of an applied code is known before the order exists.
bool couponDiscountKnown(const std::optional<Json> &validatedCoupon);
// The code's "name" as text, trimmed; none when missing, null or blank.
std::optional<QString> couponName(const std::optional<Json> &validatedCoupon);

QString checkoutPlanChangeBlockedMessage(const QString &reason, std::optional<std::int64_t> availableAt, bool chinese);

// The crossed-out price of a period: the monthly price × 3 for a quarter, × 12 for a year.
std::optional<std::int64_t> checkoutPeriodOriginalPrice(const Plan &plan, const QString &periodKey);

enum class CheckoutPaymentVisualKind { standard, wechat, alipay };

CheckoutPaymentVisualKind classifyCheckoutPaymentVisual(const PaymentMethod &method);
// The fill of a selected branded payment tile; none for the standard look.
std::optional<QColor> checkoutPaymentSurfaceColor(CheckoutPaymentVisualKind kind);

// The shared tables' word for a period key; none for a key they do not name.
std::optional<QString> periodTableText(const AppLocalizations &table, const QString &periodKey);

// The checkout's period label: the tables' word, or without a table the checkout's own
// fallback; an unknown key as given.
QString checkoutPeriodLabel(const QString &periodKey, const AppLocalizations *table);

// The tone of the checkout's status banner.
VelloranFeedbackTone::Value checkoutMessageTone(bool busy, const std::optional<QString> &statusMessage);

}  // namespace velloran
