// Handlers for routes whose answer depends on state or on the request. Add a handler here
// and name it in routes.json; plain answers need only a fixture file.
#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>

#include "backend.h"

namespace velloran::testbackend {
namespace {

// A missing key and a value that is not text both give an empty string, so handlers can compare
// the result without checking types first.
QString text(const Json &body, const char *key) {
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Starts from the inner "account" object, so the password and token stored beside it stay out of
// answers.
Json accountView(const Json &account) {
  Json view = account.value("account", Json::object());
  view["email"] = account.value("email", "");
  return view;
}

Reply sessionAnswer(Backend &b, const Json &account) {
  const QString email = QString::fromStdString(account.value("email", ""));
  const QString token = b.issueToken(email);
  // Thirty days ahead, reported to the client alone: the sessions map keeps no expiry, and the
  // token works until it is discarded or the state is reset.
  const qint64 expires = QDateTime::currentSecsSinceEpoch() + 30 * 24 * 3600;
  return Reply::json({{"data", {{"session", {{"token", token.toStdString()}, {"expires_at", expires}}},
                                {"account", accountView(account)}}}});
}

Json *findOrder(Backend &b, const QString &ref) { return b.findOrder(ref); }

// The catalogue's price field of each period key.
const char *priceField(const std::string &periodKey) {
  // Requests and the catalogue name periods differently, so "two_year_price" has to be looked up
  // as "biennial_amount". An unknown key gives null, which periodPrice turns into 0.
  static const std::map<std::string, const char *> fields = {
      {"month_price", "monthly_amount"},   {"quarter_price", "quarterly_amount"}, {"half_year_price", "half_year_amount"},
      {"year_price", "yearly_amount"},     {"two_year_price", "biennial_amount"}, {"three_year_price", "triennial_amount"},
      {"onetime_price", "once_amount"},    {"reset_price", "reset_amount"}};
  const auto it = fields.find(periodKey);
  return it == fields.end() ? nullptr : it->second;
}

// The result points into catalog, so the caller must keep that document in a variable for as long
// as it uses the plan.
const Json *catalogPlan(const Json &catalog, const Json &planId) {
  for (const Json &p : catalog["data"]["items"])
    if (p.value("plan_id", Json()) == planId) return &p;
  return nullptr;
}

// The plan's price for a period; 0 when the plan is not sold for it.
qint64 periodPrice(const Json &plan, const std::string &periodKey) {
  const char *field = priceField(periodKey);
  if (!field) return 0;
  const auto it = plan.find(field);
  // A null, text or fractional price counts as not sold, like a missing one.
  return it != plan.end() && it->is_number_integer() ? it->get<qint64>() : 0;
}

// A deposit's bonus: that of the highest threshold of wallet.json not above the amount.
qint64 depositBonus(const Backend &b, qint64 amount) {
  const Json wallet = b.fixtureJson(QStringLiteral("wallet.json"));
  // reached starts below zero so that a threshold of 0 can count. Rows may stand in any order:
  // with 20000 → 1500 and 10000 → 500, an amount of 15000 skips the first and gets 500.
  qint64 bonus = 0, reached = -1;
  for (const Json &t : wallet.value("data", Json::object()).value("bonus_thresholds", Json::array())) {
    const qint64 at = t.value("amount", qint64(0));
    if (at <= amount && at > reached) {
      reached = at;
      bonus = t.value("bonus", qint64(0));
    }
  }
  return bonus;
}

// A promo code of commerce_coupons.json that applies to the period (codes are trimmed).
std::optional<Json> findCoupon(const Json &table, const QString &code, const std::string &periodKey) {
  const Json coupons = table.value("coupons", Json::array());
  for (const Json &c : coupons) {
    // Just the typed code is trimmed; letter case has to match the fixture.
    if (QString::fromStdString(c.value("code", "")) != code.trimmed()) continue;
    if (c.contains("periods")) {
      const Json &periods = c["periods"];
      // A period outside the list ends the search, so a later row with the same code is not tried.
      // A coupon without "periods" applies to any period.
      if (std::find(periods.begin(), periods.end(), Json(periodKey)) == periods.end()) return std::nullopt;
    }
    // Returns a copy, so callers may pass a table that is gone after the call.
    return c;
  }
  return std::nullopt;
}

// What a code takes off a price: fixed (type 1) or percent (type 2, halves away from zero),
// within [0, price]; other types nothing.
qint64 couponDiscount(const Json &coupon, qint64 price) {
  // type_code takes precedence over type when a coupon has both.
  const qint64 type = coupon.value("type_code", coupon.value("type", 0));
  const qint64 value = coupon.value("value", 0);
  qint64 discount = 0;
  if (type == 1) discount = value;
  // Integer division cuts toward zero, so half of 100 is added first, with the sign of the
  // product: 15 percent of 150 is 2250, plus 50 is 2300, giving 23.
  if (type == 2) discount = (price * value + (price * value >= 0 ? 50 : -50)) / 100;
  // A fixed 500 off a price of 300 becomes 300, so the rest to pay does not go below zero. The
  // clamp needs a price that is not negative.
  return std::clamp<qint64>(discount, 0, price);
}

// The coupon's own fields as the validate answer carries them.
Json couponView(const Json &coupon) {
  // Passes the type on under the name the fixture uses, so both forms reach the client. The code,
  // its periods and answer_amount are not copied.
  Json view = Json::object();
  if (coupon.contains("type_code")) view["type_code"] = coupon["type_code"];
  else view["type"] = coupon.value("type", 0);
  view["value"] = coupon.value("value", 0);
  view["name"] = coupon.value("name", "");
  return view;
}

Reply login(Backend &b, const Request &r) {
  Json *account = b.accountFor(text(r.json, "email"));
  // An unknown address and a wrong password get the same answer. The address matches in any letter
  // case, the password exactly.
  if (!account || QString::fromStdString(account->value("password", "")) != text(r.json, "password"))
    return Reply::error(401, "auth.invalid_credentials", "Invalid email or password");
  return sessionAnswer(b, *account);
}

Reply registerAccount(Backend &b, const Request &r) {
  const QString email = text(r.json, "email").trimmed();
  const QString password = text(r.json, "password");
  if (!email.contains('@') || password.size() < 6) return Reply::error(422, "auth.invalid_input", "Email or password invalid");
  if (b.accountFor(email)) return Reply::error(409, "auth.email_taken", "Email already registered");
  // The code is optional here: without the field registration goes ahead, but one that is sent
  // must match.
  if (r.json.contains("email_code") && text(r.json, "email_code") != b.emailCode)
    return Reply::error(422, "auth.email_code_invalid", "Wrong email code");
  Json account = {{"email", email.toStdString()}, {"password", password.toStdString()},
                  {"account", {{"transfer_bytes", 0}, {"expiry_at", 0}, {"balance_amount", 0}, {"plan_id", 0}}}};
  // The list stores a copy, and growing it can invalidate pointers from accountFor; the answer is
  // built from the local account.
  b.accounts.push_back(account);
  return sessionAnswer(b, account);
}

// Sends and stores nothing. The code that registration and password reset compare with is the one
// resetState took from accounts.json.
Reply emailCode(Backend &, const Request &r) {
  if (!text(r.json, "email").contains('@')) return Reply::error(422, "auth.invalid_email", "Email invalid");
  return Reply::json({{"data", {{"sent", true}, {"cooldown_seconds", 60}}}});
}

Reply passwordReset(Backend &b, const Request &r) {
  Json *account = b.accountFor(text(r.json, "email"));
  if (!account) return Reply::error(404, "auth.account_not_found", "No such account");
  // Unlike registration, the code is always compared, so a request without the field is checked as
  // if it held an empty text.
  if (text(r.json, "email_code") != b.emailCode) return Reply::error(422, "auth.email_code_invalid", "Wrong email code");
  (*account)["password"] = text(r.json, "password").toStdString();
  return Reply::json({{"data", {{"ok", true}}}});
}

Reply ticketLogin(Backend &b, const Request &r) {
  const std::string ticket = text(r.json, "ticket").toStdString();
  if (!b.tickets.contains(ticket)) return Reply::error(401, "auth.ticket_invalid", "Login link expired");
  // The address has to be read before the erase below. The ticket is spent even if its account
  // does not exist, so a second try gets the same 401.
  Json *account = b.accountFor(QString::fromStdString(b.tickets[ticket].get<std::string>()));
  b.tickets.erase(ticket);  // one use only
  if (!account) return Reply::error(401, "auth.ticket_invalid", "Login link expired");
  return sessionAnswer(b, *account);
}

Reply discardSession(Backend &b, const Request &r) {
  // Reads the header itself because r.token is filled on session routes alone. Discarding an
  // unknown or already discarded token also answers ok.
  const QByteArray auth = r.header("Authorization");
  if (auth.startsWith("Bearer ")) b.sessions.remove(QString::fromUtf8(auth.mid(7)));
  return Reply::json({{"data", {{"ok", true}}}});
}

Reply profile(Backend &b, const Request &r) {
  Json *account = b.accountFor(r.email);
  if (!account) return Reply::error(404, "account.not_found", "No such account");
  return Reply::json({{"data", {{"account", accountView(*account)}}}});
}

// An unpaid plan order blocks the next one, as the production back end does.
bool hasUnpaidPlanOrder(const Backend &b) {
  // Looks through the whole order list, which is shared by the accounts and names no owner. The
  // state is compared as JSON because the control endpoint may store any type in it.
  for (const Json &o : b.orders)
    if (o.value("kind", "") != "deposit" && o.value("state_code", Json()) == Json(0)) return true;
  return false;
}

// Whole units of 2^30 bytes, the remainder dropped: 107374182400 gives 100.
qint64 planGb(const Json &plan) { return plan.value("transfer_bytes", qint64(0)) / (qint64(1) << 30); }

// The order is built in a local value and appended at the very end, so a refused request leaves
// nothing in the list.
Reply createOrder(Backend &b, const Request &r) {
  Json order = Json::object();
  // "VO", the UTC date and the counter padded to four digits, so counter 7 ends in 0007. The
  // counter also moves on when the request is refused below, which leaves gaps in the numbers.
  const QString ref = QStringLiteral("VO%1%2").arg(QDateTime::currentDateTimeUtc().toString("yyyyMMdd")).arg(b.nextOrder++, 4, 10, QChar('0'));
  order["order_ref"] = ref.toStdString();
  order["state_code"] = 0;
  if (r.json.value("kind", "") == "deposit") {
    const auto amount = r.json.find("amount");
    if (amount == r.json.end() || !amount->is_number_integer() || amount->get<qint64>() <= 0)
      return Reply::error(422, "order.invalid_amount", "Amount must be a positive integer");
    order["kind"] = "deposit";
    order["period_key"] = "deposit";
    order["amount_total"] = *amount;
    order["amount_payable"] = *amount;
    // Fixed when the order is made; markPaid later credits this stored value and does not look at
    // the thresholds again.
    order["bonus"] = depositBonus(b, amount->get<qint64>());
    // Remembers whom to credit, since the order itself does not name the account. markPaid takes
    // the entry out when the deposit is paid.
    b.depositOwners.insert(ref, r.email);
  } else {
    const auto planId = r.json.find("plan_id");
    const Json catalog = b.fixtureJson(QStringLiteral("catalog_plans.json"));
    // Without an integer plan_id no lookup is made and the plan counts as unknown.
    const Json *plan = planId != r.json.end() && planId->is_number_integer() ? catalogPlan(catalog, *planId) : nullptr;
    if (!plan) return Reply::error(422, "order.invalid_plan", "Unknown plan");
    const std::string period = r.json.value("period_key", "");
    const qint64 price = periodPrice(*plan, period);
    if (price <= 0) return Reply::error(422, "commerce.period_unavailable", "The plan is not sold for this period");
    // Checked after plan and price, so a wrong plan or period is reported as such even while
    // another order is unpaid.
    if (hasUnpaidPlanOrder(b))
      return Reply::error(409, "commerce.pending_order_exists", "Pay or cancel the unpaid order first");
    qint64 discount = 0;
    if (r.json.contains("coupon_code")) {
      const QString code = text(r.json, "coupon_code").trimmed();
      const std::optional<Json> coupon = findCoupon(b.fixtureJson(QStringLiteral("commerce_coupons.json")), code, period);
      if (!coupon) return Reply::error(422, "commerce.coupon_invalid", "The code cannot be used");
      order["coupon_code"] = code.toStdString();
      discount = couponDiscount(*coupon, price);
    }
    const Json *account = b.accountFor(r.email);
    // A missing account or a negative balance counts as 0, so a debt does not raise the price.
    const qint64 balance =
        account ? std::max<qint64>(account->value("account", Json::object()).value("balance_amount", 0), 0) : 0;
    const qint64 rest = price - discount;
    // The balance covers at most what is left after the discount. Price 3000, discount 500 and
    // balance 1000 leave 2500, of which 1000 comes from the balance and 1500 is payable.
    const qint64 balanceUsed = std::min(balance, rest);
    order["plan_id"] = *planId;
    order["period_key"] = period;
    order["amount_total"] = price;
    order["amount_discount"] = discount;
    order["amount_balance_used"] = balanceUsed;
    order["amount_payable"] = rest - balanceUsed;
    // A copy of the plan as it is now, so the order keeps these values if the catalogue fixture
    // changes.
    order["plan"] = *plan;
  }
  order["created_at"] = QDateTime::currentSecsSinceEpoch();
  order["updated_at"] = order["created_at"];
  b.orders.push_back(order);
  return Reply::json({{"data", {{"order_ref", ref.toStdString()}}}});
}

// Lists the orders of the whole server, those from the fixture included, whoever asks.
Reply orderList(Backend &b, const Request &) { return Reply::json({{"data", {{"items", b.orders}}}}); }

Reply orderDetail(Backend &b, const Request &r) {
  Json *order = findOrder(b, r.params.value("ref"));
  if (!order) return Reply::error(404, "order.not_found", "Order not found");
  return Reply::json({{"data", {{"order", *order}}}});
}

Reply orderStatus(Backend &b, const Request &r) {
  Json *order = findOrder(b, r.params.value("ref"));
  if (!order) return Reply::error(404, "order.not_found", "Order not found");
  // A demo-balance payment completes on the third status read after its checkout.
  if (order->contains("demo_reads_left")) {
    // Checkout sets 3, so the reads leave 2, 1 and 0. The read that reaches 0 calls markPaid
    // before answering and therefore already reports state 3.
    const qint64 left = (*order)["demo_reads_left"].get<qint64>() - 1;
    (*order)["demo_reads_left"] = left;
    if (left <= 0) b.markPaid(*order);
  }
  return Reply::json({{"data", {{"state_code", order->value("state_code", Json(0))}}}});
}

Reply orderCheckout(Backend &b, const Request &r) {
  const QString ref = r.params.value("ref");
  Json *order = findOrder(b, ref);
  if (!order) return Reply::error(404, "order.not_found", "Order not found");
  const auto method = r.json.find("payment_method_id");
  // The request is passed along so that an action can hold placeholders such as ${origin} or
  // ${ref}.
  const Json actions = b.fixtureJson(QStringLiteral("commerce_checkout_actions.json"), &r);
  // The fixture is keyed by the id as text, so the integer 3 becomes "3". An id sent as text
  // leaves the key empty and is refused.
  const std::string key = method != r.json.end() && method->is_number_integer() ? method->dump() : std::string();
  if (key.empty() || !actions.contains(key)) return Reply::error(422, "order.invalid_payment_method", "Unknown payment method");
  // Starts the countdown that orderStatus runs down; another checkout with this method sets it
  // back to 3.
  if (key == "3") (*order)["demo_reads_left"] = 3;
  return Reply::json({{"data", {{"action", actions[key]}}}});
}

// Uses the same findCoupon and couponDiscount as createOrder, so a code accepted here takes the
// same amount off an order for that plan and period.
Reply couponValidate(Backend &b, const Request &r) {
  const auto planId = r.json.find("plan_id");
  const Json catalog = b.fixtureJson(QStringLiteral("catalog_plans.json"));
  const Json *plan = planId != r.json.end() ? catalogPlan(catalog, *planId) : nullptr;
  const std::string period = r.json.value("period_key", "");
  const std::optional<Json> coupon =
      findCoupon(b.fixtureJson(QStringLiteral("commerce_coupons.json")), text(r.json, "coupon_code"), period);
  if (!plan || !coupon) return Reply::error(422, "commerce.coupon_invalid", "The code cannot be used");
  Json data = {{"valid", true}};
  // The amount is sent just for coupons whose fixture sets answer_amount; for others the client
  // gets the type and value alone.
  if (coupon->value("answer_amount", false)) data["discount_amount"] = couponDiscount(*coupon, periodPrice(*plan, period));
  data["coupon"] = couponView(*coupon);
  return Reply::json({{"data", data}});
}

// What switching the account's plan to another would credit. Not a plan change (nothing
// applies): the same plan, no current plan, a traffic reset, an unknown plan.
Reply planChangePreview(Backend &b, const Request &r) {
  const Json catalog = b.fixtureJson(QStringLiteral("catalog_plans.json"));
  const Json *account = b.accountFor(r.email);
  // Without an account or a plan this is 0. The preview applies just if the catalogue has a plan
  // with the current id, looked up below.
  const Json current = account ? account->value("account", Json::object()).value("plan_id", Json(0)) : Json(0);
  bool known = false;
  // known turns false when the parameter is missing or not a number, which leads to the "applies:
  // false" answer and not to an error.
  const qint64 targetId = r.query.value(QStringLiteral("plan_id")).toLongLong(&known);
  const QString period = r.query.value(QStringLiteral("period"));
  const Json *target = known ? catalogPlan(catalog, Json(targetId)) : nullptr;
  const Json *from = catalogPlan(catalog, current);
  if (!target || !from || current == Json(targetId) || period == QLatin1String("reset_price"))
    return Reply::json({{"data", {{"applies", false}, {"amount", 0}, {"blocked", nullptr}}}});
  const qint64 newGb = planGb(*target);
  const qint64 oldGb = planGb(*from);
  // The amount and the two times are fixed values; plan_gb, current_plan_gb and smaller are worked
  // out from the two plans.
  return Reply::json({{"data",
                       {{"applies", true},
                        {"amount", 800},
                        {"blocked", nullptr},
                        {"available_at", 0},
                        {"expires_at", 1893456000},
                        {"plan_gb", newGb},
                        {"current_plan_gb", oldGb},
                        {"traffic_reset", false},
                        {"smaller", newGb < oldGb}}}});
}

// Gift codes of rewards_redeem.json: each credits the balance once; a second use is refused,
// an unknown code is not ok.
Reply rewardsRedeem(Backend &b, const Request &r) {
  const QString code = text(r.json, "code");
  const Json table = b.fixtureJson(QStringLiteral("rewards_redeem.json"));
  for (const Json &c : table.value("codes", Json::array())) {
    if (QString::fromStdString(c.value("code", "")) != code) continue;
    // The set belongs to the server, not to an account: a code used by one account is used for the
    // others too, until a reset.
    if (b.redeemedCodes.contains(code)) return Reply::error(409, "rewards.code_used", "The code was already used");
    b.redeemedCodes.insert(code);
    const qint64 amount = c.value("amount", qint64(0));
    // The balance changed here is the one wallet and profile report, so the credit shows in their
    // next answers.
    if (Json *account = b.accountFor(r.email)) {
      Json &fields = (*account)["account"];
      fields["balance_amount"] = fields.value("balance_amount", qint64(0)) + amount;
    }
    return Reply::json({{"data", {{"result", {{"ok", true}, {"kind", "balance"}, {"amount", amount}}}}}});
  }
  // An unknown code is a normal 200 answer with ok false, while a used one is a 409.
  return Reply::json({{"data", {{"result", {{"ok", false}}}}}});
}

Reply orderCancel(Backend &b, const Request &r) {
  // Once the state is 2 the order no longer counts as unpaid, so createOrder accepts a new plan
  // order.
  Json *order = findOrder(b, r.params.value("ref"));
  if (!order) return Reply::error(404, "order.not_found", "Order not found");
  (*order)["state_code"] = 2;
  return Reply::json({{"data", {{"ok", true}}}});
}

Reply readStateGet(Backend &b, const Request &r) {
  // The map creates a 0 entry on the first read, so an account that has stored nothing gets
  // watermark 0.
  return Reply::json({{"data", {{"watermark", b.watermarks[r.email]}}}});
}

Reply readStatePut(Backend &b, const Request &r) {
  const auto w = r.json.find("watermark");
  if (w == r.json.end() || !w->is_number_integer()) return Reply::error(422, "notice.invalid_watermark", "Watermark must be an integer");
  // The mark moves forward alone: with 50 stored, a request for 30 leaves 50, and the answer
  // returns the stored value so the client can catch up.
  b.watermarks[r.email] = std::max(b.watermarks[r.email], w->get<qint64>());
  return Reply::json({{"data", {{"watermark", b.watermarks[r.email]}}}});
}

Reply autoRenew(Backend &b, const Request &r) {
  const auto e = r.json.find("enabled");
  if (e == r.json.end() || !e->is_boolean()) return Reply::error(422, "wallet.invalid_flag", "enabled must be a boolean");
  // Kept apart from the wallet fixture; wallet lays this choice over the fixture's own value.
  b.autoRenew[r.email] = e->get<bool>();
  return Reply::json({{"data", {{"enabled", b.autoRenew[r.email]}}}});
}

// The wallet fixture, with the account's balance (paid deposits credit it) and the auto-renew
// choice the account made through PATCH.
Reply wallet(Backend &b, const Request &r) {
  Json answer = b.fixtureJson(QStringLiteral("wallet.json"));
  // Without a data object there is nothing to put the balance and the choice into, so the answer
  // goes out without them.
  if (!answer["data"].is_object()) return Reply::json(answer);
  if (const Json *account = b.accountFor(r.email)) {
    const Json balance = account->value("account", Json::object()).value("balance_amount", Json(0));
    // The balance goes out under two names, which must stay equal.
    answer["data"]["balance"] = balance;
    answer["data"]["balance_amount"] = balance;
  }
  // Uses find because operator[] would add a false entry and so override the fixture for an
  // account that has made no choice.
  if (const auto chosen = b.autoRenew.find(r.email); chosen != b.autoRenew.end())
    answer["data"]["auto_renew"]["enabled"] = chosen->second;
  return Reply::json(answer);
}

// ---- referrals: the overview per account, changed by new codes, transfers and withdrawals

Reply referralOverview(Backend &b, const Request &r) { return Reply::json({{"data", b.referralsFor(r.email)}}); }

Reply referralCodeCreate(Backend &b, const Request &r) {
  Json &overview = b.referralsFor(r.email);
  // A missing "codes" is created as null and made a list below. ordered_json keeps object members
  // in a vector, so adding another key to overview while codes is in use could leave this
  // reference dangling.
  Json &codes = overview["codes"];
  if (!codes.is_array()) codes = Json::array();
  const qint64 limit = overview.value("code_limit", 0);
  // A limit of 0, or none in the fixture, means no limit.
  if (limit >= 1 && static_cast<qint64>(codes.size()) >= limit)
    return Reply::error(422, "referrals.invite_code_limit_reached", "Invite code limit reached");
  qint64 id = 0;
  // The new id is one above the highest, not the count, so gaps cause no clash: ids 3 and 7 give 8
  // and the code VLR00008.
  for (const Json &c : codes) id = std::max<qint64>(id, c.value("code_id", 0));
  ++id;
  const std::string code = QStringLiteral("VLR%1").arg(id, 5, 10, QChar('0')).toStdString();
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  codes.push_back({{"code_id", id}, {"code", code}, {"invite_code", code}, {"state_code", 0}, {"visits", 0},
                   {"created_at", now}, {"updated_at", now}});
  return Reply::json({{"data", {{"ok", true}}}});
}

Reply referralTransfer(Backend &b, const Request &r) {
  Json &metrics = b.referralsFor(r.email)["metrics"];
  Json *account = b.accountFor(r.email);
  const auto amount = r.json.find("amount_cents");
  const qint64 available = metrics.value("withdrawable_amount", 0);
  // The amount must be an integer from 1 up to what is available. The checks come before either
  // side changes, so a refusal leaves both as they were.
  if (amount == r.json.end() || !amount->is_number_integer() || amount->get<qint64>() < 1 ||
      amount->get<qint64>() > available || !account)
    return Reply::error(422, "referrals.transfer_amount_invalid", "Transfer amount invalid");
  // Moves the amount from the referral metrics to the account balance: with 1200 available and 500
  // sent, 700 remain and the balance grows by 500.
  metrics["withdrawable_amount"] = available - amount->get<qint64>();
  Json &wallet = (*account)["account"];
  wallet["balance_amount"] = wallet.value("balance_amount", 0) + amount->get<qint64>();
  return Reply::json({{"data", {{"ok", true}, {"balance_amount", wallet["balance_amount"]}}}});
}

Reply referralWithdrawal(Backend &b, const Request &r) {
  Json &metrics = b.referralsFor(r.email)["metrics"];
  const QString method = text(r.json, "withdraw_method").trimmed();
  if (method.isEmpty()) return Reply::error(422, "referrals.withdrawal_method_required", "Withdrawal method required");
  // The platforms the preferences offer: a text split at ",", "，" and line feeds.
  const Json prefs = b.fixtureJson(QStringLiteral("account_preferences.json"));
  const QString offered = QString::fromStdString(prefs["data"]["config"].value("payout_methods", ""));
  // Decoded from UTF-8 so that the full-width comma is one character of the set and not three
  // separate bytes.
  static const QRegularExpression separators(QString::fromUtf8("[,，\n]"));
  QStringList methods;
  // Names are trimmed and empty pieces skipped, so "A, B,,C" offers A, B and C. The method sent
  // must equal one of them, letter case included.
  for (const QString &m : offered.split(separators))
    if (!m.trimmed().isEmpty()) methods << m.trimmed();
  if (!methods.contains(method))
    return Reply::error(422, "referrals.withdrawal_method_unsupported", "Withdrawal method unsupported");
  if (text(r.json, "withdraw_account").trimmed().isEmpty())
    return Reply::error(422, "referrals.withdrawal_account_required", "Withdrawal account required");
  if (metrics.value("withdrawable_amount", 0) <= 0)
    return Reply::error(422, "referrals.no_withdrawable_commission", "Nothing to withdraw");
  // A withdrawal takes the whole amount and, unlike a transfer, adds nothing to the balance. A
  // second request is then refused as having nothing to withdraw.
  metrics["withdrawable_amount"] = 0;
  return Reply::json({{"data", {{"ok", true}, {"request_ref", "WD-0001"}}}});
}

Reply clientError(Backend &, const Request &r) {
  // Just the presence of the two fields is checked and the report is not stored here; a test can
  // read it among the requests that handleRequest recorded.
  if (!r.json.contains("kind") || !r.json.contains("message")) return Reply::error(422, "report.invalid", "kind and message required");
  return Reply::json({{"data", {{"accepted", true}}}}, 202);
}

}  // namespace

// These keys are the names that "handler" in routes.json must use; load refuses a table naming any
// other. The map is built on the first call and shared afterwards, so a new handler needs a row
// here to be reachable.
const std::map<QString, Handler> &handlers() {
  static const std::map<QString, Handler> table = {
      {"login", login},
      {"register", registerAccount},
      {"email_code", emailCode},
      {"password_reset", passwordReset},
      {"ticket_login", ticketLogin},
      {"session_discard", discardSession},
      {"profile", profile},
      {"order_create", createOrder},
      {"order_list", orderList},
      {"order_detail", orderDetail},
      {"order_status", orderStatus},
      {"order_checkout", orderCheckout},
      {"order_cancel", orderCancel},
      {"coupon_validate", couponValidate},
      {"plan_change_preview", planChangePreview},
      {"rewards_redeem", rewardsRedeem},
      {"read_state_get", readStateGet},
      {"read_state_put", readStatePut},
      {"auto_renew", autoRenew},
      {"wallet", wallet},
      {"client_error", clientError},
      {"referral_overview", referralOverview},
      {"referral_code_create", referralCodeCreate},
      {"referral_transfer", referralTransfer},
      {"referral_withdrawal", referralWithdrawal},
  };
  return table;
}

}  // namespace velloran::testbackend
