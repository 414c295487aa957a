/*
 * Drives the checkout page's state object from loading through promo check, order creation and
 * unpaid-order dialogs to payment, against a fake back end that logs its calls. A test fills a
 * Page with the answers it wants, opens it, acts on the state and then compares logs, messages and
 * flags. Attempts are coroutines: they stop at a dialog or at a gate holding back an answer, and
 * the test resumes them by answering or completing the gate. The clock, navigation recorder,
 * locale and dialog presenter are shared by the tests, so init() clears recorded navigation and
 * open dialogs before each run.
 */
#include <QtTest>
#include <deque>
#include <map>

#include "coro_test.h"
#include "json_fixture.h"
#include "l10n/localization_scope.h"
#include "screens/checkout/checkout_motion.h"
#include "screens/checkout/orders_screen_state.h"
#include "services/backend/app_api_exception.h"
#include "services/backend/order_checkout_controller.h"
#include "services/backend/panel_api.h"
#include "shop_fakes.h"
#include "task_outcome.h"
#include "utils/clock.h"
#include "widgets/dialog_presenter.h"

using namespace velloran;
using velloran::test::parsed;
using velloran::test::startTask;
using namespace velloran::test::shop;

namespace {

// One checkout page over the fake back end, with its callbacks logged.
struct Page {
  // Shared with the state under test, so a test can still change answers, add errors or read the
  // log after the page is open.
  std::shared_ptr<FakeShop> shop = std::make_shared<FakeShop>();
  // Balance, plan id and expiry. All zero means a new purchase without credit. Set it before
  // open(), because the account is read once, during the start.
  AccountPageData data = account(0, 0, 0);
  bool accountFails = false;
  int accountReads = 0;
  QStringList log;  // the page's callbacks
  // Declared last so that it is destroyed first: its callbacks capture this Page and write to the
  // members above. For the same reason a Page must not be moved once it is open.
  std::unique_ptr<OrdersScreenState> state;

  // Ends when the payment methods have loaded or failed. The account read and a price preview may
  // still be under way, which is why many tests process events once more after this call.
  void open(Plan p = plan()) {
    OrdersScreenDeps deps;
    deps.api = shop;
    // A lambda coroutine reaches its captures through the lambda object, so the state must keep
    // the moved callbacks alive while a read runs.
    deps.accountData = [this]() -> QCoro::Task<AccountPageData> {
      // Counted before the failure below, so a failed read counts as a read too.
      ++accountReads;
      if (accountFails) throw AppApiException(500, QStringLiteral("down"));
      co_return AccountPageData(data);
    };
    deps.onPaid = [this]() -> QCoro::Task<> {
      log << QStringLiteral("paid");
      // The co_return is what makes this lambda a coroutine; without it the body would return no
      // task.
      co_return;
    };
    deps.onOpenOrders = [this] { log << QStringLiteral("open orders"); };
    deps.onReturnHome = [this] { log << QStringLiteral("return home"); };
    // A pop without a result logs "pop", while a result adds 0 or 1, so "pop 0" means the page was
    // closed with false.
    deps.popRoute = [this](std::optional<bool> r) { log << (r ? QStringLiteral("pop %1").arg(*r) : QStringLiteral("pop")); };
    state = std::make_unique<OrdersScreenState>(std::move(p), std::move(deps));
    state->start();
    // A failed QVERIFY leaves only this helper; the calling test goes on.
    QVERIFY(test::spinUntil([&] { return state->methodsPhase() != QLatin1String("loading"); }));
  }
  // Presses the primary button and lets the attempt run until it waits or ends.
  std::shared_ptr<test::Outcome<void>> pressPay() {
    // Calls the attempt directly, so this helper does not ask whether the button is enabled; tests
    // check primaryEnabled() themselves. The outcome's done flag then tells a finished attempt
    // from one waiting at a dialog or gate.
    auto out = startTask(state->runOrderAttempt());
    QCoreApplication::processEvents();
    return out;
  }
  // Answers the dialog on top (the downgrade question or the unpaid-order dialog).
  static void answer(const QVariant &value) {
    auto &presenter = DialogPresenter::instance();
    const int top = presenter.topDialogId();
    QVERIFY(top >= 0);
    // A valid value closes the dialog with that answer, while an empty QVariant stands for the
    // user dismissing it. Tests use both, because the page must treat a dismissal as no consent.
    if (value.isValid()) presenter.close(top, value);
    else presenter.dismiss(top);
    // Gives the waiting attempt a chance to go on before the test looks at the result.
    QCoreApplication::processEvents();
  }
  static QVariantMap topDialog() {
    auto &presenter = DialogPresenter::instance();
    // With no dialog open the row is -1 and the map is empty, so lookups read as empty text or
    // false.
    const int row = presenter.rowCount() - 1;
    return row < 0 ? QVariantMap() : presenter.data(presenter.index(row), DialogPresenter::PropertiesRole).toMap();
  }
};

// The defaults match the plan and period a freshly opened page has selected, so such an order
// differs from the current selection only where a test says so.
Json pendingOrder(const QString &ref, qint64 createdAt, qint64 planId = 2, const char *period = "month_price") {
  // Status 0 is unpaid. The 500 of balance already used keeps the unused-balance question away;
  // unusedBalance() sets it to 0 to bring that question up.
  return Json{{"trade_no", ref.toStdString()}, {"status", 0}, {"created_at", createdAt}, {"period_key", period},
              {"plan_id", planId}, {"total_amount", 3000}, {"balance_amount", 500}};
}

}  // namespace

// The fixture outlives its single tests, so whatever it installs globally stays in force from one
// test to the next. Each test builds its own Page and with it a fresh back end.
class TestOrdersScreen : public QObject {
  Q_OBJECT

  ManualClock clock_;
  // Declared after the clock it was built from, so it is destroyed before that clock.
  std::unique_ptr<ScopedClock> scopedClock_;
  RecordingNavigation navigation_;

