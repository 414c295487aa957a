#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTimer>
#include <QtTest>
#include <cstdio>

#include "coro_test.h"
#include "services/backend/api_bindings.h"
#include "services/backend/app_api_exception.h"
#include "services/backend/error_reporter.h"
#include "utils/async.h"
#include "utils/http_transport.h"

using namespace velloran;
using velloran::test::runTask;
using velloran::test::spinUntil;

namespace {

// An exception of the kind the API client raises for transport failures.
class NetworkUnavailable : public std::runtime_error, public ReportMark {
 public:
  NetworkUnavailable() : std::runtime_error("NetworkUnavailable") {}
};

class NamedError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::exception_ptr crash(const QString &text) { return std::make_exception_ptr(std::runtime_error(text.toStdString())); }
std::exception_ptr transport() {
  return std::make_exception_ptr(TransportError(TransportError::Kind::Socket, "connection refused"));
}

// Records what the reporter uploads; answers from `accept`; can hold every upload until
// release() so tests see what happens while uploads are in flight.
struct RecordingSender {
  bool accept = true;
  bool hold = false;
  QList<Json> sent;
  std::vector<std::shared_ptr<Completion<bool>>> held;

  ErrorReporter::Sender fn() {
    return [this](Json report) -> QCoro::Task<bool> {
      sent.append(report);
      if (hold) {
        auto gate = std::make_shared<Completion<bool>>();
        held.push_back(gate);
        co_return co_await *gate;
      }
      co_return accept;
    };
  }
  void release(bool answer) {
    auto gates = std::move(held);
    held.clear();
    for (auto &gate : gates) gate->complete(answer);
  }
  QStringList messages() const {
    QStringList out;
    for (const Json &r : sent) out << QString::fromStdString(r.value("message", ""));
    return out;
  }
};

}  // namespace

