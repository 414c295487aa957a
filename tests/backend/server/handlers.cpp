// Handlers for routes whose answer depends on state or on the request. Add a handler here
// and name it in routes.json; plain answers need only a fixture file.
#include <QDateTime>

#include "backend.h"

namespace velloran::testbackend {
namespace {

QString text(const Json &body, const char *key) {
  const auto it = body.find(key);
  return it != body.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

Json accountView(const Json &account) {
  Json view = account.value("account", Json::object());
  view["email"] = account.value("email", "");
  return view;
}

Reply sessionAnswer(Backend &b, const Json &account) {
  const QString email = QString::fromStdString(account.value("email", ""));
  const QString token = b.issueToken(email);
  const qint64 expires = QDateTime::currentSecsSinceEpoch() + 30 * 24 * 3600;
  return Reply::json({{"data", {{"session", {{"token", token.toStdString()}, {"expires_at", expires}}},
                                {"account", accountView(account)}}}});
}

Json *findOrder(Backend &b, const QString &ref) {
  for (Json &o : b.orders)
    if (QString::fromStdString(o.value("order_ref", "")) == ref) return &o;
  return nullptr;
}

Reply login(Backend &b, const Request &r) {
  Json *account = b.accountFor(text(r.json, "email"));
  if (!account || QString::fromStdString(account->value("password", "")) != text(r.json, "password"))
    return Reply::error(401, "auth.invalid_credentials", "Invalid email or password");
  return sessionAnswer(b, *account);
}

Reply registerAccount(Backend &b, const Request &r) {
  const QString email = text(r.json, "email").trimmed();
  const QString password = text(r.json, "password");
  if (!email.contains('@') || password.size() < 6) return Reply::error(422, "auth.invalid_input", "Email or password invalid");
  if (b.accountFor(email)) return Reply::error(409, "auth.email_taken", "Email already registered");
  if (r.json.contains("email_code") && text(r.json, "email_code") != b.emailCode)
    return Reply::error(422, "auth.email_code_invalid", "Wrong email code");
  Json account = {{"email", email.toStdString()}, {"password", password.toStdString()},
                  {"account", {{"transfer_bytes", 0}, {"expiry_at", 0}, {"balance_amount", 0}, {"plan_id", 0}}}};
  b.accounts.push_back(account);
  return sessionAnswer(b, account);
}

Reply emailCode(Backend &, const Request &r) {
  if (!text(r.json, "email").contains('@')) return Reply::error(422, "auth.invalid_email", "Email invalid");
  return Reply::json({{"data", {{"sent", true}, {"cooldown_seconds", 60}}}});
}

Reply passwordReset(Backend &b, const Request &r) {
  Json *account = b.accountFor(text(r.json, "email"));
  if (!account) return Reply::error(404, "auth.account_not_found", "No such account");
  if (text(r.json, "email_code") != b.emailCode) return Reply::error(422, "auth.email_code_invalid", "Wrong email code");
  (*account)["password"] = text(r.json, "password").toStdString();
  return Reply::json({{"data", {{"ok", true}}}});
}

Reply ticketLogin(Backend &b, const Request &r) {
  const std::string ticket = text(r.json, "ticket").toStdString();
  if (!b.tickets.contains(ticket)) return Reply::error(401, "auth.ticket_invalid", "Login link expired");
  Json *account = b.accountFor(QString::fromStdString(b.tickets[ticket].get<std::string>()));
  b.tickets.erase(ticket);  // one use only
  if (!account) return Reply::error(401, "auth.ticket_invalid", "Login link expired");
  return sessionAnswer(b, *account);
}

Reply discardSession(Backend &b, const Request &r) {
  const QByteArray auth = r.header("Authorization");
  if (auth.startsWith("Bearer ")) b.sessions.remove(QString::fromUtf8(auth.mid(7)));
  return Reply::json({{"data", {{"ok", true}}}});
}

Reply profile(Backend &b, const Request &r) {
  Json *account = b.accountFor(r.email);
  if (!account) return Reply::error(404, "account.not_found", "No such account");
  return Reply::json({{"data", {{"account", accountView(*account)}}}});
}

Reply createOrder(Backend &b, const Request &r) {
  Json order = Json::object();
  const QString ref = QStringLiteral("VO%1%2").arg(QDateTime::currentDateTimeUtc().toString("yyyyMMdd")).arg(b.nextOrder++, 4, 10, QChar('0'));
  order["order_ref"] = ref.toStdString();
  order["state_code"] = 0;
  if (r.json.value("kind", "") == "deposit") {
    const auto amount = r.json.find("amount");
    if (amount == r.json.end() || !amount->is_number_integer() || amount->get<qint64>() <= 0)
      return Reply::error(422, "order.invalid_amount", "Amount must be a positive integer");
    order["kind"] = "deposit";
    order["amount_total"] = *amount;
    order["amount_payable"] = *amount;
  } else {
    const auto plan = r.json.find("plan_id");
    if (plan == r.json.end() || !plan->is_number_integer()) return Reply::error(422, "order.invalid_plan", "Unknown plan");
    order["plan_id"] = *plan;
    order["period_key"] = r.json.value("period_key", "");
    if (r.json.contains("coupon_code")) order["coupon_code"] = r.json["coupon_code"];
    order["amount_total"] = 1500;
    order["amount_payable"] = 1500;
  }
  order["created_at"] = QDateTime::currentSecsSinceEpoch();
  order["updated_at"] = order["created_at"];
  b.orders.push_back(order);
  return Reply::json({{"data", {{"order_ref", ref.toStdString()}}}});
}

Reply orderList(Backend &b, const Request &) { return Reply::json({{"data", {{"items", b.orders}}}}); }

Reply orderDetail(Backend &b, const Request &r) {
  Json *order = findOrder(b, r.params.value("ref"));
  if (!order) return Reply::error(404, "order.not_found", "Order not found");
  return Reply::json({{"data", {{"order", *order}}}});
}

Reply orderStatus(Backend &b, const Request &r) {
  Json *order = findOrder(b, r.params.value("ref"));
  if (!order) return Reply::error(404, "order.not_found", "Order not found");
  return Reply::json({{"data", {{"state_code", order->value("state_code", 0)}}}});
}

Reply orderCheckout(Backend &b, const Request &r) {
  const QString ref = r.params.value("ref");
  Json *order = findOrder(b, ref);
  if (!order) return Reply::error(404, "order.not_found", "Order not found");
  if (!r.json.contains("payment_method_id") || !r.json["payment_method_id"].is_number_integer())
    return Reply::error(422, "order.invalid_payment_method", "Unknown payment method");
  const std::string pay = "http://127.0.0.1/pay/" + ref.toStdString();
  return Reply::json({{"data", {{"action", {{"code", "redirect"}, {"payload", pay}}}}}});
}

Reply orderCancel(Backend &b, const Request &r) {
  Json *order = findOrder(b, r.params.value("ref"));
  if (!order) return Reply::error(404, "order.not_found", "Order not found");
  (*order)["state_code"] = 2;
  return Reply::json({{"data", {{"ok", true}}}});
}

Reply readStateGet(Backend &b, const Request &r) {
  return Reply::json({{"data", {{"watermark", b.watermarks[r.email]}}}});
}

Reply readStatePut(Backend &b, const Request &r) {
  const auto w = r.json.find("watermark");
  if (w == r.json.end() || !w->is_number_integer()) return Reply::error(422, "notice.invalid_watermark", "Watermark must be an integer");
  b.watermarks[r.email] = std::max(b.watermarks[r.email], w->get<qint64>());
  return Reply::json({{"data", {{"watermark", b.watermarks[r.email]}}}});
}

Reply autoRenew(Backend &b, const Request &r) {
  const auto e = r.json.find("enabled");
  if (e == r.json.end() || !e->is_boolean()) return Reply::error(422, "wallet.invalid_flag", "enabled must be a boolean");
  b.autoRenew[r.email] = e->get<bool>();
  return Reply::json({{"data", {{"enabled", b.autoRenew[r.email]}}}});
}

// The wallet fixture, with the auto-renew choice the account made through PATCH.
Reply wallet(Backend &b, const Request &r) {
  Json answer = b.fixtureJson(QStringLiteral("wallet.json"));
  if (const auto chosen = b.autoRenew.find(r.email); chosen != b.autoRenew.end() && answer["data"].is_object())
    answer["data"]["auto_renew"]["enabled"] = chosen->second;
  return Reply::json(answer);
}

Reply clientError(Backend &, const Request &r) {
  if (!r.json.contains("kind") || !r.json.contains("message")) return Reply::error(422, "report.invalid", "kind and message required");
  return Reply::json({{"data", {{"accepted", true}}}}, 202);
}

}  // namespace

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
      {"read_state_get", readStateGet},
      {"read_state_put", readStatePut},
      {"auto_renew", autoRenew},
      {"wallet", wallet},
      {"client_error", clientError},
  };
  return table;
}

}  // namespace velloran::testbackend
