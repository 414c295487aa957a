/*
 * Computes what an order costs and how the checkout words and colours it, in free functions that
 * keep no order state between calls. A promo-code answer is flattened first, then read for its
 * name, for its discount and for whether that discount is known. The discount, the plan-change
 * preview and the wallet balance meet in one split, where each deduction is limited to what the
 * earlier ones left. The remaining functions map period keys, block reasons, payment names and
 * status texts to labels, messages, colours and tones.
 */
#include "screens/checkout/checkout_pricing.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>
#include <limits>

#include "l10n/generated/app_localizations.h"
#include "models/converters.h"
#include "theme/web_theme_tokens.h"
#include "utils/clock.h"

namespace velloran {
namespace {

std::int64_t clampTo(std::int64_t value, std::int64_t low, std::int64_t high) { return std::clamp(value, low, high); }

const Json *member(const std::optional<Json> &map, const char *key) { return map ? findKey(*map, key) : nullptr; }

// The type of a promo code: "type_code" when it holds a value, else "type".
const Json *couponType(const Json &coupon) {
  const Json *code = findKey(coupon, "type_code");
  return code && !code->is_null() ? code : findKey(coupon, "type");
}

// price × percent / 100 in exact integers, halves away from zero.
std::int64_t percentOf(std::int64_t price, std::int64_t percent) {
  // The product of two 64-bit values can exceed 64 bits, so it is formed in 128 and clamped back
  // before narrowing.
  const __int128 product = static_cast<__int128>(price) * percent;
  __int128 quotient = product / 100;
  const __int128 remainder = product % 100;
  // The remainder has the sign of the product, so its size is compared and the step follows that
  // sign. 333 at 15 percent: 4995 / 100 is 49 with remainder 95, and 190 >= 100 makes it 50.
  if ((remainder < 0 ? -remainder : remainder) * 2 >= 100) quotient += product < 0 ? -1 : 1;
  const __int128 high = std::numeric_limits<std::int64_t>::max(), low = std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::clamp(quotient, low, high));
}

}  // namespace

bool checkoutIsPlanChange(const CheckoutPlanChangeInput &in) {
  if (in.periodKey == QLatin1String("reset_price")) return false;
  // Ids below 1 stand for no plan, so a first purchase is not a change, and neither is renewing
  // the same plan.
  if (in.currentPlanId < 1 || in.targetPlanId < 1 || in.currentPlanId == in.targetPlanId) return false;
  if (in.currentExpiry == 0) return true;
  const std::int64_t nowSeconds = Clock::instance().nowMs() / 1000;
  // The comparison is strict: at the very second of expiry the plan already counts as expired.
  return nowSeconds < in.currentExpiry;
}

CheckoutPreviewAmounts checkoutPreviewAmounts(const CheckoutPreviewInput &in) {
  CheckoutPreviewAmounts out;
  // Raising a negative price to 0 also keeps the upper bound of each clamp below from dropping
  // under its lower bound of 0.
  out.price = std::max<std::int64_t>(in.planPrice, 0);
  out.discount = clampTo(in.promoDiscount, 0, out.price);
  const std::int64_t balance = std::max<std::int64_t>(in.walletBalance, 0);
  const bool planChange = checkoutIsPlanChange(
      {.currentExpiry = in.currentExpiry, .currentPlanId = in.currentPlanId, .periodKey = in.periodKey,
       .targetPlanId = in.targetPlanId});
  // Price and discount are already filled in here, while payable stays empty so that callers can
  // tell an unknown amount from a zero one.
  if (planChange && (!in.preview || in.preview->blocked)) {
    // The credit is not known (or not allowed) yet: nothing is applied and nothing is due.
    if (in.preview) {
      out.blockedReason = in.preview->blocked;
      out.availableAt = in.preview->availableAt;
    }
    return out;
  }
  // The return above ensures that a plan change has a preview by now, and the short-circuit on
  // planChange keeps an absent one from being dereferenced otherwise.
  const std::int64_t credit = planChange && in.preview->applies && in.preview->amount >= 1 ? in.preview->amount : 0;
  out.creditUsed = clampTo(credit, 0, out.price - out.discount);
  // Price 10000, discount 1000, credit 12000 and balance 500: the credit covers the remaining
  // 9000, the balance is left untouched, payable is 0 and the surplus is 3000.
  out.balanceUsed = clampTo(balance, 0, out.price - out.discount - out.creditUsed);
  out.payable = out.price - out.discount - out.creditUsed - out.balanceUsed;
  out.creditSurplus = credit - out.creditUsed;
  return out;
}

