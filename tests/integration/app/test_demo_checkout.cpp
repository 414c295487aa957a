#include <QUrl>
#include <QtTest>
#include <csignal>

#include "coro_test.h"
#include "demo_session.h"
#include "test_backend.h"

using velloran::Json;
using velloran::test::DemoSession;
using velloran::test::OutputOnFailure;
using velloran::test::shotPath;
using velloran::test::spinUntil;

namespace {

// The payment pages the client opened, by order reference.
QStringList payLinks(DemoSession &session) {
  QStringList out;
  for (const QString &url : session.openedUrls())
    if (QUrl(url).path().startsWith(QLatin1String("/pay/"))) out << url;
  return out;
}

}  // namespace

// The shop as a user reaches it: the Plans tab, a plan's checkout, a promo code, a card
// method whose payment page the back end serves, the success page; a downgrade left unpaid and
// continued; a gift card.
class TestDemoCheckout : public QObject {
  Q_OBJECT

  void grabBothThemes(DemoSession &session, const QString &name) {
    for (const char *theme : {"light", "dark"}) {
      DRIVE(session, QStringLiteral("theme ") + QLatin1String(theme));
      DRIVE(session, "grab " + shotPath(session, QStringLiteral("demo_checkout_%1_%2.png").arg(name, QLatin1String(theme))));
    }
  }

  void openPlans(DemoSession &session) {
    // As a user would, once the pages over the shell have left (a moving stack takes no clicks).
    DRIVE(session, "waitprop 5000 signed-in-routes busy false");
    DRIVE(session, "click desktop-nav-item-1");
    DRIVE(session, "settle 15000 choose-plan-2");
  }

 private Q_SLOTS:
  void initTestCase() {
    const QString missing = DemoSession::missingTool();
    if (!missing.isEmpty()) QSKIP(qPrintable(missing));
  }

