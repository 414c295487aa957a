/*
 * Holds the API client to its wire format and its failure handling by running it against a local
 * back end over HTTP. A table gives the request expected from each client call, and a data-driven
 * test makes the call and compares it with the last entry of the back end's request log. A second
 * table plants faults such as dropped, slow or malformed answers and checks both the error the
 * caller gets and how often the client asked for a new origin. QtTest runs init() before every
 * test and every data row, so each starts with a reset back end, the demo token and no recorded
 * refreshes.
 */
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStandardPaths>
#include <QtTest>

#include "api_fakes.h"
#include "coro_test.h"
#include "services/backend/api_config.h"
#include "services/backend/app_api.h"
#include "services/backend/device_id.h"
#include "task_outcome.h"
#include "test_backend.h"
#include "utils/preference_store.h"
#include "utils/secure_store.h"

using namespace velloran;
using namespace velloran::test;

namespace {

// An order the demo account already has. The checkout and cancel rows can both use it because the
// back end is reset between rows.
const QString kOrder = QStringLiteral("VO202401010001");

// Discards the result so that calls with different return types fit the one std::function type of
// the table. The task is moved into the coroutine's own parameter and lives there until it is
// done, and an exception still reaches the caller through co_await. Calls that already return
// Task<void> are used without it.
template <typename T>
QCoro::Task<void> drop(QCoro::Task<T> task) {
  co_await std::move(task);
}

// One expected request. The call gets the AppApi by reference, so that object has to outlive the
// task the call returns.
struct Endpoint {
  // Shown as the row name in the test output. endpoint() also compares it with "postClientError",
  // so renaming that row changes which headers are checked.
  const char *name;
  std::function<QCoro::Task<void>(AppApi &)> call;
  const char *method;
  QString path;   // below /api/app/v1
  // The query in its encoded form, without the question mark. The period "quarter price&x" has to
  // arrive as quarter%20price%26x, since a bare "&" would begin another parameter.
  const char *query;
  // Empty when no body is expected; calls without arguments to send, such as cancelOrder, still
  // post "{}".
  const char *body;
  bool session;   // sends the stored token
};

// Every call of the client with what the back end must receive. Bodies are compared as
// text: key order and number kinds matter.
const std::vector<Endpoint> &endpoints() {
  // Trimming differs from call to call, and the rows pin it down: createOrder and redeemGiftCode
  // send surrounding blanks unchanged, while validateCoupon, registerAccount and
  // requestReferralWithdrawal strip them. An optional value that is left blank at registration, or
  // empty in an order, drops its key from the body altogether. The table is static, so it is built
  // once and the returned reference stays valid.
  static const std::vector<Endpoint> table = {
      {"getSubscriptionSummary", [](AppApi &a) { return drop(a.getSubscriptionSummary()); }, "GET", "/account/subscription", "", "", true},
      {"getSubscriptionContent", [](AppApi &a) { return drop(a.getSubscriptionContent()); }, "GET", "/account/subscription/content", "", "", true},
      {"getProfile", [](AppApi &a) { return drop(a.getProfile()); }, "GET", "/account/profile", "", "", true},
      {"getUserConfig", [](AppApi &a) { return drop(a.getUserConfig()); }, "GET", "/account/preferences", "", "", true},
      {"getWebBootstrap", [](AppApi &a) { return drop(a.getWebBootstrap()); }, "GET", "/web/bootstrap", "", "", true},
      {"getPlans", [](AppApi &a) { return drop(a.getPlans()); }, "GET", "/catalog/plans", "", "", true},
      {"getPaymentMethods", [](AppApi &a) { return drop(a.getPaymentMethods()); }, "GET", "/commerce/payment-methods", "", "", true},
      {"getOrders", [](AppApi &a) { return drop(a.getOrders()); }, "GET", "/commerce/orders", "", "", true},
      {"getOrderDetail", [](AppApi &a) { return drop(a.getOrderDetail(kOrder)); }, "GET", "/commerce/orders/" + kOrder, "", "", true},
      {"getOrderStatus", [](AppApi &a) { return drop(a.getOrderStatus(kOrder)); }, "GET", "/commerce/orders/" + kOrder + "/status", "", "", true},
      {"getPlanChangePreview", [](AppApi &a) { return drop(a.getPlanChangePreview(2, "quarter price&x")); }, "GET",
       "/commerce/plan-change-preview", "plan_id=2&period=quarter%20price%26x", "", true},
      {"getNotices", [](AppApi &a) { return drop(a.getNotices()); }, "GET", "/content/notices", "", "", true},
      {"getNoticeReadWatermark", [](AppApi &a) { return drop(a.getNoticeReadWatermark()); }, "GET", "/content/notices/read-state", "", "", true},
      {"getHelpArticles", [](AppApi &a) { return drop(a.getHelpArticles("zh-CN")); }, "GET", "/content/help/articles", "language=zh-CN", "", true},
      {"getHelpArticle", [](AppApi &a) { return drop(a.getHelpArticle(11, "en")); }, "GET", "/content/help/articles/11", "language=en", "", true},
      {"getInviteOverview", [](AppApi &a) { return drop(a.getInviteOverview()); }, "GET", "/referrals/overview", "", "", true},
      {"getInviteRecords", [](AppApi &a) { return drop(a.getInviteRecords()); }, "GET", "/referrals/records", "page=1&page_size=10", "", true},
      {"getWallet", [](AppApi &a) { return drop(a.getWallet()); }, "GET", "/wallet", "", "", true},
      {"getChatwootIdentity", [](AppApi &a) { return drop(a.getChatwootIdentity()); }, "GET", "/support/chatwoot/identity", "", "", true},
      {"login", [](AppApi &a) { return drop(a.login(TestBackend::demoEmail(), TestBackend::demoPassword())); }, "POST",
       "/session/login", "", "{\"email\":\"demo@velloran.test\",\"password\":\"velloran-demo\"}", false},
      {"register: blank invite code left out",
       [](AppApi &a) { return drop(a.registerAccount("new@velloran.test", "secret-pw", " 246810 ", "   ")); }, "POST",
       "/session/register", "", "{\"email\":\"new@velloran.test\",\"password\":\"secret-pw\",\"email_code\":\"246810\"}", false},
      {"register: invite before email code",
       [](AppApi &a) { return drop(a.registerAccount("new2@velloran.test", "secret-pw", "246810", " INV1 ")); }, "POST",
       "/session/register", "",
       "{\"email\":\"new2@velloran.test\",\"password\":\"secret-pw\",\"invite_code\":\"INV1\",\"email_code\":\"246810\"}", false},
      {"sendEmailCode", [](AppApi &a) { return drop(a.sendEmailCode("demo@velloran.test")); }, "POST", "/session/email-code", "",
       "{\"email\":\"demo@velloran.test\"}", false},
      {"resetPassword", [](AppApi &a) { return a.resetPassword("demo@velloran.test", "246810", "velloran-demo"); }, "POST",
       "/session/password/reset", "", "{\"email\":\"demo@velloran.test\",\"email_code\":\"246810\",\"password\":\"velloran-demo\"}", false},
      {"ticketLogin", [](AppApi &a) { return drop(a.ticketLogin("demo-login-ticket")); }, "POST", "/auth/ticket-login", "",
       "{\"ticket\":\"demo-login-ticket\"}", false},
      {"createOrder: coupon untrimmed", [](AppApi &a) { return drop(a.createOrder(1, "month_price", " SAVE10 ")); }, "POST",
       "/commerce/orders", "", "{\"plan_id\":1,\"period_key\":\"month_price\",\"coupon_code\":\" SAVE10 \"}", true},
      {"createOrder: empty coupon left out", [](AppApi &a) { return drop(a.createOrder(1, "month_price", "")); }, "POST",
       "/commerce/orders", "", "{\"plan_id\":1,\"period_key\":\"month_price\"}", true},
      {"createDeposit", [](AppApi &a) { return drop(a.createDeposit(5000)); }, "POST", "/commerce/orders", "",
       "{\"kind\":\"deposit\",\"amount\":5000}", true},
      {"checkoutOrder", [](AppApi &a) { return drop(a.checkoutOrder(kOrder, 1)); }, "POST",
       "/commerce/orders/" + kOrder + "/checkout", "", "{\"payment_method_id\":1}", true},
      {"cancelOrder", [](AppApi &a) { return drop(a.cancelOrder(kOrder)); }, "POST", "/commerce/orders/" + kOrder + "/cancel", "",
       "{}", true},
      {"validateCoupon: coupon trimmed", [](AppApi &a) { return drop(a.validateCoupon(1, "month_price", " SAVE10 ")); }, "POST",
       "/commerce/coupons/validate", "", "{\"plan_id\":1,\"period_key\":\"month_price\",\"coupon_code\":\"SAVE10\"}", true},
      {"createInviteCode", [](AppApi &a) { return a.createInviteCode(); }, "POST", "/referrals/codes", "", "{}", true},
      {"transferReferralBalance", [](AppApi &a) { return drop(a.transferReferralBalance(500)); }, "POST",
       "/referrals/transfer-to-balance", "", "{\"amount_cents\":500}", true},
      {"requestReferralWithdrawal: method then account",
       [](AppApi &a) { return drop(a.requestReferralWithdrawal(" acct@pay.test ", " alipay ")); }, "POST",
       "/referrals/withdrawals", "", "{\"withdraw_method\":\"alipay\",\"withdraw_account\":\"acct@pay.test\"}", true},
      {"redeemGiftCode: untrimmed", [](AppApi &a) { return drop(a.redeemGiftCode(" GIFT-1 ")); }, "POST", "/rewards/redeem", "",
       "{\"code\":\" GIFT-1 \"}", true},
      {"updateNoticeReadWatermark", [](AppApi &a) { return drop(a.updateNoticeReadWatermark(7)); }, "PUT",
       "/content/notices/read-state", "", "{\"watermark\":7}", true},
      {"setWalletAutoRenew", [](AppApi &a) { return drop(a.setWalletAutoRenew(true)); }, "PATCH", "/wallet/auto-renew", "",
       "{\"enabled\":true}", true},
      {"discardLoginSession", [](AppApi &a) { return a.discardLoginSession("other-token"); }, "DELETE", "/session/current", "", "",
       false},
      {"postClientError",
       [](AppApi &a) { return drop(a.postClientError(Json{{"kind", "network"}, {"message", "SocketError /wallet"}})); },
       "POST", "/client-errors", "", "{\"kind\":\"network\",\"message\":\"SocketError /wallet\"}", false},
  };
  return table;
}

// The log keeps headers as name and value pairs, and names are compared without regard to case, as
// HTTP defines them. The first match wins. "<absent>" tells a header that was not sent from one
// sent with an empty value.
QString headerOf(const Json &recorded, const char *name) {
  for (const Json &pair : recorded["headers"])
    if (QString::fromStdString(pair[0]).compare(name, Qt::CaseInsensitive) == 0) return QString::fromStdString(pair[1]);
  return QStringLiteral("<absent>");
}

}  // namespace

