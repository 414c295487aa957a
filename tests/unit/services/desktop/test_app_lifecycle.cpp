/*
 * Checks how a quit runs through AppLifecycleService when the native side declines, accepts or
 * fails, and when the engine's disconnect fails or is asked for by several sources at once.
 * Harness wires the service to fakes of the runner, engine, tray backend and window, and its exit
 * callback appends the code to a list, so the test process survives a quit. A test sets the fakes'
 * answers first, then calls requestQuit, prepareQuit or _performDirectQuit, and reads back
 * counters, window events and exit codes.
 */
#include <QtTest>

#include "coro_test.h"
#include "services/connection/engine_lifecycle.h"
#include "services/desktop/app_lifecycle_service.h"
#include "services/desktop/native_runner.h"
#include "services/desktop/tray_service.h"
#include "utils/async.h"

using namespace velloran;

namespace {

class FakeRunner final : public NativeRunner {
 public:
  enum class Answer { decline, accept, fail };
  QCoro::Task<bool> preloadAuthenticatedWidget(QString, Json) override { co_return true; }
  QCoro::Task<bool> openAuthenticatedWidget(QString, Json) override { co_return true; }
  QCoro::Task<> closeAuthenticatedWidget() override { co_return; }
  QCoro::Task<bool> requestQuit() override {
    ++requests;
    // The co_return below makes this body a coroutine, so the throw is stored in the task and
    // reaches the caller at co_await, as an asynchronous channel error would.
    if (answer == Answer::fail) throw std::runtime_error("channel not implemented");
    co_return answer == Answer::accept;
  }
  Answer answer = Answer::decline;
  int requests = 0;
};

// The engine's quit-time disconnect; held open until release() when hold is set.
class FakeEngine final : public EngineLifecycle {
 public:
  QCoro::Task<bool> loadTunState() override { co_return true; }
  QCoro::Task<bool> recoverStaleState() override { co_return true; }
  QCoro::Task<bool> disconnectForQuit() override {
    ++disconnects;
    if (throws) throw std::runtime_error("core controller gone");
    if (hold) {
      // Each held call gets a new Completion; the local copy in wait keeps the awaited object
      // alive even if pending is replaced.
      pending = std::make_shared<Completion<bool>>();
      auto wait = pending;
      co_return co_await *wait;
    }
    co_return succeeds;
  }
  bool isConnected() const override { return true; }
  QString lastConnectionError() const override { return {}; }
  // Needs a held disconnectForQuit() to have started, since pending is null until then.
  void release(bool ok) { pending->complete(ok); }

  bool succeeds = true;
  bool throws = false;
  bool hold = false;
  int disconnects = 0;
  std::shared_ptr<Completion<bool>> pending;
};

class NullTrayBackend final : public TrayBackend {
 public:
  void listen(std::function<void(const QString &)>) override {}
  void setIcon(const QString &) override {}
  void setToolTip(const QString &) override {}
  void setContextMenu(const QList<TrayMenuItem> &) override {}
};

class FakeWindow final : public QuitWindow {
 public:
  void hide() override { events << "hide"; }
  void showAndFocus() override { events << "show"; }
  QStringList events;
};

struct Harness {
  // lifecycle receives pointers to the fakes and the tray, so those are declared before it and
  // destroyed after it. The exit callback captures this, so a Harness must stay where it was
  // built.
  Harness()
      : tray(std::make_unique<NullTrayBackend>(), QDir::tempPath(), QDir::tempPath()),
        lifecycle(AppLifecycleCollaborators{&runner, &tray, &engine, [this](int code) { exits << code; }}) {
    lifecycle.setWindow(&window);
    lifecycle.initialize();
    tray.init([] {});
    tray.setQuitAction([this] { return lifecycle.requestQuit(); });
  }
  FakeRunner runner;
  FakeEngine engine;
  TrayService tray;
  FakeWindow window;
  AppLifecycleService lifecycle;
  QList<int> exits;
};

}  // namespace

class TestAppLifecycle : public QObject {
  Q_OBJECT

 private Q_SLOTS:

  // With answer left at decline the service does the whole quit itself: one disconnect, the window
  // hidden, exit code 0.
  void declinedRequestQuitsDirectly() {
    Harness h;
    h.tray.updateConnectionState(TrayConnectionState::connected);
    test::runTask(h.lifecycle.requestQuit());
    QCOMPARE(h.runner.requests, 1);
    QCOMPARE(h.engine.disconnects, 1);
    QCOMPARE(h.window.events, QStringList{"hide"});
    QCOMPARE(h.exits, QList<int>{0});
    QVERIFY(h.tray.isQuitting());  // stays until the process ends
  }

