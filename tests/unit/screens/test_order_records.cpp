/*
 * Checks how order JSON becomes records, and how records become labels, colours and amounts, by
 * comparing results with fixed tables. Where a slot has a partner ending in _data, that partner
 * supplies rows and the slot runs once per row through QFETCH. Record tests flatten a parsed order
 * into one string, so a single comparison covers its fields. Detail tests parse a shared item
 * first and then lay a second map over it. The functions get theme, language and text tables as
 * arguments, so the only process-wide setting made here is the time zone, set before the first
 * test.
 */
#include <QtTest>

#include "json_fixture.h"
#include "l10n/app_locale.h"
#include "screens/orders/order_records.h"
#include "screens/orders/order_success_screen.h"

using namespace velloran;
using velloran::test::parsed;

namespace {

// tradeNo|status|periodKey|amount|createdAt|plan name or <none>
QString summary(const NativeOrderBase &o) {
  return QStringList{o.tradeNo, QString::number(o.status), o.periodKey, QString::number(o.amount),
                     QString::number(o.createdAt), o.plan ? o.plan->name : QStringLiteral("<none>")}
      .join('|');
}

// Shared by the full item row, by the detail tests as the record to fall back on, and by texts().
// A changed value here changes the expected strings in all three.
const char *kItem = R"({"trade_no": "VO1", "status": 0, "period_key": "year_price", "amount_payable": 30000,
                        "total_amount": 30000, "created_at": 1709773500, "plan": {"id": 2, "name": "Pro"}})";

}  // namespace