class TestAppApiBackend : public QObject {
  Q_OBJECT

  TestBackend backend;
  MemoryPreferenceStore prefs;
  MemorySecureStore secure;
  // Held by pointer because it is built from the back end's address, which is read only after a
  // successful start.
  std::unique_ptr<FakeOriginProvider> origins;
  std::unique_ptr<ScopedPreferenceStore> scopedPrefs;
  std::unique_ptr<ScopedSecureStore> scopedSecure;
  // Built on the raw pointer from origins, so this scope has to end before that provider is
  // destroyed; being declared later ensures it even without cleanupTestCase.
  std::unique_ptr<ScopedOrigin> scopedOrigin;

  // Gives a null Json when nothing has been logged, so callers look at it only after their call
  // has finished.
  Json lastRequest() {
    const Json all = backend.requests();
    return all.empty() ? Json() : all.back();
  }

 private Q_SLOTS:
  void initTestCase() {
    // Moves Qt's standard paths to test locations, so files the client keeps there do not mix with
    // the user's own.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY2(backend.start(), qPrintable(backend.error()));
    origins = std::make_unique<FakeOriginProvider>(QStringList{backend.origin()});
    scopedPrefs = std::make_unique<ScopedPreferenceStore>(prefs);
    scopedSecure = std::make_unique<ScopedSecureStore>(secure);
    scopedOrigin = std::make_unique<ScopedOrigin>(origins.get());
  }
  // Undoes the set-up in reverse: the overrides go first, and the back end they lead to stops
  // last.
  void cleanupTestCase() {
    scopedOrigin.reset();
    scopedSecure.reset();
    scopedPrefs.reset();
    backend.stop();
  }
  void init() {
    backend.reset();
    secure.items.clear();
    secure.items[ApiConfig::kSecureItemKey] = TestBackend::demoToken();
    // Has to follow the store change above; a token cached by the previous test, for example the
    // one sessionLifecycle signs in with, would otherwise still be sent.
    ApiConfig::resetCacheForTesting();
    origins->refreshes.clear();
  }

