// What the checkout page shows: the period cards, the payment methods, the summary rows and
// the primary button, all derived from the page state.

#include <QColor>
#include <QUrl>

#include "l10n/generated/app_localizations.h"
#include "l10n/localization_scope.h"
#include "screens/checkout/checkout_motion.h"
#include "screens/checkout/orders_screen_state.h"
#include "utils/formatters.h"

namespace velloran {
namespace {

// An absent price becomes an invalid QVariant, which QML sees as undefined, so it stays distinct
// from a real price of 0.
QVariant optionalCents(std::optional<std::int64_t> cents) { return cents ? QVariant(qint64(*cents)) : QVariant(); }

// A method's icon address when it is http(s) with a host; else none (the card icon shows).
QString methodIconUrl(const std::optional<QString> &icon) {
  if (!icon || icon->trimmed().isEmpty()) return QString();
  // StrictMode makes QUrl refuse malformed text instead of repairing it as the default tolerant
  // mode does, so a broken address ends as an empty string.
  const QUrl url(icon->trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // A relative address such as "/pay.png" has no scheme and is dropped here, as are data: and
  // file: addresses.
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
    return QString();
  return url.toString();
}

QColor brandColor(CheckoutPaymentVisualKind kind) {
  // The value is read as alpha, red, green, blue, so the leading FF is full opacity. The standard
  // kind has no brand colour and gets an invalid QColor.
  switch (kind) {
    case CheckoutPaymentVisualKind::wechat: return QColor::fromRgba(0xFF07C160);
    case CheckoutPaymentVisualKind::alipay: return QColor::fromRgba(0xFF1677FF);
    case CheckoutPaymentVisualKind::standard: break;
  }
  return QColor();
}

// The "kind" entry is what tells rows, notes and dividers apart in the one mixed summary list.
// valueRole carries a role name such as "success" or "accent" rather than a colour; empty means no
// role.
QVariantMap row(const QString &key, const QString &label, const QString &value, const QString &valueRole = QString(),
                bool emphasized = false) {
  return {{QStringLiteral("kind"), QStringLiteral("row")}, {QStringLiteral("key"), key},
          {QStringLiteral("label"), label},             {QStringLiteral("value"), value},
          {QStringLiteral("valueRole"), valueRole},      {QStringLiteral("emphasized"), emphasized}};
}

QVariantMap note(const QString &key, const QString &text, bool small = false) {
  return {{QStringLiteral("kind"), QStringLiteral("note")},
          {QStringLiteral("key"), key},
          {QStringLiteral("text"), text},
          {QStringLiteral("small"), small}};
}

QVariantMap divider() { return {{QStringLiteral("kind"), QStringLiteral("divider")}}; }

}  // namespace

// The expiry note of a plan change: none without a preview; its expiry as a date (an expiry
// below 1 is none: the plan does not expire); without an expiry and with a traffic figure
// "no expiry"; a date the formatter refuses gives no note.
std::optional<QString> checkoutPlanChangeExpiryText(const std::optional<PlanChangePreview> &preview, bool chinese) {
  if (!preview) return std::nullopt;
  if (preview->expiresAt && *preview->expiresAt >= 1) {
    // An exception left uncaught here would leave summaryRows() before it returned any row, so a
    // failed date costs the note and nothing else.
    try {
      const QString date = Formatters::formatEpoch(*preview->expiresAt);
      return chinese ? QStringLiteral("新套餐从今天起算，到 ") + date : QStringLiteral("New plan starts today, until ") + date;
    } catch (const std::exception &) {
      return std::nullopt;
    }
  }
  // Also reached with an expiry of 0 or below: expiresAt 0 with planGb 100 gives the no-expiry
  // text, while expiresAt 0 without planGb gives no note.
  if (preview->planGb) return chinese ? QStringLiteral("新套餐不限时") : QStringLiteral("New plan has no expiry");
  return std::nullopt;
}

// Gathers the page state into one input and computes the amounts afresh on each call, so the
// summary, the blocked message and the button work from the same figures. A missing period price
// counts as 0 here, which is why the callers below test priceValid() first.
CheckoutPreviewAmounts OrdersScreenState::previewAmounts() const {
  const std::int64_t price = selectedPeriodPrice().value_or(0);
  CheckoutPreviewInput input;
  input.walletBalance = balance_;
  input.currentExpiry = currentExpiredAt_;
  input.currentPlanId = currentPlanId_;
  input.promoDiscount = couponDiscountFor(price);
  // The stored preview is passed on only while a plan change can be previewed; otherwise a preview
  // still held in planChangePreview_ would influence the amounts.
  if (canPreviewPlanChange()) input.preview = planChangePreview_;
  input.planPrice = price;
  input.periodKey = selectedPeriod_;
  input.targetPlanId = plan_.id;
  return checkoutPreviewAmounts(input);
}

int OrdersScreenState::statusTone() const { return checkoutMessageTone(busy_, statusMessage_); }

// With no coupon applied there is nothing uncertain, so the answer is true. False means an applied
// coupon whose discount cannot be stated yet; the summary then withholds the credit, balance and
// total figures, and the button names no amount.
bool OrdersScreenState::discountKnown() const {
  return hasAppliedCoupon() ? couponDiscountKnown(validatedCoupon_) : true;
}

QVariantList OrdersScreenState::periodsView() const {
  const bool zh = chinese();
  const AppLocalizations *table = &LocalizationScope::instance().tables();
  // One flag for all cards: they are reported as disabled while the page is busy or a coupon is
  // being checked.
  const bool enabled = !busy_ && !validatingCoupon_;
  QVariantList out;
  for (const QString &key : availablePeriods()) {
    const std::optional<std::int64_t> price = plan_.priceForPeriod(key);
    const std::optional<std::int64_t> original = checkoutPeriodOriginalPrice(plan_, key);
    const std::int64_t savings = periodSavings(original, price);
    // A saving needs both prices and a difference of at least 1. The savings and badge texts are
    // filled in either way, so hasSavings is the value that says whether they mean anything.
    const bool hasSavings = savings >= 1 && original && price;
    const QString label = checkoutPeriodLabel(key, table);
    // The text falls back to a formatted 0 when the price is missing, while the "price" entry
    // stays invalid so the two cases can still be told apart.
    const QString priceText = u'¥' + Formatters::formatCurrency(price.value_or(0));
    const QString savingsText = u'¥' + Formatters::formatCurrency(savings);
    QString spoken = label + QStringLiteral(", ") + priceText;
    if (hasSavings)
      spoken += QStringLiteral(", ") + (zh ? QStringLiteral("比月付省") : QStringLiteral("Save compared with monthly")) +
                u' ' + savingsText;
    out.append(QVariantMap{
        {QStringLiteral("key"), key},
        {QStringLiteral("label"), label},
        {QStringLiteral("price"), optionalCents(price)},
        {QStringLiteral("priceText"), priceText},
        {QStringLiteral("originalPrice"), optionalCents(original)},
        {QStringLiteral("originalText"), original ? u'¥' + Formatters::formatCurrency(*original) : QString()},
        {QStringLiteral("savings"), qint64(savings)},
        {QStringLiteral("hasSavings"), hasSavings},
        {QStringLiteral("badgeText"), (zh ? QStringLiteral("省") : QStringLiteral("Save")) + u' ' + savingsText},
        {QStringLiteral("yearly"), key == QLatin1String("year_price")},
        {QStringLiteral("selected"), key == selectedPeriod_},
        {QStringLiteral("enabled"), enabled},
        {QStringLiteral("spokenLabel"), spoken},
    });
  }
  return out;
}

QVariantList OrdersScreenState::methodsView() const {
  QVariantList out;
  for (const PaymentMethod &method : methods_) {
    const CheckoutPaymentVisualKind kind = classifyCheckoutPaymentVisual(method);
    // Compared by id alone, so the selected method still matches when its other fields differ from
    // those in the list.
    const bool selected = selectedMethod_ && selectedMethod_->id == method.id;
    const std::optional<QColor> surface = checkoutPaymentSurfaceColor(kind);
    // The brand and surface colours are given for unselected methods too; "branded" limits their
    // use to the selected one that has a surface colour. A method without a surface colour carries
    // an invalid QColor.
    out.append(QVariantMap{
        {QStringLiteral("id"), qint64(method.id)},
        {QStringLiteral("name"), method.name},
        {QStringLiteral("icon"), methodIconUrl(method.icon)},
        {QStringLiteral("selected"), selected},
        {QStringLiteral("branded"), selected && surface.has_value()},
        {QStringLiteral("brandColor"), brandColor(kind)},
        {QStringLiteral("surfaceColor"), surface.value_or(QColor())},
    });
  }
  return out;
}

QVariantList OrdersScreenState::summaryRows() const {
  // Without a valid price previewAmounts() would calculate from 0, so the summary stays empty
  // instead of showing rows built on it.
  if (!priceValid()) return {};
  const bool zh = chinese();
  const CheckoutPreviewAmounts a = previewAmounts();
  const std::optional<PlanChangePreview> p = visiblePlanChange();
  const bool known = discountKnown();
  const std::optional<QString> name = couponName(validatedCoupon_);
  const QString success = QStringLiteral("success");
  QVariantList rows;
  rows << row(QStringLiteral("native-checkout-summary-plan-row"), copy("套餐名称", "Plan name"), plan_.name)
       << row(QStringLiteral("native-checkout-summary-period-row"), copy("订阅周期", "Billing cycle"),
              checkoutPeriodLabel(selectedPeriod_, &LocalizationScope::instance().tables()))
       << divider()
       << row(QStringLiteral("native-checkout-summary-price-row"), copy("套餐价格", "Plan price"), money(a.price));
  // Three outcomes: a discount of 500 with the coupon name SPRING gives "Discount (SPRING)" and
  // minus that amount; an applied coupon of unknown value gives the "Calculated at payment" text;
  // otherwise there is no discount row.
  if (a.discount >= 1) {
    const QString word = copy("优惠", "Discount");
    rows << row(QStringLiteral("native-checkout-summary-discount-row"),
                name ? word + QStringLiteral(" (") + *name + u')' : word, u'-' + money(a.discount), success);
  } else if (hasAppliedCoupon() && !known) {
    rows << row(QStringLiteral("native-checkout-summary-discount-row"), name.value_or(copy("优惠码", "Promo code")),
                copy("支付时计算", "Calculated at payment"), success);
  }
  // A surplus is enough to show the row. With creditUsed 0 and creditSurplus 300 the row shows
  // minus zero, and the note under it explains where the 300 goes.
  const bool creditRow = known && (a.creditUsed > 0 || a.creditSurplus > 0);
  if (creditRow) {
    rows << row(QStringLiteral("native-checkout-summary-credit-row"), copy("原套餐剩余折抵", "Remaining credit from your old plan"),
                u'-' + money(a.creditUsed), success);
    if (a.creditSurplus > 0) {
      rows << note(QStringLiteral("native-checkout-summary-surplus-note"),
                   zh ? QStringLiteral("多出的 %1 会存入余额").arg(money(a.creditSurplus))
                      : QStringLiteral("The extra %1 goes to your balance").arg(money(a.creditSurplus)),
                   true);
    }
  }
  if (const auto expiry = checkoutPlanChangeExpiryText(p, zh))
    rows << note(QStringLiteral("native-checkout-summary-expiry-note"), *expiry);
  if (p && p->planGb) {
    const QString gb = QString::number(*p->planGb);
    rows << note(QStringLiteral("native-checkout-summary-traffic-note"),
                 p->trafficReset ? (zh ? QStringLiteral("流量重置为 %1G").arg(gb) : QStringLiteral("Traffic resets to %1G").arg(gb))
                                 : (zh ? QStringLiteral("流量额度变为 %1G，已用流量保留").arg(gb)
                                       : QStringLiteral("Traffic allowance changes to %1G; usage is retained").arg(gb)));
  }
  // The label names the whole wallet balance and the value the part being spent: balance_ 5000
  // with balanceUsed 2000 shows 5000 in the label and minus 2000 as the value.
  if (known && a.balanceUsed > 0) {
    rows << row(QStringLiteral("native-checkout-summary-balance-row"),
                zh ? QStringLiteral("余额支付（余额 %1）").arg(money(balance_))
                   : QStringLiteral("Balance payment (%1 available)").arg(money(balance_)),
                u'-' + money(a.balanceUsed), success);
  }
  // The test is on the presence of payable, not its size, so an order fully covered by credit or
  // balance shows a zero amount. The dash is for a known discount with no payable figure.
  const QString total = known ? (a.payable ? money(*a.payable) : QStringLiteral("—"))
                              : copy("创建订单时确认", "Confirmed on creation");
  rows << divider()
       << row(QStringLiteral("native-checkout-summary-total-row"), copy("应付总额", "Total"), total,
              QStringLiteral("accent"), true);
  return rows;
}

// Empty both when the price is invalid and when nothing blocks the order, so an empty text alone
// does not mean that the order can be placed; primaryEnabled() decides that.
QString OrdersScreenState::blockedMessage() const {
  if (!priceValid()) return QString();
  const CheckoutPreviewAmounts a = previewAmounts();
  return a.blockedReason ? checkoutPlanChangeBlockedMessage(*a.blockedReason, a.availableAt, chinese()) : QString();
}

bool OrdersScreenState::primaryEnabled() const {
  // Evaluation stops at the first failing test, so the amounts are computed last and only for a
  // valid price. An unknown coupon discount does not disable the button.
  return !busy_ && !orderRef_ && !validatingCoupon_ && !working_ && !downgradeDialogOpen_ && !methods_.empty() &&
         priceValid() && !previewAmounts().blockedReason;
}

QString OrdersScreenState::primaryLabel() const {
  // An existing order is tested before busy_, so this label stays while the page is also busy; in
  // that case primaryIcon() shows the progress sign instead of the clock.
  if (orderRef_) return copy("订单待支付", "Payment pending");
  if (busy_) return copy("等待支付确认", "Waiting for payment");
  if (!priceValid()) return copy("当前套餐暂无有效支付金额", "This plan has no valid payable amount.");
  if (!discountKnown()) return copy("确认订单并继续支付", "Confirm and continue to payment");
  const CheckoutPreviewAmounts a = previewAmounts();
  // Without a payable figure the label carries no amount, matching the dash in the total row.
  if (!a.payable) return copy("去支付", "Pay");
  return copy("确认并支付", "Pay") + u' ' + money(*a.payable);
}

QString OrdersScreenState::primaryIcon() const {
  if (orderRef_) return busy_ ? QStringLiteral("progress") : QStringLiteral("clock");
  if (busy_) return QStringLiteral("progress");
  return QStringLiteral("lock");
}

}  // namespace velloran
