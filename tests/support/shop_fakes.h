/*
 * Stands in for the back end, the navigation and the data that a checkout reads, without network
 * or storage. A test fills the public fields, starts a call, and may hold it at a gate while it
 * inspects or changes state. Calls note their arguments before they wait or fail, so even a
 * suspended or failed call shows up in the records. Gates are used up by one call, whereas a
 * stored error keeps being thrown until the test clears it.
 */
#pragma once

// A checkout's back end for the page tests and the gallery: a PanelApi whose answers,
// failures and gates a test sets per call, with a log of the calls that change something.

#include <QStringList>
#include <deque>
#include <map>
#include <variant>

#include "json_fixture.h"
#include "models/plan.h"
#include "services/backend/app_api_exception.h"
#include "services/backend/order_checkout_controller.h"
#include "services/backend/panel_api.h"
#include "services/backend/user_data_service.h"
#include "utils/async.h"

namespace velloran::test::shop {

using Gate = std::shared_ptr<Completion<bool>>;
// A call that awaits this completion stays suspended until the test completes it. A null Gate
// means no waiting at all.
inline Gate gate() { return std::make_shared<Completion<bool>>(); }
inline std::exception_ptr apiError(const char *code, int status = 422) {
  // Kept as an exception_ptr so that a fake can rethrow it later with its type intact, and the
  // caller can catch AppApiException.
  return std::make_exception_ptr(AppApiException(status, QStringLiteral("refused"), QString::fromLatin1(code)));
}

inline constexpr qint64 kNow = 1'700'000'000;  // the ManualClock's start, in seconds

// The back end of one checkout page: answers, failures and gates per call, and a log of the
// calls that change something.
class FakeShop final : public PanelApi {
 public:
  Json methods = parsed(R"([{"id": 1, "name": "Alipay", "payment": "alipay", "icon": null},
                       {"id": 2, "name": "Card", "payment": "stripe", "icon": "https://cdn.example.test/card.png"}])");
  std::exception_ptr methodsError;
  int methodsCalls = 0;

  std::map<QString, Json> previews;  // by period; absent: not applying
  // Several previews can be in flight at once: with two gates queued, the first two calls wait on
  // one each and the third runs straight through. Completing the second gate first makes the
  // answers arrive out of order.
  std::deque<Gate> previewGates;     // taken by the next preview calls, in order
  QStringList previewCalls;          // "plan period"

  Json couponData = parsed(R"({"valid": true, "coupon": {"type": 2, "value": 10, "name": "Save 10%"}})");
  std::exception_ptr couponError;
  Gate couponGate;
  QStringList couponCalls;  // "plan period code"

  // Each call takes one entry. With an error followed by "VO-2", the first order throws, the
  // second returns "VO-2" and the third falls back to the default.
  std::deque<std::variant<Json, std::exception_ptr>> orderAnswers;  // then "VO-NEW"
  Gate orderGate;
  Json orderList = Json::array();
  std::exception_ptr listError;
  std::map<QString, Json> details;
  std::exception_ptr cancelError;
  Json checkState = 2;  // a payment poll ends at once: the order was cancelled
  bool redeemOk = true;
  std::exception_ptr redeemError, profileError;
  Gate redeemGate;
  QStringList redeemCalls;
  // Also notes the reads of orders, details and the profile, so a test can check their order
  // relative to payments and cancellations. Previews, coupon checks and payment polls are not
  // written here.
  QStringList log;

