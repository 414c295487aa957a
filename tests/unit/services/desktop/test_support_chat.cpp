/*
 * Tests the support chat from the identity answer to the opened window: parsing the identity,
 * choosing a reachable origin, building the widget address, the delayed preload with its states,
 * and the snack bar for a failed open. Fixture joins an AuthenticatedChatwootService to a fake
 * runner, transport and identity source that tests can still adjust after the service is built.
 * The preload controller takes that service and a sleep function backed by ManualClock, so a test
 * must advance the clock to make a preload run. failureOf() and syncFailure() turn exceptions into
 * texts that data rows can compare.
 */
#include <QtTest>

#include "coro_test.h"
#include "services/desktop/native_runner.h"
#include "services/desktop/snack_bar_host.h"
#include "services/desktop/support_chat.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/http_transport.h"
#include "utils/url_launcher.h"
#include "velloran_build_settings.h"

using namespace velloran;
using velloran::test::runTask;

namespace {

// Letters only, so the token appears unescaped in the widget address and expected addresses can be
// built by joining strings.
const QString kToken = QStringLiteral("abcdefghijklmnopqrstuvwx");

// The chat window side: records calls, answers as told.
class FakeRunner final : public NativeRunner {
 public:
  QCoro::Task<bool> preloadAuthenticatedWidget(QString widgetUrl, Json identity) override {
    calls << QStringLiteral("preload ") + widgetUrl;
    identities.push_back(identity);
    // The local gate keeps the Completion alive for this call; preloadGate is the handle through
    // which the test finishes it.
    if (holdPreload) {
      auto gate = std::make_shared<Completion<bool>>();
      preloadGate = gate;
      co_return co_await *gate;
    }
    co_return preloadAnswer;
  }
  QCoro::Task<bool> openAuthenticatedWidget(QString widgetUrl, Json identity) override {
    calls << QStringLiteral("open ") + widgetUrl;
    identities.push_back(identity);
    // Takes precedence over openAnswer: a non-empty code fails the call as a channel error, while
    // openAnswer false is an ordinary refusal. The call has been recorded in both cases.
    if (!openErrorCode.isEmpty()) throw NativeChannelError(openErrorCode, "refused");
    co_return openAnswer;
  }
  QCoro::Task<> closeAuthenticatedWidget() override {
    calls << QStringLiteral("close");
    co_return;
  }
  QCoro::Task<bool> requestQuit() override { co_return false; }

  bool preloadAnswer = true;
  bool openAnswer = true;
  bool holdPreload = false;
  std::shared_ptr<Completion<bool>> preloadGate;
  QString openErrorCode;
  QStringList calls;
  std::vector<Json> identities;
};

// Answers every probe from a table keyed by host.
class ProbeTransport final : public HttpTransport {
 public:
  QCoro::Task<HttpResponse> send(HttpRequest request) override {
    probed << request.url.toString();
    // A host missing from the table yields -1 and throws a socket error, which keeps "unreachable"
    // apart from an HTTP status such as 404. The path plays no part in the lookup.
    const int status = statusByHost.value(request.url.host(), -1);
    if (status < 0) throw TransportError(TransportError::Kind::Socket, "refused");
    HttpResponse response;
    response.status = status;
    co_return response;
  }
  QHash<QString, int> statusByHost;
  QStringList probed;
};

// Identity answers that the test releases when it wants.
struct IdentitySource {
  int calls = 0;
  bool hold = false;
  bool fail = false;
  std::shared_ptr<Completion<Json>> gate;
  Json answer = Json::parse(R"({"data":{"identifier":"u-1","identifier_hash":"h1","name":"Ann"}})");

