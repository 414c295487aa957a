/*
 * Loads the account page in a QML window over fake dependencies and checks what it shows, what a
 * screen reader is told and how it reacts to clicks. Before each test init installs deps() from a
 * fresh Fakes as the process-wide defaults; load() then builds the scene and waits for the
 * subscription card, and the test looks items up by object name. The fakes hand back fixed account
 * and wallet data at once, while the auto-renew call hangs on a completion that the test settles
 * itself. Cleanup takes the defaults away again, because their lambdas point into the test object.
 */
#include <QAccessible>
#include <QSignalSpy>
#include <QtTest>

#include "coro_test.h"
#include "l10n/localization_scope.h"
#include "screens/account/account_screen_state.h"
#include "theme/theme_controller.h"
#include "theme/ui_environment.h"
#include "ui_test.h"

using namespace velloran;
using namespace velloran::test;

namespace {

const QByteArray kScene = R"(
import QtQuick
import Velloran
Item {
    AccountScreen { objectName: "page"; anchors.fill: parent; hasUnreadNotices: true; connectionStatusName: "connected" }
}
)";

// Amounts are in hundredths and traffic in bytes: 2350 is shown as 23.50, and plan 2 is looked up
// in plans to get the name Pro.
AccountPageData demoPage() {
  AccountPageData d;
  d.user.email = QStringLiteral("demo@velloran.test");
  d.user.balance = 2350;
  d.user.planId = 2;
  // Used traffic is u + d: 1288490188 + 9663676416 = 10952166604 bytes, which divided by 1024³
  // gives the 10.20 GB checked below.
  d.subscribe = Json{{"u", 1288490188},       {"d", 9663676416}, {"transfer_enable", 107374182400},
                     {"expired_at", 1893456000}, {"reset_day", 12}, {"plan_id", 2}};
  d.plans = Json::array({{{"id", 2}, {"name", "Pro"}, {"month_price", 3000}}});
  return d;
}

// deps() captures this in two of its lambdas, so the struct has to stay at its address for as long
// as the dependencies are installed.
struct Fakes {
  int alertChecks = 0;
  std::shared_ptr<Completion<bool>> toggle = std::make_shared<Completion<bool>>();
  AccountScreenDeps deps() {
    AccountScreenDeps d;
    d.loadAccount = [](bool) -> QCoro::Task<AccountPageData> { co_return demoPage(); };
    d.loadWallet = []() -> QCoro::Task<WalletOverview> {
      WalletOverview w;
      w.balance = 2350;
      w.autoRenew.eligible = true;
      w.autoRenew.enabled = false;
      w.autoRenewActive = true;
      co_return w;
    };
    d.setAutoRenew = [this](bool) -> QCoro::Task<bool> {
      // The copy lives in the coroutine frame, so the completion survives even if fakes_ is
      // replaced while the call is suspended.
      auto held = toggle;
      co_return co_await *held;
    };
    d.showSnackBar = [](QString) {};
    d.checkAlert = [this](QObject *, qint64, qint64, qint64) {
      ++alertChecks;
      return false;
    };
    return d;
  }
};

// isVisible also takes the parents into account, so an item inside a hidden section counts as not
// shown. A null result means missing or hidden alike.
QQuickItem *shown(QmlScene &scene, const QString &name) {
  auto *item = scene.find<QQuickItem>(name);
  return item && item->isVisible() ? item : nullptr;
}

}  // namespace

class TestAccountScreen : public QObject {
  Q_OBJECT
  Fakes fakes_;

  // A scene of the page at a width, with the content loaded.
  bool load(QmlScene &scene, int width) {
    // The scene loads first and the account data arrives through a coroutine, hence the wait of up
    // to 5 s for the card. False covers both a QML error and a timeout.
    if (!scene.load(kScene, QSize(width, 900))) return false;
    return QTest::qWaitFor([&] { return shown(scene, "account-subscription-card") != nullptr; }, 5000);
  }

