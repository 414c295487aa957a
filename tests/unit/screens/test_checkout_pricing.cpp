/*
 * Checks the calculations behind the checkout page: what counts as a plan change, how a price
 * splits into discount, credit, balance and payable rest, how coupon answers are read, and which
 * texts, colours and tones are shown. Most tests come as pairs: the slot ending in _data fills a
 * table, and Qt Test runs the slot of the same name once per row. initTestCase runs before them
 * and fixes the time zone and the clock, on which the expiry comparisons and the printed times
 * depend.
 */
#include <QtTest>

#include "json_fixture.h"
#include "l10n/app_locale.h"
#include "screens/checkout/checkout_pricing.h"
#include "utils/clock.h"

using namespace velloran;
using velloran::test::parsed;

namespace {

constexpr qint64 kNow = 1700000000;  // epoch seconds of the test's clock

PlanChangePreview preview(bool applies, qint64 amount, std::optional<QString> blocked = std::nullopt,
                          std::optional<qint64> availableAt = std::nullopt) {
  PlanChangePreview p;
  p.applies = applies;
  p.amount = amount;
  p.blocked = std::move(blocked);
  p.availableAt = availableAt;
  return p;
}

PaymentMethod method(const char *name, const char *payment) {
  PaymentMethod m;
  m.name = QString::fromUtf8(name);
  m.payment = QString::fromUtf8(payment);
  return m;
}

}  // namespace

class TestCheckoutPricing : public QObject {
  Q_OBJECT

  ManualClock clock_{kNow * 1000 + 999};  // whole seconds: 999 ms do not make the next second
  // Declared after clock_ because members are destroyed in reverse order: the scope goes first,
  // while the clock it was given still exists.
  std::unique_ptr<ScopedClock> scoped_;

 private Q_SLOTS:
  void initTestCase() {
    // The blocked messages print local time, so the zone must not depend on the machine:
    // 1709773500 is 01:05 UTC on 7 March and reads 03-07 09:05 in Shanghai. tzset makes the C
    // library take up the new TZ.
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    scoped_ = std::make_unique<ScopedClock>(clock_);
  }

  void planChange_data() {
    QTest::addColumn<qint64>("expiry");
    QTest::addColumn<qint64>("current");
    QTest::addColumn<QString>("period");
    QTest::addColumn<qint64>("target");
    QTest::addColumn<bool>("expected");
    QTest::newRow("another plan, no expiry") << qint64(0) << qint64(1) << "year_price" << qint64(2) << true;
    // One second ahead is still live although the clock stands at kNow plus 999 ms; rounding that
    // up to kNow + 1 would turn this row false.
    QTest::newRow("another plan, live") << kNow + 1 << qint64(1) << "month_price" << qint64(2) << true;
    // The expiry second itself is already over: the plan must end strictly later than the current
    // whole second.
    QTest::newRow("expires this second") << kNow << qint64(1) << "month_price" << qint64(2) << false;
    QTest::newRow("expired a second ago") << kNow - 1 << qint64(1) << "month_price" << qint64(2) << false;
    QTest::newRow("same plan") << qint64(0) << qint64(2) << "month_price" << qint64(2) << false;
    QTest::newRow("traffic reset of another plan") << qint64(0) << qint64(1) << "reset_price" << qint64(2) << false;
    // Id 0 stands for no plan on either side; without this rule 0 and 2 would look like two
    // different plans.
    QTest::newRow("no current plan") << qint64(0) << qint64(0) << "month_price" << qint64(2) << false;
    QTest::newRow("no target plan") << qint64(0) << qint64(1) << "month_price" << qint64(0) << false;
  }
  void planChange() {
    QFETCH(qint64, expiry);
    QFETCH(qint64, current);
    QFETCH(QString, period);
    QFETCH(qint64, target);
    QFETCH(bool, expected);
    QCOMPARE(checkoutIsPlanChange({.currentExpiry = expiry, .currentPlanId = current, .periodKey = period,
                                   .targetPlanId = target}),
             expected);
  }