  // The returned function keeps this, so hold, fail and answer are read at call time and may
  // change after the service is built. The source must outlive whoever holds the function.
  std::function<QCoro::Task<Json>()> fn() {
    return [this]() -> QCoro::Task<Json> {
      ++calls;
      // calls has already been raised, so a failed request still counts as a request.
      if (fail) throw std::runtime_error("HTTP 500");
      if (hold) {
        gate = std::make_shared<Completion<Json>>();
        auto g = gate;
        co_return co_await *g;
      }
      co_return Json(answer);  // a copy: QCoro moves from an lvalue given to co_return
    };
  }
};

class RecordingSnackBars final : public SnackBarHost {
 public:
  void show(SnackBarMessage message) override { shown.push_back(std::move(message)); }
  std::vector<SnackBarMessage> shown;
};

class RecordingLauncher final : public UrlLauncher {
 public:
  QCoro::Task<bool> canOpen(QUrl) override { co_return true; }
  // Records the address but answers false, so a caller that passes the launcher's answer on can be
  // told from one that returns a fixed true.
  QCoro::Task<bool> openExternal(QUrl url) override {
    opened << url.toString();
    co_return false;
  }
  QStringList opened;
};

// The service gets pointers to these members and the controller's sleep uses clock, so a Fixture
// has to be declared before either of them and must not move.
struct Fixture {
  FakeRunner runner;
  ProbeTransport transport;
  IdentitySource identity;
  ManualClock clock;

  // Registers chat.test as reachable on each call, so tests of other origins clear the table
  // afterwards. The default backup, chat2.test, is not in the table and would fail its probe.
  AuthenticatedChatwootService service(QString primary = QStringLiteral("https://chat.test"),
                                       QString backup = QStringLiteral("https://chat2.test"), QString token = kToken) {
    transport.statusByHost.insert(QStringLiteral("chat.test"), 200);
    ChatCollaborators c;
    c.fetchIdentity = identity.fn();
    c.supportTelegramUrl = [] { return QStringLiteral("https://t.example/config_support"); };
    c.runner = &runner;
    c.transport = &transport;
    return AuthenticatedChatwootService(primary, backup, token, c);
  }
  // The delay is 5000 ms, handed to the clock's sleep. The controller is returned as a temporary
  // and so built in place in the caller, without a move.
  ChatwootPreloadController controller() {
    return ChatwootPreloadController(service(), 5000, [this](qint64 ms) { return clock.sleep(ms); });
  }
};

// Gives the message alone, or message and link joined by " | ", so a row that expects no link also
// proves that none was attached.
QString describeFailure(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const AuthenticatedChatwootException &e) {
    return e.message() + (e.telegramFallbackUrl() ? QStringLiteral(" | ") + *e.telegramFallbackUrl() : QString());
  } catch (...) {
    return QStringLiteral("other exception");
  }
}

// Runs a task to its end and names how it failed; failures are caught inside the coroutine so
// that the event-loop runner only ever sees a value.
template <typename T>
QString failureOf(QCoro::Task<T> task, T *value = nullptr) {
  // The lambda captures nothing; the task and the pointer are parameters, so they live in the
  // coroutine frame and do not depend on the closure.
  auto wrapper = [](QCoro::Task<T> t, T *out) -> QCoro::Task<QString> {
    std::exception_ptr error;
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(t);
      } else {
        T v = co_await std::move(t);
        // Written on success alone; after a failure the caller's value keeps what it had.
        if (out) *out = v;
      }
    } catch (...) {
      error = std::current_exception();
    }
    if (error) co_return describeFailure(error);
    co_return QStringLiteral("no exception");
  };
  return runTask(wrapper(std::move(task), value));
}

// Chosen over the template for tasks without a result, since a non-template overload wins when
// both match equally well.
QString failureOf(QCoro::Task<> task) {
  auto wrapper = [](QCoro::Task<> t) -> QCoro::Task<QString> {
    std::exception_ptr error;
    try {
      co_await std::move(t);
    } catch (...) {
      error = std::current_exception();
    }
    if (error) co_return describeFailure(error);
    co_return QStringLiteral("no exception");
  };
  return runTask(wrapper(std::move(task)));
}

// For calls that are not coroutines: the exception leaves body() directly, so no event loop is
// needed.
template <typename F>
QString syncFailure(F &&body) {
  try {
    body();
  } catch (...) {
    return describeFailure(std::current_exception());
  }
  return QStringLiteral("no exception");
}

}  // namespace

Q_DECLARE_METATYPE(velloran::ChatwootPreloadState)

