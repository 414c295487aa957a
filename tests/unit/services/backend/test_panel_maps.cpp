/*
 * Checks the functions that turn backend JSON into the key names and shapes the app's records
 * read. Fixtures are parsed by j(), passed through one map, and compared as text; several results
 * then go on into UserInfo, Plan or InviteFetchData to show that map and record agree. The maps
 * fill in missing members and mostly leave values unconverted, so type errors in a single value
 * tend to surface in the record. A container of the wrong kind usually throws already in the map.
 * No state is shared between cases.
 */
#include <QtTest>

#include "models/invite.h"
#include "models/plan.h"
#include "models/record_error.h"
#include "models/user_info.h"
#include "services/backend/panel_maps.h"
#include "utils/pending_order_balance.h"

using namespace velloran;

namespace {

// A fixture that does not parse aborts the run with its text, so a typo cannot be mistaken for a
// mapping failure or dereference an empty result.
Json j(const char *text) {
  auto v = parseJson(std::string_view(text));
  if (!v) qFatal("bad fixture JSON: %s", text);
  return *v;
}

// Text comparison also pins the key order and the difference between "9" and 9, which the maps are
// expected to preserve.
QString dump(const Json &v) { return dumpJsonQ(v); }

}  // namespace

class TestPanelMaps : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void dataAndMembers() {
    // Absent and null data both become an empty object, which lets the maps apply their defaults.
    // A list or a text is refused.
    QCOMPARE(dump(panel::dataObject(j("{}"))), QStringLiteral("{}"));
    QCOMPARE(dump(panel::dataObject(j(R"({"data":null})"))), QStringLiteral("{}"));
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, panel::dataObject(j(R"({"data":[]})")));
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, panel::dataObject(j(R"({"data":"x"})")));
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, panel::objectMember(j(R"({"account":[]})"), "account"));
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, panel::listMember(j(R"({"items":{}})"), "items"));
    // Filtering looks only at the kind of each item: the number, text, null and list go, while the
    // empty object stays.
    QCOMPARE(dump(panel::objectItems(j(R"({"items":[1,{"a":1},"t",null,[],{}]})"), "items")),
             QStringLiteral(R"([{"a":1},{}])"));
  }

  void accountDefaults() {
    // An empty account still yields every key. Numbers become 0 and email "", but avatar_url and
    // uuid are null, which UserInfo reads as unset.
    const Json m = panel::mapAccount(Json::object());
    QCOMPARE(dump(m), QStringLiteral(R"({"email":"","transfer_enable":0,"expired_at":0,"balance":0,)"
                                     R"("plan_id":0,"avatar_url":null,"uuid":null})"));
    const auto u = UserInfo::fromJson(m);
    QCOMPARE(u.email, QString());
    QVERIFY(!u.avatarUrl && !u.uuid);
    // Values pass through unconverted, so a fractional byte count fails the strict record.
    const Json frac = panel::mapAccount(j(R"({"transfer_bytes":1.5,"user_ref":"r1","balance_amount":"9"})"));
    QCOMPARE(dump(frac["transfer_enable"]), QStringLiteral("1.5"));
    QCOMPARE(dump(frac["balance"]), QStringLiteral("\"9\""));
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, UserInfo::fromJson(frac));
  }

  void planTransfer_data() {
    QTest::addColumn<QString>("bytes");
    QTest::addColumn<qint64>("gib");
    // Bytes are divided by 1073741824 and cut to a whole number: 1610612736 is 1.5 GiB and gives
    // 1, with or without the .7 at the end.
    QTest::newRow("1.5 GiB") << "1610612736" << qint64(1);
    QTest::newRow("1.5 GiB fraction") << "1610612736.7" << qint64(1);
    QTest::newRow("2 GiB text") << "\"2147483648.0\"" << qint64(2);
    // A boolean, unreadable text and null all give 0 instead of throwing.
    QTest::newRow("true") << "true" << qint64(0);
    QTest::newRow("bad text") << "\"lots\"" << qint64(0);
    QTest::newRow("missing") << "null" << qint64(0);
    // The value is capped at the largest 64-bit integer before the division: 9223372036854775807 /
    // 1073741824 is just under 8589934592, so 8589934591 remains.
    QTest::newRow("huge") << "1e300" << qint64(8589934591);
  }
  void planTransfer() {
    QFETCH(QString, bytes);
    QFETCH(qint64, gib);
    // The row's text goes in unquoted, which is how one column can supply numbers, quoted text,
    // true and null.
    const Json m = panel::mapPlan(*parseJson(QStringLiteral(R"({"transfer_bytes":%1})").arg(bytes)));
    QCOMPARE(m["transfer_enable"].get<qint64>(), gib);
  }

  void planKeysAndPassThrough() {
    // Prices keep the type they came with ("990" as text, 9.5 as a number), missing ones are null,
    // and the unknown "extra" is not carried over.
    const Json m = panel::mapPlan(j(R"({"plan_id":3,"monthly_amount":"990","yearly_amount":9.5,
      "reset_method":1,"extra":true})"));
    QCOMPARE(dump(m), QStringLiteral(R"({"id":3,"name":"Plan","content":null,"transfer_enable":0,)"
                                     R"("month_price":"990","quarter_price":null,"half_year_price":null,)"
                                     R"("year_price":9.5,"two_year_price":null,"three_year_price":null,)"
                                     R"("onetime_price":null,"reset_price":null,"reset_traffic_method":1})"));
    const auto p = Plan::fromJson(m);
    QCOMPARE(p.id, 3LL);
    // Null prices are what keeps a period out of the list, so filling them with 0 in the map would
    // risk offering periods that have no price.
    QCOMPARE(p.purchasablePeriods(), (QStringList{"month_price", "year_price"}));
  }

  void orders() {
    // A null amount_balance_used counts as missing, so amount_balance supplies the 300. In the
    // second order below both are set and the used amount, 100, wins.
    const Json a = panel::mapOrder(j(R"({"order_ref":"R1","amount_balance_used":null,"amount_balance":300,
      "plan_id":9})"));
    QCOMPARE(a["balance_amount"].get<int>(), 300);
    QVERIFY(!a.contains("payment_method"));
    QVERIFY(!a.contains("payment_id"));
    QVERIFY(!a.contains("plan"));
    QCOMPARE(a["plan_id"].get<int>(), 9);
    // Payment keys are left out when they have no value, and for this order, which has neither,
    // payment has not started.
    QVERIFY(!PendingOrderBalance::paymentStarted(a));

    const Json b = panel::mapOrder(j(R"({"amount_balance_used":100,"amount_balance":300,
      "payment_method":"alipay","payment_id":null,"plan_id":9,"plan":{"title":"Pro"}})"));
    QCOMPARE(b["balance_amount"].get<int>(), 100);
    QCOMPARE(dump(b["payment_method"]), QStringLiteral("\"alipay\""));
    // An explicit null is treated like a missing payment_id, yet the method alone is enough for
    // the order to count as started.
    QVERIFY(!b.contains("payment_id"));
    // The mapped plan's id wins, even when that plan record carries none.
    QCOMPARE(b["plan_id"].get<int>(), 0);
    QCOMPARE(dump(b["plan"]["name"]), QStringLiteral("\"Pro\""));
    QVERIFY(PendingOrderBalance::paymentStarted(b));

    // A plan that is not an object is ignored without an error: no plan key appears, and the other
    // nine keys come in this fixed order.
    const Json keys = panel::mapOrder(j(R"({"plan":"not an object"})"));
    QStringList names;
    for (auto it = keys.begin(); it != keys.end(); ++it) names << QString::fromStdString(it.key());
    QCOMPARE(names, (QStringList{"trade_no", "status", "period_key", "total_amount", "amount_payable",
                                 "balance_amount", "created_at", "updated_at", "plan_id"}));
  }

  void bootstrapPlanAttach_data() {
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("planName");  // "" = no plan key
    // Ids are compared as whole numbers, so the text "7" matches 7. Both B and C would fit; the
    // first in the list is taken.
    QTest::newRow("text id matches") << R"({"subscription":{"plan_id":7},
      "plans":[{"plan_id":6,"title":"A"},{"plan_id":"7","title":"B"},{"plan_id":7,"title":"C"}]})" << "B";
    // The account's plan 7 is in the list, yet it is not used: only the subscription's own id
    // decides, whether it is 0 or absent as in the next row.
    QTest::newRow("subscription id 0") << R"({"account":{"plan_id":7},"subscription":{"plan_id":0},
      "plans":[{"plan_id":7,"title":"B"}]})" << "";
    QTest::newRow("no subscription") << R"({"account":{"plan_id":7},"plans":[{"plan_id":7}]})" << "";
    // Both sides are cut before the comparison: "7.8" and 7.2 each become 7.
    QTest::newRow("fraction id truncated") << R"({"subscription":{"plan_id":"7.8"},"plans":[{"plan_id":7.2,"title":"D"}]})" << "D";
    QTest::newRow("not found") << R"({"subscription":{"plan_id":8},"plans":[{"plan_id":7}]})" << "";
  }
  void bootstrapPlanAttach() {
    QFETCH(QString, data);
    QFETCH(QString, planName);
    const Json out = panel::mapBootstrap(*parseJson(data));
    QStringList names;
    for (auto it = out.begin(); it != out.end(); ++it) names << QString::fromStdString(it.key());
    // All five sections are present in this order for every row, even when the input names only
    // some of them.
    QCOMPARE(names, (QStringList{"account", "config", "subscription", "plans", "notices"}));
    const Json &sub = out["subscription"];
    // Without a match the plan key is missing, not null, so its presence alone tells whether a
    // plan was found.
    QCOMPARE(sub.contains("plan"), !planName.isEmpty());
    if (!planName.isEmpty()) QCOMPARE(QString::fromStdString(sub["plan"]["name"].get<std::string>()), planName);
  }

  void bootstrapKinds() {
    // The input lacks a subscription and has a null config, yet both sections come out filled with
    // defaults. The bare 2 among the notices is dropped.
    const Json out = panel::mapBootstrap(j(R"({"notices":[{"notice_id":4,"headline":"h"},2],"config":null})"));
    QCOMPARE(dump(out["notices"]),
             QStringLiteral(R"([{"id":4,"title":"h","content":"","created_at":0,"updated_at":0}])"));
    QCOMPARE(dump(out["config"]["currency_symbol"]), QStringLiteral("\"¥\""));
    QCOMPARE(dump(out["config"]["withdraw_methods"]), QStringLiteral("[]"));
    QCOMPARE(dump(out["subscription"]["subscribe_url"]), QStringLiteral("null"));
    // Null or missing sections are tolerated, but a section of the wrong kind fails the whole
    // bootstrap and no partial result is returned.
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, panel::mapBootstrap(j(R"({"plans":{}})")));
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, panel::mapBootstrap(j(R"({"config":"x"})")));
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, panel::mapBootstrap(j(R"({"notices":1})")));
  }

  void inviteOverview() {
    const auto none = InviteFetchData::fromJson(panel::mapInviteOverview(Json::object()));
    QCOMPARE(none.stat.registeredUsers, 0LL);
    QCOMPARE(none.stat.withdrawableAmount, 0.0);
    QCOMPARE(none.codeLimit, 0LL);
    const Json mapped = panel::mapInviteOverview(j(R"({"metrics":{"rate_percent":"12.5","registered_users":3,
      "withdrawable_amount":null},"codes":[{"code_id":1,"invite_code":"ABC"},"x"],"code_limit":5})"));
    // The figures become a list read by position: registered users first, the rate fourth, the
    // withdrawable amount last. The rate is still text here and turns into 12.5 only in
    // InviteFetchData, so reordering the list would silently mix up figures.
    QCOMPARE(dump(mapped["stat"]), QStringLiteral(R"([3,0,0,"12.5",0])"));
    const auto data = InviteFetchData::fromJson(mapped);
    QCOMPARE(data.stat.ratePercent, 12.5);
    QCOMPARE(data.codes.size(), size_t(1));
    QCOMPARE(data.codes[0].code, QStringLiteral("ABC"));
    QCOMPARE(data.codeLimit, 5LL);
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, panel::mapInviteOverview(j(R"({"metrics":[]})")));
  }

  void loginAndCheckout() {
    // Session and account are independent: if either is missing, its keys are null and the other
    // is still mapped.
    QCOMPARE(dump(panel::mapLogin(j(R"({"account":{"email":"a"}})"))),
             QStringLiteral(R"({"session_token":null,"expires_at":null,"account":{"email":"a"}})"));
    QCOMPARE(dump(panel::mapLogin(j(R"({"session":{"token":"t","expires_at":5}})"))),
             QStringLiteral(R"({"session_token":"t","expires_at":5,"account":null})"));
    // The payload is handed on as it is, here an object. A missing action gives two nulls, while
    // an action that is plain text throws.
    QCOMPARE(dump(panel::mapCheckoutAction(j(R"({"action":{"code":"redirect","payload":{"url":"u"}}})"))),
             QStringLiteral(R"({"type":"redirect","data":{"url":"u"}})"));
    QCOMPARE(dump(panel::mapCheckoutAction(Json::object())), QStringLiteral(R"({"type":null,"data":null})"));
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, panel::mapCheckoutAction(j(R"({"action":"pay"})")));
  }

  void smallMaps() {
    // A null total_bytes turns into 0 just like a missing member, whereas the text "1" is kept as
    // text.
    QCOMPARE(dump(panel::mapSubscription(j(R"({"upload_bytes":"1","total_bytes":null,"download_endpoint":"s"})"))),
             QStringLiteral(R"({"u":"1","d":0,"transfer_enable":0,"expired_at":0,"reset_day":0,"plan_id":0,)"
                            R"("subscribe_url":"s"})"));
    // The fee rate fills only the percentage; the fixed fee falls back to 0 and the icon to null.
    QCOMPARE(dump(panel::mapPaymentMethod(j(R"({"method_id":2,"label":"Ali","fee_rate":1.5})"))),
             QStringLiteral(R"({"id":2,"name":"Ali","payment":"","icon":null,"handling_fee_fixed":0,)"
                            R"("handling_fee_percent":1.5})"));
    QCOMPARE(dump(panel::mapInviteRecord(j(R"({"record_id":1,"amount":"5","trade_ref":"T"})"))),
             QStringLiteral(R"({"id":1,"amount":"5","trade_no":"T","order_amount":0,"created_at":0,)"
                            R"("status_text":null})"));
    // The owner reference is kept as text in user_id, although the neighbouring id defaults to a
    // number.
    QCOMPARE(dump(panel::mapInviteCode(j(R"({"owner_ref":"u1","visit_count":3})"))),
             QStringLiteral(R"({"id":0,"user_id":"u1","code":"","status":0,"pv":3,"created_at":0,"updated_at":0})"));
  }
};

QTEST_GUILESS_MAIN(TestPanelMaps)
#include "test_panel_maps.moc"
