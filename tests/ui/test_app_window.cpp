/*
 * Checks where the main window is placed, how it is turned into a normal window, and how the usage
 * reminder looks and closes. The placement tests feed hand-made display layouts to
 * centredWindowPosition, so they don't depend on the monitors present; applyMainWindowOptions gets
 * the same kind of layout together with a real window. The reminder test runs AlertService over an
 * in-memory store and a manual clock, finds the dialog by object name and taps outside it.
 */
#include <QQuickWindow>
#include <QtTest>

#include "coro_test.h"
#include "services/desktop/alert_service.h"
#include "theme/theme_controller.h"
#include "ui/main_window.h"
#include "ui_test.h"
#include "utils/clock.h"
#include "utils/preference_store.h"

using namespace velloran;

namespace {

// With knowsPosition false the position stays unset and at is ignored; without visible only the
// full size is known.
DisplayInfo display(QPointF at, QSizeF size, std::optional<QSizeF> visible = std::nullopt,
                    bool knowsPosition = true) {
  DisplayInfo info;
  info.size = size;
  if (knowsPosition) info.visiblePosition = at;
  info.visibleSize = visible;
  return info;
}

}  // namespace

class TestAppWindow : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void centring_data() {
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<QPointF>("expected");
    // Primary 1440 × 900 with a 25 px menu bar; a second display to its right, 1920 × 1080
    // with a 30 px bar.
    QTest::newRow("pointer on the primary") << QPointF(100, 100) << QPointF(220, 102.5);
    // Second display: x = 1440 + (1920 - 1000) / 2 = 1900 and y = 30 + (1050 - 720) / 2 = 195. The
    // centring uses the visible height of 1050, not the full 1080.
    QTest::newRow("pointer on the second") << QPointF(2000, 500) << QPointF(1440 + 460, 30 + 165);
    // No display contains this point, so the primary is used: x = (1440 - 1000) / 2 = 220 and y =
    // 25 + (875 - 720) / 2 = 102.5.
    QTest::newRow("pointer outside every display") << QPointF(-50, 5000) << QPointF(220, 102.5);
    // The display rectangle runs from its visible position with the full size: its right
    // edge belongs to the next display.
    QTest::newRow("on the shared edge") << QPointF(1440, 40) << QPointF(1440 + 460, 30 + 165);
  }
  void centring() {
    QFETCH(QPointF, pointer);
    QFETCH(QPointF, expected);
    DisplayLayout layout;
    layout.primary = display({0, 25}, {1440, 900}, QSizeF(1440, 875));
    layout.displays = {layout.primary, display({1440, 30}, {1920, 1080}, QSizeF(1920, 1050))};
    layout.pointer = pointer;
    QCOMPARE(centredWindowPosition(layout, {1000, 720}), expected);
  }

  // With neither position nor visible size, the origin and the full size stand in: (1280 - 1000) /
  // 2 = 140 and (800 - 720) / 2 = 40.
  void centringWithoutVisibleArea() {
    DisplayLayout layout;
    layout.primary = display({}, {1280, 800}, std::nullopt, false);
    layout.displays = {layout.primary};
    layout.pointer = {10, 10};
    QCOMPARE(centredWindowPosition(layout, {1000, 720}), QPointF(140, 40));
  }

  void optionsMakeANormalWindow_data() {
    QTest::addColumn<int>("state");
    QTest::newRow("maximised") << int(Qt::WindowMaximized);
    QTest::newRow("full screen") << int(Qt::WindowFullScreen);
    QTest::newRow("minimised") << int(Qt::WindowMinimized);
  }
  void optionsMakeANormalWindow() {
    QFETCH(int, state);
    QQuickWindow window;
    window.resize(400, 300);
    window.setWindowStates(Qt::WindowStates(state));
    window.show();
    DisplayLayout layout;
    layout.primary = display({0, 0}, {1600, 1000});
    layout.displays = {layout.primary};
    layout.pointer = {5, 5};
    applyMainWindowOptions(&window, layout);
    QCOMPARE(window.windowStates(), Qt::WindowStates(Qt::WindowNoState));
    QCOMPARE(window.size(), QSize(1000, 720));
    // (1600 - 1000) / 2 = 300 and (1000 - 720) / 2 = 140: the position follows from the new size,
    // not from the earlier 400 × 300.
    QCOMPARE(window.position(), QPoint(300, 140));
    QCOMPARE(window.minimumSize(), QSize(800, 600));
    QCOMPARE(window.color(), QColor(Qt::transparent));
    QCOMPARE(window.title(), QStringLiteral("Velloran"));
    QVERIFY(window.flags() & Qt::FramelessWindowHint);
  }

  void reminderDialog_data() {
    QTest::addColumn<bool>("darkTheme");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
  }
  // The reminder is the toolkit's plain dialog in fixed colours, and a tap outside closes it.
  void reminderDialog() {
    QFETCH(bool, darkTheme);
    test::QmlScene scene;
    QVERIFY2(scene.load(QByteArray("import QtQuick\nimport Velloran\n"
                                   "Rectangle { color: Theme.tokens.canvas; Item { objectName: \"page\"; anchors.fill: parent } }"),
                        {800, 600}),
             qPrintable(scene.errors()));
    ThemeController::instance().setDark(darkTheme);
    ThemeController::instance().finishCrossFade();
    auto *page = scene.find<QQuickItem>(QStringLiteral("page"));
    QVERIFY(page);

    MemoryPreferenceStore store;
    ManualClock clock;
    AlertService alerts(&store, &clock);
    // Expiry is put 30 days ahead, in seconds, and both traffic figures are 100, so the reminder
    // raised is the one for used-up traffic.
    QVERIFY(alerts.checkAndShowAlert(static_cast<QObject *>(page), clock.nowMs() / 1000 + 30 * 86400, 100, 100));
    QObject *dialog = nullptr;
    // The lookup is repeated on each pass and the opened flag is awaited too, since finding the
    // dialog does not yet mean that it is open.
    QVERIFY(test::spinUntil([&] { return (dialog = scene.find(QStringLiteral("usage-alert-dialog"))) &&
                                         dialog->property("opened").toBool(); }));
    // The expected colours are the same for both rows, which is what shows that the theme has no
    // say in them.
    QCOMPARE(scene.find(QStringLiteral("usage-alert-background"))->property("color").value<QColor>(), QColor(0xFF181817));
    QCOMPARE(scene.find(QStringLiteral("usage-alert-background"))->property("radius").toDouble(), 16.0);
    auto *title = scene.find(QStringLiteral("usage-alert-title"));
    QCOMPARE(title->property("text").toString(), QStringLiteral("流量已用尽"));
    QCOMPARE(title->property("color").value<QColor>(), QColor(0xFFF1EFE7));
    QCOMPARE(scene.find(QStringLiteral("usage-alert-message"))->property("color").value<QColor>(), QColor(0xFFAAA79C));
    QVERIFY(scene.savePng(QStringLiteral("usage_alert_%1.png").arg(darkTheme ? "dark" : "light")));

    // QPointer turns null when the object is destroyed, so this waits for the dialog to be deleted
    // and not just hidden.
    QPointer<QObject> alive(dialog);
    test::clickAt(scene.window(), QPointF(10, 10));
    QVERIFY(test::spinUntil([&] { return alive.isNull(); }));
  }
};

QTEST_MAIN(TestAppWindow)
#include "test_app_window.moc"
