/*
 * Runs the plans page, the checkout and the gift dialog in windows of chosen sizes with made-up
 * data, and checks card geometry, cart animation, loading states, the choice of layout and the
 * lock during a redemption. Data enters through injected loaders or a FakeShop, and the tests spin
 * the event loop until the matching item or phase appears. Gates keep a request pending while a
 * test looks at the state in between. A plan loader has to be set before start(), which begins the
 * load.
 */
#include <QtTest>

#include "coro_test.h"
#include "l10n/localization_scope.h"
#include "screens/checkout/orders_screen_state.h"
#include "screens/plans/plans_screen_state.h"
#include "shop_fakes.h"
#include "task_outcome.h"
#include "theme/ui_environment.h"
#include "ui_test.h"
#include "widgets/dialog_presenter.h"
#include "widgets/redeem_gift_dialog.h"

using namespace velloran;
using namespace velloran::test;
using namespace velloran::test::shop;

namespace {

// autoStart is off so that a test can install its plan loader before the page asks for plans. The
// dialog host is there for the gift dialog, which is opened from C++.
const QByteArray kPlans = R"(
import QtQuick
import Velloran
Item {
    PlansScreen {
        id: plans
        objectName: "plans"
        anchors.fill: parent
        autoStart: false
    }
    VelloranDialogHost { backdrop: plans }
}
)";

// Loads without a page object; the test builds the state in C++ and assigns it to the page
// property afterwards.
const QByteArray kCheckout = R"(
import QtQuick
import Velloran
Item {
    OrdersScreen {
        id: checkout
        objectName: "checkout"
        anchors.fill: parent
    }
    VelloranDialogHost { backdrop: checkout }
}
)";

// Plans with a long feature list, none, and an unavailable one.
Json shopPlans(int count) {
  // The list is JSON text held in a string, so content reaches the page as one string value and
  // not as a nested array.
  const char *features =
      R"([{"feature": "100 GiB a month", "support": 1}, {"feature": "Hong Kong, Japan and Singapore", "support": 1},
          {"feature": "Streaming regions", "support": 0}, {"feature": "Priority support", "support": 0},
          {"feature": "Five devices", "support": 1}])";
  // Starter has the long list, Pro has a price but no list, and Retired has no price, which leaves
  // its button disabled.
  Json plans = Json::array({Json{{"id", 1}, {"name", "Starter"}, {"transfer_enable", 100}, {"content", features},
                                 {"month_price", 1500}, {"quarter_price", 4000}, {"year_price", 15000}},
                            Json{{"id", 2}, {"name", "Pro"}, {"transfer_enable", 300}, {"year_price", 30000}},
                            Json{{"id", 3}, {"name", "Retired"}, {"transfer_enable", 50}}});
  // Keeps the first count plans, so 2 leaves Starter and Pro. count has to lie between 0 and 3, or
  // the iterator would leave the array.
  plans.erase(plans.begin() + count, plans.end());
  return plans;
}

// Scene coordinates allow items with different parents to be compared edge to edge.
QRectF sceneRect(QQuickItem *item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// Other kinds of warning do not affect the result.
bool bindingLoops(const QStringList &warnings) {
  for (const QString &w : warnings)
    if (w.contains(QLatin1String("Binding loop"))) return true;
  return false;
}

}  // namespace

class TestShopViews : public QObject {
  Q_OBJECT

  // The shop in a window of that width, loaded with the plans.
  PlansScreenState *openShop(QmlScene &scene, int plans, int width = 1000) {
    // This helper stands outside the private slots, since Qt Test would run a slot as a test. It
    // returns null if the scene does not load, the state is not found or the cards do not appear
    // in time.
    if (!scene.load(kPlans, QSize(width, 720))) return nullptr;
    auto *state = scene.find<PlansScreenState>("plans-screen-state");
    if (!state) return nullptr;
    state->setPlanLoader([plans](bool) -> QCoro::Task<Json> { co_return shopPlans(plans); });
    state->start();
    // Ids run from 1 up to the number of plans, so the button of the last plan shows that the list
    // is built. plans must therefore be at least 1.
    if (!spinUntil([&] { return scene.find("choose-plan-" + QString::number(plans)) != nullptr; })) return nullptr;
    QTest::qWait(50);  // the rows' layout settles
    return state;
  }

 private Q_SLOTS:
  void init() {
    LocalizationScope::instance().setLocale(QStringLiteral("en"));
    // Motion is switched on because the hover test needs the cart to play.
    UiEnvironment::instance().setReduceMotion(false);
  }

