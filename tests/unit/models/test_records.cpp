/*
 * Pins how account records such as plans, wallets, invites, notices and help articles are read
 * from JSON, and what is then computed from them. Some readers are lenient and turn odd input into
 * a default, while others throw RecordTypeError on a wrong type, and the tests fix which field
 * behaves which way. Literal fixtures go through j, while JSON held in data rows is parsed inside
 * the test. The tests share one constant wallet fixture and otherwise build their own records, so
 * their order does not matter.
 */
#include <QtTest>
#include <functional>
#include <limits>

#include "models/converters.h"
#include "models/help.h"
#include "models/invite.h"
#include "models/notice.h"
#include "models/payment_method.h"
#include "models/plan.h"
#include "models/record_error.h"
#include "models/user_info.h"
#include "models/wallet.h"
#include "models/withdraw_config.h"

using namespace velloran;

namespace {

// Stops the whole program on malformed text, so a typing error in a fixture cannot pass for a
// reader's failure, and the dereference at the end has a value.
Json j(const char *text) {
  auto v = parseJson(std::string_view(text));
  if (!v) qFatal("bad fixture JSON: %s", text);
  return *v;
}

// Writes a missing value as "null", which lets the rows tell it apart from a real 0.
template <typename T>
QString show(const std::optional<T> &v) {
  if (!v) return QStringLiteral("null");
  // For a double this prints at most six significant digits, so expected values in the rows must
  // fit within that.
  return QString::number(*v);
}

// Maps the converter name in a row to a call and returns the result as text, so that converters
// with different return types can share one table. A new converter needs a branch here; an unknown
// name ends the program, since qFatal does not return.
QString runConverter(const QString &name, const Json &v) {
  if (name == u"toInt") return QString::number(toLenientInt(v));
  if (name == u"toNullableInt") return show(convert::toNullableInt(v));
  if (name == u"toNum") return QString::number(convert::toNum(v));
  if (name == u"toNullableNum") return show(convert::toNullableNum(v));
  if (name == u"noticeToInt") return QString::number(convert::noticeToInt(v));
  if (name == u"helpToInt") return QString::number(convert::helpToInt(v));
  if (name == u"toIntOrNull") return show(convert::toIntOrNull(v));
  if (name == u"toBool") return convert::toBool(v) ? QStringLiteral("true") : QStringLiteral("false");
  qFatal("unknown converter");
}

// The tiers are deliberately out of order, one has no bonus, and auto_renew is empty, so reading
// this also exercises the defaults.
const Json kWallet = j(R"({"balance": 1200, "tiers": [{"amount": 20000, "bonus": 1500},
  {"amount": 5000}, {"amount": 10000, "bonus": 500}], "auto_renew": {},
  "custom": {"min": 1000, "max": 100000}})");

}  // namespace

