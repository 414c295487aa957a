/*
 * Runs the state of the order page against a scripted back end and checks its lists, banner
 * message, busy marks and the dialogs it opens. A test taps an action and answers the dialog on
 * top through the DialogPresenter; the state goes on to its next request within that call, so
 * results can be checked at once. To stop an action halfway, a test puts a gate into the fake
 * panel before the tap and opens it later. Clock, navigation and presenter are shared by the whole
 * process: the first two are installed once for the class, and dialogs left open are dismissed
 * after each test.
 */
#include <QSignalSpy>
#include <QtTest>
#include <deque>

#include "json_fixture.h"
#include "l10n/localization_scope.h"
#include "screens/orders/native_order_management_screen.h"
#include "services/backend/app_api_exception.h"
#include "services/backend/order_checkout_controller.h"
#include "services/backend/panel_api.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "widgets/dialog_presenter.h"
#include "widgets/page_components.h"

using namespace velloran;
using velloran::test::parsed;

namespace {

using Gate = std::shared_ptr<Completion<bool>>;
// The value given to complete() is not looked at; a gate only tells the waiting call to go on.
Gate gate() { return std::make_shared<Completion<bool>>(); }

// The orders page's back end: order lists answered in turn (the last one repeats), details,
// cancels, payment methods and one checkout whose order is paid on the first status read.
// A gate held in `hold…` keeps the next such call waiting until the test opens it.
class FakePanel final : public PanelApi {
 public:
  // Must hold at least one list, because fetchOrders() reads the front without checking.
  std::deque<Json> lists{parsed("[]")};
  // Each error is used once: the call that takes it also clears it, so the call after it succeeds.
  std::exception_ptr listError, detailError, cancelError, methodsError;
  Json detail = Json::object();
  Json methods = parsed(R"([{"id": 1, "name": "Alipay"}, {"id": 2, "name": "USDT"}])");
  // The call moves the gate out of its member. A test therefore has to keep its own copy, made
  // before the tap, to be able to open it.
  Gate holdList, holdDetail, holdCancel, holdMethods, holdStatus;
  int fetches = 0, detailReads = 0, methodReads = 0;
  QStringList cancels, checkouts;

