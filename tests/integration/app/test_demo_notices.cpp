#include <QtTest>
#include <csignal>

#include "coro_test.h"
#include "demo_session.h"

using velloran::Json;
using velloran::test::DemoSession;
using velloran::test::spinUntil;
using velloran::test::shotPath;

namespace {

// The requests the back end recorded with this method and path.
int requestsTo(DemoSession &session, const char *method, const QString &path) {
  int count = 0;
  const Json recorded = session.control("GET", QStringLiteral("requests")).value("requests", Json::array());
  for (const Json &r : recorded) {
    if (r.value("method", std::string()) == method && QString::fromStdString(r.value("path", std::string())) == path) ++count;
  }
  return count;
}

}  // namespace

// The demo as scripts/run starts it: the rich announcement from the home banner, the
// announcement centre in back-end order, its failure view, and the help centre's pictures.
class TestDemoNotices : public QObject {
  Q_OBJECT

  void grabBothThemes(DemoSession &session, const QString &name) {
    for (const char *theme : {"light", "dark"}) {
      DRIVE(session, QStringLiteral("theme ") + QLatin1String(theme));
      DRIVE(session, "grab " + shotPath(session, QStringLiteral("demo_notices_%1_%2.png").arg(name, QLatin1String(theme))));
    }
  }

 private Q_SLOTS:
  void initTestCase() {
    const QString missing = DemoSession::missingTool();
    if (!missing.isEmpty()) QSKIP(qPrintable(missing));
  }

  void announcementsAndHelp() {
    DemoSession session;
    QVERIFY2(session.start(), qPrintable(session.output()));
    SIGN_IN_WITH_DEMO_ACCOUNT(session);
    const QString origin = session.backendOrigin();
    QVERIFY(!origin.isEmpty());

    // The newest unread announcement (listed second by the back end) in the home banner.
    DRIVE(session, "settle 15000 home-unread-notice-banner");
    QCOMPARE(session.command("get home-unread-notice-title text"), QStringLiteral("ok Velloran 2.0 is here"));
    QVERIFY(session.command("get root-shell shell.hasUnreadNotices") == QStringLiteral("ok true"));
    grabBothThemes(session, QStringLiteral("home_banner"));

    // View: the dialog with the rich body; its button opens the cleaned address.
    DRIVE(session, "click home-unread-notice-view");
    DRIVE(session, "settle 10000 notice-detail-dialog-card");
    QCOMPARE(session.command("get notice-detail-title text"), QStringLiteral("ok Velloran 2.0 is here"));
    DRIVE(session, "wait 10000 rich-content-quote");
    grabBothThemes(session, QStringLiteral("dialog_top"));
    DRIVE(session, "reveal rich-content-button");
    DRIVE(session, "waitprop 10000 rich-content-image status Ready");  // the picture from the back end
    grabBothThemes(session, QStringLiteral("dialog_button"));
    DRIVE(session, "click rich-content-button");
    QVERIFY2(spinUntil([&] {
               return session.openedUrls().contains(QStringLiteral("https://velloran.example/upgrade?plan=2&ref=notice"));
             }, 15000),
             qPrintable(session.openedUrls().join(u'\n')));
    QVERIFY(requestsTo(session, "GET", QStringLiteral("/assets/notice-banner.png")) >= 1);

    // "Got it": the dialog, the banner and the sidebar's dot go.
    DRIVE(session, "click notice-detail-got-it");
    DRIVE(session, "gone 10000 notice-detail-dialog-card");
    DRIVE(session, "gone 10000 home-unread-notice-banner");
    DRIVE(session, "waitprop 10000 root-shell shell.hasUnreadNotices false");
    DRIVE(session, "gone 5000 desktop-nav-notice-dot");

    // The Announcements tab: the back end's order, all read, the read mark sent.
    DRIVE(session, "click desktop-nav-item-4");
    DRIVE(session, "settle 15000 notice-center-item-2");
    QCOMPARE(session.command("names 5000 notice-center-item-"),
             QStringLiteral("ok notice-center-item-3\tnotice-center-item-4\tnotice-center-item-2"));
    DRIVE(session, "waitprop 5000 notice-center-header subtitle All announcements are read");
    QVERIFY(spinUntil([&] { return requestsTo(session, "PUT", QStringLiteral("/api/app/v1/content/notices/read-state")) >= 1; }, 15000));
    grabBothThemes(session, QStringLiteral("centre"));

    // A failing load on the next visit: the failure view; Retry brings the list back.
    session.control("POST", QStringLiteral("faults"),
                    Json{{"path", "/api/app/v1/content/notices"}, {"mode", "respond"}, {"status", 500},
                         {"body", R"({"error":{"code":"server.error","message":"boom"}})"}});
    DRIVE(session, "click desktop-nav-item-0");
    DRIVE(session, "settle 10000 home-connection-surface");
    DRIVE(session, "click desktop-nav-item-4");
    DRIVE(session, "settle 15000 notice-center-retry");
    QCOMPARE(session.command("get velloran-empty-state-title text"), QStringLiteral("ok Refresh failed"));
    grabBothThemes(session, QStringLiteral("centre_failed"));
    session.control("DELETE", QStringLiteral("faults"));
    DRIVE(session, "click notice-center-retry");
    DRIVE(session, "settle 15000 notice-center-item-4");

    // The help centre, pushed as the profile page pushes it: an article's pictures.
    DRIVE(session, "push screens/help/NativeHelpCenterScreen.qml");
    DRIVE(session, "settle 15000 help-article-row-12");
    grabBothThemes(session, QStringLiteral("help"));
    DRIVE(session, "click help-article-row-12");
    DRIVE(session, "settle 15000 native-help-article-content");
    DRIVE(session, "waitprop 15000 help-network-image-picture status Ready");
    grabBothThemes(session, QStringLiteral("help_article"));
    DRIVE(session, "reveal help-image-unavailable");
    grabBothThemes(session, QStringLiteral("help_article_pictures"));
    QVERIFY(spinUntil([&] { return requestsTo(session, "GET", QStringLiteral("/assets/missing.png")) >= 1; }, 15000));
    QVERIFY(spinUntil([&] { return requestsTo(session, "GET", QStringLiteral("/assets/help-diagram.svg")) >= 1; }, 15000));
    DRIVE(session, "reveal help-network-image");
    DRIVE(session, "click help-network-image");
    const QString picture = origin + QStringLiteral("/assets/help-connect.png");
    QVERIFY2(spinUntil([&] { return session.openedUrls().contains(picture); }, 15000), qPrintable(session.openedUrls().join(u'\n')));
    DRIVE(session, "click velloran-dialog-close");
    DRIVE(session, "gone 10000 native-help-article-content");
    DRIVE(session, "click velloran-app-bar-back");
    DRIVE(session, "gone 10000 native-help-center-screen");
    DRIVE(session, "settle 10000 notice-center-item-4");

    session.signalClient(SIGTERM);
    EXPECT_CLEAN_EXIT(session);
    QVERIFY2(session.leftoverProcesses().isEmpty(), qPrintable(session.leftoverProcesses().join(u'\n')));
  }
};

QTEST_GUILESS_MAIN(TestDemoNotices)
#include "test_demo_notices.moc"