 private Q_SLOTS:
  void initTestCase() {
    scopedClock_ = std::make_unique<ScopedClock>(clock_);
    CheckoutNavigation::setInstance(&navigation_);
    // Messages are compared as English text, so a test that switches the locale has to switch it
    // back.
    LocalizationScope::instance().setLocale(QStringLiteral("en"));
  }
  // The recorder is a member of this object, so the global pointer is cleared before the member
  // goes away.
  void cleanupTestCase() { CheckoutNavigation::setInstance(nullptr); }
  // Qt Test calls this before every test and before each data row, so rows do not inherit dialogs
  // or navigation entries either.
  void init() {
    navigation_.log.clear();
    // Dialogs a test left open.
    auto &presenter = DialogPresenter::instance();
    while (presenter.topDialogId() >= 0) presenter.close(presenter.topDialogId(), QVariant());
  }

  // The account values: the subscription's plan and expiry win when above 0 (read as whole
  // integers); a negative balance counts as none.
  void accountValues_data() {
    QTest::addColumn<QString>("subscribe");
    QTest::addColumn<qint64>("balance");
    QTest::addColumn<qint64>("planId");
    QTest::addColumn<qint64>("expiry");
    // The profile gives plan 1 and an expiry 100 seconds ahead, the values to fall back on in the
    // rows below.
    QTest::newRow("profile only") << "{}" << qint64(2350) << qint64(1) << qint64(kNow + 100);
    QTest::newRow("subscription wins") << R"({"plan_id": 3, "expired_at": 1900000000})" << qint64(2350) << qint64(3)
                                       << qint64(1900000000);
    QTest::newRow("zeros do not win") << R"({"plan_id": 0, "expired_at": 0})" << qint64(2350) << qint64(1)
                                      << qint64(kNow + 100);
    // Blanks around a whole number are accepted, so " 4 " gives plan 4. "2.5" is not whole and is
    // ignored, which leaves the profile's expiry in place.
    QTest::newRow("whole-number text") << R"({"plan_id": " 4 ", "expired_at": "2.5"})" << qint64(2350) << qint64(4)
                                       << qint64(kNow + 100);
  }
  void accountValues() {
    QFETCH(QString, subscribe);
    QFETCH(qint64, balance);
    QFETCH(qint64, planId);
    QFETCH(qint64, expiry);
    Page page;
    // The subscription map is the fourth argument and is dereferenced straight from the parser, so
    // each row must hold valid JSON.
    page.data = account(2350, 1, kNow + 100, *parseJson(subscribe.toStdString()));
    page.open();
    // open() does not wait for the account. A plan id other than 0 marks its arrival, which works
    // because every row expects one.
    QVERIFY(QTest::qWaitFor([&] { return page.state->currentPlanId() != 0; }, 2000));
    QCOMPARE(page.state->balance(), balance);
    QCOMPARE(page.state->currentPlanId(), planId);
    QCOMPARE(page.state->currentExpiredAt(), expiry);
  }

  void failedAccountReadPricesAsNewPurchase() {
    Page page;
    // A failed account read does not block the purchase: the values stay 0, no plan change is seen
    // and no preview is requested, so the button asks for the full ¥30.
    page.accountFails = true;
    page.open();
    QCoreApplication::processEvents();
    QCOMPARE(page.state->balance(), 0);
    QCOMPARE(page.state->currentPlanId(), 0);
    QCOMPARE(page.state->currentExpiredAt(), 0);
    QVERIFY(page.shop->previewCalls.isEmpty());
    QCOMPARE(page.state->primaryLabel(), QStringLiteral("Pay ¥30"));
  }

  void negativeBalanceIsNone() {
    Page page;
    page.data = account(-500, 0, 0);
    page.open();
    // The plan id stays 0 here, so there is no value to wait for as in accountValues(); one round
    // of events lets the account arrive.
    QCoreApplication::processEvents();
    QCOMPARE(page.state->balance(), 0);
  }

  // One methods request, one account read, one preview per plan and period.
  void requestCounts() {
    Page page;
    // Plan 1 with an hour left differs from the page's plan 2, which makes this a plan change and
    // so calls for previews.
    page.data = account(0, 1, kNow + 3600);
    page.shop->previews["month_price"] = parsed(R"({"applies": true, "amount": 800})");
    page.open();
    QCoreApplication::processEvents();
    // With the period selected at opening the sequence is month, year, month, year. Four
    // selections but two distinct periods must give two requests.
    page.state->selectPeriod("year_price");
    page.state->selectPeriod("month_price");
    page.state->selectPeriod("year_price");
    QCoreApplication::processEvents();
    QCOMPARE(page.shop->methodsCalls, 1);
    QCOMPARE(page.accountReads, 1);
    QCOMPARE(page.shop->previewCalls, (QStringList{"2 month_price", "2 year_price"}));
    page.state->selectPeriod("month_price");
    QVERIFY(page.state->planChangePreview().has_value());  // the cached preview, at once
    QCOMPARE(page.state->planChangePreview()->amount, 800);
  }

  // A preview for a period the user has left is dropped, even when it arrives last.
  void stalePreviewDropped() {
    Page page;
    page.data = account(0, 1, kNow + 3600);
    page.shop->previews["month_price"] = parsed(R"({"applies": true, "amount": 800})");
    page.shop->previews["year_price"] = parsed(R"({"applies": true, "amount": 1200})");
    const Gate month = gate(), year = gate();
    // The gates go to the preview calls in order: the first to the request made on opening, the
    // second to the one for the year.
    page.shop->previewGates = {month, year};
    page.open();
    page.state->selectPeriod("year_price");
    // Both requests are now under way, which is needed before they can be answered in the wrong
    // order.
    QCOMPARE(page.shop->previewCalls.size(), 2);
    year->complete(true);
    QCOMPARE(page.state->planChangePreview()->amount, 1200);
    // The month's answer of 800 arrives last, while the year is selected, and must not replace
    // 1200.
    month->complete(true);
    QCOMPARE(page.state->planChangePreview()->amount, 1200);
    page.state->selectPeriod("month_price");  // the dropped answer was not cached: asked again
    QCoreApplication::processEvents();
    QCOMPARE(page.shop->previewCalls.size(), 3);
    QCOMPARE(page.state->planChangePreview()->amount, 800);
  }