  QCoro::Task<PanelResponse> fetchOrders() override {
    ++fetches;
    // List and error are picked when the call is made, before the gate. A held load thus keeps the
    // answer it was given, even if later loads take theirs first. The other calls take their error
    // only after the gate.
    Json list = lists.front();
    // The last list stays in place, so one list is enough for a test that reloads several times.
    if (lists.size() > 1) lists.pop_front();
    std::exception_ptr error = std::exchange(listError, nullptr);
    if (auto g = std::exchange(holdList, nullptr)) co_await *g;
    if (error) std::rethrow_exception(error);
    co_return Json{{"data", list}};
  }
  QCoro::Task<PanelResponse> getOrderDetail(QString) override {
    ++detailReads;
    if (auto g = std::exchange(holdDetail, nullptr)) co_await *g;
    if (auto error = std::exchange(detailError, nullptr)) std::rethrow_exception(error);
    co_return Json{{"data", detail}};
  }
  QCoro::Task<PanelResponse> cancelOrder(QString ref) override {
    // Recorded before the gate, so the request can be seen while its answer is still held, and
    // also when it fails.
    cancels << ref;
    if (auto g = std::exchange(holdCancel, nullptr)) co_await *g;
    if (auto error = std::exchange(cancelError, nullptr)) std::rethrow_exception(error);
    co_return Json{{"data", true}};
  }
  QCoro::Task<PanelResponse> getPaymentMethods() override {
    ++methodReads;
    if (auto g = std::exchange(holdMethods, nullptr)) co_await *g;
    if (auto error = std::exchange(methodsError, nullptr)) std::rethrow_exception(error);
    co_return Json{{"data", methods}};
  }
  QCoro::Task<CheckoutAction> checkoutOrder(QString ref, qint64 method) override {
    // Order and method go into one string such as "A 2", so a single comparison covers both.
    checkouts << QStringLiteral("%1 %2").arg(ref).arg(method);
    co_return parsed(R"({"type": -1, "data": null})");
  }
  QCoro::Task<PanelResponse> checkOrder(QString) override {
    if (auto g = std::exchange(holdStatus, nullptr)) co_await *g;
    co_return Json{{"data", 3}};
  }
};

// The success page, answered at once (true unless told otherwise).
class FakeNavigation final : public CheckoutNavigation {
 public:
  // One navigation object serves all tests, so init() sets this back to true.
  std::optional<bool> answer = true;
  QStringList shown;
  QCoro::Task<std::optional<bool>> showSuccess(Plan plan, QString periodKey, QString orderRef) override {
    shown << QStringLiteral("%1 %2 %3").arg(plan.name, periodKey, orderRef);
    co_return answer;
  }
  void closeCaller(bool) override { ++closes; }
  // Not cleared in init(), so a check for zero covers the tests that ran before it as well.
  int closes = 0;
};

// Builds one raw order as the back end sends it. Without a plan the key is left out altogether,
// and the page then treats the order as one that has no success page.
Json order(const char *ref, int status, qint64 createdAt, bool withPlan = true) {
  Json o = {{"trade_no", ref}, {"status", status}, {"period_key", "year_price"}, {"amount_payable", 30000},
            {"created_at", createdAt}};
  if (withPlan) o["plan"] = {{"id", 2}, {"name", "Pro"}};
  return o;
}

// Keeps the model's order, so comparing the result checks the sorting too.
QStringList refs(const OrderSectionModel *model) {
  QStringList out;
  for (const NativeOrderItem &o : model->orders()) out << o.tradeNo;
  return out;
}

DialogPresenter &presenter() { return DialogPresenter::instance(); }
// Gives the file name of the QML source of the dialog on top, or an empty string when none is
// open. The row is found by its id, so nothing depends on the top dialog being the last row.
QString topDialogSource() {
  const int id = presenter().topDialogId();
  if (id < 0) return {};
  for (int row = 0; row < presenter().rowCount(); ++row) {
    const QModelIndex idx = presenter().index(row);
    if (presenter().data(idx, DialogPresenter::DialogIdRole).toInt() == id)
      return presenter().data(idx, DialogPresenter::SourceRole).toUrl().fileName();
  }
  return {};
}
// Settles the top dialog as its own buttons would; an invalid QVariant counts as dismissed. The
// code waiting on the dialog resumes inside close(), so a follow-up dialog is already on top when
// this returns.
void answerTop(const QVariant &value) { presenter().close(presenter().topDialogId(), value); }

// One page over its fake back end, started.
struct Page {
  // Shared with the state, so the recorded calls can still be read after a test has destroyed the
  // state.
  std::shared_ptr<FakePanel> panel = std::make_shared<FakePanel>();
  std::unique_ptr<NativeOrderManagementScreenState> state;
  int paid = 0;
  // The order lists the back end answers in turn.
  Page(std::initializer_list<Json> lists) {
    // The script has to be in place before start(), whose load takes the first list. A new Page
    // therefore already counts one fetch, and later checks on fetches include it.
    panel->lists = lists;
    state = std::make_unique<NativeOrderManagementScreenState>(panel);
    // The callback holds a pointer to this Page, so a Page must stay where it was built.
    state->setOnPaid([this]() -> QCoro::Task<> {
      ++paid;
      co_return;
    });
    state->start();
  }
  // Calls the state directly, as the buttons of an order row would. QByteArray compares the text,
  // where comparing two char pointers would compare addresses. An unknown word does nothing, so a
  // typing error shows only in the checks that follow.
  void tap(const char *what, const QString &ref) {
    if (QByteArray(what) == "details") state->requestDetails(ref);
    if (QByteArray(what) == "cancel") state->requestCancel(ref);
    if (QByteArray(what) == "continue") state->requestContinue(ref);
  }
};

}  // namespace

// The members below live for the whole run, while each test builds its own Page. What tests change
// in the shared objects therefore has to be put back in init() and cleanup().
class TestOrderManagement : public QObject {
  Q_OBJECT

  ManualClock clock_;
  // Declared after clock_ and so destroyed before it, which keeps the installed clock valid for as
  // long as it is in use. No test here moves that clock, so no result may depend on time passing.
  std::unique_ptr<ScopedClock> scopedClock_;
  FakeNavigation navigation_;

