/*
 * Runs the backend client classes against a scripted transport and compares what they return,
 * mostly as JSON text. A case puts a reply under a "METHOD /path" key, builds a client on the
 * shared transport, drives the task to its end with runTask, then checks the result or the
 * recorded request. In-memory stores and a token are installed once, before any client is built.
 * The transport is emptied before every test function and data row, so a case sees only routes it
 * has set itself. Between them the cases separate three outcomes for odd replies: a default value,
 * a dropped list item, or a RecordTypeError.
 */
#include <QtTest>

#include "coro_test.h"
#include "models/record_error.h"
#include "route_transport.h"
#include "services/backend/api_config.h"
#include "services/backend/app_api_exception.h"
#include "services/backend/panel_api.h"
#include "services/backend/web_app_facade.h"
#include "utils/preference_store.h"
#include "utils/secure_store.h"

using namespace velloran;
using velloran::test::runTask;

namespace {

// Comparing serialized text checks value types and key order along with the values: 3 and "3"
// differ, and so do two objects with the same members in another order.
QString dump(const Json &v) { return dumpJsonQ(v); }

}  // namespace

class TestPanelApi : public QObject {
  Q_OBJECT

  MemoryPreferenceStore prefs_;
  MemorySecureStore secrets_;
  // Declared after the stores passed to them, so these are destroyed first, while prefs_ and
  // secrets_ still exist.
  std::unique_ptr<ScopedPreferenceStore> scopedPrefs_;
  std::unique_ptr<ScopedSecureStore> scopedSecrets_;
  test::RouteTransport transport_;

  // Builds a new client per call, but each one points at the same transport_, so a route set just
  // before the call is the one it meets.
  PanelApi panel() { return PanelApi(AppApi(ApiConfig(), &transport_)); }

 private Q_SLOTS:
  void initTestCase() {
    scopedPrefs_ = std::make_unique<ScopedPreferenceStore>(prefs_);
    scopedSecrets_ = std::make_unique<ScopedSecureStore>(secrets_);
    secrets_.items[QString::fromLatin1(ApiConfig::kSecureItemKey)] = QStringLiteral("token-1");
    // The reset comes after the token is stored, so nothing ApiConfig cached earlier can stand in
    // for it.
    ApiConfig::resetCacheForTesting();
  }
  // Qt Test runs this before each test function and before each data row. Request counts and
  // requests.last() therefore refer to the current case alone.
  void init() {
    transport_.routes.clear();
    transport_.requests.clear();
  }

  void missingDataGivesDefaults() {
    // Three degrees of absence follow: no data key, data null, and an empty data object. None of
    // them may throw.
    transport_.set("GET /account/profile", "{}");
    QCOMPARE(dump(runTask(panel().getUserInfo())),
             QStringLiteral(R"({"data":{"email":"","transfer_enable":0,"expired_at":0,"balance":0,"plan_id":0,)"
                            R"("avatar_url":null,"uuid":null}})"));
    transport_.set("GET /account/profile", R"({"data":null})");
    QCOMPARE(dump(runTask(panel().getUserInfo())["data"]["email"]), QStringLiteral("\"\""));
    transport_.set("GET /commerce/orders/R9", R"({"data":{}})");
    const Json order = runTask(panel().getOrderDetail("R9"))["data"];
    QCOMPARE(dump(order["trade_no"]), QStringLiteral("\"\""));
    // A missing payment method must leave the key out entirely, whereas a missing trade_no becomes
    // an empty string.
    QVERIFY(!order.contains("payment_method"));
  }

