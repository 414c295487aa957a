#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "coro_test.h"
#include "proxy_standins.h"
#include "screens/shell/root_shell.h"
#include "services/backend/api_bindings.h"
#include "services/backend/api_config.h"
#include "services/connection/connection_watchdog.h"
#include "services/connection/desktop_process_registry.h"
#include "services/connection/native_proxy_service.h"
#include "services/connection/subscription_service.h"
#include "test_backend.h"
#include "utils/json.h"
#include "utils/preference_store.h"
#include "utils/secure_store.h"

using namespace velloran;
using namespace velloran::test;

namespace {

const QString kHongKong = QString::fromUtf8("\xF0\x9F\x87\xAD\xF0\x9F\x87\xB0 Hong Kong 01");
const QString kJapan = QString::fromUtf8("\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5 Japan 01");

Json userState() {
  return Json{{"services", Json::array({
      networkService("Wi-Fi", true, proxyKind(false, "127.0.0.2", 3128), proxyKind(true, "127.0.0.3", 3129),
                     proxyKind(false, "127.0.0.4", 1080)),
  })}};
}

class RecordingTray final : public ShellTray {
 public:
  QList<ShellTrayState> states;
  bool bound = false;
  void bind(Action, Action, Action, Action) override { bound = true; }
  void updateConnectionState(ShellTrayState state) override { states << state; }
  void unbind() override {
    bound = false;
    states << ShellTrayState::disconnected;
  }
  // The states as the tray showed them: repeated syncs of the same state fold into one.
  QList<ShellTrayState> shown() const {
    QList<ShellTrayState> out;
    for (auto s : states)
      if (out.isEmpty() || out.last() != s) out << s;
    return out;
  }
};

class QuietWindow final : public ShellWindow {
 public:
  bool prevent = false;
  void setPreventClose(bool p) override { prevent = p; }
  bool isPreventClose() const override { return prevent; }
  void show() override {}
  void focus() override {}
  void hide() override {}
};

// Notices and remote configuration stay out of this road.
class LocalAccountData final : public ShellAccountData {
 public:
  QString origin;
  QCoro::Task<QString> getActiveDomain() override { co_return QString(origin); }
  QCoro::Task<void> refreshRemoteConfig() override { co_return; }
  std::optional<Announcement> pendingAnnouncement() override { return std::nullopt; }
  void dismissAnnouncement(const Announcement &) override {}
  QCoro::Task<Json> getNotices() override { co_return Json::array(); }
  QCoro::Task<QString> userEmail() override { co_return TestBackend::demoEmail(); }
  QCoro::Task<void> refreshUserData() override { co_return; }
  QCoro::Task<void> setNoticeAccount(QString) override { co_return; }
  QCoro::Task<void> syncNoticesFromRemote() override { co_return; }
  QCoro::Task<qint64> noticeWatermark() override { co_return 0; }
  QCoro::Task<void> markNoticesRead(qint64) override { co_return; }
  QCoro::Task<double> inviteRatePercent() override { co_return 0.0; }
};

// Each of wanted appears in lines, in this order (others may come between).
bool inOrder(const QStringList &lines, const QStringList &wanted) {
  qsizetype at = 0;
  for (const QString &w : wanted) {
    at = lines.indexOf(w, at);
    if (at < 0) return false;
    ++at;
  }
  return true;
}

QString trayNames(const QList<ShellTrayState> &states) {
  QStringList names;
  for (auto s : states) {
    switch (s) {
      case ShellTrayState::disconnected: names << "disconnected"; break;
      case ShellTrayState::connecting: names << "connecting"; break;
      case ShellTrayState::connected: names << "connected"; break;
      case ShellTrayState::disconnecting: names << "disconnecting"; break;
    }
  }
  return names.join(QStringLiteral(" > "));
}

}  // namespace

// The signed-in shell over the real engine facade, core controller and system-proxy manager,
// with the core and networksetup stand-ins and the test back end's subscription: a connect from
// the home button, then the core stops relaying while the direct path works, and the watchdog's
// recovery moves the shell to the next node; a network that is out as a whole moves nothing, and
// signing out in the middle of a recovery leaves nothing running.
class TestShellEndToEnd : public QObject {
  Q_OBJECT