 private Q_SLOTS:
  void initTestCase() {
    scopedClock_ = std::make_unique<ScopedClock>(clock_);
    CheckoutNavigation::setInstance(&navigation_);
  }
  // The installed instance is a plain pointer to a member of this object, so it is taken away
  // before the object is destroyed.
  void cleanupTestCase() { CheckoutNavigation::setInstance(nullptr); }
  void init() {
    LocalizationScope::instance().setLocale(QStringLiteral("en"));
    navigation_.answer = true;
    navigation_.shown.clear();
  }
  // A failed check returns from the test early and can leave a dialog open. Dismissing what is
  // left makes sure that the next test finds only its own dialog on top.
  void cleanup() {
    while (presenter().topDialogId() >= 0) presenter().dismissTop();
  }

  void listsAndSections() {
    // Maps only, no empty trade numbers, newest first (equal times keep the back end's order);
    // an unpaid order older than a completed one still leads its own section.
    Json list = Json::array({order("OLD-UNPAID", 0, 100), "not a map", 7, order("DONE", 3, 300), order("", 0, 999),
                             order("TIE-A", 2, 200), order("TIE-B", 4, 200), order("NEW-UNPAID", 0, 400),
                             {{"status", 0}}});
    // Nine entries go in and five stay, in the order of their times 400, 300, 200, 200 and 100.
    // The two with status 0 go to the unpaid section; those with status 2, 3 and 4 go to the
    // history.
    Page page({list});
    QVERIFY(page.state->hasResult());
    QCOMPARE(refs(page.state->unpaidModel()), (QStringList{"NEW-UNPAID", "OLD-UNPAID"}));
    QCOMPARE(refs(page.state->historyModel()), (QStringList{"DONE", "TIE-A", "TIE-B"}));
    QVERIFY(!page.state->empty());

    // No data at all is an empty list, not a failure.
    Page none({parsed("null")});
    QVERIFY(none.state->empty());
    QVERIFY(!none.state->loadFailed());
  }

  // Only the newest load counts, and once there is a result it stays until the next one.
  void lateOlderLoadChangesNothing() {
    Page page({Json::array({order("FIRST", 3, 1)})});
    // The first list went to start(). Of this pair OLDER goes to the held reload, because the list
    // is picked at the call, and NEWER goes to the reload after it.
    page.panel->lists = {Json::array({order("OLDER", 3, 1)}), Json::array({order("NEWER", 3, 2)})};
    page.panel->holdList = gate();
    auto older = page.panel->holdList;
    page.state->requestReload();
    QVERIFY(page.state->reloading());
    QVERIFY(page.state->hasResult());  // the loader stays away; the previous list stays
    page.state->requestReload();       // answers at once
    QCOMPARE(refs(page.state->historyModel()), QStringList{"NEWER"});
    // The older load now ends after the newer one. Its list must not replace NEWER, and its end
    // must not touch the reloading flag.
    older->complete(true);
    QCOMPARE(refs(page.state->historyModel()), QStringList{"NEWER"});
    QVERIFY(!page.state->reloading());
  }

