/*
 * Starts the built client as a child process and checks that exit signals, single, repeated or
 * mixed, end it in an orderly way. Client gives each run a temporary home and gathers both output
 * streams in one string. The test waits on that string for the saved window before it signals,
 * then judges the screenshot, the exit status and the log.
 */
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "coro_test.h"

namespace {

QString clientProgram() {
  return QDir(qEnvironmentVariable("VELLORAN_TEST_BIN")).absoluteFilePath(QStringLiteral("../../client/velloran"));
}

// The real client, headless, with its own home folder.
struct Client {
  Client() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("VELLORAN_GRAB_WINDOW", home.filePath("window.png"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&process, &QProcess::readyRead, [this] { output += QString::fromUtf8(process.readAll()); });
  }
  // A test that fails early returns with the client still running. It is killed and reaped here,
  // before the members go and home deletes its folder.
  ~Client() {
    if (process.state() != QProcess::NotRunning) {
      process.kill();
      process.waitForFinished(5000);
    }
  }
  bool start() {
    process.start(clientProgram(), {});
    return process.waitForStarted(10000);
  }
  bool waitFor(const QString &line, int ms = 30000) {
    // Searches all output since the start, so a line printed before the call counts too.
    return velloran::test::spinUntil([&] { return output.contains(line); }, ms);
  }
  bool waitForExit(int ms = 30000) {
    return velloran::test::spinUntil([&] { return process.state() == QProcess::NotRunning; }, ms);
  }
  void signal(int number) { ::kill(static_cast<pid_t>(process.processId()), number); }

  QTemporaryDir home;
  QProcess process;
  QString output;
};

}  // namespace

class TestClientProcess : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() { QVERIFY2(QFileInfo::exists(clientProgram()), qPrintable(clientProgram())); }

  void exitSignalsQuitCleanly_data() {
    QTest::addColumn<QList<int>>("signals_");
    QTest::newRow("SIGTERM") << QList<int>{SIGTERM};
    QTest::newRow("SIGINT twice") << QList<int>{SIGINT, SIGINT};
    QTest::newRow("SIGTERM and SIGINT together") << QList<int>{SIGTERM, SIGINT};
  }
  void exitSignalsQuitCleanly() {
    QFETCH(QList<int>, signals_);
    Client client;
    QVERIFY(client.start());
    // Headless there is no tray host: one init error, and the window is still shown.
    QVERIFY2(client.waitFor(QStringLiteral("[Main] Window saved to")), qPrintable(client.output));
    QCOMPARE(client.output.count(QStringLiteral("[Main] Tray init error: ")), 1);
    const QImage shown(client.home.filePath("window.png"));
    // In the 1000x720 image this point lies near the bottom left corner, 20 pixels in from the
    // left.
    QCOMPARE(shown.size(), QSize(1000, 720));
    // The UI root paints the whole window; the window's own background is transparent.
    QCOMPARE(shown.pixelColor(20, 700).alpha(), 255);

    // The signals go out back to back, so a second one can arrive while the first is still being
    // handled.
    for (const int number : signals_) client.signal(number);
    QVERIFY2(client.waitForExit(), qPrintable(client.output));
    // A client ended by the signal's default action would report CrashExit here.
    QCOMPARE(client.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.process.exitCode(), 0);
    // Exactly one line: a second signal must not run the disconnect again.
    QCOMPARE(client.output.count(QStringLiteral("[AppLifecycleService] VPN/proxy disconnected")), 1);
    QVERIFY2(!client.output.contains(QStringLiteral("ERROR: AddressSanitizer")), qPrintable(client.output));
  }
};

QTEST_GUILESS_MAIN(TestClientProcess)
#include "test_client_process.moc"
