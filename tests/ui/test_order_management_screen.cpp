/*
 * Puts the order page on screen over a fake panel and checks its sections, its empty and error
 * views and the way through the payment chooser. The Shown helper loads a small host page, builds
 * the C++ state on the fake panel and hands it to the QML screen as it is created. Clicks then run
 * from the screen through the state to the panel, whose counters and records the tests read. A
 * test can hold a load open to look at the page while the answer is still due.
 */
#include <QtTest>

#include "json_fixture.h"
#include "l10n/localization_scope.h"
#include "screens/orders/native_order_management_screen.h"
#include "services/backend/panel_api.h"
#include "ui_test.h"
#include "utils/async.h"
#include "widgets/dialog_presenter.h"

using namespace velloran;
using namespace velloran::test;

namespace {

// Orders from a list that the test sets; a held load waits for the test.
class ListPanel final : public PanelApi {
 public:
  Json list = Json::array();
  bool fail = false;
  // Holds back one load only, the next to start. That load takes the pointer away, so a test must
  // keep a copy of its own to complete it.
  std::shared_ptr<Completion<bool>> hold;
  int fetches = 0;
  QStringList checkouts;
  QCoro::Task<PanelResponse> fetchOrders() override {
    ++fetches;
    // List and failure flag are read when the load starts, so changing them during a held load
    // affects the next one only. The exchange empties the hold before waiting, and the local
    // pointer keeps the completion alive until the load resumes.
    const Json answer = list;
    const bool failing = fail;
    if (auto g = std::exchange(hold, nullptr)) co_await *g;
    if (failing) throw std::runtime_error("offline");
    co_return Json{{"data", answer}};
  }
  QCoro::Task<PanelResponse> getPaymentMethods() override {
    // One icon is not a web address and the other is absent; the chooser must list both methods
    // all the same.
    co_return parsed(R"json({"data": [{"id": 1, "name": "Alipay", "icon": "javascript:alert(1)"}, {"id": 2, "name": "USDT"}]})json");
  }
  QCoro::Task<CheckoutAction> checkoutOrder(QString ref, qint64 method) override {
    // Reference and method id in one string: paying order A by method 2 is recorded as "A 2".
    checkouts << QStringLiteral("%1 %2").arg(ref).arg(method);
    co_return parsed(R"({"type": -1, "data": null})");
  }
  QCoro::Task<PanelResponse> checkOrder(QString) override { co_return parsed(R"({"data": 2})"); }
};

// The page is made with its state, as the shell hands it over.
const QByteArray kPage = R"(
import QtQuick
import Velloran
Item {
    id: page
    function show(state) {
        loader.setSource("qrc:/Velloran/screens/orders/NativeOrderManagementScreen.qml", { screen: state })
    }
    Loader { id: loader; anchors.fill: parent }
    VelloranDialogHost { backdrop: loader }
}
)";

// Only reference, status and time vary, as these decide the card's name, its section and its place
// there.
Json order(const char *ref, int status, qint64 createdAt) {
  return Json{{"trade_no", ref}, {"status", status}, {"period_key", "month_price"}, {"amount_payable", 1500},
              {"created_at", createdAt}, {"plan", {{"name", "Pro"}}}};
}

// False for an item that does not exist as well as for a hidden one, so a negated check accepts
// both.
bool shown(QmlScene &scene, const QString &name) {
  auto *item = scene.find<QQuickItem>(name);
  return item && item->isVisible();
}

}  // namespace

// One page on screen over its fake back end.
struct Shown {
  // The panel is shared with the state, so a test can change answers and read counters while the
  // page is in use.
  QmlScene scene;
  std::shared_ptr<ListPanel> panel = std::make_shared<ListPanel>();
  NativeOrderManagementScreenState *state = nullptr;
  std::shared_ptr<Completion<bool>> firstLoad;

  bool open(Json list, bool holdFirst = false) {
    panel->list = std::move(list);
    // List and hold must be in place before the state is made, so that its first load finds them.
    // firstLoad is the second handle that remains once the load has taken the hold.
    if (holdFirst) firstLoad = panel->hold = std::make_shared<Completion<bool>>();
    if (!scene.load(kPage)) return false;
    state = new NativeOrderManagementScreenState(panel, scene.root());
    // A QML function takes its arguments as QVariant, hence the wrapped QObject pointer. False
    // means the page did not load or show() could not be called.
    return QMetaObject::invokeMethod(scene.root(), "show", Q_ARG(QVariant, QVariant::fromValue<QObject *>(state)));
  }
  QQuickItem *item(const QString &name) { return scene.find<QQuickItem>(name); }
  bool visible(const QString &name) { return shown(scene, name); }
  QString text(const QString &name) { return scene.find(name) ? scene.find(name)->property("text").toString() : QString(); }
};

