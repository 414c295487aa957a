/*
 * Exercises the shared controls in QML scenes: their theme colours and texts, dialogs, icons, pull
 * to refresh, network images, rich content and the snack bar. DialogPresenter and SnackBarService
 * are process-wide and show their content through the hosts in kScene, so the tests of both load
 * that scene first. Init turns motion off and fixes theme and locale; a test that needs something
 * else changes it after loading. The dialog tests answer or dismiss through the window or the
 * presenter, then wait until the presenter is empty so that no dialog reaches the next test.
 */
#include <QFile>
#include <QClipboard>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QtTest>

#include "coro_test.h"
#include "l10n/localization_scope.h"
#include "local_file_server.h"
#include "recording_url_launcher.h"
#include "theme/icon_painter.h"
#include "theme/theme_controller.h"
#include "theme/ui_environment.h"
#include "widgets/rich_content_document.h"
#include "ui_test.h"
#include "utils/url_launcher.h"
#include "utils/rich_content.h"
#include "widgets/dialog_presenter.h"
#include "widgets/snack_bar_service.h"

using namespace velloran;
using namespace velloran::test;

namespace {
// The two hosts at the end make presenter rows and snack bar requests visible; without them the
// lookups by object name would find nothing. The controls above carry fixed texts, except the
// tooltip and pickedText, which are bound to the locale.
const QByteArray kScene = R"(
import QtQuick
import Velloran
Rectangle {
    id: page
    color: Theme.tokens.canvas
    Column {
        spacing: 4
        AppText { objectName: "text"; text: "Text" }
        AppButton { objectName: "filled"; text: "Filled" }
        AppButton { objectName: "filledDisabled"; text: "Off"; enabled: false }
        AppButton { objectName: "textButton"; kind: "text"; text: "Text" }
        AppButton { objectName: "elevated"; kind: "elevated"; text: "Elevated" }
        AppButton { objectName: "outlined"; kind: "outlined"; text: "Outlined" }
        AppIconButton { objectName: "iconButton"; toolTip: L10n.texts.closeButtonTooltip ?? "Close" }
        AppText { objectName: "pickedText"; text: L10n.chinese ? "\u4f60\u597d" : "Hello" }
        AppTextField { objectName: "field"; label: "E-mail"; errorText: "Wrong" }
        AppSwitch { objectName: "switch"; checked: true }
        AppCheckBox { objectName: "checkBox"; text: "Remember" }
        AppRadioButton { objectName: "radio"; text: "Rule" }
        AppSegmentedControl { objectName: "segmented"; model: ["Rule", "Global"] }
        AppProgressBar { objectName: "progress"; value: 0.5 }
        AppProgressRing { objectName: "ring"; value: 0.5 }
        AppDivider { objectName: "divider"; width: 100 }
        AppCard { objectName: "card"; width: 100; height: 40 }
    }
    AppBottomSheet { objectName: "sheet" }
    VelloranDialogHost { backdrop: page }
    AppSnackBarHost {}
}
)";

// The folder comes from an environment variable. If the file can't be opened the result is empty,
// and the block count check in richContentView then fails.
QString specimenHtml() {
  QFile file(qEnvironmentVariable("VELLORAN_TEST_DATA") + QStringLiteral("/rich/sample.md"));
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return buildRichContentData(QString::fromUtf8(file.readAll())).html;
}

// A point of the text view where linkAt finds the link, in window coordinates.
std::optional<QPointF> linkPoint(QQuickItem *edit, const QString &link) {
  // Probes a grid of 4 pixels, starting 2 in from the edge, row by row; a link smaller than a cell
  // could be missed. The item's size bounds the loops, so it has to be laid out first.
  for (int y = 2; y < edit->height(); y += 4)
    for (int x = 2; x < edit->width(); x += 4) {
      QString found;
      QMetaObject::invokeMethod(edit, "linkAt", Q_RETURN_ARG(QString, found), Q_ARG(qreal, x), Q_ARG(qreal, y));
      if (found == link) return edit->mapToScene(QPointF(x, y));
    }
  return std::nullopt;
}

