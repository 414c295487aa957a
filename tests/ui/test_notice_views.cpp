/*
 * Shows the announcement dialog, the announcement centre, the legal pages and the help centre in
 * real QML scenes and drives them with clicks and keys. A test loads the host page, then either
 * starts the dialog's coroutine itself or adds a screen inside the host's content item, and finds
 * what it checks by object name. Screens that need data get lambdas, installed as shared defaults
 * before the screen is created and taken out again in cleanup. Pictures come from a local server
 * over a temporary folder, so a test can have one that loads and one that fails.
 */
#include <QImage>
#include <algorithm>
#include <QTemporaryDir>
#include <QtTest>

#include "coro_test.h"
#include "l10n/localization_scope.h"
#include "local_file_server.h"
#include "recording_url_launcher.h"
#include "screens/help/help_center_state.h"
#include "task_outcome.h"
#include "theme/theme_controller.h"
#include "theme/ui_environment.h"
#include "ui_test.h"
#include "utils/async.h"
#include "utils/url_launcher.h"
#include "widgets/dialog_presenter.h"
#include "widgets/navigator.h"
#include "widgets/notice_detail_dialog.h"

using namespace velloran;
using namespace velloran::test;

namespace {

// The content item and the dialog host are siblings, so dialogs draw over the page and the
// backdrop they are given does not contain the dialogs themselves. The alias is how addPage
// reaches the content item from C++.
const QByteArray kHost = R"(
import QtQuick
import Velloran
Rectangle {
    id: page
    color: Theme.tokens.canvas
    property alias content: content
    Item { id: content; anchors.fill: parent }
    VelloranDialogHost { backdrop: content }
}
)";

// Visibility here is the effective one, so an item under a hidden parent is left out as well. The
// result keeps the order of allItems, which matters where a test takes the first entry.
QList<QQuickItem *> visibleNamed(QQuickItem *root, const QString &name) {
  QList<QQuickItem *> out;
  for (QQuickItem *item : allItems(root))
    if (item->objectName() == name && item->isVisible()) out.append(item);
  return out;
}

// The whole text must match, not a part of it. An item without a text property reads as an empty
// string, so pass a non-empty text; null means no visible item shows it.
QQuickItem *visibleText(QQuickItem *root, const QString &text) {
  for (QQuickItem *item : allItems(root))
    if (item->isVisible() && item->property("text").toString() == text) return item;
  return nullptr;
}

// The scene's warnings but those that hold one of the expected texts.
QStringList warningsExcept(const QmlScene &scene, const QStringList &expected) {
  // Filters a copy by substring. An expected text that never turns up is no failure, so this only
  // tolerates warnings and does not prove that they were given.
  QStringList out = scene.warnings();
  out.removeIf([&](const QString &w) {
    return std::any_of(expected.begin(), expected.end(), [&](const QString &e) { return w.contains(e); });
  });
  return out;
}

// A page component added to the host scene.
QQuickItem *addPage(QmlScene &scene, const QByteArray &qml) {
  // The component may go at the end of this function: the item it creates lives on by itself.
  QQmlComponent component(&scene.engine());
  component.setData(qml, QUrl(QStringLiteral("qrc:/test/Page.qml")));
  auto *item = qobject_cast<QQuickItem *>(component.create());
  // Null covers both QML that does not compile and a root that is not an Item. The caller's
  // QVERIFY on the result then fails the test, with the reason in the log.
  if (!item) {
    qWarning().noquote() << component.errorString();
    return nullptr;
  }
  auto *content = scene.root()->property("content").value<QQuickItem *>();
  // Two parents are needed: the visual one puts the item into the scene, the QObject one gives it
  // an owner that deletes it.
  item->setParentItem(content);
  item->setParent(content);
  // The size is copied once and not bound, so a page would not follow a later resize of the
  // window.
  item->setSize(content->size());
  return item;
}