 private Q_SLOTS:
  void init() {
    UiEnvironment::instance().reset();
    ThemeController::instance().setMode("dark");
    ThemeController::instance().finishCrossFade();
    LocalizationScope::instance().setLocale("en");
    // Replace the fakes before calling deps(): this zeroes alertChecks and gives the test an
    // unsettled toggle.
    fakes_ = Fakes();
    AccountScreenDeps::setDefaults(fakes_.deps());
  }
  void cleanup() { AccountScreenDeps::setDefaults(std::nullopt); }

  // The logout button keeps its label from a header 620 wide (the page adds 24 on each side);
  // the info sections stand side by side from a content width of 760.
  void widths_data() {
    QTest::addColumn<int>("contentWidth");
    QTest::addColumn<bool>("label");
    QTest::addColumn<bool>("sideBySide");
    // The rows sit one pixel either side of a threshold, 619/620 for the label and 759/760 for the
    // columns.
    QTest::newRow("619") << 619 << false << false;
    QTest::newRow("620") << 620 << true << false;
    QTest::newRow("759") << 759 << true << false;
    QTest::newRow("760") << 760 << true << true;
  }
  void widths() {
    QFETCH(int, contentWidth);
    QFETCH(bool, label);
    QFETCH(bool, sideBySide);
    QmlScene scene;
    // The 48 is the page's margin of 24 on both sides: a content width of 620 needs a window of
    // 668.
    QVERIFY2(load(scene, contentWidth + 48), qPrintable(scene.errors()));
    // Confirms the margin sum first; without it the rows could test other widths than they name.
    QCOMPARE(scene.find<QQuickItem>("account-header")->width(), double(contentWidth));
    auto *logout = scene.find<QQuickItem>("account-header-logout-button");
    QCOMPARE(shown(scene, "account-header-logout-label") != nullptr, label);
    QCOMPARE(logout->width() == 44, !label);
    QVERIFY(logout->height() >= 44);
    QCOMPARE(shown(scene, "account-sections-side-by-side") != nullptr, sideBySide);
    auto *basic = scene.find<QQuickItem>("account-basic-info");
    auto *support = scene.find<QQuickItem>("account-support-info");
    QCOMPARE(basic->y() == support->y(), sideBySide);
    QVERIFY(scene.warnings().isEmpty());
  }

  void contentAndLabels() {
    QmlScene scene;
    QVERIFY2(load(scene, 1000), qPrintable(scene.errors()));
    QCOMPARE(scene.find("account-subscription-plan-name")->property("text").toString(), QStringLiteral("Pro"));
    QCOMPARE(scene.find("account-subscription-used")->property("text").toString(), QStringLiteral("Used Traffic: 10.20 GB"));
    QCOMPARE(scene.find("account-subscription-reset-remaining")->property("text").toString(), QStringLiteral("in 12 days"));
    QCOMPARE(scene.find("account-balance-amount")->property("text").toString(), QStringLiteral("23.50"));
    QCOMPARE(scene.find("account-auto-renew-text")->property("text").toString(),
             QStringLiteral("Auto-renew · ¥0 from balance before expiry"));
    QVERIFY(shown(scene, "account-notice-entry-dot"));

    // The placeholder makes an item without an accessible interface fail the comparison with a
    // readable value rather than crash on a null pointer.
    auto accessibleName = [&](const QString &name) {
      QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(scene.find(name));
      return iface ? iface->text(QAccessible::Name) : QStringLiteral("<none>");
    };
    QCOMPARE(accessibleName("account-connection-status-card"), QStringLiteral("Connection Status: Connected"));
    QCOMPARE(accessibleName("account-link-notices"), QStringLiteral("Announcement, unread"));
    QCOMPARE(accessibleName("account-subscription-reset-countdown"), QStringLiteral("Traffic resets in 12 days"));
    QCOMPARE(accessibleName("account-header-logout-button"), QStringLiteral("Logout"));
    QCOMPARE(accessibleName("account-auto-renew-switch"), QStringLiteral("Auto-renew"));
    QCOMPARE(accessibleName("account-telegram-row"), QStringLiteral("Community"));
    QVERIFY(scene.warnings().isEmpty());
  }