std::int64_t couponInt(const Json &value) { return convert::toIntOrNull(value).value_or(0); }

std::int64_t checkoutCouponDiscount(const std::optional<Json> &coupon, std::int64_t price) {
  if (!coupon || price < 1) return 0;
  std::int64_t discount = 0;
  // The presence of the key decides, so an unreadable amount gives 0 and does not fall back to
  // type and value.
  if (const Json *amount = findKey(*coupon, "discount_amount")) {
    discount = couponInt(*amount);
  } else {
    const Json *typeValue = couponType(*coupon);
    const std::int64_t type = typeValue ? couponInt(*typeValue) : 0;
    const Json *valueField = findKey(*coupon, "value");
    const std::int64_t value = valueField ? couponInt(*valueField) : 0;
    // On a price of 2500, type 2 with value 20 gives 500, while type 1 with value 3000 gives 3000,
    // which the final clamp cuts to 2500. Other types give no discount.
    if (type == 1) discount = value;
    else if (type == 2) discount = percentOf(price, value);
  }
  return clampTo(discount, 0, price);
}

Json checkoutCouponPayload(const Json &data) {
  Json out = data.is_object() ? data : Json::object();
  const Json *coupon = findKey(data, "coupon");
  // The loop reads from data and writes to the copy, so overwriting keys cannot disturb the
  // iteration.
  if (coupon && coupon->is_object())
    for (auto it = coupon->begin(); it != coupon->end(); ++it) out[it.key()] = it.value();
  return out;
}

// Follows the same choice of fields as checkoutCouponDiscount, which returns 0 both for no
// discount and for one it cannot work out; this tells the two apart.
bool couponDiscountKnown(const std::optional<Json> &validatedCoupon) {
  if (!validatedCoupon) return false;
  if (findKey(*validatedCoupon, "discount_amount")) return true;
  const Json *typeValue = couponType(*validatedCoupon);
  const std::int64_t type = typeValue ? convert::helpToInt(*typeValue) : 0;
  return (type == 1 || type == 2) && findKey(*validatedCoupon, "value");
}

std::optional<QString> couponName(const std::optional<Json> &validatedCoupon) {
  const Json *name = member(validatedCoupon, "name");
  if (!name || name->is_null()) return std::nullopt;
  const QString text = convert::textForm(*name).trimmed();
  if (text.isEmpty()) return std::nullopt;
  return text;
}

// A reason that is not recognised gets the general text. The sentence with the time is added only
// when availableAt is at least 1 and forms a valid date, shown in local time without the year.
QString checkoutPlanChangeBlockedMessage(const QString &reason, std::optional<std::int64_t> availableAt, bool chinese) {
  QString time;
  if (availableAt && *availableAt >= 1) {
    const QDateTime at = QDateTime::fromSecsSinceEpoch(*availableAt);
    if (at.isValid()) time = at.toString(QStringLiteral("MM-dd HH:mm"));
  }
  QString text;
  if (reason == QLatin1String("too_soon")) {
    text = chinese ? QStringLiteral("刚买不久，暂时不能换到更便宜的套餐，到时多出的钱会转回余额。")
                   : QStringLiteral("Your plan is too new to switch to a cheaper one yet; the extra will go back to "
                                    "your balance then.");
  } else if (reason == QLatin1String("cooldown")) {
    text = chinese ? QStringLiteral("最近已经把套餐余值转回过余额，暂时不能再换到更便宜的套餐。")
                   : QStringLiteral("Plan value went back to your balance recently, so you cannot switch to a "
                                    "cheaper plan again yet.");
  } else {
    text = chinese ? QStringLiteral("暂时不能换到这个套餐。") : QStringLiteral("This plan change is not possible right now.");
  }
  if (time.isEmpty()) return text;
  return chinese ? text + time + QStringLiteral(" 起可以换。") : text + QStringLiteral(" You can switch from ") + time + '.';
}

