/*
 * Runs a proxy connection end to end against real child processes and checks what it leaves
 * behind: the network settings, the proxy lease, the process record and the core's config. Both
 * tests take the settings bytes as a baseline, start a core, point the settings at its ports, then
 * restore and compare with the baseline. One works within a single process; the other kills a
 * helper process midway and lets new service objects recover from the files it left. The
 * workspace, rebuilt before each test, gives the services, the helper and the checks the same
 * paths.
 */
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>
#include <csignal>

#include "coro_test.h"
#include "proxy_standins.h"
#include "services/connection/desktop_core_diagnostics.h"
#include "services/connection/desktop_process_registry.h"
#include "services/connection/macos_system_proxy_service.h"
#include "services/connection/singbox_service.h"
#include "utils/json.h"

using namespace velloran;
using velloran::test::runTask;
using velloran::test::spinUntil;
using namespace velloran::test;

namespace {

// Two enabled services with settings of their own (some on, some off) and one disabled service.
Json userState() {
  // Addresses and ports differ between entries, and the switched-off proxies of enabled services
  // still carry a host and port, so a restore that mixed up services or merely turned proxies off
  // would not give back the same state.
  return Json{{"services", Json::array({
      networkService("Wi-Fi", true, proxyKind(false, "127.0.0.2", 3128), proxyKind(true, "127.0.0.3", 3129), proxyKind(false, "127.0.0.4", 1080)),
      networkService("Thunderbolt Bridge", false, proxyKind(false, "", 0), proxyKind(false, "", 0), proxyKind(false, "", 0)),
      networkService("USB 10/100/1000 LAN", true, proxyKind(true, "127.0.0.5", 8888), proxyKind(false, "127.0.0.5", 8889), proxyKind(true, "127.0.0.6", 1081)),
  })}};
}

// Reads the link the Linux kernel keeps for a running process, so it names the binary really
// executing; the result is empty once the pid is gone.
QString executableOf(qint64 pid) { return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget(); }

}  // namespace

