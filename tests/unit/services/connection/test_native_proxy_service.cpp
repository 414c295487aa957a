/*
 * Drives NativeProxyService through connecting, disconnecting, quitting and recovering, with fakes
 * for the core and the system proxy, an in-memory preference store and a hand-driven clock; the
 * diagnostics log is a real one in a temporary directory. Each fake operation takes the next Step
 * from its own queue, and an empty queue means success, so a test queues only the calls that
 * should fail, raise or wait. Both fakes write to one Journal, which lets a test compare the order
 * of calls across the two. A test queues its steps before the service call that should meet them,
 * then either runs that call to its end with runTask or leaves it suspended with startTask and
 * opens a gate or advances the clock.
 */
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <deque>

#include "coro_test.h"
#include "services/connection/desktop_core_diagnostics.h"
#include "services/connection/native_proxy_service.h"
#include "task_outcome.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/preference_store.h"

using namespace velloran;
using velloran::test::runTask;
using velloran::test::startTask;

namespace {

// One scripted answer of a fake: a value, a failure, or a wait on a gate first.
struct Step {
  // The defaults make Step{} a plain success, and that is what both next() helpers return for an
  // empty queue.
  bool result = true;
  QString logError;  // written to the diagnostics log as the failure's reason
  // Takes precedence over logError and result, since the throw comes before either is used.
  bool raise = false;
  // Shared between the queued step and the test, so the test can still complete it after the step
  // has been popped.
  std::shared_ptr<Completion<bool>> gate;
};

// Plays a step in a fixed order: gate, exception, log entry, answer. The step is taken by value so
// that the coroutine owns it while suspended; the diagnostics pointer must stay valid until the
// gate has opened and the task has ended.
QCoro::Task<bool> play(Step step, DesktopCoreDiagnostics *diagnostics) {
  if (step.gate) co_await *step.gate;
  if (step.raise) throw std::runtime_error("collaborator exploded");
  if (!step.logError.isEmpty()) co_await diagnostics->error(step.logError);
  co_return step.result;
}

// Both fakes write every call into one shared journal, so tests can check the order.
struct Journal {
  // Entries read "target.operation", some followed by a space and arguments. The tests match whole
  // entries, filter by substring or cut at the first space, so a changed format breaks them.
  QStringList calls;
};

// Core fake whose running member tracks what would be left alive: the node's name after a
// successful start, empty after a successful stop. A failed start or stop leaves it as it was.
class FakeCore final : public CoreControl {
 public:
  FakeCore(Journal &journal, DesktopCoreDiagnostics &diagnostics) : journal_(journal), diagnostics_(diagnostics) {}

  // The call and its request are recorded before the first suspension, so a test can see them
  // while the start is still held at a gate.
  QCoro::Task<bool> connect(ServerNode node, CoreConnectRequest request) override {
    journal_.calls << "core.connect " + node.name();
    requests.push_back(request);
    // Clearing comes before the step is played; the other way round it would wipe the reason that
    // a failing step has just logged.
    auto fresh = diagnostics_.clearLastError();  // as the real controller does
    co_await std::move(fresh);
    const Step step = next(connectSteps);
    auto played = play(step, &diagnostics_);
    const bool started = co_await std::move(played);
    // Set whenever the held start succeeds, even if a disconnect ran in the meantime. The
    // overtaken-connect tests depend on this: the service has to stop the late core itself.
    if (started) running = node.name();
    co_return started;
  }
  // The two stops differ only in journal name and queue, so a test can fail the quit stop without
  // touching the ordinary one.
  QCoro::Task<bool> disconnect() override { return stop("core.disconnect", disconnectSteps); }
  QCoro::Task<bool> disconnectForQuit() override { return stop("core.disconnectForQuit", quitSteps); }
  QCoro::Task<bool> recoverStaleMacosState() override {
    journal_.calls << "core.recover";
    return play(next(recoverSteps), &diagnostics_);
  }

