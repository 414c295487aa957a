/*
 * Drives a whole connection: fetch a node from the test back end, start the core, switch the
 * system proxy, pass traffic, then disconnect and compare the network settings with a snapshot.
 * The origin, preferences and secrets are installed once for the run, while each test gets a new
 * workspace with its own settings, log and subscription cache. A test builds its engine on a
 * chosen port before it connects, and the cleanup takes down the core and engine even when a check
 * failed halfway.
 */
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QtTest>
#include <csignal>

#include "coro_test.h"
#include "proxy_standins.h"
#include "services/backend/api_bindings.h"
#include "services/backend/api_config.h"
#include "services/backend/panel_api.h"
#include "services/backend/user_data_service.h"
#include "services/connection/connection_watchdog.h"
#include "services/connection/desktop_core_diagnostics.h"
#include "services/connection/desktop_process_registry.h"
#include "services/connection/macos_system_proxy_service.h"
#include "services/connection/native_proxy_service.h"
#include "services/connection/singbox_service.h"
#include "services/connection/subscription_service.h"
#include "task_outcome.h"
#include "test_backend.h"
#include "utils/json.h"
#include "utils/preference_store.h"
#include "utils/secure_store.h"

using namespace velloran;
using velloran::test::runTask;
using velloran::test::spinUntil;
using velloran::test::startTask;
using namespace velloran::test;

namespace {

// Every kind has an endpoint of its own, so the restore puts the state back byte for byte.
Json userState() {
  // Wi-Fi mixes a proxy that is on with others that are off but still hold a host and port, so a
  // restore that merely switched proxies off would not match.
  return Json{{"services", Json::array({
      networkService("Wi-Fi", true, proxyKind(false, "127.0.0.2", 3128), proxyKind(true, "127.0.0.3", 3129),
                     proxyKind(false, "127.0.0.4", 1080)),
      networkService("Thunderbolt Bridge", false, proxyKind(false, "", 0), proxyKind(false, "", 0),
                     proxyKind(false, "", 0)),
  })}};
}

}  // namespace

// The engine from the subscription to traffic in system-proxy mode: nodes from the test back
// end, the facade over the real core controller (the core stand-in) and the real system-proxy
// manager (the networksetup stand-in).
class TestConnectionEndToEnd : public QObject {
  Q_OBJECT

  test::TestBackend backend_;
  FixedOriginProvider origin_;
  MemoryPreferenceStore prefs_;
  MemorySecureStore secrets_;
  // Declared after the stores they refer to, so they are destroyed first.
  std::unique_ptr<ScopedPreferenceStore> scopedPrefs_;
  std::unique_ptr<ScopedSecureStore> scopedSecrets_;
  std::unique_ptr<StandInWorkspace> work_;
  // The engine works through a raw pointer to this core, so the core must outlive it; the
  // declaration order and cleanup() both keep to that.
  std::unique_ptr<SingboxService> core_;
  std::unique_ptr<NativeProxyService> engine_;

  QByteArray readFile(const QString &name) const { return work_->readFile(name); }

  // Needs the workspace from init(), since the core options, proxy options and diagnostics come
  // from it. firstSocksPort is where the engine begins looking for free local ports.
  void buildEngine(int firstSocksPort) {
    core_ = std::make_unique<SingboxService>(work_->coreOptions());
    NativeProxyService::Options options;
    options.core = makeSingboxCoreControl(core_.get());
    options.systemProxy = std::make_shared<MacosSystemProxyControl>(
        std::make_shared<MacosSystemProxyService>(work_->proxyOptions()));
    options.diagnostics = &work_->diagnostics();
    options.preferences = &prefs_;
    options.firstSocksPort = firstSocksPort;
    engine_ = std::make_unique<NativeProxyService>(options);
  }

  ServerNode firstSubscriptionNode() {
    UserDataService userData(std::make_shared<PanelApi>());
    SubscriptionService subscription({std::nullopt, &userData});
    const QList<ServerNode> nodes = runTask(subscription.fetchNodes(true));
    // QVERIFY can't be used in a function that returns a value, so an empty list aborts the run
    // here instead of letting first() read from it.
    if (nodes.isEmpty()) qFatal("the test back end gave no nodes");
    return nodes.first();
  }

 private Q_SLOTS:
  void initTestCase() {
    // Checked up front so that a missing program is reported by its path and not as a failed
    // connect later.
    QVERIFY2(QFileInfo(ProcessNetworkSetupRunner::defaultProgram()).isExecutable(),
             qPrintable(ProcessNetworkSetupRunner::defaultProgram()));
    QVERIFY(QFileInfo(bundleCorePath()).isExecutable());
    QVERIFY2(backend_.start(), qPrintable(backend_.error()));
    origin_.origin = backend_.origin();
    ActiveOriginProvider::setInstance(&origin_);
    scopedPrefs_ = std::make_unique<ScopedPreferenceStore>(prefs_);
    scopedSecrets_ = std::make_unique<ScopedSecureStore>(secrets_);
    // The demo account's token goes straight into the memory store, so no test has to log in. The
    // cache reset follows it, so that a value cached earlier is not used in its place.
    secrets_.items[QString::fromLatin1(ApiConfig::kSecureItemKey)] = test::TestBackend::demoToken();
    ApiConfig::resetCacheForTesting();
  }
  void cleanupTestCase() {
    // The provider is a member of this object, so the global pointer to it is dropped before the
    // object goes away.
    ActiveOriginProvider::setInstance(nullptr);
    SubscriptionService::setCacheFilePath({});
    SessionHooks::setNodeCacheClear({});
  }