  // Two cards of different length share one height, their buttons sit on the bottom edge,
  // and nothing loops; the third plan of three keeps half the width.
  void cardsShareOneHeight() {
    QmlScene scene;
    QVERIFY2(openShop(scene, 3), qPrintable(scene.errors()));
    auto *starter = scene.find<QQuickItem>("plan-card-1");
    auto *pro = scene.find<QQuickItem>("plan-card-2");
    auto *retired = scene.find<QQuickItem>("plan-card-3");
    QVERIFY(starter && pro && retired);
    QVERIFY(starter->height() > 200);
    // Pro has no features to show, so equal heights mean its card was stretched to match Starter.
    QCOMPARE(pro->height(), starter->height());
    QCOMPARE(pro->width(), starter->width());
    QCOMPARE(retired->width(), starter->width());
    QVERIFY(retired->height() < starter->height());  // its own row, its own height
    for (const char *id : {"1", "2"}) {
      auto *button = scene.find<QQuickItem>(QStringLiteral("choose-plan-") + id);
      auto *card = scene.find<QQuickItem>(QStringLiteral("plan-card-") + id);
      // Each button ends 24 above its card's lower edge, so spare height in the shorter card does
      // not end up below the button.
      QCOMPARE(sceneRect(button).bottom(), sceneRect(card).bottom() - 24);
    }
    QVERIFY2(!bindingLoops(scene.warnings()), qPrintable(scene.warnings().join(u'\n')));
    QVERIFY(!scene.find<QQuickItem>("choose-plan-3")->isEnabled());
  }

  // The grid: two columns from 680 up (the page pads 24 on each side), one below.
  void gridColumns() {
    QmlScene wide, narrow;
    // 728 - 48 leaves 680 for the grid and 727 - 48 leaves 679, so the two windows sit on either
    // side of the limit.
    QVERIFY(openShop(wide, 2, 680 + 48));
    QVERIFY(openShop(narrow, 2, 679 + 48));
    QCOMPARE(sceneRect(wide.find<QQuickItem>("plan-card-2")).top(), sceneRect(wide.find<QQuickItem>("plan-card-1")).top());
    QVERIFY(sceneRect(narrow.find<QQuickItem>("plan-card-2")).top() > sceneRect(narrow.find<QQuickItem>("plan-card-1")).bottom());
  }

  // An idle tab moves no Lottie frame; hovering a card that can be bought plays its cart, an
  // unavailable one does not.
  void idleDrawsNoLottieFrame() {
    QmlScene scene;
    QVERIFY(openShop(scene, 3));
    QList<PlanCartMotion *> motions;
    for (const char *id : {"1", "2", "3"})
      motions << qobject_cast<PlanCartMotion *>(
          scene.find(QStringLiteral("plan-card-") + id)->property("cartMotion").value<QObject *>());
    // qobject_cast gives null for a missing object or one of another type, and the loops below
    // dereference every entry.
    QVERIFY(!motions.contains(nullptr));
    // The wait gives an animation that runs by itself time to show a frame and be counted.
    QTest::qWait(1200);
    for (PlanCartMotion *m : motions) QCOMPARE(m->framesShown(), 0);

    auto *retired = scene.find<QQuickItem>("plan-card-3");
    QTest::mouseMove(scene.window(), sceneRect(retired).center().toPoint());
    QTest::qWait(200);
    for (PlanCartMotion *m : motions) QCOMPARE(m->framesShown(), 0);

    auto *starter = scene.find<QQuickItem>("plan-card-1");
    QTest::mouseMove(scene.window(), sceneRect(starter).center().toPoint());
    PlanCartMotion *played = nullptr;
    // The first frame comes some time after the pointer enters, so the counters are polled.
    QVERIFY(spinUntil([&] {
      for (PlanCartMotion *m : motions)
        if (m->framesShown() > 0) played = m;
      return played != nullptr;
    }));
    QVERIFY(played->purchasable());
    QVERIFY(played->durationMs() > 0);
  }

  // A shown error, then a reload that fails too: the error stays until the new outcome.
  void loadStates() {
    QmlScene scene;
    QVERIFY(scene.load(kPlans));
    auto *state = scene.find<PlansScreenState>("plans-screen-state");
    auto hold = gate();
    // The gate holds the request so that the loader can be seen; opening it lets the exception
    // through and brings up the error.
    state->setPlanLoader([hold](bool) -> QCoro::Task<Json> {
      co_await *hold;
      throw AppApiException(503, QStringLiteral("down"), QStringLiteral("server.unavailable"));
    });
    state->start();
    QVERIFY(scene.find<QQuickItem>("plans-loader")->isVisible());
    hold->complete(true);
    QVERIFY(spinUntil([&] { return scene.find<QQuickItem>("plans-error")->isVisible(); }));
    QVERIFY(!scene.find<QQuickItem>("plans-redeem-gift")->isVisible());
    auto again = gate();
    // This load ends with an empty list. While its gate is shut the earlier error stays on screen;
    // once it opens, the empty state takes over and the redeem button appears.
    state->setPlanLoader([again](bool) -> QCoro::Task<Json> {
      co_await *again;
      co_return Json::array();
    });
    state->refresh();
    QVERIFY(state->reloading());
    QVERIFY(scene.find<QQuickItem>("plans-error")->isVisible());
    again->complete(true);
    QVERIFY(spinUntil([&] { return scene.find<QQuickItem>("plans-empty")->isVisible(); }));
    QVERIFY(scene.find<QQuickItem>("plans-redeem-gift")->isVisible());
  }

