#include <QtTest>

#include "l10n/localization_scope.h"
#include "screens/home/connection_motion.h"
#include "screens/home/home_dashboard_state.h"
#include "theme/motion_gate.h"
#include "theme/theme_controller.h"
#include "theme/ui_environment.h"
#include "home_fakes.h"
#include "ui_test.h"
#include "widgets/dialog_presenter.h"

using namespace velloran;
using namespace velloran::test;

namespace {

const QByteArray kGates = R"(
import QtQuick
import Velloran
Item {
    Item {
        objectName: "page"
        Item { objectName: "inner" }
    }
    Item {
        objectName: "sheet"
        Item { objectName: "inSheet" }
    }
    Item { objectName: "dialog" }
}
)";

// The home page over the shell's background, with a spinner that is hidden (as the shell's
// start-up spinner is once it has started) and a dialog host over both.
const QByteArray kHome = R"(
import QtQuick
import Velloran
Item {
    Item {
        id: backdrop
        anchors.fill: parent
        AnimatedMeshBackground { anchors.fill: parent }
        HomeDashboard { objectName: "page"; anchors.fill: parent }
        VelloranLoader { objectName: "spinner"; visible: false }
    }
    VelloranDialogHost { backdrop: backdrop }
}
)";

bool gateOf(const QmlScene &scene, const QString &name) {
  auto *gate = qobject_cast<MotionGate *>(qmlAttachedPropertiesObject<MotionGate>(scene.find(name), true));
  return gate && gate->running();
}
void setCover(const QmlScene &scene, const QString &name, bool on) {
  qobject_cast<MotionGate *>(qmlAttachedPropertiesObject<MotionGate>(scene.find(name), true))->setCover(on);
}

// Frames the window swaps over a while, once whatever was under way has ended.
int framesOver(QQuickWindow *window, int ms) {
  QTest::qWait(600);
  std::atomic<int> frames{0};
  auto counter = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; },
                                  Qt::DirectConnection);
  QTest::qWait(ms);
  QObject::disconnect(counter);
  return frames;
}

}  // namespace

class TestMotionGate : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { HomeNoticeSources::setDefaults(quietNoticeSources()); }
  void init() {
    UiEnvironment::instance().reset();
    ThemeController::instance().setMode("dark");
    ThemeController::instance().finishCrossFade();
    LocalizationScope::instance().setLocale("en");
  }

  // Clocks run only while the item is seen: visible itself and through its ancestors, in a
  // window that is shown and not minimised.
  void followsVisibilityAndWindow() {
    QmlScene scene;
    QVERIFY2(scene.load(kGates), qPrintable(scene.errors()));
    QVERIFY(gateOf(scene, "inner"));
    scene.find<QQuickItem>("inner")->setVisible(false);
    QVERIFY(!gateOf(scene, "inner"));
    scene.find<QQuickItem>("inner")->setVisible(true);
    scene.find<QQuickItem>("page")->setVisible(false);
    QVERIFY(!gateOf(scene, "inner"));
    scene.find<QQuickItem>("page")->setVisible(true);
    QVERIFY(gateOf(scene, "inner"));

    scene.window()->showMinimized();
    QTRY_VERIFY(!gateOf(scene, "inner"));
    scene.window()->showNormal();
    QTRY_VERIFY(gateOf(scene, "inner"));
    scene.window()->hide();
    QVERIFY(!gateOf(scene, "inner"));
    scene.window()->show();
    QVERIFY(gateOf(scene, "inner"));

    // An item outside any window draws nothing.
    scene.find<QQuickItem>("inner")->setParentItem(nullptr);
    QVERIFY(!gateOf(scene, "inner"));
  }

  // A cover stops what the window shows outside it; the newest cover counts, and a cover
  // stops covering once hidden or switched off.
  void coversStopWhatLiesBeneath() {
    QmlScene scene;
    QVERIFY2(scene.load(kGates), qPrintable(scene.errors()));
    setCover(scene, "sheet", true);
    QVERIFY(!gateOf(scene, "inner"));
    QVERIFY(gateOf(scene, "sheet"));
    QVERIFY(gateOf(scene, "inSheet"));
    setCover(scene, "dialog", true);
    QVERIFY(!gateOf(scene, "inSheet"));
    QVERIFY(gateOf(scene, "dialog"));
    scene.find<QQuickItem>("dialog")->setVisible(false);
    QVERIFY(gateOf(scene, "inSheet"));
    QVERIFY(!gateOf(scene, "inner"));
    setCover(scene, "sheet", false);
    QVERIFY(gateOf(scene, "inner"));
    // A cover in another window covers nothing here.
    QmlScene other;
    QVERIFY2(other.load(kGates), qPrintable(other.errors()));
    setCover(other, "sheet", true);
    QVERIFY(gateOf(scene, "inner"));
    QVERIFY(!gateOf(other, "inner"));
  }

  // The window draws only what changes: a hidden spinner, a hidden connect button, a
  // minimised window and a page under a dialog draw no frames; the idle button does.
  void framesOnlyForChange_data() {
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("framesDue");
    QTest::newRow("idle button shown") << "shown" << true;
    QTest::newRow("connected") << "connected" << false;
    QTest::newRow("button hidden") << "hidden" << false;
    QTest::newRow("window minimised") << "minimised" << false;
    QTest::newRow("dialog over the page") << "dialog" << false;
    QTest::newRow("reduced motion") << "reduced" << false;
  }
  void framesOnlyForChange() {
    QFETCH(QString, situation);
    QFETCH(bool, framesDue);
    QmlScene scene;
    QVERIFY2(scene.load(kHome), qPrintable(scene.errors()));
    auto *page = scene.find<QQuickItem>("page");
    if (situation == "connected") {
      page->setProperty("connectionState", 2);
      page->setProperty("isConnected", true);
    }
    if (situation == "hidden") scene.find<QQuickItem>("home-connection-surface")->setVisible(false);
    if (situation == "minimised") scene.window()->showMinimized();
    if (situation == "reduced") UiEnvironment::instance().setReduceMotion(true);
    std::optional<QCoro::Task<std::optional<QString>>> answer;
    if (situation == "dialog") {
      answer = DialogPresenter::instance().showActionDialog(
          {"warning", "Sign out", "Sign out of this device?", "Sign out", "Cancel", VelloranActionTone::Primary, {}});
      QTRY_VERIFY(scene.find("velloran-action-dialog-primary"));
    }
    auto *motion = page->findChild<ConnectionButtonMotion *>();
    QVERIFY(motion);
    // The connected glow runs once; after it, nothing moves.
    if (!framesDue) QTRY_VERIFY_WITH_TIMEOUT(!motion->motionRunning(), 3000);
    if (framesDue) {
      const int frames = framesOver(scene.window(), 500);
      QVERIFY(motion->motionRunning());
      QVERIFY2(frames > 5, qPrintable(QString::number(frames)));
    } else if (answer) {
      // The dialog's own opening draws frames, and on a loaded machine they can run late; once
      // it has settled the page beneath draws nothing (a page that kept moving never gets here).
      QTRY_COMPARE_WITH_TIMEOUT(framesOver(scene.window(), 500), 0, 6000);
    } else {
      QCOMPARE(framesOver(scene.window(), 500), 0);
    }
    if (answer) {
      DialogPresenter::instance().dismissTop();
      QTRY_COMPARE(DialogPresenter::instance().rowCount(), 0);
      QVERIFY(motion->motionRunning());  // the page moves again once the dialog has gone
    }
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
  }
};

QTEST_MAIN(TestMotionGate)
#include "test_motion_gate.moc"