  void previewAmounts_data() {
    QTest::addColumn<qint64>("balance");
    QTest::addColumn<qint64>("currentPlan");  // 0: no plan; the target is plan 2, no expiry
    QTest::addColumn<QString>("period");
    QTest::addColumn<qint64>("discount");
    QTest::addColumn<int>("previewKind");  // 0 none, 1 credit 12000, 2 blocked cooldown, 3 not applying
    QTest::addColumn<qint64>("price");
    // expected: discount, creditUsed, balanceUsed, payable (-1 none), creditSurplus
    QTest::addColumn<QList<qint64>>("expected");
    QTest::addColumn<QString>("blocked");
    // The discount comes in as an amount, not a percentage: 10000 - 1500 - 2000 = 6500.
    QTest::newRow("percent coupon and balance") << qint64(2000) << qint64(0) << "year_price" << qint64(1500) << 0
                                                << qint64(10000) << QList<qint64>{1500, 0, 2000, 6500, 0} << "";
    // Credit is taken after the discount and before the balance: 10000 - 1000 leaves 9000, which
    // the credit of 12000 covers, so 3000 is surplus and the balance of 5000 stays untouched.
    QTest::newRow("credit beyond the order") << qint64(5000) << qint64(1) << "year_price" << qint64(1000) << 1
                                             << qint64(10000) << QList<qint64>{1000, 9000, 0, 0, 3000} << "";
    QTest::newRow("credit then balance") << qint64(5000) << qint64(1) << "year_price" << qint64(0) << 1
                                         << qint64(20000) << QList<qint64>{0, 12000, 5000, 3000, 0} << "";
    // Ids 1 and 2 with no expiry make this a plan change, and without a preview its credit is
    // unknown. No payable amount is given then and no balance is used; the discount of 500 is
    // still reported.
    QTest::newRow("plan change, preview missing") << qint64(5000) << qint64(1) << "year_price" << qint64(500) << 0
                                                  << qint64(10000) << QList<qint64>{500, 0, 0, -1, 0} << "";
    QTest::newRow("plan change blocked") << qint64(5000) << qint64(1) << "year_price" << qint64(0) << 2
                                         << qint64(10000) << QList<qint64>{0, 0, 0, -1, 0} << "cooldown";
    // A preview that does not apply but names no block counts as an answer: the order is priced
    // normally, 10000 - 5000 from the balance = 5000, and the preview's amount of 12000 is
    // ignored.
    QTest::newRow("preview without credit") << qint64(5000) << qint64(1) << "year_price" << qint64(0) << 3
                                            << qint64(10000) << QList<qint64>{0, 0, 5000, 5000, 0} << "";
    QTest::newRow("reset pack of another plan is a new purchase") << qint64(500) << qint64(1) << "reset_price"
                                                                   << qint64(0) << 1 << qint64(1000)
                                                                   << QList<qint64>{0, 0, 500, 500, 0} << "";
    QTest::newRow("discount above the price") << qint64(100) << qint64(0) << "month_price" << qint64(99999) << 0
                                              << qint64(1500) << QList<qint64>{1500, 0, 0, 0, 0} << "";
    // Negative price, balance and discount count as 0; payable is then a real 0, not a missing
    // value.
    QTest::newRow("negative inputs") << qint64(-50) << qint64(0) << "month_price" << qint64(-10) << 0 << qint64(-1)
                                     << QList<qint64>{0, 0, 0, 0, 0} << "";
  }
  void previewAmounts() {
    QFETCH(qint64, balance);
    QFETCH(qint64, currentPlan);
    QFETCH(QString, period);
    QFETCH(qint64, discount);
    QFETCH(int, previewKind);
    QFETCH(qint64, price);
    QFETCH(QList<qint64>, expected);
    QFETCH(QString, blocked);
    std::optional<PlanChangePreview> p;
    if (previewKind == 1) p = preview(true, 12000);
    if (previewKind == 2) p = preview(false, 0, QStringLiteral("cooldown"), 1700100000);
    if (previewKind == 3) p = preview(false, 12000);
    const CheckoutPreviewAmounts a = checkoutPreviewAmounts({.walletBalance = balance, .currentExpiry = 0,
                                                             .currentPlanId = currentPlan, .promoDiscount = discount,
                                                             .preview = p, .planPrice = price, .periodKey = period,
                                                             .targetPlanId = 2});
    QCOMPARE(a.price, std::max<qint64>(price, 0));
    // The outer parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the list at its commas. -1 can mark a missing payable because a present one is 0
    // or more.
    QCOMPARE((QList<qint64>{a.discount, a.creditUsed, a.balanceUsed, a.payable.value_or(-1), a.creditSurplus}), expected);
    QCOMPARE(a.blockedReason.value_or(QString()), blocked);
    QCOMPARE(a.availableAt.has_value(), !blocked.isEmpty());
    // The four parts must add up to the price, with nothing lost or counted twice. creditSurplus
    // stays out, since it is not spent on this order.
    if (a.payable) QCOMPARE(a.discount + a.creditUsed + a.balanceUsed + *a.payable, a.price);
  }

