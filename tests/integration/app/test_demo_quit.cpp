#include <QtTest>
#include <csignal>

#include "demo_session.h"

using velloran::test::DemoSession;
using velloran::test::shotPath;

// Quitting the demo while it is connected or connecting: exit code 0 and nothing stays proxied.
class TestDemoQuit : public QObject {
  Q_OBJECT

  // The home page's connect button, clicked through the window.
  void startConnect(DemoSession &session) { DRIVE(session, "click home-connection-primary-action"); }

 private Q_SLOTS:
  void initTestCase() {
    const QString missing = DemoSession::missingTool();
    if (!missing.isEmpty()) QSKIP(qPrintable(missing));
  }

  void exitSignalWhileConnected() {
    DemoSession session;
    QVERIFY2(session.start(), qPrintable(session.output()));
    SIGN_IN_WITH_DEMO_ACCOUNT(session);
    startConnect(session);
    DRIVE(session, "waitprop 30000 root-shell shell.statusName connected");
    QVERIFY2(session.proxiesOn(), session.networkState().dump(2).c_str());
    DRIVE(session, "grab " + shotPath(session, QStringLiteral("demo_connected.png")));

    session.signalClient(SIGTERM);
    EXPECT_CLEAN_EXIT(session);
    QVERIFY2(session.proxiesOff(), session.networkState().dump(2).c_str());
    QVERIFY2(session.leftoverProcesses().isEmpty(), qPrintable(session.leftoverProcesses().join(u'\n')));
  }

  // The quit lands at different steps of the connect (access check, latency test, core start,
  // proxy switch).
  void exitSignalDuringConnect_data() {
    QTest::addColumn<int>("afterMs");
    QTest::newRow("as the connect starts") << 0;
    QTest::newRow("while the connect runs") << 400;
    QTest::newRow("near its end") << 900;
  }
  void exitSignalDuringConnect() {
    QFETCH(int, afterMs);
    DemoSession session;
    QVERIFY2(session.start(), qPrintable(session.output()));
    SIGN_IN_WITH_DEMO_ACCOUNT(session);
    startConnect(session);
    DRIVE(session, "waitprop 2000 root-shell shell.statusName connecting");
    if (afterMs > 0) QTest::qWait(afterMs);
    session.signalClient(SIGTERM);
    EXPECT_CLEAN_EXIT(session);
    QVERIFY2(session.proxiesOff(), session.networkState().dump(2).c_str());
    QVERIFY2(session.leftoverProcesses().isEmpty(), qPrintable(session.leftoverProcesses().join(u'\n')));
  }
};

QTEST_GUILESS_MAIN(TestDemoQuit)
#include "test_demo_quit.moc"
