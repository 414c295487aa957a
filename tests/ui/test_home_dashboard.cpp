/*
 * Runs the home page inside a small QML scene and checks it from outside: a test sets page
 * properties such as connectionState, lets the event loop run, then looks at paint counts, object
 * names and QML warnings. Each scene belongs to one test, while theme, locale and environment are
 * shared singletons that init() sets again before each test. The last slot does its work only on
 * request: environment variables make it write pictures or print a CPU figure.
 */
#include <QtTest>
#include <ctime>
#include <sys/times.h>
#include <unistd.h>

#include "l10n/localization_scope.h"
#include "screens/home/connection_motion.h"
#include "screens/home/home_dashboard_state.h"
#include "theme/theme_controller.h"
#include "theme/ui_environment.h"
#include "home_fakes.h"
#include "ui_test.h"
#include "widgets/painted_items.h"

using namespace velloran;
using namespace velloran::test;

namespace {
const QByteArray kScene = R"(
import QtQuick
import Velloran
Rectangle {
    color: Theme.tokens.canvas
    property alias home: page
    AnimatedMeshBackground { anchors.fill: parent }
    HomeDashboard { id: page; objectName: "page"; anchors.fill: parent; statusMessage: "No active subscription. Please buy a plan first." }
}
)";

// Walks the visual tree depth first, parent before children, and adds each painter it meets, the
// starting item included.
void collect(QQuickItem *item, std::vector<PaintCounted *> &out) {
  if (auto *p = qobject_cast<PaintCounted *>(item)) out.push_back(p);
  for (QQuickItem *child : item->childItems()) collect(child, out);
}
std::vector<PaintCounted *> painters(QQuickItem *root) {
  std::vector<PaintCounted *> out;
  collect(root, out);
  return out;
}
}  // namespace

class TestHomeDashboard : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { HomeNoticeSources::setDefaults(quietNoticeSources()); }
  void init() {
    UiEnvironment::instance().reset();
    ThemeController::instance().setMode("dark");
    ThemeController::instance().finishCrossFade();
    LocalizationScope::instance().setLocale("en");
  }

  // Idle animation turns layers by transforms: no painter repaints without an input change.
  void idleAnimationDoesNotRepaint_data() {
    // The numbers are values of connectionState; 2 (connected) and 4 (error) have no row here.
    QTest::addColumn<int>("state");
    QTest::newRow("disconnected") << 0;
    QTest::newRow("connecting") << 1;
    QTest::newRow("disconnecting") << 3;
  }
  void idleAnimationDoesNotRepaint() {
    QFETCH(int, state);
    QmlScene scene;
    QVERIFY2(scene.load(kScene), qPrintable(scene.errors()));
    auto *page = scene.find<QQuickItem>("page");
    page->setProperty("connectionState", state);
    // Lets the repaints caused by the state change itself finish, so the counts taken next are a
    // resting baseline.
    QTest::qWait(400);
    std::map<PaintCounted *, int> before;
    for (auto *p : painters(scene.window()->contentItem())) before[p] = p->paintCount();
    // Without a painter the comparison loop below would pass with nothing checked.
    QVERIFY(!before.empty());
    auto *background = scene.find<AmbientBackgroundItem>("velloran-ambient-gradient");
    QVERIFY(background);
    const int backgroundPaints = background->paintCount();
    QTest::qWait(3000);
    QCOMPARE(background->paintCount(), backgroundPaints);
    // The painters are collected afresh, so one created during the wait counts too: before[p] then
    // inserts 0, and the check fails if it has painted even once.
    for (auto *p : painters(scene.window()->contentItem()))
      QVERIFY2(p->paintCount() == before[p], qPrintable(p->metaObject()->className() + QString(" ") + p->objectName()));
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
  }

  void keysAndStates() {
    QmlScene scene;
    QVERIFY2(scene.load(kScene), qPrintable(scene.errors()));
    auto *page = scene.find<QQuickItem>("page");
    // connectionState is still untouched here, so the idle orbit belongs to the expected items; a
    // missing key is printed as the failure message.
    for (const char *key : {"home-connection-primary-action", "home-connection-surface", "home-connection-status",
                            "home-routing-segmented-control", "home-tun-switch", "home-node-picker-action",
                            "home-invite-action", "home-feature-card-row", "home-connection-idle-orbit",
                            "home-node-card-title", "home-node-card-badge"})
      QVERIFY2(scene.find(key), key);
    page->setProperty("connectionState", 1);
    QTRY_VERIFY(scene.find("home-connection-connecting-loader-rotation"));
    QTRY_VERIFY(!scene.find("home-connection-idle-orbit"));
    page->setProperty("connectionState", 4);
    QTRY_VERIFY(scene.find<QQuickItem>("home-connection-error")->isVisible());
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
  }

  // Pictures of every state, both themes and languages (VELLORAN_HOME_SHOTS=<dir>), and the
  // process CPU time over 10 s of the idle page (VELLORAN_HOME_CPU=1).
  void screenshots() {
    const QString dir = qEnvironmentVariable("VELLORAN_HOME_SHOTS");
    // With the variable unset or empty no picture is taken; if the CPU variable is unset as well,
    // the slot passes without loading a scene.
    if (!dir.isEmpty()) {
      QDir().mkpath(dir);
      QmlScene scene;
      QVERIFY2(scene.load(kScene, {1000, 1000}), qPrintable(scene.errors()));
      auto *page = scene.find<QQuickItem>("page");
      for (const QString mode : {"light", "dark"})
        for (const QString locale : {"en", "zh"})
          for (int state = 0; state < 5; ++state) {
            ThemeController::instance().setMode(mode);
            ThemeController::instance().finishCrossFade();
            LocalizationScope::instance().setLocale(locale);
            page->setProperty("connectionState", state);
            page->setProperty("isConnected", state == 2);
            // One page serves all 20 pictures (2 modes, 2 locales, 5 states), so states other than
            // 2 pass an empty QVariant to clear what state 2 left behind.
            page->setProperty("nodeName", state == 2 ? QVariant("Tokyo 01") : QVariant());
            page->setProperty("latencyMs", state == 2 ? QVariant(48) : QVariant());
            page->setProperty("inviteCashbackRate", 20);
            page->setProperty("connectionWarning", state == 2 ? QVariant("Pinned line unreachable, using another.") : QVariant());
            QTest::qWait(450);
            QVERIFY(scene.savePng(QString("%1/home-%2-%3-%4.png").arg(dir, mode, locale).arg(state)));
          }
    }
    if (qEnvironmentVariableIsSet("VELLORAN_HOME_CPU")) {
      QmlScene scene;
      QVERIFY2(scene.load(kScene), qPrintable(scene.errors()));
      QTest::qWait(500);
      tms a{}, b{};
      times(&a);
      QTest::qWait(10000);
      times(&b);
      const double ticks = double(sysconf(_SC_CLK_TCK));
      // times() counts in clock ticks, user and system time apart: at 100 ticks a second, 30 user
      // and 20 system ticks print 0.50 s. The figure is only logged; no limit is checked.
      qInfo("idle home page: %.2f s CPU over 10 s", ((b.tms_utime - a.tms_utime) + (b.tms_stime - a.tms_stime)) / ticks);
    }
  }
};

QTEST_MAIN(TestHomeDashboard)
#include "test_home_dashboard.moc"
