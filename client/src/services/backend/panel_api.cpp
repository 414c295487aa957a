/*
 * Fetches panel data through AppApi and hands it on under the key names the callers expect. The
 * usual path is one client call, panel::dataObject to take out the answer's "data" object, a
 * mapper from panel_maps, and wrap() to put the result back under "data". The adapter keeps no
 * state between calls, so they may run in any order or side by side. Failures travel as exceptions
 * from the client or the mappers; nothing here catches them.
 */
#include "services/backend/panel_api.h"

#include "services/backend/panel_maps.h"

namespace velloran {
namespace {

PanelResponse wrap(Json value) {
  Json out = Json::object();
  out["data"] = std::move(value);
  return out;
}

// Entries that are not objects are dropped, so the result may be shorter than the list received. A
// missing or null list gives an empty array, while a member of another kind throws.
Json mapList(const Json &data, std::string_view key, Json (*mapper)(const Json &)) {
  Json out = Json::array();
  for (const Json &item : panel::objectItems(data, key)) out.push_back(mapper(item));
  return out;
}

// Returns a reference into the given object, or to a shared null when the key is missing. The
// object must outlive the reference, so do not pass a temporary.
const Json &valueAt(const Json &object, std::string_view key) {
  static const Json kNull;
  const Json *v = findKey(object, key);
  return v ? *v : kNull;
}

}  // namespace

// Without a client given, a default-constructed one is used.
PanelApi::PanelApi(std::optional<AppApi> appApi) : api_(appApi ? std::move(*appApi) : AppApi()) {}

// Each method copies the client first: nothing of this object is touched after a wait.

QCoro::Task<PanelResponse> PanelApi::getUserSubscribe() {
  AppApi api = api_;
  const Json answer = co_await api.getSubscriptionSummary();
  const Json data = panel::dataObject(answer);
  // A missing subscription is not an error: objectMember yields an empty object and the mapper
  // fills in its defaults, so callers still get the full set of keys.
  co_return wrap(panel::mapSubscription(panel::objectMember(data, "subscription")));
}

QCoro::Task<PanelResponse> PanelApi::getUserInfo() {
  AppApi api = api_;
  const Json answer = co_await api.getProfile();
  const Json data = panel::dataObject(answer);
  co_return wrap(panel::mapAccount(panel::objectMember(data, "account")));
}

QCoro::Task<PanelResponse> PanelApi::getWebBootstrap() {
  AppApi api = api_;
  const Json answer = co_await api.getWebBootstrap();
  const Json data = panel::dataObject(answer);
  // The whole data object goes in, because the mapper needs the subscription and the plans
  // together.
  co_return wrap(panel::mapBootstrap(data));
}

QCoro::Task<PanelResponse> PanelApi::getPlans() {
  AppApi api = api_;
  const Json answer = co_await api.getPlans();
  const Json data = panel::dataObject(answer);
  co_return wrap(mapList(data, "items", &panel::mapPlan));
}

QCoro::Task<PanelResponse> PanelApi::fetchNotice() {
  AppApi api = api_;
  const Json answer = co_await api.getNotices();
  const Json data = panel::dataObject(answer);
  co_return wrap(mapList(data, "items", &panel::mapNotice));
}

QCoro::Task<PanelResponse> PanelApi::getPaymentMethods() {
  AppApi api = api_;
  const Json answer = co_await api.getPaymentMethods();
  const Json data = panel::dataObject(answer);
  co_return wrap(mapList(data, "items", &panel::mapPaymentMethod));
}

QCoro::Task<PanelResponse> PanelApi::fetchOrders() {
  AppApi api = api_;
  const Json answer = co_await api.getOrders();
  const Json data = panel::dataObject(answer);
  co_return wrap(mapList(data, "items", &panel::mapOrder));
}

QCoro::Task<PanelResponse> PanelApi::getOrderDetail(QString orderRef) {
  AppApi api = api_;
  const Json answer = co_await api.getOrderDetail(std::move(orderRef));
  const Json data = panel::dataObject(answer);
  // Uses the same mapper as the order list, so one order and a list entry have the same keys.
  co_return wrap(panel::mapOrder(panel::objectMember(data, "order")));
}

QCoro::Task<PanelResponse> PanelApi::saveOrder(qint64 planId, QString periodKey, std::optional<QString> couponCode) {
  AppApi api = api_;
  const Json answer = co_await api.createOrder(planId, std::move(periodKey), std::move(couponCode));
  const Json data = panel::dataObject(answer);
  // The bare reference, not an object. It is null when the back end sent none, so a caller must
  // test it before using it for a checkout.
  co_return wrap(valueAt(data, "order_ref"));
}

QCoro::Task<PanelResponse> PanelApi::validateCoupon(qint64 planId, QString periodKey, QString couponCode) {
  AppApi api = api_;
  const Json answer = co_await api.validateCoupon(planId, std::move(periodKey), std::move(couponCode));
  // Handed on without renaming, so callers see the back end's own keys.
  co_return wrap(panel::dataObject(answer));
}

QCoro::Task<CheckoutAction> PanelApi::checkoutOrder(QString orderRef, qint64 paymentMethodId) {
  AppApi api = api_;
  const Json answer = co_await api.checkoutOrder(std::move(orderRef), paymentMethodId);
  const Json data = panel::dataObject(answer);
  // Not wrapped: the action has its own "type" and "data" at the top level, and a wrapper would
  // bury them one level deeper.
  co_return panel::mapCheckoutAction(data);
}

QCoro::Task<PanelResponse> PanelApi::checkOrder(QString orderRef) {
  AppApi api = api_;
  const Json answer = co_await api.getOrderStatus(std::move(orderRef));
  const Json data = panel::dataObject(answer);
  const Json &state = valueAt(data, "state_code");
  // A missing state becomes 0, which checkoutOrderState reads as open, so a poll goes on asking
  // instead of failing. Other values keep their kind, number or text, and the poll accepts both.
  co_return wrap(state.is_null() ? Json(0) : state);
}

QCoro::Task<PanelResponse> PanelApi::cancelOrder(QString orderRef) {
  AppApi api = api_;
  // The answer's content is ignored: returning at all means success, and failure arrives as an
  // exception.
  co_await api.cancelOrder(std::move(orderRef));
  co_return wrap(true);
}

QCoro::Task<Json> PanelApi::getPlanChangePreview(qint64 planId, QString periodKey) {
  AppApi api = api_;
  Json answer = co_await api.getPlanChangePreview(planId, std::move(periodKey));
  // The complete answer as received, with its outer envelope and without any check of its kind.
  co_return answer;
}

QCoro::Task<InviteFetchData> PanelApi::fetchInviteData() {
  AppApi api = api_;
  const Json answer = co_await api.getInviteOverview();
  const Json data = panel::dataObject(answer);
  // Two steps: the mapper first brings the answer into the old key layout, then the model is built
  // from that.
  co_return InviteFetchData::fromJson(panel::mapInviteOverview(data));
}

QCoro::Task<std::vector<InviteDetail>> PanelApi::fetchInviteDetails() {
  AppApi api = api_;
  const Json answer = co_await api.getInviteRecords();
  const Json data = panel::dataObject(answer);
  std::vector<InviteDetail> out;
  // Non-object entries are skipped, but one record the model rejects by throwing fails the whole
  // call.
  for (const Json &item : panel::objectItems(data, "items")) {
    out.push_back(InviteDetail::fromJson(panel::mapInviteRecord(item)));
  }
  co_return out;
}

QCoro::Task<void> PanelApi::generateInviteCode() {
  AppApi api = api_;
  co_await api.createInviteCode();
}

QCoro::Task<bool> PanelApi::redeemGiftCard(QString code) {
  AppApi api = api_;
  const Json answer = co_await api.redeemGiftCode(std::move(code));
  const Json data = panel::dataObject(answer);
  const Json &result = valueAt(data, "result");
  // An odd or missing result counts as "not redeemed" instead of throwing. Success needs a real
  // boolean true in "ok"; 1 or "true" gives false.
  if (!result.is_object()) co_return false;
  const Json &ok = valueAt(result, "ok");
  co_return ok.is_boolean() && ok.get<bool>();
}

QCoro::Task<LoginResult> PanelApi::login(QString email, QString password) {
  AppApi api = api_;
  const Json answer = co_await api.login(std::move(email), std::move(password));
  const Json data = panel::dataObject(answer);
  // Registration goes through the same mapper, so a new account's session can be handled exactly
  // like a login.
  co_return wrap(panel::mapLogin(data));
}

QCoro::Task<LoginResult> PanelApi::registerAccount(QString email, QString password, std::optional<QString> emailCode,
                                                   std::optional<QString> inviteCode) {
  AppApi api = api_;
  const Json answer = co_await api.registerAccount(std::move(email), std::move(password), std::move(emailCode), std::move(inviteCode));
  const Json data = panel::dataObject(answer);
  co_return wrap(panel::mapLogin(data));
}

QCoro::Task<PanelResponse> PanelApi::sendEmailVerify(QString email) {
  AppApi api = api_;
  co_await api.sendEmailCode(std::move(email));
  // A fixed true, there to give callers the usual response shape; the client's answer is not
  // looked at.
  co_return wrap(true);
}

QCoro::Task<PanelResponse> PanelApi::forgetPassword(QString email, QString emailCode, QString password) {
  AppApi api = api_;
  co_await api.resetPassword(std::move(email), std::move(emailCode), std::move(password));
  co_return wrap(true);
}

}  // namespace velloran
