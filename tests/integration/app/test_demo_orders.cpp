/*
 * Drives one demo client session through paying, cancelling and topping up, acting as both the
 * user and the payment provider. Commands to the session work the window and read its properties,
 * while control requests seed orders in the back end and plain HTTP posts settle payments there.
 * Nothing tells the client that a payment went through, so each success view also shows that it
 * found out by itself. The steps share one account and build on each other: the two seeded orders
 * are used up in turn, and the top-up starts from the balance left after them.
 */
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include "coro_test.h"
#include "demo_session.h"

using velloran::Json;
using velloran::test::DemoSession;
using velloran::test::eventually;
using velloran::test::shotPath;
using velloran::test::spinUntil;

namespace {

// Strips the "ok " prefix, so "ok 3" gives "3". Any other reply comes back whole, which puts the
// driver's own error text into the failed comparison.
QString value(DemoSession &session, const QString &query) {
  const QString reply = session.command(query);
  return reply.startsWith(u"ok ") ? reply.mid(3) : reply;
}

// Declared right after the session, so it is destroyed before it and the reference is still valid.
// Failed checks return early from the test, and the destructor covers those exits too.
struct OutputOnFailure {
  DemoSession &session;
  ~OutputOnFailure() {
    if (QTest::currentTestFailed()) qWarning().noquote() << session.output();
  }
};

// What the payment provider does with a payment link: one POST; its status code.
int pay(const QString &link) {
  QNetworkAccessManager network;
  QNetworkRequest request{QUrl(link)};
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
  // Declared after the manager, so the reply is deleted first and the manager no longer holds it
  // as a child.
  std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArray()));
  // The reply only advances while this thread's event loop runs, so the wait has to spin it. A
  // timeout gives -1, which no HTTP status can equal.
  if (!spinUntil([&] { return reply->isFinished(); }, 10000)) return -1;
  // Without an HTTP answer, such as a refused connection, the attribute is invalid and this gives
  // 0.
  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Runs zbarimg on a saved picture and returns the bare text of the code, since --raw leaves out
// the symbology prefix. A picture without a readable code gives an empty string, and a timeout or
// failed start gives the marker text; neither passes the caller's prefix check.
QString scanned(const QString &png) {
  QProcess zbar;
  zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), png});
  if (!zbar.waitForFinished(20000)) return QStringLiteral("<zbarimg hung>");
  return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

// Two unpaid plan orders of the demo account, newer than its history.
const char *const kNewest = "VO202406020001";
const char *const kOlder = "VO202406010001";

}  // namespace

// The orders page and the top-up sheet as a user reaches them in the demo: from the checkout's
// way to the orders, from the profile's Order link, and the profile's Top up.
class TestDemoOrders : public QObject {
  Q_OBJECT

  void grab(DemoSession &session, const QString &name) {
    for (const char *theme : {"light", "dark"}) {
      DRIVE(session, QStringLiteral("theme ") + QLatin1String(theme));
      DRIVE(session, "grab " + shotPath(session, QStringLiteral("demo_orders_%1_%2.png").arg(name, QLatin1String(theme))));
    }
  }

