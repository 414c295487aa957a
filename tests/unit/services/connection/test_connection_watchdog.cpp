/*
 * Checks a watchdog that probes a local proxy every 30 s and runs a recovery callback after two
 * counted failures, a failure being counted when the direct path still works. Most tests pair a
 * ManualClock with scripted probes: advancing the clock fires the ticks, a tick asks the proxy
 * probe, a failure asks the direct probe, and the Harness records what the callbacks saw. The
 * later tests run the real probes over loopback sockets against a FakeProxy, where limits pass in
 * real time and an event loop must run.
 */
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

#include "coro_test.h"
#include "services/connection/connection_watchdog.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/socket_probe.h"

using namespace velloran;
using velloran::test::runTask;
using velloran::test::spinUntil;

namespace {

constexpr qint64 kStart = 1'700'000'000'000;

// Probe answers from a script of 'T'/'F', one per call; past its end, true. A held probe
// waits until release().
struct ScriptedProbe {
  QString script;
  int calls = 0;
  bool hold = false;
  std::shared_ptr<Completion<bool>> gate = std::make_shared<Completion<bool>>();

  // The probe keeps a pointer to this struct, which therefore must not move while a watchdog uses
  // it; in return, script and hold can still be changed after binding.
  ConnectionWatchdog::Probe bind() {
    return [this]() -> QCoro::Task<bool> {
      // Counted before any wait, so a held call shows up in calls at once and uses up its place in
      // the script.
      const int index = calls++;
      // A held call answers with the value passed to gate->complete() and ignores the script.
      if (hold) {
        auto pending = gate;
        co_return co_await *pending;
      }
      co_return index >= script.size() || script[index] == QLatin1Char('T');
    };
  }
};

// The watchdog is declared last and so destroyed first, while the clock, probes and counters that
// its callbacks reach through pointers still exist.
struct Harness {
  ManualClock clock{kStart};
  ScriptedProbe proxy;
  ScriptedProbe direct;
  int healthy = 0;
  QList<qint64> recoveries;  // offsets from the start
  // Looked up when a recovery runs; left empty, the recovery succeeds immediately.
  std::function<QCoro::Task<>()> recover;
  std::unique_ptr<ConnectionWatchdog> watchdog;

  void build() {
    ConnectionWatchdog::Options options;
    options.proxyProbe = proxy.bind();
    options.directProbe = direct.bind();
    options.clock = &clock;
    watchdog = std::make_unique<ConnectionWatchdog>(
        10809, [this] { ++healthy; },
        [this]() -> QCoro::Task<> {
          // Noted before the optional callback runs, so a recovery that throws is recorded too.
          recoveries.append(clock.nowMs() - kStart);
          if (recover) co_await recover();
        },
        options);
  }
};

// A proxy that answers every request with a canned response and keeps the first request.
class FakeProxy {
 public:
  // Silent reads the request but sends nothing back, while CloseAtOnce hangs up before reading
  // anything.
  enum class Mode { Answer, Silent, CloseAtOnce };
  FakeProxy(Mode mode, QByteArray response = {}) : mode_(mode), response_(std::move(response)) {
    QVERIFY(server_.listen(QHostAddress(QHostAddress::LocalHost), 0));
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket *socket = server_.nextPendingConnection()) {
        ++connections;
        if (mode_ == Mode::CloseAtOnce) {
          socket->close();
          socket->deleteLater();
          continue;
        }
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          request += socket->readAll();
          // The request may arrive in pieces, so the answer waits for the blank line that ends the
          // headers. answered_ belongs to the whole proxy, which limits it to one response even
          // across several connections.
          if (!request.contains("\r\n\r\n") || mode_ == Mode::Silent || answered_) return;
          answered_ = true;
          socket->write(response_);
          // The response that announces 10 bytes carries just 2 and keeps its connection open, so
          // the probe has to give up by its own limit. Other responses are followed by a close,
          // which takes effect once the written bytes are out.
          if (!response_.contains("Content-Length: 10\r\n")) socket->disconnectFromHost();
        });
      }
    });
  }
  int port() const { return server_.serverPort(); }
  int connections = 0;
  QByteArray request;

 private:
  Mode mode_;
  QByteArray response_;
  bool answered_ = false;
  QTcpServer server_;
};

}  // namespace