  QCoro::Task<PanelResponse> getPaymentMethods() override {
    ++methodsCalls;
    if (methodsError) std::rethrow_exception(methodsError);
    co_return Json{{"data", methods}};
  }
  QCoro::Task<Json> getPlanChangePreview(qint64 planId, QString period) override {
    previewCalls << QStringLiteral("%1 %2").arg(planId).arg(period);
    if (!previewGates.empty()) {
      Gate g = previewGates.front();
      // Removed before the wait, so a call that starts while this one is suspended gets the next
      // gate and not the same one.
      previewGates.pop_front();
      co_await *g;
    }
    // Looked up only after the gate, so the test can still change the answer while the call waits.
    const auto it = previews.find(period);
    co_return Json{{"data", it == previews.end() ? parsed(R"({"applies": false})") : it->second}};
  }
  QCoro::Task<PanelResponse> validateCoupon(qint64 planId, QString period, QString code) override {
    couponCalls << QStringLiteral("%1 %2 %3").arg(planId).arg(period, code);
    // The exchange clears the field before suspending, so a later validation is not held by the
    // same gate. The error and the data are read afterwards and may be set during the wait.
    if (auto g = std::exchange(couponGate, nullptr)) co_await *g;
    if (couponError) std::rethrow_exception(couponError);
    co_return Json{{"data", couponData}};
  }
  QCoro::Task<PanelResponse> saveOrder(qint64 planId, QString period, std::optional<QString> code) override {
    // The two-argument arg() fills both places in one pass, so a percent sign inside the period is
    // not taken for a marker when the code is inserted. An order without a coupon is logged with
    // "-", as in "order 2 month_price -".
    log << QStringLiteral("order %1 %2 %3").arg(planId).arg(period, code.value_or("-"));
    if (auto g = std::exchange(orderGate, nullptr)) co_await *g;
    if (orderAnswers.empty()) co_return Json{{"data", "VO-NEW"}};
    // The answer is taken after the gate, not at the start of the call. If a held order is
    // overtaken by a second one, the second takes the front entry.
    auto answer = orderAnswers.front();
    // Popped before the rethrow, so a failure is used up as well and a retry moves on to the next
    // entry.
    orderAnswers.pop_front();
    if (auto *e = std::get_if<std::exception_ptr>(&answer)) std::rethrow_exception(*e);
    co_return Json{{"data", std::get<Json>(answer)}};
  }
  QCoro::Task<PanelResponse> fetchOrders() override {
    log << QStringLiteral("orders");
    if (listError) std::rethrow_exception(listError);
    co_return Json{{"data", orderList}};
  }
  QCoro::Task<PanelResponse> getOrderDetail(QString ref) override {
    log << QStringLiteral("detail ") + ref;
    // An unknown reference answers with null data, not with an error. The count() check also keeps
    // operator[] from adding an entry to the map.
    co_return Json{{"data", details.count(ref) ? details[ref] : Json()}};
  }
  QCoro::Task<PanelResponse> cancelOrder(QString ref) override {
    log << QStringLiteral("cancel ") + ref;
    if (cancelError) std::rethrow_exception(cancelError);
    co_return Json{{"data", true}};
  }
  QCoro::Task<CheckoutAction> checkoutOrder(QString ref, qint64 method) override {
    log << QStringLiteral("pay %1 %2").arg(ref).arg(method);
    co_return parsed(R"({"type": -1, "data": null})");
  }
  QCoro::Task<PanelResponse> checkOrder(QString) override { co_return Json{{"data", checkState}}; }
  QCoro::Task<bool> redeemGiftCard(QString code) override {
    redeemCalls << code;
    log << QStringLiteral("redeem");
    if (auto g = std::exchange(redeemGate, nullptr)) co_await *g;
    // A stored error wins over redeemOk; false from redeemOk is a refusal without an exception.
    if (redeemError) std::rethrow_exception(redeemError);
    co_return redeemOk;
  }
  QCoro::Task<PanelResponse> getUserInfo() override {
    log << QStringLiteral("profile");
    if (profileError) std::rethrow_exception(profileError);
    co_return parsed(R"({"data": {"email": "demo@velloran.test", "balance": 3350}})");
  }
};

// The success page and the closing of the paying page, as the app binds them.
class RecordingNavigation final : public CheckoutNavigation {
 public:
  QStringList log;
  QCoro::Task<std::optional<bool>> showSuccess(Plan plan, QString period, QString ref) override {
    log << QStringLiteral("success %1 %2 %3").arg(plan.id).arg(period, ref);
    co_return true;
  }
  void closeCaller(bool result) override { log << QStringLiteral("close %1").arg(result); }
};

inline Plan plan(qint64 id = 2) {
  Plan p;
  p.id = id;
  p.name = QStringLiteral("Pro");
  // 300 × 2^30 = 322,122,547,200 bytes. The LL suffix matters because the shift would overflow a
  // 32-bit int.
  p.transferEnable = 300LL << 30;
  p.monthPrice = 3000;
  p.quarterPrice = 8000;
  p.yearPrice = 30000;
  return p;
}

inline AccountPageData account(std::int64_t balance, std::int64_t planId, std::int64_t expiry, Json subscribe = Json::object()) {
  AccountPageData data;
  data.user.balance = balance;
  data.user.planId = planId;
  data.user.expiredAt = expiry;
  data.subscribe = std::move(subscribe);
  return data;
}


}  // namespace velloran::test::shop
