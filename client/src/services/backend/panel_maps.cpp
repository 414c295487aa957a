/*
 * Translates back-end records into the key names the rest of the client reads, as pure functions
 * from JSON to JSON. The object and list readers at the top settle how absent and wrongly typed
 * members are treated, and the record mappers build on them. Larger mappers reuse smaller ones: an
 * order maps its nested plan, and the bootstrap joins subscription and plans. Field values are
 * mostly copied with the kind they arrived in, so a consumer must still be ready for a number sent
 * as text.
 */
#include "services/backend/panel_maps.h"

#include <cmath>

#include "models/converters.h"
#include "models/record_error.h"

namespace velloran::panel {
namespace {

// One shared null, so that at() can return a reference even when there is nothing to refer to.
const Json &nullJson() {
  static const Json kNull;
  return kNull;
}

// Makes a missing key and an explicit null look the same to the mappers. The result refers into
// the object, which must outlive it.
const Json &at(const Json &object, std::string_view key) {
  const Json *v = findKey(object, key);
  return v ? *v : nullJson();
}

// The value, or the default when it is missing or null.
Json orDefault(const Json &object, std::string_view key, const Json &fallback) {
  const Json &v = at(object, key);
  return v.is_null() ? fallback : v;
}

// The message names the key and the kinds but leaves out the value, as in "data: expected object,
// got array", so record contents do not end up in error texts.
[[noreturn]] void wrongKind(std::string_view key, const char *expected, const Json &value) {
  throw RecordTypeError(std::string(key) + ": expected " + expected + ", got " + value.type_name());
}

Json mapItems(const Json &object, std::string_view key, Json (*mapper)(const Json &)) {
  Json out = Json::array();
  for (const Json &item : objectItems(object, key)) out.push_back(mapper(item));
  return out;
}

// Brings ids to one integer form before comparing, so an id sent as text can match the same id
// sent as a number.
std::int64_t truncatedId(const Json &value) { return convert::truncToInt64(toNum(value)); }

}  // namespace

// The outer level is stricter than the inner one: an answer that is null or not an object throws,
// while an object without "data" yields an empty object.
Json dataObject(const Json &answer) {
  if (!answer.is_object()) wrongKind("answer", "object", answer);
  return objectMember(answer, "data");
}

// Null and missing mean "empty", but a value of the wrong kind throws, so a changed format shows
// up instead of passing as an empty record.
Json objectMember(const Json &object, std::string_view key) {
  const Json &v = at(object, key);
  if (v.is_null()) return Json::object();
  if (!v.is_object()) wrongKind(key, "object", v);
  return v;
}

Json listMember(const Json &object, std::string_view key) {
  const Json &v = at(object, key);
  if (v.is_null()) return Json::array();
  if (!v.is_array()) wrongKind(key, "list", v);
  return v;
}

// A wrong member kind still throws through listMember; a stray entry inside a proper list is just
// skipped. For example [{...}, null, 5] yields one item.
Json objectItems(const Json &object, std::string_view key) {
  Json out = Json::array();
  for (const Json &item : listMember(object, key)) {
    if (item.is_object()) out.push_back(item);
  }
  return out;
}

// Never throws: null, booleans, objects, unreadable text and text for infinity or NaN all become
// 0. Callers therefore cannot tell a real 0 from an unusable value.
double toNum(const Json &value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) {
    const auto d = parseNumberText(QString::fromStdString(value.get<std::string>()));
    return d && std::isfinite(*d) ? *d : 0.0;
  }
  return 0.0;
}

Json mapSubscription(const Json &raw) {
  Json m = Json::object();
  m["u"] = orDefault(raw, "upload_bytes", 0);
  m["d"] = orDefault(raw, "download_bytes", 0);
  m["transfer_enable"] = orDefault(raw, "total_bytes", 0);
  m["expired_at"] = orDefault(raw, "expiry_at", 0);
  m["reset_day"] = orDefault(raw, "reset_days", 0);
  m["plan_id"] = orDefault(raw, "plan_id", 0);
  // No default: the key is always present but may be null, so "no address" stays distinct from an
  // empty one.
  m["subscribe_url"] = at(raw, "download_endpoint");
  return m;
}

Json mapAccount(const Json &raw) {
  Json m = Json::object();
  m["email"] = orDefault(raw, "email", "");
  m["transfer_enable"] = orDefault(raw, "transfer_bytes", 0);
  m["expired_at"] = orDefault(raw, "expiry_at", 0);
  m["balance"] = orDefault(raw, "balance_amount", 0);
  m["plan_id"] = orDefault(raw, "plan_id", 0);
  m["avatar_url"] = at(raw, "avatar_url");
  m["uuid"] = at(raw, "user_ref");
  return m;
}

