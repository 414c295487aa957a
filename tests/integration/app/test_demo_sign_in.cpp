#include <QImage>
#include <QtTest>
#include <csignal>

#include "demo_session.h"

using velloran::test::DemoSession;
using velloran::test::shotPath;

// The demo as scripts/run starts it, driven through the real window.
class TestDemoSignIn : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    const QString missing = DemoSession::missingTool();
    if (!missing.isEmpty()) QSKIP(qPrintable(missing));
  }

  void demoAccountSignsIn() {
    DemoSession session;
    QVERIFY2(session.start(), qPrintable(session.output()));
    SIGN_IN_WITH_DEMO_ACCOUNT(session);
    DRIVE(session, "gone 5000 auth-root-stack");
    QCOMPARE(session.command("get root-shell shell.statusName"), QStringLiteral("ok disconnected"));
    DRIVE(session, "settle 5000 root-shell-scaffold");
    const QString shot = shotPath(session, QStringLiteral("demo_signed_in.png"));
    DRIVE(session, "grab " + shot);
    const QImage image(shot);
    QCOMPARE(image.size(), QSize(1000, 720));

    // Not connected: a quit leaves the system proxy as it was.
    session.signalClient(SIGTERM);
    EXPECT_CLEAN_EXIT(session);
    QVERIFY(session.proxiesOff());
  }

  // A wrong password stays on the card with the back end's refusal; the button works again.
  void wrongPasswordStaysOnTheCard() {
    DemoSession session;
    QVERIFY2(session.start(), qPrintable(session.output()));
    DRIVE(session, "wait 15000 auth-card-login");
    DRIVE(session, "type auth-field-email demo@velloran.test");
    DRIVE(session, "type auth-field-password not-the-password");
    DRIVE(session, "click auth-submit-button");
    DRIVE(session, "wait 10000 auth-message");
    DRIVE(session, "waitprop 10000 auth-submit-button enabled true");
    QCOMPARE(session.command("get auth-root-stack state.messageIsError"), QStringLiteral("ok true"));
    QVERIFY(!session.ok("wait 0 signed-in-shell"));
    session.signalClient(SIGTERM);
    EXPECT_CLEAN_EXIT(session);
  }

  // SIGTERM before the gate has decided (the splash shows for 2.5 s at least).
  void exitSignalDuringStartUp_data() {
    QTest::addColumn<QString>("until");
    QTest::newRow("as soon as the client runs") << QString();
    QTest::newRow("on the splash") << QStringLiteral("velloran-splash");
  }
  void exitSignalDuringStartUp() {
    QFETCH(QString, until);
    DemoSession session;
    QVERIFY2(session.start(), qPrintable(session.output()));
    if (!until.isEmpty()) {
      DRIVE(session, "wait 15000 " + until);
      QVERIFY(!session.ok("wait 0 auth-card-login"));
    }
    session.signalClient(SIGTERM);
    EXPECT_CLEAN_EXIT(session);
    QVERIFY(session.proxiesOff());
  }
};

QTEST_GUILESS_MAIN(TestDemoSignIn)
#include "test_demo_sign_in.moc"