class TestConnectionWatchdog : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // One tick every 30 s from the start; each row runs `ticks` of them.
  void scenarios_data() {
    QTest::addColumn<QString>("proxy");
    QTest::addColumn<QString>("direct");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QList<qint64>>("recoveries");
    QTest::addColumn<int>("proxyCalls");
    QTest::addColumn<int>("directCalls");
    QTest::addColumn<int>("healthy");
    QTest::newRow("two failures with the direct path up")
        << "FF" << "TT" << 2 << QList<qint64>{60'000} << 2 << 2 << 0;
    // Recovery comes at 60 s. The ticks at 90, 120 and 150 s probe nothing, and the one at 180 s,
    // exactly 120 s later, makes the third proxy call and finds it healthy.
    QTest::newRow("then 120 s of quiet")
        << "FFT" << "TT" << 6 << QList<qint64>{60'000} << 3 << 2 << 1;
    // The success in between resets the count, so the last failure is a first one again. The
    // direct probe runs for the two failures alone.
    QTest::newRow("fail, succeed, fail") << "FTF" << "TTT" << 3 << QList<qint64>{} << 3 << 2 << 1;
    QTest::newRow("no network at all") << "FFFFFF" << "FFFFFF" << 6 << QList<qint64>{} << 6 << 6 << 0;
    // The failure at 60 s meets a dead direct path and is not counted, but the one from 30 s is
    // kept, so the failure at 90 s is the second.
    QTest::newRow("an outage does not reset the count")
        << "FFF" << "TFT" << 3 << QList<qint64>{90'000} << 3 << 3 << 0;
    // After the recovery at 60 s and the quiet time, 180 s brings failure one and 210 s failure
    // two; a count left over from before would have recovered at 180 s.
    QTest::newRow("counting starts afresh after a recovery")
        << "FFFF" << "TTTT" << 7 << QList<qint64>{60'000, 210'000} << 4 << 4 << 0;
  }
  void scenarios() {
    QFETCH(QString, proxy);
    QFETCH(QString, direct);
    QFETCH(int, ticks);
    QFETCH(QList<qint64>, recoveries);
    QFETCH(int, proxyCalls);
    QFETCH(int, directCalls);
    QFETCH(int, healthy);
    Harness h;
    h.proxy.script = proxy;
    h.direct.script = direct;
    h.build();
    h.watchdog->start();
    h.clock.advance(29'999);
    QCOMPARE(h.proxy.calls, 0);  // the first check comes one interval after the start
    // The extra millisecond lands exactly on the first tick: with 2 ticks this advances 30,001 ms
    // to reach 60,000.
    h.clock.advance(1 + qint64(ticks - 1) * 30'000);
    QCOMPARE(h.recoveries, recoveries);
    QCOMPARE(h.proxy.calls, proxyCalls);
    QCOMPARE(h.direct.calls, directCalls);
    QCOMPARE(h.healthy, healthy);
    // Applies to the row without any network, where six failed checks must leave the count at
    // zero.
    if (recoveries.isEmpty() && direct.startsWith('F')) QCOMPARE(h.watchdog->state().failures, 0);
  }

  // A slow check is not overlapped by the ticks that come meanwhile.
  void runningCheckIsNotOverlapped() {
    Harness h;
    h.proxy.hold = true;
    h.build();
    h.watchdog->start();
    h.clock.advance(30'000);
    QCOMPARE(h.proxy.calls, 1);
    QVERIFY(h.watchdog->isChecking());
    // Two more ticks fall due at 60 and 90 s while the first check is still waiting.
    h.clock.advance(60'000);
    QCOMPARE(h.proxy.calls, 1);
    // Calling check() directly during a running check returns none without probing.
    QCOMPARE(runTask(h.watchdog->check()), WatchdogAction::none);
    QCOMPARE(h.proxy.calls, 1);
    // Completing the gate resumes the waiting check on the spot, so its outcome can be read on the
    // next line without an event loop.
    h.proxy.gate->complete(true);
    QVERIFY(!h.watchdog->isChecking());
    QCOMPARE(h.healthy, 1);
    h.proxy.hold = false;
    h.clock.advance(30'000);
    QCOMPARE(h.proxy.calls, 2);
  }

  // stop() ends the ticks; the check under way still finishes and recovers.
  void stopDuringCheck() {
    Harness h;
    h.proxy.script = "F";
    h.direct.script = "T";
    h.build();
    h.watchdog->start();
    h.clock.advance(30'000);
    // Held only now, after the first failure has been counted; the second check then gets its
    // failure from the gate.
    h.proxy.hold = true;
    h.clock.advance(30'000);
    QCOMPARE(h.proxy.calls, 2);
    h.watchdog->stop();
    QVERIFY(!h.watchdog->isRunning());
    h.proxy.gate->complete(false);
    QCOMPARE(h.recoveries, (QList<qint64>{60'000}));
    // Twenty intervals, well beyond the cooldown, so the missing calls can only come from stop().
    h.clock.advance(600'000);
    QCOMPARE(h.proxy.calls, 2);
  }

  // A recovery that throws leaves the watchdog able to check again after the cooldown.
  void throwingCallbackClearsChecking() {
    Harness h;
    h.proxy.script = "FFF";
    h.direct.script = "TTT";
    h.recover = []() -> QCoro::Task<> {
      throw std::runtime_error("shell gone");
      // Never reached, but its presence makes the lambda a coroutine, so the exception is kept in
      // the task and rethrown where it is awaited.
      co_return;
    };
    h.build();
    QCOMPARE(runTask(h.watchdog->check()), WatchdogAction::none);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, runTask(h.watchdog->check()));
    QVERIFY(!h.watchdog->isChecking());
    // The recovery time is set even though the callback threw, and that starts the cooldown
    // checked next.
    QCOMPARE(h.watchdog->lastRecoveryMs(), kStart);
    QCOMPARE(runTask(h.watchdog->check()), WatchdogAction::none);
    QCOMPARE(h.proxy.calls, 2);  // within the cooldown
    h.clock.advance(120'000);
    runTask(h.watchdog->check());
    QCOMPARE(h.proxy.calls, 3);
  }

  void proxyProbe_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<bool>("healthy");
    const int answer = int(FakeProxy::Mode::Answer);
    QTest::newRow("204") << answer << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << true;
    QTest::newRow("200 with a body") << answer << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") << true;
    QTest::newRow("200 chunked")
        << answer << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n") << true;
    // With no length given, the end of the connection marks the end of the body.
    QTest::newRow("200 until close") << answer << QByteArray("HTTP/1.0 200 OK\r\n\r\nsome body") << true;
    // A redirect counts as unhealthy.
    QTest::newRow("302") << answer << QByteArray("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n") << false;
    QTest::newRow("503") << answer << QByteArray("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n") << false;
    QTest::newRow("not http") << answer << QByteArray("SSH-2.0-OpenSSH\r\n\r\n") << false;
    // A good status line is not enough: 2 of 10 announced bytes arrive, and the response limit
    // ends the wait.
    QTest::newRow("body never ends") << answer << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab") << false;
    QTest::newRow("never answers") << int(FakeProxy::Mode::Silent) << QByteArray() << false;
    QTest::newRow("closes at once") << int(FakeProxy::Mode::CloseAtOnce) << QByteArray() << false;
  }
  void proxyProbe() {
    QFETCH(int, mode);
    QFETCH(QByteArray, response);
    QFETCH(bool, healthy);
    FakeProxy proxy(FakeProxy::Mode(mode), response);
    QTcpServer check;  // the check host; the fake proxy never forwards to it
    QVERIFY(check.listen(QHostAddress(QHostAddress::LocalHost), 0));
    WatchdogProbeTargets targets;
    targets.checkHost = QString("127.0.0.1:%1").arg(check.serverPort());
    targets.proxyOpenLimitMs = 400;
    targets.proxyResponseLimitMs = 400;
    QElapsedTimer elapsed;
    elapsed.start();
    QCOMPARE(runTask(ConnectionWatchdog::probeThroughProxy(proxy.port(), targets)), healthy);
    // The two limits of 400 ms add up to 800 ms, leaving room for a slow machine.
    QVERIFY2(elapsed.elapsed() < 1500, "the limits bound the probe");
    QCOMPARE(proxy.connections, 1);
    // A proxy that closes at once never reads, so there is no request to inspect.
    if (FakeProxy::Mode(mode) != FakeProxy::Mode::CloseAtOnce) {
      const QByteArray authority = targets.checkHost.toLatin1();
      // A request to a proxy names the full URL instead of the bare path, as the proxy has to
      // learn the target from it.
      QVERIFY2(proxy.request.startsWith("GET http://" + authority + "/generate_204 HTTP/1.1\r\n"), proxy.request);
      QVERIFY(proxy.request.contains("\r\nHost: " + authority + "\r\n"));
    }
  }

  void proxyProbeWithoutProxy() {
    QTcpServer gone;
    // Listening on port 0 gets a free port from the system; closing it again leaves a number on
    // which a connection should be refused.
    QVERIFY(gone.listen(QHostAddress(QHostAddress::LocalHost), 0));
    const int port = gone.serverPort();
    gone.close();
    WatchdogProbeTargets targets;
    targets.checkHost = "127.0.0.1:9";
    QVERIFY(!runTask(ConnectionWatchdog::probeThroughProxy(port, targets)));
    QVERIFY(!runTask(ConnectionWatchdog::probeThroughProxy(0, targets)));
  }

  // The real probes behind a watchdog that the clock drives.
  void tickRunsTheRealProbes() {
    ManualClock clock(kStart);
    FakeProxy proxy(FakeProxy::Mode::Answer, "HTTP/1.1 204 No Content\r\n\r\n");
    WatchdogProbeTargets targets;
    targets.checkHost = "127.0.0.1:9";
    ConnectionWatchdog::Options options;
    options.clock = &clock;
    const int port = proxy.port();
    options.proxyProbe = [port, targets] { return ConnectionWatchdog::probeThroughProxy(port, targets); };
    options.directProbe = []() -> QCoro::Task<bool> { co_return false; };
    int healthy = 0;
    ConnectionWatchdog watchdog(port, [&] { ++healthy; }, []() -> QCoro::Task<> { co_return; }, options);
    watchdog.start();
    clock.advance(30'000);
    // The tick merely starts the check; the socket traffic needs the event loop to run before the
    // healthy callback fires.
    QVERIFY(spinUntil([&] { return healthy == 1; }, 3000));
    QVERIFY(!watchdog.isChecking());
  }

  void directProbe() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress(QHostAddress::LocalHost), 0));
    WatchdogProbeTargets targets;
    targets.directHost = "127.0.0.1";
    targets.directPort = server.serverPort();
    targets.directLimitMs = 500;
    // The server sends nothing, so an established connection is enough for success.
    QVERIFY(runTask(ConnectionWatchdog::probeDirect(targets)));
    server.close();
    QVERIFY(!runTask(ConnectionWatchdog::probeDirect(targets)));
  }

  void nonLoopbackTargetsAreRefused() {
    if (!net::loopbackOnlyBuild()) QSKIP("only a loopback-only build refuses other addresses");
    FakeProxy proxy(FakeProxy::Mode::Answer, "HTTP/1.1 204 No Content\r\n\r\n");
    WatchdogProbeTargets targets = WatchdogProbeTargets::defaults();
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(!runTask(ConnectionWatchdog::probeThroughProxy(proxy.port(), targets)));
    // The refusal comes before the proxy itself is contacted, although the proxy is on loopback.
    QCOMPARE(proxy.connections, 0);
    QVERIFY(!runTask(ConnectionWatchdog::probeDirect(targets)));
    // Ending this fast shows a refusal up front, not a connection attempt that ran out of time.
    QVERIFY(elapsed.elapsed() < 500);
  }
};

QTEST_GUILESS_MAIN(TestConnectionWatchdog)
#include "test_connection_watchdog.moc"
