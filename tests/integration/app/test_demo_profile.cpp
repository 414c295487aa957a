/*
 * Drives the running demo client with text commands through DemoSession and checks the Profile tab
 * two ways: by reading the client's properties, and by reading the requests the back end recorded.
 * Each test starts its own session and signs in first. The long test is one continuous walk in
 * which later steps build on what earlier ones left behind, such as auto-renew being on, notices
 * being seen and the recorded request count, so its blocks cannot be reordered freely. Refusals
 * and newer data are scripted at the back end as faults just before the step that should meet
 * them.
 */
#include <QtTest>

#include "demo_session.h"

using velloran::Json;
using velloran::test::DemoSession;
using velloran::test::eventually;
using velloran::test::shotPath;

// The demo as scripts/run starts it: the Profile tab with the demo account.
class TestDemoProfile : public QObject {
  Q_OBJECT

  // In both themes (with content: after the traffic bar's run).
  void grabBothThemes(DemoSession &session, const QString &name, bool content = true) {
    // Callers pass false when another page covers the profile or its content never loaded, since
    // the bar is then not what the picture is about.
    if (content) DRIVE(session, "waitprop 8000 account-traffic-progress t 1");
    for (const char *theme : {"light", "dark"}) {
      // The loop ends on dark, so the steps after a grab run in the dark theme until the next
      // grab.
      DRIVE(session, QStringLiteral("theme ") + QLatin1String(theme));
      // For example, the name "help" gives demo_profile_help_light.png and then
      // demo_profile_help_dark.png.
      DRIVE(session, "grab " + shotPath(session, QStringLiteral("demo_profile_%1_%2.png").arg(name, QLatin1String(theme))));
    }
  }

  QString text(DemoSession &session, const QString &name) {
    const QString reply = session.command("get " + name + " text");
    // A reply without the "ok " prefix is returned whole, so a failed lookup shows up in the
    // comparison's output instead of as an empty text.
    return reply.startsWith(u"ok ") ? reply.mid(3) : reply;
  }

  // The requests the back end received with that method and path below the API prefix.
  QList<Json> received(DemoSession &session, const std::string &method, const std::string &path) {
    QList<Json> found;
    for (const Json &r : session.control("GET", QStringLiteral("requests")).value("requests", Json::array())) {
      // The path must match in full: asking for "/wallet" does not count requests to
      // "/wallet/auto-renew". The list covers the session so far, so counts add up across steps.
      if (r.value("method", "") == method && r.value("path", "") == "/api/app/v1" + path) found << r;
    }
    return found;
  }

  void fault(DemoSession &session, const std::string &method, const std::string &path, int status,
             const std::string &code) {
    const Json body = {{"error", {{"code", code}, {"message", "scripted"}}}};
    // The body travels as a string holding JSON, not as a nested object. With times 1 the fault is
    // meant for one matching request, so script it right before the action that should be refused.
    const Json answer = session.control("POST", QStringLiteral("faults"),
                                        {{"path", "/api/app/v1" + path}, {"method", method}, {"mode", "respond"},
                                         {"status", status}, {"body", body.dump()}, {"times", 1}});
    QVERIFY2(answer.value("ok", false), answer.dump().c_str());
  }

  void openProfile(DemoSession &session, bool content = true) {
    DRIVE(session, "click desktop-nav-item-3");
    DRIVE(session, "show 15000 account-header");
    // Skipped when the load is set up to fail, because the subscription card is then not what the
    // page shows.
    if (content) DRIVE(session, "settle 15000 account-subscription-card");
  }

 private Q_SLOTS:
  void initTestCase() {
    const QString missing = DemoSession::missingTool();
    // A skip in initTestCase makes Qt Test skip the test functions too, so a machine without the
    // needed tools reports skips, not failures.
    if (!missing.isEmpty()) QSKIP(qPrintable(missing));
  }