  void buysAPlan() {
    DemoSession session;
    OutputOnFailure log{session};
    QVERIFY2(session.start(), qPrintable(session.output()));
    SIGN_IN_WITH_DEMO_ACCOUNT(session);
    DRIVE(session, "settle 10000 home-connection-primary-action");
    DRIVE(session, "click home-connection-primary-action");
    DRIVE(session, "waitprop 30000 root-shell shell.statusName connected");
    QCOMPARE(session.runningCores().size(), 1);

    // The shop.
    openPlans(session);
    DRIVE(session, "settle 5000 plan-row-0");
    grabBothThemes(session, QStringLiteral("plans"));

    // Plan 2 for a year with SAVE10 and the first card method.
    DRIVE(session, "click choose-plan-2");
    DRIVE(session, "settle 10000 period-option-year_price");
    grabBothThemes(session, QStringLiteral("opened"));
    DRIVE(session, "click period-option-year_price");
    DRIVE(session, "click payment-method-1");
    DRIVE(session, "scroll native-checkout-coupon-input");
    DRIVE(session, "type native-checkout-coupon-input SAVE10");
    DRIVE(session, "click native-checkout-validate-coupon");
    DRIVE(session, "settle 10000 native-checkout-coupon-applied");
    QCOMPARE(session.value("get native-checkout-coupon-applied-text text"),
             QStringLiteral("Promo code SAVE10 verified (-¥30)"));
    grabBothThemes(session, QStringLiteral("page"));
    session.control("DELETE", "requests");
    DRIVE(session, "click native-checkout-buy-button");
    QVERIFY2(spinUntil([&] { return payLinks(session).size() == 1; }, 15000), qPrintable(session.openedUrls().join(u'\n')));
    const QList<Json> orders = session.requests("POST", "/commerce/orders");
    QCOMPARE(orders.size(), 1);
    QCOMPARE(QString::fromStdString(orders.first().value("body", std::string())),
             QStringLiteral(R"({"plan_id":2,"period_key":"year_price","coupon_code":"SAVE10"})"));
    const QString link = payLinks(session).first();
    QVERIFY2(link.startsWith(session.backendOrigin() + "/pay/VO"), qPrintable(link));
    DRIVE(session, "settle 5000 native-checkout-pending-order-exit");
    grabBothThemes(session, QStringLiteral("waiting"));

    // Paid on the back end's page: the success page, then Home, disconnected through the
    // engine, with fresh account reads.
    session.control("DELETE", "requests");
    QVERIFY(velloran::test::backendRequest(QUrl(link), "POST").contains("id=\"paid\""));
    DRIVE(session, "settle 15000 order-success-start-using");
    grabBothThemes(session, QStringLiteral("success"));
    DRIVE(session, "click order-success-start-using");
    DRIVE(session, "gone 10000 native-checkout-page");
    DRIVE(session, "waitprop 15000 root-shell shell.selectedTab 0");
    DRIVE(session, "waitprop 15000 root-shell shell.statusName disconnected");
    QVERIFY(spinUntil([&] { return session.runningCores().isEmpty(); }, 10000));
    QVERIFY2(session.proxiesOff(), session.networkState().dump(2).c_str());
    QVERIFY(!session.requests("GET", "/account/profile").isEmpty());
    QVERIFY(!session.requests("GET", "/account/subscription").isEmpty());

    // A smaller plan: the downgrade question, the order, then back home leaving it unpaid.
    openPlans(session);
    DRIVE(session, "click choose-plan-1");
    DRIVE(session, "settle 10000 period-option-month_price");
    DRIVE(session, "waitprop 10000 native-checkout-buy-button enabled true");
    DRIVE(session, "click native-checkout-buy-button");
    DRIVE(session, "settle 10000 velloran-action-dialog-secondary");
    grabBothThemes(session, QStringLiteral("downgrade"));
    DRIVE(session, "click velloran-action-dialog-secondary");  // Switch anyway
    QVERIFY(spinUntil([&] { return payLinks(session).size() == 2; }, 15000));
    const QString unpaid = payLinks(session).last();
    DRIVE(session, "settle 5000 native-checkout-return-home");
    DRIVE(session, "click native-checkout-return-home");
    DRIVE(session, "gone 10000 native-checkout-page");
    DRIVE(session, "waitprop 10000 root-shell shell.selectedTab 0");

    // Again: the unpaid order is offered and continued on the same payment page.
    openPlans(session);
    DRIVE(session, "click choose-plan-1");
    DRIVE(session, "waitprop 10000 native-checkout-buy-button enabled true");
    DRIVE(session, "click native-checkout-buy-button");
    DRIVE(session, "settle 10000 velloran-action-dialog-secondary");
    DRIVE(session, "click velloran-action-dialog-secondary");
    DRIVE(session, "settle 10000 native-checkout-unpaid-continue");
    grabBothThemes(session, QStringLiteral("unpaid"));
    DRIVE(session, "click native-checkout-unpaid-continue");
    QVERIFY(spinUntil([&] { return payLinks(session).size() == 3; }, 15000));
    QCOMPARE(payLinks(session).last(), unpaid);
    DRIVE(session, "settle 5000 native-checkout-return-home");
    DRIVE(session, "click native-checkout-return-home");
    DRIVE(session, "gone 10000 native-checkout-page");

    // A wrong gift code, then the demo one: the bar, and the plans read again.
    openPlans(session);
    DRIVE(session, "click plans-redeem-gift");
    DRIVE(session, "settle 5000 redeem-gift-dialog-card");
    DRIVE(session, "type redeem-gift-code-field WRONG-CODE");
    DRIVE(session, "click redeem-gift-submit-button");
    DRIVE(session, "waitprop 10000 redeem-gift-code-field errorText Invalid code");
    grabBothThemes(session, QStringLiteral("gift_error"));
    DRIVE(session, "key Ctrl+A");
    DRIVE(session, "key Backspace");
    DRIVE(session, "type redeem-gift-code-field VELLORAN-GIFT-1000");
    session.control("DELETE", "requests");
    DRIVE(session, "click redeem-gift-submit-button");
    DRIVE(session, "gone 10000 redeem-gift-dialog-card");
    DRIVE(session, "waitprop 5000 velloran-snack-bar-message text Redeem successful");
    QVERIFY(spinUntil([&] { return !session.requests("GET", "/catalog/plans").isEmpty(); }, 10000));
    QCOMPARE(session.requests("POST", "/rewards/redeem").size(), 1);
    grabBothThemes(session, QStringLiteral("gift_redeemed"));

    session.signalClient(SIGTERM);
    EXPECT_CLEAN_EXIT(session);
  }
};

QTEST_GUILESS_MAIN(TestDemoCheckout)
#include "test_demo_checkout.moc"