  // Where the nodes "are": the latency pre-check opens a TCP connection to each.
  QTcpServer hongKongServer_, japanServer_;
  QTemporaryDir fixtures_;
  TestBackend backend_;
  FixedOriginProvider origin_;
  MemoryPreferenceStore prefs_;
  MemorySecureStore secrets_;
  std::unique_ptr<ScopedPreferenceStore> scopedPrefs_;
  std::unique_ptr<ScopedSecureStore> scopedSecrets_;

  std::unique_ptr<StandInWorkspace> work_;
  std::unique_ptr<SingboxService> core_;
  std::unique_ptr<NativeProxyService> engine_;
  std::unique_ptr<LocalHttpServer> target_;  // the watchdog's check host and direct probe
  std::shared_ptr<RecordingTray> tray_;
  std::unique_ptr<RootShellState> shell_;
  QList<int> watchdogPorts_;
  QStringList messages_;  // the status lines as shown, in order
  int directProbes_ = 0;

  // The back end's fixtures with a subscription whose two nodes are the local servers above.
  bool writeFixtures() {
    const QDir shared(qEnvironmentVariable("VELLORAN_TEST_DATA") + "/backend");
    for (const QString &name : shared.entryList(QDir::Files))
      if (!QFile::copy(shared.filePath(name), fixtures_.filePath(name))) return false;
    QFile content(fixtures_.filePath("subscription_content.txt"));
    if (!content.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    content.write("trojan://demo-password@127.0.0.1:" + QByteArray::number(hongKongServer_.serverPort()) +
                  "?sni=hk1.velloran.test#%F0%9F%87%AD%F0%9F%87%B0%20Hong%20Kong%2001\n");
    content.write("vless://00000000-0000-4000-8000-000000000001@127.0.0.1:" +
                  QByteArray::number(japanServer_.serverPort()) +
                  "?encryption=none&security=tls&sni=jp1.velloran.test&type=ws&path=%2Fws"
                  "#%F0%9F%87%AF%F0%9F%87%B5%20Japan%2001\n");
    return true;
  }

  std::unique_ptr<ConnectionWatchdog> makeWatchdog(int httpPort, std::function<void()> onHealthy,
                                                   std::function<QCoro::Task<>()> onRecover) {
    watchdogPorts_ << httpPort;
    WatchdogProbeTargets targets;
    targets.checkHost = QStringLiteral("127.0.0.1:%1").arg(target_->port());
    targets.directHost = QStringLiteral("127.0.0.1");
    targets.directPort = target_->port();
    targets.proxyOpenLimitMs = 1000;
    targets.proxyResponseLimitMs = 2000;
    targets.directLimitMs = 1000;
    ConnectionWatchdog::Options options;
    options.intervalMs = 150;
    options.cooldownMs = 60'000;  // one recovery in this test's life
    options.proxyProbe = [httpPort, targets] { return ConnectionWatchdog::probeThroughProxy(httpPort, targets); };
    options.directProbe = [this, targets] {
      ++directProbes_;
      return ConnectionWatchdog::probeDirect(targets);
    };
    return std::make_unique<ConnectionWatchdog>(httpPort, std::move(onHealthy), std::move(onRecover), options);
  }

  // The server ports of the outbounds in the core's document now, in its order (the group's
  // leader first).
  QList<int> documentNodePorts() const {
    QList<int> ports;
    const auto doc = parseJson(work_->readFile("support/singbox-config.json").toStdString());
    if (!doc) return ports;
    for (const auto &outbound : (*doc)["outbounds"])
      if (outbound.contains("server_port")) ports << outbound["server_port"].get<int>();
    return ports;
  }

  // The first enabled service's web and SOCKS settings point at the engine's ports.
  bool proxyPointsAtEngine() const {
    const auto state = parseJson(work_->networkState().toStdString());
    if (!state) return false;
    const Json &wifi = (*state)["services"][0];
    return wifi["web"] == proxyKind(true, "127.0.0.1", engine_->httpPort()) &&
           wifi["secureWeb"] == proxyKind(true, "127.0.0.1", engine_->httpPort()) &&
           wifi["socks"] == proxyKind(true, "127.0.0.1", engine_->socksPort());
  }

  int checksSeen() const { return int(target_->paths.count("/generate_204")); }

  // Start-up, then the home button: the first region's node leads, with the other as its
  // failover group; the watchdog's checks pass through the core.
  void connectFirstNode() {
    shell_->start();
    QVERIFY(spinUntil([&] { return !shell_->initialising(); }, 15000));
    QCOMPARE(shell_->status(), ShellStatus::disconnected);
    QVERIFY(tray_->bound);

    runTask(shell_->toggleConnection());
    QVERIFY2(shell_->status() == ShellStatus::connected, qPrintable(shell_->statusMessage()));
    QCOMPARE(shell_->nodeName().value_or(""), kHongKong);
    QCOMPARE(shell_->statusMessage(), ShellTexts::connectedTo(kHongKong));
    QVERIFY(!shell_->busy());
    QCOMPARE(shell_->failoverNodes().size(), 2);
    QVERIFY(engine_->isConnected());
    QCOMPARE(trayNames(tray_->shown()), QStringLiteral("disconnected > connecting > connected"));
    QCOMPARE(documentNodePorts(), QList<int>({hongKongServer_.serverPort(), japanServer_.serverPort()}));
    QVERIFY(proxyPointsAtEngine());
    QVERIFY(processRuns(core_->childPid().value_or(0)));
    QCOMPARE(watchdogPorts_, QList<int>({engine_->httpPort()}));
    QVERIFY(shell_->watchdogRunning());

    QVERIFY(spinUntil([&] { return checksSeen() >= 2; }, 10000));
    QCOMPARE(shell_->status(), ShellStatus::connected);
  }

  // Signing out leaves neither a core nor a proxy setting behind.
  void signOutLeavesNothing(const QByteArray &networkBefore, const QList<qint64> &cores) {
    shell_->dispose();
    QVERIFY(spinUntil([&] { return !engine_->isConnected() && !QFile::exists(work_->leasePath()); }, 20000));
    for (qint64 pid : cores) QVERIFY(spinUntil([&] { return !processRuns(pid); }));
    QCOMPARE(work_->networkState(), networkBefore);
    QVERIFY(!work_->registry().recordFor());
    QVERIFY(!tray_->bound);
    QCOMPARE(tray_->states.last(), ShellTrayState::disconnected);
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY2(QFileInfo(ProcessNetworkSetupRunner::defaultProgram()).isExecutable(),
             qPrintable(ProcessNetworkSetupRunner::defaultProgram()));
    QVERIFY(QFileInfo(bundleCorePath()).isExecutable());
    QVERIFY(hongKongServer_.listen(QHostAddress::LocalHost, 0));
    QVERIFY(japanServer_.listen(QHostAddress::LocalHost, 0));
    QVERIFY(fixtures_.isValid());
    QVERIFY(writeFixtures());
    QVERIFY2(backend_.start(fixtures_.path()), qPrintable(backend_.error()));
    origin_.origin = backend_.origin();
    ActiveOriginProvider::setInstance(&origin_);
    scopedPrefs_ = std::make_unique<ScopedPreferenceStore>(prefs_);
    scopedSecrets_ = std::make_unique<ScopedSecureStore>(secrets_);
    secrets_.items[QString::fromLatin1(ApiConfig::kSecureItemKey)] = TestBackend::demoToken();
    ApiConfig::resetCacheForTesting();
  }
  void cleanupTestCase() {
    ActiveOriginProvider::setInstance(nullptr);
    SubscriptionService::setCacheFilePath({});
    SessionHooks::setNodeCacheClear({});
  }

  void init() {
    work_ = std::make_unique<StandInWorkspace>();
    const QString error = work_->setUp(userState());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    SubscriptionService::setCacheFilePath(work_->filePath("subscription.txt"));
    target_ = std::make_unique<LocalHttpServer>();

    core_ = std::make_unique<SingboxService>(work_->coreOptions());
    NativeProxyService::Options options;
    options.core = makeSingboxCoreControl(core_.get());
    options.systemProxy = std::make_shared<MacosSystemProxyControl>(
        std::make_shared<MacosSystemProxyService>(work_->proxyOptions()));
    options.diagnostics = &work_->diagnostics();
    options.preferences = &prefs_;
    options.firstSocksPort = freePortRun(3);
    QVERIFY(options.firstSocksPort > 0);
    engine_ = std::make_unique<NativeProxyService>(options);
    // The shell's production engine port drives the process-wide facade.
    NativeProxyService::setInstance(engine_.get());

    RootShellDeps deps;
    tray_ = std::make_shared<RecordingTray>();
    deps.tray = tray_;
    deps.window = std::make_shared<QuietWindow>();
    auto account = std::make_shared<LocalAccountData>();
    account->origin = backend_.origin();
    deps.account = account;
    deps.latency.store = &prefs_;
    deps.makeWatchdog = [this](int port, std::function<void()> healthy, std::function<QCoro::Task<>()> recover) {
      return makeWatchdog(port, std::move(healthy), std::move(recover));
    };
    shell_ = std::make_unique<RootShellState>(std::move(deps));
    connect(shell_.get(), &RootShellState::changed, this, [this] {
      if (messages_.isEmpty() || messages_.last() != shell_->statusMessage()) messages_ << shell_->statusMessage();
    });
  }

  void cleanup() {
    // Signing out disconnects the engine; wait for it before the facade goes away.
    if (shell_) {
      shell_->dispose();
      QVERIFY(spinUntil([&] { return !engine_->isConnected() && !QFile::exists(work_->leasePath()); }, 20000));
    }
    shell_.reset();
    NativeProxyService::setInstance(nullptr);
    if (core_ && core_->childPid() && processRuns(*core_->childPid())) ::kill(pid_t(*core_->childPid()), SIGKILL);
    engine_.reset();
    core_.reset();
    target_.reset();
    watchdogPorts_.clear();
    messages_.clear();
    directProbes_ = 0;
  }

  void watchdogRecoveryMovesToTheNextNode() {
    const QByteArray before = work_->networkState();
    connectFirstNode();
    if (QTest::currentTestFailed()) return;
    const qint64 firstCore = core_->childPid().value_or(0);

    // The tunnel stops carrying traffic while the direct path still works.
    backend_.clearRequests();
    QVERIFY(work_->setCoreControl({{"refuseRelay", true}}));
    QVERIFY(spinUntil([&] { return shell_->status() == ShellStatus::connecting; }, 10000));
    QVERIFY(shell_->busy());
    QVERIFY(spinUntil([&] { return work_->readFile("support/desktop-core.log").contains("refused by the test control file"); }));
    // The next node relays again.
    QVERIFY(work_->setCoreControl(Json::object()));
    const int checksBefore = checksSeen();

    QVERIFY(spinUntil([&] { return shell_->status() != ShellStatus::connecting && !shell_->busy(); }, 30000));
    QVERIFY2(shell_->status() == ShellStatus::connected, qPrintable(shell_->statusMessage()));
    QCOMPARE(shell_->nodeName().value_or(""), kJapan);
    QCOMPARE(shell_->currentNode()->port(), int(japanServer_.serverPort()));
    QCOMPARE(shell_->statusMessage(), ShellTexts::watchdogRecovered() + QStringLiteral(" · ") + kJapan);
    // The recovery's own line, then the connect flow's lines for the node it tries first.
    const QStringList road{ShellTexts::connectedTo(kHongKong), ShellTexts::watchdogRecovered(),
                           ShellTexts::preparing(), ShellTexts::tryingNode(kJapan)};
    QVERIFY2(inOrder(messages_, road), qPrintable(messages_.join(QStringLiteral(" | "))));
    // The avoided node stays out of the new group, so none is left; with a group in use the
    // recovery ran on the list it had, without downloading a fresh one.
    QVERIFY(shell_->failoverNodes().isEmpty());
    for (const auto &request : backend_.requests())
      QVERIFY2(!QString::fromStdString(request.value("path", "")).endsWith("/subscription/content"),
               request.dump().c_str());
    QCOMPARE(trayNames(tray_->shown()),
             QStringLiteral("disconnected > connecting > connected > connecting > connected"));

    // The engine runs a new core on the next node alone, and the system proxy points at it.
    QVERIFY(engine_->isConnected());
    QCOMPARE(documentNodePorts(), QList<int>({japanServer_.serverPort()}));
    const qint64 secondCore = core_->childPid().value_or(0);
    QVERIFY(secondCore != firstCore);
    QVERIFY(processRuns(secondCore));
    QVERIFY(spinUntil([&] { return !processRuns(firstCore); }));
    QVERIFY(proxyPointsAtEngine());
    QVERIFY(QFile::exists(work_->leasePath()));
    QCOMPARE(work_->registry().recordFor()->pid, secondCore);

    // A fresh watchdog on the new port sees healthy checks; traffic flows again.
    QVERIFY(shell_->watchdogRunning());
    QCOMPARE(watchdogPorts_.size(), 2);
    QCOMPARE(watchdogPorts_.last(), engine_->httpPort());
    QVERIFY(spinUntil([&] { return checksSeen() >= checksBefore + 2; }, 10000));
    const QByteArray answer = getThroughProxy(engine_->httpPort(), target_->port(), "/after-recovery");
    QVERIFY2(answer.startsWith("HTTP/1.1 200") && answer.endsWith("hello from /after-recovery"), answer.constData());
    QCOMPARE(shell_->status(), ShellStatus::connected);
    QCOMPARE(shell_->nodeName().value_or(""), kJapan);

    signOutLeavesNothing(before, {firstCore, secondCore});
  }

  // With the direct path down too the network as a whole is out: the tunnel is not blamed and
  // the shell stays on its node.
  void networkOutIsNoReasonToSwitch() {
    const QByteArray before = work_->networkState();
    connectFirstNode();
    if (QTest::currentTestFailed()) return;
    const qint64 core = core_->childPid().value_or(0);
    target_.reset();  // neither the check host nor the direct probe's host answers
    const int directBefore = directProbes_;
    QVERIFY(spinUntil([&] { return directProbes_ >= directBefore + 4; }, 15000));
    QCOMPARE(shell_->status(), ShellStatus::connected);
    QCOMPARE(shell_->nodeName().value_or(""), kHongKong);
    QCOMPARE(watchdogPorts_.size(), 1);
    QCOMPARE(core_->childPid().value_or(0), core);
    QCOMPARE(trayNames(tray_->shown()), QStringLiteral("disconnected > connecting > connected"));
    signOutLeavesNothing(before, {core});
  }

  // Signing out while the recovery starts the next node's core: the engine's disconnect
  // overtakes that connect, and neither core nor proxy setting stays.
  void signOutDuringRecovery() {
    const QByteArray before = work_->networkState();
    connectFirstNode();
    if (QTest::currentTestFailed()) return;
    const qint64 firstCore = core_->childPid().value_or(0);
    QVERIFY(work_->setCoreControl({{"refuseRelay", true}}));
    QVERIFY(spinUntil([&] {
      return work_->readFile("support/desktop-core.log").contains(("Starting sing-box connection: node=" + kJapan).toUtf8());
    }, 15000));
    QCOMPARE(shell_->status(), ShellStatus::connecting);
    signOutLeavesNothing(before, {firstCore, core_->childPid().value_or(0)});
    QVERIFY(!shell_->watchdogRunning());
    // The overtaken connect may still be starting the next core; once it has wound down,
    // that core is stopped too and nothing points at it.
    QVERIFY(spinUntil([&] { return !core_->childPid() || !processRuns(*core_->childPid()); }, 15000));
    QVERIFY(!work_->registry().recordFor());
    QVERIFY(!engine_->isConnected());
    QCOMPARE(work_->networkState(), before);
    QVERIFY(!QFile::exists(work_->leasePath()));
    QCOMPARE(tray_->states.last(), ShellTrayState::disconnected);
  }
};

QTEST_GUILESS_MAIN(TestShellEndToEnd)
#include "test_shell_end_to_end.moc"