// A folder with the pictures the views load from a local server.
struct Pictures {
  // The folder is declared before the server because the server is built from its path; on the way
  // out the server goes first, while the folder still exists.
  QTemporaryDir dir;
  LocalFileServer server{dir.path()};
  Pictures() {
    // Only hero.png is written, and before the server starts. The tests ask for gone.png as well,
    // which is never created, to get a failing load.
    QImage image(320, 120, QImage::Format_RGB32);
    image.fill(QColor(0x1F, 0xA8, 0x8C));
    image.save(dir.filePath("hero.png"));
    server.start();
  }
  QString url(const QString &name) const { return server.origin() + u'/' + name; }
};

}  // namespace

// Theme, locale, dialogs and data sources are process-wide, so they outlive a test; init and
// cleanup run around every data row to keep one row from affecting the next.
class TestNoticeViews : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    // The reset has to come before reduced motion is switched on, or it could undo it. Ending the
    // cross-fade lets each test start with the theme settled.
    UiEnvironment::instance().reset();
    UiEnvironment::instance().setReduceMotion(true);
    ThemeController::instance().setMode("light");
    ThemeController::instance().finishCrossFade();
    LocalizationScope::instance().setLocale("en");
  }
  void cleanup() {
    // Waits for dialogs that are still closing; one that a test left open makes that same test
    // fail here.
    QTRY_COMPARE(DialogPresenter::instance().rowCount(), 0);
    HomeNoticeSources::setDefaults(std::nullopt);
    HelpSources::setDefaults(std::nullopt);
  }

  // With a picture the close button sits on it and the header has no space above; without,
  // it ends the title row under 28 of space. A picture that does not load leaves the bell tile.
  void dialogLayouts_data() {
    QTest::addColumn<QString>("image");  // "" none, "ok", "missing"
    QTest::newRow("no picture") << "";
    QTest::newRow("picture") << "ok";
    QTest::newRow("picture that fails") << "missing";
  }
  void dialogLayouts() {
    QFETCH(QString, image);
    Pictures pictures;
    QmlScene scene;
    QVERIFY2(scene.load(kHost, {1000, 720}), qPrintable(scene.errors()));
    Notice made;
    made.id = 3;
    made.title = QStringLiteral("Maintenance window");
    made.content = QStringLiteral("Japan nodes restart on **Sunday 03:00**.");
    if (!image.isEmpty()) made.imageUrl = pictures.url(image == "ok" ? "hero.png" : "gone.png");
    int marks = 0;
    // The task stays pending while the dialog is up, and done tells that it has ended. The last
    // callback stands in for marking as read, so marks counts how often the dialog asked for that.
    auto shown = startTask(showNoticeDetailDialog(made, [] {}, [&](Notice) -> QCoro::Task<qint64> {
      ++marks;
      co_return 3;
    }));
    QTRY_VERIFY(scene.find("notice-detail-dialog-card"));
    auto *card = scene.find<QQuickItem>("notice-detail-dialog-card");
    auto *icon = scene.find<QQuickItem>("notice-detail-header-icon");
    // The search covers the whole window, so it would also catch a second close button left
    // visible by the other layout. The single hit is the one measured against the picture below.
    const QList<QQuickItem *> closes = visibleNamed(scene.window()->contentItem(), "notice-detail-close-button");
    QCOMPARE(closes.size(), 1);
    QCOMPARE(scene.find<QQuickItem>("notice-detail-title")->property("text").toString(), made.title);
    if (image.isEmpty()) {
      QCOMPARE(icon->mapToItem(card, QPointF(0, 0)).y(), 28.0);
      QVERIFY(!scene.find<QQuickItem>("notice-detail-hero")->isVisible());
    } else {
      // That is 188 from the card's top, against 28 without a picture. The failing picture is held
      // to the same number, so the header must not jump when a load fails.
      QCOMPARE(icon->mapToItem(card, QPointF(0, 0)).y(), 12.0 + 156 + 20);
      auto *hero = scene.find<QQuickItem>("notice-detail-hero");
      QVERIFY(closes[0]->mapToItem(hero, QPointF(0, 0)).y() < 20);
      auto *fallback = scene.find<QQuickItem>("notice-detail-hero-fallback");
      // Image status 1 is Ready and 3 is Error. Loading is asynchronous, so the fallback is only
      // judged once the status has settled.
      QTRY_COMPARE(scene.find("notice-detail-hero-image")->property("status").toInt(), image == "ok" ? 1 : 3);
      QCOMPARE(fallback->isVisible(), image != "ok");
    }
    // The page behind is blurred under the card, reduced motion or not.
    QVERIFY(scene.find("notice-detail-dialog")->property("backdropSource").value<QQuickItem *>());
    // Escape closes unread.
    QTRY_VERIFY(scene.find<QQuickItem>("notice-detail-got-it")->hasActiveFocus());
    // The window passes the key to the item with focus, hence the wait for focus before it. The
    // next check does not wait, so the dialog must finish its task while handling the key.
    sendKey(scene.window(), Qt::Key_Escape);
    QVERIFY(shown->done);
    QCOMPARE(marks, 0);
    // Qt warns about the picture it could not load and names its address; that warning belongs to
    // the failing row.
    const QStringList warnings = warningsExcept(scene, {"gone.png"});
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
  }

  // "Got it" with the mouse; a failure first shows the red row and keeps the dialog; a long
  // body scrolls inside a card of the height limit.
  void dialogGotIt() {
    QmlScene scene;
    QVERIFY2(scene.load(kHost, {1000, 600}), qPrintable(scene.errors()));
    Notice made;
    made.id = 4;
    made.title = QStringLiteral("Long");
    // The blank line after each sentence makes it a Markdown paragraph of its own, and forty of
    // them are taller than a card in a window 600 high.
    for (int i = 0; i < 40; ++i) made.content += QStringLiteral("Paragraph %1 of the announcement.\n\n").arg(i);
    // Captured by reference, so flipping it later changes the answer to the next click without
    // opening a new dialog.
    bool fail = true;
    auto shown = startTask(showNoticeDetailDialog(made, [] {}, [&](Notice) -> QCoro::Task<qint64> {
      if (fail) throw std::runtime_error("disk full");
      co_return 4;
    }));
    QTRY_VERIFY(scene.find("notice-detail-got-it"));
    auto *dialog = scene.find<QQuickItem>("notice-detail-dialog");
    // The expected height comes from the shared limit function for this window height, so the test
    // follows a change of the limit.
    QTRY_COMPARE(dialog->height(), noticeDialogMaxHeight(600));
    auto *body = scene.find<QQuickItem>("notice-detail-scroll-body");
    QVERIFY(body->property("contentHeight").toDouble() > body->height());
    clickItem(scene.find<QQuickItem>("notice-detail-got-it"));
    QTRY_VERIFY(scene.find<QQuickItem>("notice-detail-mark-error")->isVisible());
    QVERIFY(visibleText(dialog, QStringLiteral("Unable to mark this announcement as read. Please try again.")));
    // After the failure the caller is still waiting, so the second click below acts on the same
    // dialog.
    QVERIFY(!shown->done);
    fail = false;
    clickItem(scene.find<QQuickItem>("notice-detail-got-it"));
    QTRY_VERIFY(shown->done);
  }

  // The centre in received order; a card opened by keyboard; "Got it" takes its unread look away;
  // the error view's Retry; the app bar only on a navigator that can go back.
  void centreScreen() {
    int fetches = 0;
    bool fail = false;
    qint64 lastRead = 2;
    HomeNoticeSources sources;
    // The answer lists 3, 4, 2, which is sorted neither by id nor by date: 4 is the newest, 2 the
    // oldest. The position checks below would therefore catch a page that sorts.
    sources.fetchNotices = [&](bool) -> QCoro::Task<Json> {
      ++fetches;
      if (fail) throw std::runtime_error("500");
      co_return Json::array({{{"id", 3}, {"title", "Maintenance window"}, {"content", "Japan nodes restart."}, {"created_at", 1717000000}},
                             {{"id", 4}, {"title", "Spring update"}, {"content", "**2.0** is here"}, {"created_at", 1718000000}},
                             {{"id", 2}, {"title", ""}, {"content", "Singapore is online."}, {"created_at", 1716000000}}});
    };
    // The mark starts at 2, so 3 and 4 are unread and 2 is read, which gives the two unread
    // announcements expected below.
    sources.lastReadId = [&]() -> QCoro::Task<qint64> { co_return lastRead; };
    // Taking the larger value keeps the mark from moving back: after 4 has been read, marking 3
    // would still return 4.
    sources.markRead = [&](Notice n) -> QCoro::Task<qint64> {
      lastRead = std::max<qint64>(lastRead, n.id);
      co_return lastRead;
    };
    HomeNoticeSources::setDefaults(sources);
    QmlScene scene;
    QVERIFY2(scene.load(kHost, {1000, 720}), qPrintable(scene.errors()));
    QQuickItem *page = addPage(scene, "import QtQuick\nimport Velloran\nNoticeCenterScreen { embedded: false }");
    QVERIFY(page);
    QTRY_VERIFY(scene.find("notice-center-item-4"));
    // Positions are read afresh on each call, so the waiting check below can poll until the list
    // has been laid out.
    auto top = [&](const char *name) { return scene.find<QQuickItem>(name)->mapToScene(QPointF(0, 0)).y(); };
    QTRY_VERIFY(top("notice-center-item-3") < top("notice-center-item-4") &&
                top("notice-center-item-4") < top("notice-center-item-2"));
    QVERIFY(visibleText(page, QStringLiteral("System announcement")));
    QVERIFY(visibleText(page, QStringLiteral("2 unread announcements")));
    QVERIFY(!scene.find<QQuickItem>("velloran-app-bar")->isVisible());

    auto *card = scene.find<QQuickItem>("notice-center-item-4");
    QCOMPARE(card->property("unread").toBool(), true);
    // The tab reason makes this count as keyboard focus, which a plain focus call would not.
    card->forceActiveFocus(Qt::TabFocusReason);
    QTRY_VERIFY(card->property("active").toBool());  // focus looks like hover
    sendKey(scene.window(), Qt::Key_Return);
    QTRY_VERIFY(scene.find("notice-detail-got-it"));
    clickItem(scene.find<QQuickItem>("notice-detail-got-it"));
    QTRY_COMPARE(card->property("unread").toBool(), false);
    // The mark is a watermark: 3 below it counts as read too.
    QCOMPARE(scene.find<QQuickItem>("notice-center-item-3")->property("unread").toBool(), false);
    QVERIFY(visibleText(page, QStringLiteral("All announcements are read")));

    fail = true;
    // Called by name through the meta-object, because the test knows the page only as a QQuickItem
    // and takes its state from a property.
    QMetaObject::invokeMethod(page->property("state_").value<QObject *>(), "refresh");
    QTRY_VERIFY(scene.find<QQuickItem>("notice-center-error")->isVisible());
    QVERIFY(visibleText(page, QStringLiteral("Refresh failed")));
    fail = false;
    clickItem(scene.find<QQuickItem>("notice-center-retry"));
    QTRY_VERIFY(scene.find<QQuickItem>("notice-center-list")->isVisible());

    Navigator::instance().open(QUrl(QStringLiteral("qrc:/Velloran/x.qml")));  // no host: only the depth
    QTRY_VERIFY(scene.find<QQuickItem>("velloran-app-bar")->isVisible());
    // Going back also empties the navigator, which is shared by all tests; legalPages relies on
    // there being no page to go back to.
    clickItem(scene.find<QQuickItem>("velloran-app-bar-back"));
    QVERIFY(!Navigator::instance().canPop());
    const QStringList warnings = warningsExcept(scene, {"Loading announcements failed"});
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
  }

  // Chinese in an English interface, five sections with four dividers; back without a page
  // below it does nothing.
  void legalPages_data() {
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("title");
    QTest::newRow("terms") << "TosScreen" << "服务条款";
    QTest::newRow("privacy") << "PrivacyScreen" << "隐私政策";
  }
  void legalPages() {
    QFETCH(QString, screen);
    QFETCH(QString, title);
    QmlScene scene;
    QVERIFY2(scene.load(kHost, {1000, 720}), qPrintable(scene.errors()));
    // The screen's name becomes the QML type, so one body serves both rows. Titles are compared in
    // Chinese although init has set English.
    QQuickItem *page = addPage(scene, QStringLiteral("import QtQuick\nimport Velloran\n%1 {}").arg(screen).toUtf8());
    QVERIFY(page);
    QCOMPARE(scene.find<QQuickItem>("velloran-page-header-title")->property("text").toString(), title);
    QTRY_COMPARE(visibleNamed(page, "legal-section-heading").size(), 5);
    QCOMPARE(visibleNamed(page, "legal-divider").size(), 4);
    QVERIFY(visibleNamed(page, "legal-window-close").size() == 1);
    clickItem(scene.find<QQuickItem>("legal-back-button"));
    QVERIFY(page->isVisible());
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
  }

  // The help centre: categories, the compact support button, an article with its pictures.
  void helpScreen() {
    // The recorder takes the place of the real launcher until the end of this test, so a click on
    // a picture opens no browser.
    Pictures pictures;
    RecordingUrlLauncher launcher;
    ScopedUrlLauncher scoped(launcher);
    HelpSources sources;
    sources.categories = [](QString) -> QCoro::Task<std::vector<HelpCategory>> {
      co_return std::vector<HelpCategory>{{"Getting started", {{12, "Reading the connect screen", 1716200000}}}};
    };
    // Three pictures for three outcomes: one that loads, one whose address has no host, and one
    // whose file is missing. The last has an alt text, which its error message must repeat.
    sources.article = [&](qint64, QString) -> QCoro::Task<HelpArticleDetail> {
      co_return HelpArticleDetail{
          "Reading the connect screen",
          QStringLiteral("<p>Press the button.</p><img src=\"%1\" alt=\"Connect screen\">"
                         "<img src=\"http:///x.png\"><img src=\"%2\" alt=\"Route map\">")
              .arg(pictures.url("hero.png"), pictures.url("gone.png"))};
    };
    sources.openChat = []() -> QCoro::Task<> { co_return; };
    sources.showChatError = [](std::exception_ptr) {};
    HelpSources::setDefaults(sources);
    QmlScene scene;
    QVERIFY2(scene.load(kHost, {500, 720}), qPrintable(scene.errors()));
    QQuickItem *page = addPage(scene, "import QtQuick\nimport Velloran\nNativeHelpCenterScreen {}");
    QVERIFY(page);
    QTRY_VERIFY(scene.find("help-article-row-12"));
    QVERIFY(scene.find<QQuickItem>("help-center-live-support-icon")->isVisible());  // narrow window
    QVERIFY(visibleText(page, QStringLiteral("1 articles")));
    auto *row = scene.find<QQuickItem>("help-article-row-12");
    // A click is aimed at the row's position, so it must wait until the layout has moved the row
    // to its place.
    QTRY_VERIFY(row->mapToScene(QPointF(0, 0)).y() > 100);  // laid out below the header
    clickItem(row);
    // All three count, since a picture that cannot be shown still keeps its block with a message
    // in it.
    QTRY_VERIFY(visibleNamed(scene.window()->contentItem(), "help-network-image").size() == 3);
    QTRY_VERIFY(visibleText(scene.window()->contentItem(), QStringLiteral("图片加载失败：Route map")));
    QVERIFY(visibleText(scene.window()->contentItem(), QStringLiteral("图片地址无效")));
    QQuickItem *loaded = visibleNamed(scene.window()->contentItem(), "help-network-image").first();
    QTRY_COMPARE(scene.find("help-network-image-picture")->property("status").toInt(), 1);
    // 1716200000 falls on 20 May 2024 in UTC. Only year and month are compared, so the machine's
    // time zone cannot change the result.
    QVERIFY(scene.find<QQuickItem>("velloran-dialog-subtitle")->property("text").toString().startsWith("Updated 2024-05-"));
    clickItem(loaded);
    // The whole list is compared, so the click must open this one address exactly once, and at
    // once.
    QCOMPARE(launcher.opened, QStringList{pictures.url("hero.png")});
    DialogPresenter::instance().dismissTop();
    QTRY_COMPARE(DialogPresenter::instance().rowCount(), 0);
    const QStringList warnings = warningsExcept(scene, {"gone.png"});
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
  }
};

QTEST_MAIN(TestNoticeViews)
#include "test_notice_views.moc"
