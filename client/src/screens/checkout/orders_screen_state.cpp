// The checkout page's state: start, loads, the promo-code rules and leaving the page. The order
// attempt lives in orders_screen_order.cpp, what the view shows in orders_screen_view.cpp.

#include "screens/checkout/orders_screen_state.h"

#include <QDebug>
#include <QTimer>

#include "l10n/localization_scope.h"
#include "models/converters.h"
#include "screens/checkout/checkout_pricing.h"
#include "services/backend/app_api_exception.h"
#include "services/backend/order_checkout_controller.h"
#include "services/backend/panel_api.h"
#include "services/backend/web_error_text.h"
#include "utils/formatters.h"
#include "widgets/navigator.h"

namespace velloran {

// Keeps the checkout page's state and reports updates through one changed signal that the view
// binds to. start() picks a period, then launches two independent coroutines: one fetches the
// payment methods, the other stores the account values and then asks for the plan-change preview
// that depends on them. The page may close while a coroutine is suspended, so each checks a
// QPointer and mounted_ after its request, and method and preview loads also compare a ticket. A
// new period or a different promo code drops the earlier verification. popWith guards leaving
// while an attempt has no order; leaveCheckout bypasses that guard once one exists.
OrdersScreenState::OrdersScreenState(Plan plan, OrdersScreenDeps deps, QObject *parent)
    : QObject(parent), plan_(std::move(plan)), deps_(std::move(deps)) {
  if (!deps_.api) deps_.api = std::make_shared<PanelApi>();
  if (!deps_.accountData) deps_.accountData = [] { return UserDataService::instance().getAccountPageData(); };
  if (!deps_.popRoute) {
    // A missing result becomes an invalid QVariant, so the receiver can tell it from an explicit
    // false.
    deps_.popRoute = [](std::optional<bool> result) {
      Navigator::instance().pop(result ? QVariant(*result) : QVariant());
    };
  }
  // Texts are built in the current language when they are read, so a locale change only has to
  // make the view read them again.
  connect(&LocalizationScope::instance(), &LocalizationScope::localeChanged, this, &OrdersScreenState::changed);
}

OrdersScreenState::~OrdersScreenState() { dispose(); }

void OrdersScreenState::start() {
  if (started_) return;
  started_ = true;
  checkoutController_ = std::make_unique<OrderCheckoutController>(deps_.api);
  // The period first: a cached account read does not suspend, and its preview asks for the
  // selected period at once.
  const QStringList periods = availablePeriods();
  // first() needs a non-empty list, which availablePeriods() guarantees through its fallback
  // entry.
  selectedPeriod_ = periods.first();
  loadMethods();
  loadCheckoutPreview();
  notify();
}

// Runs once even though both the shell and the destructor call it. Clearing mounted_ is what makes
// suspended coroutines drop their answers while the object still exists.
void OrdersScreenState::dispose() {
  if (!mounted_) return;
  mounted_ = false;
  if (checkoutController_) checkoutController_->dispose();
}

bool OrdersScreenState::chinese() const { return LocalizationScope::instance().chinese(); }

QString OrdersScreenState::copy(const char *zh, const char *en) const {
  return chinese() ? QString::fromUtf8(zh) : QString::fromUtf8(en);
}

QString OrdersScreenState::money(std::int64_t cents) const { return u'¥' + Formatters::formatCurrency(cents); }

// Rethrows the stored exception to learn its type: an AppApiException gets the text from
// webErrorText, while anything else, including a null pointer, falls back to the given wording.
// The fallbacks arrive English first, the reverse of copy().
QString OrdersScreenState::friendlyFailure(std::exception_ptr error, const char *english, const char *zh) const {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const AppApiException &) {
    return webErrorText(error, chinese(), WebErrorContext::quickAction);
  } catch (...) {
  }
  return copy(zh, english);
}

QString OrdersScreenState::planTraffic() const { return Formatters::formatBytes(plan_.transferEnable); }

// --- payment methods

void OrdersScreenState::retryMethods() { loadMethods(); }