  void failingChannelLogsAndQuitsDirectly() {
    Harness h;
    h.runner.answer = FakeRunner::Answer::fail;
    // Registered before the call, because QTest matches messages as they arrive; an expected
    // message that does not come fails the test.
    QTest::ignoreMessage(QtWarningMsg, "[AppLifecycleService] native quit request failed: channel not implemented");
    test::runTask(h.lifecycle.requestQuit());
    QCOMPARE(h.exits, QList<int>{0});
  }

  void acceptedRequestWaitsForTheRunner() {
    Harness h;
    h.runner.answer = FakeRunner::Answer::accept;
    test::runTask(h.lifecycle.requestQuit());
    // Accepting hands the quit over: requestQuit() returns with nothing disconnected and no exit.
    QCOMPARE(h.engine.disconnects, 0);
    QVERIFY(h.exits.isEmpty());
    QVERIFY(!h.tray.isQuitting());
    // The runner's prepareQuit runs the clean-up and answers whether it may end the process.
    QVERIFY(test::runTask(h.runner.prepareQuit()));
    QCOMPARE(h.engine.disconnects, 1);
    QVERIFY(h.exits.isEmpty());
  }

  void failedDisconnectCancelsTheQuit_data() {
    QTest::addColumn<bool>("throws");
    QTest::newRow("engine answers false") << false;
    QTest::newRow("engine raises") << true;
  }
  // A false answer and an exception must end alike: no exit, the window shown again, and the tray
  // back on connected with its quitting mark cleared.
  void failedDisconnectCancelsTheQuit() {
    QFETCH(bool, throws);
    Harness h;
    h.engine.succeeds = false;
    h.engine.throws = throws;
    h.tray.updateConnectionState(TrayConnectionState::connected);
    if (throws) QTest::ignoreMessage(QtWarningMsg, "[AppLifecycleService] Disconnect error: core controller gone");
    QVERIFY(!test::runTask(h.lifecycle._performDirectQuit()));
    QVERIFY(h.exits.isEmpty());
    QCOMPARE(h.window.events, QStringList{"show"});
    QVERIFY(!h.tray.isQuitting());
    QCOMPARE(h.tray.state(), TrayConnectionState::connected);
    QCOMPARE(h.tray.menu(), trayMenuItems(TrayConnectionState::connected, false));

    // A later attempt runs a fresh clean-up.
    h.engine.succeeds = true;
    h.engine.throws = false;
    QVERIFY(test::runTask(h.lifecycle._performDirectQuit()));
    // One failed and one successful attempt make two disconnects, so a failed clean-up is not kept
    // as the shared result.
    QCOMPARE(h.engine.disconnects, 2);
    QCOMPARE(h.exits, QList<int>{0});
  }

  void concurrentQuitsShareOneCleanup() {
    Harness h;
    h.engine.hold = true;
    // A signal, a tray click and the runner's own prepareQuit, all while the disconnect runs.
    bool signalDone = false, runnerAnswer = false, runnerDone = false;
    // The lambda captures nothing: its closure dies at the end of this statement, while parameters
    // live on in the coroutine frame. The locals they refer to must outlive the coroutine, hence
    // the wait for both flags below.
    [](Harness &h, bool &done) -> QCoro::Task<> {
      co_await h.lifecycle._performDirectQuit();
      done = true;
    }(h, signalDone);
    h.tray.onTrayMenuItemClick(QStringLiteral("quit"));
    // Gives work queued by the click a chance to run before the runner asks as well.
    QCoreApplication::processEvents();
    [](Harness &h, bool &answer, bool &done) -> QCoro::Task<> {
      answer = co_await h.runner.prepareQuit();
      done = true;
    }(h, runnerAnswer, runnerDone);
    QCoreApplication::processEvents();
    QCOMPARE(h.engine.disconnects, 1);
    QVERIFY(!signalDone);

    h.engine.release(true);
    QVERIFY(test::spinUntil([&] { return signalDone && runnerDone; }));
    QVERIFY(runnerAnswer);
    QCOMPARE(h.engine.disconnects, 1);
    QCOMPARE(h.exits, QList<int>{0});  // one exit, however many sources asked

    // A signal arriving while the loop winds down does not disconnect again.
    QVERIFY(test::runTask(h.lifecycle._performDirectQuit()));
    QCOMPARE(h.engine.disconnects, 1);
    QCOMPARE(h.exits, QList<int>{0});
  }
};

QTEST_MAIN(TestAppLifecycle)
#include "test_app_lifecycle.moc"
