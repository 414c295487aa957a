// The shell's still layer, where it exists: under an X server with Mesa's GL (the software
// renderer draws the shell directly). While the Home page shows, the scaffold is one opaque
// texture and the connect button moves above it; the picture is the shell's own.
#include <QQmlContext>
#include <QtTest>

#include "coro_test.h"
#include "l10n/localization_scope.h"
#include "screens/home/connection_motion.h"
#include "screens/shell/root_shell.h"
#include "theme/theme_controller.h"
#include "theme/ui_environment.h"
#include "ui/main_window.h"
#include "home_fakes.h"
#include "shell_fakes.h"
#include "ui_test.h"
#include "utils/preference_store.h"

using namespace velloran;
using namespace velloran::test;

namespace {
const QByteArray kScene = R"(
import QtQuick
import Velloran
RootShell {
    shell: host.shell
}
)";

QPointF sceneOrigin(QQuickItem *item) { return item->mapToScene(QPointF(0, 0)); }

bool under(QQuickItem *item, QQuickItem *ancestor) {
  for (QQuickItem *i = item; i; i = i->parentItem())
    if (i == ancestor) return true;
  return false;
}

#define SHOW_OR_SKIP(shell)                                                        \
  do {                                                                             \
    QVERIFY2((shell).show(), qPrintable((shell).scene.errors()));                  \
    if ((shell).software()) QSKIP("the software renderer has no still layer");     \
  } while (false)

// The window with the button's clocks held at one instant.
QImage still(QmlScene &scene) {
  QTest::qWait(300);  // the gates settle first: a gate that opens starts its clock again
  const auto motions = scene.find("home-dashboard")->findChildren<ConnectionButtonMotion *>();
  if (motions.isEmpty()) qWarning("no button motion to hold");
  for (auto *motion : motions) {
    motion->setClockRunning(false);
    motion->motionAnimation()->setCurrentTime(3000);
    motion->effectAnimation()->setCurrentTime(1000);
  }
  QTest::qWait(200);
  return scene.window()->grabWindow().convertToFormat(QImage::Format_ARGB32);
}
}  // namespace


namespace {
// The signed-in shell in a window, on its home page.
struct ShownShell {
  MemoryPreferenceStore prefs;
  ScopedPreferenceStore scopedPrefs{prefs};
  RootShellState state{quietDeps(prefs)};
  ShellHost host;
  QmlScene scene;

  bool show() {
    host.shell = &state;
    scene.engine().rootContext()->setContextProperty("host", &host);
    if (!scene.load(kScene)) return false;
    state.start();
    return spinUntil([&] { return !state.initialising() && scene.find("home-connection-primary-action"); });
  }
  bool software() const {
    return scene.window()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
  }
  ~ShownShell() { state.dispose(); }
};
}  // namespace

