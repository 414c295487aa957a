/*
 * Drives OrderCheckoutController from submitting an order to payment, cancellation, timeout or
 * failure, and through the re-checks that a return to the application starts afterwards. A Page
 * bundles the controller with a fake back end and a fake context; its callbacks and the context
 * write to one log, so tests can compare the order of events across them. Time comes from a manual
 * clock: pay() runs until the flow first has to wait, and clock_.advance() carries it through the
 * one-second pauses between status reads. Gates and onCall hooks let a test step in at an exact
 * point.
 */
#include <QGuiApplication>
#include <QtTest>
#include <deque>
#include <map>

#include "json_fixture.h"
#include "l10n/app_locale.h"
#include "recording_launcher.h"
#include "services/backend/app_api_exception.h"
#include "services/backend/order_checkout_controller.h"
#include "services/backend/panel_api.h"
#include "task_outcome.h"
#include "utils/async.h"
#include "utils/clock.h"

using namespace velloran;
using velloran::test::parsed;
using velloran::test::RecordingUrlLauncher;
using velloran::test::startTask;

namespace {

// The back end of one checkout: status answers per order (then `resting`), one checkout
// action, failures and gates that hold an answer until the test opens them.
class FakePanel final : public PanelApi {
 public:
  std::map<QString, std::deque<Json>> states;
  // 0 reads as open, so an order without scripted answers is polled until the timeout.
  Json resting = 0;
  // Type -1 opens nothing, so by default the flow goes from the checkout straight to polling.
  Json action = parsed(R"({"type": -1, "data": null})");
  std::exception_ptr checkoutError, statusError;
  std::shared_ptr<Completion<bool>> holdStatus, holdCheckout;  // taken by the next call
  std::function<void(const QString &)> onCall;
  QStringList statusReads;  // order references, in order
  int checkouts = 0;
  std::vector<qint64> methodIds;

  QCoro::Task<PanelResponse> checkOrder(QString ref) override {
    // Recorded before the hook, the gate and the failure, so a read counts even when its answer is
    // held back or never comes.
    statusReads << ref;
    if (onCall) onCall(QStringLiteral("checkOrder"));
    // The exchange empties the field before waiting. Only this call is held, and later reads go
    // through while it still waits.
    if (auto gate = std::exchange(holdStatus, nullptr)) co_await *gate;
    if (statusError) std::rethrow_exception(statusError);
    // The queue is looked at after the gate, so a held read answers with what is scripted when the
    // gate opens.
    auto &queue = states[ref];
    Json state = queue.empty() ? resting : queue.front();
    if (!queue.empty()) queue.pop_front();
    co_return Json{{"data", state}};
  }
  QCoro::Task<CheckoutAction> checkoutOrder(QString, qint64 methodId) override {
    ++checkouts;
    methodIds.push_back(methodId);
    if (onCall) onCall(QStringLiteral("checkoutOrder"));
    if (auto gate = std::exchange(holdCheckout, nullptr)) co_await *gate;
    if (checkoutError) std::rethrow_exception(checkoutError);
    co_return Json(action);
  }
};

class TestContext final : public CheckoutContext {
 public:
  // Keeps a reference to the caller's log, which has to outlive this context.
  explicit TestContext(QStringList &log) : log_(log) {}
  std::unique_ptr<AppLocalizations> table = lookupAppLocalizations(QStringLiteral("en"));
  bool isMounted = true;
  // What the success page hands back: true to go on, false or no value when the user left it
  // another way.
  std::optional<bool> successResult = true;
  std::shared_ptr<Completion<bool>> holdSuccess;
  std::function<void(const QString &)> onCall;

  const AppLocalizations *localizations() const override { return table.get(); }
  bool mounted() const override { return isMounted; }
  QCoro::Task<std::optional<bool>> showSuccess(Plan plan, QString periodKey, QString orderRef) override {
    log_ << QStringLiteral("success page %1 %2 %3").arg(plan.name, periodKey, orderRef);
    // Runs after the page is logged and before the gate, so a test can unmount things while the
    // success page is up.
    if (onCall) onCall(QStringLiteral("showSuccess"));
    if (auto gate = std::exchange(holdSuccess, nullptr)) co_await *gate;
    co_return successResult;
  }
  void closeCaller(bool result) override { log_ << QStringLiteral("close %1").arg(result); }