class TestCoreSystemProxy : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY2(QFileInfo(ProcessNetworkSetupRunner::defaultProgram()).isExecutable(),
             qPrintable(ProcessNetworkSetupRunner::defaultProgram()));
    QVERIFY(QFileInfo(bundleCorePath()).isExecutable());
  }

  void init() {
    work_ = std::make_unique<StandInWorkspace>();
    const QString error = work_->setUp(userState());
    QVERIFY2(error.isEmpty(), qPrintable(error));
  }
  void cleanup() {
    // A failed check returns from a test early, so processes can still be alive here. Waiting
    // reaps the holder before its QProcess is destroyed.
    if (holder_ && holder_->state() != QProcess::NotRunning) {
      holder_->kill();
      holder_->waitForFinished();
    }
    holder_.reset();
    // The pid must be above zero: kill with 0 would signal the test's own process group, and with
    // a negative number another group or more.
    if (leftoverCore_ > 0 && processRuns(leftoverCore_)) ::kill(leftoverCore_, SIGKILL);
    leftoverCore_ = 0;
  }

  // One system-proxy connection from connect to disconnect, with real processes throughout.
  void connectEnableRelayRestoreDisconnect() {
    const QList<int> ports = freePorts(2);
    QCOMPARE(ports.size(), 2);
    const int socksPort = ports[0], httpPort = ports[1];
    const QByteArray before = readFile("networksetup/state.json");

    SingboxService core(coreOptions());
    MacosSystemProxyService proxy(proxyOptions());
    QVERIFY(runTask(core.connect(node(), {.httpPort = httpPort, .socksPort = socksPort})));
    QVERIFY2(!work_->diagnostics().lastError(), qPrintable(work_->diagnostics().lastError().value_or("")));

    // The document was written and checked before the core ran on it.
    const QString config = supportDir() + "/singbox-config.json";
    const QByteArray document = readFile("support/singbox-config.json");
    QVERIFY(parseJson(document.toStdString()));
    QVERIFY(!document.contains('\n'));
    const QStringList calls = QString::fromUtf8(readFile("support/sing-box-standin-calls.log")).split('\n', Qt::SkipEmptyParts);
    // Two calls in this order mean the config was checked once and the run followed; a retry or a
    // skipped check would change the count.
    QCOMPARE(calls.size(), 2);
    QVERIFY(calls[0].contains("\"check\",\"-c\",\"" + config + "\""));
    QVERIFY(calls[1].contains("\"run\",\"-c\",\"" + config + "\""));

    // The core runs, is recorded, and listens on both ports.
    const qint64 pid = core.childPid().value_or(0);
    QVERIFY(processRuns(pid));
    QCOMPARE(executableOf(pid), QFileInfo(bundleCorePath()).canonicalFilePath());
    QCOMPARE(work_->registry().recordFor()->pid, pid);

    QVERIFY(runTask(proxy.enable(httpPort, socksPort)));
    QVERIFY2(!proxy.lastError(), qPrintable(proxy.lastError().value_or("")));
    const auto during = parseJson(readFile("networksetup/state.json").toStdString());
    QVERIFY(during);
    for (const auto &s : (*during)["services"]) {
      for (const char *name : {"web", "secureWeb", "socks"}) {
        const Json expected = s["enabled"].get<bool>()
                                  ? proxyKind(true, "127.0.0.1", std::string(name) == "socks" ? socksPort : httpPort)
                                  : proxyKind(false, "", 0);
        QCOMPARE(QString::fromStdString(s[name].dump()), QString::fromStdString(expected.dump()));
      }
    }

    // Traffic really flows through the core's HTTP port.
    LocalHttpServer server;
    const QByteArray answer = getThroughProxy(httpPort, server.port(), "/through-the-core");
    QVERIFY2(answer.startsWith("HTTP/1.1 200") && answer.endsWith("hello from /through-the-core"), answer.constData());
    QCOMPARE(server.requests.size(), 1);

    QVERIFY(runTask(proxy.restore()));
    QCOMPARE(readFile("networksetup/state.json"), before);
    QVERIFY(!QFile::exists(proxyOptions().leasePath));

    QVERIFY(runTask(core.disconnect()));
    // The pid was saved before disconnect, so the exit can still be watched afterwards; polling
    // allows for a process that takes a moment to vanish.
    QVERIFY(spinUntil([&] { return !processRuns(pid); }));
    QVERIFY(!work_->registry().recordFor());
    QVERIFY(!work_->diagnostics().lastError());
    QCOMPARE(readFile("networksetup/state.json"), before);
  }

  // A client killed while connected leaves its proxy settings and its core; the next start puts
  // the settings back from the lease and stops the leftover core.
  void recoveryAfterTheHolderIsKilled() {
    const QList<int> ports = freePorts(2);
    QCOMPARE(ports.size(), 2);
    const int socksPort = ports[0], httpPort = ports[1];
    const QByteArray before = readFile("networksetup/state.json");

    holder_ = std::make_unique<QProcess>();
    holder_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    holder_->start(qEnvironmentVariable("VELLORAN_TEST_BIN") + "/velloran-core-holder",
                   {supportDir(), testBundle() + "/Contents/MacOS", QString::number(httpPort), QString::number(socksPort)});
    QByteArray out;
    // Waiting also ends when the holder exits, so a failed start is reported at once with its
    // output instead of after 30 seconds.
    QVERIFY(spinUntil([&] {
      out += holder_->readAllStandardOutput();
      return out.contains('\n') || holder_->state() == QProcess::NotRunning;
    }, 30000));
    QVERIFY2(out.startsWith("READY "), out.constData());
    // "READY " is six characters, so "READY 4321\n" yields 4321; text that is not a number yields
    // 0, which cleanup treats as no core.
    leftoverCore_ = out.mid(6).trimmed().toLongLong();
    QVERIFY(processRuns(leftoverCore_));
    QCOMPARE(work_->registry().recordFor()->pid, leftoverCore_);
    QVERIFY(readFile("networksetup/state.json") != before);
    QVERIFY(QFile::exists(proxyOptions().leasePath));

    ::kill(holder_->processId(), SIGKILL);
    QVERIFY(holder_->waitForFinished(5000));
    QVERIFY(processRuns(leftoverCore_));  // the core outlives its parent

    // The fresh process: the lease first, then the leftover core.
    MacosSystemProxyService proxy(proxyOptions());
    QVERIFY(runTask(proxy.restore()));
    QCOMPARE(readFile("networksetup/state.json"), before);
    QVERIFY(!QFile::exists(proxyOptions().leasePath));

    SingboxService core(coreOptions());
    QVERIFY(runTask(core.recoverStaleMacosState()));
    // Checked without polling: recovery must not finish until the leftover core is gone.
    QVERIFY(!processRuns(leftoverCore_));
    QVERIFY(!work_->registry().recordFor());
    QVERIFY(!work_->diagnostics().lastError());
  }

 private:
  QString supportDir() const { return work_->supportDir(); }

  static ServerNode node() {
    return ServerNode({.name = "Tokyo 01", .server = "127.0.0.1", .port = 443, .type = "vless",
                       .credential = "0c8f2b52-5b6f-4a0e-9d1e-1f6a0d1c2b3a"});
  }

  SingboxService::Options coreOptions() { return work_->coreOptions(); }
  MacosSystemProxyService::Options proxyOptions() const { return work_->proxyOptions(); }
  QByteArray readFile(const QString &name) const { return work_->readFile(name); }

  std::unique_ptr<StandInWorkspace> work_;
  std::unique_ptr<QProcess> holder_;
  qint64 leftoverCore_ = 0;
};

QTEST_GUILESS_MAIN(TestCoreSystemProxy)
#include "test_core_system_proxy.moc"