// Switches default to 0 and the payout methods to an empty list, so an empty configuration still
// gives a usable map. Links, keys and commission levels stay null when they were not sent.
Json mapUserConfig(const Json &raw) {
  Json m = Json::object();
  m["is_telegram"] = orDefault(raw, "telegram_enabled", 0);
  m["telegram_discuss_link"] = at(raw, "telegram_discuss_link");
  m["stripe_pk"] = at(raw, "stripe_publishable_key");
  m["withdraw_methods"] = orDefault(raw, "payout_methods", Json::array());
  m["withdraw_close"] = orDefault(raw, "payout_closed", 0);
  m["currency"] = orDefault(raw, "currency_code", "CNY");
  m["currency_symbol"] = orDefault(raw, "currency_symbol", "¥");
  m["commission_distribution_enable"] = orDefault(raw, "commission_tiers_enabled", 0);
  m["commission_distribution_l1"] = at(raw, "commission_l1");
  m["commission_distribution_l2"] = at(raw, "commission_l2");
  m["commission_distribution_l3"] = at(raw, "commission_l3");
  return m;
}

// Traffic is the one converted field. 1,610,612,736 bytes (1.5 GiB) goes through 1,572,864 and
// 1,536 to 1, and one byte less than a GiB gives 0. Prices stay null when absent, so a missing
// price is not mistaken for a price of 0.
Json mapPlan(const Json &raw) {
  Json m = Json::object();
  m["id"] = orDefault(raw, "plan_id", 0);
  m["name"] = orDefault(raw, "title", "Plan");
  m["content"] = at(raw, "summary");
  // Whole GiB, truncated at every step: sub-GiB remainders are lost.
  m["transfer_enable"] = convert::truncToInt64(toNum(at(raw, "transfer_bytes"))) / 1024 / 1024 / 1024;
  m["month_price"] = at(raw, "monthly_amount");
  m["quarter_price"] = at(raw, "quarterly_amount");
  m["half_year_price"] = at(raw, "half_year_amount");
  m["year_price"] = at(raw, "yearly_amount");
  m["two_year_price"] = at(raw, "biennial_amount");
  m["three_year_price"] = at(raw, "triennial_amount");
  m["onetime_price"] = at(raw, "once_amount");
  m["reset_price"] = at(raw, "reset_amount");
  m["reset_traffic_method"] = at(raw, "reset_method");
  return m;
}

// The nested plan goes through mapPlan, so an order's plan looks like one from the plan list. Keys
// without a value are left out for the plan and the payment fields; the others are always written.
Json mapOrder(const Json &raw) {
  const Json &rawPlan = at(raw, "plan");
  const bool hasPlan = rawPlan.is_object();
  const Json plan = hasPlan ? mapPlan(rawPlan) : Json();
  Json m = Json::object();
  m["trade_no"] = orDefault(raw, "order_ref", "");
  m["status"] = orDefault(raw, "state_code", 0);
  m["period_key"] = orDefault(raw, "period_key", "");
  m["total_amount"] = orDefault(raw, "amount_total", 0);
  m["amount_payable"] = orDefault(raw, "amount_payable", 0);
  // Falls back in two steps. With no amount_balance_used and an amount_balance of 500 the result
  // is 500; an amount_balance_used of 0 is a value, not a gap, and stays 0.
  m["balance_amount"] = orDefault(raw, "amount_balance_used", orDefault(raw, "amount_balance", 0));
  // Present only when set: a pending order's "payment already started" test reads the key.
  if (!at(raw, "payment_method").is_null()) m["payment_method"] = at(raw, "payment_method");
  if (!at(raw, "payment_id").is_null()) m["payment_id"] = at(raw, "payment_id");
  m["created_at"] = orDefault(raw, "created_at", 0);
  m["updated_at"] = orDefault(raw, "updated_at", 0);
  // The nested plan takes precedence over the order's own plan_id. Reading "id" from the const
  // plan relies on mapPlan always writing that key, because the const operator does not create
  // missing ones.
  m["plan_id"] = hasPlan ? plan["id"] : orDefault(raw, "plan_id", 0);
  if (hasPlan) m["plan"] = plan;
  return m;
}

Json mapNotice(const Json &raw) {
  Json m = Json::object();
  m["id"] = orDefault(raw, "notice_id", 0);
  m["title"] = orDefault(raw, "headline", "");
  m["content"] = orDefault(raw, "body", "");
  m["created_at"] = orDefault(raw, "created_at", 0);
  m["updated_at"] = orDefault(raw, "updated_at", 0);
  return m;
}

