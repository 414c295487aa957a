// The checkout's order attempt: the promo-code check, the downgrade question, the order, the
// hand-over to payment, and what an existing unpaid order offers.

#include <QDebug>
#include <algorithm>

#include "l10n/generated/app_localizations.h"
#include "l10n/localization_scope.h"
#include "models/converters.h"
#include "screens/checkout/checkout_pricing.h"
#include "screens/checkout/orders_screen_state.h"
#include "services/backend/app_api_exception.h"
#include "services/backend/order_checkout_controller.h"
#include "services/backend/panel_api.h"
#include "services/backend/web_error_text.h"
#include "utils/clock.h"
#include "utils/pending_order_balance.h"
#include "widgets/dialog_presenter.h"
#include "widgets/qml_url.h"

namespace velloran {
namespace {

const AppLocalizations &texts() { return LocalizationScope::instance().tables(); }

// An order reference or a trade number: text as it is, a number in its decimal form, anything
// else (null included) nothing.
QString referenceText(const Json &value) {
  if (value.is_string() || value.is_number()) return convert::textForm(value);
  return QString();
}

// A missing key or a non-object gives a shared null, so lookups can be chained without checks.
// Otherwise the result refers into map, which must outlive it; callers therefore keep the answer
// in a local.
const Json &member(const Json &map, const char *key) {
  static const Json none;
  if (!map.is_object()) return none;
  const auto it = map.find(key);
  return it == map.end() ? none : *it;
}

// Rethrowing is the way to get at the type inside an exception_ptr. A null pointer or another
// exception type gives none, which compares unequal to every code.
std::optional<QString> apiCode(const std::exception_ptr &error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const AppApiException &e) {
    return e.code;
  } catch (...) {
  }
  return std::nullopt;
}

// The checkout flow's view of this page: shown while the page state lives and is mounted.
class PageContext final : public CheckoutContext {
 public:
  explicit PageContext(OrdersScreenState *page) : CheckoutContext(page), page_(page) {}
  bool mounted() const override { return page_ && page_->mounted(); }

 private:
  // Becomes null when the page is destroyed, so mounted() can still be asked by a payment that
  // outlives the page.
  QPointer<OrdersScreenState> page_;
};

}  // namespace

QString OrdersScreenState::couponInvalidMessage() const {
  return copy("优惠码不可用，或不适用于当前套餐/周期。",
              "This promo code is unavailable or does not apply to the selected plan/period.");
}

// An answer counts only if no newer check has begun and plan, period and typed code are still
// those it was sent for. Without this, a slow answer could verify a code for another selection.
bool OrdersScreenState::isCurrentCouponRequest(const QString &code, const QString &periodKey, qint64 planId,
                                               quint64 request) const {
  return mounted_ && request == couponRequestId_ && planId == plan_.id && periodKey == selectedPeriod_ &&
         trimmedCouponCode() == code;
}

// Returns true at once when there is no code or it is already verified, and false when the code is
// refused, the call fails or the answer has become stale. With quiet set, the previous coupon
// message stays up while the check runs.
QCoro::Task<bool> OrdersScreenState::validateCoupon(bool quiet) {
  QPointer<OrdersScreenState> self(this);
  const std::optional<QString> code = trimmedCouponCode();
  if (!code || couponAlreadyValidated(code)) co_return true;
  const qint64 planId = plan_.id;
  const QString periodKey = selectedPeriod_;
  // Taking a new number makes every earlier check still under way stale.
  const quint64 request = ++couponRequestId_;
  if (mounted_) {
    validatingCoupon_ = true;
    if (!quiet) couponMessage_.reset();
    notify();
  }
  auto api = deps_.api;
  bool accepted = false;
  std::exception_ptr failure;
  Json answer;
  try {
    answer = co_await api->validateCoupon(planId, periodKey, *code);
  } catch (...) {
    failure = std::current_exception();
  }
  // The page can be destroyed during the wait, so no member may be touched before this test. The
  // same test follows the other waits here that go on to use members.
  if (!self) co_return false;
  if (isCurrentCouponRequest(*code, periodKey, planId, request)) {
    if (failure) {
      validatedCouponCode_.reset();
      validatedCoupon_.reset();
      // Only the server's own refusal is reported as an invalid code; other failures say that the
      // check could not be made.
      couponMessage_ = apiCode(failure) == QStringLiteral("commerce.coupon_invalid")
                           ? couponInvalidMessage()
                           : friendlyFailure(failure, "The promo code could not be verified. Try again shortly.",
                                             "暂时无法验证优惠码，请稍后重试。");
    } else {
      const Json &raw = member(answer, "data");
      const Json data = raw.is_object() ? raw : Json::object();
      const Json &valid = member(data, "valid");
      // Only an explicit boolean false refuses the code; an answer without the field is accepted.
      if (valid.is_boolean() && !valid.get<bool>()) {
        validatedCouponCode_.reset();
        validatedCoupon_.reset();
        couponMessage_ = couponInvalidMessage();
      } else {
        validatedCouponCode_ = code;
        validatedCoupon_ = checkoutCouponPayload(data);
        accepted = true;
      }
    }
  }
  // Only the check still current ends the busy mark (a reset has cleared it already).
  if (mounted_ && request == couponRequestId_) validatingCoupon_ = false;
  notify();
  co_return accepted;
}