// A QCoro task starts running when it is called, so the dialog is requested at once and the task
// stays suspended until it is answered. The arguments are taken by value because they must live in
// the coroutine across that wait.
QCoro::Task<std::optional<QString>> confirm(VelloranActionTone::Value tone = VelloranActionTone::Primary,
                                            QString supporting = {}) {
  co_return co_await DialogPresenter::instance().showActionDialog(
      {"warning", "Sign out", "Sign out of this device?", "Sign out", "Cancel", tone, supporting});
}
}  // namespace

class TestComponents : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    UiEnvironment::instance().reset();
    UiEnvironment::instance().setReduceMotion(true);  // dialogs open and close at once
    ThemeController::instance().setMode("dark");
    ThemeController::instance().finishCrossFade();
    LocalizationScope::instance().setLocale("en");
  }

  void componentsByObjectName() {
    QmlScene scene;
    QVERIFY2(scene.load(kScene), qPrintable(scene.errors()));
    for (const char *name : {"text", "filled", "filledDisabled", "textButton", "elevated", "outlined", "iconButton",
                             "field", "switch", "checkBox", "radio", "segmented", "progress", "ring", "divider",
                             "card", "velloran-dialog-host", "velloran-snack-bar-host"})
      QVERIFY2(scene.find(name), name);
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));

    // The view shows what the theme resolves.
    QCOMPARE(scene.find("filledDisabled")->property("fill").value<QColor>(),
             WebThemeTokens::dark().disabledSurface());
    QCOMPARE(scene.find("filled")->property("fill").value<QColor>(), WebThemeTokens::dark().accent());
    ThemeController::instance().setMode("light");
    // Without this the colours read next could still be on their way from dark to light.
    ThemeController::instance().finishCrossFade();
    QCOMPARE(scene.find("filled")->property("foreground").value<QColor>(), WebThemeTokens::light().onAccent());
    QCOMPARE(scene.root()->property("color").value<QColor>(), WebThemeTokens::light().canvas());

    // Texts follow the locale without rebuilding the view.
    QCOMPARE(scene.find("iconButton")->property("toolTip").toString(), QString("Close"));
    QCOMPARE(scene.find("pickedText")->property("text").toString(), QString("Hello"));
    // A tag for Traditional Chinese counts as Chinese and gets the simplified text.
    LocalizationScope::instance().setLocale("zh-Hant-TW");
    QCOMPARE(scene.find("iconButton")->property("toolTip").toString(), QString::fromUtf8("关闭"));
    QCOMPARE(scene.find("pickedText")->property("text").toString(), QString::fromUtf8("你好"));
  }

  // The last three rows close the dialog without choosing, which must give no value at all,
  // neither an empty string nor the secondary answer.
  void dialogAnswers_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("expected");  // "" = no value
    QTest::newRow("primary") << "primary" << "primary";
    QTest::newRow("secondary") << "secondary" << "secondary";
    QTest::newRow("escape") << "escape" << "";
    QTest::newRow("close button") << "close" << "";
    QTest::newRow("barrier") << "barrier" << "";
  }
  void dialogAnswers() {
    QFETCH(QString, how);
    QFETCH(QString, expected);
    QmlScene scene;
    QVERIFY2(scene.load(kScene), qPrintable(scene.errors()));
    auto answer = confirm();
    QVERIFY(spinUntil([&] { return scene.find("velloran-action-dialog-primary") != nullptr; }));
    auto *primary = scene.find<QQuickItem>("velloran-action-dialog-primary");
    QTRY_VERIFY(primary->hasActiveFocus());  // the primary tone focuses the primary button
    QVERIFY(!scene.find<QQuickItem>("velloran-action-dialog-supporting-message")->isVisible());

    if (how == "primary") clickItem(primary);
    if (how == "secondary") clickItem(scene.find<QQuickItem>("velloran-action-dialog-secondary"));
    if (how == "escape") sendKey(scene.window(), Qt::Key_Escape);
    if (how == "close") clickItem(scene.find<QQuickItem>("velloran-dialog-close"));
    if (how == "barrier") clickAt(scene.window(), QPointF(5, 5));
    // Runs the event loop until the task ends; the task is moved because it can't be copied.
    const auto result = runTask(std::move(answer));
    QCOMPARE(result.value_or(QString()), expected);
    // value_or maps no value to the empty string, so only this check tells the two apart.
    QCOMPARE(result.has_value(), !expected.isEmpty());
    // Reduced motion: the route goes away without an exit transition.
    QTRY_COMPARE(DialogPresenter::instance().rowCount(), 0);
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
  }

  void dangerToneAndSupportingMessage() {
    QmlScene scene;
    QVERIFY2(scene.load(kScene), qPrintable(scene.errors()));
    auto answer = confirm(VelloranActionTone::Danger, "  ");
    QVERIFY(spinUntil([&] { return scene.find("velloran-action-dialog-secondary") != nullptr; }));
    // With the danger tone the focus starts on the secondary button, which keeps it off the
    // destructive choice.
    QTRY_VERIFY(scene.find<QQuickItem>("velloran-action-dialog-secondary")->hasActiveFocus());
    auto *primary = scene.find("velloran-action-dialog-primary");
    QCOMPARE(primary->property("fill").value<QColor>(), WebThemeTokens::dark().danger());
    QCOMPARE(primary->property("foreground").value<QColor>(), WebThemeTokens::dark().canvas());
    // A blank supporting message shows no paragraph.
    QVERIFY(!scene.find<QQuickItem>("velloran-action-dialog-supporting-message")->isVisible());
    // Escape with a modifier does not close.
    sendKey(scene.window(), Qt::Key_Escape, Qt::ShiftModifier);
    QCOMPARE(DialogPresenter::instance().openCount(), 1);
    sendKey(scene.window(), Qt::Key_Escape);
    QVERIFY(!runTask(std::move(answer)).has_value());
    QTRY_COMPARE(DialogPresenter::instance().rowCount(), 0);
  }

  void transitionDuration() {
    QmlScene scene;
    QVERIFY2(scene.load(kScene), qPrintable(scene.errors()));
    // Undoes the setting from init, because only with motion on is there a transition to measure.
    UiEnvironment::instance().setReduceMotion(false);
    // The id returned here is part of the route's object name and is what dismiss takes; tone and
    // supporting text keep their defaults.
    const int id = DialogPresenter::instance().openActionDialog({"info", "T", "M", "OK", "Cancel"});
    auto *route = qobject_cast<QQuickItem *>(scene.find(QStringLiteral("velloran-dialog-route-%1").arg(id)));
    QVERIFY(route);
    QCOMPARE(route->property("duration").toInt(), 280);
    // Read before the event loop is run again, so the entrance can't have finished.
    QVERIFY(route->property("progress").toDouble() < 1.0);  // entering
    QTRY_COMPARE(route->property("progress").toDouble(), 1.0);
    // The open route must follow the change at once: its duration drops from 280 to 0 without the
    // dialog being reopened.
    UiEnvironment::instance().setReduceMotion(true);
    QCOMPARE(route->property("duration").toInt(), 0);
    QCOMPARE(route->property("curved").toDouble(), 1.0);  // no fade, no scale
    DialogPresenter::instance().dismiss(id);
    QTRY_COMPARE(DialogPresenter::instance().rowCount(), 0);
  }

  void headerStacksAtLargeText() {
    QmlScene scene;
    const QByteArray qml = R"(
import QtQuick
import Velloran
Item {
    VelloranDialogShell {
        objectName: "shell"
        title: "Orders"
        headerActions: [ AppButton { kind: "text"; text: "Refresh" } ]
        maxWidth: 600
        AppText { width: parent.width; text: "Body" }
    }
}
)";
    QVERIFY2(scene.load(qml), qPrintable(scene.errors()));
    auto *shell = scene.find("shell");
    QCOMPARE(shell->property("width").toDouble(), 600.0);
    // The header still fits one row at 1.4 and is stacked at 1.5; the two values pin the switch
    // between them.
    UiEnvironment::instance().setTextScale(1.4);
    QCOMPARE(shell->property("stackedHeader").toBool(), false);
    UiEnvironment::instance().setTextScale(1.5);
    QCOMPARE(shell->property("stackedHeader").toBool(), true);
    UiEnvironment::instance().setTextScale(1.0);
  }

  // Every glyph of the icon table parses and strokes antialiased: edge pixels are partly
  // covered, and the colour is the one asked for.
  void everyIconDrawsSmoothly() {
    QmlScene scene;
    QVERIFY2(scene.load("import QtQuick\nimport Velloran\nAppIcon { objectName: \"icon\" }"),
             qPrintable(scene.errors()));
    const QVariantMap paths = scene.find("icon")->property("paths").toMap();
    // Guards against an empty or broken map, with which the loop below would pass without drawing
    // a thing.
    QVERIFY(paths.size() > 20);
    // One entry a name: of a name written twice only the last glyph would draw.
    QFile source(QStringLiteral(":/Velloran/theme/controls/AppIcon.qml"));
    // Names are counted in the source text because a map keeps only the last of two equal keys: a
    // table of 30 entries with one name repeated gives 30 names here but 29 paths.
    QVERIFY(source.open(QIODevice::ReadOnly));
    QStringList names;
    // Matches a line that begins with a quoted name, a colon and an opening quote. Two entries on
    // one line would count as one, so the table needs one entry a line.
    static const QRegularExpression entry(QStringLiteral("^\\s*\"(\\w+)\":\\s*\""), QRegularExpression::MultilineOption);
    for (auto it = entry.globalMatch(QString::fromUtf8(source.readAll())); it.hasNext();) names << it.next().captured(1);
    QCOMPARE(names.size(), paths.size());
    for (auto it = paths.cbegin(); it != paths.cend(); ++it) {
      QSvgRenderer renderer(AppIconPainter::svgDocument(it.value().toString(), QColor(0, 0, 255), 2));
      QVERIFY2(renderer.isValid(), qPrintable(it.key()));
      QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
      image.fill(Qt::transparent);
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      renderer.render(&painter, QRectF(0, 0, 48, 48));
      painter.end();
      int solid = 0, partial = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
          const QColor c = image.pixelColor(x, y);
          // Only opaque pixels are compared with the exact colour; in a premultiplied image
          // rounding can shift the colour of partly covered ones.
          if (c.alpha() == 255) {
            ++solid;
            QCOMPARE(c, QColor(0, 0, 255));
          } else if (c.alpha() > 0) {
            ++partial;
          }
        }
      // No solid pixel means an empty or misplaced glyph, no partial one means hard edges.
      QVERIFY2(solid > 0 && partial > 0, qPrintable(it.key()));
    }
  }

  // Let go more than 40 past the top: one refresh, the spinner up until it ends; a shorter
  // pull or a pull while refreshing asks for nothing.
  void pullToRefresh() {
    QmlScene scene;
    const QByteArray qml = R"(
import QtQuick
import Velloran
Item {
    property int requests: 0
    PullToRefresh {
        objectName: "pull"
        anchors.fill: parent
        contentHeight: 300
        onRefreshRequested: parent.requests++
        Rectangle { width: 200; height: 300; color: "grey" }
    }
}
)";
    QVERIFY2(scene.load(qml, {400, 600}), qPrintable(scene.errors()));
    auto *pull = scene.find<QQuickItem>("pull");
    auto *indicator = scene.find<QQuickItem>("pull-to-refresh-indicator");
    // Moves in steps of 10 with 16 ms between them, so that the list sees a drag and not one jump.
    // A distance of 60 sends seven moves, from y 100 to 160.
    auto drag = [&](int distance) {
      QTest::mousePress(scene.window(), Qt::LeftButton, {}, QPoint(200, 100));
      for (int y = 100; y <= 100 + distance; y += 10) QTest::mouseMove(scene.window(), QPoint(200, y), 16);
      QTest::mouseRelease(scene.window(), Qt::LeftButton, {}, QPoint(200, 100 + distance), 16);
    };
    drag(60);  // the drag threshold eats a little of it: the list moves about 40
    // A pull makes contentY negative; the next drag may start only once the list has sprung back
    // to about 0.
    QTRY_VERIFY(pull->property("contentY").toDouble() > -1);
    QCOMPARE(scene.root()->property("requests").toInt(), 0);
    drag(200);
    QCOMPARE(scene.root()->property("requests").toInt(), 1);
    // The control only asks for a refresh. Its owner sets and clears refreshing, and the test
    // plays the owner here.
    pull->setProperty("refreshing", true);
    QVERIFY(indicator->isVisible());
    QCOMPARE(indicator->y() + indicator->height() / 2, 40.0);
    drag(200);  // already refreshing
    QCOMPARE(scene.root()->property("requests").toInt(), 1);
    pull->setProperty("refreshing", false);
    QTRY_VERIFY(!indicator->isVisible());
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
  }

  // What QML loads over the network comes from loopback only in this build. A refused host
  // never gets a connection (0.0.0.0 would reach the local server if it were asked).
  void networkImagesLoopbackOnly() {
    QTemporaryDir dir;
    {
      QImage image(8, 8, QImage::Format_RGB32);
      image.fill(Qt::red);
      // Both files exist on the server, so an error for b.png can't come from a missing picture.
      QVERIFY(image.save(dir.filePath("a.png")) && image.save(dir.filePath("b.png")));
    }
    LocalFileServer server(dir.path());
    QVERIFY(server.start());
    QmlScene scene;
    const QString port = QString::number(server.serverPort());
    const QByteArray qml = ("import QtQuick\nItem {\n"
                            "    Image { objectName: \"local\"; source: \"http://127.0.0.1:" + port + "/a.png\" }\n"
                            "    Image { objectName: \"refused\"; source: \"http://0.0.0.0:" + port + "/b.png\" }\n}\n")
                               .toUtf8();
    QVERIFY2(scene.load(qml), qPrintable(scene.errors()));
    QTRY_COMPARE(scene.find("local")->property("status").toInt(), 1);    // Image.Ready
    QTRY_COMPARE(scene.find("refused")->property("status").toInt(), 3);  // Image.Error
    // One connection, from the local picture: the refused address was stopped before a socket
    // reached the server.
    QCOMPARE(server.connections(), 1);
  }

  // The specimen announcement through the view: its blocks, a link and the button opened by
  // real clicks through the link policy, a picture that cannot load showing its alt text.
  void richContentView() {
    RecordingUrlLauncher launcher;
    // Sends opened links to the recorder for this test, so no browser starts. It is declared after
    // the launcher it refers to and so is destroyed before it.
    ScopedUrlLauncher scoped(launcher);
    QmlScene scene;
    QVERIFY2(scene.load("import QtQuick\nimport Velloran\nRichContentView { objectName: \"view\"; width: 640 }", {640, 1200}),
             qPrintable(scene.errors()));
    auto *view = scene.find<QQuickItem>("view");
    view->setProperty("html", specimenHtml());
    auto *document = view->property("document").value<RichContentDocument *>();
    QVERIFY(document && document->blockCount() > 10);
    // The texts get their height at a later layout pass; linkPoint and the clicks need those final
    // positions.
    QTRY_VERIFY(view->implicitHeight() > 600);
    QVERIFY(scene.find("rich-content-quote") && scene.find("rich-content-pre"));

    QQuickItem *notes = nullptr;
    for (QQuickItem *item : allItems(view)) {
      if (item->objectName() == QLatin1String("rich-content-text") &&
          item->property("text").toString().contains("release notes"))
        notes = item;
    }
    QVERIFY(notes);
    // The link inside the text is the plain index 0; the full address is seen only at the
    // launcher, after the click has been resolved.
    const auto at = linkPoint(notes, QStringLiteral("0"));
    QVERIFY(at);
    clickAt(scene.window(), *at);
    QCOMPARE(launcher.opened, QStringList{"https://velloran.example/releases/2.0"});

    // Our own menu: Select all, then Copy.
    auto menuItem = [&](const QString &text) -> QQuickItem * {
      // The search starts at the window's content item because a menu is shown in an overlay
      // outside the view. The class is matched by name, and hidden entries are skipped.
      for (QQuickItem *item : allItems(scene.window()->contentItem()))
        if (item->inherits("QQuickMenuItem") && item->property("text").toString() == text && item->isVisible()) return item;
      return nullptr;
    };
    QTest::mouseClick(scene.window(), Qt::RightButton, {}, at->toPoint());
    QTRY_VERIFY(menuItem("Select all"));
    QCOMPARE(menuItem("Copy")->isEnabled(), false);
    clickItem(menuItem("Select all"));
    QTRY_VERIFY(!notes->property("selectedText").toString().isEmpty());
    // Choosing an entry closed the menu, so it is opened again; this right-click must also keep
    // the selection.
    QTest::mouseClick(scene.window(), Qt::RightButton, {}, at->toPoint());
    QTRY_VERIFY(menuItem("Copy") && menuItem("Copy")->isEnabled());
    clickItem(menuItem("Copy"));
    QTRY_VERIFY(QGuiApplication::clipboard()->text().contains("release notes"));
    QCOMPARE(launcher.opened.size(), 1);  // a right-click opens no link

    auto *button = scene.find<QQuickItem>("rich-content-button");
    QCOMPARE(button->property("text").toString(), QStringLiteral("Upgrade now"));
    clickItem(button);
    QCOMPARE(launcher.opened.last(), QStringLiteral("https://velloran.example/upgrade?plan=2&ref=notice"));

    // Loopback-only build: the pictures on .example hosts fail and show their alt text.
    QTRY_VERIFY([&] {
      // QTRY_VERIFY evaluates its expression anew on each try, so this search runs again until the
      // picture has failed and its text is visible.
      for (QQuickItem *item : allItems(view))
        if (item->isVisible() && item->property("text").toString() == QLatin1String("New regions")) return true;
      return false;
    }());
    QStringList warnings = scene.warnings();
    // Warnings about refused hosts are expected here; any other still fails the test.
    warnings.removeIf([](const QString &w) { return w.contains("non-loopback host refused"); });
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
  }

  void snackBar() {
    ManualClock clock;
    // The service now reads a clock that moves only when the test moves it. That clock is a local,
    // so the service has to be given another one before the function ends.
    SnackBarService::instance().setClock(clock);
    QmlScene scene;
    QVERIFY2(scene.load(kScene), qPrintable(scene.errors()));
    int actions = 0;
    SnackBarRequest request;
    request.message = "Support chat unavailable";
    request.actionLabel = "TG";
    request.persistent = true;
    request.onAction = [&] { ++actions; };
    SnackBarService::instance().show(request);
    auto *bar = scene.find<QQuickItem>("velloran-snack-bar");
    QVERIFY(bar->isVisible());
    QVERIFY(scene.find<QQuickItem>("velloran-snack-bar-close")->isVisible());
    auto *action = scene.find<QQuickItem>("velloran-snack-bar-action");
    QTRY_VERIFY(action->x() > 0);  // laid out after the next polish
    clickItem(action);
    QCOMPARE(actions, 1);
    QVERIFY(!bar->isVisible());
    // Clears what is left while the test clock is still in use, then the service gets the real
    // clock back.
    SnackBarService::instance().clear();
    SnackBarService::instance().setClock(Clock::instance());
  }
};

QTEST_MAIN(TestComponents)
#include "test_components.moc"
