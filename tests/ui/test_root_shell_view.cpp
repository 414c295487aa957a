/*
 * Runs the root shell's QML over a RootShellState with fake services and checks that the two stay
 * in step: tab pages, the node picker, the logout signal and the picker's flight animation. The
 * state is driven by requests such as requestTab(), and spinUntil() waits until the view has
 * followed, since much of the work goes through coroutines and animations. The order is fixed:
 * prepare the fakes, create the state, expose it as "host", load the scene, call start(), and call
 * dispose() before the final check for warnings. The last test needs no QML and covers the
 * window's close handling.
 */
#include <QQmlContext>
#include <QSignalSpy>
#include <QtTest>

#include "coro_test.h"
#include "l10n/localization_scope.h"
#include "screens/account/account_screen_state.h"
#include "screens/home/home_dashboard_state.h"
#include "screens/shell/root_shell.h"
#include "theme/theme_controller.h"
#include "theme/ui_environment.h"
#include "home_fakes.h"
#include "shell_fakes.h"
#include "ui_test.h"
#include "utils/preference_store.h"

using namespace velloran;
using namespace velloran::test;

namespace {
// Shown, opaque and laid out (the dialog's body has its height once the window polished it).
bool visibleItem(const QmlScene &scene, const QString &name) {
  // Used as a waiting condition before clicks, so a missing item is simply false and can be asked
  // for again.
  auto *item = scene.find<QQuickItem>(name);
  return item && item->isVisible() && item->opacity() > 0.99 && item->height() > 200;
}

// The node row with that name, once the list has made it.
QQuickItem *findRow(const QmlScene &scene, const QString &name) {
  // Goes depth first through the visual children, starting at the window's content item so that
  // the picker over the page is included. It is a std::function because the lambda has to call
  // itself. Null means that the row does not exist yet, so the search can be repeated while
  // waiting.
  std::function<QQuickItem *(QQuickItem *)> walk = [&](QQuickItem *item) -> QQuickItem * {
    if (item->objectName().startsWith("node-") && item->property("name").toString() == name && item->isVisible())
      return item;
    for (QQuickItem *child : item->childItems())
      if (QQuickItem *hit = walk(child)) return hit;
    return nullptr;
  };
  return walk(scene.window()->contentItem());
}

const QByteArray kScene = R"(
import QtQuick
import Velloran
RootShell {
    shell: host.shell
}
)";
}  // namespace