  void init() {
    work_ = std::make_unique<StandInWorkspace>();
    const QString error = work_->setUp(userState());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The cache file lies in the new workspace, so nodes saved by an earlier test are not picked
    // up.
    SubscriptionService::setCacheFilePath(work_->filePath("subscription.txt"));
  }
  void cleanup() {
    // A failed check leaves the test function early, possibly with the core still running, so it
    // is killed here before the objects that know its process id are gone.
    if (core_ && core_->childPid() && processRuns(*core_->childPid())) ::kill(qint64(*core_->childPid()), SIGKILL);
    engine_.reset();
    core_.reset();
  }

  // The first node of the subscription, with the first local port taken by another program:
  // traffic and the connectivity check flow through the next two ports, and the disconnect
  // puts the network settings back as they were.
  void subscriptionToTrafficAndBack() {
    // Four ports in a row: one for the squatter, two for the engine and one to spare.
    const int start = freePortRun(4);
    QVERIFY(start > 0);
    QTcpServer squatter;
    QVERIFY(squatter.listen(QHostAddress::LocalHost, quint16(start)));
    buildEngine(start);
    // Taken before connecting, as the byte-for-byte reference for the check after the disconnect.
    const QByteArray before = readFile("networksetup/state.json");
    const ServerNode node = firstSubscriptionNode();

    QSignalSpy status(engine_.get(), &NativeProxyService::statusChanged);
    QVERIFY2(runTask(engine_->connect(node)), qPrintable(engine_->lastConnectionError().value_or("")));
    QVERIFY(engine_->isConnected());
    // With start at 41000, the squatter holds 41000, SOCKS moves to 41001 and HTTP to 41002.
    QCOMPARE(engine_->socksPort(), start + 1);
    QCOMPARE(engine_->httpPort(), start + 2);
    QCOMPARE(status.last().at(0).toBool(), true);
    // Kept aside so that the end of this very process can be checked after the disconnect.
    const qint64 pid = core_->childPid().value_or(0);
    QVERIFY(processRuns(pid));
    QVERIFY(QFile::exists(work_->leasePath()));
    const auto during = parseJson(readFile("networksetup/state.json").toStdString());
    QVERIFY(during);
    QCOMPARE(QString::fromStdString((*during)["services"][0]["web"].dump()),
             QString::fromStdString(proxyKind(true, "127.0.0.1", start + 2).dump()));
    QCOMPARE(QString::fromStdString((*during)["services"][0]["socks"].dump()),
             QString::fromStdString(proxyKind(true, "127.0.0.1", start + 1).dump()));

    LocalHttpServer server;
    const QByteArray answer = getThroughProxy(engine_->httpPort(), server.port(), "/through-the-engine");
    QVERIFY2(answer.startsWith("HTTP/1.1 200") && answer.endsWith("hello from /through-the-engine"), answer.constData());

    WatchdogProbeTargets targets;
    // Both the proxied and the direct target point at the local server, so the check needs no
    // internet access.
    targets.checkHost = QStringLiteral("127.0.0.1:%1").arg(server.port());
    targets.directHost = QStringLiteral("127.0.0.1");
    targets.directPort = server.port();
    QVERIFY(runTask(ConnectionWatchdog::probeThroughProxy(engine_->httpPort(), targets)));
    QCOMPARE(server.paths.last(), QByteArray("/generate_204"));

    QVERIFY2(runTask(engine_->disconnect()), qPrintable(engine_->lastConnectionError().value_or("")));
    QVERIFY(!engine_->isConnected());
    QCOMPARE(status.last().at(0).toBool(), false);
    // The process may take a moment to vanish after disconnect() has answered, hence the wait.
    QVERIFY(spinUntil([&] { return !processRuns(pid); }));
    QCOMPARE(readFile("networksetup/state.json"), before);
    QVERIFY(!QFile::exists(work_->leasePath()));
    QVERIFY(!work_->registry().recordFor());
  }

  // A disconnect arriving while the core is being started: the connect answers false and
  // leaves neither a core nor a proxy setting behind.
  void disconnectOvertakesAConnect() {
    buildEngine(freePortRun(3));
    const QByteArray before = readFile("networksetup/state.json");
    const ServerNode node = firstSubscriptionNode();

    auto connecting = startTask(engine_->connect(node));
    // startTask() does not wait for the result, so this log line marks the moment when the connect
    // is under way and the disconnect can cut in.
    QVERIFY(spinUntil([&] { return readFile("support/desktop-core.log").contains("Starting sing-box connection"); }, 20000));
    // If the connect had already finished, the disconnect would overtake nothing and the test
    // would prove little.
    QVERIFY(!connecting->done);
    QVERIFY(runTask(engine_->disconnect()));
    QVERIFY(spinUntil([&] { return connecting->done; }, 20000));
    QCOMPARE(*connecting->value, false);
    QVERIFY(!engine_->isConnected());
    // Either outcome will do: the core holds no child, or the child it names no longer runs.
    QVERIFY(spinUntil([&] { return !core_->childPid() || !processRuns(*core_->childPid()); }));
    QVERIFY(!work_->registry().recordFor());
    QCOMPARE(readFile("networksetup/state.json"), before);
    QVERIFY(!QFile::exists(work_->leasePath()));
  }
};

QTEST_GUILESS_MAIN(TestConnectionEndToEnd)
#include "test_connection_end_to_end.moc"