 private Q_SLOTS:
  void initTestCase() {
    const QString missing = DemoSession::missingTool();
    if (!missing.isEmpty()) QSKIP(qPrintable(missing));
    // A missing session tool skips the whole test, but a missing zbarimg fails it.
    if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty())
      QFAIL("zbarimg is missing (Debian package zbar-tools; scripts/setup-deps installs it)");
  }

  void ordersAndTopUp() {
    DemoSession session;
    OutputOnFailure log{session};
    QVERIFY2(session.start(), qPrintable(session.output()));
    SIGN_IN_WITH_DEMO_ACCOUNT(session);
    // Both orders are seeded after sign-in and before the orders page first loads. The second
    // created_at is 100000 seconds later, which makes kNewest the newer one.
    for (const auto &[ref, plan, period, payable, created] :
         {std::tuple{kOlder, 1, "month_price", 1500, 1717200000}, std::tuple{kNewest, 2, "year_price", 27650, 1717300000}}) {
      const Json answer = session.control("POST", "orders",
                                          {{"order_ref", ref}, {"state_code", 0}, {"period_key", period},
                                           {"amount_total", payable}, {"amount_payable", payable},
                                           {"amount_balance_used", 0}, {"created_at", created}, {"plan_id", plan}});
      QVERIFY2(answer.value("ok", false), answer.dump().c_str());
    }

    // 1. The checkout's way to the orders: Profile, then the page over it.
    DRIVE(session, "invoke root-shell shell.openOrdersFromCheckout");
    DRIVE(session, "waitprop 10000 root-shell shell.ordersOpen true");
    DRIVE(session, "settle 15000 native-order-continue-" + QString::fromLatin1(kNewest));
    QCOMPARE(value(session, "get root-shell shell.selectedTab"), QStringLiteral("3"));
    QCOMPARE(value(session, "get native-orders-title text"), QStringLiteral("Order"));
    DRIVE(session, "show 2000 native-order-card-VO202401010001");
    grab(session, "page");
    // Kept until step 5, where the profile's reload must have raised it.
    const QString counter = value(session, "get root-shell shell.accountRefreshCounter");

    // 2. A history row's details: no actions.
    DRIVE(session, "click native-order-card-VO202401010001");
    DRIVE(session, "settle 10000 native-order-detail-dialog");
    DRIVE(session, "show 5000 native-order-detail-trade");
    // The trade row is already showing, so a zero timeout checks at once that the action buttons
    // are absent.
    DRIVE(session, "gone 0 native-order-detail-continue");
    DRIVE(session, "gone 0 native-order-detail-cancel");
    grab(session, "details");
    DRIVE(session, "key Escape");
    DRIVE(session, "gone 5000 native-order-detail-dialog");

    // 3. Continue the newest: method 1 opens its payment page; paying there shows the success
    // page; Start Using returns to the page, which reloads with the order in the history.
    DRIVE(session, "click native-order-continue-" + QString::fromLatin1(kNewest));
    DRIVE(session, "settle 10000 native-orders-method-1");
    grab(session, "chooser");
    DRIVE(session, "click native-orders-method-1");
    QString link;
    // The address is opened asynchronously, so the list is polled until an entry ends in "/pay/"
    // and the order reference.
    QVERIFY2(eventually([&] {
               for (const QString &url : session.openedUrls())
                 if (url.endsWith(QStringLiteral("/pay/") + QLatin1String(kNewest))) link = url;
               return !link.isEmpty();
             }, 15000),
             qPrintable(session.openedUrls().join(u'\n')));
    QVERIFY2(link.startsWith(session.backendOrigin()), qPrintable(link));
    // Read before paying, because the success page follows the payment.
    QCOMPARE(value(session, "get native-order-continue-" + QString::fromLatin1(kNewest) + " text"),
             QStringLiteral("Waiting for payment"));
    QCOMPARE(pay(link), 200);
    DRIVE(session, "settle 15000 order-success-start-using");
    QCOMPARE(value(session, "get order-success-ref text"), QString::fromLatin1(kNewest));
    DRIVE(session, "click order-success-start-using");
    DRIVE(session, "gone 10000 order-success-screen");
    DRIVE(session, "waitprop 15000 native-orders-banner message Payment Successful");
    DRIVE(session, "waitprop 15000 native-orders-banner tone 1");
    // The order has lost its Continue button but still has a card: it moved from the unpaid
    // section to the history.
    DRIVE(session, "gone 15000 native-order-continue-" + QString::fromLatin1(kNewest));
    DRIVE(session, "show 5000 native-order-card-" + QString::fromLatin1(kNewest));
    // Start Using switches the tab from 3 to 0 underneath, while the orders page stays open above
    // it.
    DRIVE(session, "waitprop 10000 root-shell shell.selectedTab 0");
    QCOMPARE(value(session, "get root-shell shell.ordersOpen"), QStringLiteral("true"));
    grab(session, "paid");

    // 4. Cancel the other one.
    DRIVE(session, "click native-order-cancel-" + QString::fromLatin1(kOlder));
    DRIVE(session, "settle 5000 velloran-action-dialog");
    DRIVE(session, "click velloran-action-dialog-primary");
    DRIVE(session, "waitprop 10000 native-orders-banner message Order cancelled.");
    DRIVE(session, "gone 10000 native-order-continue-" + QString::fromLatin1(kOlder));
    // One order is paid and the other cancelled, so the unpaid section itself must go.
    DRIVE(session, "gone 5000 native-orders-unpaid-section");
    grab(session, "cancelled");

    // 5. Back: the route ends after the exit and the profile reloads.
    DRIVE(session, "click native-orders-back");
    DRIVE(session, "waitprop 10000 root-shell shell.ordersOpen false");
    DRIVE(session, "gone 5000 native-orders-screen");
    // Only growth is checked, as other steps since the first reading may have raised the counter
    // as well.
    QVERIFY(value(session, "get root-shell shell.accountRefreshCounter").toInt() > counter.toInt());

    // The profile's Order link pushes the same page.
    DRIVE(session, "click desktop-nav-item-3");
    DRIVE(session, "settle 15000 account-link-orders");
    DRIVE(session, "click account-link-orders");
    DRIVE(session, "settle 15000 native-order-card-VO202401010001");
    DRIVE(session, "click native-orders-back");
    DRIVE(session, "gone 5000 native-orders-screen");

    // 6. Top up a custom amount with method 2: its QR code scans to the payment link; paying
    // there closes the sheet with the credit.
    DRIVE(session, "reveal account-wallet-recharge");
    DRIVE(session, "settle 15000 account-wallet-recharge");
    // Read before the sheet opens, as the starting point for the credited amount.
    const QString before = value(session, "get account-balance-amount text");
    DRIVE(session, "click account-wallet-recharge");
    DRIVE(session, "settle 15000 wallet-custom-card");
    grab(session, "sheet");
    DRIVE(session, "click wallet-method-2");
    DRIVE(session, "click wallet-custom-card");
    DRIVE(session, "type wallet-custom-input 150");
    // Confirms that the typed amount has reached the button before Enter submits it.
    DRIVE(session, "waitprop 5000 wallet-pay-button text Pay ¥150");
    DRIVE(session, "key Return");  // Enter in the amount field pays
    DRIVE(session, "show 15000 wallet-qr-code");
    DRIVE(session, "reveal wallet-qr-code");
    DRIVE(session, "settle 5000 wallet-qr-code");
    QTest::qWait(500);
    const QString qr = shotPath(session, QStringLiteral("demo_orders_qr.png"));
    // The last grab() left the window dark; the picture for the scanner is taken in the light
    // theme.
    DRIVE(session, "theme light");
    DRIVE(session, "grab " + qr);
    const QString qrLink = scanned(qr);
    QVERIFY2(qrLink.startsWith(session.backendOrigin() + "/pay/"), qPrintable(qrLink));
    grab(session, "sheet_qr");
    QCOMPARE(pay(qrLink), 200);
    DRIVE(session, "gone 15000 wallet-deposit-sheet");
    DRIVE(session, "waitprop 10000 velloran-snack-bar-message text ¥158 credited");
    QCOMPARE(before, QStringLiteral("23.50"));
    // Paying 150 credits 158, so 23.50 becomes 181.50.
    DRIVE(session, "waitprop 10000 account-balance-amount text 181.50");
    grab(session, "credited");
  }
};

// The window belongs to the client process; this one needs only a core application, whose event
// loop also serves pay().
QTEST_GUILESS_MAIN(TestDemoOrders)
#include "test_demo_orders.moc"
