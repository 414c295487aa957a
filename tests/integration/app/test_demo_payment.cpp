#include <QtTest>
#include <csignal>

#include "coro_test.h"
#include "demo_session.h"

using velloran::Json;
using velloran::test::DemoSession;
using velloran::test::OutputOnFailure;
using velloran::test::shotPath;
using velloran::test::spinUntil;

// A payment end to end, as a paying page runs it: an order is created and paid through the
// checkout controller against the demo back end, and the payment success page closes the page.
class TestDemoPayment : public QObject {
  Q_OBJECT

  // Pushes the probe page for plan 2, a year, the demo balance; creates the order; answers its
  // reference.
  QString createOrder(DemoSession &session) {
    QString ref;
    [&] {
      DRIVE(session, "push driver:CheckoutProbePage.qml planId=2 periodKey=year_price methodId=3");
      DRIVE(session, "settle 10000 checkout-probe-create");
      DRIVE(session, "click checkout-probe-create");
      DRIVE(session, "waitprop 10000 checkout-probe-status text created");
      ref = session.value(QStringLiteral("get checkout-probe-ref text"));
      QVERIFY2(ref.startsWith(u"VO"), qPrintable(ref));
    }();
    return ref;
  }

 private Q_SLOTS:
  void initTestCase() {
    const QString missing = DemoSession::missingTool();
    if (!missing.isEmpty()) QSKIP(qPrintable(missing));
  }

  void paysWithTheDemoBalance() {
    DemoSession session;
    OutputOnFailure log{session};
    QVERIFY2(session.start(), qPrintable(session.output()));
    SIGN_IN_WITH_DEMO_ACCOUNT(session);

    // Paid on the third status read: the success page for the plan, then Start Using.
    const QString first = createOrder(session);
    if (QTest::currentTestFailed()) return;
    session.control("DELETE", "requests");
    DRIVE(session, "click checkout-probe-pay");
    DRIVE(session, "settle 15000 order-success-start-using");
    QCOMPARE(session.value("get order-success-plan text"), QStringLiteral("Pro"));
    QCOMPARE(session.value("get order-success-period text"), QStringLiteral("Yearly"));
    QCOMPARE(session.value("get order-success-traffic text"), QStringLiteral("300.00 GB"));
    QCOMPARE(session.value("get order-success-ref text"), first);
    for (const char *theme : {"light", "dark"}) {
      DRIVE(session, QStringLiteral("theme ") + QLatin1String(theme));
      DRIVE(session, "grab " + shotPath(session, QStringLiteral("demo_payment_success_%1.png").arg(QLatin1String(theme))));
    }
    const QList<Json> checkouts = session.requests("POST", "/commerce/orders/" + first + "/checkout");
    QCOMPARE(checkouts.size(), 1);
    QCOMPARE(QString::fromStdString(checkouts.first().value("body", std::string())), QStringLiteral(R"({"payment_method_id":3})"));
    QCOMPARE(session.requests("GET", "/commerce/orders/" + first + "/status").size(), 3);
    QCOMPARE(session.value("get checkout-probe-successes text"), QStringLiteral("0"));  // not before Start Using

    DRIVE(session, "click order-success-start-using");
    const QString popped = QStringLiteral("[TestDriver] popped driver:CheckoutProbePage.qml true");
    QVERIFY2(spinUntil([&] { return session.output().contains(popped); }, 10000), qPrintable(session.output()));
    DRIVE(session, "gone 5000 checkout-probe");
    DRIVE(session, "gone 5000 order-success-screen");
    QCOMPARE(session.output().count(QStringLiteral("[CheckoutProbe] success")), 1);
    QCOMPARE(session.output().count(popped), 1);

    // Paid before the first read ("4", a plan order credited against a plan change): one read;
    // Escape closes the success page the same way.
    const QString second = createOrder(session);
    if (QTest::currentTestFailed()) return;
    session.control("POST", "orders/" + second, Json{{"state_code", "4"}});
    session.control("DELETE", "requests");
    DRIVE(session, "click checkout-probe-pay");
    DRIVE(session, "settle 15000 order-success-start-using");
    QCOMPARE(session.value("get order-success-ref text"), second);
    QCOMPARE(session.requests("GET", "/commerce/orders/" + second + "/status").size(), 1);
    DRIVE(session, "key Escape");
    QVERIFY2(spinUntil([&] { return session.output().count(popped) == 2; }, 10000), qPrintable(session.output()));
    DRIVE(session, "gone 5000 order-success-screen");
    QCOMPARE(session.output().count(QStringLiteral("[CheckoutProbe] success")), 2);

    // Cancelled meanwhile: the cancelled text, no success page, the page stays.
    const QString third = createOrder(session);
    if (QTest::currentTestFailed()) return;
    session.control("POST", "orders/" + third, Json{{"state_code", 2}});
    session.control("DELETE", "requests");
    DRIVE(session, "click checkout-probe-pay");
    DRIVE(session, "waitprop 15000 checkout-probe-status text Order cancelled");
    QCOMPARE(session.requests("GET", "/commerce/orders/" + third + "/status").size(), 1);
    QCOMPARE(session.value("get checkout-probe-successes text"), QStringLiteral("0"));
    DRIVE(session, "gone 0 order-success-screen");
    DRIVE(session, "grab " + shotPath(session, QStringLiteral("demo_payment_cancelled.png")));
    QCOMPARE(session.output().count(QStringLiteral("[CheckoutProbe] success")), 2);

    // No payment page was opened for the demo balance.
    QVERIFY2(session.openedUrls().isEmpty(), qPrintable(session.openedUrls().join(u'\n')));

    session.signalClient(SIGTERM);
    EXPECT_CLEAN_EXIT(session);
  }
};

QTEST_GUILESS_MAIN(TestDemoPayment)
#include "test_demo_payment.moc"