class TestSupportChat : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // A data object is used when there is one, while data that is an array is passed over in favour
  // of the top level. A number such as 42 will do as identifier. A missing hash, a null identifier
  // or a name made of spaces leaves the identity incomplete.
  void identity_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("ok");
    QTest::newRow("under data") << R"({"data":{"identifier":" u1 ","identifier_hash":"h","name":"Ann"}})" << true;
    QTest::newRow("top level") << R"({"identifier":"u1","identifier_hash":"h","name":"Ann"})" << true;
    QTest::newRow("data not an object") << R"({"data":[1],"identifier":"u1","identifier_hash":"h","name":"Ann"})" << true;
    QTest::newRow("numeric identifier") << R"({"identifier":42,"identifier_hash":"h","name":"Ann"})" << true;
    QTest::newRow("name only spaces") << R"({"identifier":"u1","identifier_hash":"h","name":"   "})" << false;
    QTest::newRow("hash missing") << R"({"identifier":"u1","name":"Ann"})" << false;
    QTest::newRow("identifier null") << R"({"identifier":null,"identifier_hash":"h","name":"Ann"})" << false;
  }
  void identity() {
    QFETCH(QString, answer);
    QFETCH(bool, ok);
    const Json json = Json::parse(answer.toStdString());
    const QString failure = syncFailure([&] { ChatwootIdentity::fromResponse(json); });
    // The expected text has no link part, so parsing errors must come without a Telegram fallback.
    QCOMPARE(failure, ok ? QStringLiteral("no exception") : chat_texts::identityIncomplete());
  }

  void channelMap() {
    auto id = ChatwootIdentity::fromResponse(Json::parse(
        R"({"identifier":"u1","identifier_hash":"h","name":"Ann","email":" a@b.example ","avatar_url":"",)"
        R"("custom_attributes":{"plan":"pro"}})"));
    QCOMPARE(QString::fromStdString(dumpJson(id.toChannelMap())),
             QStringLiteral(R"({"identifier":"u1","user":{"identifier_hash":"h","name":"Ann","email":"a@b.example",)"
                            R"("custom_attributes":{"plan":"pro"}}})"));
    auto plain = ChatwootIdentity::fromResponse(
        Json::parse(R"({"identifier":"u1","identifier_hash":"h","name":"Ann","custom_attributes":[1]})"));
    QCOMPARE(QString::fromStdString(dumpJson(plain.toChannelMap()["user"])),
             QStringLiteral(R"({"identifier_hash":"h","name":"Ann","custom_attributes":{}})"));
  }

  void widgetAddress_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "https://chat.test" << "https://chat.test/widget?website_token=" + kToken;
    QTest::newRow("double slash") << " https://chat.test// " << "https://chat.test/widget?website_token=" + kToken;
    QTest::newRow("with path") << "https://chat.test/cw/" << "https://chat.test/cw/widget?website_token=" + kToken;
  }
  void widgetAddress() {
    QFETCH(QString, base);
    QFETCH(QString, expected);
    Fixture f;
    QCOMPARE(f.service(base).widgetUriFor(base).toString(), expected);
  }

  // The primary wins when it answers 200; 204, 404 and an unreachable host move on to the backup.
  // A blank or http backup is skipped, which leaves no origin and gives a failure with the support
  // link. An http or hostless primary or a blank token is a configuration error instead, without a
  // link, even though the backup would answer 200.
  void originChoice_data() {
    QTest::addColumn<QString>("primary");
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("primaryStatus");  // -1 = unreachable
    QTest::addColumn<int>("backupStatus");
    QTest::addColumn<QString>("result");     // widget host, or the failure text
    const QString noOrigin = chat_texts::noOrigin() + QStringLiteral(" | https://t.example/config_support");
    QTest::newRow("primary 200") << "https://p.test" << "https://b.test" << kToken << 200 << 200 << "p.test";
    QTest::newRow("primary 404, backup 200") << "https://p.test" << "https://b.test" << kToken << 404 << 200 << "b.test";
    QTest::newRow("primary 204 is not 200") << "https://p.test" << "https://b.test" << kToken << 204 << 200 << "b.test";
    QTest::newRow("primary down, backup 200") << "https://p.test" << "https://b.test" << kToken << -1 << 200 << "b.test";
    QTest::newRow("both down") << "https://p.test" << "https://b.test" << kToken << -1 << 500 << noOrigin;
    QTest::newRow("blank backup") << "https://p.test" << "  " << kToken << 404 << 200 << noOrigin;
    QTest::newRow("http backup skipped") << "https://p.test" << "http://b.test" << kToken << 404 << 200 << noOrigin;
    QTest::newRow("http primary") << "http://p.test" << "https://b.test" << kToken << 200 << 200
                                  << chat_texts::configInvalid();
    QTest::newRow("no host") << "https://" << "https://b.test" << kToken << 200 << 200 << chat_texts::configInvalid();
    QTest::newRow("blank token") << "https://p.test" << "https://b.test" << " " << 200 << 200
                                 << chat_texts::configInvalid();
  }
  void originChoice() {
    QFETCH(QString, primary);
    QFETCH(QString, backup);
    QFETCH(QString, token);
    QFETCH(int, primaryStatus);
    QFETCH(int, backupStatus);
    QFETCH(QString, result);
    Fixture f;
    auto service = f.service(primary, backup, token);
    // service() has just put chat.test into the table; clearing it leaves the row's own hosts. A
    // status of -1 is not inserted, so the transport refuses that host.
    f.transport.statusByHost.clear();
    if (primaryStatus >= 0) f.transport.statusByHost.insert(QStringLiteral("p.test"), primaryStatus);
    if (backupStatus >= 0) f.transport.statusByHost.insert(QStringLiteral("b.test"), backupStatus);
    QUrl got;
    const QString failure = failureOf(service.reachableWidgetUri(), &got);
    // The result column serves both outcomes: the host of the chosen address, or the failure text.
    QCOMPARE(failure == QStringLiteral("no exception") ? got.host() : failure, result);
    // Probes ask for the script rather than the widget page, whichever host they go to.
    for (const QString &probe : f.transport.probed) QVERIFY(probe.endsWith(QStringLiteral("/packs/js/sdk.js")));
  }

  // With no supportTelegramUrl supplied, the link comes from the build constant. p.test is not in
  // the table and the backup is empty, which leads to the no-origin text with that link.
  void builtInSupportLinkWithoutConfig() {
    ChatCollaborators c;
    ProbeTransport transport;
    c.transport = &transport;
    AuthenticatedChatwootService service(QStringLiteral("https://p.test"), QString(), kToken, c);
    QCOMPARE(service.telegramFallbackUrl(), QString::fromUtf8(build::kSupportFallbackUrl));
    QCOMPARE(failureOf(service.reachableWidgetUri()),
             chat_texts::noOrigin() + QStringLiteral(" | ") + QString::fromUtf8(build::kSupportFallbackUrl));
  }

  // The identity message has two sources, a failed fetch and the runner's identity_sync_failed
  // code; a false answer or another code, here boom, gives the window message. None of these
  // failures carries a link.
  void openChatFailures_data() {
    QTest::addColumn<bool>("identityFails");
    QTest::addColumn<bool>("openAnswer");
    QTest::addColumn<QString>("errorCode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("opened") << false << true << "" << "no exception";
    QTest::newRow("identity request fails") << true << true << "" << chat_texts::identitySyncFailed();
    QTest::newRow("window answers false") << false << false << "" << chat_texts::windowFailed();
    QTest::newRow("identity refused") << false << true << "identity_sync_failed" << chat_texts::identitySyncFailed();
    QTest::newRow("other platform error") << false << true << "boom" << chat_texts::windowFailed();
  }
  void openChatFailures() {
    QFETCH(bool, identityFails);
    QFETCH(bool, openAnswer);
    QFETCH(QString, errorCode);
    QFETCH(QString, expected);
    Fixture f;
    auto service = f.service();
    f.identity.fail = identityFails;
    f.runner.openAnswer = openAnswer;
    f.runner.openErrorCode = errorCode;
    QCOMPARE(failureOf(service.openChat()), expected);
  }

  void twoSchedulesOneRun() {
    Fixture f;
    auto controller = f.controller();
    controller.schedule();
    controller.schedule();
    // The second schedule() finds the first one waiting and adds nothing, hence one timer.
    QCOMPARE(controller.state(), ChatwootPreloadState::scheduled);
    QCOMPARE(f.clock.pendingTimers(), 1);
    // The run begins at 5000 ms and not at 4999. The fakes answer without suspending here, so the
    // whole preload completes inside advance() and can be checked on the next line.
    f.clock.advance(4999);
    QCOMPARE(f.identity.calls, 0);
    f.clock.advance(1);
    QCOMPARE(f.identity.calls, 1);
    QCOMPARE(controller.state(), ChatwootPreloadState::ready);
    QCOMPARE(f.runner.calls, QStringList{"preload https://chat.test/widget?website_token=" + kToken});
    QVERIFY(!controller.hasInFlight());
    controller.schedule();  // ready: nothing
    QCOMPARE(f.clock.pendingTimers(), 0);

    // Opening reuses the preloaded identity, and again after a successful open.
    runTask(controller.open());
    runTask(controller.open());
    QCOMPARE(f.identity.calls, 1);
    QCOMPARE(controller.state(), ChatwootPreloadState::ready);
  }

  void openWithinDelayCancelsPreload() {
    Fixture f;
    auto controller = f.controller();
    controller.schedule();
    f.clock.advance(2000);
    runTask(controller.open());
    // The state is idle rather than ready, because no preload has completed; the open fetched for
    // itself.
    QCOMPARE(controller.state(), ChatwootPreloadState::idle);
    QCOMPARE(f.identity.calls, 1);  // a fresh identity for the open
    // 2000 + 5000 passes the wake-up due at 5000 ms. The late run must notice that the open has
    // overtaken it, or it would fetch a second identity and preload a window already open.
    f.clock.advance(5000);          // the cancelled run wakes up and does nothing
    QCOMPARE(f.identity.calls, 1);
    QCOMPARE(controller.state(), ChatwootPreloadState::idle);
    QVERIFY(!f.runner.calls.join(',').contains(QStringLiteral("preload")));
  }

  void resetDuringPreloadDropsResult() {
    Fixture f;
    auto controller = f.controller();
    f.identity.hold = true;
    controller.schedule();
    f.clock.advance(5000);
    QCOMPARE(controller.state(), ChatwootPreloadState::preloading);
    QVERIFY(controller.hasInFlight());
    // reset() finishes while the identity fetch is still held, so it does not wait for the run it
    // abandons; it sends the runner a close.
    runTask(controller.reset());
    QCOMPARE(controller.state(), ChatwootPreloadState::idle);
    f.identity.gate->complete(f.identity.answer);  // the stale preload finishes now
    QCOMPARE(controller.state(), ChatwootPreloadState::idle);
    // A late answer must neither bring the identity back nor change the state, or the next open()
    // would reuse data that reset() had dropped.
    QVERIFY(!controller.preloadedIdentity());
    QCOMPARE(f.runner.calls, QStringList{"close"});  // it never reached the window
  }

  void openWaitsForRunningPreload() {
    Fixture f;
    auto controller = f.controller();
    f.runner.holdPreload = true;
    controller.schedule();
    f.clock.advance(5000);
    QCOMPARE(controller.state(), ChatwootPreloadState::preloading);
    // The open joins the run in progress. It is suspended at this point because the runner still
    // holds the preload.
    auto open = controller.open();
    QVERIFY(!open.isReady());
    f.runner.preloadGate->complete(true);
    // A QCoro task is move-only, so it has to be handed over to runTask().
    runTask(std::move(open));
    QCOMPARE(f.identity.calls, 1);  // no second identity request
    QCOMPARE(f.runner.calls.size(), 2);
    QVERIFY(f.runner.calls.at(1).startsWith(QStringLiteral("open ")));
  }

  // Both failures drop the identity but end in different states: a refused preload gives failed,
  // from which schedule() may start again, and a refused open gives idle although the preload had
  // been ready.
  void failedPreloadAndFailedOpen() {
    Fixture f;
    auto controller = f.controller();
    f.runner.preloadAnswer = false;
    controller.schedule();
    f.clock.advance(5000);
    QCOMPARE(controller.state(), ChatwootPreloadState::failed);
    QVERIFY(!controller.preloadedIdentity());

    f.runner.preloadAnswer = true;
    controller.schedule();  // failed may try again
    f.clock.advance(5000);
    QCOMPARE(controller.state(), ChatwootPreloadState::ready);

    f.runner.openAnswer = false;
    QCOMPARE(failureOf(controller.open()), chat_texts::windowFailed());
    QCOMPARE(controller.state(), ChatwootPreloadState::idle);
    QVERIFY(!controller.preloadedIdentity());
  }

  // No clock is advanced: the sleep throws on its first step, so the state is failed by the time
  // schedule() returns, and the exception does not escape to the caller.
  void failedWaitMarksFailed() {
    Fixture f;
    ChatwootPreloadController controller(f.service(), 5000, [](qint64) -> QCoro::Task<> {
      // The co_return after the throw makes the lambda a coroutine, so the error arrives through
      // the awaited task.
      throw std::runtime_error("timer broke");
      co_return;
    });
    controller.schedule();
    QCOMPARE(controller.state(), ChatwootPreloadState::failed);
  }

  // The colours follow the brightness of the canvas; 0x99 is 153 of 255, and that grey still gets
  // the light pair. The grey row has no chat error, so it also covers the generic text.
  void errorSnackBar_data() {
    QTest::addColumn<QColor>("canvas");
    QTest::addColumn<bool>("withLink");
    QTest::addColumn<bool>("chatError");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");
    QTest::newRow("dark with link") << QColor(0x10, 0x12, 0x18) << true << true << QColor::fromRgba(0xFF421D1A)
                                    << QColor::fromRgba(0xFFFFC7C1);
    QTest::newRow("light, no link") << QColor(0xF6, 0xF7, 0xFB) << false << true << QColor::fromRgba(0xFFFFEFEB)
                                    << QColor::fromRgba(0xFF6C1614);
    QTest::newRow("mid grey is light") << QColor(0x99, 0x99, 0x99) << false << false << QColor::fromRgba(0xFFFFEFEB)
                                       << QColor::fromRgba(0xFF6C1614);
  }
  void errorSnackBar() {
    QFETCH(QColor, canvas);
    QFETCH(bool, withLink);
    QFETCH(bool, chatError);
    QFETCH(QColor, background);
    QFETCH(QColor, text);
    RecordingSnackBars host;
    RecordingLauncher launcher;
    // Redirects address opening to the recorder for this scope, so pressing the action starts no
    // browser.
    ScopedUrlLauncher scoped(launcher);
    std::exception_ptr failure =
        chatError ? std::make_exception_ptr(AuthenticatedChatwootException(
                        chat_texts::noOrigin(), withLink ? std::optional<QString>(QStringLiteral("https://t.example/s"))
                                                         : std::nullopt))
                  : std::make_exception_ptr(std::runtime_error("internal detail"));
    CustomerSupportService::showOpenChatError(SupportUiContext{canvas, &host}, failure);
    QCOMPARE(host.shown.size(), size_t(1));
    const SnackBarMessage &m = host.shown.front();
    // The text of an AuthenticatedChatwootException is shown as it is; the plain runtime_error is
    // replaced by the generic text, so "internal detail" does not reach the user.
    QCOMPARE(m.text, chatError ? chat_texts::noOrigin() : chat_texts::unavailable());
    QCOMPARE(m.background, background);
    QCOMPARE(m.textColor, text);
    QVERIFY(m.floating);
    // Persistence and the action go together: a bar with a link stays, and one without a link has
    // no action and is not persistent.
    QCOMPARE(m.persistent, withLink);
    QCOMPARE(m.action.has_value(), withLink);
    if (withLink) {
      QCOMPARE(m.action->label, QStringLiteral("TG 联系"));
      QCOMPARE(m.action->color, text);
      m.action->onPressed();
      QCOMPARE(launcher.opened, QStringList{"https://t.example/s"});
    }
  }

  // Preloading answers true without opening anything, as the single recorded address shows.
  // Opening passes on the launcher's false, and requestQuit() declines, which leaves the quit to
  // the caller.
  void qtRunnerOpensWidgetInBrowser() {
    RecordingLauncher launcher;
    QtNativeRunner runner(&launcher);
    QVERIFY(runTask(runner.preloadAuthenticatedWidget(QStringLiteral("https://chat.test/widget"), Json::object())));
    QVERIFY(!runTask(runner.openAuthenticatedWidget(QStringLiteral("https://chat.test/widget?website_token=x"),
                                                    Json::object())));  // the launcher's answer
    QCOMPARE(launcher.opened, QStringList{"https://chat.test/widget?website_token=x"});
    QVERIFY(!runTask(runner.requestQuit()));
  }
};

// Runs with a QCoreApplication alone; QColor values need no GUI application.
QTEST_GUILESS_MAIN(TestSupportChat)
#include "test_support_chat.moc"