  void loadFailures_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("api");
    QTest::addColumn<QString>("text");
    QTest::newRow("en other error") << "en" << false << "Check your connection and try again.";
    QTest::newRow("zh other error") << "zh" << false << "请检查网络连接后重试。";
    QTest::newRow("en api error") << "en" << true
                                  << "Could not reach the server. Please check your network and try again.";
  }
  void loadFailures() {
    QFETCH(QString, locale);
    QFETCH(bool, api);
    QFETCH(QString, text);
    LocalizationScope::instance().setLocale(locale);
    Page page({Json::array({order("KEPT", 3, 1)})});
    // An API error brings a localized text of its own, while other errors share one general hint.
    // The text "boom" does not reach the page in either case.
    page.panel->listError = api ? std::make_exception_ptr(AppApiException::networkUnavailable())
                                : std::make_exception_ptr(std::runtime_error("boom"));
    page.state->requestReload();
    QVERIFY(page.state->loadFailed());
    QCOMPARE(page.state->loadError(), text);
    QCOMPARE(page.state->historyModel()->count(), 0);  // the error view shows nothing else
    // The failed load used up the error, so this one succeeds and gets the same list again, as it
    // is the only one in the script.
    page.state->requestReload();
    QVERIFY(!page.state->loadFailed());
    QCOMPARE(refs(page.state->historyModel()), QStringList{"KEPT"});
  }

  void tones_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("tone");
    // Held as plain ints because the table column is of type int.
    const int info = VelloranFeedbackTone::Info, success = VelloranFeedbackTone::Success,
              danger = VelloranFeedbackTone::Danger;
    // Every status the checkout reports, in both languages.
    QTest::newRow("submitting") << "Submitting order..." << info;
    QTest::newRow("zh submitting") << "正在提交订单..." << info;
    QTest::newRow("checking") << "Checking payment result..." << info;
    QTest::newRow("zh checking") << "正在确认支付结果..." << info;
    QTest::newRow("paid") << "Payment Successful" << success;
    QTest::newRow("zh paid") << "下单成功！" << success;
    QTest::newRow("paid without tables") << "Order Successful!" << success;
    QTest::newRow("cancelled") << "Order cancelled" << info;
    QTest::newRow("zh cancelled") << "订单已取消" << info;
    QTest::newRow("timeout") << "Payment timeout, check history later" << info;
    QTest::newRow("zh timeout") << "支付超时，请稍后查看记录" << info;
    QTest::newRow("checkout failure") << "Payment exception: AppApiException" << danger;
    QTest::newRow("zh checkout failure without a failure word") << "支付异常: action: expected object, got string" << danger;
    QTest::newRow("poll failure") << "Status query failed: AppApiException" << danger;
    // Contains "paid", which would count as success on its own. It is a failure because the
    // prefixes are checked before the words.
    QTest::newRow("poll failure naming paid") << "Status query failed: already paid" << danger;
    QTest::newRow("zh poll failure") << "查询状态失败: AppApiException" << danger;
    QTest::newRow("cannot open") << "Payment exception: Exception: Cannot open payment link" << danger;
    // The rules after the prefixes: the first match wins, case does not matter.
    QTest::newRow("success before failure") << "Paid, but the receipt failed" << success;
    QTest::newRow("failure word") << "Request FAILED" << danger;
    QTest::newRow("zh error word") << "网络错误" << danger;
    // The prefix rule does not apply, as the phrase is not at the start, so one of the word rules
    // has to catch it.
    QTest::newRow("prefix not at the start") << "Note: Payment exception" << danger;
    // Info is also the default when no rule matches.
    QTest::newRow("empty") << "" << info;
  }
  // The tone is worked out from the text alone. Rewording a status in the checkout can therefore
  // change the banner's tone, and a new wording belongs in this table.
  void tones() {
    QFETCH(QString, text);
    QFETCH(int, tone);
    QCOMPARE(orderToneForMessage(text), tone);
  }

  void cancel_data() {
    QTest::addColumn<QString>("answer");  // of the confirmation
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("tone");
    QTest::newRow("confirmed") << "primary" << false << "Order cancelled." << int(VelloranFeedbackTone::Success);
    QTest::newRow("failed") << "primary" << true << "The order could not be cancelled. Try again shortly."
                            << int(VelloranFeedbackTone::Danger);
    QTest::newRow("kept") << "secondary" << false << "" << int(VelloranFeedbackTone::Info);
    QTest::newRow("dismissed") << "" << false << "" << int(VelloranFeedbackTone::Info);
  }
  void cancel() {
    QFETCH(QString, answer);
    QFETCH(bool, fails);
    QFETCH(QString, message);
    QFETCH(int, tone);
    Page page({Json::array({order("A", 0, 1)})});
    if (fails) page.panel->cancelError = std::make_exception_ptr(std::runtime_error("offline"));
    // Set for each row, but only a confirmed cancel reaches cancelOrder(). In the rows "kept" and
    // "dismissed" the gate stays unused.
    page.panel->holdCancel = gate();
    auto held = page.panel->holdCancel;
    page.tap("cancel", "A");
    QCOMPARE(topDialogSource(), QStringLiteral("VelloranActionDialog.qml"));
    // An empty answer in the table becomes an invalid QVariant, which is what a dismissed dialog
    // gives.
    answerTop(answer.isEmpty() ? QVariant() : QVariant(answer));
    if (answer == "primary") {
      // The request is held at this point, so the progress text and the busy mark can be seen
      // before the result replaces them.
      QCOMPARE(page.state->message(), QStringLiteral("Cancelling order..."));
      QVERIFY(page.state->isBusy("A"));
      held->complete(true);
    }
    QCOMPARE(page.state->message(), message);
    if (!message.isEmpty()) QCOMPARE(page.state->messageTone(), tone);
    QVERIFY(!page.state->isBusy("A"));
    // A failed cancel is listed too, since the request was sent; a refused confirmation sends
    // nothing.
    QCOMPARE(page.panel->cancels, answer == "primary" ? QStringList{"A"} : QStringList{});
    // One fetch comes from start(). Only a successful cancel adds a second; after a failed one the
    // list is left alone.
    QCOMPARE(page.panel->fetches, answer == "primary" && !fails ? 2 : 1);  // a cancel reloads
    page.state->dismissMessage();
    QCOMPARE(page.state->message(), QString());
  }

  // Details of B while A is being cancelled: each action takes away only its own mark.
  void detailsDuringAnotherCancel() {
    Page page({Json::array({order("A", 0, 2), order("B", 0, 1)})});
    page.panel->holdCancel = gate();
    auto cancelHeld = page.panel->holdCancel;
    page.tap("cancel", "A");
    answerTop("primary");
    QVERIFY(page.state->isBusy("A"));

    // Holds the details of B as well, so that both orders are busy at once.
    page.panel->holdDetail = gate();
    auto detailHeld = page.panel->holdDetail;
    page.tap("details", "B");
    QVERIFY(page.state->isBusy("B"));
    detailHeld->complete(true);
    QVERIFY(!page.state->isBusy("B"));
    QVERIFY(page.state->isBusy("A"));
    QCOMPARE(topDialogSource(), QStringLiteral("OrderDetailDialog.qml"));
    presenter().dismissTop();

    // Continue and a second cancel wait while A is busy.
    page.tap("continue", "B");
    // No methods were asked for, so the tap on B was turned away before its first request.
    QCOMPARE(page.panel->methodReads, 0);
    page.tap("cancel", "B");
    answerTop("primary");
    // Even a confirmed cancel of B sends nothing while A's is running.
    QCOMPARE(page.panel->cancels, QStringList{"A"});
    cancelHeld->complete(true);
    QVERIFY(!page.state->anyBusy());
  }

  void detailDialogActions_data() {
    QTest::addColumn<QString>("choice");
    QTest::newRow("continue") << "continue";
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("closed") << "";
  }
  void detailDialogActions() {
    QFETCH(QString, choice);
    Page page({Json::array({order("A", 0, 1)})});
    // The trade number is empty, the plan is missing and the period differs from the item's
    // year_price. The expected "Pro month_price A" thus shows which part came from the detail and
    // which from the list item.
    page.panel->detail = parsed(R"({"trade_no": "", "status": 0, "period_key": "month_price"})");
    page.tap("details", "A");
    QCOMPARE(topDialogSource(), QStringLiteral("OrderDetailDialog.qml"));
    answerTop(choice.isEmpty() ? QVariant() : QVariant(choice));
    if (choice == "continue") {
      // The detail's own period, the item's trade number and plan.
      QCOMPARE(topDialogSource(), QStringLiteral("OrderPaymentMethodDialog.qml"));
      // The answer is the id of the chosen payment method, not its row.
      answerTop(2);
      QCOMPARE(page.panel->checkouts, QStringList{"A 2"});
      QCOMPARE(navigation_.shown, QStringList{"Pro month_price A"});
    } else if (choice == "cancel") {
      QCOMPARE(topDialogSource(), QStringLiteral("VelloranActionDialog.qml"));
      // Cancelling from the details goes through the same confirmation as the button in the list
      // and is sent only after it.
      answerTop("primary");
      QCOMPARE(page.panel->cancels, QStringList{"A"});
    } else {
      QCOMPARE(presenter().topDialogId(), -1);
      QVERIFY(page.panel->checkouts.isEmpty() && page.panel->cancels.isEmpty());
    }
    QVERIFY(!page.state->anyBusy());
  }

  void detailFailure() {
    LocalizationScope::instance().setLocale(QStringLiteral("zh"));
    Page page({Json::array({order("A", 3, 1)})});
    page.panel->detailError = std::make_exception_ptr(std::runtime_error("offline"));
    page.tap("details", "A");
    // The page shows its own text for the failed action, not the exception's "offline", and opens
    // no details dialog.
    QCOMPARE(page.state->message(), QString::fromUtf8("暂时无法加载订单详情，请稍后重试。"));
    QCOMPARE(page.state->messageTone(), int(VelloranFeedbackTone::Danger));
    QCOMPARE(presenter().topDialogId(), -1);
    QVERIFY(!page.state->anyBusy());
  }

  // A paid plan order: the success page, then onPaid, then one reload; the banner keeps the
  // checkout's last status.
  void continuePlanOrder() {
    // The second list has A as completed, so finding it in the history proves that the reload was
    // applied and not merely sent.
    Page page({Json::array({order("A", 0, 1)}), Json::array({order("A", 3, 1)})});
    page.tap("continue", "A");
    // The mark is set before the chooser is answered, so A already counts as busy while the user
    // is still choosing.
    QVERIFY(page.state->isBusy("A"));
    QCOMPARE(topDialogSource(), QStringLiteral("OrderPaymentMethodDialog.qml"));
    // The whole chain runs inside this call: checkout, status read, success page, onPaid and
    // reload.
    answerTop(1);
    QCOMPARE(page.panel->checkouts, QStringList{"A 1"});
    QCOMPARE(navigation_.shown, QStringList{"Pro year_price A"});
    QCOMPARE(page.paid, 1);
    QCOMPARE(page.panel->fetches, 2);
    QCOMPARE(refs(page.state->historyModel()), QStringList{"A"});
    QCOMPARE(page.state->message(), QStringLiteral("Payment Successful"));
    QCOMPARE(page.state->messageTone(), int(VelloranFeedbackTone::Success));
    QVERIFY(!page.state->anyBusy());
    QVERIFY(!page.state->payingTradeNo());
    QCOMPARE(navigation_.closes, 0);  // the page is not popped

    // The success page closed without true: no onPaid, no reload.
    navigation_.answer = std::nullopt;
    page.tap("continue", "A");
    answerTop(1);
    // The checkout ran a second time. Only the page's reaction is missing, so paid stays at 1 and
    // fetches at 2.
    QCOMPARE(page.panel->checkouts.size(), 2);
    QCOMPARE(page.paid, 1);
    QCOMPARE(page.panel->fetches, 2);
  }

  // Without a plan there is no success page: onPaid, then the reload, right after confirmation.
  void continuePlanlessOrder() {
    Page page({Json::array({order("A", 0, 1, false)})});
    // Methods with an id of zero or below are not usable, which leaves only the card with id 5.
    page.panel->methods = parsed(R"([{"id": 0, "name": "Zero"}, {"id": -3, "name": "Negative"}, {"id": 5, "name": "Card"}])");
    page.tap("continue", "A");
    // One usable method: no chooser.
    QCOMPARE(presenter().topDialogId(), -1);
    QCOMPARE(page.panel->checkouts, QStringList{"A 5"});
    QVERIFY(navigation_.shown.isEmpty());
    QCOMPARE(page.paid, 1);
    QCOMPARE(page.panel->fetches, 2);
  }

  void continueDuringAnotherPayment() {
    Page page({Json::array({order("A", 0, 2), order("B", 0, 1)})});
    // Makes the checkout hang in its first status read, so A is still being paid for while the
    // test tries other actions.
    page.panel->holdStatus = gate();
    auto polling = page.panel->holdStatus;
    page.tap("continue", "A");
    answerTop(1);
    QCOMPARE(page.state->payingTradeNo(), std::optional<QString>("A"));
    QVERIFY(page.state->isBusy("A"));  // the checkout's busy callback marks A again
    // Refused before the chooser opens: there is no dialog, and the list of checkouts still names
    // A alone.
    page.tap("continue", "B");
    QCOMPARE(presenter().topDialogId(), -1);
    QCOMPARE(page.panel->checkouts, QStringList{"A 1"});
    // Details still run; they leave A's marks alone.
    page.tap("details", "B");
    // Closes the details of B. The end of that action must clear neither payingTradeNo nor the
    // mark of A.
    presenter().dismissTop();
    QVERIFY(page.state->isBusy("A"));
    // The status read now reports the order as paid, the checkout runs to its end, and both kinds
    // of mark are cleared.
    polling->complete(true);
    QVERIFY(!page.state->payingTradeNo());
    QVERIFY(!page.state->anyBusy());
  }

  void chooserDismissed() {
    Page page({Json::array({order("A", 0, 1)})});
    page.tap("continue", "A");
    presenter().dismissTop();
    // Closing the chooser is a choice and not an error, so no message appears.
    QCOMPARE(page.state->message(), QString());
    QVERIFY(!page.state->anyBusy());
    QVERIFY(!page.state->payingTradeNo());
    QVERIFY(page.panel->checkouts.isEmpty());
    // The methods are kept once loaded.
    page.tap("continue", "A");
    presenter().dismissTop();
    QCOMPARE(page.panel->methodReads, 1);
  }

  void methodsFailThenLoad() {
    Page page({Json::array({order("A", 0, 1)})});
    // The message inside the exception must not reach the banner; the page shows a general
    // localized text in its place.
    page.panel->methodsError = std::make_exception_ptr(AppApiException(500, "secret", QStringLiteral("server.error")));
    page.tap("continue", "A");
    QCOMPARE(page.state->message(), QStringLiteral("This action is not available right now. Please try again later."));
    QCOMPARE(page.state->messageTone(), int(VelloranFeedbackTone::Danger));
    QVERIFY(!page.state->anyBusy());

    Page other({Json::array({order("A", 0, 1)})});
    other.panel->methodsError = std::make_exception_ptr(std::runtime_error("offline"));
    other.tap("continue", "A");
    // An error that is not an API error gets the text of the action that failed.
    QCOMPARE(other.state->message(), QStringLiteral("Payment could not be started. Try again shortly."));
    // A failed read is not remembered as a result, so the second tap asks again and, with the
    // error used up, reaches the chooser.
    other.tap("continue", "A");  // loads again
    QCOMPARE(other.panel->methodReads, 2);
    QCOMPARE(topDialogSource(), QStringLiteral("OrderPaymentMethodDialog.qml"));
    answerTop(2);
    QCOMPARE(other.panel->checkouts, QStringList{"A 2"});
  }

  void noUsableMethod() {
    LocalizationScope::instance().setLocale(QStringLiteral("zh"));
    Page page({Json::array({order("A", 0, 1)})});
    // The zero id and the entry that is no object both drop out. With nothing left the page gives
    // a warning, since no request has failed.
    page.panel->methods = parsed(R"([{"id": 0, "name": "Zero"}, "not a map"])");
    page.tap("continue", "A");
    QCOMPARE(page.state->message(), QString::fromUtf8("暂无可用支付方式。"));
    QCOMPARE(page.state->messageTone(), int(VelloranFeedbackTone::Warning));
    QVERIFY(!page.state->anyBusy());
  }

  // Gone mid-action: nothing a pending step would change happens any more.
  void pageGoneMidAction() {
    Page page({Json::array({order("A", 0, 1)})});
    page.panel->holdDetail = gate();
    auto detail = page.panel->holdDetail;
    // Replaces the script after start() has taken its list, so the held reload would bring LATE if
    // it were applied.
    page.panel->lists = {Json::array({order("LATE", 3, 1)})};
    page.panel->holdList = gate();
    auto list = page.panel->holdList;
    page.tap("details", "A");
    page.state->requestReload();
    // dispose() ends the page but leaves the object in place, which is why its models can still be
    // read below. Both gates are opened only afterwards, so both calls resume on a page that has
    // ended.
    page.state->dispose();
    detail->complete(true);
    list->complete(true);
    QCOMPARE(presenter().topDialogId(), -1);
    // Still the list from start(): the late reload was dropped, just as the late details opened no
    // dialog.
    QCOMPARE(refs(page.state->unpaidModel()), QStringList{"A"});
    page.tap("continue", "A");
    // A new action is refused after dispose() too, before it asks the back end for anything.
    QCOMPARE(page.panel->methodReads, 0);

    // Destroyed while the chooser is open: its answer reaches nothing.
    Page gone({Json::array({order("A", 0, 1)})});
    // Goes further than dispose(): the state itself is destroyed while its coroutine waits for the
    // chooser. The dialog belongs to the presenter and is still there to be answered.
    gone.tap("continue", "A");
    gone.state.reset();
    answerTop(1);
    QVERIFY(gone.panel->checkouts.isEmpty());
  }
};

// Creates a full application object, unlike the guiless variant. The moc include below is needed
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestOrderManagement)
#include "test_order_management.moc"