// Starts the attempt without waiting for it. The page is passed as a parameter because parameters
// are copied into the coroutine frame, whereas captures would die with the temporary lambda.
// Nothing awaits the result, so a leftover exception is logged here.
void OrdersScreenState::createOrder() {
  QPointer<OrdersScreenState> self(this);
  [](QPointer<OrdersScreenState> page) -> QCoro::Task<> {
    try {
      if (page) co_await page->runOrderAttempt();
    } catch (...) {
      qWarning().noquote() << QStringLiteral("[Checkout] Order attempt failed: ") +
                                  webErrorText(std::current_exception(), false);
    }
  }(self);
}

QCoro::Task<> OrdersScreenState::runOrderAttempt() {
  QPointer<OrdersScreenState> self(this);
  // Keeps attempts from overlapping. The dialog flag covers the time of the downgrade question,
  // when busy_ is not yet set.
  if (busy_ || validatingCoupon_ || downgradeDialogOpen_) co_return;
  const bool go = co_await confirmDowngrade();
  if (!go || !self || !mounted_) co_return;
  if (selectedPeriodPrice().value_or(0) < 1) {
    statusMessage_ = copy("当前套餐暂无有效支付金额", "This plan has no valid payable amount.");
    notify();
    co_return;
  }
  // The code as it stands now serves the whole attempt.
  const std::optional<QString> code = trimmedCouponCode();
  // busy_ lasts for the whole attempt, payment included; working_ can also be switched by the
  // payment flow and by a cancellation.
  busy_ = true;
  working_ = true;
  statusMessage_.reset();
  orderRef_.reset();
  leaving_ = false;
  notify();
  auto api = deps_.api;

  std::exception_ptr failure;
  try {
    bool proceed = true;
    // An unverified code is checked first, and a refusal ends the attempt before any order is
    // saved.
    if (code && !couponAlreadyValidated(code)) proceed = co_await validateCoupon(true);
    if (proceed && self) {
      const PanelResponse answer = co_await api->saveOrder(plan_.id, selectedPeriod_, code);
      // The reference may arrive as text or as a number; anything else leaves it empty and is
      // reported as a failed creation.
      const QString ref = referenceText(member(answer, "data"));
      if (self && !ref.isEmpty()) {
        if (mounted_) {
          orderRef_ = ref;
          statusMessage_ = copy("订单已创建。若暂不支付，可返回主页后在订单管理中继续。",
                                "Order created. You can return home and continue later from Orders.");
          notify();
        }
        // Awaited inside the try, so an exception from the payment flow takes the same path as one
        // from saving the order.
        co_await performCheckout(ref, selectedMethodId());
      } else if (self && mounted_) {
        statusMessage_ = texts().orderCreationFailed();
        notify();
      }
    }
  } catch (...) {
    // co_await is not allowed inside a catch handler, so the exception is kept and handled below,
    // where the conflict path has to wait for the server and a dialog.
    failure = std::current_exception();
  }
  // A second try, because an exception from the handling itself would otherwise skip the cleanup
  // below and leave busy_ set.
  try {
    if (failure && self) {
      const std::optional<QString> errorCode = apiCode(failure);
      if (errorCode == QStringLiteral("commerce.pending_order_exists")) {
        co_await handlePendingOrderConflict(code, selectedPeriod_);
      } else if (mounted_) {
        statusMessage_ = errorCode == QStringLiteral("commerce.coupon_invalid")
                             ? couponInvalidMessage()  // the banner; the verified code stays verified
                             : friendlyFailure(failure, "The order could not be created. Try again shortly.",
                                               "暂时无法创建订单，请稍后重试。");
        notify();
      }
    }
  } catch (...) {
  }
  // Every way out ends the attempt.
  if (!self) co_return;
  if (mounted_) {
    busy_ = false;
    working_ = false;
    notify();
  }
  // Set when the user chose to reorder and the old order was cancelled. The new attempt has to
  // wait until busy_ is cleared, since runOrderAttempt returns at once while it is set. The flag
  // is reset first so that the request is served once.
  if (reorderPending_) {
    reorderPending_ = false;
    if (mounted_) createOrder();
  }
}