  void profileOfTheDemoAccount() {
    DemoSession session;
    QVERIFY2(session.start(), qPrintable(session.output()));
    SIGN_IN_WITH_DEMO_ACCOUNT(session);
    openProfile(session);

    QCOMPARE(text(session, "account-subscription-plan-name"), QStringLiteral("Pro"));
    QCOMPARE(text(session, "account-subscription-reset-remaining"), QStringLiteral("in 12 days"));
    QCOMPARE(text(session, "account-subscription-used"), QStringLiteral("Used Traffic: 10.20 GB"));
    QCOMPARE(text(session, "account-balance-amount"), QStringLiteral("23.50"));
    // The dot has to be seen here, or its absence after the announcements were opened would prove
    // nothing.
    DRIVE(session, "wait 5000 account-notice-entry-dot");
    QCOMPARE(text(session, "account-connection-detail"), QStringLiteral("Disconnected"));
    grabBothThemes(session, QStringLiteral("disconnected"));

    // Auto-renew on: the shortfall shows, and the reload after the change keeps it on.
    DRIVE(session, "waitprop 10000 account-auto-renew-switch checked false");
    DRIVE(session, "click account-auto-renew-switch");
    DRIVE(session, "waitprop 10000 account-auto-renew-switch checked true");
    // The switch can show the new value while the change is still in progress; the text and the
    // request count are read once it has ended.
    DRIVE(session, "waitprop 10000 account-screen state_.autoRenewBusy false");
    QCOMPARE(text(session, "account-auto-renew-text"), QStringLiteral("Auto-renew needs ¥6.5 more · "));
    const QList<Json> patches = received(session, "PATCH", "/wallet/auto-renew");
    QCOMPARE(patches.size(), 1);
    // A body that does not parse becomes a null Json, which fails the comparison instead of
    // dereferencing an empty optional.
    QCOMPARE(velloran::parseJson(patches.first().value("body", "")).value_or(Json()), (Json{{"enabled", true}}));
    // The page's first load accounts for one GET, so a second one shows the reload.
    QVERIFY2(eventually([&] { return received(session, "GET", "/wallet").size() >= 2; }, 10000), "no wallet reload");
    // Gives the reload's answer time to reach the switch; a value that flipped back to off would
    // be caught by the next check.
    QTest::qWait(500);
    QCOMPARE(session.command("get account-auto-renew-switch checked"), QStringLiteral("ok true"));

    // A refused change: the switch returns to on and a snack bar says why.
    fault(session, "PATCH", "/wallet/auto-renew", 500, "internal");
    DRIVE(session, "click account-auto-renew-switch");
    DRIVE(session, "waitprop 10000 velloran-snack-bar-message text "
                   "We could not complete that action right now. Please try again later.");
    // The switch was on before the click as well, so this only means something after the snack bar
    // has shown that the refusal arrived.
    DRIVE(session, "waitprop 10000 account-auto-renew-switch checked true");
    // One accepted and one refused change make two; a third would mean the refused change was sent
    // again.
    QCOMPARE(received(session, "PATCH", "/wallet/auto-renew").size(), 2);

    // The support chat cannot open with the demo's plain-http chat origins: its snack bar says so.
    DRIVE(session, "click account-link-support");
    DRIVE(session, "waitprop 15000 velloran-snack-bar-message text 在线客服配置无效，请稍后重试。");

    // Help, Terms and Privacy open their pages over the profile; back returns to it.
    const struct { const char *link, *page, *shown, *back, *shot; } pages[] = {
        {"account-link-help", "native-help-center-screen", "help-article-row-12", "velloran-app-bar-back", "help"},
        {"account-link-terms", "tos-screen", "legal-section-0", "legal-back-button", "terms"},
        {"account-link-privacy", "privacy-screen", "legal-section-0", "legal-back-button", "privacy"},
    };
    for (const auto &p : pages) {
      DRIVE(session, QStringLiteral("click ") + QLatin1String(p.link));
      DRIVE(session, QStringLiteral("settle 15000 ") + QLatin1String(p.shown));
      DRIVE(session, QStringLiteral("wait 2000 ") + QLatin1String(p.page));
      grabBothThemes(session, QLatin1String(p.shot), false);
      DRIVE(session, QStringLiteral("click ") + QLatin1String(p.back));
      // The page must be gone and the card settled before the next round clicks a link on the
      // profile.
      DRIVE(session, QStringLiteral("gone 10000 ") + QLatin1String(p.page));
      DRIVE(session, "settle 5000 account-subscription-card");
    }

    // Announcement: the centre opens with every notice marked seen; back, the dot stays gone.
    DRIVE(session, "click account-link-notices");
    DRIVE(session, "settle 15000 notice-center-item-2");
    DRIVE(session, "waitprop 5000 root-shell shell.hasUnreadNotices false");
    grabBothThemes(session, QStringLiteral("notices"), false);
    DRIVE(session, "click velloran-app-bar-back");
    DRIVE(session, "gone 10000 notice-center-screen");
    DRIVE(session, "settle 5000 account-subscription-card");
    DRIVE(session, "gone 5000 account-notice-entry-dot");
    // Checked again after a pause, so a flag that turns back on shortly after the return is
    // noticed.
    QTest::qWait(500);
    QCOMPARE(session.command("get root-shell shell.hasUnreadNotices"), QStringLiteral("ok false"));

    // Two newer announcements arrive while the centre shows; reading one there turns the dots
    // beneath on at once for the other, before the centre closes.
    DRIVE(session, "click account-link-notices");
    DRIVE(session, "settle 15000 notice-center-item-2");
    const Json newer = {{"data", {{"items", Json::array({
        {{"notice_id", 6}, {"headline", "Seoul is online"}, {"body", "Two new nodes."}, {"created_at", 1719000000}},
        {{"notice_id", 5}, {"headline", "Sunday maintenance"}, {"body", "Tokyo restarts."}, {"created_at", 1718500000}},
        {{"notice_id", 4}, {"headline", "Velloran 2.0 is here"}, {"body", "Faster."}, {"created_at", 1718000000}}})}}}};
    // No times value is given here, unlike in fault(), and the script is removed by the DELETE
    // further down.
    const Json answer = session.control("POST", QStringLiteral("faults"),
                                        {{"path", "/api/app/v1/content/notices"}, {"method", "GET"}, {"mode", "respond"},
                                         {"status", 200}, {"body", newer.dump()}});
    QVERIFY2(answer.value("ok", false), answer.dump().c_str());
    DRIVE(session, "invoke notice-center-screen state_.refresh");  // the pull a user makes
    // Item names end in the notice_id, so item 5 can only come from the new list.
    DRIVE(session, "settle 15000 notice-center-item-5");
    // Three notices are listed but two count as unread, 6 and 5; number 4 is not among the new
    // ones.
    DRIVE(session, "waitprop 5000 notice-center-header subtitle 2 unread announcements");
    // The refresh alone leaves the shell's flag off; it turns on only after one notice is read
    // below.
    QCOMPARE(session.command("get root-shell shell.hasUnreadNotices"), QStringLiteral("ok false"));
    DRIVE(session, "click notice-center-item-5");
    DRIVE(session, "settle 10000 notice-detail-got-it");
    DRIVE(session, "click notice-detail-got-it");
    DRIVE(session, "gone 10000 notice-detail-dialog-card");
    DRIVE(session, "waitprop 5000 notice-center-header subtitle 1 unread announcements");
    DRIVE(session, "waitprop 10000 root-shell shell.hasUnreadNotices true");
    DRIVE(session, "waitprop 5000 account-screen hasUnreadNotices true");
    // The centre is still open here, which shows that the flags changed before it closed.
    DRIVE(session, "wait 2000 notice-center-screen");
    grabBothThemes(session, QStringLiteral("notices_read_one"), false);
    DRIVE(session, "click velloran-app-bar-back");
    DRIVE(session, "gone 10000 notice-center-screen");
    DRIVE(session, "wait 5000 account-notice-entry-dot");
    DRIVE(session, "wait 5000 desktop-nav-notice-dot");
    grabBothThemes(session, QStringLiteral("notices_unread_on_return"), false);
    // Later loads in this session should get the back end's own notices again.
    session.control("DELETE", QStringLiteral("faults"));

    // Connected: the card turns to the connected state.
    DRIVE(session, "click desktop-nav-item-0");
    DRIVE(session, "click home-connection-primary-action");
    DRIVE(session, "waitprop 30000 root-shell shell.statusName connected");
    openProfile(session);
    DRIVE(session, "show 5000 account-connection-icon-connected");
    grabBothThemes(session, QStringLiteral("connected"));

    // Logout: Cancel keeps the page; confirming signs out, stops the core and the proxies.
    DRIVE(session, "click account-header-logout-button");
    DRIVE(session, "click velloran-action-dialog-secondary");
    DRIVE(session, "gone 5000 velloran-action-dialog");
    DRIVE(session, "wait 2000 account-screen");
    DRIVE(session, "click account-header-logout-button");
    DRIVE(session, "settle 5000 velloran-action-dialog");
    grabBothThemes(session, QStringLiteral("logout_dialog"));
    DRIVE(session, "click velloran-action-dialog-primary");
    DRIVE(session, "wait 15000 auth-card-login");
    // The sign-in card can appear before the core has exited and the proxies are restored, so both
    // are polled.
    QVERIFY2(eventually([&] { return session.runningCores().isEmpty(); }, 15000), qPrintable(session.output()));
    QVERIFY2(eventually([&] { return session.proxiesOff(); }, 15000), session.networkState().dump(2).c_str());
  }

  // A session the back end no longer accepts: the page offers Re-login, which signs out.
  void forbiddenLoadOffersReLogin() {
    DemoSession session;
    QVERIFY2(session.start(), qPrintable(session.output()));
    SIGN_IN_WITH_DEMO_ACCOUNT(session);
    // Scripted after sign-in and before the tab opens, so that the profile's load meets the 403.
    fault(session, "GET", "/web/bootstrap", 403, "auth.forbidden");
    openProfile(session, false);
    DRIVE(session, "settle 15000 account-relogin");
    QCOMPARE(session.command("get account-error title"), QStringLiteral("ok Re-login"));
    DRIVE(session, "wait 2000 account-retry");
    grabBothThemes(session, QStringLiteral("relogin"), false);
    DRIVE(session, "click account-relogin");
    DRIVE(session, "wait 15000 auth-card-login");
  }
};

// The test process needs no GUI application of its own, as the window belongs to the client it
// starts.
QTEST_GUILESS_MAIN(TestDemoProfile)
#include "test_demo_profile.moc"