  // Passes only the position in the table, since an Endpoint holds a std::function and is no type
  // QtTest can carry in a column as it stands.
  void endpoint_data() {
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < endpoints().size(); ++i) QTest::newRow(endpoints()[i].name) << int(i);
  }
  void endpoint() {
    QFETCH(int, index);
    const Endpoint &e = endpoints()[size_t(index)];
    AppApi api;
    auto out = startTask(e.call(api));
    // The client and the back end's answers depend on the event loop, so the test spins it until
    // the task ends or 10 seconds pass.
    QVERIFY(spinUntil([&] { return out->done; }, 10'000));
    // A failed call is reported here with its status and code, which says more than a mismatch in
    // the request comparison further down.
    if (out->error) {
      const auto *ae = out->errorAs<AppApiException>();
      QFAIL(qPrintable(ae ? QString("AppApiException %1 %2").arg(ae->statusCode).arg(ae->code.value_or("")) : QString("error")));
    }
    const Json r = lastRequest();
    QCOMPARE(QString::fromStdString(r["method"]), QString(e.method));
    QCOMPARE(QString::fromStdString(r["path"]), "/api/app/v1" + e.path);
    QCOMPARE(QString::fromStdString(r["query"]), QString(e.query));
    QCOMPARE(QString::fromStdString(r["body"]), QString(e.body));
    const QString auth = headerOf(r, "Authorization");
    // discardLoginSession sends the token it is given, not the stored one, so "other-token" must
    // arrive although the demo token is in the store. Its row has session set to false, and this
    // branch is chosen by the method: another DELETE call in the table would need its own rule.
    if (QString(e.method) == "DELETE") QCOMPARE(auth, QString("Bearer other-token"));
    else QCOMPARE(auth, e.session ? "Bearer " + TestBackend::demoToken() : QString("<absent>"));
    QCOMPARE(headerOf(r, "Accept"), QString("application/json, text/plain, */*"));
    QCOMPARE(headerOf(r, "User-Agent"),
             QString("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 Safari/537.36"));
    // The error report is left out of the device and client header checks only; its Accept and
    // User-Agent were compared above like those of the other calls.
    if (QString(e.name) != "postClientError") {
      QVERIFY(DeviceId::isValid(headerOf(r, "X-Velloran-Device")));
      QVERIFY(headerOf(r, "X-Velloran-Client").startsWith("macos/"));
    }
  }

  void answersAreRead() {
    AppApi api;
    QVERIFY(runTask(api.getSubscriptionContent()).startsWith("trojan://"));
    QCOMPARE(runTask(api.getWallet())["balance_amount"].get<int>(), 2350);
    QVERIFY(runTask(api.createDeposit(100)).startsWith("VO"));
    // Writing 9 and reading 9 back in a second request shows that the back end stored the mark and
    // did not merely echo it.
    QCOMPARE(runTask(api.updateNoticeReadWatermark(9)), qint64(9));
    QCOMPARE(runTask(api.getNoticeReadWatermark()), qint64(9));
    // The result is the setting now in force, not a success flag, so false is the right answer to
    // switching it off.
    QCOMPARE(runTask(api.setWalletAutoRenew(false)), false);
  }

  void sessionLifecycle() {
    // Takes away the token init() stored, in the store and in the cache, so that the first request
    // goes out signed out.
    secure.items.clear();
    ApiConfig::resetCacheForTesting();
    AppApi api;
    auto denied = startTask(api.getProfile());
    QVERIFY(spinUntil([&] { return denied->done; }));
    const auto *e = denied->errorAs<AppApiException>();
    QVERIFY(e);
    QCOMPARE(e->statusCode, 401);
    QCOMPARE(e->code.value_or(""), QString("auth.unauthorized"));
    // Signed out means no Authorization header at all, not one with an empty token.
    QCOMPARE(headerOf(lastRequest(), "Authorization"), QString("<absent>"));

    const Json signedIn = runTask(api.login(TestBackend::demoEmail(), TestBackend::demoPassword()));
    const QString token = QString::fromStdString(signedIn["data"]["session"]["token"]);
    QVERIFY(!token.isEmpty());
    // The test stores the token from the login answer itself, and the profile request after it has
    // to be accepted with that token.
    runTask(api.config().setSessionToken(token));
    QCOMPARE(runTask(api.getProfile())["data"]["account"]["email"], Json("demo@velloran.test"));

    // Ends the session on the back end, so the next profile request has to be turned away with
    // 401.
    runTask(api.discardLoginSession(token));
    auto after = startTask(api.getProfile());
    QVERIFY(spinUntil([&] { return after->done; }));
    QCOMPARE(after->errorAs<AppApiException>()->statusCode, 401);

    auto wrong = startTask(api.login(TestBackend::demoEmail(), "nope"));
    QVERIFY(spinUntil([&] { return wrong->done; }));
    QCOMPARE(wrong->errorAs<AppApiException>()->code.value_or(""), QString("auth.invalid_credentials"));
  }

  // A fault without "times" hits every attempt, and with "times" 1 only the first. The refresh
  // count tells whether the client went to look for another origin before it gave up or tried
  // again.
  void faults_data() {
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("fault");  // JSON without "path"
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("outcome");  // "ok", "network", "format", or "status <n> <code>"
    // A value of -1 leaves the count unchecked.
    QTest::addColumn<int>("refreshes");
    QTest::newRow("dropped GET, then answered") << "getProfile" << "{\"mode\":\"drop\",\"times\":1}" << "/account/profile" << "ok" << -1;
    // A GET can be repeated without harm, so the client refreshes the origin once and reports the
    // network error only when the new attempt fails too.
    QTest::newRow("dropped GET every time") << "getProfile" << "{\"mode\":\"drop\"}" << "/account/profile" << "network" << 1;
    // A dropped connection does not tell whether the order was made, and a second POST could
    // create it twice, so the client gives up without a refresh.
    QTest::newRow("dropped order POST: no retry") << "createOrder" << "{\"mode\":\"drop\"}" << "/commerce/orders" << "network" << 0;
    // A 503 is an answer from a reachable server, so no other origin is sought. The body is JSON
    // inside a JSON string, hence the double escaping.
    QTest::newRow("5xx GET not retried")
        << "getProfile" << "{\"mode\":\"respond\",\"status\":503,\"body\":\"{\\\"error\\\":{\\\"message\\\":\\\"busy\\\",\\\"code\\\":\\\"server.busy\\\"}}\"}"
        << "/account/profile" << "status 503 server.busy" << 0;
    // The page holds no error code, so only the status is kept and the expected text ends in a
    // blank after 502.
    QTest::newRow("HTML error page") << "getPlans" << "{\"mode\":\"respond\",\"status\":502,\"content_type\":\"text/html\",\"body\":\"<html>502</html>\"}"
                                     << "/catalog/plans" << "status 502 " << 0;
    QTest::newRow("malformed success body") << "getNotices" << "{\"mode\":\"malformed\"}" << "/content/notices" << "format" << 0;
    // The first answer takes 1500 ms against the 700 ms limit set in faults(). That attempt is cut
    // off, the origin is refreshed once, and the second attempt finds the fault used up.
    QTest::newRow("slow GET: second attempt in time") << "getProfile" << "{\"mode\":\"delay\",\"ms\":1500,\"times\":1}"
                                                      << "/account/profile" << "ok" << 1;
    QTest::newRow("slow order POST: time limit, no retry") << "createOrder" << "{\"mode\":\"delay\",\"ms\":1500}"
                                                           << "/commerce/orders" << "network" << 0;
    // Ends like a lost connection: a body of 17,000,000 bytes gives the network error after one
    // refresh, not a format error.
    QTest::newRow("oversized body") << "getSubscriptionContent" << "{\"mode\":\"oversize\",\"bytes\":17000000}"
                                    << "/account/subscription/content" << "network" << 1;
  }
  void faults() {
    QFETCH(QString, call);
    QFETCH(QString, fault);
    QFETCH(QString, path);
    QFETCH(QString, outcome);
    QFETCH(int, refreshes);
    Json f = *parseJson(fault);
    // The rows give the path below the API root, and the full path the back end sees is put
    // together here.
    f["path"] = ("/api/app/v1" + path).toStdString();
    backend.addFault(f);
    AppApi api;
    // Has to stay below the 1500 ms delay of the slow rows, or they would succeed at the first
    // attempt.
    api.setRequestTimeoutMs(700);
    std::shared_ptr<Outcome<void>> out;
    // Every name without a branch of its own ends up in the last one, getSubscriptionContent, so a
    // row with a new call needs a new branch as well.
    if (call == "getProfile") out = startTask(drop(api.getProfile()));
    else if (call == "createOrder") out = startTask(drop(api.createOrder(1, "month_price", std::nullopt)));
    else if (call == "getPlans") out = startTask(drop(api.getPlans()));
    else if (call == "getNotices") out = startTask(drop(api.getNotices()));
    else out = startTask(drop(api.getSubscriptionContent()));
    // Leaves ample room for two attempts of 700 ms and for the transfer of the oversized body.
    QVERIFY(spinUntil([&] { return out->done; }, 20'000));
    if (outcome == "ok") {
      QVERIFY(!out->error);
    } else if (outcome == "network") {
      const auto *e = out->errorAs<AppApiException>();
      QVERIFY(e);
      QCOMPARE(e->code.value_or(""), QString("network.unavailable"));
    } else if (outcome == "format") {
      // An unreadable success body has its own exception type, so callers can tell it from a
      // refusal or a lost connection.
      QVERIFY(out->errorAs<ApiFormatError>());
    } else {
      const auto *e = out->errorAs<AppApiException>();
      QVERIFY(e);
      // Rebuilds the text of the outcome column, for instance "status 503 server.busy", so one
      // comparison covers status and code.
      QCOMPARE(QString("status %1 %2").arg(e->statusCode).arg(e->code.value_or("")), outcome);
    }
    if (refreshes >= 0) QCOMPARE(int(origins->refreshes.size()), refreshes);
  }

  // Fixtures named after the path, ${origin} as the client reached the back end, and the
  // pictures under /assets/ that answer without session or client headers (faults apply).
  void fixturesAndAssets() {
    AppApi api;
    const Json article = runTask(api.getHelpArticle(12, "en-US"));
    const QString html = QString::fromStdString(article["data"]["article"]["body_html"]);
    QVERIFY2(html.contains("src=\"" + backend.origin() + "/assets/help-connect.png\""), qPrintable(html));
    auto missing = startTask(drop(api.getHelpArticle(99, "en-US")));
    QVERIFY(spinUntil([&] { return missing->done; }));
    QCOMPARE(missing->errorAs<AppApiException>()->statusCode, 404);

    QNetworkAccessManager nam;
    // Uses a plain network manager, so none of the API client's headers are sent. Without an HTTP
    // answer the status reads as 0 and cannot pass for a 404. deleteLater only takes effect once
    // the event loop runs again, so the reply can still be read in the return statement.
    auto fetch = [&](const QString &path) {
      QNetworkReply *reply = nam.get(QNetworkRequest(QUrl(backend.origin() + path)));
      spinUntil([&] { return reply->isFinished(); });
      reply->deleteLater();
      return std::make_pair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                            reply->header(QNetworkRequest::ContentTypeHeader).toString());
    };
    QCOMPARE(fetch("/assets/notice-banner.png"), std::make_pair(200, QString("image/png")));
    QCOMPARE(fetch("/assets/help-diagram.svg"), std::make_pair(200, QString("image/svg+xml")));
    QCOMPARE(fetch("/assets/missing.png").first, 404);
    // Decoded, this name is "../routes.json", a path out of the assets folder, and it has to be
    // answered like a missing file.
    QCOMPARE(fetch("/assets/..%2Froutes.json").first, 404);
    QCOMPARE(fetch("/assets/").first, 404);
    // With "times" 1 the fault is spent on the first request: 503 once, then the picture again
    // with 200.
    backend.addFault({{"path", "/assets/notice-banner.png"}, {"mode", "respond"}, {"status", 503}, {"times", 1}});
    QCOMPARE(fetch("/assets/notice-banner.png").first, 503);
    QCOMPARE(fetch("/assets/notice-banner.png").first, 200);
    QCOMPARE(QString::fromStdString(lastRequest()["path"]), QString("/assets/notice-banner.png"));
  }

  // A failed upload comes back as false instead of an exception, so reporting one error does not
  // raise another.
  void clientErrorUploadFailure() {
    backend.addFault({{"path", "/api/app/v1/client-errors"}, {"mode", "respond"}, {"status", 500}});
    AppApi api;
    QVERIFY(!runTask(api.postClientError(Json{{"kind", "crash"}, {"message", "x"}})));
  }
};

// Runs with a QCoreApplication and no GUI, which still provides the event loop the network code
// needs.
QTEST_GUILESS_MAIN(TestAppApiBackend)
#include "test_app_api_backend.moc"