  // The same plan, a traffic reset or an expired plan is no plan change: nothing is asked.
  void noPreviewWithoutPlanChange_data() {
    QTest::addColumn<qint64>("currentPlan");
    QTest::addColumn<qint64>("expiry");
    // The page sells plan 2, so a current plan 2 is a renewal.
    QTest::newRow("same plan") << qint64(2) << qint64(0);
    QTest::newRow("no plan") << qint64(0) << qint64(0);
    // One second past the expiry is enough for plan 1 to count as gone, even though its id is
    // still reported.
    QTest::newRow("expired a second ago") << qint64(1) << qint64(kNow - 1);
  }
  void noPreviewWithoutPlanChange() {
    QFETCH(qint64, currentPlan);
    QFETCH(qint64, expiry);
    Page page;
    page.data = account(0, currentPlan, expiry);
    page.open();
    QCoreApplication::processEvents();
    QVERIFY(page.shop->previewCalls.isEmpty());
  }

  // Edits of the promo field: a verified code survives only while the trimmed text equals it.
  void couponEdits() {
    Page page;
    page.open();
    // The blanks around the code are on purpose: the call logged below must carry the trimmed
    // code, after the plan and period it is checked for.
    page.state->setCouponText(" SAVE10 ");
    QVERIFY(test::runTask(page.state->validateCoupon()));
    QVERIFY(page.state->hasAppliedCoupon());
    QCOMPARE(page.shop->couponCalls, (QStringList{"2 month_price SAVE10"}));
    page.state->setCouponText("SAVE10  ");  // same code
    QVERIFY(page.state->hasAppliedCoupon());
    QCOMPARE(page.state->summaryRows().size() > 0, true);
    // One character less makes another code, so the verification has to go at once, without a new
    // request.
    page.state->setCouponText("SAVE1");
    QVERIFY(!page.state->hasAppliedCoupon());
    QVERIFY(!page.state->validatedCouponCode());

    // A refused code's message goes with the next edit, emptying the field too.
    page.shop->couponData = parsed(R"({"valid": false})");
    QVERIFY(!test::runTask(page.state->validateCoupon()));
    QVERIFY(page.state->couponMessage().has_value());
    page.state->setCouponText("");
    QVERIFY(!page.state->couponMessage().has_value());

    // A new period takes the verification, not the typed code.
    page.shop->couponData = parsed(R"({"valid": true, "discount_amount": 300})");
    page.state->setCouponText("SAVE10");
    QVERIFY(test::runTask(page.state->validateCoupon()));
    // A code is checked for one plan and period, so the answer for the month says nothing about
    // the year. Keeping the text lets the user check it again without typing.
    page.state->selectPeriod("year_price");
    QVERIFY(!page.state->hasAppliedCoupon());
    QCOMPARE(page.state->couponText(), QStringLiteral("SAVE10"));
  }

  // The answer of a promo check read as the back end gives it.
  void couponAnswers_data() {
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("error");  // an error code, "-" for none, "other" for a non-API failure
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("message");
    // Only a literal false in "valid" refuses a code. A missing key accepts it, and so does the
    // number 0 two rows down.
    QTest::newRow("valid missing accepts") << R"({"coupon": {"type": 1, "value": 500}})" << "-" << true << "";
    QTest::newRow("valid false refuses") << R"({"valid": false})" << "-" << false
                                         << "This promo code is unavailable or does not apply to the selected plan/period.";
    QTest::newRow("valid 0 is not false") << R"({"valid": 0})" << "-" << true << "";
    // An API error with this code gets the same words as a plain refusal, since both mean the code
    // cannot be used. Other failures ask the user to try again.
    QTest::newRow("coupon_invalid") << "{}" << "commerce.coupon_invalid" << false
                                    << "This promo code is unavailable or does not apply to the selected plan/period.";
    QTest::newRow("other failure") << "{}" << "other" << false << "The promo code could not be verified. Try again shortly.";
  }
  void couponAnswers() {
    QFETCH(QString, data);
    QFETCH(QString, error);
    QFETCH(bool, accepted);
    QFETCH(QString, message);
    Page page;
    page.open();
    page.shop->couponData = *parseJson(data.toStdString());
    // A runtime_error is not an AppApiException, so this covers failures that carry no error code.
    if (error == "other") page.shop->couponError = std::make_exception_ptr(std::runtime_error("offline"));
    else if (error != "-") page.shop->couponError = apiError(error.toLatin1().constData());
    page.state->setCouponText("CODE");
    QCOMPARE(test::runTask(page.state->validateCoupon()), accepted);
    QCOMPARE(page.state->hasAppliedCoupon(), accepted);
    // An absent message and an empty one compare equal here, so the accepted rows expect an empty
    // text.
    QCOMPARE(page.state->couponMessage().value_or(QString()), message);
    // Checked on each row, because the busy mark must also clear when the check throws.
    QVERIFY(!page.state->validatingCoupon());
  }

  // A late answer after an edit verifies nothing, shows nothing, and a newer check keeps its
  // busy mark.
  void lateCouponAnswer() {
    Page page;
    page.open();
    page.state->setCouponText("FIRST");
    const Gate first = gate();
    // Holds back the first answer, so the text can be edited while that check is still running.
    page.shop->couponGate = first;
    auto late = startTask(page.state->validateCoupon());
    QVERIFY(page.state->validatingCoupon());
    page.state->setCouponText("SECOND");  // resets the state: the field is free again
    QVERIFY(!page.state->validatingCoupon());
    const Gate second = gate();
    // Replaces the gate for the next call only. The first check already waits on its own gate, so
    // completing "first" releases just that one.
    page.shop->couponGate = second;
    auto current = startTask(page.state->validateCoupon());
    first->complete(true);
    QVERIFY(late->done);
    // The back end accepted the code, yet the late check reports false, because the field no
    // longer holds the text it was sent for.
    QCOMPARE(*late->value, false);
    QVERIFY(page.state->validatingCoupon());  // the current check still runs
    QVERIFY(!page.state->couponMessage());
    second->complete(true);
    QCOMPARE(*current->value, true);
    QCOMPARE(page.state->validatedCouponCode(), std::optional<QString>("SECOND"));
    QVERIFY(!page.state->validatingCoupon());
  }