  std::deque<Step> connectSteps, disconnectSteps, quitSteps, recoverSteps;
  // One entry per connect call, failed ones included; back() is the latest attempt.
  std::vector<CoreConnectRequest> requests;
  std::optional<QString> running;

 private:
  // Popping makes a scripted failure count for one call only, so a retry in the same test succeeds
  // without further setup.
  static Step next(std::deque<Step> &steps) {
    if (steps.empty()) return {};
    Step s = steps.front();
    steps.pop_front();
    return s;
  }
  // The step is taken from the queue before the first co_await, so steps pushed while this stop is
  // waiting go to later calls.
  QCoro::Task<bool> stop(QString name, std::deque<Step> &steps) {
    journal_.calls << name;
    auto played = play(next(steps), &diagnostics_);
    const bool stopped = co_await std::move(played);
    if (stopped) running.reset();
    co_return stopped;
  }

  Journal &journal_;
  DesktopCoreDiagnostics &diagnostics_;
};

// System proxy fake. Its set flag goes up with any enable call and comes down only with a
// successful restore, so a flag still up at the end of a test shows a missing or failed restore.
class FakeProxy final : public SystemProxyControl {
 public:
  explicit FakeProxy(Journal &journal) : journal_(journal) {}

  QCoro::Task<bool> enable(int httpPort, int socksPort) override {
    journal_.calls << QStringLiteral("proxy.enable %1 %2").arg(httpPort).arg(socksPort);
    // Each operation starts by forgetting the old text, so lastError() speaks only of the latest
    // call.
    error.reset();
    set = true;  // a lease exists from here on, whatever the answer
    auto played = run(next(enableSteps));
    co_return co_await std::move(played);
  }
  QCoro::Task<bool> restore() override {
    journal_.calls << "proxy.restore";
    error.reset();
    auto played = run(next(restoreSteps));
    const bool restored = co_await std::move(played);
    // A failed restore leaves the lease in place, which is what makes a retry meaningful.
    if (restored) set = false;
    co_return restored;
  }
  // Journals only the last word of the text's last line. A log line ending in "socks=18081,
  // http=18082" becomes "proxy.legacy http=18082", enough to show that the right text arrived.
  QCoro::Task<bool> recoverLegacyFromDiagnostics(QString text) override {
    journal_.calls << "proxy.legacy " + text.section('\n', -1).section(' ', -1);
    error.reset();
    auto played = run(next(legacySteps));
    co_return co_await std::move(played);
  }
  std::optional<QString> lastError() const override { return error; }

  std::deque<Step> enableSteps, restoreSteps, legacySteps;
  bool set = false;
  std::optional<QString> error;

 private:
  static Step next(std::deque<Step> &steps) {
    if (steps.empty()) return {};
    Step s = steps.front();
    steps.pop_front();
    return s;
  }
  // The manager's own text travels in logError for these fakes.
  QCoro::Task<bool> run(Step step) {
    // Same order as play(), but the failure text goes to error, where lastError() reports it, and
    // not to the diagnostics log.
    if (step.gate) co_await *step.gate;
    if (step.raise) throw MacosProxyFailure();
    if (!step.logError.isEmpty()) error = step.logError;
    co_return step.result;
  }
  // The connect test expects kCleanupFailedText when a restore raises this during the opening
  // cleanup.
  struct MacosProxyFailure : std::runtime_error {
    MacosProxyFailure() : std::runtime_error("networksetup vanished") {}
  };

