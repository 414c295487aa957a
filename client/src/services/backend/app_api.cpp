/*
 * Turns each back-end operation into an HTTP exchange and a checked result. Endpoint methods
 * supply a path with query items or a JSON body to _get, _post, _put or _patch; exchange then runs
 * attempt under the limit set by limited, and decodeAnswer returns the JSON or throws. The free
 * coroutines work on a shared Impl instead of on the AppApi, so a running call and its instance
 * see the same configuration, transport and limits. discardLoginSession and postClientError go
 * around exchange, and so around its retry and its error mapping.
 */
#include "services/backend/app_api.h"

#include <cmath>
#include <limits>

#include "services/backend/api_bindings.h"
#include "services/backend/client_version.h"
#include "services/backend/device_id.h"
#include "services/backend/user_agent_utils.h"
#include "utils/async.h"
#include "utils/clock.h"

namespace velloran {

// State held jointly by an AppApi and the coroutines it starts, which is what lets a call outlive
// its instance. The transport is a plain pointer without ownership, so it has to live until the
// last running call has ended.
struct AppApi::Impl {
  ApiConfig config;
  HttpTransport *transport = nullptr;
  qint64 timeoutMs = AppApi::kRequestTimeoutMs;
  qint64 maxBodyBytes = AppApi::kMaxAnswerBytes;
};

namespace {

using ImplPtr = std::shared_ptr<AppApi::Impl>;

// Decides whether buildHeaders asks the configuration for the stored token. None sends no
// Authorization header unless bearerOverride supplies one.
enum class Session { Stored, None };

// One exchange as the pipeline sends it; attempts are built from it again on a retry.
struct RequestSpec {
  QByteArray method;
  QString path;
  std::optional<QueryItems> query;
  std::optional<Json> body;  // JSON body (with Content-Type) when present
  Session session = Session::Stored;
  // Combine it with Session::None: attempt appends this header after those of buildHeaders, so
  // Stored could put two Authorization headers into one request.
  std::optional<QString> bearerOverride;  // the session discard's own token
};

constexpr const char kAccept[] = "application/json, text/plain, */*";

// Headers without a value are left out instead of being sent empty. The token lookup is the only
// wait here, and a missing or empty token does not fail the call: the request goes out without
// Authorization.
QCoro::Task<HeaderList> buildHeaders(ImplPtr d, bool withSession, bool isJson) {
  HeaderList headers;
  headers.append({QByteArray("Accept"), QByteArray(kAccept)});
  const QString agent = UserAgentUtils::userAgent();
  if (!agent.isEmpty()) headers.append({"User-Agent", agent.toUtf8()});
  if (auto device = DeviceId::get()) headers.append({"X-Velloran-Device", device->toUtf8()});
  if (auto client = ClientVersion::headerValue()) headers.append({"X-Velloran-Client", client->toUtf8()});
  if (isJson) headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
  if (withSession) {
    auto pending = d->config.getSessionToken();
    const auto token = co_await std::move(pending);
    if (token && !token->isEmpty()) headers.append({"Authorization", "Bearer " + token->toUtf8()});
  }
  co_return headers;
}

// The base URL is asked for anew on each call, so the second attempt of a retry can go to another
// origin than the first.
QCoro::Task<QUrl> buildUri(ImplPtr d, QString path, std::optional<QueryItems> query) {
  auto pending = d->config.getBaseUrl();
  const QString base = co_await std::move(pending);
  co_return AppApi::composeUri(base, path, query);
}

// One attempt: origin lookup, URL, headers, exchange. hostOut learns the host as soon as
// the URL exists (a failure before that has no host to report).
QCoro::Task<HttpResponse> attempt(ImplPtr d, RequestSpec spec, std::shared_ptr<std::optional<QString>> hostOut) {
  // The URL comes before the headers so that the host is already recorded if the token lookup
  // fails or uses up the time limit.
  auto pendingUrl = buildUri(d, spec.path, spec.query);
  const QUrl url = co_await std::move(pendingUrl);
  if (hostOut) *hostOut = url.host();
  auto pendingHeaders = buildHeaders(d, spec.session == Session::Stored, spec.body.has_value());
  HeaderList headers = co_await std::move(pendingHeaders);
  if (spec.bearerOverride) headers.append({"Authorization", "Bearer " + spec.bearerOverride->toUtf8()});
  HttpRequest request;
  request.method = spec.method;
  request.url = url;
  request.headers = std::move(headers);
  // The body is serialized from the spec in each attempt and the spec keeps its JSON, so exchange
  // can use the same spec again.
  if (spec.body) request.body = QByteArray::fromStdString(dumpJson(*spec.body));
  request.maxBodyBytes = d->maxBodyBytes;
  auto sending = d->transport->send(std::move(request));
  co_return co_await std::move(sending);
}

// The limit spans the whole step, not just the transfer. A timeout or transport failure leaves as
// an exception at the co_await, so the lines after it run only when a response arrived.
QCoro::Task<HttpResponse> limited(ImplPtr d, QCoro::Task<HttpResponse> step) {
  auto bounded = withTimeout(std::move(step), d->timeoutMs, Clock::instance());
  HttpResponse response = co_await std::move(bounded);
  // Reached for an error status as well: a 500 still proves that the network works, and
  // decodeAnswer judges the status later.
  if (auto *reporter = ApiErrorReporter::instance()) reporter->networkRecovered();
  co_return response;
}

// The re-race has a time limit of its own. With the default of 12 seconds, a retried call can
// therefore take about 36 seconds: first attempt, re-race and second attempt.
QCoro::Task<void> refreshForRetry(ImplPtr d) {
  auto bounded = withTimeout(ActiveOriginProvider::instance().refreshActiveDomain(true), d->timeoutMs, Clock::instance());
  co_await std::move(bounded);
}

// The exchange with the pipeline's retry rule: with retry, a first attempt that failed in
// transport is followed by a forced re-race and a second attempt; when that fails in
// transport too, the first attempt's failure is the one reported.
QCoro::Task<HttpResponse> exchange(ImplPtr d, RequestSpec spec, bool retry) {
  // Shared ownership keeps this slot valid for an attempt that is still running after its time
  // limit has passed.
  auto host = std::make_shared<std::optional<QString>>();
  std::exception_ptr first;
  std::optional<QString> firstHost;
  try {
    // Inside this block the name first means the task and hides the exception pointer declared
    // above; the handler below sees the pointer again.
    auto first = limited(d, attempt(d, spec, host));
    co_return co_await std::move(first);
  } catch (...) {
    // C++ does not allow co_await in a handler, so the failure is only stored here and the retry
    // follows after the block.
    first = std::current_exception();
    firstHost = *host;  // the abandoned attempt may still set it later
  }
  // This check comes before the retry decision, so a failure that is neither transport nor timeout
  // leaves unchanged and is not repeated.
  if (!isNetworkFailure(first)) std::rethrow_exception(first);
  if (!retry) throw AppApi::_networkError(first, spec.path, firstHost);

  std::exception_ptr second;
  try {
    // The re-race and the second attempt share one try block: when the re-race itself times out,
    // no second request is sent and the first failure is reported.
    auto race = refreshForRetry(d);
    co_await std::move(race);
    auto again = limited(d, attempt(d, spec, nullptr));
    co_return co_await std::move(again);
  } catch (...) {
    second = std::current_exception();
  }
  // A failure of another kind in the retry replaces the first one. If the first attempt timed out
  // and the second failed in TLS, both are network failures, and the timeout is reported with the
  // first host.
  if (!isNetworkFailure(second)) std::rethrow_exception(second);
  throw AppApi::_networkError(first, spec.path, firstHost);
}

// Every status below 400 counts as success here, redirects included. A success body that is not
// JSON leaves as ApiFormatError, not as AppApiException.
Json decodeAnswer(const HttpResponse &response) {
  if (response.status < 400) return AppApi::_decode(response.body);
  throw AppApi::_errorFromResponse(response);
}

QCoro::Task<Json> getJson(ImplPtr d, QString path, std::optional<QueryItems> query) {
  auto pending = exchange(d, RequestSpec{"GET", path, std::move(query), std::nullopt, Session::Stored, std::nullopt}, true);
  const HttpResponse response = co_await std::move(pending);
  co_return decodeAnswer(response);
}

QCoro::Task<Json> sendJson(ImplPtr d, QByteArray method, QString path, Json body, bool withSession, bool retry) {
  RequestSpec spec{std::move(method), path, std::nullopt, std::move(body),
                   withSession ? Session::Stored : Session::None, std::nullopt};
  auto pending = exchange(d, std::move(spec), retry);
  const HttpResponse response = co_await std::move(pending);
  co_return decodeAnswer(response);
}

// The result refers into answer, so answer must be a named object that outlives it. A missing key
// yields the static null value, which spares callers a pointer check but not a type check.
const Json &dataOf(const Json &answer) {
  static const Json kNull;
  const Json *data = findKey(answer, "data");
  return data ? *data : kNull;
}

// data.watermark: an integer as is, another number truncated toward zero, anything else 0.
qint64 readWatermark(const Json &answer) {
  const Json *w = findKey(dataOf(answer), "watermark");
  if (!w) return 0;
  // Unsigned values are tested first because is_number_integer is true for them too. A value of
  // 18446744073709551615 is capped at 9223372036854775807 here instead of turning negative in the
  // signed read below.
  if (w->is_number_unsigned()) {
    const auto v = w->get<std::uint64_t>();
    return v > std::uint64_t(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(v);
  }
  if (w->is_number_integer()) return w->get<std::int64_t>();
  if (w->is_number_float()) {
    // 2.9 becomes 2 and -2.9 becomes -2; infinity and NaN give 0.
    const double t = std::trunc(w->get<double>());
    if (!std::isfinite(t)) return 0;
    // As a double this literal is rounded up to 2^63, one above the largest qint64, so the
    // comparison must include equality. Casting an out-of-range double to qint64 would be
    // undefined.
    if (t >= 9223372036854775807.0) return std::numeric_limits<qint64>::max();
    if (t <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    return qint64(t);
  }
  return 0;
}

// Makes an absent text and a blank one look the same, so callers need a single isEmpty test.
QString trimmedOrEmpty(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

std::string utf8(const QString &text) { return text.toStdString(); }

}  // namespace

// A null transport selects the shared HttpTransport instance; a transport passed in stays the
// caller's property.
AppApi::AppApi(ApiConfig config, HttpTransport *transport) : d_(std::make_shared<Impl>()) {
  d_->config = config;
  d_->transport = transport ? transport : &HttpTransport::instance();
}

// The reference leads into the shared state, so a change also reaches calls already running, at
// their next URL or token lookup.
ApiConfig &AppApi::config() { return d_->config; }
// The limit is read when each step starts. A change during a first attempt leaves that attempt
// alone but applies to its re-race and second attempt.
void AppApi::setRequestTimeoutMs(qint64 ms) { d_->timeoutMs = ms; }
qint64 AppApi::requestTimeoutMs() const { return d_->timeoutMs; }

// ---------------------------------------------------------------- pipeline

QCoro::Task<Json> AppApi::_get(QString path, std::optional<QueryItems> query) {
  return getJson(d_, std::move(path), std::move(query));
}

// Hands back the response whatever its status, so the caller must check for 400 and above itself.
// Transport failures are still retried and mapped as in _get.
QCoro::Task<HttpResponse> AppApi::_getRaw(QString path, std::optional<QueryItems> query) {
  return exchange(d_, RequestSpec{"GET", std::move(path), std::move(query), std::nullopt, Session::Stored, std::nullopt}, true);
}

QCoro::Task<Json> AppApi::_post(QString path, Json body, bool withSession) {
  // Computed before the call below because path is moved there, and the order in which arguments
  // are evaluated is not fixed.
  const bool retry = _canRetryPost(path);
  return sendJson(d_, "POST", std::move(path), std::move(body), withSession, retry);
}

// Sent once, without a retry: after a transport failure it is unknown whether the server already
// applied the change. _patch follows the same rule.
QCoro::Task<Json> AppApi::_put(Json body) {
  return sendJson(d_, "PUT", QStringLiteral("/content/notices/read-state"), std::move(body), true, false);
}

QCoro::Task<Json> AppApi::_patch(Json body) {
  return sendJson(d_, "PATCH", QStringLiteral("/wallet/auto-renew"), std::move(body), true, false);
}

QCoro::Task<HeaderList> AppApi::_headers(bool withSession, bool isJson) {
  return buildHeaders(d_, withSession, isJson);
}

QCoro::Task<QUrl> AppApi::_buildUri(QString path, std::optional<QueryItems> query) {
  return buildUri(d_, std::move(path), std::move(query));
}

// Joins the texts instead of resolving a relative URL, so a path prefix in the base is kept. Paths
// start with a slash, hence one trailing slash of the base is dropped.
QUrl AppApi::composeUri(const QString &baseUrl, const QString &path, const std::optional<QueryItems> &query) {
  QString base = baseUrl;
  if (base.endsWith('/')) base.chop(1);
  QUrl url(base + path);
  if (query) {
    QByteArray encoded;
    for (const auto &[name, value] : *query) {
      if (!encoded.isEmpty()) encoded += '&';
      // Names and values are encoded separately, so a value such as a&b=c becomes a%26b%3Dc and
      // cannot split into another pair.
      encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    url.setQuery(QString::fromLatin1(encoded), QUrl::StrictMode);
  }
  return url;
}

QCoro::Task<HttpResponse> AppApi::_withTimeout(std::function<QCoro::Task<HttpResponse>()> step) {
  return limited(d_, step());
}

QCoro::Task<void> AppApi::_refreshActiveDomainForRetry() { return refreshForRetry(d_); }

// The result is always an object, so callers can look up keys without regard to the answer's
// shape. A blank body gives {}, an object is returned as it is, and [1,2] becomes {"data":[1,2]}.
Json AppApi::_decode(const QByteArray &text) {
  if (text.trimmed().isEmpty()) return Json::object();
  auto value = parseJson(std::string_view(text.constData(), static_cast<size_t>(text.size())));
  if (!value) throw ApiFormatError();
  if (value->is_object()) return std::move(*value);
  Json wrapped = Json::object();
  wrapped["data"] = std::move(*value);
  return wrapped;
}

// Expects {"error":{"message":...,"code":...}} but accepts any body: when a part is missing or has
// another type, the status is kept and the generic text stands in for the message.
AppApiException AppApi::_errorFromResponse(const HttpResponse &response) {
  const QString generic = QStringLiteral("Request failed");
  Json body;
  try {
    body = _decode(response.body);
  } catch (const ApiFormatError &) {
    // An error page that is not JSON must not hide the status behind an ApiFormatError.
    return AppApiException(response.status, generic);
  }
  const Json *error = findKey(body, "error");
  if (!error || !error->is_object()) return AppApiException(response.status, generic);
  const Json *message = findKey(*error, "message");
  const QString text = message && message->is_string() ? jsonString(*message) : generic;
  std::optional<QString> code;
  // A code that is not a string is kept as its JSON text. Null or blank codes leave the field
  // empty, so a code that is present has visible characters.
  if (const Json *c = findKey(*error, "code"); c && !c->is_null()) {
    const QString raw = c->is_string() ? jsonString(*c) : dumpJsonQ(*c);
    if (!raw.trimmed().isEmpty()) code = raw.trimmed();
  }
  return AppApiException(response.status, text, code);
}

AppApiException AppApi::_networkError(std::exception_ptr error, const QString &path,
                                      const std::optional<QString> &host) {
  // Without a reporter the exception goes out unmarked, because nothing has reported it. The mark
  // survives the return and the throw since copies share it.
  auto *reporter = ApiErrorReporter::instance();
  if (reporter) reporter->reportNetwork(error, path, host);
  AppApiException exception = AppApiException::networkUnavailable();
  if (reporter) reporter->markReported(exception);
  return exception;
}

// Only these exact paths are sent again. For the others, such as an order, a reply lost on the way
// back could otherwise make the server act twice; a new POST path is therefore not retried until
// it is listed here.
bool AppApi::_canRetryPost(const QString &path) {
  return path == QLatin1String("/session/login") || path == QLatin1String("/session/register") ||
      path == QLatin1String("/session/email-code") || path == QLatin1String("/session/password/reset");
}

// ---------------------------------------------------------------- endpoints
// Each call touches `this` only before its first wait (see the class comment).
// Throughout, a task is created as a named local before it is awaited: GCC 12 mishandles
// temporaries that live across a suspension inside a co_await expression (double destruction).

QCoro::Task<Json> AppApi::getSubscriptionSummary() { return _get(QStringLiteral("/account/subscription")); }

// The body is plain text, so it must not pass through decodeAnswer; the status check that
// decodeAnswer would do is repeated here.
QCoro::Task<QString> AppApi::getSubscriptionContent() {
  auto pending = _getRaw(QStringLiteral("/account/subscription/content"));
  const HttpResponse response = co_await std::move(pending);
  if (response.status >= 400) throw _errorFromResponse(response);
  co_return QString::fromUtf8(response.body);
}

QCoro::Task<Json> AppApi::getProfile() { return _get(QStringLiteral("/account/profile")); }
QCoro::Task<Json> AppApi::getUserConfig() { return _get(QStringLiteral("/account/preferences")); }
QCoro::Task<Json> AppApi::getWebBootstrap() { return _get(QStringLiteral("/web/bootstrap")); }
QCoro::Task<Json> AppApi::getPlans() { return _get(QStringLiteral("/catalog/plans")); }
QCoro::Task<Json> AppApi::getPaymentMethods() { return _get(QStringLiteral("/commerce/payment-methods")); }
QCoro::Task<Json> AppApi::getOrders() { return _get(QStringLiteral("/commerce/orders")); }

QCoro::Task<Json> AppApi::getOrderDetail(QString orderRef) {
  return _get(QStringLiteral("/commerce/orders/") + orderRef);
}

QCoro::Task<Json> AppApi::getOrderStatus(QString orderRef) {
  return _get(QStringLiteral("/commerce/orders/") + orderRef + QStringLiteral("/status"));
}

QCoro::Task<Json> AppApi::getPlanChangePreview(qint64 planId, QString period) {
  return _get(QStringLiteral("/commerce/plan-change-preview"),
              QueryItems{{"plan_id", QString::number(planId)}, {"period", period}});
}

QCoro::Task<Json> AppApi::getNotices() { return _get(QStringLiteral("/content/notices")); }

QCoro::Task<qint64> AppApi::getNoticeReadWatermark() {
  auto pending = _get(QStringLiteral("/content/notices/read-state"));
  const Json answer = co_await std::move(pending);
  co_return readWatermark(answer);
}

QCoro::Task<Json> AppApi::getHelpArticles(QString language) {
  return _get(QStringLiteral("/content/help/articles"), QueryItems{{"language", language}});
}

QCoro::Task<Json> AppApi::getHelpArticle(qint64 articleId, QString language) {
  return _get(QStringLiteral("/content/help/articles/") + QString::number(articleId), QueryItems{{"language", language}});
}

QCoro::Task<Json> AppApi::getInviteOverview() { return _get(QStringLiteral("/referrals/overview")); }

// Page and size are fixed, so this call cannot reach records beyond the first ten.
QCoro::Task<Json> AppApi::getInviteRecords() {
  return _get(QStringLiteral("/referrals/records"), QueryItems{{"page", "1"}, {"page_size", "10"}});
}

QCoro::Task<Json> AppApi::getWallet() {
  auto pending = _get(QStringLiteral("/wallet"));
  const Json answer = co_await std::move(pending);
  const Json &data = dataOf(answer);
  // dataOf gives null for a missing key, so this one test covers both a missing and a wrongly
  // typed value.
  if (!data.is_object()) throw ApiTypeError("wallet answer: data is not an object");
  co_return data;
}

QCoro::Task<Json> AppApi::getChatwootIdentity() { return _get(QStringLiteral("/support/chatwoot/identity")); }

// The session flag is false, so a token stored earlier is not sent along with the new credentials.
QCoro::Task<Json> AppApi::login(QString email, QString password) {
  Json body = Json::object();
  body["email"] = utf8(email);
  body["password"] = utf8(password);
  return _post(QStringLiteral("/session/login"), std::move(body), false);
}

QCoro::Task<Json> AppApi::registerAccount(QString email, QString password, std::optional<QString> emailCode,
                                          std::optional<QString> inviteCode) {
  Json body = Json::object();
  body["email"] = utf8(email);
  body["password"] = utf8(password);
  // Codes are trimmed, and a blank one leaves its key out: "  " sends no invite_code, while " AB1
  // " sends "AB1".
  if (const QString invite = trimmedOrEmpty(inviteCode); !invite.isEmpty()) body["invite_code"] = utf8(invite);
  if (const QString code = trimmedOrEmpty(emailCode); !code.isEmpty()) body["email_code"] = utf8(code);
  return _post(QStringLiteral("/session/register"), std::move(body), false);
}

QCoro::Task<Json> AppApi::sendEmailCode(QString email) {
  Json body = Json::object();
  body["email"] = utf8(email);
  return _post(QStringLiteral("/session/email-code"), std::move(body), false);
}

QCoro::Task<void> AppApi::resetPassword(QString email, QString emailCode, QString password) {
  Json body = Json::object();
  body["email"] = utf8(email);
  body["email_code"] = utf8(emailCode);
  body["password"] = utf8(password);
  // The answer's content is dropped, but it is still awaited and decoded so that a refusal or
  // network failure reaches the caller.
  auto pending = _post(QStringLiteral("/session/password/reset"), std::move(body), false);
  co_await std::move(pending);
}

// This path is not in _canRetryPost, so unlike login a transport failure is reported after one
// attempt.
QCoro::Task<Json> AppApi::ticketLogin(QString ticket) {
  Json body = Json::object();
  body["ticket"] = utf8(ticket);
  return _post(QStringLiteral("/auth/ticket-login"), std::move(body), false);
}

QCoro::Task<Json> AppApi::createOrder(qint64 planId, QString periodKey, std::optional<QString> couponCode) {
  Json body = Json::object();
  body["plan_id"] = planId;
  body["period_key"] = utf8(periodKey);
  if (couponCode && !couponCode->isEmpty()) body["coupon_code"] = utf8(*couponCode);
  return _post(QStringLiteral("/commerce/orders"), std::move(body));
}

// Uses the same path as createOrder; the kind field makes it a deposit. The order reference is
// copied out of the answer before the answer goes away.
QCoro::Task<QString> AppApi::createDeposit(qint64 amount) {
  Json body = Json::object();
  body["kind"] = "deposit";
  body["amount"] = amount;
  auto pending = _post(QStringLiteral("/commerce/orders"), std::move(body));
  const Json answer = co_await std::move(pending);
  const Json *ref = findKey(dataOf(answer), "order_ref");
  if (!ref || !ref->is_string()) throw ApiTypeError("deposit answer: order_ref is not a text");
  co_return jsonString(*ref);
}

QCoro::Task<Json> AppApi::checkoutOrder(QString orderRef, qint64 paymentMethodId) {
  Json body = Json::object();
  body["payment_method_id"] = paymentMethodId;
  return _post(QStringLiteral("/commerce/orders/") + orderRef + QStringLiteral("/checkout"), std::move(body));
}

// The empty object still makes this a JSON request with body {} and a Content-Type header;
// createInviteCode does the same.
QCoro::Task<Json> AppApi::cancelOrder(QString orderRef) {
  return _post(QStringLiteral("/commerce/orders/") + orderRef + QStringLiteral("/cancel"), Json::object());
}

QCoro::Task<Json> AppApi::validateCoupon(qint64 planId, QString periodKey, QString couponCode) {
  Json body = Json::object();
  body["plan_id"] = planId;
  body["period_key"] = utf8(periodKey);
  body["coupon_code"] = utf8(couponCode.trimmed());
  return _post(QStringLiteral("/commerce/coupons/validate"), std::move(body));
}

QCoro::Task<void> AppApi::createInviteCode() {
  auto pending = _post(QStringLiteral("/referrals/codes"), Json::object());
  co_await std::move(pending);
}

QCoro::Task<Json> AppApi::transferReferralBalance(qint64 amountCents) {
  Json body = Json::object();
  body["amount_cents"] = amountCents;
  return _post(QStringLiteral("/referrals/transfer-to-balance"), std::move(body));
}

// Both parameters are QString, so swapping them compiles; the account comes first here although
// the method is written first into the body.
QCoro::Task<Json> AppApi::requestReferralWithdrawal(QString account, QString method) {
  Json body = Json::object();
  body["withdraw_method"] = utf8(method.trimmed());
  body["withdraw_account"] = utf8(account.trimmed());
  return _post(QStringLiteral("/referrals/withdrawals"), std::move(body));
}

QCoro::Task<Json> AppApi::redeemGiftCode(QString code) {
  Json body = Json::object();
  body["code"] = utf8(code);
  return _post(QStringLiteral("/rewards/redeem"), std::move(body));
}

// Returns the value from the server's answer, not the one sent: sending 50 and receiving 70 gives
// 70. An answer without a usable watermark gives 0.
QCoro::Task<qint64> AppApi::updateNoticeReadWatermark(qint64 watermark) {
  Json body = Json::object();
  body["watermark"] = watermark;
  auto pending = _put(std::move(body));
  const Json answer = co_await std::move(pending);
  co_return readWatermark(answer);
}

QCoro::Task<bool> AppApi::setWalletAutoRenew(bool enabled) {
  Json body = Json::object();
  body["enabled"] = enabled;
  auto pending = _patch(std::move(body));
  const Json answer = co_await std::move(pending);
  const Json *value = findKey(dataOf(answer), "enabled");
  // Strict, unlike readWatermark: 0, 1 or "true" are refused, so the caller gets a state the
  // server really stated.
  if (!value || !value->is_boolean()) throw ApiTypeError("auto-renew answer: enabled is not a boolean");
  co_return value->get<bool>();
}

QCoro::Task<void> AppApi::discardLoginSession(QString token) {
  RequestSpec spec{"DELETE", QStringLiteral("/session/current"), std::nullopt, std::nullopt, Session::None, token};
  // limited keeps the time limit, while leaving out exchange gives one attempt with unmapped
  // exceptions. A 401 answer therefore ends normally.
  auto pending = limited(d_, attempt(d_, std::move(spec), nullptr));
  co_await std::move(pending);
}

namespace {
// Builds its request without buildHeaders, so no token, device or client header goes along. It
// also avoids _networkError, so a failed upload does not produce another report.
QCoro::Task<bool> uploadClientError(ImplPtr d, Json report) {
  try {
    // The lambda captures nothing: its arguments live in the coroutine's own frame, so an upload
    // still running after the time limit keeps them.
    auto step = [](ImplPtr d, Json report) -> QCoro::Task<HttpResponse> {
      auto pendingUrl = buildUri(d, QStringLiteral("/client-errors"), std::nullopt);
      const QUrl url = co_await std::move(pendingUrl);
      HttpRequest request;
      request.method = "POST";
      request.url = url;
      request.headers.append({QByteArray("Accept"), QByteArray(kAccept)});
      request.headers.append({QByteArray("Content-Type"), QByteArray("application/json")});
      const QString agent = UserAgentUtils::userAgent();
      if (!agent.isEmpty()) request.headers.append({"User-Agent", agent.toUtf8()});
      request.body = QByteArray::fromStdString(dumpJson(report));
      request.maxBodyBytes = d->maxBodyBytes;
      auto sending = d->transport->send(std::move(request));
      co_return co_await std::move(sending);
    };
    // Calls withTimeout directly instead of limited, so a delivered report does not signal
    // networkRecovered.
    auto bounded = withTimeout(step(d, std::move(report)), d->timeoutMs, Clock::instance());
    const HttpResponse response = co_await std::move(bounded);
    co_return response.status >= 200 && response.status <= 299;
  } catch (...) {
    co_return false;
  }
}
}  // namespace

QCoro::Task<bool> AppApi::postClientError(Json report) { return uploadClientError(d_, std::move(report)); }

}  // namespace velloran