class TestRecords : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void converters_data() {
    QTest::addColumn<QString>("converter");
    QTest::addColumn<QString>("json");
    QTest::addColumn<QString>("expected");
    // The shared integer rounds; the notice one truncates; the help one takes only integer text.
    QTest::newRow("toInt half away") << "toInt" << "-2.5" << "-3";
    QTest::newRow("toInt text fraction") << "toInt" << "\" 12.6 \"" << "13";
    QTest::newRow("notice truncates") << "noticeToInt" << "-2.9" << "-2";
    QTest::newRow("notice text fraction") << "noticeToInt" << "\" 7.9 \"" << "7";
    QTest::newRow("notice bool") << "noticeToInt" << "true" << "1";
    // A number beyond the 64-bit range is clamped to the largest value instead of wrapping.
    QTest::newRow("notice huge") << "noticeToInt" << "1e300" << QString::number(std::numeric_limits<qint64>::max());
    QTest::newRow("help truncates") << "helpToInt" << "3.9" << "3";
    QTest::newRow("help text int") << "helpToInt" << "\" 42 \"" << "42";
    // Text with a fraction gives 0 here, although the plain number 3.9 above is cut to 3.
    QTest::newRow("help text fraction") << "helpToInt" << "\"4.5\"" << "0";
    QTest::newRow("help bool") << "helpToInt" << "true" << "0";
    // Twenty nines do not fit in 64 bits; unlike the notice converter with 1e300, this one falls
    // to 0 and does not clamp.
    QTest::newRow("help overflowing text") << "helpToInt" << "\"99999999999999999999\"" << "0";
    QTest::newRow("nullable null") << "toNullableInt" << "null" << "null";
    QTest::newRow("nullable blank") << "toNullableInt" << "\"  \"" << "null";
    // Blank text counts as missing, but text or a list that cannot be read as a number counts as
    // 0.
    QTest::newRow("nullable non-numeric") << "toNullableInt" << "\"abc\"" << "0";
    QTest::newRow("nullable list") << "toNullableInt" << "[1]" << "0";
    QTest::newRow("nullable rounds") << "toNullableInt" << "9.5" << "10";
    QTest::newRow("num fraction") << "toNum" << "1.25" << "1.25";
    QTest::newRow("num text") << "toNum" << "\" 3.5 \"" << "3.5";
    QTest::newRow("num bool") << "toNum" << "true" << "1";
    QTest::newRow("num bad text") << "toNum" << "\"x\"" << "0";
    // 1e999 is larger than a double can hold, and the result must be 0, not infinity.
    QTest::newRow("num overflowing text") << "toNum" << "\"1e999\"" << "0";
    QTest::newRow("num object") << "toNum" << "{}" << "0";
    QTest::newRow("nullable num null") << "toNullableNum" << "null" << "null";
    QTest::newRow("nullable num blank") << "toNullableNum" << "\" \"" << "null";
    QTest::newRow("nullable num list") << "toNullableNum" << "[]" << "0";
    QTest::newRow("nullable num text") << "toNullableNum" << "\"2.5\"" << "2.5";
    QTest::newRow("intOrNull rounds") << "toIntOrNull" << "12.5" << "13";
    QTest::newRow("intOrNull text") << "toIntOrNull" << "\" 12.6 \"" << "13";
    // Here unusable input gives null, where toNullableInt gives 0 for "abc".
    QTest::newRow("intOrNull bad text") << "toIntOrNull" << "\"soon\"" << "null";
    QTest::newRow("intOrNull bool") << "toIntOrNull" << "true" << "null";
    QTest::newRow("intOrNull null") << "toIntOrNull" << "null" << "null";
    QTest::newRow("bool YES") << "toBool" << "\" YES \"" << "true";
    QTest::newRow("bool on") << "toBool" << "\"On\"" << "true";
    // As text, 2 is not one of the accepted words for true, while the number 2 below is true
    // because it is not zero.
    QTest::newRow("bool text 2") << "toBool" << "\"2\"" << "false";
    QTest::newRow("bool 0.0") << "toBool" << "0.0" << "false";
    QTest::newRow("bool 2") << "toBool" << "2" << "true";
    QTest::newRow("bool null") << "toBool" << "null" << "false";
    QTest::newRow("bool list") << "toBool" << "[1]" << "false";
  }
  void converters() {
    QFETCH(QString, converter);
    QFETCH(QString, json);
    QFETCH(QString, expected);
    auto v = parseJson(json);
    // Ends this row with a failure if its JSON is malformed, before the dereference below.
    QVERIFY(v);
    QCOMPARE(runConverter(converter, *v), expected);
  }

  void userInfoStrict_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<bool>("ok");
    QTest::newRow("all null") << R"({"email":null,"transfer_enable":null,"avatar_url":null})" << true;
    QTest::newRow("empty") << "{}" << true;
    QTest::newRow("transfer fraction") << R"({"transfer_enable":1.5})" << false;
    // The value is whole, but JSON text with a decimal point parses as a floating-point number,
    // and the reader goes by the type, not the value.
    QTest::newRow("transfer 1.0") << R"({"transfer_enable":1.0})" << false;
    QTest::newRow("transfer text") << R"({"transfer_enable":"5"})" << false;
    // This is 2^64 - 1, which a signed 64-bit field cannot hold, so it is refused and not clamped.
    QTest::newRow("transfer too big") << R"({"transfer_enable":18446744073709551615})" << false;
    QTest::newRow("email number") << R"({"email":5})" << false;
    QTest::newRow("balance text") << R"({"balance":"100"})" << false;
    QTest::newRow("avatar number") << R"({"avatar_url":1})" << false;
    QTest::newRow("uuid list") << R"({"uuid":[]})" << false;
    QTest::newRow("not an object") << "[]" << false;
  }
  void userInfoStrict() {
    QFETCH(QString, json);
    QFETCH(bool, ok);
    auto v = parseJson(json);
    QVERIFY(v);
    // A flag is used because the same body serves rows that must throw and rows that must not. The
    // handler takes just RecordTypeError, so an exception of another type does not pass as a
    // refusal.
    bool threw = false;
    try {
      (void)UserInfo::fromJson(*v);
    } catch (const RecordTypeError &) {
      threw = true;
    }
    QCOMPARE(!threw, ok);
  }

  void userInfoRoundTrip() {
    const auto u = UserInfo::fromJson(j(R"({"email":"a@b.c","transfer_enable":107374182400,
      "expired_at":1700000000,"balance":250,"plan_id":3,"avatar_url":null,"uuid":"u-1"})"));
    QCOMPARE(u.email, QStringLiteral("a@b.c"));
    QCOMPARE(u.transferEnable, 107374182400LL);
    QVERIFY(!u.avatarUrl);
    // The JSON is compared as text, so the order of the keys counts as well as their values. The
    // null avatar_url has to be left out, not written as null.
    QCOMPARE(dumpJsonQ(u.toJson()),
             QStringLiteral(R"({"email":"a@b.c","transfer_enable":107374182400,"expired_at":1700000000,)"
                            R"("balance":250,"plan_id":3,"uuid":"u-1"})"));
  }

  void planPeriods() {
    const auto p = Plan::fromJson(j(R"({"id":"4","name":null,"transfer_enable":100,
      "month_price":"","quarter_price":"abc","year_price":0,"two_year_price":" 5000 ","onetime_price":1})"));
    QCOMPARE(p.id, 4LL);
    // A null name is replaced by the word Plan, whereas the number 7 further down is kept as text.
    QCOMPARE(p.name, QStringLiteral("Plan"));
    // The plan gives its traffic in units of 1024^3 bytes: 100 * 1073741824 = 107374182400.
    QCOMPARE(p.transferEnable, 107374182400LL);
    QVERIFY(!p.monthPrice);
    // An empty price means the period is not offered, but unreadable text becomes a price of 0.
    QCOMPARE(p.quarterPrice, std::optional<std::int64_t>(0));
    // A period needs a price above 0 to be purchasable. The empty month price and the zero quarter
    // and year prices drop out, which leaves " 5000 ", read as 5000, and 1.
    QCOMPARE(p.purchasablePeriods(), (QStringList{"two_year_price", "onetime_price"}));
    // The primary period is the first entry of the purchasable list, and the primary price is the
    // price of that entry.
    QCOMPARE(p.primaryPurchasablePeriod(), std::optional<QString>("two_year_price"));
    QCOMPARE(p.primaryPurchasablePrice(), std::optional<std::int64_t>(5000));
    // Looking up a price does not apply the purchasable rule: a zero price comes back as 0, and
    // null is the answer for an unknown period.
    QCOMPARE(p.priceForPeriod("year_price"), std::optional<std::int64_t>(0));
    QVERIFY(!p.priceForPeriod("weekly_price"));
    QVERIFY(!p.content);

    const auto none = Plan::fromJson(j(R"({"name":7,"content":12,"transfer_enable":1e300})"));
    QCOMPARE(none.name, QStringLiteral("7"));
    QCOMPARE(none.content, std::optional<QString>("12"));
    // Scaling 1e300 by 1024^3 would overflow, so the result has to stop at the largest 64-bit
    // value.
    QCOMPARE(none.transferEnable, std::numeric_limits<std::int64_t>::max());
    QVERIFY(!none.primaryPurchasablePeriod());
    QVERIFY(!none.primaryPurchasablePrice());
  }

  void planChangePreview() {
    const auto p = PlanChangePreview::fromResponse(j(R"({"data":{"applies":"true","amount":"12.6",
      "blocked":"   ","available_at":0,"expires_at":"1700000000","plan_gb":true,"traffic_reset":true}})"));
    // The flag must be a JSON boolean; the text "true" reads as false and does not throw.
    QVERIFY(!p.applies);
    // Amounts are rounded, so the text "12.6" becomes 13.
    QCOMPARE(p.amount, 13LL);
    QVERIFY(!p.blocked);
    // A time of 0 means no time is set, while the text "1700000000" is accepted as a timestamp.
    QVERIFY(!p.availableAt);
    QCOMPARE(p.expiresAt, std::optional<std::int64_t>(1700000000));
    // A boolean is not taken as a number here, so true gives null and not 1.
    QVERIFY(!p.planGb);
    QVERIFY(p.trafficReset);
    QVERIFY(!p.smaller);

    const auto q = PlanChangePreview::fromResponse(j(R"({"data":{"applies":true,"blocked":" cooldown ",
      "available_at":1700000001}})"));
    QVERIFY(q.applies);
    QCOMPARE(q.amount, 0LL);
    // The reason is trimmed, and blank text, as in the first preview, counts as no reason.
    QCOMPARE(q.blocked, std::optional<QString>("cooldown"));
    QCOMPARE(q.availableAt, std::optional<std::int64_t>(1700000001));

    // Null data gives a preview with default values, but data of another kind, such as a list, is
    // an error.
    QCOMPARE(PlanChangePreview::fromResponse(j(R"({"data":null})")).amount, 0LL);
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, PlanChangePreview::fromResponse(j(R"({"data":[1]})")));
  }

  void paymentMethodStrict() {
    // The unreadable handling_fee_fixed must not stop the record from being read; the strictness
    // shown below concerns id and icon.
    const auto m = PaymentMethod::fromJson(j(R"({"id":2,"name":null,"payment":"alipay","icon":null,
      "handling_fee_fixed":"x"})"));
    QCOMPARE(m.id, 2LL);
    // A null name becomes empty text, whereas a null icon stays absent.
    QCOMPARE(m.name, QString());
    QCOMPARE(m.payment, QStringLiteral("alipay"));
    QVERIFY(!m.icon);
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, PaymentMethod::fromJson(j(R"({"id":"2"})")));
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, PaymentMethod::fromJson(j(R"({"icon":false})")));
  }

  void walletReads() {
    const auto w = WalletOverview::fromJson(kWallet);
    QCOMPARE(w.balance, 1200LL);
    QCOMPARE(w.tiers.size(), size_t(3));
    // A tier without a bonus reads as bonus 0; its amount, by contrast, is required, as the
    // failure rows show.
    QCOMPARE(w.tiers[1].bonus, 0LL);
    // With an empty auto_renew object, enabled defaults to true and eligible to false.
    QVERIFY(w.autoRenew.enabled);
    QVERIFY(!w.autoRenew.eligible);
    QCOMPARE(w.customMin, 1000LL);

    const auto t = WalletOverview::fromJson(j(R"({"balance":99.9,"tiers":[],"custom":null,
      "auto_renew":{"enabled":false,"eligible":1,"amount":150.7,"shortfall":null,"reason":null}})"));
    // Wallet amounts are cut, not rounded: 99.9 gives 99 and 150.7 gives 150.
    QCOMPARE(t.balance, 99LL);
    // A null custom object leaves the limits at 0, and isValidCustom then refuses amounts because
    // the minimum is not above 0.
    QCOMPARE(t.customMax, 0LL);
    QVERIFY(!t.autoRenew.enabled);
    // The number 1 does not count as true for eligible, yet it does not throw either.
    QVERIFY(!t.autoRenew.eligible);
    QCOMPARE(t.autoRenew.amount, 150LL);
  }

  // Every row breaks one thing and keeps the other required members valid, so the exception can be
  // traced to that one member. The members balance, tiers and auto_renew must be present; the
  // others may be missing but not of a wrong type.
  void walletStrictFailures_data() {
    QTest::addColumn<QString>("json");
    QTest::newRow("no balance") << R"({"tiers":[],"auto_renew":{}})";
    QTest::newRow("balance text") << R"({"balance":"5","tiers":[],"auto_renew":{}})";
    QTest::newRow("no tiers") << R"({"balance":0,"auto_renew":{}})";
    QTest::newRow("tiers object") << R"({"balance":0,"tiers":{},"auto_renew":{}})";
    QTest::newRow("no auto_renew") << R"({"balance":0,"tiers":[]})";
    QTest::newRow("tier not object") << R"({"balance":0,"tiers":[5000],"auto_renew":{}})";
    QTest::newRow("tier without amount") << R"({"balance":0,"tiers":[{"bonus":1}],"auto_renew":{}})";
    QTest::newRow("tier bonus text") << R"({"balance":0,"tiers":[{"amount":1,"bonus":"1"}],"auto_renew":{}})";
    QTest::newRow("threshold not list") << R"({"balance":0,"tiers":[],"auto_renew":{},"bonus_thresholds":1})";
    QTest::newRow("custom list") << R"({"balance":0,"tiers":[],"auto_renew":{},"custom":[]})";
    QTest::newRow("custom min text") << R"({"balance":0,"tiers":[],"auto_renew":{},"custom":{"min":"1"}})";
    QTest::newRow("enabled text") << R"({"balance":0,"tiers":[],"auto_renew":{"enabled":"yes"}})";
    QTest::newRow("reason number") << R"({"balance":0,"tiers":[],"auto_renew":{"reason":3}})";
  }
  void walletStrictFailures() {
    QFETCH(QString, json);
    auto v = parseJson(json);
    QVERIFY(v);
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, WalletOverview::fromJson(*v));
  }

  // Covers two separate choices made for an amount: which tier to suggest, and how much bonus the
  // amount earns. The tier is sought upwards from the amount and the bonus downwards, so the two
  // can come from different entries.
  void walletTiers_data() {
    QTest::addColumn<QString>("tiers");
    QTest::addColumn<QString>("thresholds");
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<qint64>("preferred");  // -1: none
    QTest::addColumn<qint64>("bonus");
    const QString three = R"([{"amount":20000},{"amount":5000},{"amount":10000}])";
    const QString two = R"([{"amount":20000},{"amount":5000}])";
    const QString bonus = R"([{"amount":20000,"bonus":1500},{"amount":10000,"bonus":500}])";
    // An amount of 0 means nothing is chosen yet: 10000 is suggested when it exists, even though
    // 5000 is smaller; without it the smallest tier is used.
    QTest::newRow("zero prefers 10000") << three << "[]" << qint64(0) << qint64(10000) << qint64(0);
    QTest::newRow("zero falls to smallest") << two << "[]" << qint64(0) << qint64(5000) << qint64(0);
    // The nearest tier at or above 15000 is 20000, but the bonus comes from the highest threshold
    // reached, which is 10000, giving 500.
    QTest::newRow("15000 next up") << three << bonus << qint64(15000) << qint64(20000) << qint64(500);
    // No tier reaches 30000, so the largest one is suggested.
    QTest::newRow("30000 largest") << three << bonus << qint64(30000) << qint64(20000) << qint64(1500);
    // The suggested tier would earn 500, but the bonus depends on the amount itself, and 9999 is
    // one short of the first threshold.
    QTest::newRow("below thresholds") << three << bonus << qint64(9999) << qint64(10000) << qint64(0);
    QTest::newRow("exact threshold") << three << bonus << qint64(20000) << qint64(20000) << qint64(1500);
    // With an empty threshold list the tiers' own bonuses serve as thresholds: 12000 passes 10000
    // and earns 500.
    QTest::newRow("no thresholds uses tiers") << bonus << "[]" << qint64(12000) << qint64(20000) << qint64(500);
    QTest::newRow("no tiers") << "[]" << "null" << qint64(100) << qint64(-1) << qint64(0);
  }
  void walletTiers() {
    QFETCH(QString, tiers);
    QFETCH(QString, thresholds);
    QFETCH(qint64, amount);
    QFETCH(qint64, preferred);
    QFETCH(qint64, bonus);
    // Both placeholders are filled by one arg call and stand for raw JSON, so a row can pass a
    // list or null.
    const auto w = WalletOverview::fromJson(*parseJson(QStringLiteral(
        R"({"balance":0,"auto_renew":{},"tiers":%1,"bonus_thresholds":%2})").arg(tiers, thresholds)));
    const auto tier = w.preferredTier(amount);
    // A missing tier is turned into -1, which matches the marker in the rows.
    QCOMPARE(tier ? tier->amount : -1, preferred);
    QCOMPARE(w.bonusFor(amount), bonus);
  }

  void walletCustom_data() {
    QTest::addColumn<qint64>("min");
    QTest::addColumn<qint64>("max");
    QTest::addColumn<qint64>("amount");
    QTest::addColumn<bool>("valid");
    QTest::newRow("inside") << qint64(1000) << qint64(100000) << qint64(5000) << true;
    QTest::newRow("bounds") << qint64(1000) << qint64(100000) << qint64(100000) << true;
    // Amounts are in hundredths, so a whole yuan is a multiple of 100; 5050 leaves 50 over.
    QTest::newRow("not whole yuan") << qint64(1000) << qint64(100000) << qint64(5050) << false;
    QTest::newRow("above max") << qint64(1000) << qint64(100000) << qint64(200000) << false;
    QTest::newRow("below min") << qint64(1000) << qint64(100000) << qint64(900) << false;
    // A minimum of 0 switches custom amounts off, even for a value that lies within the limits.
    QTest::newRow("min zero") << qint64(0) << qint64(100000) << qint64(5000) << false;
    // The amount equals the minimum here, but limits that contradict each other must refuse it.
    QTest::newRow("max below min") << qint64(1000) << qint64(500) << qint64(1000) << false;
  }
  void walletCustom() {
    QFETCH(qint64, min);
    QFETCH(qint64, max);
    QFETCH(qint64, amount);
    QFETCH(bool, valid);
    WalletOverview w;
    w.customMin = min;
    w.customMax = max;
    QCOMPARE(w.isValidCustom(amount), valid);
  }

  void walletAmountText_data() {
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<QString>("text");
    QTest::newRow("1000") << qint64(1000) << "10";
    // A trailing zero in the fraction is dropped, as in 10.50 to 10.5, but the zero in 10.05
    // carries value and stays.
    QTest::newRow("1050") << qint64(1050) << "10.5";
    QTest::newRow("1005") << qint64(1005) << "10.05";
    QTest::newRow("0") << qint64(0) << "0";
    QTest::newRow("7") << qint64(7) << "0.07";
    QTest::newRow("negative") << qint64(-1050) << "-10.5";
    // The smallest 64-bit value has no positive counterpart in that type, so the digits cannot
    // come from simply negating the amount.
    QTest::newRow("min") << std::numeric_limits<qint64>::min() << "-92233720368547758.08";
  }
  void walletAmountText() {
    QFETCH(qint64, cents);
    QFETCH(QString, text);
    QCOMPARE(walletAmount(cents), text);
  }

  void walletMethod_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");  // "-" for missing
    QTest::addColumn<QString>("c");
    QTest::addColumn<int>("kind");
    QTest::newRow("AliPay mixed case") << "AliPay" << "-" << "whatever" << int(WalletMethodKind::alipay);
    QTest::newRow("icon wxpay") << "Pay" << "https://cdn/icons/wxpay.png" << "epay" << int(WalletMethodKind::wechat);
    QTest::newRow("chinese") << "微信支付" << "-" << "" << int(WalletMethodKind::wechat);
    // The Alipay match sits in the last argument and still beats the WeChat match in the first, so
    // the kinds are tried in order over all three texts.
    QTest::newRow("alipay wins") << "wechat" << "-" << "支付宝" << int(WalletMethodKind::alipay);
    QTest::newRow("other") << "Card" << "-" << "stripe" << int(WalletMethodKind::other);
  }
  void walletMethod() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(QString, c);
    QFETCH(int, kind);
    const auto second = b == u"-" ? std::nullopt : std::optional<QString>(b);
    // Comparing as int matches the column type, so the enum does not have to be known to Qt's
    // meta-type system.
    QCOMPARE(int(walletMethodKind(a, second, c)), kind);
  }

  void inviteRecords() {
    // The statistics arrive as a list whose meaning depends on position. A number given as text is
    // accepted, and a null entry or a missing position reads as 0.
    const auto stat = InviteStat::fromList(j(R"([3, "150.5", null])"));
    QCOMPARE(stat.registeredUsers, 3LL);
    QCOMPARE(stat.settledAmount, 150.5);
    QCOMPARE(stat.ratePercent, 0.0);
    QCOMPARE(stat.withdrawableAmount, 0.0);

    const auto data = InviteFetchData::fromJson(j(R"({"codes":[1,{"id":"5","code":null,"status":1.5}],
      "stat":null,"code_limit":"3"})"));
    // The bare 1 in the list is skipped because it is not an object, leaving a single code.
    QCOMPARE(data.codes.size(), size_t(1));
    QCOMPARE(data.codes[0].id, 5LL);
    QCOMPARE(data.codes[0].code, QString());
    // The status is rounded, so 1.5 becomes 2.
    QCOMPARE(data.codes[0].status, 2LL);
    QCOMPARE(data.stat.registeredUsers, 0LL);
    QCOMPARE(data.codeLimit, 3LL);
    // A null stat gives zeros, but codes or stat of the wrong kind makes the whole read fail.
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, InviteFetchData::fromJson(j(R"({"codes":{}})")));
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, InviteFetchData::fromJson(j(R"({"stat":"1,2"})")));

    const auto detail = InviteDetail::fromJson(j(R"({"amount":"12.5","trade_no":123,"order_amount":" ",
      "status_text":null,"created_at":"17"})"));
    QCOMPARE(detail.amount, 12.5);
    QCOMPARE(detail.tradeNo, std::optional<QString>("123"));
    // A blank amount counts as missing, not as 0.
    QVERIFY(!detail.orderAmount);
    QVERIFY(!detail.statusText);
    QCOMPARE(detail.createdAt, 17LL);
  }

  void notices() {
    const auto n = Notice::fromJson(j(R"({"id":null,"notice_id":"42","title":null,"headline":"Hi",
      "body":"text","img_url":"   ","image_url":"x","created_at":"100.9"})"));
    // A null id or title does not end the search: the next key for the same field is tried, here
    // notice_id and headline.
    QCOMPARE(n.id, 42LL);
    QCOMPARE(n.title, QStringLiteral("Hi"));
    QCOMPARE(n.content, QStringLiteral("text"));
    QVERIFY(!n.imageUrl);  // the first non-null key wins, even when blank
    // The time is cut to whole seconds, so "100.9" gives 100.
    QCOMPARE(n.createdAt.toSecsSinceEpoch(), 100LL);
    QVERIFY(n.hasDisplayContent());

    const auto blank = Notice::fromJson(j(R"({"title":"  ","content":"\n","imgUrl":" u "})"));
    // Title and content hold nothing but white space, so there is nothing to show.
    QVERIFY(!blank.hasDisplayContent());
    QCOMPARE(blank.imageUrl, std::optional<QString>("u"));
    // A notice without a time gets the start of the Unix epoch.
    QCOMPARE(blank.createdAt.toSecsSinceEpoch(), 0LL);

    (void)Notice::fromJson(j(R"({"created_at":8640000000000})"));
    // The call above must succeed at 8640000000000 seconds; one second more must throw, so that
    // limit is itself allowed.
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, Notice::fromJson(j(R"({"created_at":8640000000001})")));
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, Notice::fromJson(j(R"({"created_at":-1e300})")));
  }

  void helpRecords() {
    const auto c = HelpCategory::fromMap(j(R"({"name":"Start","articles":[{"article_id":0},
      {"article_id":"abc"},{"article_id":"2.5"},5,{"article_id":"7","title":"T","updated_at":9.9}]})"));
    QCOMPARE(c.name, QStringLiteral("Start"));
    // An article needs a nonzero id. 0 fails directly, "abc" and "2.5" read as 0 because id text
    // must be an integer, and the bare 5 is not an object, so just the article with id "7" is
    // left.
    QCOMPARE(c.articles.size(), size_t(1));
    QCOMPARE(c.articles[0].id, 7LL);
    QCOMPARE(c.articles[0].title, QStringLiteral("T"));
    QCOMPARE(c.articles[0].updatedAt, 9LL);
    // Articles of the wrong kind give an empty category and no exception.
    QVERIFY(HelpCategory::fromMap(j(R"({"name":null,"articles":{"a":1}})")).articles.empty());

    const auto d = HelpArticleDetail::fromMap(j(R"({"title":"How","body_html":"**b**"})"));
    QCOMPARE(d.title, QStringLiteral("How"));
    // Although the key says HTML, the body is treated as Markdown and converted, so the double
    // asterisks become a strong element.
    QVERIFY(d.html.contains(QStringLiteral("<strong>b</strong>")));
    QCOMPARE(HelpArticleDetail::fromMap(j(R"({"body_html":null})")).html, QString());
  }

  void withdrawMethods_data() {
    QTest::addColumn<QString>("json");
    QTest::addColumn<QStringList>("methods");
    // The text is split at the full-width comma, the line break and the ordinary comma; the empty
    // piece after the last comma is dropped.
    QTest::newRow("separators") << "\"Alipay，WeChat\\nBank,\"" << QStringList{"Alipay", "WeChat", "Bank"};
    // Entries are trimmed and empty ones removed, but a null entry is not skipped: it becomes the
    // text "null".
    QTest::newRow("list") << R"([" USDT ", "", null, 5])" << QStringList{"USDT", "null", "5"};
    QTest::newRow("number") << "5" << QStringList{};
    QTest::newRow("null") << "null" << QStringList{};
  }
  void withdrawMethods() {
    QFETCH(QString, json);
    QFETCH(QStringList, methods);
    QCOMPARE(parseWithdrawMethods(*parseJson(json)), methods);
  }

  void withdrawConfig() {
    const auto c = WebWithdrawConfig::fromResponse(
        j(R"({"data":{"config":{"payout_methods":"a,b","payout_closed":" YES "}}})"));
    QCOMPARE(c.payoutMethods, (QStringList{"a", "b"}));
    QVERIFY(c.payoutClosed);
    // Null data gives a default configuration with no methods, while a list for data or text for
    // config throws.
    QVERIFY(WebWithdrawConfig::fromResponse(j(R"({"data":null})")).payoutMethods.isEmpty());
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, WebWithdrawConfig::fromResponse(j(R"({"data":[]})")));
    QVERIFY_THROWS_EXCEPTION(RecordTypeError,
                             WebWithdrawConfig::fromResponse(j(R"({"data":{"config":"x"}})")));
  }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "test_records.moc"