class TestRootShellView : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The defaults are shared by the whole program, so the quiet sources are put in place before the
  // first shell is built.
  void initTestCase() { HomeNoticeSources::setDefaults(quietNoticeSources()); }

  void init() {
    UiEnvironment::instance().reset();
    // Without motion most waits end quickly. Only pickerHeroFlight() turns it back on, and this
    // line undoes that for the next test.
    UiEnvironment::instance().setReduceMotion(true);
    ThemeController::instance().setMode("dark");
    ThemeController::instance().finishCrossFade();
    LocalizationScope::instance().setLocale("en");
  }

  void loadsWithFiveSlotsBuiltOnFirstVisit() {
    MemoryPreferenceStore prefs;
    ScopedPreferenceStore scopedPrefs(prefs);
    RootShellDeps deps = quietDeps(prefs);
    // The shared pointers to the fakes are copied out here because deps is moved into the state
    // below. Through them the test can still change and read what the shell is using.
    auto subscriptions = deps.subscriptions;
    // The picker lists two nodes of its own source; the engine records what it connects to.
    auto engine = std::static_pointer_cast<IdleEngine>(deps.engine);
    deps.pickerSource.hasActiveSubscription = [](bool) -> QCoro::Task<bool> { co_return true; };
    deps.pickerSource.fetchNodes = [](bool) -> QCoro::Task<QList<ServerNode>> {
      // The name of a node comes from the part after the #, decoded, so the second one is found
      // later as "HK Central".
      co_return QList<ServerNode>{
          *ServerNode::fromTrojan("trojan://secret@127.0.0.1:1443#JP%20Tokyo"),
          *ServerNode::fromTrojan("trojan://secret@127.0.0.1:2443#HK%20Central")};
    };
    RootShellState state(std::move(deps));
    // The state and the host are declared before the scene, so they are destroyed after the QML
    // that binds to them. The context property must be set before load(), because kScene reads
    // host.shell while it is being created.
    ShellHost host;
    host.shell = &state;
    QmlScene scene;
    scene.engine().rootContext()->setContextProperty("host", &host);
    QVERIFY2(scene.load(kScene), qPrintable(scene.errors()));
    // Until start() has finished, the loader is shown in place of the scaffold.
    QVERIFY(scene.find("root-shell-loader")->property("visible").toBool());
    state.start();
    QVERIFY(spinUntil([&] { return !state.initialising(); }));
    QVERIFY(scene.find("root-shell-scaffold")->property("visible").toBool());
    for (int i = 0; i < 5; ++i) QVERIFY(scene.find("root-shell-slot-" + QString::number(i)));
    QVERIFY(scene.find("root-shell-page-0"));
    QVERIFY(!scene.find("root-shell-page-1"));  // built only once visited
    state.requestTab(1);
    QVERIFY(spinUntil([&] { return scene.find("root-shell-page-1") != nullptr; }));
    QVERIFY(!scene.find("root-shell-slot-0")->property("visible").toBool());
    QVERIFY(scene.find("root-shell-page-0"));  // kept while hidden
    QVERIFY(!scene.find("root-shell-slot-0")->property("animationsRunning").toBool());
    state.requestTab(4);
    // The number in the name rises with the visit: tab 4 is built anew each time, so the second
    // visit shows 2 and the first page is gone. Tab 0, in contrast, is kept while hidden.
    QVERIFY(spinUntil([&] { return scene.find("desktop-notices-1") != nullptr; }));
    state.requestTab(0);
    QVERIFY(spinUntil([&] { return state.selectedTab() == 0; }));
    state.requestTab(4);
    QVERIFY(spinUntil([&] { return scene.find("desktop-notices-2") != nullptr; }));
    QVERIFY(!scene.find("desktop-notices-1"));
    QVERIFY(spinUntil([&] { return state.selectedTab() == 4; }));
    // The picker overlay opens over the page and reports its close after the fade.
    state.requestTab(0);
    QVERIFY(spinUntil([&] { return state.selectedTab() == 0; }));
    QVERIFY(scene.find("home-dashboard"));
    state.requestNodePicker();
    QVERIFY(state.pickerOpen());
    QVERIFY(spinUntil([&] { return visibleItem(scene, "node-picker-sheet"); }));
    // An open picker stops the animations of the page beneath it, although that page is still the
    // selected tab.
    QVERIFY(!scene.find("root-shell-slot-0")->property("animationsRunning").toBool());
    clickAt(scene.window(), QPointF(985, 360));  // the barrier beside the dialog
    QVERIFY(spinUntil([&] { return !state.pickerOpen(); }));
    QVERIFY(engine->connected.isEmpty());  // dismissed: nothing chosen
    std::static_pointer_cast<QuietSubscriptions>(subscriptions)->active = true;
    QVERIFY(scene.find("root-shell-slot-0")->property("animationsRunning").toBool());
    // A row closes the picker first; the shell connects once the route has gone.
    state.requestNodePicker();
    // Waits for both the settled sheet and the row. The click position is computed from the row
    // afterwards, and it would be wrong if the layout were still to change.
    QVERIFY(spinUntil([&] { return visibleItem(scene, "node-picker-sheet") && findRow(scene, "HK Central"); }));
    auto *row = findRow(scene, "HK Central");
    const QPointF at = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
    clickAt(scene.window(), at);
    QVERIFY2(spinUntil([&] { return !state.pickerOpen() && !engine->connected.isEmpty(); }),
             qPrintable(scene.warnings().join('\n')));
    // The whole list is compared, so a second connection or one to the other node would fail here.
    QCOMPARE(engine->connected, QStringList{"HK Central"});
    QVERIFY(spinUntil([&] { return state.statusName() == QStringLiteral("connected"); }));
    // Called while the scene still exists, so warnings raised in QML by the shutdown are part of
    // the check that follows.
    state.dispose();
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
  }

  // Tab 3 is the Profile page over the shell's state; its logout reaches the shell's signal.
  void profileTab() {
    MemoryPreferenceStore prefs;
    ScopedPreferenceStore scopedPrefs(prefs);
    QStringList calls;
    AccountScreenDeps account;
    account.loadAccount = [](bool) -> QCoro::Task<AccountPageData> { co_return AccountPageData{}; };
    // Contains no co_return, so it is an ordinary function that throws during the call itself and
    // not when the task is awaited. The page has to cope with that without a QML warning.
    account.loadWallet = []() -> QCoro::Task<WalletOverview> { throw std::runtime_error("no wallet here"); };
    account.checkAlert = [](QObject *, qint64, qint64, qint64) { return false; };
    // Answers as if the main button had been pressed, so logout goes ahead without a dialog on
    // screen.
    account.confirm = [](ActionDialogOptions) -> QCoro::Task<std::optional<QString>> {
      co_return QStringLiteral("primary");
    };
    account.resetChatPreload = [&calls]() -> QCoro::Task<> {
      calls << "resetChat";
      co_return;
    };
    account.clearAuth = [&calls]() -> QCoro::Task<> {
      calls << "clearAuth";
      co_return;
    };
    AccountScreenDeps::setDefaults(account);
    RootShellState state(quietDeps(prefs));
    ShellHost host;
    host.shell = &state;
    QmlScene scene;
    scene.engine().rootContext()->setContextProperty("host", &host);
    QVERIFY2(scene.load(kScene), qPrintable(scene.errors()));
    state.start();
    QVERIFY(spinUntil([&] { return !state.initialising(); }));
    // The signal is declared in QML and has no C++ member to point to, so it is named through the
    // SIGNAL macro.
    QSignalSpy logout(scene.root(), SIGNAL(logout()));
    state.requestTab(3);
    QVERIFY(spinUntil([&] { return scene.find("account-screen") != nullptr && state.selectedTab() == 3; }));
    // The pointer stays in use across the tab changes below. That works because this page is kept
    // alive while hidden and only its isActive flag changes.
    auto *page = scene.find("account-screen");
    QCOMPARE(page->property("isActive").toBool(), true);
    QCOMPARE(page->property("connectionStatusName").toString(), state.statusName());
    QVERIFY(scene.find("root-shell-slot-3")->property("animationsRunning").toBool());
    state.requestTab(0);
    QVERIFY(spinUntil([&] { return !page->property("isActive").toBool(); }));
    QVERIFY(!scene.find("root-shell-slot-3")->property("animationsRunning").toBool());
    state.requestTab(3);
    QVERIFY(spinUntil([&] { return page->property("isActive").toBool(); }));
    clickItem(scene.find<QQuickItem>("account-header-logout-button"));
    QVERIFY(spinUntil([&] { return logout.count() == 1; }));
    // Compared right after the signal without further waiting, so both steps must be complete,
    // chat first, by the time the shell announces the logout.
    QCOMPARE(calls, (QStringList{"resetChat", "clearAuth"}));
    state.dispose();
    // The defaults hold lambdas that refer to the local list of calls, so they must be cleared
    // before this function returns.
    AccountScreenDeps::setDefaults(std::nullopt);
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
  }

  // The node card flies into the picker and back; both ends are hidden only while it flies and
  // get their own opacity (binding included) back afterwards.
  void pickerHeroFlight() {
    UiEnvironment::instance().setReduceMotion(false);
    MemoryPreferenceStore prefs;
    ScopedPreferenceStore scopedPrefs(prefs);
    RootShellDeps deps = quietDeps(prefs);
    deps.pickerSource.hasActiveSubscription = [](bool) -> QCoro::Task<bool> { co_return true; };
    deps.pickerSource.fetchNodes = [](bool) -> QCoro::Task<QList<ServerNode>> {
      co_return QList<ServerNode>{*ServerNode::fromTrojan("trojan://secret@127.0.0.1:1443#JP%20Tokyo")};
    };
    RootShellState state(std::move(deps));
    ShellHost host;
    host.shell = &state;
    QmlScene scene;
    scene.engine().rootContext()->setContextProperty("host", &host);
    QVERIFY2(scene.load(kScene), qPrintable(scene.errors()));
    state.start();
    QVERIFY(spinUntil([&] { return !state.initialising() && scene.find("home-node-picker-action"); }));
    auto *card = scene.find<QQuickItem>("home-node-picker-action");
    auto *flight = scene.find<QQuickItem>("home-node-picker-transition");
    QVERIFY(flight);
    QCOMPARE(card->opacity(), 1.0);

    // The picker can be requested only once the state allows it, which may come later than the end
    // of initialising.
    QVERIFY(spinUntil([&] { return state.canShowNodePicker(); }));
    state.requestNodePicker();
    QVERIFY(state.pickerOpen());
    QVERIFY2(spinUntil([&] { return flight->property("running").toBool(); }, 2000), qPrintable(scene.warnings().join('\n')));
    // While the flight runs, a moving copy stands in for both ends. The card and the sheet are
    // fully transparent, so the node is not seen twice.
    QCOMPARE(card->opacity(), 0.0);
    auto *sheet = scene.find<QQuickItem>("node-picker-sheet");
    QVERIFY(sheet);
    QCOMPARE(sheet->opacity(), 0.0);
    QVERIFY(scene.find("home-node-card-flight-background-icon-motion"));
    QVERIFY(spinUntil([&] { return !flight->property("running").toBool(); }, 2000));
    // Read as soon as the flight stops, so both ends must be restored in the same step and not by
    // a later fade.
    QCOMPARE(card->opacity(), 1.0);
    QCOMPARE(sheet->opacity(), 1.0);

    // Back: the barrier closes the route; the box flies home and the route ends after it.
    clickAt(scene.window(), QPointF(985, 360));
    QVERIFY2(spinUntil([&] { return flight->property("running").toBool(); }, 2000),
             qPrintable(QString::number(state.pickerOpen()) + scene.warnings().join('\n')));
    QCOMPARE(flight->property("back").toBool(), true);
    // The route outlives the click: the state reports the picker as open while the box flies back,
    // and closes it only when the exit is over.
    QVERIFY(state.pickerOpen());  // until the exit has ended
    QVERIFY(spinUntil([&] { return !state.pickerOpen(); }, 3000));
    QVERIFY(spinUntil([&] { return !flight->property("running").toBool(); }, 2000));
    QCOMPARE(card->opacity(), 1.0);
    state.dispose();
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
  }

  // With close prevention on, the window's close request hides it instead of closing it.
  void windowCloseHidesTheWindow() {
    auto window = std::make_shared<QWindowShellWindow>();
    QWindow real;
    window->attach(&real);
    real.show();
    int heard = 0;
    // The listener does the hiding itself. The window only refuses the close and tells the
    // listener about it.
    window->setCloseListener([&] { ++heard; window->hide(); });
    window->setPreventClose(true);
    // QWindow::close() returns false when the close was refused, so the result and the hidden
    // window together show that it was not really closed.
    QVERIFY(!real.close());
    QCOMPARE(heard, 1);
    QVERIFY(!real.isVisible());
    window->setPreventClose(false);
    real.show();
    QVERIFY(real.close());
    // Still one: with prevention off the close goes through and the listener is not asked.
    QCOMPARE(heard, 1);
  }
};

QTEST_MAIN(TestRootShellView)
#include "test_root_shell_view.moc"