std::optional<std::int64_t> checkoutPeriodOriginalPrice(const Plan &plan, const QString &periodKey) {
  // A monthly price of 1500 gives 4500 for a quarter and 18000 for a year. Other periods have
  // none, and periodSavings then yields 0.
  if (!plan.monthPrice || *plan.monthPrice <= 0) return std::nullopt;
  if (periodKey == QLatin1String("quarter_price")) return convert::saturatingMul(*plan.monthPrice, 3);
  if (periodKey == QLatin1String("year_price")) return convert::saturatingMul(*plan.monthPrice, 12);
  return std::nullopt;
}

CheckoutPaymentVisualKind classifyCheckoutPaymentVisual(const PaymentMethod &method) {
  // Name and payment are searched as one lower-case text, so a match in either is enough and Latin
  // letters match in any case. The WeChat words are tested first and win if both brands appear.
  const QString text = (method.name + QLatin1Char(' ') + method.payment).trimmed().toLower();
  auto has = [&text](const char *word) { return text.contains(QString::fromUtf8(word)); };
  if (has("微信") || has("wechat") || has("weixin") || has("wxpay")) return CheckoutPaymentVisualKind::wechat;
  if (has("支付宝") || has("alipay")) return CheckoutPaymentVisualKind::alipay;
  return CheckoutPaymentVisualKind::standard;
}

std::optional<QColor> checkoutPaymentSurfaceColor(CheckoutPaymentVisualKind kind) {
  const QColor black(Qt::black);
  switch (kind) {
    case CheckoutPaymentVisualKind::wechat: return alphaBlend(withAlpha(black, 0.30), QColor::fromRgba(0xFF07C160));
    case CheckoutPaymentVisualKind::alipay: return alphaBlend(withAlpha(black, 0.18), QColor::fromRgba(0xFF1677FF));
    case CheckoutPaymentVisualKind::standard: break;
  }
  return std::nullopt;
}

std::optional<QString> periodTableText(const AppLocalizations &table, const QString &periodKey) {
  if (periodKey == QLatin1String("month_price")) return table.periodMonthly();
  if (periodKey == QLatin1String("quarter_price")) return table.periodQuarterly();
  if (periodKey == QLatin1String("half_year_price")) return table.periodHalfYearly();
  if (periodKey == QLatin1String("year_price")) return table.periodYearly();
  if (periodKey == QLatin1String("two_year_price")) return table.periodTwoYears();
  if (periodKey == QLatin1String("three_year_price")) return table.periodThreeYears();
  if (periodKey == QLatin1String("onetime_price")) return table.periodOneTime();
  if (periodKey == QLatin1String("reset_price")) return table.periodResetTraffic();
  return std::nullopt;
}

QString checkoutPeriodLabel(const QString &periodKey, const AppLocalizations *table) {
  if (table) return periodTableText(*table, periodKey).value_or(periodKey);
  static const QHash<QString, QString> fallbacks = {
      {QStringLiteral("month_price"), QStringLiteral("按月")},      {QStringLiteral("quarter_price"), QStringLiteral("按季")},
      {QStringLiteral("half_year_price"), QStringLiteral("半年")},  {QStringLiteral("year_price"), QStringLiteral("按年")},
      {QStringLiteral("two_year_price"), QStringLiteral("两年")},   {QStringLiteral("three_year_price"), QStringLiteral("三年")},
      {QStringLiteral("onetime_price"), QStringLiteral("一次性")},  {QStringLiteral("reset_price"), QStringLiteral("重置流量")},
  };
  return fallbacks.value(periodKey, periodKey);
}

VelloranFeedbackTone::Value checkoutMessageTone(bool busy, const std::optional<QString> &statusMessage) {
  if (busy) return VelloranFeedbackTone::Info;
  const QString text = statusMessage.value_or(QString()).toLower();
  auto hasAny = [&text](std::initializer_list<const char *> words) {
    return std::any_of(words.begin(), words.end(), [&text](const char *w) { return text.contains(QString::fromUtf8(w)); });
  };
  // Order matters: a text with words from both lists gets the success tone. While busy, the text
  // is not looked at.
  if (hasAny({"成功", "已取消", "success", "canceled"})) return VelloranFeedbackTone::Success;
  if (hasAny({"失败", "错误", "fail", "error", "exception"})) return VelloranFeedbackTone::Danger;
  return VelloranFeedbackTone::Info;
}

}  // namespace velloran