  // The checkout lays out by the body's size: sections beside a sticky summary from 900 × 620
  // up, one column below.
  void checkoutLayouts_data() {
    QTest::addColumn<QSize>("window");
    QTest::addColumn<bool>("wide");
    QTest::newRow("1000 × 720") << QSize(1000, 720) << true;
    QTest::newRow("800 × 600") << QSize(800, 600) << false;
    // The rows give window sizes, but the limit applies to the body. With a limit of 620, wide at
    // 720 and narrow at 690 mean that more than 70 and at most 100 of the height lies outside the
    // body.
    QTest::newRow("1000 × 690: the body is too low") << QSize(1000, 690) << false;
  }
  void checkoutLayouts() {
    QFETCH(QSize, window);
    QFETCH(bool, wide);
    // The clock is in place before the scene and the state are created, and as locals are
    // destroyed in reverse order it outlives both.
    ManualClock clock;
    ScopedClock scoped(clock);
    QmlScene scene;
    QVERIFY2(scene.load(kCheckout, window), qPrintable(scene.errors()));
    auto shop = std::make_shared<FakeShop>();
    OrdersScreenDeps deps;
    deps.api = shop;
    deps.accountData = []() -> QCoro::Task<AccountPageData> { co_return account(2350, 0, 0); };
    deps.popRoute = [](std::optional<bool>) {};
    OrdersScreenState page(plan(), std::move(deps));
    page.start();
    // The state is handed over as a QObject pointer, so the QML side does not copy it; it remains
    // a local of this test.
    scene.find("checkout")->setProperty("page", QVariant::fromValue<QObject *>(&page));
    QVERIFY(spinUntil([&] { return page.methodsPhase() == QLatin1String("ready"); }));
    QTest::qWait(50);
    QCOMPARE(scene.find<QQuickItem>("native-checkout-wide")->isVisible(), wide);
    QCOMPARE(scene.find<QQuickItem>("native-checkout-mobile-scroll")->isVisible(), !wide);
    QVERIFY(scene.find<QQuickItem>("native-checkout-buy-button")->isEnabled());
    QVERIFY2(!bindingLoops(scene.warnings()), qPrintable(scene.warnings().join(u'\n')));
    // page is declared after scene and is destroyed first, so the QML property is cleared before
    // it can point to a dead object.
    scene.find("checkout")->setProperty("page", QVariant());
  }

  // While a redemption runs nothing closes the dialog: not Escape, the barrier, the close
  // button or Cancel.
  void giftDialogHoldsWhileSubmitting() {
    QmlScene scene;
    QVERIFY(scene.load(kPlans));
    auto hold = gate();
    auto shop = std::make_shared<FakeShop>();
    // The redemption waits on this gate, which keeps the dialog in its submitting state for the
    // checks below.
    shop->redeemGate = hold;
    auto shown = startTask(showRedeemGiftDialog([] {}, [shop] { return shop; }));
    auto &presenter = DialogPresenter::instance();
    QVERIFY(spinUntil([&] { return scene.find("redeem-gift-code-field") != nullptr; }));
    QTest::qWait(450);  // the entrance
    auto *field = scene.find<QQuickItem>("redeem-gift-code-field");
    // The field has focus without a click, so the keys sent to the window next arrive in it.
    QVERIFY(field->hasActiveFocus());
    for (const char c : std::string_view("AB-12")) QTest::keyClick(scene.window(), c);
    // Enter and the button together: one redemption.
    sendKey(scene.window(), Qt::Key_Return);
    clickItem(scene.find<QQuickItem>("redeem-gift-submit-button"));
    QVERIFY(!field->isEnabled());
    QVERIFY(!scene.find<QQuickItem>("redeem-gift-close-button")->isEnabled());
    QVERIFY(!scene.find<QQuickItem>("redeem-gift-cancel-button")->isEnabled());
    sendKey(scene.window(), Qt::Key_Escape);
    // The presenter is told of the barrier tap directly, with the id of the top dialog, so no
    // click position is involved.
    presenter.barrierTapped(presenter.topDialogId());
    QTest::qWait(50);
    QVERIFY(!shown->done);
    // Comparing the whole list checks two things: the typed code arrived unchanged, and Enter plus
    // the click made a single call.
    QCOMPARE(shop->redeemCalls, QStringList{"AB-12"});
    // Opening the gate completes the redemption, after which the dialog closes by itself and its
    // task ends.
    hold->complete(true);
    QVERIFY(spinUntil([&] { return shown->done; }, 3000));
  }
};

QTEST_MAIN(TestShopViews)
#include "test_shop_views.moc"