Json mapPaymentMethod(const Json &raw) {
  Json m = Json::object();
  m["id"] = orDefault(raw, "method_id", 0);
  m["name"] = orDefault(raw, "label", "");
  m["payment"] = orDefault(raw, "provider", "");
  m["icon"] = at(raw, "icon_url");
  m["handling_fee_fixed"] = orDefault(raw, "fee_fixed", 0);
  m["handling_fee_percent"] = orDefault(raw, "fee_rate", 0);
  return m;
}

// Only the trade reference and the status text can be null; the other fields fall back to 0.
Json mapInviteRecord(const Json &raw) {
  Json m = Json::object();
  m["id"] = orDefault(raw, "record_id", 0);
  m["amount"] = orDefault(raw, "amount", 0);
  m["trade_no"] = at(raw, "trade_ref");
  m["order_amount"] = orDefault(raw, "order_amount", 0);
  m["created_at"] = orDefault(raw, "created_at", 0);
  m["status_text"] = at(raw, "status_text");
  return m;
}

Json mapInviteCode(const Json &raw) {
  Json m = Json::object();
  m["id"] = orDefault(raw, "code_id", 0);
  m["user_id"] = orDefault(raw, "owner_ref", 0);
  m["code"] = orDefault(raw, "invite_code", "");
  m["status"] = orDefault(raw, "state_code", 0);
  m["pv"] = orDefault(raw, "visit_count", 0);
  m["created_at"] = orDefault(raw, "created_at", 0);
  m["updated_at"] = orDefault(raw, "updated_at", 0);
  return m;
}

// A missing section gives its defaults or an empty list, while a section of the wrong kind throws
// and fails the whole bootstrap.
Json mapBootstrap(const Json &data) {
  const Json rawAccount = objectMember(data, "account");
  const Json rawConfig = objectMember(data, "config");
  const Json rawSubscription = objectMember(data, "subscription");
  // Mapped before the subscription is joined, because the search below reads the renamed "id" key.
  const Json plans = mapItems(data, "plans", &mapPlan);
  const Json rawNotices = objectItems(data, "notices");

  const Json account = mapAccount(rawAccount);
  Json subscription = mapSubscription(rawSubscription);
  // The subscription's plan id decides; the account's plays no part.
  const std::int64_t planId = truncatedId(subscription["plan_id"]);
  // 0 is what both mappers write for a missing id. Without this test, a subscription with no plan
  // would be joined to the first plan that came without an id.
  if (planId > 0) {
    for (const Json &plan : plans) {
      // The first match wins if an id occurs twice. With no match the subscription gets no "plan"
      // key at all, so readers must test for it.
      if (truncatedId(at(plan, "id")) == planId) {
        subscription["plan"] = plan;
        break;
      }
    }
  }
  Json notices = Json::array();
  for (const Json &n : rawNotices) notices.push_back(mapNotice(n));

  Json out = Json::object();
  out["account"] = account;
  out["config"] = mapUserConfig(rawConfig);
  out["subscription"] = std::move(subscription);
  out["plans"] = plans;
  out["notices"] = std::move(notices);
  return out;
}

Json mapInviteOverview(const Json &data) {
  const Json metrics = objectMember(data, "metrics");
  Json out = Json::object();
  out["codes"] = mapItems(data, "codes", &mapInviteCode);
  out["code_limit"] = at(data, "code_limit");
  Json stat = Json::array();
  // The order is the contract: "stat" is a bare array, so its readers can go by position alone.
  // Absent metrics still take their place as 0; with just a pending_amount of 250 the result is
  // [0, 0, 250, 0, 0]. Do not reorder or leave out entries.
  for (const char *key : {"registered_users", "settled_amount", "pending_amount", "rate_percent",
                          "withdrawable_amount"}) {
    stat.push_back(orDefault(metrics, key, 0));
  }
  out["stat"] = std::move(stat);
  return out;
}

Json mapLogin(const Json &data) {
  const Json &session = at(data, "session");
  Json out = Json::object();
  out["session_token"] = at(session, "token");
  out["expires_at"] = at(session, "expires_at");
  // Passed on under the back end's own key names, unlike the account in the bootstrap, which goes
  // through mapAccount.
  out["account"] = at(data, "account");
  return out;
}

// Code and payload keep their kinds because checkoutAndPoll chooses its branch by them. With no
// action both are null, which matches none of its branches and ends as a failed payment request.
Json mapCheckoutAction(const Json &data) {
  const Json action = objectMember(data, "action");
  Json out = Json::object();
  out["type"] = at(action, "code");
  out["data"] = at(action, "payload");
  return out;
}

}  // namespace velloran::panel
