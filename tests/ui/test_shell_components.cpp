/*
 * Drives the shell's QML controls in a window and checks geometry, colours, text and signals from
 * C++. Each test loads its own scene, finds items by objectName, changes properties or sends
 * clicks, and reads the result back from the QML objects. Theme, locale, motion, dialogs, links,
 * updates and navigation sit in process-wide singletons, so state left by one test can reach the
 * next: init() restores the display settings, and tests that install a link opener or an update
 * checker clear it at the end. Asynchronous results are awaited with spinUntil or QTRY_VERIFY
 * before they are compared.
 */
#include <QFile>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <map>
#include <QtTest>

#include "coro_test.h"
#include "l10n/localization_scope.h"
#include "services/desktop/app_update.h"
#include "services/desktop/external_links.h"
#include "theme/theme_controller.h"
#include "theme/ui_environment.h"
#include "ui_test.h"
#include "widgets/dialog_presenter.h"
#include "widgets/navigator.h"
#include "widgets/service_presenters.h"
#include "widgets/shell_controls.h"

using namespace velloran;
using namespace velloran::test;

namespace {
// The aliases let a test reach a control through root()->property(). lastTab starts at -1 because
// 0 is a real tab, so a click that reports nothing cannot pass for a click on the first item. The
// column starts at x 240, clear of the 224-wide sidebar. The dialog host gives the update dialogs
// a place to appear.
const QByteArray kScene = R"(
import QtQuick
import Velloran
Rectangle {
    id: page
    color: Theme.tokens.canvas
    property int lastTab: -1
    property int dismissals: 0
    property alias nav: nav
    property alias steps: steps
    property alias surface: surface
    property alias loader: loader
    property alias emergency: emergency
    DesktopNav {
        id: nav
        height: parent.height
        selectedIndex: 0
        onSelect: function (tab) { page.lastTab = tab }
    }
    Column {
        x: 240
        width: 700
        spacing: 8
        VelloranFeedbackBanner { objectName: "plain-banner"; width: 400; message: "Saved"; title: "   " }
        VelloranStepIndicator { id: steps; width: 400; compact: true; steps: ["Plan", "Pay", "Done"]; currentStep: 1 }
        VelloranSurface { id: surface; width: 200; height: 50 }
        VelloranLoader { id: loader; size: 40 }
        EmergencyBanner { id: emergency; width: 400; dismissible: true; onDismissed: page.dismissals++ }
        DesktopWindowCloseButton { objectName: "close-button" }
    }
    VelloranMainPageFrame {
        objectName: "frame"
        width: parent.width
        height: 10
        y: parent.height - 10
        Item { objectName: "frame-child" }
    }
    VelloranDialogHost { backdrop: page }
    AppSnackBarHost {}
}
)";

// Visual children, depth first (delegates are not QObject children of their view).
void collect(QQuickItem *under, const QString &name, QList<QQuickItem *> &out) {
  // A match is appended before its own descendants are searched, and the search goes on below it,
  // so nested items of the same name are found too. The starting item itself is not tested.
  for (auto *child : under->childItems()) {
    if (child->objectName() == name) out << child;
    collect(child, name, out);
  }
}
// Hidden matches are returned as well, since visibility is not consulted. A caller that wants what
// the user sees has to filter with isVisible(), as the notice dot test does.
QList<QQuickItem *> itemsNamed(QQuickItem *under, const QString &name) {
  QList<QQuickItem *> out;
  collect(under, name, out);
  return out;
}
// First match in visual order, or null after a warning, because value(0) on an empty list yields a
// null pointer. Meant for names that repeat in the scene, where the search has to start at one
// control.
QQuickItem *under(QQuickItem *root, const QString &name) {
  const auto all = itemsNamed(root, name);
  if (all.isEmpty()) qWarning("no item %s", qPrintable(name));
  return all.value(0);
}

// Looks the name up in the whole scene instead of beneath one item. The warning puts a missing
// name in the log before the caller uses the null pointer.
QQuickItem *item(QmlScene &scene, const QString &name) {
  auto *found = scene.find<QQuickItem>(name);
  if (!found) qWarning("no item %s", qPrintable(name));
  return found;
}
}  // namespace

