/*
 * Checks the ways a link can arrive: as a program argument, as a line on a local socket from a
 * second launch, and as a file-open event. The receiver is one shared instance, so each test
 * attaches its own spy and counts just the signals sent while that spy lives.
 */
#include <QFileOpenEvent>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QUuid>
#include <QtTest>

#include "app/deep_link_receiver.h"
#include "coro_test.h"

using namespace velloran;

class TestDeepLinkReceiver : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void launchArgument() {
    QCOMPARE(DeepLinkReceiver::linkFromArguments({"velloran", "--x", "velloran://login?t=abcdefgh"}),
             QStringLiteral("velloran://login?t=abcdefgh"));
    QCOMPARE(DeepLinkReceiver::linkFromArguments({"velloran", "https://example.test"}), QString());
    // The program name itself is never a link.
    QCOMPARE(DeepLinkReceiver::linkFromArguments({"velloran://login?t=abcdefgh"}), QString());
  }

  void secondLaunchForwardsOverSocket() {
    // A random name keeps parallel runs from meeting on the same socket.
    const QString name = QStringLiteral("velloran-test-") + QUuid::createUuid().toString(QUuid::Id128);
    auto &receiver = DeepLinkReceiver::instance();
    QVERIFY(receiver.listen(name));
    QSignalSpy spy(&receiver, &DeepLinkReceiver::linkReceived);
    QLocalSocket client;
    client.connectToServer(name);
    QVERIFY(client.waitForConnected(2000));
    client.write("velloran://login?t=abcdefgh\n");
    // Client and receiver share this thread, so the event loop has to turn before the receiver can
    // answer.
    QVERIFY(test::spinUntil([&] { return client.bytesAvailable() > 0 || client.canReadLine(); }));
    QCOMPARE(client.readLine().trimmed(), QByteArray("ok"));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().first().toString(), QStringLiteral("velloran://login?t=abcdefgh"));

    // Another scheme on the socket is dropped.
    QLocalSocket other;
    other.connectToServer(name);
    QVERIFY(other.waitForConnected(2000));
    other.write("https://example.test/\n");
    // A dropped link is answered too; waiting for that reply ensures the line was handled before
    // the count is compared.
    QVERIFY(test::spinUntil([&] { return other.bytesAvailable() > 0; }));
    QCOMPARE(spy.size(), 1);
  }

  void fileOpenEvent() {
    auto &receiver = DeepLinkReceiver::instance();
    QSignalSpy spy(&receiver, &DeepLinkReceiver::linkReceived);
    QFileOpenEvent event(QUrl(QStringLiteral("velloran://login?t=abcdefgh")));
    // sendEvent() delivers before it returns, so the spy can be checked at once.
    QCoreApplication::sendEvent(QCoreApplication::instance(), &event);
    QCOMPARE(spy.size(), 1);
    QFileOpenEvent file(QStringLiteral("/tmp/some.txt"));
    QCoreApplication::sendEvent(QCoreApplication::instance(), &file);
    QCOMPARE(spy.size(), 1);
  }
};

QTEST_GUILESS_MAIN(TestDeepLinkReceiver)
#include "test_deep_link_receiver.moc"