class GpuStillLayer : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    prepareWindowSurfaces();
    HomeNoticeSources::setDefaults(quietNoticeSources());
  }

  void init() {
    UiEnvironment::instance().reset();
    LocalizationScope::instance().setLocale("en");
  }

  void layerFollowsTheHomeTab() {
    ThemeController::instance().setMode("dark");
    ThemeController::instance().finishCrossFade();
    ShownShell shell;
    SHOW_OR_SKIP(shell);
    QmlScene &scene = shell.scene;
    RootShellState &state = shell.state;
    auto *scaffold = scene.find<QQuickItem>("root-shell-scaffold");
    auto *motionLayer = scene.find<QQuickItem>("root-shell-motion-layer");
    auto *place = scene.find<QQuickItem>("home-connection-action-place");
    auto *button = scene.find<QQuickItem>("home-connection-primary-action");
    QVERIFY(scaffold && motionLayer && place && button);

    // Home: the scaffold is one layer, the button moves above it, over its place.
    QVERIFY(scaffold->property("layer").value<QObject *>()->property("enabled").toBool());
    QVERIFY(under(button, motionLayer));
    QVERIFY(!under(button, scaffold));
    QVERIFY(spinUntil([&] { return sceneOrigin(button->parentItem()->parentItem()) == sceneOrigin(place); }));
    QVERIFY(button->isVisible());

    // It follows its place when the page scrolls (the page is made taller than the window).
    auto *flick = scene.find<QQuickItem>("home-scroll");
    const QPointF unscrolled = sceneOrigin(place);
    flick->setProperty("contentHeight", 2000);
    flick->setProperty("contentY", 37);
    QCOMPARE(sceneOrigin(place), unscrolled - QPointF(0, 37));
    QVERIFY(spinUntil([&] { return sceneOrigin(button->parentItem()->parentItem()) == sceneOrigin(place); }));
    flick->setProperty("contentY", 0);
    QVERIFY(spinUntil([&] { return sceneOrigin(button->parentItem()->parentItem()) == unscrolled; }));

    // Its click still reaches the page.
    QSignalSpy toggles(scene.find("home-dashboard"), SIGNAL(toggleConnection()));
    clickAt(scene.window(), button->mapToScene(QPointF(button->width() / 2, button->height() / 2)));
    QCOMPARE(toggles.size(), 1);

    // Tab reaches it in its place's turn, and goes on from there.
    QQuickItem *before = place->nextItemInFocusChain(false);
    QQuickItem *after = place->nextItemInFocusChain(true);
    QVERIFY(before && after && before != button && after != button);
    before->forceActiveFocus(Qt::TabFocusReason);
    sendKey(scene.window(), Qt::Key_Tab);
    QVERIFY(button->hasActiveFocus());
    sendKey(scene.window(), Qt::Key_Tab);
    QVERIFY(after->hasActiveFocus());
    sendKey(scene.window(), Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(button->hasActiveFocus());
    sendKey(scene.window(), Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(before->hasActiveFocus());

    // Another tab: no layer, and the button goes back to its place (hidden with its page).
    state.requestTab(1);
    QVERIFY(spinUntil([&] { return !scaffold->property("layer").value<QObject *>()->property("enabled").toBool(); }));
    QVERIFY(under(button, place));
    QVERIFY(!button->isVisible());
    state.requestTab(0);
    QVERIFY(spinUntil([&] { return under(button, motionLayer) && button->isVisible(); }));
  }

  // The same picture with the layer as without it: identical but for the anti-aliased edges
  // of text that the layer now draws into its texture (the status title: panels were already
  // layered), and opaque everywhere (the texture is drawn without blending).
  void samePicture_data() {
    QTest::addColumn<QString>("theme");
    QTest::newRow("light") << "light";
    QTest::newRow("dark") << "dark";
  }
  void samePicture() {
    QFETCH(QString, theme);
    ThemeController::instance().setMode(theme);
    ThemeController::instance().finishCrossFade();
    ShownShell shell;
    SHOW_OR_SKIP(shell);
    QmlScene &scene = shell.scene;
    QTest::qWait(1500);
    const QImage layered = still(scene);
    scene.root()->setProperty("stillLayerAllowed", false);
    const QImage direct = still(scene);
    QCOMPARE(layered.size(), direct.size());

    auto *status = scene.find<QQuickItem>("home-connection-status");
    const QRect text = status->mapRectToScene(status->boundingRect()).toAlignedRect();
    int differing = 0;
    for (int y = 0; y < layered.height(); ++y) {
      for (int x = 0; x < layered.width(); ++x) {
        const QRgb a = layered.pixel(x, y), b = direct.pixel(x, y);
        QCOMPARE(qAlpha(a), 255);
        if (a == b) continue;
        const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        // Elsewhere at most one level (a panel's layer inside the shell's).
        if (!text.contains(x, y)) QVERIFY2(d <= 1, qPrintable(QStringLiteral("%1,%2 by %3").arg(x).arg(y).arg(d)));
        ++differing;
      }
    }
    QVERIFY2(differing < 3000, qPrintable(QString::number(differing)));
  }
};

QTEST_MAIN(GpuStillLayer)
#include "gpu_still_layer.moc"