QCoro::Task<> OrdersScreenState::loadMethods() {
  QPointer<OrdersScreenState> self(this);
  // Each load takes a new number. If a retry starts while load 1 is suspended, methodsLoad_
  // becomes 2 and the answer to load 1 is discarded, whichever arrives first.
  const quint64 ticket = ++methodsLoad_;
  methodsReady_ = false;
  methodsFailure_ = nullptr;
  notify();
  // The local copy keeps the API object alive across the suspension, even if this state object is
  // destroyed meanwhile.
  auto api = deps_.api;
  std::vector<PaymentMethod> methods;
  std::exception_ptr failure;
  try {
    const Json answer = co_await api->getPaymentMethods();
    // A missing or null "data" counts as an empty list and still ends in "ready"; any other
    // non-array value is a failure. The conditional yields a temporary whose lifetime the const
    // reference extends.
    const Json &data = answer.contains("data") ? answer["data"] : Json();
    if (!data.is_null()) {
      if (!data.is_array()) throw std::runtime_error("payment methods: expected a list");
      for (const Json &entry : data) methods.push_back(PaymentMethod::fromJson(entry));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // self must be tested first, because mounted_ and methodsLoad_ are members of an object that may
  // be gone.
  if (!self || !mounted_ || ticket != methodsLoad_) co_return;
  if (failure) {
    methodsFailure_ = failure;
  } else {
    methods_ = std::move(methods);
    methodsReady_ = true;
    // Only fills an empty choice, so a reload keeps what the user picked. The selection is a copy
    // and does not dangle when methods_ is replaced.
    if (!selectedMethod_ && !methods_.empty()) selectedMethod_ = methods_.front();
  }
  notify();
}

QString OrdersScreenState::methodsPhase() const {
  if (methodsFailure_) return QStringLiteral("failed");
  return methodsReady_ ? QStringLiteral("ready") : QStringLiteral("loading");
}

QString OrdersScreenState::methodsError() const {
  if (!methodsFailure_) return QString();
  return friendlyFailure(methodsFailure_, "Payment methods are unavailable. Check your connection and try again.",
                         "暂时无法加载支付方式，请检查网络后重试。");
}

std::optional<qint64> OrdersScreenState::selectedMethodId() const {
  return selectedMethod_ ? std::optional<qint64>(selectedMethod_->id) : std::nullopt;
}

QVariant OrdersScreenState::selectedMethodIdValue() const {
  return selectedMethod_ ? QVariant(qint64(selectedMethod_->id)) : QVariant();
}

// Ignored during an attempt; an id that is not in the loaded list leaves the selection unchanged.
void OrdersScreenState::selectMethod(qint64 methodId) {
  if (busy_) return;
  for (const PaymentMethod &m : methods_) {
    if (m.id != methodId) continue;
    selectedMethod_ = m;
    notify();
    return;
  }
}

// --- account values and the plan-change preview

QCoro::Task<> OrdersScreenState::loadCheckoutPreview() {
  QPointer<OrdersScreenState> self(this);
  auto accountData = deps_.accountData;
  std::int64_t balance = 0, planId = 0, expiredAt = 0;
  try {
    const AccountPageData data = co_await accountData();
    balance = data.user.balance;
    planId = data.user.planId;
    expiredAt = data.user.expiredAt;
    if (data.subscribe.is_object()) {
      const Json &sub = data.subscribe;
      const std::int64_t subPlan = convert::helpToInt(sub.contains("plan_id") ? sub["plan_id"] : Json());
      const std::int64_t subExpiry = convert::helpToInt(sub.contains("expired_at") ? sub["expired_at"] : Json());
      // Subscription values override the user's only when positive: with user plan 3, a
      // subscription plan of 5 gives 5, while 0 or a missing field keeps 3.
      if (subPlan > 0) planId = subPlan;
      if (subExpiry > 0) expiredAt = subExpiry;
    }
  } catch (...) {
    qDebug().noquote() << QStringLiteral("Checkout preview context unavailable: ") +
                              webErrorText(std::current_exception(), false);
    // The stored account values stay as they were and no preview is requested; the page carries on
    // without them.
    co_return;
  }
  if (!self || !mounted_) co_return;
  // A negative balance is shown as none: -250 becomes 0.
  balance_ = std::max<std::int64_t>(balance, 0);
  currentPlanId_ = planId;
  currentExpiredAt_ = expiredAt;
  notify();
  // Must follow the assignments above, since canPreviewPlanChange() decides from the stored plan
  // and expiry.
  co_await loadPlanChangeCredit();
}

bool OrdersScreenState::canPreviewPlanChange() const {
  return checkoutIsPlanChange({currentExpiredAt_, currentPlanId_, selectedPeriod_, plan_.id});
}

std::optional<PlanChangePreview> OrdersScreenState::visiblePlanChange() const {
  if (!canPreviewPlanChange() || !planChangePreview_ || !planChangePreview_->applies || planChangePreview_->blocked)
    return std::nullopt;
  return planChangePreview_;
}

QCoro::Task<> OrdersScreenState::loadPlanChangeCredit() {
  QPointer<OrdersScreenState> self(this);
  // Taken before the early returns, so a request still running for the former period goes stale
  // even when the new one is served from the cache or needs no preview.
  const quint64 ticket = ++planChangeRequestId_;
  if (!mounted_) co_return;
  planChangePreview_.reset();
  notify();
  if (!canPreviewPlanChange()) co_return;
  const std::pair<qint64, QString> asked{plan_.id, selectedPeriod_};
  if (const auto cached = planChangePreviews_.find(asked); cached != planChangePreviews_.end()) {
    planChangePreview_ = cached->second;
    notify();
    co_return;
  }
  auto api = deps_.api;
  try {
    const Json answer = co_await api->getPlanChangePreview(asked.first, asked.second);
    // Besides the ticket, the plan and period must still equal the pair asked for, so an answer is
    // never stored or shown under another selection.
    if (!self || !mounted_ || ticket != planChangeRequestId_ || !canPreviewPlanChange() ||
        std::pair<qint64, QString>{plan_.id, selectedPeriod_} != asked)
      co_return;
    const PlanChangePreview preview = PlanChangePreview::fromResponse(answer);
    planChangePreviews_[asked] = preview;
    planChangePreview_ = preview;
    notify();
  } catch (...) {
    // Nothing is cached; the next load of the pair asks again.
  }
}

// --- period

QStringList OrdersScreenState::availablePeriods() const {
  const QStringList periods = plan_.purchasablePeriods();
  return periods.isEmpty() ? QStringList{QStringLiteral("month_price")} : periods;
}

void OrdersScreenState::selectPeriod(const QString &periodKey) {
  // The period stays fixed while a promo code is being checked or an attempt runs, and a key the
  // plan does not offer is refused.
  if (busy_ || validatingCoupon_ || periodKey == selectedPeriod_ || !availablePeriods().contains(periodKey)) return;
  selectedPeriod_ = periodKey;
  // A downgrade confirmation does not carry over to another period.
  downgradeConfirmed_ = false;
  ++selectionGeneration_;
  clearCouponValidationState();  // a verified code is checked again for the new period
  notify();
  // Not awaited: the coroutine starts at once and continues on its own after its first suspension.
  loadPlanChangeCredit();
}

// --- promo code

std::optional<QString> OrdersScreenState::trimmedCouponCode() const {
  const QString code = couponText_.trimmed();
  return code.isEmpty() ? std::nullopt : std::optional<QString>(code);
}

// Needs a non-empty code, the same code as the one verified, and the stored coupon itself; an
// empty field never matches.
bool OrdersScreenState::couponAlreadyValidated(const std::optional<QString> &code) const {
  return code && validatedCouponCode_ == code && validatedCoupon_.has_value();
}

std::int64_t OrdersScreenState::couponDiscountFor(std::int64_t price) const {
  return checkoutCouponDiscount(validatedCoupon_, price);
}

// The comparison uses trimmed text: after "SAVE" is verified, "SAVE " keeps the verification and
// "SAV" drops it.
void OrdersScreenState::setCouponText(const QString &text) {
  if (text == couponText_ || !mounted_) return;
  couponText_ = text;
  // Only a verified code that still equals the trimmed text keeps its state; any other edit
  // (emptying the field after a refusal too) clears the verification and the message.
  if (!(validatedCouponCode_ && validatedCouponCode_ == trimmedCouponCode())) clearCouponValidationState();
  notify();
}

void OrdersScreenState::clearCouponValidationState() {
  // A new id no longer matches the one a running check was started with, which marks that check as
  // outdated.
  ++couponRequestId_;
  validatedCouponCode_.reset();
  validatedCoupon_.reset();
  couponMessage_.reset();
  validatingCoupon_ = false;
}

void OrdersScreenState::removeCoupon() {
  if (busy_ || validatingCoupon_) return;
  // Empty text has no trimmed code, so it cannot equal the verified one and setCouponText() clears
  // the verification as well.
  setCouponText(QString());
}

void OrdersScreenState::submitCoupon() {
  // Repeats the conditions of verifyEnabled(), because Enter in the field arrives here without
  // passing the button.
  if (!trimmedCouponCode() || validatingCoupon_ || busy_ || hasAppliedCoupon()) return;
  validateCoupon(false);
}

bool OrdersScreenState::verifyEnabled() const {
  return !validatingCoupon_ && !busy_ && trimmedCouponCode() && !hasAppliedCoupon();
}

QString OrdersScreenState::couponAppliedText() const {
  if (!hasAppliedCoupon()) return QString();
  // The dereference relies on hasAppliedCoupon(), which is false without a code.
  const QString code = *trimmedCouponCode();
  const std::int64_t d = couponDiscountFor(selectedPeriodPrice().value_or(0));
  // With no positive discount computed locally, the text confirms the code without naming an
  // amount.
  if (d < 1) {
    return chinese() ? QStringLiteral("优惠码 %1 已验证，优惠将在创建订单时计算。").arg(code)
                     : QStringLiteral("Promo code %1 verified. The server will calculate its discount.").arg(code);
  }
  // The two-argument arg() replaces both markers in one pass, so a code that itself contains "%2"
  // is not substituted again.
  return chinese() ? QStringLiteral("优惠码 %1 已生效（-%2）").arg(code, money(d))
                   : QStringLiteral("Promo code %1 verified (-%2)").arg(code, money(d));
}

// --- leaving the page

void OrdersScreenState::pop(std::optional<bool> result) {
  if (deps_.popRoute) deps_.popRoute(result);
}

void OrdersScreenState::requestPop() { popWith(std::nullopt); }

void OrdersScreenState::popWith(std::optional<bool> result) {
  if (!mounted_) return;
  // While an attempt runs and no order exists yet, only a pop that was let through passes.
  if (busy_ && !orderRef_ && !allowPop_) return handlePopAttempt(false, result);
  pop(result);
  handlePopAttempt(true, result);
}

void OrdersScreenState::handlePopAttempt(bool didPop, std::optional<bool> result) {
  if (didPop) {
    // The payment that may still run now counts the page as gone.
    if (orderRef_) leaving_ = true;
    notify();
    return;
  }
  if (!busy_) return;
  // A plain back request carries no result: the page stays and explains why. A request with a
  // result is let through below.
  if (!result) {
    statusMessage_ = copy("正在确认支付结果，请稍候。你可以隐藏窗口，确认会在后台继续。",
                          "Payment confirmation is still in progress. You can hide the window while it continues.");
    notify();
    return;
  }
  // Set before the retry, which runs popWith() again on the next event-loop turn; without it the
  // guard would refuse again and schedule another retry.
  allowPop_ = true;
  QPointer<OrdersScreenState> self(this);
  QTimer::singleShot(0, this, [self, result] {
    if (self && self->mounted_) self->popWith(result);
  });
}

void OrdersScreenState::leaveCheckout(bool toOrders) {
  if (!mounted_ || !orderRef_) return;
  // Both flags are set and announced before the route is popped, so code reacting to the pop
  // already sees them.
  leaving_ = true;
  allowPop_ = true;
  notify();
  pop(false);
  const auto then = toOrders ? deps_.onOpenOrders : deps_.onReturnHome;
  if (then) then();
}

}  // namespace velloran