 private:
  QStringList &log_;
};

// A checkout action; type and payload as JSON text.
Json checkoutAction(const QString &type, const QString &payload) {
  // Both texts must be valid JSON, since the parse results are dereferenced unchecked.
  return Json{{"type", *parseJson(type)}, {"data", *parseJson(payload)}};
}
// Turns plain text into a JSON string literal for checkoutAction: CODE-1 becomes "CODE-1" with the
// quotes included.
QString quoted(const char *text) { return QString::fromStdString(Json(text).dump()); }
Json linkAction(const char *link) { return Json{{"type", 1}, {"data", link}}; }

const QString kRef = QStringLiteral("VO202405010001");
const QString kPayLink = QStringLiteral("https://pay.example.test/o/1");

Plan proPlan() {
  Plan p;
  p.id = 2;
  p.name = QStringLiteral("Pro");
  return p;
}

// One paying page: its controller, callbacks that log, and a mounted flag.
struct Page {
  // The order of the members matters: context is built from log and controller from panel, so each
  // must come after what it uses. Destruction runs in reverse, which ends the controller first.
  QStringList log;
  std::shared_ptr<FakePanel> panel = std::make_shared<FakePanel>();
  std::shared_ptr<TestContext> context = std::make_shared<TestContext>(log);
  std::unique_ptr<OrderCheckoutController> controller = std::make_unique<OrderCheckoutController>(panel);
  bool mounted = true;
  int successes = 0;
  bool withOnSuccess = true;

  // Starts a checkout and returns its outcome without waiting for the end. If nothing has to wait,
  // as when the first status read already says paid, the outcome is done on return. The callbacks
  // capture this, so a Page must stay where it is once a flow has started.
  std::shared_ptr<test::Outcome<void>> pay(QString period = QStringLiteral("year_price"), QString ref = kRef,
                                           CheckoutOptions options = {},
                                           std::optional<qint64> methodId = 3) {
    OrderCheckoutController::OnSuccess onSuccess;
    if (withOnSuccess) onSuccess = [this]() -> QCoro::Task<> {
      ++successes;
      log << QStringLiteral("onSuccess");
      co_return;
    };
    return startTask(controller->checkoutAndPoll(
        context, [this] { return mounted; }, methodId, [this](bool busy) { log << QStringLiteral("busy %1").arg(busy); },
        [this](QString status) { log << QStringLiteral("status ") + status; }, std::move(onSuccess), period, ref,
        std::move(options)));
  }
  QStringList statuses() const {
    QStringList out;
    // The prefix "status " is 7 characters long, so "status Order cancelled" gives "Order
    // cancelled".
    for (const QString &line : log)
      if (line.startsWith(QLatin1String("status "))) out << line.mid(7);
    return out;
  }
  PaymentResumeWatcher *watcher() const { return controller->resumeWatcher(); }
};

// Emits the signal by hand and leaves the application's real state alone, so calling it twice
// delivers two resumes even without a pause in between.
void resume(Qt::ApplicationState state = Qt::ApplicationActive) { Q_EMIT qGuiApp->applicationStateChanged(state); }

CheckoutOptions withPlan(bool pop = true) {
  CheckoutOptions o;
  o.successPlan = proPlan();
  o.popCheckoutOnSuccess = pop;
  return o;
}

}  // namespace

class TestOrderCheckoutController : public QObject {
  Q_OBJECT

  ManualClock clock_;
  // Each guard follows the object it installs, so it is destroyed before that object.
  std::unique_ptr<ScopedClock> scopedClock_;
  RecordingUrlLauncher launcher_;
  std::unique_ptr<ScopedUrlLauncher> scopedLauncher_;

 private Q_SLOTS:
  // Installed once, and the clock is not set back between tests. Tests that need absolute times
  // therefore start from clock_.nowMs().
  void initTestCase() { scopedClock_ = std::make_unique<ScopedClock>(clock_); }
  void init() {
    // A fresh recorder drops the opened links, the failure switches and the onCall hook of the
    // test before, which may refer to that test's locals.
    launcher_ = RecordingUrlLauncher();
    scopedLauncher_ = std::make_unique<ScopedUrlLauncher>(launcher_);
  }
  void cleanup() {
    scopedLauncher_.reset();
    clock_.advance(10 * 60000);  // lets any flow a test left behind run out
  }