  Journal &journal_;
};

// Counts writes, so a repeated setting can be seen to write once.
class CountingStore final : public PreferenceStore {
 public:
  std::optional<Value> value(const QString &key) const override { return inner.value(key); }
  // Counts attempts, whatever the inner store answers. Removals are not counted.
  bool setValue(const QString &key, const Value &value) override {
    ++writes;
    return inner.setValue(key, value);
  }
  bool remove(const QString &key) override { return inner.remove(key); }
  // Public so that tests can empty the stored values directly, without going through the counted
  // path.
  MemoryPreferenceStore inner;
  int writes = 0;
};

// Only the name varies, because the journal and FakeCore::running tell nodes apart by name.
ServerNode node(const QString &name) {
  ServerNode::Fields f;
  f.name = name;
  f.server = "127.0.0.1";
  f.port = 1443;
  f.type = "trojan";
  f.credential = "secret";
  return ServerNode(f);
}

// Without a reason the step answers false and leaves no text, which makes the service fall back to
// its own wording.
Step failWith(const QString &reason = {}) { return Step{false, reason, false, nullptr}; }
Step raising() { return Step{true, {}, true, nullptr}; }
// The value the gate is completed with is ignored; the result argument decides the answer. A held
// step with the default result succeeds even after complete(false).
Step held(std::shared_ptr<Completion<bool>> gate, bool result = true) { return Step{result, {}, false, std::move(gate)}; }

// The probing server is destroyed on return, so the port is released again and is free only as of
// this moment.
bool canBind(int port) {
  QTcpServer s;
  return s.listen(QHostAddress::LocalHost, quint16(port));
}

// A start port with the three ports after it free at the moment (the OS picks the area).
int freePortRun(int length) {
  // Gives up after 50 tries and returns 0, which portSearch checks for before using the port.
  for (int attempt = 0; attempt < 50; ++attempt) {
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost, 0)) continue;
    const int start = s.serverPort();
    // Closed before probing, since the loop below begins with this same port and would find it
    // taken.
    s.close();
    // Keeps the run below the top of the port range. With length 4, start 65530 passes and probes
    // up to 65533, while 65531 is skipped.
    if (start + length >= 65535) continue;
    bool all = true;
    for (int p = start; p < start + length && all; ++p) all = canBind(p);
    if (all) return start;
  }
  return 0;
}

}  // namespace