  // An unverified code is checked quietly first; a refusal ends the attempt without an order.
  void payChecksTheCodeFirst() {
    Page page;
    page.open();
    // Typed but never verified, so pressing pay has to run the promo check itself.
    page.state->setCouponText("NOPE");
    page.shop->couponData = parsed(R"({"valid": false})");
    auto out = page.pressPay();
    QVERIFY(out->done);
    // The log writes an order as plan, period and code. No such entry means the refusal came
    // before any order was created.
    QVERIFY(!page.shop->log.contains(QStringLiteral("order 2 month_price NOPE")));
    QVERIFY(page.state->couponMessage().has_value());
    QVERIFY(!page.state->busy());
    QVERIFY(!page.state->working());
  }

  // "commerce.coupon_invalid" on the order goes to the status banner; the code stays verified.
  void couponRefusedOnTheOrder() {
    Page page;
    page.open();
    page.state->setCouponText("SAVE10");
    QVERIFY(test::runTask(page.state->validateCoupon()));
    // Order answers are queued for the next create calls. The promo check passed before, so the
    // refusal appears only when the order is made.
    page.shop->orderAnswers.push_back(apiError("commerce.coupon_invalid"));
    auto out = page.pressPay();
    QVERIFY(out->done);
    QCOMPARE(page.state->statusMessage().value_or(QString()),
             QStringLiteral("This promo code is unavailable or does not apply to the selected plan/period."));
    // The refusal does not undo the earlier check, so the field keeps its verified state while the
    // banner explains the failure.
    QVERIFY(page.state->hasAppliedCoupon());
    QVERIFY(!page.state->orderRef());
  }

  // An order is made with the attempt's code and handed to payment; an empty reference is no order.
  void orderCreatedAndPaid() {
    Page page;
    page.open();
    page.state->selectPeriod("year_price");
    page.state->selectMethod(2);
    // With this state the payment finishes within the same attempt, so one press covers order,
    // payment and the success page.
    page.shop->checkState = 3;  // paid on the first read
    auto out = page.pressPay();
    QVERIFY(out->done);
    // The dash means no code. The payment entry has the new reference and the chosen method 2,
    // proving that the selections reached both calls.
    QCOMPARE(page.shop->log, (QStringList{"order 2 year_price -", "pay VO-NEW 2"}));
    // The success page must open before the checkout closes; comparing the whole list fixes that
    // order.
    QCOMPARE(navigation_.log, (QStringList{"success 2 year_price VO-NEW", "close 1"}));
    QCOMPARE(page.log, QStringList{"paid"});
    QCOMPARE(page.state->orderRef(), std::optional<QString>("VO-NEW"));

    Page empty;
    empty.open();
    // The call succeeds but returns an empty text. Without its own check the page would go on to
    // payment with no reference.
    empty.shop->orderAnswers.push_back(Json(""));
    QVERIFY(empty.pressPay()->done);
    QCOMPARE(empty.state->statusMessage().value_or(QString()), QStringLiteral("Order creation failed"));
    QVERIFY(!empty.state->orderRef());
  }

  // Whatever throws inside the attempt, it ends: no busy flags, the page's fallback text.
  void flagsClearedAfterAThrow() {
    Page page;
    page.open();
    // A logic_error is neither an API error nor a network failure, so it reaches the most general
    // handler of the attempt.
    page.shop->orderAnswers.push_back(std::make_exception_ptr(std::logic_error("broken")));
    auto out = page.pressPay();
    QVERIFY(out->done);
    // The exception must end inside the attempt; if it escaped, the caller would receive it and
    // the user would see no message.
    QVERIFY(!out->error);
    QVERIFY(!page.state->busy());
    QVERIFY(!page.state->working());
    QVERIFY(page.state->primaryEnabled());
    QCOMPARE(page.state->statusMessage().value_or(QString()), QStringLiteral("The order could not be created. Try again shortly."));
  }

  // A downgrade asks first: "Think again" and a dismissal create nothing and ask again;
  // "Switch anyway" is not asked again for the same selection, but for a new one.
  void downgradeQuestion() {
    Page page;
    page.data = account(0, 1, kNow + 3600);
    // "smaller" marks the downgrade, and the two sizes, 100 and 300, return in the question's
    // text.
    page.shop->previews["month_price"] = parsed(R"({"applies": true, "amount": 0, "smaller": true, "plan_gb": 100, "current_plan_gb": 300})");
    // The year gets the same preview, so the new selection at the end is a downgrade too and has
    // to be asked about again.
    page.shop->previews["year_price"] = page.shop->previews["month_price"];
    page.open();
    QCoreApplication::processEvents();
    QVERIFY(page.state->visiblePlanChange().has_value());
    auto refused = page.pressPay();
    QVERIFY(page.state->downgradeDialogOpen());
    // The attempt is still waiting behind the dialog, so the button stays off to keep a second
    // press from starting another one.
    QVERIFY(!page.state->primaryEnabled());
    QCOMPARE(Page::topDialog().value("message").toString(),
             QStringLiteral("The new plan has 100G per month, less than your current 300G. Switching after your current "
                            "plan expires is better value."));
    // The primary button is the one that keeps the current plan; "secondary" is the answer that
    // goes on with the switch.
    Page::answer(QStringLiteral("primary"));  // Think again
    QVERIFY(refused->done);
    auto dismissed = page.pressPay();
    Page::answer(QVariant());
    QVERIFY(dismissed->done);
    QVERIFY(page.shop->log.isEmpty());
    QVERIFY(!page.state->downgradeDialogOpen());

    auto accepted = page.pressPay();
    Page::answer(QStringLiteral("secondary"));  // Switch anyway
    QVERIFY(accepted->done);
    QCOMPARE(page.shop->log.count(QStringLiteral("order 2 month_price -")), 1);
    // An unchanged count after the next press, together with an attempt that ends without an
    // answer, shows that no question was put up.
    const int open = DialogPresenter::instance().openCount();
    QVERIFY(page.pressPay()->done);  // the same selection: no question
    QCOMPARE(DialogPresenter::instance().openCount(), open);
    QCOMPARE(page.shop->log.count(QStringLiteral("order 2 month_price -")), 2);

    page.state->selectPeriod("year_price");
    // Lets the preview for the year arrive before the press, since the question depends on it.
    QCoreApplication::processEvents();
    auto again = page.pressPay();
    QVERIFY(page.state->downgradeDialogOpen());
    Page::answer(QVariant());
    QVERIFY(again->done);
  }