  void orderState_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("period");
    QTest::addColumn<int>("expected");  // CheckoutOrderState
    const int open = int(CheckoutOrderState::open), paid = int(CheckoutOrderState::paid),
              cancelled = int(CheckoutOrderState::cancelled);
    // For a plan 1, 3, 4 and true count as paid; for a deposit only 3 does, as a number or as
    // text. 2 means cancelled for both.
    QTest::newRow("plan 1") << "1" << "year_price" << paid;
    QTest::newRow("plan 3.0 counts as 3") << "3.0" << "month_price" << paid;
    QTest::newRow("plan text 4") << "\"4\"" << "month_price" << paid;
    QTest::newRow("plan true") << "true" << "month_price" << paid;
    QTest::newRow("plan text with a blank") << "\" 3\"" << "month_price" << open;
    // Numbers are compared by value, so 3.0 equals 3. Text has to be the bare integer: "4" counts,
    // while "3.0" and " 3" leave the order open.
    QTest::newRow("plan text 3.0") << "\"3.0\"" << "month_price" << open;
    QTest::newRow("plan 3.5") << "3.5" << "month_price" << open;
    QTest::newRow("plan 0") << "0" << "month_price" << open;
    QTest::newRow("plan null") << "null" << "month_price" << open;
    QTest::newRow("plan text true") << "\"true\"" << "month_price" << open;
    QTest::newRow("plan cancelled") << "2" << "month_price" << cancelled;
    QTest::newRow("plan cancelled text") << "\"2\"" << "month_price" << cancelled;
    QTest::newRow("plan cancelled 2.0") << "2.0" << "month_price" << cancelled;
    QTest::newRow("deposit 3") << "3" << "deposit" << paid;
    QTest::newRow("deposit text 3") << "\"3\"" << "deposit" << paid;
    QTest::newRow("deposit 1 stays open") << "1" << "deposit" << open;
    QTest::newRow("deposit 4 stays open") << "4" << "deposit" << open;
    QTest::newRow("deposit true stays open") << "true" << "deposit" << open;
    QTest::newRow("deposit cancelled") << "2" << "deposit" << cancelled;
  }
  void orderState() {
    QFETCH(QString, state);
    QFETCH(QString, period);
    QFETCH(int, expected);
    // The enum travels through the table as an int, so it is cast here as well.
    QCOMPARE(int(checkoutOrderState(*parseJson(state), period)), expected);
  }

  // What each checkout action leads to between the checkout answer and the polling.
  void actions_data() {
    QTest::addColumn<QString>("type");     // JSON text
    QTest::addColumn<QString>("payload");  // JSON text
    QTest::addColumn<bool>("qrCallback");
    QTest::addColumn<bool>("openable");
    QTest::addColumn<QString>("outcome");  // "qr <text>", "open <url>", "none", or the failure status
    const char *cannotOpen = "Payment exception: Exception: Cannot open payment link";
    const char *requestFailed = "Payment exception: Exception: Payment request failed";
    QTest::newRow("QR code shown") << "0" << quoted("weixin://wxpay/bizpayurl?pr=a") << true << true
                                   << "qr weixin://wxpay/bizpayurl?pr=a";
    QTest::newRow("QR code type 0.0") << "0.0" << quoted("CODE-1") << true << true << "qr CODE-1";
    // Without a QR callback a type 0 payload is tried as a link. This one can be opened, while
    // CODE-1 in the next row is no link and fails.
    QTest::newRow("QR link without a QR view opens") << "0" << quoted("weixin://wxpay/bizpayurl?pr=a") << false
                                                     << true << "open weixin://wxpay/bizpayurl?pr=a";
    QTest::newRow("QR code without a QR view fails") << "0" << quoted("CODE-1") << false << true << requestFailed;
    // Type 0 is recognised only as a number. As text it is like any other type, so the payload is
    // opened even though a QR callback exists.
    QTest::newRow("type text 0 is no QR code") << "\"0\"" << quoted("https://pay.example.test/o/1") << true << true
                                               << "open https://pay.example.test/o/1";
    QTest::newRow("type -1 opens nothing") << "-1" << quoted("https://pay.example.test/o/1") << true << true
                                           << "none";
    QTest::newRow("web page") << "\"redirect\"" << quoted("https://pay.example.test/o/1") << false << true
                              << "open https://pay.example.test/o/1";
    QTest::newRow("alipay app") << "1" << quoted("alipays://platformapi/startapp?id=1") << false << true
                                << "open alipays://platformapi/startapp?id=1";
    // true and 1 mean that there is nothing to open, and polling follows. 2, false and an object
    // are neither that nor a link, so the request counts as failed.
    QTest::newRow("payload true") << "1" << "true" << false << true << "none";
    QTest::newRow("payload 1") << "1" << "1" << false << true << "none";
    QTest::newRow("payload 2") << "1" << "2" << false << true << requestFailed;
    QTest::newRow("payload false") << "1" << "false" << false << true << requestFailed;
    QTest::newRow("payload object") << "1" << "{\"url\":\"https://pay.example.test\"}" << false << true
                                    << requestFailed;
    QTest::newRow("link cannot be opened") << "1" << quoted("https://pay.example.test/o/1") << false << false
                                           << cannotOpen;
    // httpx begins with "http", so a plain prefix test would let it through. The scheme has to
    // match as a whole.
    QTest::newRow("refused scheme sharing the prefix") << "1" << quoted("httpx://pay.example.test/o/1") << false
                                                       << true << cannotOpen;
    // Here the scheme is right, but a web link also needs a host.
    QTest::newRow("web link without a host") << "1" << quoted("http:pay") << false << true << cannotOpen;
    QTest::newRow("unparsable link") << "1" << quoted("http://pay example.test/o/1") << false << true
                                     << "Payment exception: FormatException: Invalid payment link";
  }
  void actions() {
    QFETCH(QString, type);
    QFETCH(QString, payload);
    QFETCH(bool, qrCallback);
    QFETCH(bool, openable);
    QFETCH(QString, outcome);
    Page page;
    page.panel->action = checkoutAction(type, payload);
    // Paid at the first read, so the whole flow ends inside pay() and the clock need not move.
    page.panel->states[kRef] = {3};
    launcher_.openable = openable;
    CheckoutOptions options;
    if (qrCallback) options.onQrCode = [&page](QString text) { page.log << "qr " + text; };
    auto out = page.pay(QStringLiteral("year_price"), kRef, std::move(options));
    QVERIFY(out->done);

    // These three entries are the same for all rows: busy is cleared as soon as the checkout has
    // answered, before the action is acted on.
    const QStringList start = {"busy 1", "status Submitting order...", "busy 0"};
    QCOMPARE(page.log.mid(0, 3), start);
    const QStringList polled = {"status Checking payment result...", "status Payment Successful", "onSuccess"};
    if (outcome.startsWith(QLatin1String("qr "))) {
      QCOMPARE(page.log.mid(3), QStringList{outcome} + polled);
    } else if (outcome.startsWith(QLatin1String("open ")) || outcome == QLatin1String("none")) {
      // Opening a link and opening nothing leave the same log; what tells them apart is the list
      // of opened links checked below.
      QCOMPARE(page.log.mid(3), polled);
    } else {
      // A failed step clears busy again and ends without polling.
      QCOMPARE(page.log.mid(3), (QStringList{"busy 0", "status " + outcome}));
      QVERIFY(page.panel->statusReads.isEmpty());
    }
    // "open " is 5 characters long, and the rest of the outcome is the expected link.
    const QStringList opened = outcome.startsWith(QLatin1String("open ")) ? QStringList{outcome.mid(5)} : QStringList();
    QCOMPARE(launcher_.opened, opened);
    // Only an openable-looking link is asked about; a refused scheme never reaches the launcher.
    if (outcome == QLatin1String("Payment exception: Exception: Cannot open payment link") && openable)
      QVERIFY(launcher_.asked.isEmpty());
  }

  void failuresNameTheirType() {
    Page page;
    page.panel->checkoutError = std::make_exception_ptr(AppApiException(422, "secret back-end message", "x.y"));
    page.pay();
    // Only the type name may reach the page. Neither the status code nor the back end's message
    // appears in the text.
    QCOMPARE(page.statuses().last(), QStringLiteral("Payment exception: AppApiException"));
    // The checkout itself failed, so busy had not been cleared before. It is cleared once, unlike
    // a failure to open the link, which clears it a second time.
    QCOMPARE(page.log.count("busy 0"), 1);

    Page launchFails;
    launchFails.panel->action = linkAction("https://pay.example.test/o/1");
    launcher_.launchFails = true;
    launchFails.pay();
    // A failure from the launcher shows its own text instead of a type name.
    QCOMPARE(launchFails.statuses().last(), QStringLiteral("Payment exception: launch failed"));

    // A failed status read ends the poll; busy was cleared before polling and stays so.
    Page polls;
    polls.panel->statusError = std::make_exception_ptr(AppApiException(0, "offline", "network.unavailable"));
    polls.pay();
    QCOMPARE(polls.log, (QStringList{"busy 1", "status Submitting order...", "busy 0", "status Checking payment result...",
                                     "status Status query failed: AppApiException"}));
    // Only a timeout arms a watcher. After a failed read there is none, so a later resume would
    // ask nothing.
    QVERIFY(!polls.watcher());
  }

  void methodIdDefaultsToZero() {
    Page page;
    // The first payment uses up this single answer. The second finds the queue empty, reads open
    // and is still polling when the test ends; only the method ids matter here.
    page.panel->states[kRef] = {3};
    page.pay(QStringLiteral("month_price"), kRef, {}, std::nullopt);
    page.pay(QStringLiteral("month_price"), kRef, {}, 7);
    QCOMPARE(page.panel->methodIds, (std::vector<qint64>{0, 7}));
  }

  void texts_data() {
    QTest::addColumn<QString>("language");  // "en", "zh" or "" (no table)
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QStringList>("statuses");
    const QStringList en = {"Submitting order...", "Checking payment result..."};
    const QStringList zh = {"正在提交订单...", "正在确认支付结果..."};
    QTest::newRow("en paid") << "en" << "paid" << en + QStringList{"Payment Successful"};
    QTest::newRow("en cancelled") << "en" << "cancelled" << en + QStringList{"Order cancelled"};
    QTest::newRow("en timeout") << "en" << "timeout" << en + QStringList{"Payment timeout, check history later"};
    QTest::newRow("en poll failure") << "en" << "poll failure" << en + QStringList{"Status query failed: AppApiException"};
    QTest::newRow("en link") << "en" << "link" << QStringList{en[0], "Payment exception: Exception: Cannot open payment link"};
    QTest::newRow("en payload") << "en" << "payload" << QStringList{en[0], "Payment exception: Exception: Payment request failed"};
    QTest::newRow("zh paid") << "zh" << "paid" << zh + QStringList{"下单成功！"};
    QTest::newRow("zh cancelled") << "zh" << "cancelled" << zh + QStringList{"订单已取消"};
    QTest::newRow("zh timeout") << "zh" << "timeout" << zh + QStringList{"支付超时，请稍后查看记录"};
    QTest::newRow("zh poll failure") << "zh" << "poll failure" << zh + QStringList{"查询状态失败: AppApiException"};
    QTest::newRow("zh checkout failure") << "zh" << "checkout failure" << QStringList{zh[0], "支付异常: AppApiException"};
    QTest::newRow("zh link") << "zh" << "link" << QStringList{zh[0], "支付异常: Exception: 无法打开支付链接"};
    QTest::newRow("zh payload") << "zh" << "payload" << QStringList{zh[0], "支付异常: Exception: 支付请求失败"};
    // Without a table the texts fall back to built-in English. Most are the same as in the English
    // table, but the success text is a different one.
    QTest::newRow("no table paid") << "" << "paid" << en + QStringList{"Order Successful!"};
    QTest::newRow("no table timeout") << "" << "timeout" << en + QStringList{"Payment timeout, check history later"};
    QTest::newRow("no table payload") << "" << "payload" << QStringList{en[0], "Payment exception: Exception: Payment request failed"};
  }
  void texts() {
    QFETCH(QString, language);
    QFETCH(QString, scenario);
    QFETCH(QStringList, statuses);
    Page page;
    // A null table makes localizations() return null, which is what the rows without a language
    // are about.
    page.context->table = language.isEmpty() ? nullptr : lookupAppLocalizations(language);
    if (scenario == "paid") page.panel->states[kRef] = {3};
    if (scenario == "cancelled") page.panel->states[kRef] = {"2"};
    if (scenario == "poll failure") page.panel->statusError = std::make_exception_ptr(AppApiException(500, "x"));
    if (scenario == "checkout failure") page.panel->checkoutError = std::make_exception_ptr(AppApiException(500, "x"));
    if (scenario == "link") {
      page.panel->action = linkAction("weixin://pay");
      launcher_.openable = false;
    }
    if (scenario == "payload") page.panel->action = parsed(R"({"type":1,"data":{}})");
    auto out = page.pay();
    // Only the timeout needs the full minute; the other scenarios are over before the clock moves.
    clock_.advance(60000);
    QVERIFY(out->done);
    QCOMPARE(page.statuses(), statuses);
  }

  void depositAlreadyPaid_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("number") << "3";
    QTest::newRow("text") << "\"3\"";
  }
  // A deposit's status is read before the checkout. If it is already 3, the flow clears busy and
  // calls onSuccess directly, with no checkout, no polling text and no success text.
  void depositAlreadyPaid() {
    QFETCH(QString, state);
    Page page;
    page.panel->states[kRef] = {*parseJson(state)};
    auto out = page.pay(QStringLiteral("deposit"));
    QVERIFY(out->done);
    QCOMPARE(page.log, (QStringList{"busy 1", "status Submitting order...", "busy 0", "onSuccess"}));
    QCOMPARE(page.panel->checkouts, 0);
    QCOMPARE(page.panel->statusReads.size(), 1);
  }

  void depositPaidOnlyAtThree() {
    Page page;
    // The shortcut takes 0 and the checkout goes ahead. Polling then reads 1 at once, 4 after one
    // second and 3 after two, and for a deposit only the last counts as paid.
    page.panel->states[kRef] = {0, 1, 4, 3};
    auto out = page.pay(QStringLiteral("deposit"));
    clock_.advance(2000);
    QVERIFY(out->done);
    QCOMPARE(page.panel->checkouts, 1);
    QCOMPARE(page.panel->statusReads.size(), 4);  // the shortcut's read, then 1, 4, 3
    QCOMPARE(page.successes, 1);
  }

  void successPage_data() {
    QTest::addColumn<bool>("plan");
    QTest::addColumn<int>("result");  // -1 none, else the bool
    QTest::addColumn<bool>("pop");
    QTest::addColumn<QStringList>("tail");
    const QString shown = "success page Pro year_price " + kRef;
    // Without a plan no success page is shown, so its result plays no part and onSuccess follows
    // at once.
    QTest::newRow("no plan") << false << 1 << false << QStringList{"onSuccess"};
    QTest::newRow("no plan, pop") << false << 1 << true << QStringList{"onSuccess", "close 1"};
    QTest::newRow("Start Using, pop") << true << 1 << true << QStringList{shown, "onSuccess", "close 1"};
    QTest::newRow("Start Using") << true << 1 << false << QStringList{shown, "onSuccess"};
    // With a plan, onSuccess and the closing both depend on the page returning true. No value and
    // false stop the flow there, even when pop is set.
    QTest::newRow("left without a result") << true << -1 << true << QStringList{shown};
    QTest::newRow("result false") << true << 0 << true << QStringList{shown};
  }
  void successPage() {
    QFETCH(bool, plan);
    QFETCH(int, result);
    QFETCH(bool, pop);
    QFETCH(QStringList, tail);
    Page page;
    // Reads fall at 0, 1 and 2 seconds, so advancing by 2000 ms just reaches the paid answer.
    page.panel->states[kRef] = {0, 0, 3};
    page.context->successResult = result < 0 ? std::nullopt : std::optional<bool>(result == 1);
    CheckoutOptions options;
    options.popCheckoutOnSuccess = pop;
    if (plan) options.successPlan = proPlan();
    auto out = page.pay(QStringLiteral("year_price"), kRef, std::move(options));
    clock_.advance(2000);
    QVERIFY(out->done);
    const qsizetype paidAt = page.log.indexOf("status Payment Successful");
    QVERIFY(paidAt > 0);
    QCOMPARE(page.log.mid(paidAt + 1), tail);
    QCOMPARE(page.panel->statusReads.size(), 3);
  }

  // The page leaves while the flow waits: whatever comes back changes nothing, busy included.
  void pageGoneAfterEachWait_data() {
    QTest::addColumn<QString>("period");
    QTest::addColumn<QString>("goneDuring");
    QTest::addColumn<bool>("contextGone");  // the context unmounts rather than isMounted
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<int>("reads");
    const QStringList submitted = {"busy 1", "status Submitting order..."};
    const QStringList opened = submitted + QStringList{"busy 0"};
    const QStringList polling = opened + QStringList{"status Checking payment result..."};
    // Either flag alone must stop the flow, so each waiting point gets a row for both. The prefix
    // keeps the row names apart.
    for (const bool context : {false, true}) {
      const char *who = context ? "context, " : "page, ";
      auto row = [&](const char *name) -> QTestData & { return QTest::newRow(qPrintable(QString(who) + name)); };
      row("deposit read") << "deposit" << "checkOrder" << context << submitted << 1;
      // Gone during the checkout, the page does not even get its "busy 0", because that callback
      // comes after the check.
      row("checkout") << "year_price" << "checkoutOrder" << context << submitted << 0;
      row("can-open question") << "year_price" << "canOpen" << context << opened << 0;
      row("launch") << "year_price" << "openExternal" << context << opened << 0;
      row("status read") << "year_price" << "checkOrder" << context << polling << 1;
      row("pause") << "year_price" << "pause" << context << polling << 1;
      row("success page") << "year_price" << "showSuccess" << context
                          << polling + QStringList{"status Payment Successful", "success page Pro year_price " + kRef} << 2;
    }
  }
  void pageGoneAfterEachWait() {
    QFETCH(QString, period);
    QFETCH(QString, goneDuring);
    QFETCH(bool, contextGone);
    QFETCH(QStringList, log);
    QFETCH(int, reads);
    Page page;
    page.panel->action = linkAction("https://pay.example.test/o/1");
    // The first poll is open and the second paid, which gives the pause and success page rows
    // something to reach. A flow that wrongly went on would log the payment.
    page.panel->states[kRef] = {0, 3};
    auto leave = [&](const QString &call) {
      if (call != goneDuring) return;
      if (contextGone) page.context->isMounted = false;
      else page.mounted = false;
    };
    page.panel->onCall = leave;
    page.context->onCall = leave;
    launcher_.onCall = leave;
    auto out = page.pay(period, kRef, withPlan());
    // The pause calls no fake that could trigger the hook. When pay() returns, the flow is waiting
    // in its first pause, so the test leaves here itself.
    if (goneDuring == "pause") leave(goneDuring);
    // Long enough for several more reads, so the counts below would show polling that went on.
    clock_.advance(5000);
    QVERIFY(out->done);
    QCOMPARE(page.log, log);
    QCOMPARE(page.panel->statusReads.size(), reads);
    QVERIFY(!page.watcher());
  }

  // The page may destroy its controller while a flow waits; the flow then ends quietly.
  void controllerDestroyedMidWait_data() {
    QTest::addColumn<QString>("during");
    QTest::newRow("checkout") << "checkout";
    QTest::newRow("status read") << "status";
    QTest::newRow("pause") << "pause";
    QTest::newRow("success page") << "success";
  }
  void controllerDestroyedMidWait() {
    QFETCH(QString, during);
    Page page;
    page.panel->states[kRef] = {0, 3};
    // The pause case hands this gate to nobody, and completing it later has no effect there.
    auto gate = std::make_shared<Completion<bool>>();
    if (during == "checkout") page.panel->holdCheckout = gate;
    if (during == "status") page.panel->holdStatus = gate;
    if (during == "success") page.context->holdSuccess = gate;
    auto out = page.pay(QStringLiteral("year_price"), kRef, withPlan());
    // The first read is open and the second, one second later, is paid. Only then does the flow
    // reach the held success page.
    if (during == "success") clock_.advance(1000);
    const QStringList before = page.log;
    page.controller.reset();
    // The answer arrives after the controller is gone. The flow must finish, so that its task
    // completes, without calling back into the page.
    gate->complete(true);
    clock_.advance(5000);
    QVERIFY(out->done);
    QCOMPARE(page.log, before);
  }

  void timeoutAndResume() {
    Page page;
    const qint64 start = clock_.nowMs();
    auto out = page.pay();
    QCOMPARE(page.panel->statusReads.size(), 1);  // the first read at once
    // Stops one second short of the limit: the read at 0 s plus one for each of 59 seconds makes
    // 60, and the poll is still running.
    clock_.advance(59000);
    QCOMPARE(page.panel->statusReads.size(), 60);  // one a second, 0 … 59 s
    QCOMPARE(page.statuses().last(), QStringLiteral("Checking payment result..."));
    clock_.advance(1000);
    QVERIFY(out->done);
    QCOMPARE(page.statuses().last(), QStringLiteral("Payment timeout, check history later"));
    QVERIFY(!page.controller->polling());
    PaymentResumeWatcher *watcher = page.watcher();
    QVERIFY(watcher && watcher->isArmed());
    QCOMPARE(page.controller->armedOrderRef(), std::optional<QString>(kRef));
    // The window starts when the poll gives up and the watcher is armed, 60 seconds after the
    // payment began.
    const qint64 armedAt = start + 60000;

    // Armed, nothing is asked until the user comes back; other states do not count.
    clock_.advance(10 * 60000);
    resume(Qt::ApplicationInactive);
    resume(Qt::ApplicationHidden);
    QCOMPARE(page.panel->statusReads.size(), 60);

    // Two resumes in quick succession: one re-check of 8 reads.
    resume();
    resume();
    QVERIFY(watcher->inFlight());
    // The re-check reads at once and then each second, at 0 to 7 s, and ends at 8 s. That takes
    // the count from 60 to 68; a second re-check beside it would give more.
    clock_.advance(8000);
    QCOMPARE(page.panel->statusReads.size(), 68);
    QVERIFY(!watcher->inFlight());
    QCOMPARE(page.watcher(), watcher);  // the same order keeps its watcher and window
    QVERIFY(watcher->isArmed());

    // The window counts from the first arming: exactly 30 minutes still re-checks …
    clock_.setNow(armedAt + PaymentResumeWatcher::kWindowMs);
    resume();
    clock_.advance(8000);
    QCOMPARE(page.panel->statusReads.size(), 76);
    // … later only disarms.
    resume();
    // The previous re-check moved the clock 8 seconds past the window, so this resume disarms
    // without a read.
    QVERIFY(!watcher->isArmed());
    clock_.advance(8000);
    QCOMPARE(page.panel->statusReads.size(), 76);
  }

  void resumeJustPastTheWindowOnlyDisarms() {
    Page page;
    const qint64 start = clock_.nowMs();
    page.pay();
    clock_.advance(60000);
    QVERIFY(page.watcher()->isArmed());
    // One millisecond past the limit, the counterpart to the exact limit in timeoutAndResume.
    clock_.setNow(start + 60000 + PaymentResumeWatcher::kWindowMs + 1);
    resume();
    QVERIFY(!page.watcher()->isArmed());
    clock_.advance(10000);
    QCOMPARE(page.panel->statusReads.size(), 60);
  }

  void recheckEnds_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("reads");
    // The page's own poll accounts for 60 reads. The re-check adds 2 for an open answer followed
    // by a paid one, 1 for a cancelled order and none when the page is gone.
    QTest::newRow("paid") << "paid" << 62;
    QTest::newRow("cancelled") << "cancelled" << 61;
    QTest::newRow("page gone") << "gone" << 60;
    QTest::newRow("disposed") << "dispose" << 60;
  }
  void recheckEnds() {
    QFETCH(QString, how);
    QFETCH(int, reads);
    Page page;
    page.pay(QStringLiteral("year_price"), kRef, withPlan());
    // Runs the page's poll into its timeout, which arms the watcher that the cases below act on.
    clock_.advance(60000);
    if (how == "paid") page.panel->states[kRef] = {0, 3};
    if (how == "cancelled") page.panel->states[kRef] = {2};
    if (how == "gone") page.mounted = false;
    if (how == "dispose") {
      // dispose() drops the watcher together with the order it was armed for, so the resume below
      // finds nothing to start.
      page.controller->dispose();
      QVERIFY(!page.watcher());
      QVERIFY(!page.controller->armedOrderRef());
    }
    resume();
    clock_.advance(10000);
    QCOMPARE(page.panel->statusReads.size(), reads);
    // After dispose() there is no watcher left to ask.
    if (page.watcher()) QVERIFY(!page.watcher()->isArmed());
    if (how == "paid") {
      QCOMPARE(page.successes, 1);
      QCOMPARE(page.log.mid(page.log.size() - 3),
               (QStringList{"success page Pro year_price " + kRef, "onSuccess", "close 1"}));
    }
    if (how == "cancelled") QCOMPARE(page.statuses().last(), QStringLiteral("Order cancelled"));
    resume();
    clock_.advance(10000);
    QCOMPARE(page.panel->statusReads.size(), reads);  // disarmed for good
  }

  // A resume while the page's own poll runs starts nothing beside it.
  void resumeDuringAPollReturnsAtOnce() {
    Page page;
    page.pay(QStringLiteral("year_price"), QStringLiteral("A"));
    // Order A times out and leaves its watcher armed while B is being polled.
    clock_.advance(60000);
    page.pay(QStringLiteral("year_price"), QStringLiteral("B"));
    QVERIFY(page.controller->polling());
    resume();
    clock_.advance(3000);
    QCOMPARE(page.panel->statusReads.count("A"), 60);
    // B is read at once and after each of the 3 seconds. A stays at the 60 reads of its own poll.
    QCOMPARE(page.panel->statusReads.count("B"), 4);
  }

  // A checkout started while a resume re-check polls is polled: its poll takes over, and the
  // re-check stops at its next step without a word and without arming anything.
  void checkoutDuringARecheckTakesOver() {
    Page page;
    page.pay(QStringLiteral("year_price"), QStringLiteral("A"), withPlan());
    clock_.advance(60000);
    auto gate = std::make_shared<Completion<bool>>();
    // Set before the resume, so A's first re-check read takes the gate and B's reads are not held.
    page.panel->holdStatus = gate;
    page.panel->states[QStringLiteral("A")] = {3};
    resume();
    QCOMPARE(page.panel->statusReads.size(), 61);
    // Drops what A has logged, so the comparison below covers B alone and would show anything the
    // overtaken re-check still says.
    page.log.clear();

    page.panel->states[QStringLiteral("B")] = {0, 0, 3};
    auto b = page.pay(QStringLiteral("year_price"), QStringLiteral("B"), withPlan());
    QCOMPARE(page.panel->statusReads.last(), QStringLiteral("B"));
    gate->complete(true);  // A's late answer: paid, but the re-check is overtaken
    // B read open at once; the next reads are open at 1 s and paid at 2 s.
    clock_.advance(2000);
    QVERIFY(b->done);
    QCOMPARE(page.log, (QStringList{"busy 1", "status Submitting order...", "busy 0", "status Checking payment result...",
                                    "status Payment Successful", "success page Pro year_price B", "onSuccess", "close 1"}));
    QCOMPARE(page.panel->statusReads.count("A"), 61);
    QVERIFY(!page.watcher()->inFlight());
    QVERIFY(!page.watcher()->isArmed());  // B's payment disarmed A's re-check
  }

  void takenOverRecheckArmsNothing() {
    Page page;
    page.pay(QStringLiteral("year_price"), QStringLiteral("A"));
    clock_.advance(60000);
    // Kept only to compare addresses. Arming for another order replaces the watcher, so this
    // pointer must not be dereferenced after B's timeout.
    PaymentResumeWatcher *watcherA = page.watcher();
    resume();  // A's re-check: 8 open reads ahead
    auto b = page.pay(QStringLiteral("year_price"), QStringLiteral("B"));
    clock_.advance(60000);
    QVERIFY(b->done);
    // One read went out at the resume. The other 7 never happen, because the re-check finds itself
    // overtaken after its first pause.
    QCOMPARE(page.panel->statusReads.count("A"), 61);
    QCOMPARE(page.controller->armedOrderRef(), std::optional<QString>("B"));
    QVERIFY(page.watcher() != watcherA && page.watcher()->isArmed());
    // Each order's own poll reports its timeout once; A's re-check adds no third message.
    QCOMPARE(page.statuses().count("Payment timeout, check history later"), 2);  // A's first, then B's
  }
};

// resume() emits through qGuiApp, so the tests need a GUI application object and not just a core
// one.
QTEST_MAIN(TestOrderCheckoutController)
#include "test_order_checkout_controller.moc"