  void couponDiscount_data() {
    QTest::addColumn<QString>("coupon");  // JSON text; "" = no answer
    QTest::addColumn<qint64>("price");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("no answer") << "" << qint64(10000) << qint64(0);
    QTest::newRow("price below 1") << R"({"discount_amount": 500})" << qint64(0) << qint64(0);
    QTest::newRow("discount_amount wins") << R"({"discount_amount": 500, "type": 2, "value": 50})" << qint64(10000) << qint64(500);
    // The key's presence decides, not its value: null reads as 0 and does not fall back to the
    // fixed 300.
    QTest::newRow("discount_amount null") << R"({"discount_amount": null, "type": 1, "value": 300})" << qint64(10000) << qint64(0);
    QTest::newRow("discount_amount text rounds") << R"({"discount_amount": " 249.5 "})" << qint64(10000) << qint64(250);
    QTest::newRow("discount_amount true is 0") << R"({"discount_amount": true})" << qint64(10000) << qint64(0);
    QTest::newRow("fixed") << R"({"type": 1, "value": 1000})" << qint64(10000) << qint64(1000);
    QTest::newRow("fixed above the price") << R"({"type": 1, "value": 20000})" << qint64(10000) << qint64(10000);
    QTest::newRow("fixed negative") << R"({"type": 1, "value": -5})" << qint64(10000) << qint64(0);
    QTest::newRow("percent") << R"({"type": 2, "value": 15})" << qint64(10000) << qint64(1500);
    // The percentage is rounded before it is applied: 12.5 becomes 13 and gives 1300, not 1250.
    QTest::newRow("percent text 12.5 reads 13") << R"({"type": 2, "value": "12.5"})" << qint64(10000) << qint64(1300);
    // 1990 * 15 / 100 = 298.5, which goes up to 299.
    QTest::newRow("percent half a cent rounds up") << R"({"type": 2, "value": 15})" << qint64(1990) << qint64(299);
    QTest::newRow("percent below half a cent") << R"({"type": 2, "value": 1})" << qint64(49) << qint64(0);
    QTest::newRow("percent exactly half a cent") << R"({"type": 2, "value": 1})" << qint64(50) << qint64(1);
    // Price times 50 would overflow qint64, so a plain multiplication before the division fails
    // here. Half of 2^63 - 1 is 2^62 - 0.5, which rounds up to the expected 2^62.
    QTest::newRow("percent of a huge price") << R"({"type": 2, "value": 50})" << qint64(9223372036854775807LL)
                                             << qint64(4611686018427387904LL);
    QTest::newRow("percent above 100 clamps") << R"({"type": 2, "value": 250})" << qint64(1000) << qint64(1000);
    QTest::newRow("type_code before type") << R"({"type_code": 1, "type": 2, "value": 40})" << qint64(1000) << qint64(40);
    // Here null does fall back, unlike discount_amount: type 2 then gives 40 % of 1000 = 400.
    QTest::newRow("type_code null falls back") << R"({"type_code": null, "type": 2, "value": 40})" << qint64(1000)
                                               << qint64(400);
    QTest::newRow("type as text") << R"({"type": "2", "value": 10})" << qint64(1000) << qint64(100);
    QTest::newRow("type true is no type") << R"({"type": true, "value": 10})" << qint64(1000) << qint64(0);
    QTest::newRow("other type") << R"({"type": 3, "value": 10})" << qint64(1000) << qint64(0);
  }
  void couponDiscount() {
    QFETCH(QString, coupon);
    QFETCH(qint64, price);
    QFETCH(qint64, expected);
    std::optional<Json> answer;
    // An unset answer stands for no coupon reply. Other texts must be valid JSON, because the
    // parse result is dereferenced at once.
    if (!coupon.isEmpty()) answer = *parseJson(coupon);
    QCOMPARE(checkoutCouponDiscount(answer, price), expected);
  }