class TestErrorReporter : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void scrub_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("url with user info, port, path and query")
        << "GET https://user:secret@api.example.com:8443/v1/orders/7?token=abc#frag failed"
        << "GET https://api.example.com:8443 failed";
    QTest::newRow("scheme case kept") << "HTTPS://Host.Example/path" << "HTTPS://Host.Example";
    QTest::newRow("last @ wins") << "ftp://a@b@files.example/x" << "ftp://files.example";
    QTest::newRow("quote ends the url") << "\"https://a.example/p?q=1\" then" << "\"https://a.example\" then";
    QTest::newRow("unicode space ends the url") << QString::fromUtf8("https://a.example/p\u3000tail")
                                                << QString::fromUtf8("https://a.example\u3000tail");
    QTest::newRow("email") << "contact Bob.Smith@Mail.Example.ORG now" << "contact [email] now";
    QTest::newRow("macos home") << "/Users/alice/Library/Logs/x.log" << "/Users/~/Library/Logs/x.log";
    QTest::newRow("linux home") << "open /home/bob/.config/v.json" << "open /home/~/.config/v.json";
    QTest::newRow("windows home") << "C:\\Users\\carol\\AppData\\x" << "C:\\Users\\~\\AppData\\x";
    QTest::newRow("ipv4") << "connect 192.168.1.20:443 refused" << "connect [ip]:443 refused";
    QTest::newRow("ipv4 host of a url") << "http://10.0.0.1:8080/x" << "http://[ip]:8080";
    QTest::newRow("three-part version stays") << "version 1.2.3" << "version 1.2.3";
    QTest::newRow("ipv6 short") << "addr fe80::1 down" << "addr [ip] down";
    QTest::newRow("ipv6 full") << "via 2001:DB8:0:0:0:0:2:1." << "via [ip].";
    QTest::newRow("plain text") << "nothing to hide" << "nothing to hide";
  }
  void scrub() {
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(ErrorReporter::scrub(input), expected);
  }

  void apiPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("order status") << "/commerce/orders/ORD2024x/status?x=1" << "/commerce/orders/:id/status";
    QTest::newRow("article with fragment") << "/content/help/articles/42#top" << "/content/help/articles/:id";
    QTest::newRow("no digits") << "/account/profile" << "/account/profile";
    QTest::newRow("query first") << "/a?b/1" << "/a";
  }
  void apiPath() {
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(ErrorReporter::apiPath(path), expected);
  }

  void describeAndClip() {
    QCOMPARE(ErrorReporter::describe(crash(QStringLiteral("  boom at /home/eve/x  \nsecond line"))),
             QStringLiteral("runtime_error: boom at /home/~/x"));
    QCOMPARE(ErrorReporter::describe(std::make_exception_ptr(NamedError("NamedError: already named"))),
             QStringLiteral("NamedError: already named"));
    QCOMPARE(ErrorReporter::describe(crash(QString())), QStringLiteral("runtime_error"));
    QCOMPARE(ErrorReporter::describe(std::make_exception_ptr(42)), QStringLiteral("int"));
    QCOMPARE(ErrorReporter::typeName(transport()), QStringLiteral("TransportError"));

    const QString long400(400, QLatin1Char('a'));
    QCOMPARE(ErrorReporter::clip(long400).size(), 300);
    const QString exact300(300, QLatin1Char('b'));
    QCOMPARE(ErrorReporter::clip(exact300), exact300);
    // Unit 300 is the first half of a pair: cut before the pair.
    const QString pairAt300 = QString(299, QLatin1Char('c')) + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("tail");
    QCOMPARE(ErrorReporter::clip(pairAt300), QString(299, QLatin1Char('c')));
    // The pair ends at 300: whole.
    const QString pairEnds300 = QString(298, QLatin1Char('d')) + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("x");
    QCOMPARE(ErrorReporter::clip(pairEnds300).size(), 300);
  }

  void appFrame_data() {
    QTest::addColumn<QString>("stack");
    QTest::addColumn<QString>("source");  // "" = absent
    QTest::addColumn<int>("line");
    QTest::newRow("app frame preferred")
        << "#0 qrc:/qt-project.org/imports/QtQuick/Controls/Button.qml:10:3\n#1 qrc:/Velloran/screens/Home.qml:42:7"
        << "qrc:/Velloran/screens/Home.qml" << 42;
    QTest::newRow("first of any package") << "at qrc:/Other/a.qml:9 and qrc:/Third/b.qml:3" << "qrc:/Other/a.qml" << 9;
    QTest::newRow("8-digit line skipped") << "qrc:/Velloran/a.qml:12345678 qrc:/Velloran/b.qml:7"
                                          << "qrc:/Velloran/b.qml" << 7;
    QTest::newRow("file url, home folder scrubbed on report") << "file:///home/eve/app/x.js:5" << "file:///home/eve/app/x.js" << 5;
    QTest::newRow("no frames") << "no frames here: 12" << "" << 0;
  }
  void appFrame() {
    QFETCH(QString, stack);
    QFETCH(QString, source);
    QFETCH(int, line);
    const auto frame = ErrorReporter::appFrame(stack);
    if (source.isEmpty()) {
      QVERIFY(!frame);
    } else {
      QVERIFY(frame);
      QCOMPARE(frame->source, source);
      QCOMPARE(frame->line, line);
    }
    QVERIFY(!ErrorReporter::appFrame(std::nullopt));
  }

  void nothingBeforeInstall() {
    ErrorReporter reporter;
    runTask(reporter.reportCrash(crash(QStringLiteral("early"))));
    QVERIFY(!reporter.hasSender());
    QCOMPARE(reporter.queuedCount(), 0);
  }

  void crashReportShape() {
    ErrorReporter reporter;
    RecordingSender sender;
    reporter.install(sender.fn());
    reporter.setVersionProvider([] { return QStringLiteral(" 1.4.0 "); });
    runTask(reporter.reportCrash(crash(QStringLiteral("bad state for me@mail.example")),
                                 QStringLiteral("qrc:/Velloran/Main.qml:33:2")));
    QCOMPARE(sender.sent.size(), 1);
    const Json &r = sender.sent.first();
    QCOMPARE(QString::fromStdString(dumpJson(r)),
             QStringLiteral("{\"kind\":\"crash\",\"message\":\"runtime_error: bad state for [email]\","
                            "\"source\":\"qrc:/Velloran/Main.qml\",\"line\":33,\"platform\":\"linux\","
                            "\"app_version\":\"1.4.0\"}"));
    // A frame's path is scrubbed like the message.
    runTask(reporter.reportCrash(crash(QStringLiteral("other")), QStringLiteral("file:///home/eve/app/x.js:5")));
    QCOMPARE(QString::fromStdString(sender.sent.last()["source"]), QStringLiteral("file:///home/~/app/x.js"));
  }

  void networkReportShape() {
    ErrorReporter reporter;
    RecordingSender sender;
    reporter.install(sender.fn());
    runTask(reporter.reportNetwork(transport(), QStringLiteral("/commerce/orders/A1/status"), QStringLiteral("10.1.2.3")));
    runTask(reporter.reportNetwork(transport(), QStringLiteral("/wallet"), QString()));
    QCOMPARE(sender.sent.size(), 2);
    QCOMPARE(QString::fromStdString(sender.sent[0]["message"]), QStringLiteral("SocketError /commerce/orders/:id/status"));
    QCOMPARE(QString::fromStdString(sender.sent[0]["source"]), QStringLiteral("[ip]"));
    QVERIFY(!sender.sent[1].contains("source"));
    QVERIFY(!sender.sent[1].contains("line"));
  }

  void appVersion_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("sent");
    QTest::newRow("build number") << "1.2.3+45" << true;
    QTest::newRow("plain") << "10.20.30" << true;
    QTest::newRow("pre-release") << "1.2.3-beta" << false;
    QTest::newRow("five digits") << "10000.1.1" << false;
    QTest::newRow("two parts") << "1.2" << false;
    QTest::newRow("long build") << "1.2.3+1234567" << false;
    QTest::newRow("empty") << "" << false;
  }
  void appVersion() {
    QFETCH(QString, version);
    QFETCH(bool, sent);
    ErrorReporter reporter;
    RecordingSender sender;
    reporter.install(sender.fn());
    reporter.setVersionProvider([version] { return version; });
    runTask(reporter.reportCrash(crash(QStringLiteral("x"))));
    QCOMPARE(sender.sent.size(), 1);
    QCOMPARE(sender.sent.first().contains("app_version"), sent);
    if (sent) QCOMPARE(QString::fromStdString(sender.sent.first()["app_version"]), version);
  }

  void platformAndFailingVersion() {
    ErrorReporter reporter;
    RecordingSender sender;
    reporter.install(sender.fn());
    reporter.setPlatformWord(QStringLiteral("beos"));
    reporter.setVersionProvider([]() -> QString { throw std::runtime_error("no bundle"); });
    runTask(reporter.reportCrash(crash(QStringLiteral("x"))));
    QCOMPARE(sender.sent.size(), 1);
    QVERIFY(!sender.sent.first().contains("platform"));
    QVERIFY(!sender.sent.first().contains("app_version"));
  }

  void fivePerKindAndDedupe() {
    ErrorReporter reporter;
    RecordingSender sender;
    reporter.install(sender.fn());
    runTask(reporter.reportCrash(crash(QStringLiteral("same"))));
    runTask(reporter.reportCrash(crash(QStringLiteral("same"))));
    QCOMPARE(sender.sent.size(), 1);
    for (int i = 1; i <= 5; ++i) runTask(reporter.reportCrash(crash(QStringLiteral("crash %1").arg(i))));
    QCOMPARE(sender.sent.size(), 5);  // the sixth distinct crash is not sent
    for (int i = 1; i <= 6; ++i) {
      runTask(reporter.reportNetwork(transport(), QStringLiteral("/p%1x").arg(QChar(u'a' + i)), std::nullopt));
    }
    QCOMPARE(sender.sent.size(), 10);  // network failures count on their own: five more
    QCOMPARE(QString::fromStdString(sender.sent.last()["kind"]), QStringLiteral("network"));
  }

  void identicalReportsRaisedTogetherSendOnce() {
    ErrorReporter reporter;
    RecordingSender sender;
    sender.hold = true;
    reporter.install(sender.fn());
    auto first = reporter.reportCrash(crash(QStringLiteral("twin")));
    auto second = reporter.reportCrash(crash(QStringLiteral("twin")));
    QCOMPARE(sender.sent.size(), 1);  // counted before the upload finished
    sender.release(true);
    runTask(std::move(first));
    runTask(std::move(second));
    QCOMPARE(sender.sent.size(), 1);
  }

  void failedUploadsQueueAndFlushOnce() {
    ErrorReporter reporter;
    RecordingSender sender;
    sender.accept = false;
    reporter.install(sender.fn());
    for (int i = 1; i <= 3; ++i) runTask(reporter.reportCrash(crash(QStringLiteral("c%1").arg(i))));
    for (const char *path : {"/na", "/nb", "/nc"}) {
      runTask(reporter.reportNetwork(transport(), QString::fromLatin1(path), std::nullopt));
    }
    QCOMPARE(sender.sent.size(), 6);
    QCOMPARE(reporter.queuedCount(), 5);  // the sixth failure is dropped

    sender.sent.clear();
    sender.accept = true;
    sender.hold = true;
    reporter.networkRecovered();
    QVERIFY(reporter.isFlushing());
    reporter.networkRecovered();  // a flush is running: no second one
    QCOMPARE(reporter.queuedCount(), 0);
    while (!sender.held.empty()) sender.release(false);  // every retry fails again
    QVERIFY(!reporter.isFlushing());
    QCOMPARE(sender.messages(),
             (QStringList{"runtime_error: c1", "runtime_error: c2", "runtime_error: c3", "SocketError /na",
                          "SocketError /nb"}));
    QCOMPARE(reporter.queuedCount(), 0);  // failed retries are dropped, not queued again
    reporter.networkRecovered();
    QCOMPARE(sender.sent.size(), 5);
  }

  void throwingSenderCountsAsFailure() {
    ErrorReporter reporter;
    reporter.install([](Json) -> QCoro::Task<bool> {
      throw std::runtime_error("sender broke");
      co_return true;
    });
    runTask(reporter.reportCrash(crash(QStringLiteral("x"))));
    QCOMPARE(reporter.queuedCount(), 1);
  }

  void networkMarkSuppressesCrash() {
    ErrorReporter reporter;
    RecordingSender sender;
    reporter.install(sender.fn());
    NetworkUnavailable mapped;
    reporter.markReported(mapped);
    // The mark travels with the thrown copy.
    std::exception_ptr escaped;
    try {
      throw mapped;
    } catch (...) {
      escaped = std::current_exception();
    }
    runTask(reporter.reportCrash(escaped));
    QVERIFY(sender.sent.isEmpty());

    auto viaNetwork = std::make_exception_ptr(NetworkUnavailable());
    runTask(reporter.reportNetwork(viaNetwork, QStringLiteral("/wallet"), std::nullopt));
    runTask(reporter.reportCrash(viaNetwork));
    QCOMPARE(sender.sent.size(), 1);
    QCOMPARE(QString::fromStdString(sender.sent.first()["kind"]), QStringLiteral("network"));

    runTask(reporter.reportCrash(std::make_exception_ptr(NetworkUnavailable())));  // unmarked: a crash
    QCOMPARE(sender.sent.size(), 2);
  }

  // Installed, the process-wide reporter is the API client's reporter; the client's own mark on
  // its exception keeps an escaped copy from being reported again as a crash.
  void boundAsApiReporter() {
    RecordingSender sender;
    ErrorReporter::instance().install(sender.fn());
    ApiErrorReporter *api = ApiErrorReporter::instance();
    QVERIFY(api);
    api->reportNetwork(std::make_exception_ptr(TimeoutError()), QStringLiteral("/account/profile"),
                       QStringLiteral("api.example:8443"));
    const AppApiException mapped = AppApiException::networkUnavailable();
    api->markReported(mapped);
    runTask(ErrorReporter::instance().reportCrash(std::make_exception_ptr(mapped)));
    QVERIFY(spinUntil([&] { return !sender.sent.isEmpty(); }));
    QCOMPARE(sender.messages(), QStringList{"TimeoutError /account/profile"});
    QCOMPARE(QString::fromStdString(sender.sent.first()["source"]), QStringLiteral("api.example:8443"));

    api->networkRecovered();  // nothing queued: nothing sent
    QCOMPARE(sender.sent.size(), 1);
  }

  // The process-wide hooks: critical messages are reported after the previous handler (QtTest's
  // own, which ignoreMessage proves ran); warnings are not; the reporter's own logging is not.
  void messageHandlerHook() {
    RecordingSender sender;
    ErrorReporter::instance().install(sender.fn());
    QTest::ignoreMessage(QtCriticalMsg, "render failed for /Users/zoe/x");
    qCritical("render failed for /Users/zoe/x");
    QTest::ignoreMessage(QtWarningMsg, "just a warning");
    qWarning("just a warning");
    QVERIFY(spinUntil([&] { return !sender.sent.isEmpty(); }));
    QCOMPARE(sender.messages(), QStringList{"ToolkitError: render failed for /Users/~/x"});

    // A sender that logs a critical message while reporting one is not reported about it (the
    // nested message goes to the console only).
    RecordingSender noisy;
    ErrorReporter::instance().install([&noisy](Json report) -> QCoro::Task<bool> {
      qCritical("upload trouble");
      noisy.sent.append(report);
      co_return true;
    });
    QTest::ignoreMessage(QtCriticalMsg, "second problem");
    qCritical("second problem");
    QVERIFY(spinUntil([&] { return !noisy.sent.isEmpty(); }));
    QCOMPARE(noisy.messages(), QStringList{"ToolkitError: second problem"});
  }

  void qmlEngineErrors() {
    RecordingSender sender;
    ErrorReporter::instance().install(sender.fn());
    QQmlEngine engine;
    ErrorReporter::instance().attachQmlEngine(&engine);
    QQmlComponent component(&engine);
    component.setData("import QtQml\nQtObject {\n  property int x: missingThing.size\n}\n",
                      QUrl(QStringLiteral("qrc:/Velloran/Probe.qml")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("missingThing"));
    std::unique_ptr<QObject> object(component.create());
    QVERIFY(object);
    QVERIFY(spinUntil([&] { return !sender.sent.isEmpty(); }));
    const Json &r = sender.sent.first();
    QVERIFY(QString::fromStdString(r["message"]).startsWith(QStringLiteral("ToolkitError: ")));
    QCOMPARE(QString::fromStdString(r["source"]), QStringLiteral("qrc:/Velloran/Probe.qml"));
    QCOMPARE(r["line"].get<int>(), 3);
  }

  void notifyGuard() {
    RecordingSender sender;
    ErrorReporter::instance().install(sender.fn());
    const bool handled = ErrorReporter::instance().guardNotify([]() -> bool { throw NamedError("handler blew up"); });
    QVERIFY(!handled);
    QVERIFY(spinUntil([&] { return !sender.sent.isEmpty(); }));
    QCOMPARE(sender.messages(), QStringList{"NamedError: handler blew up"});
    QVERIFY(ErrorReporter::instance().guardNotify([] { return true; }));
  }

  // An exception that ends the process is uploaded before the previous terminate handler runs.
  void terminateHookReportsBeforeAbort() {
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VELLORAN_REPORTER_CRASH_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(20000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    QVERIFY2(out.contains(QStringLiteral("\"kind\":\"crash\",\"message\":\"NamedError: fatal at https://h.example\"")),
             qPrintable(out));
    // The previous handler (the runtime's own) still printed its line.
    QVERIFY(QString::fromUtf8(child.readAllStandardError()).contains(QStringLiteral("terminate called")));
  }
};

namespace {
// Installs the reporter with a sender that prints after a short wait, then dies of an uncaught
// exception.
int runCrashChild(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  ErrorReporter::instance().install([](Json report) -> QCoro::Task<bool> {
    co_await Clock::instance().sleep(50);
    std::printf("%s\n", dumpJson(report).c_str());
    std::fflush(stdout);
    co_return true;
  });
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wterminate"
  QTimer::singleShot(0, [] {
    []() noexcept { throw NamedError("fatal at https://user:pw@h.example/x?y=1"); }();
  });
#pragma GCC diagnostic pop
  return app.exec();
}
}  // namespace

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsSet("VELLORAN_REPORTER_CRASH_CHILD")) return runCrashChild(argc, argv);
  QCoreApplication app(argc, argv);
  TestErrorReporter test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_error_reporter.moc"