class TestShellComponents : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test calls this before each test function and each data row. The dark theme is needed
  // because colours are compared with WebThemeTokens::dark(), and finishing the cross-fade keeps
  // them from being read halfway between two themes. Reduced motion lets the loader test expect
  // its end state at once.
  void init() {
    UiEnvironment::instance().reset();
    UiEnvironment::instance().setReduceMotion(true);
    ThemeController::instance().setMode("dark");
    ThemeController::instance().finishCrossFade();
    LocalizationScope::instance().setLocale("en");
  }

  // Positions count from 0 at the top. The last two rows are crossed: the fourth item on screen
  // reports tab 4 and the fifth reports tab 3, so a tab number cannot be taken from the display
  // order.
  void sidebarMapsPositionsToTabs_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("tab");
    QTest::newRow("1st") << 0 << 0;
    QTest::newRow("2nd") << 1 << 1;
    QTest::newRow("3rd") << 2 << 2;
    QTest::newRow("4th, Announcement") << 3 << 4;
    QTest::newRow("5th, Profile") << 4 << 3;
  }
  void sidebarMapsPositionsToTabs() {
    QFETCH(int, position);
    QFETCH(int, tab);
    QmlScene scene;
    QVERIFY2(scene.load(kScene), qPrintable(scene.errors()));
    // Items in their on-screen order, top to bottom.
    QList<QQuickItem *> items;
    // The object names carry tab numbers, not positions, so the list starts in tab order. Sorting
    // by scene y turns it into screen order, which is 0, 1, 2, 4, 3.
    for (int t = 0; t < 5; ++t) items << item(scene, "desktop-nav-item-" + QString::number(t));
    std::sort(items.begin(), items.end(), [](QQuickItem *a, QQuickItem *b) {
      return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
    });
    clickItem(items[position]);
    QCOMPARE(scene.root()->property("lastTab").toInt(), tab);
    QCOMPARE(scene.find("desktop-nav")->property("selectedIndex").toInt(), 0);  // the shell decides
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
  }

  void sidebarLabelsDotAndVersion() {
    QmlScene scene;
    QVERIFY(scene.load(kScene));
    auto *nav = scene.find("desktop-nav");
    QCOMPARE(item(scene, "desktop-nav")->width(), 224.0);
    QCOMPARE(scene.find("desktop-nav-item-4")->property("label").toString(), QStringLiteral("Announcement"));
    // The scene is already loaded, so this shows that labels follow a locale change in place.
    LocalizationScope::instance().setLocale("zh");
    QCOMPARE(scene.find("desktop-nav-item-3")->property("label").toString(), QString::fromUtf8("我的"));
    // The dot sits on Profile only, whichever item is selected; its outline follows selection.
    nav->setProperty("showNoticeDot", true);
    int dots = 0;
    QQuickItem *dot = nullptr;
    // Dot objects may exist without being shown, so finding one proves nothing; the visible ones
    // are counted.
    for (auto *o : itemsNamed(scene.root(), "desktop-nav-notice-dot"))
      if (o->isVisible()) {
        ++dots;
        dot = o;
      }
    QCOMPARE(dots, 1);
    QVERIFY(scene.find<QQuickItem>("desktop-nav-item-3")->isAncestorOf(dot));
    const auto tokens = WebThemeTokens::dark();
    // border is a grouped QML property, reached from C++ as a QObject whose color is then read.
    // Item 0 is selected here, so the dot on Profile has the surface colour as its outline;
    // selecting index 3 below turns it to accent.
    QCOMPARE(dot->property("border").value<QObject *>()->property("color").value<QColor>(), tokens.surface());
    nav->setProperty("selectedIndex", 3);
    QCOMPARE(dot->property("border").value<QObject *>()->property("color").value<QColor>(), tokens.accent());
    // This test supplies no version, and the label is expected to show dashes in its place.
    QCOMPARE(scene.find("desktop-nav-version")->property("text").toString(), QStringLiteral("VELLORAN V--"));
  }

  void bannerAndStepsAndFrame() {
    QmlScene scene;
    QVERIFY(scene.load(kScene));
    // A title of spaces is absent; no action and no close button without a dismissal.
    auto *banner = item(scene, "plain-banner");
    QVERIFY(!under(banner, "velloran-feedback-banner-title")->isVisible());
    QVERIFY(!under(banner, "velloran-feedback-banner-close")->isVisible());
    QVERIFY(!under(banner, "velloran-feedback-banner-action")->property("active").toBool());

    // Compact: 20-wide circles, lines with 8 margins; the line after a completed step is accent.
    auto *steps = scene.root()->property("steps").value<QQuickItem *>();
    auto *c0 = under(steps, "velloran-step-circle-0");
    auto *c1 = under(steps, "velloran-step-circle-1");
    auto *l0 = under(steps, "velloran-step-line-0");
    auto *l1 = under(steps, "velloran-step-line-1");
    QCOMPARE(c0->width(), 20.0);
    // Edges are mapped into the indicator's coordinates so that parts with different parents can
    // be compared. The line starts 8 after the right edge of label 0 and ends 8 before circle 1.
    const double labelRight = under(steps, "velloran-step-label-0")->mapToItem(steps, {0, 0}).x() +
                              under(steps, "velloran-step-label-0")->width();
    QCOMPARE(l0->mapToItem(steps, {0, 0}).x() - labelRight, 8.0);
    QCOMPARE(c1->mapToItem(steps, {0, 0}).x() - (l0->mapToItem(steps, {0, 0}).x() + l0->width()), 8.0);
    const auto tokens = WebThemeTokens::dark();
    // currentStep is 1, so step 0 is complete and the line after it is accent, while the line
    // after the current step keeps the border colour.
    QCOMPARE(l0->property("color").value<QColor>(), tokens.accent());
    QCOMPARE(l1->property("color").value<QColor>(), tokens.border());
    // An index past the end is accepted: with 9 and three steps, step 1 counts as complete and its
    // line turns accent.
    steps->setProperty("currentStep", 9);
    QCOMPARE(l1->property("color").value<QColor>(), tokens.accent());
    // An empty list has to remove the circles, not merely hide them, as itemsNamed() would still
    // return hidden ones.
    steps->setProperty("steps", QStringList{});
    QVERIFY(itemsNamed(steps, "velloran-step-circle-0").isEmpty());

    // The main frame: 1040 centred in 1400, the whole width in 900.
    auto *frame = item(scene, "frame");
    auto *child = item(scene, "frame-child");
    // The margin is (1400 - 1040) / 2 = 180. At 900 the frame is below the 1040 limit, so the
    // child fills it.
    frame->setWidth(1400);
    QCOMPARE(child->width(), 1040.0);
    QCOMPARE(child->mapToItem(frame, {0, 0}).x(), 180.0);
    frame->setWidth(900);
    QCOMPARE(child->width(), 900.0);
  }

  // An item drawn elsewhere follows its place through its ancestors' moves and a new parent.
  void itemPositionFollowsAncestors() {
    QmlScene scene;
    QVERIFY2(scene.load(R"(
import QtQuick
import Velloran
Item {
    property alias position: tracker
    Item { id: host; objectName: "host"; x: 5; y: 7 }
    Item {
        objectName: "outer"; x: 10; y: 20
        Item { objectName: "inner"; x: 1; y: 2; Item { id: place; objectName: "place"; x: 3; y: 4 } }
    }
    Item { objectName: "other"; x: 100; y: 200 }
    ItemPosition { id: tracker; item: place; relativeTo: host }
}
)"), qPrintable(scene.errors()));
    QObject *tracker = scene.root()->property("position").value<QObject *>();
    // Reads the tracker afresh at each call, so every comparison below sees the position after the
    // latest move.
    const auto at = [&] { return QPointF(tracker->property("x").toDouble(), tracker->property("y").toDouble()); };
    // Offsets along the chain are added and the host's are taken off: 10 + 1 + 3 - 5 = 9 across
    // and 20 + 2 + 4 - 7 = 19 down.
    QCOMPARE(at(), QPointF(10 + 1 + 3 - 5, 20 + 2 + 4 - 7));
    scene.find<QQuickItem>("outer")->setY(50);
    QCOMPARE(at(), QPointF(9, 50 + 2 + 4 - 7));
    // Moving the reference item counts as well: with the host at x 0 nothing is subtracted, and 9
    // becomes 14.
    scene.find<QQuickItem>("host")->setX(0);
    QCOMPARE(at(), QPointF(14, 49));
    auto *inner = scene.find<QQuickItem>("inner");
    // The tracked item keeps its own parent here; the change happens one level further up and
    // still has to be noticed. The host is now at x 0, so the result is 104 across and 199 down.
    inner->setParentItem(scene.find<QQuickItem>("other"));
    QCOMPARE(at(), QPointF(100 + 1 + 3, 200 + 2 + 4 - 7));
    // The old ancestor no longer counts; the new one does.
    scene.find<QQuickItem>("outer")->setX(300);
    QCOMPARE(at(), QPointF(104, 199));
    scene.find<QQuickItem>("other")->setX(0);
    QCOMPARE(at(), QPointF(4, 199));
  }

  void surfaceWithoutTapTakesNoFocus() {
    QmlScene scene;
    QVERIFY(scene.load(kScene));
    auto *surface = scene.root()->property("surface").value<QQuickItem *>();
    // Until interactive is set, the surface stays out of the tab order, and neither forced focus
    // nor a click may raise its flags.
    QVERIFY(!surface->activeFocusOnTab());
    surface->forceActiveFocus();
    QVERIFY(!surface->property("focusedFlag").toBool());
    clickItem(surface);
    QVERIFY(!surface->property("pressedFlag").toBool());
    surface->setProperty("interactive", true);
    // The string form of the signal is needed because the pointer is a plain QQuickItem, which has
    // no tapped member for the compiler to find. The spy is created after the first click, so the
    // count of 1 belongs to the click below.
    QSignalSpy tapped(surface, SIGNAL(tapped()));
    clickItem(surface);
    QCOMPARE(tapped.count(), 1);
  }

  void loaderCaptionAndStillArc() {
    QmlScene scene;
    QVERIFY(scene.load(kScene));
    auto *loader = scene.root()->property("loader").value<QQuickItem *>();
    auto *painter = under(loader, "velloran-loader-painter");
    // init() turned reduced motion on, so the painter holds one fixed value that can be compared
    // exactly.
    QCOMPARE(painter->property("value").toDouble(), 0.12);
    // Setting two labels in a row makes the second a replacement, the case in which a previous
    // caption could still be showing.
    loader->setProperty("label", "Connecting");
    loader->setProperty("label", "Almost there");
    auto *caption = under(loader, "velloran-loader-caption");
    QCOMPARE(caption->property("text").toString(), QStringLiteral("Almost there"));
    QCOMPARE(caption->opacity(), 1.0);  // switched at once under reduced motion
    QVERIFY(!under(loader, "velloran-loader-previous-caption")->isVisible());
  }

  void emergencyBannerKeyToneAndDismissal() {
    QmlScene scene;
    QVERIFY(scene.load(kScene));
    auto *emergency = scene.root()->property("emergency").value<QQuickItem *>();
    // Without an announcement the banner takes up no height in the column.
    QCOMPARE(emergency->implicitHeight(), 0.0);
    // The fingerprint becomes part of the inner banner's object name, which is how it is found
    // below. The map has no message, and that must read as an empty string.
    emergency->setProperty("announcement", QVariantMap{{"enabled", true}, {"title", "Maintenance"}, {"type", "Warning"},
                                                        {"fingerprint", "fp1"}});
    auto *banner = under(emergency, "emergency-fp1");
    QVERIFY(banner);
    QCOMPARE(banner->property("tone").toInt(), 0);  // "Warning" is not "warning": info
    QCOMPARE(banner->property("message").toString(), QString());
    // A new map with the same fingerprint updates the banner in place: the pointer stays equal
    // while the tone goes from 0 to 3.
    emergency->setProperty("announcement", QVariantMap{{"enabled", true}, {"type", "error"}, {"fingerprint", "fp1"}});
    QCOMPARE(under(emergency, "emergency-fp1"), banner);  // the same banner, reused
    QCOMPARE(banner->property("tone").toInt(), 3);
    // The plain banner has a close button of the same object name, so the search starts at this
    // banner.
    clickItem(under(banner, "velloran-feedback-banner-close"));
    QCOMPARE(scene.root()->property("dismissals").toInt(), 1);
  }

  void closeButtonHidesTheWindow() {
    QmlScene scene;
    QVERIFY(scene.load(kScene));
    // A locale with a region or script still has to find its language, whether joined by an
    // underscore or a hyphen: en_GB gives the English hint and zh-Hant the Chinese one.
    LocalizationScope::instance().setLocale("en_GB");
    auto *button = scene.find("close-button");
    QCOMPARE(button->property("hint").toString(), QStringLiteral("Hide window"));
    LocalizationScope::instance().setLocale("zh-Hant");
    QCOMPARE(button->property("hint").toString(), QString::fromUtf8("隐藏窗口"));
    QSignalSpy hidden(&ShellControls::instance(), &ShellControls::windowHidden);
    clickItem(qobject_cast<QQuickItem *>(button));
    QCOMPARE(hidden.count(), 1);
    QVERIFY(!scene.window()->isVisible());
  }

  void mandatoryUpdateCannotBeClosed() {
    QmlScene scene;
    QVERIFY(scene.load(kScene));
    QList<QUrl> opened;
    // This opener records the address and reports success, so no browser starts. It refers to the
    // local list, which is why it is removed at the end of the test.
    ExternalLinks::setOpener([&](QUrl url) -> QCoro::Task<bool> {
      opened << url;
      co_return true;
    });
    // The third value marks the update as mandatory. The shared task finishes when the dialog
    // closes, so isDone() tells whether it is still open.
    auto done = share(showAppUpdateDialog({"2.0.0", QStringLiteral("https://dl.example/v2"), true,
                                                                 QStringLiteral("   ")}));
    QVERIFY(spinUntil([&] { return scene.find("app-update-dialog"); }));
    QVERIFY(!item(scene, "velloran-dialog-close")->isVisible());
    QVERIFY(!item(scene, "app-update-later")->isVisible());
    QVERIFY(item(scene, "app-update-required")->isVisible());
    QVERIFY(!item(scene, "app-update-changelog")->isVisible());  // a changelog of spaces
    QCOMPARE(item(scene, "velloran-dialog-subtitle")->property("text").toString(), QStringLiteral("v2.0.0"));
    // Three ways out are tried in turn: the key, a click outside and the presenter's own
    // dismissal. The short wait lets queued events run, so that a delayed close would show in
    // isDone().
    sendKey(scene.window(), Qt::Key_Escape);
    clickAt(scene.window(), {5, 5});  // the barrier
    DialogPresenter::instance().dismissTop();
    QTest::qWait(20);
    QVERIFY(!done->isDone());
    clickItem(item(scene, "app-update-now"));
    QVERIFY(spinUntil([&] { return opened.size() == 1; }));
    QTest::qWait(20);
    QVERIFY(!done->isDone());  // still open after the browser opened
    QVERIFY(item(scene, "app-update-now")->isEnabled());
    QVERIFY(!item(scene, "app-update-failed")->isVisible());
    // Closing by id ends the dialog where dismissTop() did not, and lets the task finish while the
    // scene still exists.
    DialogPresenter::instance().close(DialogPresenter::instance().topDialogId(), {});
    QVERIFY(spinUntil([&] { return done->isDone(); }));
    ExternalLinks::setOpener({});
  }

  void plainHttpLinkShowsTheFailureLine() {
    QmlScene scene;
    QVERIFY(scene.load(kScene));
    int opened = 0;
    // This opener would report success, so a count of 0 together with the failure line shows that
    // the plain http address was turned down before reaching it.
    ExternalLinks::setOpener([&](QUrl) -> QCoro::Task<bool> {
      ++opened;
      co_return true;
    });
    auto done = share(showAppUpdateDialog({"2.0.0", QStringLiteral("http://dl.example/v2"), false,
                                                                 QStringLiteral("Faster connects.")}));
    QVERIFY(spinUntil([&] { return scene.find("app-update-now"); }));
    QVERIFY(item(scene, "velloran-dialog-close")->isVisible());
    QVERIFY(item(scene, "app-update-changelog")->isVisible());
    clickItem(item(scene, "app-update-now"));
    QVERIFY(spinUntil([&] { return item(scene, "app-update-failed")->isVisible(); }));
    QCOMPARE(opened, 0);
    // A failure leaves the dialog usable: the button is enabled for another try, and the task runs
    // on until Later is clicked.
    QVERIFY(item(scene, "app-update-now")->isEnabled());
    QVERIFY(!done->isDone());
    clickItem(item(scene, "app-update-later"));
    QVERIFY(spinUntil([&] { return done->isDone(); }));
    ExternalLinks::setOpener({});
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
  }

  void updateTileRunsOneManualCheck() {
    QmlScene scene;
    QVERIFY(scene.load(R"(
import QtQuick
import Velloran
Rectangle { color: Theme.tokens.canvas; AppUpdateTile { width: 360 } AppSnackBarHost {} }
)"));
    int calls = 0;
    // Keeps the first check unfinished while the second click arrives; the checker stays suspended
    // on it until complete() is called.
    auto pending = std::make_shared<Completion<std::optional<AppUpdateOffer>>>();
    AppVersion::instance().setReader([]() -> QCoro::Task<QString> { co_return QStringLiteral("1.0.0"); });
    AppUpdateCoordinator::instance().setChecker([&](QString, bool automatic) -> QCoro::Task<std::optional<AppUpdateOffer>> {
      ++calls;
      // QVERIFY expands to a plain return on failure, which a coroutine does not allow, so it is
      // wrapped in a lambda that returns void.
      [&] { QVERIFY(!automatic); }();
      co_return co_await *pending;
    });
    auto *tile = item(scene, "account-check-for-updates");
    QCOMPARE(tile->findChildren<QQuickItem *>().isEmpty(), false);
    clickItem(tile);
    clickItem(tile);
    QVERIFY(spinUntil([&] { return calls >= 1; }));
    // An empty optional stands for no offer. The count is compared after checking() turns false,
    // so it covers the whole run of the check.
    pending->complete(std::nullopt);
    QVERIFY(spinUntil([&] { return !AppUpdateCoordinator::instance().checking(); }));
    QCOMPARE(calls, 1);
    AppUpdateCoordinator::instance().setChecker({});
  }

  // A page closed while another lies over it stays hidden beneath and the page on top does not
  // move; when the top one closes, the stack goes down past it to the nearest page still open.
  void navigatorStackClosesPagesBeneath() {
    // Pages are opened by URL, so a real file is written, and closed so that the buffered text is
    // on disk before the engine reads it. The directory is declared before the scene and therefore
    // outlives it.
    QTemporaryDir dir;
    QFile file(dir.filePath("Page.qml"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("import QtQuick\nItem { property int routeId: -1 }\n");
    file.close();
    QmlScene scene;
    QVERIFY2(scene.load(R"(
import QtQuick
import Velloran
NavigatorStack { objectName: "stack"; initialItem: Item { objectName: "base" } }
)"),
             qPrintable(scene.errors()));
    auto *stack = item(scene, "stack");
    auto &navigator = Navigator::instance();
    const QUrl source = QUrl::fromLocalFile(file.fileName());
    std::map<QString, int> ids;
    // A QPointer turns null when its page is destroyed, which tells a destroyed page from a hidden
    // one.
    std::map<QString, QPointer<QQuickItem>> pages;
    for (const QString name : {"a", "b", "c", "d"}) {
      // The object name passed as a property tells apart the four copies of one file, and routeId
      // has to match the id that open() returned.
      ids[name] = navigator.open(source, {{QStringLiteral("objectName"), name}});
      pages[name] = item(scene, name);
      QVERIFY(pages[name]);
      QCOMPARE(pages[name]->property("routeId").toInt(), ids[name]);
    }
    auto current = [&] { return stack->property("currentItem").value<QQuickItem *>(); };
    auto depth = [&] { return stack->property("depth").toInt(); };
    // The opening transition has to end first, or the later check that nothing moved could see it
    // still running.
    QTRY_VERIFY(!stack->property("busy").toBool());

    navigator.close(ids["b"]);
    navigator.close(ids["c"]);
    // The two depths differ by design of the check: the stack still holds base, a, b, c and d,
    // which makes 5, while the navigator counts the pages still open, a and d, which makes 2.
    QCOMPARE(depth(), 5);
    QCOMPARE(current(), pages["d"].data());
    QVERIFY(!stack->property("busy").toBool());  // nothing moved
    QCOMPARE(navigator.depth(), 2);

    // One close takes the stack from 5 to 2, because b and c were closed earlier and leave
    // together with d.
    navigator.close(ids["d"]);
    QCOMPARE(depth(), 2);
    QCOMPARE(current(), pages["a"].data());
    // Destruction may follow the pop with a delay, so it is polled for.
    QTRY_VERIFY(pages["b"].isNull() && pages["c"].isNull() && pages["d"].isNull());

    navigator.close(ids["a"]);
    QCOMPARE(depth(), 1);
    QCOMPARE(current(), item(scene, "base"));
    QTRY_VERIFY(pages["a"].isNull());
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join(u'\n')));
  }
};

// Generates main(). The moc include after it is needed because a class with Q_OBJECT is defined in
// a .cpp file.
QTEST_MAIN(TestShellComponents)
#include "test_shell_components.moc"