  // The discount is read by rounding; whether it is known reads the type by truncation.
  void readersDiffer_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<qint64>("couponInt");
    QTest::addColumn<bool>("knownAsType");  // with "value" present
    QTest::newRow("2") << "2" << qint64(2) << true;
    QTest::newRow("1.6 rounds, truncates") << "1.6" << qint64(2) << true;
    // Rounded it would be the unknown type 3, truncated it is 2, so this row fails if the type
    // reader starts to round.
    QTest::newRow("2.5 rounds up, truncates") << "2.5" << qint64(3) << true;
    QTest::newRow("-2.5 rounds away") << "-2.5" << qint64(-3) << false;
    // As an amount the text is parsed as a decimal, but as a type it must look like a whole
    // number, so 2.0 is refused while the padded 1 in the next row passes.
    QTest::newRow("text 2.0") << "\"2.0\"" << qint64(2) << false;
    QTest::newRow("text 1") << "\" 1 \"" << qint64(1) << true;
    QTest::newRow("true") << "true" << qint64(0) << false;
    QTest::newRow("text") << "\"two\"" << qint64(0) << false;
    QTest::newRow("null") << "null" << qint64(0) << false;
  }
  void readersDiffer() {
    QFETCH(QString, value);
    QFETCH(qint64, couponInt);
    QFETCH(bool, knownAsType);
    const Json v = *parseJson(value);
    // The qualifier is needed because QFETCH has declared a local couponInt that hides the
    // function.
    QCOMPARE(velloran::couponInt(v), couponInt);
    QCOMPARE(couponDiscountKnown(Json{{"type", v}, {"value", 10}}), knownAsType);
  }

  void couponKnownAndNamed() {
    QVERIFY(!couponDiscountKnown(std::nullopt));
    QVERIFY(couponDiscountKnown(parsed(R"({"discount_amount": null})")));
    QVERIFY(!couponDiscountKnown(parsed(R"({"type": 1})")));  // no value
    QVERIFY(!couponDiscountKnown(parsed(R"({"type": 3, "value": 1})")));
    QVERIFY(couponDiscountKnown(parsed(R"({"type_code": 2, "type": 3, "value": 1})")));
    QCOMPARE(couponName(parsed(R"({"name": "  Spring  "})")), std::optional<QString>("Spring"));
    QCOMPARE(couponName(parsed(R"({"name": 10})")), std::optional<QString>("10"));
    QVERIFY(!couponName(parsed(R"({"name": "   "})")));
    QVERIFY(!couponName(parsed(R"({"name": null})")));
    QVERIFY(!couponName(parsed("{}")));
    QVERIFY(!couponName(std::nullopt));
  }

  void couponPayload() {
    // Fields of the nested coupon are lifted to the top level and win over those outside: name
    // changes from outer to inner in its old place, type and value are appended. The nested object
    // itself stays, and comparing the dumped text also pins the key order.
    const Json out = checkoutCouponPayload(
        parsed(R"({"valid": true, "name": "outer", "coupon": {"name": "inner", "type": 2, "value": 10}})"));
    QCOMPARE(dumpJsonQ(out), QStringLiteral(R"({"valid":true,"name":"inner","coupon":{"name":"inner","type":2,"value":10},)"
                                            R"("type":2,"value":10})"));
    QCOMPARE(dumpJsonQ(checkoutCouponPayload(parsed(R"({"valid": false, "coupon": "x"})"))),
             QStringLiteral(R"({"valid":false,"coupon":"x"})"));
  }

  void blockedMessage_data() {
    QTest::addColumn<QString>("reason");
    QTest::addColumn<qint64>("availableAt");  // -1: none
    QTest::addColumn<bool>("chinese");
    QTest::addColumn<QString>("expected");
    QTest::newRow("too soon with time") << "too_soon" << qint64(1709773500) << false
                                        << "Your plan is too new to switch to a cheaper one yet; the extra will go back to "
                                           "your balance then. You can switch from 03-07 09:05.";
    QTest::newRow("too soon zh with time") << "too_soon" << qint64(1709773500) << true
                                           << "刚买不久，暂时不能换到更便宜的套餐，到时多出的钱会转回余额。03-07 09:05 起可以换。";
    // 0 counts as no time, so the sentence with the date is left out instead of naming 1 January
    // 1970.
    QTest::newRow("cooldown at 0") << "cooldown" << qint64(0) << false
                                   << "Plan value went back to your balance recently, so you cannot switch to a cheaper "
                                      "plan again yet.";
    QTest::newRow("cooldown zh, none") << "cooldown" << qint64(-1) << true
                                       << "最近已经把套餐余值转回过余额，暂时不能再换到更便宜的套餐。";
    QTest::newRow("other reason") << "plan_locked" << qint64(-1) << false << "This plan change is not possible right now.";
    QTest::newRow("other zh") << "" << qint64(1709773500) << true << "暂时不能换到这个套餐。03-07 09:05 起可以换。";
    // The largest qint64 fits no calendar date; the message drops the time and still explains the
    // block.
    QTest::newRow("unrepresentable time") << "cooldown" << qint64(9223372036854775807LL) << false
                                          << "Plan value went back to your balance recently, so you cannot switch to a "
                                             "cheaper plan again yet.";
  }
  void blockedMessage() {
    QFETCH(QString, reason);
    QFETCH(qint64, availableAt);
    QFETCH(bool, chinese);
    QFETCH(QString, expected);
    QCOMPARE(checkoutPlanChangeBlockedMessage(reason, availableAt < 0 ? std::nullopt : std::optional<qint64>(availableAt),
                                              chinese),
             expected);
  }

  void originalPrice() {
    Plan plan;
    plan.monthPrice = 1500;
    // The original price is the month price times the months in the period: 1500 * 3 = 4500 and
    // 1500 * 12 = 18000.
    QCOMPARE(checkoutPeriodOriginalPrice(plan, "quarter_price"), std::optional<qint64>(4500));
    QCOMPARE(checkoutPeriodOriginalPrice(plan, "year_price"), std::optional<qint64>(18000));
    QVERIFY(!checkoutPeriodOriginalPrice(plan, "half_year_price"));
    QVERIFY(!checkoutPeriodOriginalPrice(plan, "month_price"));
    // A month price of 0 gives no result rather than an original price of 0; a missing one behaves
    // the same.
    plan.monthPrice = 0;
    QVERIFY(!checkoutPeriodOriginalPrice(plan, "year_price"));
    plan.monthPrice.reset();
    QVERIFY(!checkoutPeriodOriginalPrice(plan, "quarter_price"));
  }

  void paymentBrands_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("payment");
    QTest::addColumn<int>("kind");
    const int standard = int(CheckoutPaymentVisualKind::standard), wechat = int(CheckoutPaymentVisualKind::wechat),
              alipay = int(CheckoutPaymentVisualKind::alipay);
    QTest::newRow("wxpay in the provider") << "Scan to pay" << "WXPay" << wechat;
    QTest::newRow("weixin") << "Weixin" << "" << wechat;
    QTest::newRow("微信") << "微信支付" << "epay" << wechat;
    // WeChat wins over Alipay when a text names both, so the order of the two checks matters.
    QTest::newRow("both brands count as WeChat") << "Alipay / WeChat" << "mixed" << wechat;
    QTest::newRow("alipay") << "Alipay" << "alipay" << alipay;
    QTest::newRow("支付宝") << "支付宝" << "" << alipay;
    QTest::newRow("card") << "USDT" << "crypto" << standard;
  }
  void paymentBrands() {
    QFETCH(QString, name);
    QFETCH(QString, payment);
    QFETCH(int, kind);
    // The byte arrays are temporaries that live until the end of the full expression, so the
    // pointers stay valid while method copies them.
    QCOMPARE(int(classifyCheckoutPaymentVisual(method(name.toUtf8().constData(), payment.toUtf8().constData()))), kind);
  }

  void paymentSurfaces() {
    // Black at 30 % (WeChat) and 18 % (Alipay) composited over the brand colour.
    QCOMPARE(checkoutPaymentSurfaceColor(CheckoutPaymentVisualKind::wechat)->rgba(), QRgb(0xFF048643));
    QCOMPARE(checkoutPaymentSurfaceColor(CheckoutPaymentVisualKind::alipay)->rgba(), QRgb(0xFF1261D1));
    QVERIFY(!checkoutPaymentSurfaceColor(CheckoutPaymentVisualKind::standard));
  }

  void periodLabels_data() {
    QTest::addColumn<QString>("table");  // "en", "zh" or "" for none
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // The four arrays are matched by index and the loop below counts to 9, so a new key needs an
    // entry in each of them and a new bound. deposit is no known period and comes back unchanged.
    const char *keys[] = {"month_price", "quarter_price", "half_year_price", "year_price", "two_year_price",
                          "three_year_price", "onetime_price", "reset_price", "deposit"};
    const char *en[] = {"Monthly", "Quarterly", "Half Yearly", "Yearly", "2 Years", "3 Years", "One-time", "Reset Traffic", "deposit"};
    const char *zh[] = {"月付", "季付", "半年付", "年付", "两年付", "三年付", "一次性", "重置包", "deposit"};
    // Labels used without a table. They are Chinese too but mostly worded differently from the zh
    // table, so mixing up the two sources fails.
    const char *none[] = {"按月", "按季", "半年", "按年", "两年", "三年", "一次性", "重置流量", "deposit"};
    for (int i = 0; i < 9; ++i) {
      QTest::addRow("en %s", keys[i]) << "en" << keys[i] << QString::fromUtf8(en[i]);
      QTest::addRow("zh %s", keys[i]) << "zh" << keys[i] << QString::fromUtf8(zh[i]);
      QTest::addRow("none %s", keys[i]) << "" << keys[i] << QString::fromUtf8(none[i]);
    }
    QTest::newRow("keys are exact") << "en" << "Month_price" << "Month_price";
  }
  void periodLabels() {
    QFETCH(QString, table);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const auto tables = table.isEmpty() ? nullptr : lookupAppLocalizations(table);
    QCOMPARE(checkoutPeriodLabel(key, tables.get()), expected);
  }

  void messageTone_data() {
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("message");  // "<none>" for none
    QTest::addColumn<int>("tone");
    const int info = VelloranFeedbackTone::Info, success = VelloranFeedbackTone::Success,
              danger = VelloranFeedbackTone::Danger;
    // busy is decided first; the same text would otherwise be danger.
    QTest::newRow("busy wins") << true << "Payment exception: x" << info;
    QTest::newRow("none") << false << "<none>" << info;
    // The spelling carries meaning: canceled with one l is matched as a success, cancelled with
    // two falls through to info. Respelling either message changes its tone.
    QTest::newRow("one-l canceled") << false << "Order canceled, please buy again" << success;
    QTest::newRow("controller's cancelled stays info") << false << "Order cancelled" << info;
    QTest::newRow("订单已取消 is a success") << false << "订单已取消" << success;
    QTest::newRow("paid") << false << "Payment Successful" << success;
    // Danger words are matched as parts of the text and without regard to case, so what follows
    // the colon does not matter.
    QTest::newRow("status query failed") << false << "Status query failed: AppApiException" << danger;
    QTest::newRow("payment exception") << false << "Payment exception: Exception: Cannot open payment link" << danger;
    QTest::newRow("支付异常 stays danger") << false << "支付异常: AppApiException" << danger;
    QTest::newRow("失败") << false << "查询状态失败: AppApiException" << danger;
    QTest::newRow("ERROR in capitals") << false << "Network ERROR" << danger;
    QTest::newRow("neutral") << false << "Checking payment result..." << info;
  }
  void messageTone() {
    QFETCH(bool, busy);
    QFETCH(QString, message);
    QFETCH(int, tone);
    const auto text = message == "<none>" ? std::nullopt : std::optional<QString>(message);
    QCOMPARE(int(checkoutMessageTone(busy, text)), tone);
  }
};

QTEST_MAIN(TestCheckoutPricing)
#include "test_checkout_pricing.moc"
