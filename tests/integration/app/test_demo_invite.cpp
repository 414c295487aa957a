#include <QtTest>

#include "demo_session.h"
#include "utils/invite_link.h"

using velloran::test::DemoSession;
using velloran::test::shotPath;

// The demo as scripts/run starts it: the referral page through the Invite tab and the home
// page's invite card, against the test back end's referral state.
class TestDemoInvite : public QObject {
  Q_OBJECT

  // The window in both themes, ending on the dark one the client starts with.
  void grabBothThemes(DemoSession &session, const QString &name) {
    for (const char *theme : {"light", "dark"}) {
      DRIVE(session, QStringLiteral("theme ") + QLatin1String(theme));
      DRIVE(session, "grab " + shotPath(session, QStringLiteral("demo_invite_%1_%2.png").arg(name, QLatin1String(theme))));
    }
  }

  // The bodies the back end received for a path, oldest first.
  QStringList bodiesFor(DemoSession &session, const QString &path) {
    QStringList bodies;
    for (const velloran::Json &request : session.control("GET", QStringLiteral("requests")).value("requests", velloran::Json::array())) {
      if (QString::fromStdString(request.value("path", std::string())).endsWith(path))
        bodies << QString::fromStdString(request.value("body", std::string()));
    }
    return bodies;
  }

  QString text(DemoSession &session, const QString &name) {
    const QString reply = session.command(QStringLiteral("get ") + name + QStringLiteral(" text"));
    return reply.startsWith(u"ok ") ? reply.mid(3) : reply;
  }

 private Q_SLOTS:
  void initTestCase() {
    const QString missing = DemoSession::missingTool();
    if (!missing.isEmpty()) QSKIP(qPrintable(missing));
  }

  void referralPageThroughTheWindow() {
    DemoSession session;
    QVERIFY2(session.start(), qPrintable(session.output()));
    SIGN_IN_WITH_DEMO_ACCOUNT(session);

    DRIVE(session, "click desktop-nav-item-2");
    DRIVE(session, "settle 15000 native-invite-data");
    QCOMPARE(text(session, "native-invite-available-commission-text"), QStringLiteral("¥12.00"));
    QCOMPARE(text(session, "native-invite-pending-commission-value"), QStringLiteral("¥3"));
    QCOMPARE(text(session, "native-invite-total-commission-value"), QStringLiteral("¥12"));
    QCOMPARE(text(session, "native-invite-registered-users-value"), QStringLiteral("4"));
    QCOMPARE(text(session, "native-invite-commission-rate-value"), QStringLiteral("20%"));
    DRIVE(session, "settle 5000 native-invite-withdraw-button");
    grabBothThemes(session, QStringLiteral("page"));

    // Copy the demo code's link.
    DRIVE(session, "click native-invite-copy-link-DEMO2024");
    QCOMPARE(session.command(QStringLiteral("clipboard")),
             QStringLiteral("ok ") + velloran::buildNativeInviteLink(QStringLiteral("DEMO2024")));
    DRIVE(session, "waitprop 5000 velloran-snack-bar-message text Copied to clipboard");

    // Generate a code after the confirmation: a third row.
    DRIVE(session, "click native-invite-generate-button");
    DRIVE(session, "click velloran-action-dialog-primary");
    DRIVE(session, "wait 10000 native-invite-code-card-6-VLR00006");

    // Transfer: the field keeps two decimals of "5.505".
    DRIVE(session, "click native-invite-transfer-button");
    DRIVE(session, "settle 5000 native-invite-transfer-dialog");
    DRIVE(session, "type native-invite-transfer-amount 5.505");
    QCOMPARE(text(session, "native-invite-transfer-amount"), QStringLiteral("5.50"));
    grabBothThemes(session, QStringLiteral("transfer"));
    DRIVE(session, "click native-invite-transfer-confirm");
    DRIVE(session, "gone 10000 native-invite-transfer-dialog");
    DRIVE(session, "waitprop 5000 velloran-snack-bar-message text Transfer successful");
    DRIVE(session, "waitprop 10000 native-invite-available-commission-text text ¥6.50");
    QCOMPARE(bodiesFor(session, QStringLiteral("/referrals/transfer-to-balance")), QStringList{R"({"amount_cents":550})"});

    // Withdrawal of the rest to a platform of the preferences.
    DRIVE(session, "click native-invite-withdraw-button");
    DRIVE(session, "settle 5000 native-invite-withdraw-dialog");
    DRIVE(session, "click native-invite-withdraw-method-usdt");
    DRIVE(session, "type native-invite-withdraw-account  demo-acct ");
    grabBothThemes(session, QStringLiteral("withdraw"));
    DRIVE(session, "click native-invite-withdraw-confirm");
    DRIVE(session, "gone 10000 native-invite-withdraw-dialog");
    DRIVE(session, "waitprop 10000 native-invite-available-commission-text text ¥0.00");
    QCOMPARE(bodiesFor(session, QStringLiteral("/referrals/withdrawals")),
             QStringList{R"({"withdraw_method":"usdt","withdraw_account":"demo-acct"})"});

    // The home page's invite card opens the dialog panel; its close button closes it.
    DRIVE(session, "click desktop-nav-item-0");
    DRIVE(session, "click home-invite-action");
    DRIVE(session, "settle 10000 native-invite-dialog");
    DRIVE(session, "settle 15000 native-invite-data");
    grabBothThemes(session, QStringLiteral("dialog"));
    DRIVE(session, "click velloran-dialog-close");
    DRIVE(session, "gone 5000 native-invite-dialog");
    DRIVE(session, "waitprop 5000 root-shell shell.inviteOpen false");
  }
};

QTEST_GUILESS_MAIN(TestDemoInvite)
#include "test_demo_invite.moc"