class TestOrderManagementScreen : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { resetInterfaceState(); }
  void cleanup() {
    // Takes down dialogs that a test left behind, as after a failed check, one at a time, with a
    // short run of the event loop for each to close.
    while (DialogPresenter::instance().openCount() > 0) {
      DialogPresenter::instance().dismissTop();
      QTest::qWait(10);
    }
  }

  void sectionsAndTheirTexts_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("subtitle");
    QTest::newRow("en") << "en" << "1 processed orders";
    QTest::newRow("zh") << "zh" << QString::fromUtf8("1 笔已处理订单");
  }
  void sectionsAndTheirTexts() {
    QFETCH(QString, locale);
    QFETCH(QString, subtitle);
    LocalizationScope::instance().setLocale(locale);
    // A and C have status 0 and B has 3, so only B counts as processed and the subtitle says 1. C
    // was created at 3 and A at 1, which puts C above A.
    Shown page;
    QVERIFY2(page.open(Json::array({order("A", 0, 1), order("B", 3, 2), order("C", 0, 3)}), true),
             qPrintable(page.scene.errors()));
    // The loader only before the first result, and no header with it.
    QTRY_VERIFY(page.visible("native-orders-loader"));
    QVERIFY(!page.visible("native-orders-header"));
    page.firstLoad->complete(true);
    QTRY_VERIFY(page.visible("native-orders-header"));
    QVERIFY(!page.visible("native-orders-loader"));
    for (const char *ref : {"native-order-card-A", "native-order-card-B", "native-order-card-C"}) QVERIFY(page.visible(ref));
    QCOMPARE(page.scene.find("native-orders-history-header")->findChild<QObject *>("velloran-section-header-subtitle")
                 ->property("text").toString(), subtitle);
    QCOMPARE(page.text("native-orders-title"), locale == "zh" ? QString::fromUtf8("订单") : QStringLiteral("Order"));
    // Newest first within the unpaid section.
    QTRY_VERIFY(page.item("native-order-card-C")->mapToScene({0, 0}).y() < page.item("native-order-card-A")->mapToScene({0, 0}).y());
    // A reload keeps the list on screen until its answer.
    page.panel->hold = std::make_shared<Completion<bool>>();
    // Copied before the click, because the load that the click starts clears the panel's own
    // pointer.
    auto held = page.panel->hold;
    clickItem(page.item("native-orders-refresh"));
    QVERIFY(page.state->reloading());
    QVERIFY(page.visible("native-order-card-A"));
    QVERIFY(!page.visible("native-orders-loader"));
    held->complete(true);
    QVERIFY2(page.scene.warnings().isEmpty(), qPrintable(page.scene.warnings().join('\n')));
  }

  void emptyAndErrorViews() {
    Shown page;
    // Set before the page opens, since the first load reads it as it starts.
    page.panel->fail = true;
    QVERIFY(page.open(Json::array()));
    QTRY_VERIFY(page.visible("native-orders-error-state"));
    QVERIFY(!page.visible("native-orders-header"));
    page.panel->fail = false;
    clickItem(page.item("native-orders-retry"));
    QTRY_VERIFY(page.visible("native-orders-empty-state"));
    QVERIFY(page.visible("native-orders-header"));
    QVERIFY(!page.visible("native-orders-error-state"));
    // One load from opening and one from Retry: the page must not try again by itself after a
    // failure. The button in the empty view then makes it three, without a wait.
    QCOMPARE(page.panel->fetches, 2);
    clickItem(page.item("native-orders-empty-refresh"));
    QCOMPARE(page.panel->fetches, 3);
    QVERIFY2(page.scene.warnings().isEmpty(), qPrintable(page.scene.warnings().join('\n')));
  }

  // The card's buttons reach the page; the chooser's rows name the methods and pick one.
  void continueThroughTheChooser() {
    Shown page;
    // Two unpaid orders, so the test can tell buttons locked for the order being paid from buttons
    // locked for the whole page.
    QVERIFY(page.open(Json::array({order("A", 0, 1), order("B", 0, 2)})));
    QTRY_VERIFY(page.visible("native-order-continue-A"));
    clickItem(page.item("native-order-continue-A"));
    QTRY_VERIFY(page.visible("native-orders-method-2"));
    QVERIFY(page.visible("native-orders-method-1"));
    // Both of A's other buttons are off meanwhile; B's stay on.
    QVERIFY(!page.item("native-order-details-A")->isEnabled());
    QCOMPARE(page.text("native-order-continue-A"), QStringLiteral("Waiting for payment"));
    QVERIFY(page.item("native-order-details-B")->isEnabled());
    clickItem(page.item("native-orders-method-2"));
    // The record proves that the click reached the panel with the chosen row's method and the
    // order whose button opened the chooser.
    QTRY_COMPARE(page.panel->checkouts, QStringList{"A 2"});
    QTRY_COMPARE(page.text("velloran-feedback-banner-message"), QStringLiteral("Order cancelled"));
    QVERIFY(page.item("native-order-details-A")->isEnabled());
    // The banner's close button takes it away.
    clickItem(page.scene.find<QQuickItem>("native-orders-banner")->findChild<QQuickItem *>("velloran-feedback-banner-close"));
    QTRY_VERIFY(!page.visible("native-orders-banner"));
    QVERIFY2(page.scene.warnings().isEmpty(), qPrintable(page.scene.warnings().join('\n')));
    QTRY_COMPARE(DialogPresenter::instance().rowCount(), 0);
  }
};

QTEST_MAIN(TestOrderManagementScreen)
#include "test_order_management_screen.moc"