  // An unpaid order of the same plan and period, at most 1800 s old, without a code, whose
  // detail is still unpaid, can be continued; anything else only cancelled.
  void pendingOrderOffers_data() {
    QTest::addColumn<qint64>("age");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("buttons");  // the dialog's case
    // The limit is inclusive: an order of 1800 seconds can be continued, one of 1801 cannot. The
    // third row is only 60 seconds old, so there it is the code alone that rules it out.
    QTest::newRow("1800 s: continue") << qint64(1800) << "" << "continue";
    QTest::newRow("1801 s: cancel or view") << qint64(1801) << "" << "orders";
    QTest::newRow("a code: cancel or view") << qint64(60) << "SAVE10" << "orders";
  }
  void pendingOrderOffers() {
    QFETCH(qint64, age);
    QFETCH(QString, code);
    QFETCH(QString, buttons);
    Page page;
    page.data = account(2350, 0, 0);
    page.open();
    // The 409 refusal sends the page to the order list, where it looks for the order standing in
    // the way.
    page.shop->orderAnswers.push_back(apiError("commerce.pending_order_exists", 409));
    // The expected order is both the first and the newest in the list; the older one must not be
    // offered.
    page.shop->orderList = Json::array({pendingOrder("VO-OLD", kNow - age), pendingOrder("VO-OLDER", kNow - 5000)});
    // The detail has to be there as well, since an order is offered for continuing only if its
    // detail still shows it unpaid.
    page.shop->details["VO-OLD"] = pendingOrder("VO-OLD", kNow - age);
    page.state->setCouponText(code);
    auto out = page.pressPay();
    // Not done means the attempt is waiting for the dialog's answer, so the dialog can be examined
    // now.
    QVERIFY(!out->done);
    const QVariantMap dialog = Page::topDialog();
    QCOMPARE(dialog.value("orderRef").toString(), QStringLiteral("VO-OLD"));
    QCOMPARE(dialog.value("continuable").toBool(), buttons == "continue");
    QCOMPARE(dialog.value("reorder").toBool(), false);
    if (!code.isEmpty())
      QVERIFY(dialog.value("message").toString().contains(QStringLiteral("coupon and amount stay correct")));
    if (buttons == "continue") {
      QVERIFY(!dialog.contains("message"));
      Page::answer(QStringLiteral("continue"));
      QVERIFY(out->done);
      QCOMPARE(page.state->orderRef(), std::optional<QString>("VO-OLD"));
      // Continuing pays the old reference with method 1, the one selected on opening, and keeps
      // that reference as the page's order.
      QVERIFY(page.shop->log.contains(QStringLiteral("pay VO-OLD 1")));
    } else {
      Page::answer(QStringLiteral("cancel"));
      QVERIFY(out->done);
      QVERIFY(page.shop->log.contains(QStringLiteral("cancel VO-OLD")));
      QCOMPARE(page.state->statusMessage().value_or(QString()), QStringLiteral("Order canceled, please buy again"));
      // After a cancel the page holds no order, so the next press creates a new one.
      QVERIFY(!page.state->orderRef());
    }
    QVERIFY(!page.state->busy());
  }