// Asks only when the visible plan change is marked smaller and has not been confirmed yet; in all
// other cases it returns true without a dialog.
QCoro::Task<bool> OrdersScreenState::confirmDowngrade() {
  QPointer<OrdersScreenState> self(this);
  const std::optional<PlanChangePreview> change = visiblePlanChange();
  if (downgradeConfirmed_ || !change || !change->smaller) co_return true;
  // Remembered so that a yes given for one selection is not applied to another one made while the
  // dialog was open.
  const quint64 generation = selectionGeneration_;
  downgradeDialogOpen_ = true;
  notify();
  const bool zh = chinese();
  const QString planGb = change->planGb ? QString::number(*change->planGb) : QStringLiteral("?");
  const QString currentGb = change->currentPlanGb ? QString::number(*change->currentPlanGb) : QStringLiteral("?");
  ActionDialogOptions options;
  options.icon = QStringLiteral("dataUsage");
  options.title = zh ? QStringLiteral("换到流量更少的套餐？") : QStringLiteral("Switch to a plan with less traffic?");
  options.message = zh ? QStringLiteral("新套餐每月 %1G，比现在的 %2G 少。当前套餐到期后再换更划算。").arg(planGb, currentGb)
                       : QStringLiteral("The new plan has %1G per month, less than your current %2G. Switching after "
                                        "your current plan expires is better value.")
                             .arg(planGb, currentGb);
  options.primaryLabel = zh ? QStringLiteral("再想想") : QStringLiteral("Think again");
  options.secondaryLabel = zh ? QStringLiteral("仍然更换") : QStringLiteral("Switch anyway");
  std::optional<QString> answer;
  std::exception_ptr failure;
  try {
    answer = co_await DialogPresenter::instance().showActionDialog(options);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return false;
  downgradeDialogOpen_ = false;
  // The secondary button is the one that switches; the primary one means to reconsider. A dialog
  // closed without an answer gives an empty optional, which is unequal to the text and so counts
  // as no.
  const bool accepted = !failure && mounted_ && generation == selectionGeneration_ && answer == QStringLiteral("secondary");
  // Kept so that a later attempt does not ask again.
  if (accepted) downgradeConfirmed_ = true;
  notify();
  // Rethrown only after the dialog flag is cleared, since a flag left set would block later
  // attempts. runOrderAttempt awaits this outside its try blocks, so the exception ends up in the
  // log of createOrder.
  if (failure) std::rethrow_exception(failure);
  co_return accepted;
}

// Hands an existing order to the payment controller; without a controller it does nothing. The
// arguments are taken by value because the coroutine can be suspended for as long as the payment
// runs.
QCoro::Task<> OrdersScreenState::performCheckout(QString orderRef, std::optional<qint64> methodId) {
  QPointer<OrdersScreenState> self(this);
  if (!checkoutController_) co_return;
  // Named locals: the controller keeps copies while the payment runs.
  auto context = std::make_shared<PageContext>(this);
  // The callbacks capture the guarded pointer by value, so they may be called after the page is
  // gone. Once the page is unmounted or leaving_, they change nothing.
  OrderCheckoutController::IsMounted isMounted = [self] { return self && self->mounted_ && !self->leaving_; };
  OrderCheckoutController::SetBusy setBusy = [self](bool busy) {
    if (!self || !self->mounted_ || self->leaving_) return;
    // A controller that reports it is done does not end the mark while an attempt is running:
    // busy_ true with busy false still gives true.
    self->working_ = self->busy_ || busy;
    self->notify();
  };
  OrderCheckoutController::SetStatus setStatus = [self](QString text) {
    if (!self || !self->mounted_ || self->leaving_) return;
    self->statusMessage_ = text;
    self->notify();
  };
  OrderCheckoutController::OnSuccess onSuccess = deps_.onPaid;
  CheckoutOptions options;
  options.popCheckoutOnSuccess = true;
  options.successPlan = plan_;
  const QString periodKey = selectedPeriod_;
  co_await checkoutController_->checkoutAndPoll(context, isMounted, methodId, setBusy, setStatus, onSuccess, periodKey,
                                                orderRef, options);
}

// Finds the newest unpaid order and decides what the dialog may offer: reorder if the order
// matches this purchase but leaves balance unused, continue if it matches otherwise, and neither
// if it does not match.
QCoro::Task<> OrdersScreenState::handlePendingOrderConflict(std::optional<QString> code, QString periodKey) {
  QPointer<OrdersScreenState> self(this);
  try {
    const std::optional<Json> latest = co_await latestPendingOrder();
    if (!self || !mounted_) co_return;
    const QString tradeNo = latest ? referenceText(member(*latest, "trade_no")).trimmed() : QString();
    // latestPendingOrder passes over orders without a trade number, so an empty one here means
    // that none was found and there is nothing to open a dialog for.
    if (tradeNo.isEmpty()) {
      statusMessage_ = copy("检测到已有待支付订单，请先继续支付或取消旧订单后再购买。",
                            "A pending order already exists. Please continue or cancel it before buying again.");
      notify();
      co_return;
    }
    const std::optional<Json> detail = co_await recoverablePendingOrder(*latest, code, periodKey);
    if (!self || !mounted_) co_return;
    // Continuing such an order would leave the balance unused, so the dialog offers to reorder
    // instead and warns if a payment was already started.
    if (detail && PendingOrderBalance::unused(balance_, *detail)) {
      QString message = texts().pendingOrderUnusedBalance();
      if (PendingOrderBalance::paymentStarted(*detail)) message += u' ' + texts().pendingOrderPaymentStarted();
      co_await showUnpaidOrderDialog(tradeNo, false, message, true);
      co_return;
    }
    std::optional<QString> message;
    // Without a matching order the text gives the reason: a possible mismatch of coupon or amount
    // when a code was entered, otherwise the risk of paying for the wrong plan.
    if (!detail) {
      message = code ? copy("检测到已有待支付订单。为避免优惠码或金额不一致，请先取消旧订单后再重新购买。",
                            "A pending order already exists. Cancel it before buying again so the coupon and amount "
                            "stay correct.")
                     : copy("检测到已有待支付订单。为避免付错套餐，请先取消旧订单后再重新购买。",
                            "A pending order already exists. Cancel it before buying again to avoid paying for the "
                            "wrong plan.");
    }
    co_await showUnpaidOrderDialog(tradeNo, detail.has_value(), message, false);
    co_return;
  } catch (...) {
  }
  // Reached only after an exception, because each path through the try returns. The user then
  // still learns about the unpaid order.
  if (self && mounted_) {
    statusMessage_ = copy("检测到已有待支付订单，请先继续支付或取消旧订单后再购买。",
                          "A pending order already exists. Please continue or cancel it before buying again.");
    notify();
  }
}

QCoro::Task<std::optional<Json>> OrdersScreenState::latestPendingOrder() {
  auto api = deps_.api;
  const Json answer = co_await api->fetchOrders();
  const Json &list = member(answer, "data");
  std::vector<Json> pending;
  if (list.is_array()) {
    for (const Json &order : list) {
      if (!order.is_object()) continue;
      if (convert::helpToInt(member(order, "status")) != 0) continue;
      if (referenceText(member(order, "trade_no")).trimmed().isEmpty()) continue;
      pending.push_back(order);
    }
  }
  // Newest first; the stable sort keeps the server's order for equal creation times.
  std::stable_sort(pending.begin(), pending.end(), [](const Json &a, const Json &b) {
    return convert::helpToInt(member(a, "created_at")) > convert::helpToInt(member(b, "created_at"));
  });
  if (pending.empty()) co_return std::nullopt;
  co_return pending.front();
}

bool OrdersScreenState::isRecentPendingOrder(const Json &order) const {
  const std::int64_t created = convert::helpToInt(member(order, "created_at"));
  if (created < 1) return false;
  const std::int64_t now = Clock::instance().nowMs() / 1000;
  // The window is 1800 seconds and includes its edge: at now = 10000, an order created at 8200 is
  // recent and one at 8199 is not. A missing creation time was ruled out above.
  return created >= now - 1800;
}

QCoro::Task<std::optional<Json>> OrdersScreenState::recoverablePendingOrder(Json order, std::optional<QString> code,
                                                                            QString periodKey) {
  const QString tradeNo = referenceText(member(order, "trade_no")).trimmed();
  // With a promo code, an old order or no trade number the answer is none, without asking the
  // server.
  if (code || !isRecentPendingOrder(order) || tradeNo.isEmpty()) co_return std::nullopt;
  auto api = deps_.api;
  // Read before the wait, so the detail is compared with the plan selected when the request was
  // sent.
  const qint64 planId = plan_.id;
  const Json answer = co_await api->getOrderDetail(tradeNo);
  const Json &raw = member(answer, "data");
  const Json detail = raw.is_object() ? raw : Json::object();
  const Json &plan = member(detail, "plan");
  // The id inside a nested plan object takes precedence; plan_id serves when there is no such
  // object.
  const std::int64_t detailPlan = convert::helpToInt(plan.is_object() ? member(plan, "id") : member(detail, "plan_id"));
  const Json &period = member(detail, "period_key");
  // The status is checked again because the order may have been paid or cancelled since the list
  // was fetched. Period and plan must match as well, or continuing would pay for something else.
  if (convert::helpToInt(member(detail, "status")) != 0 || period.is_null() || convert::textForm(period) != periodKey ||
      detailPlan != planId)
    co_return std::nullopt;
  co_return detail;
}

QCoro::Task<> OrdersScreenState::showUnpaidOrderDialog(QString orderRef, bool continuable, std::optional<QString> message,
                                                       bool reorder) {
  QPointer<OrdersScreenState> self(this);
  QVariantMap properties{{QStringLiteral("orderRef"), orderRef},
                         {QStringLiteral("continuable"), continuable},
                         {QStringLiteral("reorder"), reorder}};
  // The key is left out when there is no message, so the dialog keeps its own value for it.
  if (message) properties.insert(QStringLiteral("message"), *message);
  const std::optional<QVariant> answer = co_await DialogPresenter::instance().showDialog(
      velloranQmlUrl(QStringLiteral("screens/checkout/UnpaidOrderDialog.qml")), properties);
  if (!self || !mounted_) co_return;
  const QString result = answer ? answer->toString() : QString();
  if (result == QLatin1String("reorder")) {
    // Only a successful cancellation requests the new order. It is not started here because the
    // current attempt still holds busy_; runOrderAttempt picks up the flag at its end.
    if (co_await cancelOrder(orderRef) && self) reorderPending_ = true;
  } else if (result == QLatin1String("cancel")) {
    co_await cancelOrder(orderRef);
  } else if (result == QLatin1String("continue")) {
    orderRef_ = orderRef;
    notify();
    co_await performCheckout(orderRef, selectedMethodId());
  } else if (result == QLatin1String("orders")) {
    popWith(false);
    if (deps_.onOpenOrders) deps_.onOpenOrders();
  }
}

// Returns true only if the server call succeeded and the page is still mounted, so a reorder never
// follows a failed cancellation.
QCoro::Task<bool> OrdersScreenState::cancelOrder(QString orderRef) {
  QPointer<OrdersScreenState> self(this);
  if (!mounted_) co_return false;
  working_ = true;
  statusMessage_ = texts().cancelingOrder();
  notify();
  auto api = deps_.api;
  std::exception_ptr failure;
  try {
    co_await api->cancelOrder(orderRef);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self || !mounted_) co_return false;
  statusMessage_ = failure ? friendlyFailure(failure, "The order could not be cancelled. Try again shortly.",
                                             "暂时无法取消订单，请稍后重试。")
                           : texts().orderCanceledBuyAgain();
  // Falls back to busy_ instead of false, because the surrounding attempt may still be running and
  // ends the mark itself.
  working_ = busy_;
  notify();
  co_return !failure;
}

}  // namespace velloran