  // The number in each row picks the call in the switch of listDataIsTypeFailure, so route and
  // number must change together. Row 7 lands in the default branch, the one that uses the facade.
  void listDataIsTypeFailure_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<int>("method");
    QTest::newRow("profile") << "GET /account/profile" << 0;
    QTest::newRow("subscription") << "GET /account/subscription" << 1;
    QTest::newRow("bootstrap") << "GET /web/bootstrap" << 2;
    QTest::newRow("plans") << "GET /catalog/plans" << 3;
    QTest::newRow("notices") << "GET /content/notices" << 4;
    QTest::newRow("order status") << "GET /commerce/orders/R1/status" << 5;
    QTest::newRow("invite overview") << "GET /referrals/overview" << 6;
    QTest::newRow("help") << "GET /content/help/articles" << 7;
  }
  void listDataIsTypeFailure() {
    QFETCH(QString, route);
    QFETCH(int, method);
    // The list holds a proper object, so the failure can come only from data being a list and not
    // from a bad item inside it.
    transport_.set(route, "{\"data\":[{\"a\":1}]}");
    PanelApi p = panel();
    WebAppFacade facade(AppApi(ApiConfig(), &transport_));
    const auto call = [&] {
      switch (method) {
        case 0: runTask(p.getUserInfo()); break;
        case 1: runTask(p.getUserSubscribe()); break;
        case 2: runTask(p.getWebBootstrap()); break;
        case 3: runTask(p.getPlans()); break;
        case 4: runTask(p.fetchNotice()); break;
        case 5: runTask(p.checkOrder("R1")); break;
        case 6: runTask(p.fetchInviteData()); break;
        default: runTask(facade.loadHelpCategories("en-US")); break;
      }
    };
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, call());
  }

  void listsKeepObjectItems() {
    // Of the three items only the object survives: 5 and "text" are dropped silently, leaving one
    // plan. Its plan_id 3 becomes id 3, and the missing title yields the name "Plan".
    transport_.set("GET /catalog/plans", R"({"data":{"items":[5,{"plan_id":3},"text"]}})");
    const Json plans = runTask(panel().getPlans())["data"];
    QCOMPARE(plans.size(), size_t(1));
    QCOMPARE(plans[0]["id"].get<int>(), 3);
    QCOMPARE(dump(plans[0]["name"]), QStringLiteral("\"Plan\""));
    // Leniency stops at the items. When "items" itself is an object the call throws instead of
    // returning an empty list.
    transport_.set("GET /catalog/plans", R"({"data":{"items":{"plan_id":3}}})");
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, runTask(panel().getPlans()));
  }

  void scalarResults() {
    // A missing state_code gives the number 0, but a present one keeps its type, so "3" stays
    // text.
    transport_.set("GET /commerce/orders/R1/status", R"({"data":{}})");
    QCOMPARE(dump(runTask(panel().checkOrder("R1"))), QStringLiteral(R"({"data":0})"));
    transport_.set("GET /commerce/orders/R1/status", R"({"data":{"state_code":"3"}})");
    QCOMPARE(dump(runTask(panel().checkOrder("R1"))), QStringLiteral(R"({"data":"3"})"));
    // Without an order_ref the result is null, not an error, so a caller has to check for it
    // before using the reference.
    transport_.set("POST /commerce/orders", R"({"data":{}})");
    QCOMPARE(dump(runTask(panel().saveOrder(1, "month_price", std::nullopt))), QStringLiteral(R"({"data":null})"));
    transport_.set("POST /commerce/orders", R"({"data":{"order_ref":"VO1"}})");
    QCOMPARE(dump(runTask(panel().saveOrder(1, "month_price", QStringLiteral("C")))),
             QStringLiteral(R"({"data":"VO1"})"));
    // An empty object is enough for true; the result does not depend on any field in the body.
    transport_.set("POST /commerce/orders/VO1/cancel", "{}");
    QCOMPARE(dump(runTask(panel().cancelOrder("VO1"))), QStringLiteral(R"({"data":true})"));
    transport_.set("POST /commerce/coupons/validate", R"({"data":{"discount":100}})");
    QCOMPARE(dump(runTask(panel().validateCoupon(1, "month_price", " C "))),
             QStringLiteral(R"({"data":{"discount":100}})"));
    // The preview comes back as the whole reply, so "extra" beside data is kept.
    transport_.set("GET /commerce/plan-change-preview", R"({"data":{"applies":true},"extra":1})");
    QCOMPARE(dump(runTask(panel().getPlanChangePreview(2, "year_price"))),
             QStringLiteral(R"({"data":{"applies":true},"extra":1})"));
    // Checkout turns action.code and action.payload into type and data at the top level, without
    // the data wrapper the other results here have.
    transport_.set("POST /commerce/orders/VO1/checkout", R"({"data":{"action":{"code":"url","payload":"pay.example/p"}}})");
    QCOMPARE(dump(runTask(panel().checkoutOrder("VO1", 3))), QStringLiteral(R"({"type":"url","data":"pay.example/p"})"));
  }

  void giftCard_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("redeemed");
    // Only the JSON value true under result.ok counts as redeemed. The number 1 and the text
    // "true" do not, and a list or a missing result gives false where other calls throw.
    QTest::newRow("ok true") << R"({"data":{"result":{"ok":true}}})" << true;
    QTest::newRow("ok 1") << R"({"data":{"result":{"ok":1}}})" << false;
    QTest::newRow("ok text") << R"({"data":{"result":{"ok":"true"}}})" << false;
    QTest::newRow("result list") << R"({"data":{"result":[true]}})" << false;
    QTest::newRow("no result") << R"({"data":{}})" << false;
  }
  void giftCard() {
    QFETCH(QString, body);
    QFETCH(bool, redeemed);
    transport_.set("POST /rewards/redeem", body.toUtf8());
    QCOMPARE(runTask(panel().redeemGiftCard("G-1")), redeemed);
  }

  void signIn() {
    // The nested session is flattened: session.token becomes session_token and expires_at moves up
    // beside it, while account stays an object.
    transport_.set("POST /session/login",
                   R"({"data":{"session":{"token":"abc","expires_at":99},"account":{"email":"a@b.c"}}})");
    QCOMPARE(dump(runTask(panel().login("a@b.c", "pw"))),
             QStringLiteral(R"({"data":{"session_token":"abc","expires_at":99,"account":{"email":"a@b.c"}}})"));
    transport_.set("POST /session/register", R"({"data":{}})");
    // With empty data all three keys are still present, each null, so a caller can read them
    // without testing for the key.
    QCOMPARE(dump(runTask(panel().registerAccount("a@b.c", "pw", std::nullopt, QStringLiteral(" ")))),
             QStringLiteral(R"({"data":{"session_token":null,"expires_at":null,"account":null}})"));
    transport_.set("POST /session/email-code", "{}");
    QCOMPARE(dump(runTask(panel().sendEmailVerify("a@b.c"))), QStringLiteral(R"({"data":true})"));
    transport_.set("POST /session/password/reset", "{}");
    QCOMPARE(dump(runTask(panel().forgetPassword("a@b.c", "1234", "pw"))), QStringLiteral(R"({"data":true})"));
  }

  void referrals() {
    // No metrics member is sent, so every figure must fall back to zero while the code list is
    // still read.
    transport_.set("GET /referrals/overview", R"({"data":{"codes":[{"code_id":5,"invite_code":"DEMO"}]}})");
    const auto data = runTask(panel().fetchInviteData());
    QCOMPARE(data.stat.registeredUsers, 0LL);
    QCOMPARE(data.stat.settledAmount + data.stat.pendingAmount + data.stat.ratePercent + data.stat.withdrawableAmount,
             0.0);
    QCOMPARE(data.codeLimit, 0LL);
    QCOMPARE(data.codes.at(0).code, QStringLiteral("DEMO"));
    QCOMPARE(data.codes.at(0).id, 5LL);

    // The bare 7 is dropped, and the text "250" is read as the number 250. The null order_amount
    // ends up as 0 and not as an unset optional.
    transport_.set("GET /referrals/records",
                   R"({"data":{"items":[{"record_id":1,"amount":"250","trade_ref":"T1","order_amount":null},7]}})");
    const auto details = runTask(panel().fetchInviteDetails());
    QCOMPARE(details.size(), size_t(1));
    QCOMPARE(details[0].amount, 250.0);
    QCOMPARE(details[0].tradeNo, std::optional<QString>("T1"));
    QCOMPARE(details[0].orderAmount, std::optional<double>(0));  // the map's default
    // Must stay ahead of the next call, since last() would then return that request. The caller
    // passed no page size, so 10 comes from the client.
    QVERIFY(transport_.requests.last().url.query().contains(QStringLiteral("page_size=10")));

    transport_.set("POST /referrals/codes", "{}");
    runTask(panel().generateInviteCode());
    QCOMPARE(transport_.count("POST /referrals/codes"), 1);
  }

  void apiFailuresPassThrough() {
    transport_.set("GET /commerce/orders/NOPE", R"({"error":{"message":"not found","code":"order.missing"}})", 404);
    try {
      runTask(panel().getOrderDetail("NOPE"));
      // Without this the test would pass when nothing is thrown, because the checks sit in the
      // catch block.
      QFAIL("expected an API failure");
    } catch (const AppApiException &e) {
      QCOMPARE(e.statusCode, 404);
      QCOMPARE(e.code, std::optional<QString>("order.missing"));
    }
  }

  void helpCentre() {
    // Only "Start" remains: the unnamed category, the one whose sole article has id 0, and the
    // text entry are left out.
    transport_.set("GET /content/help/articles", R"({"data":{"categories":[
      {"name":"","articles":[{"article_id":1}]},
      {"name":"Empty","articles":[{"article_id":0}]},
      "junk",
      {"name":"Start","articles":[{"article_id":11,"title":"First"}]}]}})");
    WebAppFacade facade(AppApi(ApiConfig(), &transport_));
    const auto categories = runTask(facade.loadHelpCategories("zh-CN"));
    QCOMPARE(categories.size(), size_t(1));
    QCOMPARE(categories[0].name, QStringLiteral("Start"));
    QVERIFY(transport_.requests.last().url.query().contains(QStringLiteral("language=zh-CN")));

    // Null categories mean none and give an empty list, but an object in their place is a type
    // failure.
    transport_.set("GET /content/help/articles", R"({"data":{"categories":null}})");
    QVERIFY(runTask(facade.loadHelpCategories("en-US")).empty());
    transport_.set("GET /content/help/articles", R"({"data":{"categories":{}}})");
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, runTask(facade.loadHelpCategories("en-US")));

    // The inline event handler must be gone from the HTML while the paragraph and its text stay.
    transport_.set("GET /content/help/articles/11",
                   R"({"data":{"article":{"title":"First","body_html":"<p onclick='go'>Hi</p>"}}})");
    const auto article = runTask(facade.loadHelpArticleDetail(11, "en-US"));
    QCOMPARE(article.title, QStringLiteral("First"));
    QCOMPARE(article.html, QStringLiteral("<p>Hi</p>"));
    // A missing article gives a record with an empty title; an article of the wrong kind throws.
    transport_.set("GET /content/help/articles/12", R"({"data":{}})");
    QCOMPARE(runTask(facade.loadHelpArticleDetail(12, "en-US")).title, QString());
    transport_.set("GET /content/help/articles/13", R"({"data":{"article":"x"}})");
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, runTask(facade.loadHelpArticleDetail(13, "en-US")));
  }
};

// The Q_OBJECT class lives in a .cpp, so the moc output has to be included after it. The guiless
// main starts a core application without a display.
QTEST_GUILESS_MAIN(TestPanelApi)
#include "test_panel_api.moc"