  // A click on the switch shows the state's value: on at once, a click while busy snaps back,
  // and a failed change returns it.
  void switchShowsTheStatesValue() {
    QmlScene scene;
    QVERIFY2(load(scene, 1000), qPrintable(scene.errors()));
    auto *toggle = scene.find<QQuickItem>("account-auto-renew-switch");
    auto *state = scene.find<AccountScreenState>("account-screen-state");
    QVERIFY(toggle && state);
    QVERIFY(!toggle->property("checked").toBool());
    clickItem(toggle);
    // setAutoRenew is suspended on the completion, so the state stays busy while the switch
    // already shows the new value.
    QVERIFY(state->autoRenewBusy());
    QVERIFY(toggle->property("checked").toBool());
    clickItem(toggle);
    QVERIFY(toggle->property("checked").toBool());
    // The next two checks follow without running the event loop, so the failure has to reach the
    // state inside this call.
    fakes_.toggle->fail(std::make_exception_ptr(std::runtime_error("patch failed")));
    QVERIFY(!state->autoRenewBusy());
    QVERIFY(!toggle->property("checked").toBool());
  }

  void staticDotsUnderReducedMotion_data() {
    QTest::addColumn<bool>("reduce");
    QTest::newRow("motion") << false;
    QTest::newRow("reduced") << true;
  }
  void staticDotsUnderReducedMotion() {
    QFETCH(bool, reduce);
    UiEnvironment::instance().setReduceMotion(reduce);
    QmlScene scene;
    QVERIFY2(load(scene, 1000), qPrintable(scene.errors()));
    scene.find("page")->setProperty("connectionStatusName", "connecting");
    QVERIFY(QTest::qWaitFor([&] { return shown(scene, "account-connection-icon-connecting") != nullptr; }, 2000));
    QCOMPARE(shown(scene, "account-connection-static-progress") != nullptr, reduce);
    QCOMPARE(shown(scene, "account-connection-progress") != nullptr, !reduce);
    // The row of the new state is keyed by state and line; no transition under reduced motion.
    QVERIFY(shown(scene, "account-connection-content-connecting|Connecting..."));
    // With motion on the row may still be fading in, so its opacity is checked only in the reduced
    // case.
    if (reduce) QCOMPARE(scene.find<QQuickItem>("account-connection-content-connecting|Connecting...")->opacity(), 1.0);
  }

  // After the traffic bar's 5 s run the idle page draws nothing; the reminder check ran once.
  void idlePageDrawsNoFrame() {
    QmlScene scene;
    QVERIFY2(load(scene, 1000), qPrintable(scene.errors()));
    scene.find("page")->setProperty("connectionStatusName", "disconnected");
    QTest::qWait(5600);
    // Created after the wait, so frames from loading and from the bar's run are not counted.
    QSignalSpy frames(scene.window(), &QQuickWindow::frameSwapped);
    QTest::qWait(3000);
    QCOMPARE(frames.count(), 0);
    QCOMPARE(fakes_.alertChecks, 1);
  }

  // The bar stands still while the tab is hidden and finishes its run once shown again.
  void trafficBarPausesWhileHidden() {
    QmlScene scene;
    QVERIFY2(load(scene, 1000), qPrintable(scene.errors()));
    auto *page = scene.find("page");
    auto *bar = scene.find<QQuickItem>("account-traffic-progress");
    page->setProperty("animationsRunning", false);
    const double t = bar->property("t").toDouble();
    // The bar must be caught mid-run; at 1 the standstill check below would prove nothing.
    QVERIFY(t < 1);
    QTest::qWait(600);
    QCOMPARE(bar->property("t").toDouble(), t);
    page->setProperty("animationsRunning", true);
    QVERIFY(QTest::qWaitFor([&] { return bar->property("t").toDouble() > t; }, 2000));
  }
};

QTEST_MAIN(TestAccountScreen)
#include "test_account_screen.moc"
