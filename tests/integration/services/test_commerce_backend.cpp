#include <QtTest>

#include "coro_test.h"
#include "screens/checkout/checkout_pricing.h"
#include "services/backend/app_api_exception.h"
#include "services/backend/order_checkout_controller.h"
#include "services/backend/panel_api.h"
#include "task_outcome.h"
#include "test_backend.h"

using namespace velloran;
using velloran::test::runTask;
using velloran::test::startTask;

// Orders, promo codes and payments of the test back end, read through the adapter the pages
// use: what the demo and the end-to-end tests rely on.
class TestCommerceBackend : public QObject {
  Q_OBJECT

  test::TestBackend backend_;
  std::unique_ptr<test::DemoAccountSeams> seams_;
  PanelApi panel_;

  // The error code of a failed call, or "" when it succeeded.
  template <typename T>
  QString failure(QCoro::Task<T> task) {
    auto out = startTask(std::move(task));
    if (!test::spinUntil([&] { return out->done; }, 10000)) return QStringLiteral("<timeout>");
    if (!out->error) return QString();
    const auto *e = out->template errorAs<AppApiException>();
    return e ? QStringLiteral("%1 %2").arg(e->statusCode).arg(e->code.value_or(QString())) : QStringLiteral("<other>");
  }

  QString createOrder(qint64 planId, const QString &period, std::optional<QString> coupon = std::nullopt) {
    return QString::fromStdString(runTask(panel_.saveOrder(planId, period, std::move(coupon)))["data"].get<std::string>());
  }
  Json state(const QString &ref) { return runTask(panel_.checkOrder(ref))["data"]; }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY2(backend_.start(), qPrintable(backend_.error()));
    seams_ = std::make_unique<test::DemoAccountSeams>(backend_);
  }
  void cleanupTestCase() { seams_.reset(); }
  void init() { backend_.reset(); }

  // Plan orders are priced from the catalogue: the code's discount first, then the demo
  // account's balance (¥23.50), then what is left to pay.
  void prices_data() {
    QTest::addColumn<qint64>("plan");
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("coupon");  // "-" for none
    QTest::addColumn<QString>("expected");  // total|balance used|payable, or the error
    QTest::newRow("yearly Pro") << qint64(2) << "year_price" << "-" << "30000|2350|27650";
    QTest::newRow("monthly Starter, SAVE10") << qint64(1) << "month_price" << "SAVE10" << "1500|1350|0";
    QTest::newRow("code trimmed") << qint64(1) << "quarter_price" << "  SAVE10 " << "4000|2350|1250";
    QTest::newRow("YEAR500 on a year") << qint64(2) << "year_price" << "YEAR500" << "30000|2350|27150";
    QTest::newRow("MYSTERY takes nothing") << qint64(1) << "month_price" << "MYSTERY" << "1500|1500|0";
    QTest::newRow("YEAR500 on a month") << qint64(2) << "month_price" << "YEAR500" << "422 commerce.coupon_invalid";
    QTest::newRow("unknown code") << qint64(1) << "month_price" << "NOPE" << "422 commerce.coupon_invalid";
    QTest::newRow("period not sold") << qint64(2) << "quarter_price" << "-" << "422 commerce.period_unavailable";
    QTest::newRow("unknown period") << qint64(1) << "weekly_price" << "-" << "422 commerce.period_unavailable";
    QTest::newRow("unknown plan") << qint64(9) << "month_price" << "-" << "422 order.invalid_plan";
  }
  void prices() {
    QFETCH(qint64, plan);
    QFETCH(QString, period);
    QFETCH(QString, coupon);
    QFETCH(QString, expected);
    const std::optional<QString> code = coupon == "-" ? std::nullopt : std::optional<QString>(coupon);
    const QString error = failure(panel_.saveOrder(plan, period, code));
    if (expected.startsWith("422")) {
      QCOMPARE(error, expected);
      return;
    }
    QCOMPARE(error, QString());
    const Json list = runTask(panel_.fetchOrders())["data"];
    const Json order = list.back();
    QCOMPARE(QStringLiteral("%1|%2|%3")
                 .arg(order["total_amount"].get<qint64>())
                 .arg(order["balance_amount"].get<qint64>())
                 .arg(order["amount_payable"].get<qint64>()),
             expected);
    QCOMPARE(order["status"], Json(0));
    QCOMPARE(QString::fromStdString(order["period_key"]), period);
    QCOMPARE(Plan::fromJson(order["plan"]).id, plan);  // the catalogue plan rides along
    QCOMPARE(dumpJsonQ(runTask(panel_.getOrderDetail(QString::fromStdString(order["trade_no"])))["data"]),
             dumpJsonQ(order));
  }

  void coupons_data() {
    QTest::addColumn<qint64>("plan");
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("answer");  // the data map, or the error
    QTest::addColumn<qint64>("discount");  // as the checkout reads the answer
    QTest::addColumn<bool>("known");
    QTest::newRow("SAVE10 with its amount")
        << qint64(1) << "month_price" << " SAVE10 "
        << R"({"valid":true,"discount_amount":150,"coupon":{"type":2,"value":10,"name":"Save 10%"}})" << qint64(150) << true;
    QTest::newRow("YEAR500 without an amount")
        << qint64(2) << "year_price" << "YEAR500"
        << R"({"valid":true,"coupon":{"type_code":1,"value":500,"name":"¥5 off a year"}})" << qint64(500) << true;
    QTest::newRow("MYSTERY of another type") << qint64(2) << "month_price" << "MYSTERY"
                                             << R"({"valid":true,"coupon":{"type":3,"value":7,"name":"Mystery gift"}})"
                                             << qint64(0) << false;
    QTest::newRow("YEAR500 on a month") << qint64(2) << "month_price" << "YEAR500" << "422 commerce.coupon_invalid"
                                        << qint64(0) << false;
  }
  void coupons() {
    QFETCH(qint64, plan);
    QFETCH(QString, period);
    QFETCH(QString, code);
    QFETCH(QString, answer);
    QFETCH(qint64, discount);
    QFETCH(bool, known);
    if (answer.startsWith("422")) {
      QCOMPARE(failure(panel_.validateCoupon(plan, period, code)), answer);
      return;
    }
    const Json data = runTask(panel_.validateCoupon(plan, period, code))["data"];
    QCOMPARE(dumpJsonQ(data), answer);
    const Json coupon = checkoutCouponPayload(data);
    const Json plans = runTask(panel_.getPlans())["data"];
    Plan catalogued;
    for (const Json &p : plans)
      if (Plan::fromJson(p).id == plan) catalogued = Plan::fromJson(p);
    QCOMPARE(checkoutCouponDiscount(coupon, catalogued.priceForPeriod(period).value_or(0)), discount);
    QCOMPARE(couponDiscountKnown(coupon), known);
  }

  void checkoutActions_data() {
    QTest::addColumn<qint64>("method");
    QTest::addColumn<QString>("action");  // with REF for the order reference, ORIGIN for the back end, or the error
    QTest::newRow("Alipay") << qint64(1) << "{\"type\":\"redirect\",\"data\":\"ORIGIN/pay/REF\"}";
    QTest::newRow("USDT: a QR code") << qint64(2) << "{\"type\":0,\"data\":\"ORIGIN/pay/REF\"}";
    QTest::newRow("Demo balance") << qint64(3) << R"({"type":1,"data":true})";
    QTest::newRow("unknown method") << qint64(9) << "422 order.invalid_payment_method";
  }
  void checkoutActions() {
    QFETCH(qint64, method);
    QFETCH(QString, action);
    const QString ref = createOrder(2, "year_price");
    if (action.startsWith("422")) {
      QCOMPARE(failure(panel_.checkoutOrder(ref, method)), action);
      return;
    }
    QCOMPARE(dumpJsonQ(runTask(panel_.checkoutOrder(ref, method))),
             QString(action).replace("REF", ref).replace("ORIGIN", backend_.origin()));
    const QStringList methods = {"Alipay", "USDT", "Demo balance"};
    QCOMPARE(QString::fromStdString(runTask(panel_.getPaymentMethods())["data"][size_t(method - 1)]["name"]),
             methods[int(method - 1)]);
  }

  // A demo-balance order turns paid on the third status read after its checkout.
  void demoPaymentTurnsOnTheThirdRead() {
    const QString ref = createOrder(2, "year_price");
    QCOMPARE(state(ref), Json(0));  // before the checkout nothing turns
    runTask(panel_.checkoutOrder(ref, 3));
    const Json reads[] = {state(ref), state(ref), state(ref), state(ref)};
    QCOMPARE(dumpJsonQ(Json(std::vector<Json>(std::begin(reads), std::end(reads)))), QStringLiteral("[0,0,3,3]"));
    QCOMPARE(checkoutOrderState(reads[2], "year_price"), CheckoutOrderState::paid);

    // A card payment does not turn by itself.
    const QString card = createOrder(1, "month_price");
    runTask(panel_.checkoutOrder(card, 1));
    for (int i = 0; i < 4; ++i) QCOMPARE(state(card), Json(0));
  }

  // A deposit is a "deposit" order with the bonus of the highest threshold it reaches; paid, it
  // credits the account once with both.
  void deposits_data() {
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<qint64>("bonus");
    QTest::newRow("below every threshold") << qint64(5000) << qint64(0);
    QTest::newRow("at a threshold") << qint64(10000) << qint64(800);
    QTest::newRow("between thresholds") << qint64(15000) << qint64(800);
    QTest::newRow("past the highest") << qint64(50000) << qint64(2000);
  }
  void deposits() {
    QFETCH(qint64, amount);
    QFETCH(qint64, bonus);
    AppApi api;
    const QString ref = runTask(api.createDeposit(amount));
    const Json order = runTask(api.getOrderDetail(ref))["data"]["order"];
    QCOMPARE(order["period_key"], Json("deposit"));
    QCOMPARE(order["amount_total"], Json(amount));
    QCOMPARE(order["bonus"], Json(bonus));

    runTask(panel_.checkoutOrder(ref, 3));
    for (int i = 0; i < 4; ++i) state(ref);
    QCOMPARE(checkoutOrderState(state(ref), "deposit"), CheckoutOrderState::paid);
    const qint64 balance = runTask(panel_.getUserInfo())["data"]["balance"].get<qint64>();
    QCOMPARE(balance, 2350 + amount + bonus);
  }

  // Tests add orders as they want them; a plan_id brings the catalogue's plan along.
  void addedOrders() {
    backend_.addOrder(Json{{"order_ref", "VO-ADDED"}, {"state_code", 0}, {"period_key", "month_price"},
                           {"amount_payable", 3000}, {"created_at", 1714536300}, {"plan_id", 2}});
    const Json listed = runTask(panel_.fetchOrders())["data"];
    QCOMPARE(listed.front()["trade_no"], Json("VO202401010001"));  // the fixture's first stays first
    const Json added = listed.back();
    QCOMPARE(added["trade_no"], Json("VO-ADDED"));
    QCOMPARE(added["plan"]["name"], Json("Pro"));
    // The fixture's history: every order has its plan, one status comes as text.
    QCOMPARE(listed.size(), size_t(5));
    QCOMPARE(listed[3]["status"], Json("3"));
    for (const Json &o : listed) QVERIFY(o.contains("plan"));
  }

  // The control call stores any state as given and stops the demo turn.
  void statesStoredVerbatim_data() {
    QTest::addColumn<QString>("value");
    QTest::newRow("text 4") << "\"4\"";
    QTest::newRow("2.0") << "2.0";
    QTest::newRow("true") << "true";
    QTest::newRow("null") << "null";
    QTest::newRow("text with a blank") << "\" 3\"";
  }
  void statesStoredVerbatim() {
    QFETCH(QString, value);
    const QString ref = createOrder(2, "year_price");
    runTask(panel_.checkoutOrder(ref, 3));
    backend_.setOrderState(ref, *parseJson(value));
    const QString expected = value == "null" ? QStringLiteral("0") : value;  // the adapter reads a null state as 0
    for (int i = 0; i < 4; ++i) QCOMPARE(dumpJsonQ(state(ref)), expected);
  }

  void controlCallOfAnUnknownOrder() {
    backend_.setOrderState("VO-none", 3);
    QCOMPARE(failure(panel_.checkOrder("VO-none")), QStringLiteral("404 order.not_found"));
  }

  // One unpaid plan order at a time; a cancelled or paid one no longer counts, a deposit never.
  void oneUnpaidPlanOrder() {
    const QString first = createOrder(1, "month_price");
    QCOMPARE(failure(panel_.saveOrder(2, "year_price", std::nullopt)), QStringLiteral("409 commerce.pending_order_exists"));
    AppApi api;
    QVERIFY(runTask(api.createDeposit(500)).startsWith("VO"));
    runTask(panel_.cancelOrder(first));
    const QString second = createOrder(2, "year_price");
    backend_.setOrderState(second, 3);
    QVERIFY(!createOrder(1, "month_price").isEmpty());
  }

  // The card methods' payment page: GET shows the order and a Pay button, POST pays it.
  void paymentPage() {
    const QString ref = createOrder(2, "year_price");
    const QString link = QString::fromStdString(runTask(panel_.checkoutOrder(ref, 1))["data"]);
    QCOMPARE(link, backend_.origin() + "/pay/" + ref);
    const QByteArray page = test::backendRequest(QUrl(link), "GET");
    QVERIFY2(page.contains("<button id=\"pay\"") && page.contains(ref.toUtf8()), page.constData());
    QCOMPARE(state(ref), Json(0));
    QVERIFY(test::backendRequest(QUrl(link), "POST").contains("id=\"paid\""));
    QCOMPARE(state(ref), Json(3));
    QVERIFY(test::backendRequest(QUrl(backend_.origin() + "/pay/VO-none"), "GET").contains("order.not_found"));
  }

  // A plan change of the demo account (plan 2, 300 GB): a credit for another plan, nothing for
  // its own plan, a traffic reset or an unknown plan.
  void planChangePreviews_data() {
    QTest::addColumn<qint64>("plan");
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("preview");  // applies|amount|plan GB|smaller, or "-" for not applying
    QTest::newRow("smaller plan") << qint64(1) << "month_price" << "1|800|100|1";
    QTest::newRow("own plan") << qint64(2) << "year_price" << "-";
    QTest::newRow("traffic reset") << qint64(1) << "reset_price" << "-";
    QTest::newRow("unknown plan") << qint64(9) << "month_price" << "-";
  }
  void planChangePreviews() {
    QFETCH(qint64, plan);
    QFETCH(QString, period);
    QFETCH(QString, preview);
    const PlanChangePreview p = PlanChangePreview::fromResponse(runTask(panel_.getPlanChangePreview(plan, period)));
    if (preview == "-") {
      QVERIFY(!p.applies);
      QCOMPARE(p.amount, 0);
      return;
    }
    QCOMPARE(QStringLiteral("%1|%2|%3|%4").arg(p.applies).arg(p.amount).arg(p.planGb.value_or(-1)).arg(p.smaller), preview);
    QCOMPARE(p.currentPlanGb, std::optional<std::int64_t>(300));
  }

  // The demo gift code credits the balance once; a second use is refused, other codes are
  // not ok.
  void giftCodes() {
    QVERIFY(!runTask(panel_.redeemGiftCard("NOT-A-CODE")));
    QVERIFY(runTask(panel_.redeemGiftCard("VELLORAN-GIFT-1000")));
    QCOMPARE(runTask(panel_.getUserInfo())["data"]["balance"].get<int>(), 3350);
    QCOMPARE(failure(panel_.redeemGiftCard("VELLORAN-GIFT-1000")), QStringLiteral("409 rewards.code_used"));
  }

  // What the back end received: the code trimmed on creation as on validation.
  void bodies() {
    backend_.clearRequests();
    createOrder(1, "month_price", QStringLiteral(" SAVE10 "));
    const Json sent = backend_.requests().back();
    QCOMPARE(QString::fromStdString(sent["body"]),
             QStringLiteral(R"({"plan_id":1,"period_key":"month_price","coupon_code":" SAVE10 "})"));
    const Json order = runTask(panel_.fetchOrders())["data"].back();
    QCOMPARE(order["amount_payable"], Json(0));
  }
};

QTEST_MAIN(TestCommerceBackend)
#include "test_commerce_backend.moc"