// Qt Test calls the private slots itself and pairs each test with its _data slot by name, so the
// two must be renamed together.
class TestOrderRecords : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    // Date texts are local time. 1709773500 is 01:05 UTC on 7 March 2024, and the 09:05 expected
    // further down holds only at UTC+8.
    qputenv("TZ", "Asia/Shanghai");
    // Makes the C library read TZ again, since changing the environment alone does not update zone
    // data it has already loaded.
    tzset();
  }

  void item_data() {
    QTest::addColumn<QString>("map");
    QTest::addColumn<QString>("expected");
    // An amount of 30000 is kept as the integer it came as; turning it into a price is left to
    // orderAmountText.
    QTest::newRow("full") << kItem << "VO1|0|year_price|30000|1709773500|Pro";
    // total_amount counts only when amount_payable is absent or null, as this row and the next
    // show. Fields missing from the map become an empty text or 0.
    QTest::newRow("total without payable") << R"({"trade_no": "A", "total_amount": 1990})" << "A|0||1990|0|<none>";
    QTest::newRow("payable null falls back") << R"({"amount_payable": null, "total_amount": 1990})" << "|0||1990|0|<none>";
    QTest::newRow("neither amount") << "{}" << "|0||0|0|<none>";
    // Status may come as a number or as text, with blanks around it ignored. A fraction is
    // rounded, so 2.5 gives 3, and what is not a number, true included, gives 0, the same value as
    // an unpaid order.
    QTest::newRow("status text 3") << R"({"status": "3"})" << "|3||0|0|<none>";
    QTest::newRow("status 3.0") << R"({"status": 3.0})" << "|3||0|0|<none>";
    QTest::newRow("status text with blanks") << R"({"status": " 4 "})" << "|4||0|0|<none>";
    QTest::newRow("status 2.5 rounds") << R"({"status": 2.5})" << "|3||0|0|<none>";
    QTest::newRow("status no number") << R"({"status": "paid"})" << "|0||0|0|<none>";
    QTest::newRow("status true") << R"({"status": true})" << "|0||0|0|<none>";
    // Amounts take the same rounding: the text "19.5" becomes 20.
    QTest::newRow("amount as decimal text") << R"({"amount_payable": "19.5"})" << "|0||20|0|<none>";
    QTest::newRow("number as trade number") << R"({"trade_no": 1234, "period_key": null})" << "1234|0||0|0|<none>";
    // A plan of the wrong type leaves the record without one, while an empty map still makes a
    // plan, named "Plan".
    QTest::newRow("plan not a map") << R"({"plan": "Pro"})" << "|0||0|0|<none>";
    QTest::newRow("plan without a name") << R"({"plan": {}})" << "|0||0|0|Plan";
  }
  void item() {
    QFETCH(QString, map);
    QFETCH(QString, expected);
    QCOMPARE(summary(NativeOrderItem::fromJson(parsed(map))), expected);
  }

  void detail_data() {
    QTest::addColumn<QString>("map");
    QTest::addColumn<QString>("expected");
    // A detail is read over an item: what the detail lacks comes from the item, so an empty map
    // gives back the whole item.
    QTest::newRow("empty detail keeps the item") << "{}" << "VO1|0|year_price|30000|1709773500|Pro";
    // An empty trade number or period counts as missing, so it cannot wipe the item's value, while
    // the status beside it is still taken.
    QTest::newRow("empty trade number keeps the item's") << R"({"trade_no": "", "status": 3})"
                                                         << "VO1|3|year_price|30000|1709773500|Pro";
    QTest::newRow("own values win") << R"({"trade_no": "VO2", "status": "1", "period_key": "month_price",
                                         "amount_payable": 100, "created_at": 5, "plan": {"name": "Lite"}})"
                                    << "VO2|1|month_price|100|5|Lite";
    // For created_at the presence of the key decides, not its value, so an explicit 0 replaces the
    // item's time.
    QTest::newRow("created_at 0 wins") << R"({"created_at": 0})" << "VO1|0|year_price|30000|0|Pro";
    QTest::newRow("total is not consulted") << R"({"total_amount": 999})" << "VO1|0|year_price|30000|1709773500|Pro";
    // A null amount_payable in a detail reads as 0. It does not go back to the item's 30000,
    // unlike the item parser, where null falls through to total_amount.
    QTest::newRow("payable present as null") << R"({"amount_payable": null})" << "VO1|0|year_price|0|1709773500|Pro";
    QTest::newRow("plan of another kind keeps the item's") << R"({"plan": null})"
                                                           << "VO1|0|year_price|30000|1709773500|Pro";
    QTest::newRow("empty period keeps the item's") << R"({"period_key": ""})" << "VO1|0|year_price|30000|1709773500|Pro";
  }
  void detail() {
    QFETCH(QString, map);
    QFETCH(QString, expected);
    // The item is parsed afresh for each row, so no row sees values merged by an earlier one.
    const NativeOrderItem item = NativeOrderItem::fromJson(parsed(kItem));
    QCOMPARE(summary(NativeOrderDetail::fromJson(parsed(map), item)), expected);
  }

  void status_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<qint64>("status");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QRgb>("foreground");
    QTest::addColumn<QRgb>("background");
    const WebThemeTokens dark = WebThemeTokens::dark(), light = WebThemeTokens::light();
    // The qint64 and QRgb wrappers are needed because Qt Test requires each value to have its
    // column's exact type; a plain 0 would be an int. In the dark theme the unpaid text takes the
    // accent token, in the light theme a fixed colour.
    QTest::newRow("dark 0") << true << qint64(0) << "Unpaid" << "待支付" << "schedule" << dark.accent().rgba() << QRgb(0xFF3F3112);
    QTest::newRow("light 0") << false << qint64(0) << "Unpaid" << "待支付" << "schedule" << QRgb(0xFF925B00) << QRgb(0xFFFFF8E1);
    QTest::newRow("dark 1") << true << qint64(1) << "Processing" << "开通中" << "hourglass" << QRgb(0xFF8BB8FF) << QRgb(0xFF182B48);
    QTest::newRow("light 1") << false << qint64(1) << "Processing" << "开通中" << "hourglass" << QRgb(0xFF3B73C7) << QRgb(0xFFEDF5FF);
    QTest::newRow("dark 2") << true << qint64(2) << "Cancelled" << "已取消" << "cancelCircle" << QRgb(0xFFFF7B6F) << QRgb(0xFF421D1A);
    QTest::newRow("light 2") << false << qint64(2) << "Cancelled" << "已取消" << "cancelCircle" << QRgb(0xFFC83D36) << QRgb(0xFFFFEFEB);
    QTest::newRow("dark 3") << true << qint64(3) << "Completed" << "已完成" << "checkCircle" << QRgb(0xFF5FD39B) << QRgb(0xFF173A2B);
    QTest::newRow("light 3") << false << qint64(3) << "Completed" << "已完成" << "checkCircle" << QRgb(0xFF0D8F57) << QRgb(0xFFE8F8EF);
    // Status 4 shares both colours with status 3 in each theme, so only the label and the icon
    // tell them apart.
    QTest::newRow("dark 4") << true << qint64(4) << "Discounted" << "已折抵" << "savings" << QRgb(0xFF5FD39B) << QRgb(0xFF173A2B);
    QTest::newRow("light 4") << false << qint64(4) << "Discounted" << "已折抵" << "savings" << QRgb(0xFF0D8F57) << QRgb(0xFFE8F8EF);
    // Statuses outside 0 to 4, negative ones too, get the neutral colours of the theme itself, so
    // the expected values are read from the tokens.
    QTest::newRow("dark 7") << true << qint64(7) << "Unknown" << "未知状态" << "help" << dark.textSecondary().rgba()
                            << dark.surfaceMuted().rgba();
    QTest::newRow("light -1") << false << qint64(-1) << "Unknown" << "未知状态" << "help" << light.textSecondary().rgba()
                              << light.surfaceMuted().rgba();
  }
  void status() {
    QFETCH(bool, dark);
    QFETCH(qint64, status);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    QFETCH(QString, icon);
    QFETCH(QRgb, foreground);
    QFETCH(QRgb, background);
    const WebThemeTokens tokens = dark ? WebThemeTokens::dark() : WebThemeTokens::light();
    // Icon and colours are compared on the English result only; the Chinese call checks just the
    // label.
    const OrderStatusPresentation en = orderStatusPresentation(status, false, tokens);
    QCOMPARE(en.label, english);
    QCOMPARE(orderStatusPresentation(status, true, tokens).label, chinese);
    QCOMPARE(en.icon, icon);
    QCOMPARE(en.foreground.rgba(), foreground);
    QCOMPARE(en.background.rgba(), background);
  }

  void periodLabels_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    QTest::newRow("month") << "month_price" << "Monthly" << "月付";
    QTest::newRow("quarter") << "quarter_price" << "Quarterly" << "季付";
    QTest::newRow("half year") << "half_year_price" << "Half-yearly" << "半年付";
    QTest::newRow("year") << "year_price" << "Yearly" << "年付";
    QTest::newRow("two years") << "two_year_price" << "Every 2 years" << "两年付";
    QTest::newRow("three years") << "three_year_price" << "Every 3 years" << "三年付";
    QTest::newRow("one-time") << "onetime_price" << "One-time" << "一次性";
    QTest::newRow("reset") << "reset_price" << "Traffic reset" << "重置流量";
    // An unknown key is shown as it came in both languages, and matching is case-sensitive, so
    // "Year_price" is unknown as well. Only an empty key becomes "-".
    QTest::newRow("unknown as given") << "weekly_price" << "weekly_price" << "weekly_price";
    QTest::newRow("keys are exact") << "Year_price" << "Year_price" << "Year_price";
    QTest::newRow("empty") << "" << "-" << "-";
  }
  void periodLabels() {
    QFETCH(QString, key);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    QCOMPARE(orderPeriodLabel(key, false), english);
    QCOMPARE(orderPeriodLabel(key, true), chinese);
  }

  void dates_data() {
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("expected");
    QTest::newRow("7 March 09:05") << qint64(1709773500) << "2024-03-07 09:05";
    // One second after the epoch is a real date and shows 08:00 because of the zone offset; 0 and
    // anything below it mean no date.
    QTest::newRow("the first second") << qint64(1) << "1970-01-01 08:00";
    QTest::newRow("0") << qint64(0) << "-";
    QTest::newRow("negative") << qint64(-60) << "-";
    // Such a count of seconds would overflow 64 bits once turned into milliseconds, so it has to
    // end as "-" and not as a wrapped date.
    QTest::newRow("unrepresentable") << std::numeric_limits<qint64>::max() << "-";
  }
  void dates() {
    QFETCH(qint64, seconds);
    QFETCH(QString, expected);
    QCOMPARE(orderDateText(seconds), expected);
  }

  void language_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("chinese");
    // The language part alone decides, whatever its case and whether a hyphen, an underscore or
    // nothing follows it.
    QTest::newRow("ZH-hant") << "ZH-hant" << true;
    QTest::newRow("zh_CN") << "zh_CN" << true;
    QTest::newRow("zh") << "zh" << true;
    QTest::newRow("ja") << "ja" << false;
    QTest::newRow("en") << "en" << false;
  }
  void language() {
    QFETCH(QString, locale);
    QFETCH(bool, chinese);
    QCOMPARE(orderTextsChinese(locale), chinese);
  }

  void texts() {
    NativeOrderItem item = NativeOrderItem::fromJson(parsed(kItem));
    // Amounts are in hundredths: 30000 shows as ¥300 and 1990 as ¥19.90, so the decimals appear
    // only when they are not zero.
    QCOMPARE(orderAmountText(item.amount), QStringLiteral("¥300"));
    QCOMPARE(orderAmountText(1990), QStringLiteral("¥19.90"));
    QCOMPARE(orderAmountText(0), QStringLiteral("¥0"));
    QCOMPARE(orderRowAccessibleName(item, false), QStringLiteral("Pro, Unpaid, Yearly, ¥300, 2024-03-07 09:05"));
    // Strips the same item after its full name was checked, so the next comparisons reach the
    // texts for a missing plan and a missing date. These lines must stay below the first
    // accessible name.
    item.plan.reset();
    item.createdAt = 0;
    QCOMPARE(orderRowAccessibleName(item, true), QStringLiteral("未命名套餐, 待支付, 年付, ¥300, -"));
    QCOMPARE(orderPlanName(item, false), QStringLiteral("Unnamed plan"));
  }

  // The success page's words: the tables', else its own English fallbacks.
  void successPeriodLabels_data() {
    QTest::addColumn<QString>("table");  // "en", "zh" or "" for none
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // The success page words periods differently from orderPeriodLabel, which says "Traffic reset"
    // for this key. An unknown or empty key also gets a general word here and is not echoed.
    QTest::newRow("en reset") << "en" << "reset_price" << "Reset Traffic";
    QTest::newRow("zh reset") << "zh" << "reset_price" << "重置包";
    QTest::newRow("none reset") << "" << "reset_price" << "Reset Data";
    QTest::newRow("en half year") << "en" << "half_year_price" << "Half Yearly";
    QTest::newRow("zh two years") << "zh" << "two_year_price" << "两年付";
    QTest::newRow("none year") << "" << "year_price" << "Yearly";
    QTest::newRow("en unknown") << "en" << "deposit" << "Subscription";
    QTest::newRow("zh empty") << "zh" << "" << "订阅";
    QTest::newRow("none unknown") << "" << "Year_price" << "Subscription";
  }
  void successPeriodLabels() {
    QFETCH(QString, table);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    // An empty table name passes a null pointer, which selects the built-in English words. The
    // local keeps the tables alive while the label function uses the raw pointer.
    const auto tables = table.isEmpty() ? nullptr : lookupAppLocalizations(table);
    QCOMPARE(orderSuccessPeriodLabel(key, tables.get()), expected);
  }

  void surfaceLook_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("emphasised");
    QTest::addColumn<double>("highlight");
    QTest::addColumn<double>("accent");
    QTest::addColumn<double>("shadow");
    QTest::addColumn<double>("offset");
    QTest::addColumn<double>("blur");
    // The columns are alpha values for highlight, accent and shadow, then the shadow's offset and
    // blur. Offset and blur depend on emphasis alone, the alphas on the theme too.
    QTest::newRow("dark rest") << true << false << 0.07 << 0.025 << 0.18 << 8.0 << 18.0;
    QTest::newRow("dark emphasised") << true << true << 0.10 << 0.045 << 0.24 << 10.0 << 24.0;
    QTest::newRow("light rest") << false << false << 0.28 << 0.018 << 0.07 << 8.0 << 18.0;
    QTest::newRow("light emphasised") << false << true << 0.34 << 0.028 << 0.10 << 10.0 << 24.0;
  }
  void surfaceLook() {
    QFETCH(bool, dark);
    QFETCH(bool, emphasised);
    QFETCH(double, highlight);
    QFETCH(double, accent);
    QFETCH(double, shadow);
    QFETCH(double, offset);
    QFETCH(double, blur);
    const WebThemeTokens t = dark ? WebThemeTokens::dark() : WebThemeTokens::light();
    // The light theme blends over a fixed cream, not over its surface token, so both gradient ends
    // must be computed from this base.
    const QColor base = dark ? t.surface() : QColor::fromRgba(0xFFFFFDF6);
    const OrderRecordSurfaceLook look = orderRecordSurfaceLook(t, emphasised);
    QCOMPARE(look.middle, base);
    // The expected colours go through the same blending helpers, so these lines check which alpha
    // and which base are used, not the blending arithmetic.
    QCOMPARE(look.start, alphaBlend(withAlpha(t.highlight(), highlight), base));
    QCOMPARE(look.end, alphaBlend(withAlpha(t.accent(), accent), base));
    QCOMPARE(look.shadow, withAlpha(t.shadow(), shadow));
    QCOMPARE(look.shadowOffset, offset);
    QCOMPARE(look.shadowBlur, blur);
  }
};

// The .moc include after this line is required because a class with Q_OBJECT is declared in a
// .cpp, and its meta-object code is generated into that include.
QTEST_MAIN(TestOrderRecords)
#include "test_order_records.moc"