// Members are destroyed in reverse order, so service_ must stay last: it holds raw pointers to the
// diagnostics, the preferences and the clock, and the fakes hold references to the journal and the
// diagnostics.
class TestNativeProxyService : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<DesktopCoreDiagnostics> diagnostics_;
  Journal journal_;
  std::shared_ptr<FakeCore> core_;
  std::shared_ptr<FakeProxy> proxy_;
  CountingStore prefs_;
  // Not renewed by init(), so tests may rely only on how far they advance it, not on its absolute
  // time.
  ManualClock clock_;
  std::unique_ptr<NativeProxyService> service_;

  // Also called inside tests to put a fresh service on the same fakes and preferences, much like a
  // restart of the program. A firstPort of 0 means that a free run is looked up here.
  void build(int firstPort = 0) {
    NativeProxyService::Options o;
    o.core = core_;
    o.systemProxy = proxy_;
    o.diagnostics = diagnostics_.get();
    o.preferences = &prefs_;
    o.clock = &clock_;
    o.firstSocksPort = firstPort ? firstPort : freePortRun(4);
    service_ = std::make_unique<NativeProxyService>(o);
  }
  // Connects with the scripts as they stand and forgets the calls it made.
  void connectOnce() {
    QVERIFY(runTask(service_->connect(node("Alpha"))));
    // Drops the calls of the setup connect, so later journal comparisons start from an empty list.
    journal_.calls.clear();
  }

 private Q_SLOTS:
  // Runs before every test function and every data row. The diagnostics must exist before FakeCore
  // takes a reference to them, and build() comes last because it hands all the collaborators to
  // the service.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    diagnostics_ = std::make_unique<DesktopCoreDiagnostics>(dir_->path());
    journal_ = Journal();
    core_ = std::make_shared<FakeCore>(journal_, *diagnostics_);
    proxy_ = std::make_shared<FakeProxy>(journal_);
    prefs_.inner.values.clear();
    prefs_.writes = 0;
    build();
  }
  // Destroys the service while the fakes, the log and the clock it uses still exist.
  void cleanup() { service_.reset(); }

  void portSearch_data() {
    QTest::addColumn<QList<int>>("taken");  // offsets from the start port
    // The socks and http columns are offsets from the start port too. HTTP takes the next free
    // port after SOCKS, so with offset 1 taken the pair is 0 and 2.
    QTest::addColumn<int>("socks");
    QTest::addColumn<int>("http");
    QTest::newRow("both free") << QList<int>{} << 0 << 1;
    QTest::newRow("first taken") << QList<int>{0} << 1 << 2;
    QTest::newRow("second taken") << QList<int>{1} << 0 << 2;
    QTest::newRow("first two taken") << QList<int>{0, 1} << 2 << 3;
  }
  void portSearch() {
    QFETCH(QList<int>, taken);
    QFETCH(int, socks);
    QFETCH(int, http);
    // Five ports, although the highest offset expected below is 3, so the search stays inside the
    // run that was found free.
    const int start = freePortRun(5);
    QVERIFY(start > 0);
    // Keeps the chosen ports bound until the test ends; a server destroyed earlier would free its
    // port again.
    std::vector<std::unique_ptr<QTcpServer>> holders;
    for (int offset : taken) {
      holders.push_back(std::make_unique<QTcpServer>());
      QVERIFY(holders.back()->listen(QHostAddress::LocalHost, quint16(start + offset)));
    }
    // Replaces the service from init(), which was given a different start port.
    build(start);
    QVERIFY(runTask(service_->connect(node("Alpha"))));
    QCOMPARE(service_->socksPort(), start + socks);
    QCOMPARE(service_->httpPort(), start + http);
    QCOMPARE(core_->requests.back().socksPort, start + socks);
    QCOMPARE(core_->requests.back().httpPort, start + http);
    // The proxy call takes the HTTP port first. With a start of 20000 and both ports free, the
    // entry is "proxy.enable 20001 20000".
    QCOMPARE(journal_.calls.last(), QStringLiteral("proxy.enable %1 %2").arg(start + http).arg(start + socks));
    // Nothing bindable from the start: the start port itself.
    QCOMPARE(NativeProxyService::_findAvailablePort(65535), 65535);
  }

  void connectAndDisconnect_data() {
    QTest::addColumn<bool>("tun");
    QTest::addColumn<QStringList>("connectCalls");
    // Every connect opens with a full cleanup, restore first and core stop second, even when
    // nothing was connected before.
    QTest::newRow("system proxy") << false
                                  << QStringList{"proxy.restore", "core.disconnect", "core.connect Alpha", "proxy.enable"};
    QTest::newRow("tun") << true << QStringList{"proxy.restore", "core.disconnect", "core.connect Alpha"};
  }
  void connectAndDisconnect() {
    QFETCH(bool, tun);
    QFETCH(QStringList, connectCalls);
    service_->setTunEnabled(tun);
    QSignalSpy status(service_.get(), &NativeProxyService::statusChanged);
    QVERIFY(runTask(service_->connect(node("Alpha"), {node("Beta"), node("Gamma")})));
    QStringList calls = journal_.calls;
    // The port numbers differ from run to run, so the last entry is cut to its bare name before
    // comparing.
    if (!calls.isEmpty() && calls.last().startsWith("proxy.enable")) calls.last() = "proxy.enable";
    QCOMPARE(calls, connectCalls);
    QCOMPARE(core_->requests.back().tun, tun);
    QCOMPARE(core_->requests.back().failoverNodes.size(), size_t(2));
    QVERIFY(service_->isConnected());
    // In tun mode the system proxy is never switched on.
    QCOMPARE(proxy_->set, !tun);
    QVERIFY(!service_->lastConnectionError());

    journal_.calls.clear();
    QVERIFY(runTask(service_->disconnect()));
    // The restore runs in both modes (a no-op for the manager without a lease).
    QCOMPARE(journal_.calls, (QStringList{"proxy.restore", "core.disconnect"}));
    QVERIFY(!service_->isConnected() && !proxy_->set && !core_->running);
    QCOMPARE(status.size(), 3);
    QCOMPARE(status.at(0).at(0).toBool(), false);  // the disconnect that starts every connect
    QCOMPARE(status.at(1).at(0).toBool(), true);
    QCOMPARE(status.at(2).at(0).toBool(), false);
  }

  // Changing the mode must not reconnect: the request count stays at 1, and only the following
  // connect carries the global flag.
  void routingModeTakesEffectAtTheNextConnect() {
    connectOnce();
    service_->setRoutingMode(ProxyRoutingMode::global);
    QCOMPARE(core_->requests.size(), size_t(1));
    QVERIFY(!core_->requests.back().global);
    QVERIFY(runTask(service_->connect(node("Alpha"))));
    QVERIFY(core_->requests.back().global);
  }

  void tunChoiceIsStoredOnce() {
    service_->setTunEnabled(true);
    service_->setTunEnabled(true);
    // The second, equal setting must not reach the store.
    QCOMPARE(prefs_.writes, 1);
    QCOMPARE(prefs_.getBool("tun_mode_enabled"), std::optional<bool>(true));
    build();
    // A new service starts with tun off even though true is stored; only loadTunState() reads the
    // preference.
    QVERIFY(!service_->tunEnabled());
    service_->loadTunState();
    QVERIFY(service_->tunEnabled());
    // With no stored value, loading falls back to off and does not keep the current true.
    prefs_.inner.values.clear();
    service_->loadTunState();
    QVERIFY(!service_->tunEnabled());
  }

  // Each failing step of a connect, the text it leaves and whether the core is left running.
  void connectFailures_data() {
    // Names the step that connectFailures() scripts; a "raise" suffix means an exception instead
    // of a false answer.
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("reason");  // the collaborator's own text; empty: none
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("tailCalls");  // calls after core.connect
    const QString manager = "Could not set the proxy on Wi-Fi";
    QTest::newRow("cleanup restore, manager text") << "restore" << manager << manager << QStringList{};
    QTest::newRow("cleanup restore, no text")
        << "restore" << "" << NativeProxyService::kProxyRestoreFailedText << QStringList{};
    QTest::newRow("cleanup raises") << "restore raise" << "" << NativeProxyService::kCleanupFailedText << QStringList{};
    QTest::newRow("cleanup core stop, log text")
        << "stop" << "sing-box process did not stop" << "sing-box process did not stop" << QStringList{};
    QTest::newRow("cleanup core stop, no text")
        << "stop" << "" << NativeProxyService::kCoreStopFailedText << QStringList{};
    QTest::newRow("core start, log text") << "start" << "sing-box executable not found"
                                          << "sing-box executable not found" << QStringList{};
    // A start that answers false is followed by no further calls, while one that raises, in the
    // next row, is rolled back with a restore and a core stop.
    QTest::newRow("core start, no text") << "start" << "" << NativeProxyService::kCoreStartFailedText << QStringList{};
    QTest::newRow("core start raises") << "start raise" << "" << "collaborator exploded"
                                       << QStringList{"proxy.restore", "core.disconnect"};
    // Here the core is already running when the switch fails, so the rollback restores the proxy
    // first and then stops the core.
    QTest::newRow("proxy switch, manager text") << "enable" << manager << manager
                                                << QStringList{"proxy.enable", "proxy.restore", "core.disconnect"};
    QTest::newRow("proxy switch, no text") << "enable" << "" << NativeProxyService::kProxyEnableFailedText
                                           << QStringList{"proxy.enable", "proxy.restore", "core.disconnect"};
  }
  void connectFailures() {
    QFETCH(QString, failing);
    QFETCH(QString, reason);
    QFETCH(QString, expected);
    QFETCH(QStringList, tailCalls);
    // A queued restore failure is met by the cleanup that opens the connect, so core.connect is
    // never reached in that row.
    if (failing == "restore") proxy_->restoreSteps.push_back(failWith(reason));
    if (failing == "restore raise") proxy_->restoreSteps.push_back(raising());
    if (failing == "stop") core_->disconnectSteps.push_back(failWith(reason));
    if (failing == "start") core_->connectSteps.push_back(failWith(reason));
    if (failing == "start raise") core_->connectSteps.push_back(raising());
    if (failing == "enable") proxy_->enableSteps.push_back(failWith(reason));
    QSignalSpy status(service_.get(), &NativeProxyService::statusChanged);

    QVERIFY(!runTask(service_->connect(node("Alpha"))));
    QCOMPARE(service_->lastConnectionError(), std::optional<QString>(expected));
    QVERIFY(!service_->isConnected());
    QVERIFY(!core_->running);
    // The fake raises its flag even for a failed enable, so this proves for the "enable" rows that
    // the rollback restore really ran.
    QVERIFY(!proxy_->set);
    for (const auto &args : status) QCOMPARE(args.at(0).toBool(), false);
    // indexOf() gives -1 when the core was never started, and mid(0) would then return the whole
    // journal; the next line empties the list for that case.
    QStringList after = journal_.calls.mid(journal_.calls.indexOf("core.connect Alpha") + 1);
    if (!journal_.calls.contains("core.connect Alpha")) after.clear();
    for (QString &c : after) c = c.section(' ', 0, 0);
    QCOMPARE(after, tailCalls);
    // A later success forgets the text.
    QVERIFY(runTask(service_->connect(node("Alpha"))));
    QVERIFY(!service_->lastConnectionError());
  }

  // A failed restore must end the disconnect before the core stop. The system proxy still points
  // at the core, so stopping it would leave the system with a proxy that no longer answers.
  void failedRestoreKeepsTheConnection() {
    connectOnce();
    proxy_->restoreSteps.push_back(failWith());
    QVERIFY(!runTask(service_->disconnect()));
    QCOMPARE(service_->lastConnectionError(), std::optional<QString>(NativeProxyService::kProxyRestoreFailedText));
    QCOMPARE(journal_.calls, QStringList{"proxy.restore"});
    QVERIFY(service_->isConnected());
    QVERIFY(core_->running);
    // The user can retry.
    QVERIFY(runTask(service_->disconnect()));
    QVERIFY(!core_->running && !proxy_->set);
  }

  // With no error of its own the service reports the last logged one, with the line break turned
  // into a space. The log path is empty until something has been logged.
  void lastErrorFallsBackToTheLog() {
    QVERIFY(!service_->lastConnectionError());
    QVERIFY(!service_->diagnosticLogPath());
    runTask(diagnostics_->error("sing-box exited with code 1\nsecond line"));
    QCOMPARE(service_->lastConnectionError(), std::optional<QString>("sing-box exited with code 1 second line"));
    QCOMPARE(service_->diagnosticLogPath(), std::optional<QString>(diagnostics_->logPath()));
  }

  void quitCleanup_data() {
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("expected");  // empty: succeeds
    // How far the clock must move before the quit gives up: 8000 ms for a hanging restore, 4500 ms
    // for a hanging core stop. 0 means that no timeout is involved.
    QTest::addColumn<qint64>("advanceMs");
    const QString timedOut = NativeProxyService::kQuitCleanupFailedPrefix + "operation timed out";
    QTest::newRow("clean") << "" << "" << qint64(0);
    QTest::newRow("restore false") << "restore" << NativeProxyService::kProxyRestoreFailedText << qint64(0);
    QTest::newRow("restore hangs") << "restore hang" << timedOut << qint64(8000);
    QTest::newRow("core stop false") << "stop" << NativeProxyService::kCoreStopFailedText << qint64(0);
    QTest::newRow("core stop outlasts 4.5 s") << "stop hang" << timedOut << qint64(4500);
    QTest::newRow("core stop raises") << "stop raise" << NativeProxyService::kQuitCleanupFailedPrefix + "collaborator exploded"
                                      << qint64(0);
  }
  void quitCleanup() {
    QFETCH(QString, failing);
    QFETCH(QString, expected);
    QFETCH(qint64, advanceMs);
    // Must come before the steps are queued, because the connect's own opening restore would
    // otherwise use up the one meant for the quit.
    connectOnce();
    auto never = std::make_shared<Completion<bool>>();
    if (failing == "restore") proxy_->restoreSteps.push_back(failWith());
    if (failing == "restore hang") proxy_->restoreSteps.push_back(held(never));
    if (failing == "stop") core_->quitSteps.push_back(failWith());
    if (failing == "stop hang") core_->quitSteps.push_back(held(never));
    if (failing == "stop raise") core_->quitSteps.push_back(raising());

    auto quit = startTask(service_->disconnectForQuit());
    if (advanceMs > 0) {
      // Checks the limit to the millisecond: for 4500 the clock moves by 4499 with the quit still
      // pending, then by 1 more.
      clock_.advance(advanceMs - 1);
      QVERIFY(!quit->done);
      clock_.advance(1);
    }
    QVERIFY(test::spinUntil([&] { return quit->done; }));
    QCOMPARE(*quit->value, expected.isEmpty());
    if (expected.isEmpty()) {
      QVERIFY(!service_->isConnected());
      QCOMPARE(journal_.calls, (QStringList{"proxy.restore", "core.disconnectForQuit"}));
    } else {
      QCOMPARE(service_->lastConnectionError(), std::optional<QString>(expected));
    }
    never->complete(false);  // let the abandoned step end before the fakes go
  }

  // A disconnect overtakes a connect that is still running: whatever the connect started is
  // stopped, the system proxy is never left on and the connect answers false.
  void overtakenConnectLeavesNothing_data() {
    QTest::addColumn<QString>("heldAt");
    QTest::newRow("during the core start") << "start";
    QTest::newRow("during the proxy switch") << "enable";
  }
  void overtakenConnectLeavesNothing() {
    QFETCH(QString, heldAt);
    auto gate = std::make_shared<Completion<bool>>();
    // The held step succeeds once released, so the connect can end in false only because the
    // service noticed the overtaking disconnect.
    if (heldAt == "start") core_->connectSteps.push_back(held(gate));
    else proxy_->enableSteps.push_back(held(gate));
    QSignalSpy status(service_.get(), &NativeProxyService::statusChanged);

    auto connecting = startTask(service_->connect(node("Alpha")));
    QVERIFY(!connecting->done);
    // The gate is still closed here, so this disconnect has to finish without waiting for the
    // suspended connect.
    QVERIFY(runTask(service_->disconnect()));
    gate->complete(true);
    QVERIFY(test::spinUntil([&] { return connecting->done; }));
    QCOMPARE(*connecting->value, false);
    QVERIFY(!core_->running);
    QVERIFY(!proxy_->set);
    QVERIFY(!service_->isConnected());
    // A connect overtaken during the core start must not go on to the proxy switch; one overtaken
    // during the switch has already made that call once.
    QCOMPARE(journal_.calls.filter("proxy.enable").size(), heldAt == "start" ? 0 : 1);
    for (const auto &args : status) QCOMPARE(args.at(0).toBool(), false);
  }

  // A second connect waits until the first, overtaken one has stopped its core.
  void newerConnectWaitsForTheOvertakenOne() {
    auto gate = std::make_shared<Completion<bool>>();
    core_->connectSteps.push_back(held(gate));
    auto first = startTask(service_->connect(node("Alpha")));
    // Starting the second connect overtakes the first, yet its core.connect must not appear while
    // the first is still held.
    auto second = startTask(service_->connect(node("Beta")));
    QVERIFY(!first->done && !second->done);
    QCOMPARE(journal_.calls.filter("core.connect").size(), 1);
    gate->complete(true);
    QVERIFY(test::spinUntil([&] { return first->done && second->done; }));
    QCOMPARE(*first->value, false);
    QCOMPARE(*second->value, true);
    QCOMPARE(core_->running, std::optional<QString>("Beta"));
    // The search starts at Alpha's connect to skip the core stop of the opening cleanup. The stop
    // found after it has to come before Beta's start.
    const int alphaStop = journal_.calls.indexOf("core.disconnect", journal_.calls.indexOf("core.connect Alpha"));
    QVERIFY(alphaStop >= 0 && alphaStop < journal_.calls.indexOf("core.connect Beta"));
    QVERIFY(service_->isConnected());
  }

  void recoveryOrder_data() {
    QTest::addColumn<bool>("withLog");
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("expected");  // empty: true
    // The legacy cleanup runs both before and after the leftover core is stopped, each time with
    // the text taken from the log.
    const QStringList full{"proxy.restore", "proxy.legacy http=18082", "core.recover", "proxy.legacy http=18082"};
    QTest::newRow("with a log") << true << "" << full << "";
    QTest::newRow("no log") << false << "" << QStringList{"proxy.restore", "core.recover"} << "";
    QTest::newRow("lease restore fails") << true << "restore" << QStringList{"proxy.restore"}
                                         << NativeProxyService::kStaleProxyFailedText;
    QTest::newRow("lease restore fails with text") << true << "restore text" << QStringList{"proxy.restore"}
                                                   << "Could not restore Wi-Fi";
    // A core that cannot be stopped does not cut recovery short: the second legacy cleanup still
    // runs. A failed lease restore, by contrast, ends it at once.
    QTest::newRow("leftover core stays") << true << "core" << full << NativeProxyService::kStaleCoreFailedText;
    QTest::newRow("legacy clean-up fails after the core stop") << true << "legacy" << full << "Could not switch off Wi-Fi";
  }
  void recoveryOrder() {
    QFETCH(bool, withLog);
    QFETCH(QString, failing);
    QFETCH(QStringList, calls);
    QFETCH(QString, expected);
    if (withLog) {
      // The line ends with the HTTP port because the fake journals just the last word, which gives
      // the "http=18082" in the expected calls.
      runTask(diagnostics_->info("Starting sing-box connection: node=A, protocol=trojan, tun=false, global=false, "
                                 "socks=18081, http=18082"));
    }
    if (failing == "restore") proxy_->restoreSteps.push_back(failWith());
    if (failing == "restore text") proxy_->restoreSteps.push_back(failWith("Could not restore Wi-Fi"));
    if (failing == "core") core_->recoverSteps.push_back(failWith());
    if (failing == "legacy") {
      // An empty step lets the first legacy call succeed, so the failure meets the second one,
      // after the core stop.
      proxy_->legacySteps.push_back({});
      proxy_->legacySteps.push_back(failWith("Could not switch off Wi-Fi"));
    }
    QCOMPARE(runTask(service_->recoverStaleState()), expected.isEmpty());
    QCOMPARE(journal_.calls, calls);
    QCOMPARE(service_->lastConnectionError(), expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));
  }

  // An exception from the core leaves recoverStaleState() as an exception, unlike connect and
  // quit, which turn it into a false answer with a text.
  void recoveryErrorsReachTheCaller() {
    core_->recoverSteps.push_back(raising());
    auto recovery = startTask(service_->recoverStaleState());
    QVERIFY(test::spinUntil([&] { return recovery->done; }));
    QVERIFY(recovery->errorAs<std::runtime_error>());
  }
};

// Supplies a main() with a core application but no GUI, so the tests have an event loop and need
// no display.
QTEST_GUILESS_MAIN(TestNativeProxyService)
#include "test_native_proxy_service.moc"