  // The old order does not use the balance the user has: keep it, or cancel and order once
  // again (a failed cancel orders nothing).
  void unusedBalance_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("cancelFails");
    QTest::addColumn<int>("orders");
    // The number counts create calls, and the first, refused call is one of them. Keeping the
    // order therefore gives 1 and reordering 2, while a failed cancel stays at 1 because the old
    // order may still be open.
    QTest::newRow("keep") << "keep" << false << 1;
    QTest::newRow("reorder") << "reorder" << false << 2;
    QTest::newRow("reorder, cancel fails") << "reorder" << true << 1;
  }
  void unusedBalance() {
    QFETCH(QString, answer);
    QFETCH(bool, cancelFails);
    QFETCH(int, orders);
    Page page;
    page.data = account(2350, 0, 0);
    page.open();
    page.shop->orderAnswers.push_back(apiError("commerce.pending_order_exists", 409));
    Json old = pendingOrder("VO-OLD", kNow - 60);
    // The user has 2350 but the old order uses none of it, which is what brings up the question
    // about ordering again.
    old["balance_amount"] = 0;
    // A payment method on the old order means paying was already started, and adds the warning at
    // the end of the message.
    old["payment_method"] = "alipay";
    page.shop->orderList = Json::array({old});
    page.shop->details["VO-OLD"] = old;
    if (cancelFails) page.shop->cancelError = apiError("order.not_found", 404);
    auto out = page.pressPay();
    const QVariantMap dialog = Page::topDialog();
    QVERIFY(dialog.value("reorder").toBool());
    QCOMPARE(dialog.value("message").toString(),
             QStringLiteral("This older order does not use your balance, so paying it charges the full price. Cancel it "
                            "and order again to use your balance. You already started paying this order. If you have "
                            "paid, keep it."));
    Page::answer(answer);
    // Waits for the attempt and then, after a round of events, for the page once more, so that a
    // second order started from the event loop is finished before the calls are counted.
    QVERIFY(test::spinUntil([&] { return out->done && !page.state->busy(); }));
    QCoreApplication::processEvents();
    QVERIFY(test::spinUntil([&] { return !page.state->busy(); }));
    QCOMPARE(page.shop->log.count(QStringLiteral("order 2 month_price -")), orders);
    // The cancel is logged even when it fails, so this shows it was tried and the order count
    // above shows what followed.
    QCOMPARE(page.shop->log.contains(QStringLiteral("cancel VO-OLD")), answer == "reorder");
    QVERIFY(!page.state->reorderPending());
  }

  // No pending order to find, or the list fails: the manual message.
  void pendingOrderNotFound_data() {
    QTest::addColumn<bool>("listFails");
    QTest::newRow("empty list") << false;
    QTest::newRow("list fails") << true;
  }
  void pendingOrderNotFound() {
    QFETCH(bool, listFails);
    Page page;
    page.open();
    page.shop->orderAnswers.push_back(apiError("commerce.pending_order_exists", 409));
    // Besides a failing list, this covers one whose entries cannot be used: a blank trade number
    // and an order with status 3, no longer unpaid. Both cases must end in the same message and
    // not in a dialog.
    if (listFails) page.shop->listError = apiError("server.error", 500);
    else page.shop->orderList = Json::array({pendingOrder(" ", kNow), Json{{"trade_no", "VO-PAID"}, {"status", 3}}});
    QVERIFY(page.pressPay()->done);
    QCOMPARE(page.state->statusMessage().value_or(QString()),
             QStringLiteral("A pending order already exists. Please continue or cancel it before buying again."));
    QVERIFY(!page.state->busy());
  }

  // "View orders" pops the page with false (let through although an attempt runs), then opens
  // the orders.
  void viewOrders() {
    Page page;
    page.open();
    page.shop->orderAnswers.push_back(apiError("commerce.pending_order_exists", 409));
    // At 4000 seconds the order is too old to continue, so the dialog offers to cancel it or to
    // view the orders.
    page.shop->orderList = Json::array({pendingOrder("VO-OLD", kNow - 4000)});
    auto out = page.pressPay();
    Page::answer(QStringLiteral("orders"));
    QVERIFY(test::spinUntil([&] { return page.log.contains(QStringLiteral("pop 0")); }));
    QCOMPARE(page.log, (QStringList{"open orders", "pop 0"}));  // the pop waits for the next frame
    // The page must already permit the pop at this point, or its own guard would refuse the close
    // that the user asked for.
    QVERIFY(page.state->allowPop());
    QVERIFY(out->done);
  }

  // Leaving: refused while an attempt runs without an order; allowed once an order exists,
  // and then the payment counts the page as gone.
  void popGuard() {
    Page page;
    page.open();
    // With nothing running the page closes at once, and without a result.
    page.state->requestPop();
    QCOMPARE(page.log, QStringList{"pop"});

    page.log.clear();
    const Gate held = gate();
    // Stops the attempt inside order creation, the stretch in which no reference exists yet and
    // leaving would lose the order.
    page.shop->orderGate = held;
    auto out = page.pressPay();
    page.state->requestPop();
    QVERIFY(page.log.isEmpty());
    QCOMPARE(page.state->statusMessage().value_or(QString()),
             QStringLiteral("Payment confirmation is still in progress. You can hide the window while it continues."));
    held->complete(true);
    QVERIFY(out->done);
    // From here on the order can be found again under its reference, so the same request that was
    // refused above is let through.
    QVERIFY(page.state->orderRef().has_value());
    page.state->requestPop();
    QCOMPARE(page.log, QStringList{"pop"});
    QVERIFY(page.state->leaving());

    Page saved;
    saved.open();
    QVERIFY(saved.pressPay()->done);
    // Leaving after an order closes the page with false first and then goes home; the list below
    // fixes that order.
    saved.state->leaveCheckout(false);
    QCOMPARE(saved.log, (QStringList{"pop 0", "return home"}));
  }

  // 7.104: the three stages of the price animation and the savings.
  void periodMotion_data() {
    QTest::addColumn<double>("t");
    QTest::addColumn<double>("strike");
    QTest::addColumn<double>("fall");
    QTest::addColumn<double>("drop");
    QTest::newRow("start") << 0.0 << 0.0 << 0.0 << 0.0;
    QTest::newRow("strike begins") << 0.024 << 0.0 << 0.0 << 0.0;
    // The strike runs from 0.024 to 0.452, so 0.238 is its middle and gives 0.5.
    QTest::newRow("strike half") << 0.238 << 0.5 << 0.0 << 0.0;
    // The fall of the old price begins shortly before the strike ends, which is why it already
    // stands at 0.0127 here.
    QTest::newRow("strike done") << 0.452 << 1.0 << 0.0127 << 0.0;
    QTest::newRow("drop begins") << 0.643 << 1.0 << 0.8718 << 0.0;
    // 0.8215 lies halfway between 0.643 and 1, yet the drop is at 0.9718: it does most of its way
    // early and settles slowly.
    QTest::newRow("drop half way") << 0.8215 << 1.0 << 1.0 << 0.9718;
    QTest::newRow("end") << 1.0 << 1.0 << 1.0 << 1.0;
  }
  void periodMotion() {
    QFETCH(double, t);
    QFETCH(double, strike);
    QFETCH(double, fall);
    QFETCH(double, drop);
    // The table's values are rounded, hence the tolerance of 0.002, still well below the smallest
    // expected step of 0.0127.
    QVERIFY(qAbs(periodStrikeProgress(t) - strike) < 0.002);
    QVERIFY(qAbs(periodOriginalFall(t) - fall) < 0.002);
    QVERIFY(qAbs(periodFinalDrop(t) - drop) < 0.002);
  }

  void periodCards() {
    Plan p = plan();
    p.monthPrice = 1000;
    p.quarterPrice = 3100;  // above three months: no savings
    // Twelve months at 1000 make 12000, so a year at 10000 saves 2000, shown as ¥20 next to a
    // crossed-out ¥120.
    p.yearPrice = 10000;
    p.resetPrice = 500;
    Page page;
    page.open(p);
    const QVariantList cards = page.state->periodsView();
    // One card for each period with a price, in the order month, quarter, year, reset; the indexes
    // below rely on it.
    QCOMPARE(cards.size(), 4);
    const QVariantMap quarter = cards[1].toMap(), year = cards[2].toMap(), reset = cards[3].toMap();
    QCOMPARE(quarter.value("hasSavings").toBool(), false);
    QCOMPARE(year.value("badgeText").toString(), QStringLiteral("Save ¥20"));
    QCOMPARE(year.value("originalText").toString(), QStringLiteral("¥120"));
    QCOMPARE(year.value("priceText").toString(), QStringLiteral("¥100"));
    QCOMPARE(year.value("spokenLabel").toString(), QStringLiteral("Yearly, ¥100, Save compared with monthly ¥20"));
    // A traffic reset is not a length of time, so it has no monthly price to be compared with.
    QVERIFY(!reset.value("originalPrice").isValid());
    LocalizationScope::instance().setLocale(QStringLiteral("zh"));
    // The view is read again after the switch, because the labels are made in the language current
    // at the time of the call.
    QCOMPARE(page.state->periodsView()[2].toMap().value("badgeText").toString(), QStringLiteral("省 ¥20"));
    LocalizationScope::instance().setLocale(QStringLiteral("en"));

    // A plan without any period: one "month_price" card, selected, at ¥0; nothing to pay.
    Plan none;
    none.id = 9;
    Page empty;
    empty.open(none);
    QCOMPARE(empty.state->periodsView().size(), 1);
    QCOMPARE(empty.state->periodsView()[0].toMap().value("priceText").toString(), QStringLiteral("¥0"));
    QVERIFY(empty.state->periodsView()[0].toMap().value("selected").toBool());
    QVERIFY(!empty.state->primaryEnabled());
    QCOMPARE(empty.state->primaryLabel(), QStringLiteral("This plan has no valid payable amount."));
  }

  // The animation restarts only on the first show, a reduce-motion change, or a new key,
  // price, crossed-out price or savings; without savings it stands at its end.
  void periodMotionRestarts() {
    PeriodPriceMotion motion;
    motion.setPeriodKey("year_price");
    motion.setPrice(qint64(10000));
    motion.setOriginalPrice(qint64(12000));
    motion.setSavings(2000);
    // Setting values before the first show starts nothing; otherwise the animation would run while
    // the card is not yet visible.
    QCOMPARE(motion.restarts(), 0);
    motion.show();
    QCOMPARE(motion.restarts(), 1);
    QVERIFY(motion.running());
    QCOMPARE(motion.t(), 0.0);
    motion.setPrice(qint64(10000));  // the same values: nothing
    motion.setSavings(2000);
    QCOMPARE(motion.restarts(), 1);
    motion.setReduceMotion(true);
    // Switching reduced motion on counts as a restart, but one that goes straight to the end, so t
    // is 1 and nothing runs.
    QCOMPARE(motion.restarts(), 2);
    QVERIFY(!motion.running());
    QCOMPARE(motion.t(), 1.0);
    motion.setReduceMotion(false);
    motion.setSavings(0);  // loses its savings: the final picture at once
    // Two steps up from 2: one for turning reduced motion off, one for the changed savings.
    QCOMPARE(motion.restarts(), 4);
    QCOMPARE(motion.t(), 1.0);
    QVERIFY(!motion.running());
  }

  // 7.105: the summary's rows in their states.
  void summaryRows_data() {
    QTest::addColumn<QString>("coupon");   // the check's data, "-" for no code
    QTest::addColumn<QString>("preview");  // the plan change's preview, "-" for a new purchase
    QTest::addColumn<qint64>("balance");
    QTest::addColumn<QString>("rows");     // label=value, notes as "note:text"
    QTest::addColumn<QString>("button");
    // 15 percent of 3000 is 450, which leaves 2550; the balance of 2000 is then taken off and 550
    // remains, shown as ¥5.50. The discount must come before the balance.
    QTest::newRow("percent code and balance")
        << R"({"valid": true, "coupon": {"type": 2, "value": 15, "name": "Spring"}})" << "-" << qint64(2000)
        << "Plan name=Pro|Billing cycle=Monthly|Plan price=¥30|Discount (Spring)=-¥4.50|"
           "Balance payment (¥20 available)=-¥20|Total=¥5.50"
        << "Pay ¥5.50";
    // A discount of an unknown type cannot be computed, so the total is left open and the balance
    // row is dropped too, even though 2000 is available.
    QTest::newRow("unknown discount") << R"({"valid": true, "coupon": {"type": 3, "value": 7}})" << "-" << qint64(2000)
                                      << "Plan name=Pro|Billing cycle=Monthly|Plan price=¥30|Promo code=Calculated at payment|"
                                         "Total=Confirmed on creation"
                                      << "Confirm and continue to payment";
    // The credit of 4000 is capped at the price of 3000 and the other 1000 becomes the ¥10 note.
    // Nothing is left to pay, so the balance of 500 gets no row.
    QTest::newRow("credit beyond the price")
        << "-" << R"({"applies": true, "amount": 4000, "plan_gb": 300, "expires_at": 1893456000})" << qint64(500)
        << "Plan name=Pro|Billing cycle=Monthly|Plan price=¥30|Remaining credit from your old plan=-¥30|"
           "note:The extra ¥10 goes to your balance|note:New plan starts today, until 2030-01-01|"
           "note:Traffic allowance changes to 300G; usage is retained|Total=¥0"
        << "Pay ¥0";
    // Here an expiry of 0 means no end date and gets its own note, while traffic_reset changes the
    // wording of the traffic note.
    QTest::newRow("no expiry, traffic reset")
        << "-" << R"({"applies": true, "amount": 100, "plan_gb": 300, "expires_at": 0, "traffic_reset": true})" << qint64(0)
        << "Plan name=Pro|Billing cycle=Monthly|Plan price=¥30|Remaining credit from your old plan=-¥1|"
           "note:New plan has no expiry|note:Traffic resets to 300G|Total=¥29"
        << "Pay ¥29";
    // A time that cannot be shown as a date drops the expiry note and leaves the rest of the
    // summary as it is.
    QTest::newRow("expiry beyond the calendar")
        << "-" << R"({"applies": true, "amount": 100, "plan_gb": 300, "expires_at": 999999999999999})" << qint64(0)
        << "Plan name=Pro|Billing cycle=Monthly|Plan price=¥30|Remaining credit from your old plan=-¥1|"
           "note:Traffic allowance changes to 300G; usage is retained|Total=¥29"
        << "Pay ¥29";
  }
  void summaryRows() {
    QFETCH(QString, coupon);
    QFETCH(QString, preview);
    QFETCH(qint64, balance);
    QFETCH(QString, rows);
    QFETCH(QString, button);
    // 1893456000 is midnight UTC at the start of 2030, so in a zone west of UTC the note would
    // show the last day of 2029.
    qputenv("TZ", "UTC");
    Page page;
    // A dash in the preview column gives plan 0 and expiry 0, a new purchase; otherwise plan 1
    // with an hour left makes it a plan change.
    page.data = account(balance, preview == "-" ? 0 : 1, preview == "-" ? 0 : kNow + 3600);
    if (preview != "-") page.shop->previews["month_price"] = *parseJson(preview.toStdString());
    page.open();
    // The preview has to arrive before the rows are read, or the total would still be open.
    QCoreApplication::processEvents();
    if (coupon != "-") {
      page.shop->couponData = *parseJson(coupon.toStdString());
      page.state->setCouponText("CODE");
      QVERIFY(test::runTask(page.state->validateCoupon()));
    }
    QStringList shown;
    for (const QVariant &v : page.state->summaryRows()) {
      const QVariantMap row = v.toMap();
      // Entries of other kinds are skipped, so the expected text covers just the rows and the
      // notes, in their order on the page.
      if (row.value("kind") == "row") shown << row.value("label").toString() + u'=' + row.value("value").toString();
      if (row.value("kind") == "note") shown << QStringLiteral("note:") + row.value("text").toString();
    }
    QCOMPARE(shown.join(u'|'), rows);
    QCOMPARE(page.state->primaryLabel(), button);
    QVERIFY(page.state->primaryEnabled());
  }

  // A plan change whose preview has not come: "—" and a plain "Pay"; a blocked one: the
  // banner and no button.
  void planChangeStates() {
    Page waiting;
    waiting.data = account(2000, 1, kNow + 3600);
    // This gate is never completed, so the page stays in the state where the plan change is known
    // but its price is not.
    waiting.shop->previewGates = {gate()};
    waiting.open();
    QCoreApplication::processEvents();
    QCOMPARE(waiting.state->summaryRows().last().toMap().value("value").toString(), QStringLiteral("—"));
    QCOMPARE(waiting.state->primaryLabel(), QStringLiteral("Pay"));
    // Paying stays possible without the preview; the button only leaves out an amount it cannot
    // know yet.
    QVERIFY(waiting.state->primaryEnabled());
    waiting.shop->previewGates.clear();

    Page blocked;
    blocked.data = account(0, 1, kNow + 3600);
    // With available_at at 0 there is no date to name, so the message ends in a plain "yet".
    blocked.shop->previews["month_price"] = parsed(R"({"applies": false, "blocked": "cooldown", "available_at": 0})");
    blocked.open();
    QCoreApplication::processEvents();
    QCOMPARE(blocked.state->blockedMessage(),
             QStringLiteral("Plan value went back to your balance recently, so you cannot switch to a cheaper plan again yet."));
    QVERIFY(!blocked.state->primaryEnabled());
  }

  // Method tiles: icons only from http(s); a tap during an attempt changes nothing.
  void methodTiles() {
    Page page;
    page.shop->methods = Json::array({
        Json{{"id", 1}, {"name", "WeChat"}, {"payment", "wxpay"}, {"icon", "javascript:void(0)"}},
        Json{{"id", 2}, {"name", "Card"}, {"payment", "card"}, {"icon", "https://cdn.example.test/c.png"}},
        Json{{"id", 3}, {"name", "Local"}, {"payment", "x"}, {"icon", "file:///etc/passwd"}}});
    page.open();
    const QVariantList tiles = page.state->methodsView();
    // A refused icon address becomes an empty text and the tile itself stays, so the method can
    // still be chosen.
    QCOMPARE(tiles[0].toMap().value("icon").toString(), QString());
    QCOMPARE(tiles[1].toMap().value("icon").toString(), QStringLiteral("https://cdn.example.test/c.png"));
    QCOMPARE(tiles[2].toMap().value("icon").toString(), QString());
    QVERIFY(tiles[0].toMap().value("branded").toBool());  // the first is selected and WeChat
    const Gate held = gate();
    // Keeps the attempt running while another tile is tapped. A change now could leave the page
    // showing a method other than the one being paid with.
    page.shop->orderGate = held;
    auto out = page.pressPay();
    page.state->selectMethod(2);
    QCOMPARE(page.state->selectedMethodId(), std::optional<qint64>(1));
    held->complete(true);
    QVERIFY(out->done);

    Page empty;
    // An empty list is a successful answer, so the phase is "ready" and not "failed"; the button
    // is off because there is no method to pay with.
    empty.shop->methods = Json::array();
    empty.open();
    QCOMPARE(empty.state->methodsPhase(), QStringLiteral("ready"));
    QVERIFY(!empty.state->primaryEnabled());

    Page failed;
    failed.shop->methodsError = std::make_exception_ptr(std::runtime_error("offline"));
    failed.open();
    QCOMPARE(failed.state->methodsPhase(), QStringLiteral("failed"));
    QCOMPARE(failed.state->methodsError(),
             QStringLiteral("Payment methods are unavailable. Check your connection and try again."));
    // The error is removed before the retry, so the second request can succeed and bring the page
    // from "failed" to "ready".
    failed.shop->methodsError = nullptr;
    failed.state->retryMethods();
    QVERIFY(test::spinUntil([&] { return failed.state->methodsPhase() == QLatin1String("ready"); }));
  }
};

// Runs on a QCoreApplication, so no display is needed, while the event loop that the coroutines
// and processEvents() rely on is still there.
QTEST_GUILESS_MAIN(TestOrdersScreen)
#include "test_orders_screen.moc"
