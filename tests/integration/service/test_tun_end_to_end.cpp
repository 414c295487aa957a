// TUN mode end to end, as root in an isolated system root: a TUN connect of the core controller
// finds the service missing, so the client stages the three programs, runs the installer through
// the osascript stand-in, the launchd stand-in loads the service, the service runs the core
// stand-in, readiness comes from the core's TUN start line; disconnect and the start-up recovery
// stop the core through the service, and the uninstaller removes everything.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>

#include "coro_test.h"
#include "service_harness.h"
#include "services/connection/desktop_core_diagnostics.h"
#include "services/connection/desktop_process_registry.h"
#include "services/connection/macos_privileged_tun_service.h"
#include "services/connection/singbox_service.h"

using namespace velloran;
using namespace velloran::test;

namespace {

QString serviceBin(const char* name) { return QStringLiteral(VELLORAN_SERVICE_BINARY_DIR) + "/" + name; }

bool copyExecutable(const QString& from, const QString& to) {
  QDir().mkpath(QFileInfo(to).path());
  QFile::remove(to);
  return QFile::copy(from, to) && ::chmod(to.toLocal8Bit().constData(), 0755) == 0;
}

QString exeOf(qint64 pid) { return QFileInfo(QString("/proc/%1/exe").arg(pid)).symLinkTarget(); }

}  // namespace

class TunEndToEndTest : public QObject {
  Q_OBJECT

  IsolatedSystemRoot root;
  QProcess launchd;
  QTemporaryDir work;
  QString app;

  QString root_(const QString& path) { return IsolatedSystemRoot::root() + path; }

 private slots:
  void initTestCase() {
    if (::geteuid() != 0) QSKIP("the end-to-end TUN test runs as root");
    QVERIFY(root.reset().isEmpty());
    launchd.setProgram(testBin() + "/velloran-launchd");
    launchd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launchd.start();
    QVERIFY(launchd.waitForStarted(5000));
    QElapsedTimer timer;
    timer.start();
    while (!launchd.canReadLine() && timer.elapsed() < 5000) launchd.waitForReadyRead(100);
    QCOMPARE(launchd.readLine().trimmed(), QByteArray("ready"));

    // The packaged app: the service programs in Resources/velloran-service, the core with its
    // rule sets in Resources/sing-box-bin.
    app = work.filePath("Velloran.app");
    for (const char* name : {"velloran-service", "velloran-service-install", "velloran-service-uninstall"})
      QVERIFY(copyExecutable(serviceBin(name), app + "/Contents/Resources/velloran-service/" + name));
    QVERIFY(copyExecutable(testBin() + "/sing-box", app + "/Contents/Resources/sing-box-bin/sing-box"));
    for (const char* rules : {"geoip-cn", "geosite-cn", "geosite-cn-cdn", "geosite-private", "geosite-foreign"})
      QVERIFY(writeFile(app + "/Contents/Resources/sing-box-bin/" + rules + ".srs", "rules"));
    QVERIFY(QDir().mkpath(app + "/Contents/MacOS"));
  }

  void cleanupTestCase() {
    if (launchd.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(launchd.processId()), SIGTERM);
    if (!launchd.waitForFinished(10000)) launchd.kill();
  }

  void connectWithServiceMissingThenDisconnectAndUninstall() {
    QVERIFY(!QFile::exists(Paths::plistPath));
    const QString support = work.filePath("home/Library/Application Support/app.velloran.client");
    const QString core = app + "/Contents/Resources/sing-box-bin/sing-box";
    DesktopCoreDiagnostics diagnostics(work.filePath("diag"));
    DesktopProcessRegistry registry(support + "/velloran-desktop-processes.json");
    auto client = makeClient(diagnostics, registry);
    SingboxService controller(controllerOptions(diagnostics, registry, client));

    QElapsedTimer timer;
    timer.start();
    const bool started = runTask(controller.connect(node(), {.tun = true}));
    const QString log = QString::fromUtf8(readAll(diagnostics.logPath()));
    QVERIFY2(started, qPrintable(log + ServiceHarness::serviceLog()));
    QVERIFY(timer.elapsed() < 15000);
    QVERIFY(controller.privilegedTunActive());
    QCOMPARE(controller.childPid(), std::optional<qint64>());

    // Checked, then installed through the administrator dialog from a staging folder that is
    // gone again, then started by the service; the controller's own line comes last.
    qsizetype at = 0;
    for (const char* line : {"[INFO] sing-box config check passed", "[INFO] Starting macOS TUN via privileged service",
                             "[INFO] Requesting macOS administrator permission",
                             "[INFO] macOS privileged service installed",
                             "[INFO] macOS privileged service started sing-box", "[INFO] sing-box connection started"}) {
      const qsizetype found = log.indexOf(line, at);
      QVERIFY2(found >= 0, qPrintable(QString(line) + "\n" + log));
      at = found;
    }
    QVERIFY2(!log.contains("[ERROR]"), qPrintable(log));
    QVERIFY(!diagnostics.lastError());
    QVERIFY(QDir(root_("/tmp")).entryList({"velloran-service-install-*"}, QDir::Dirs).isEmpty());
    QVERIFY(readAll(root_("/var/log/osascript-standin.log")).contains("prompt: 安装 Velloran 服务需要管理员权限"));
    QCOMPARE(readAll(Paths::installedUserRecordPath), QByteArray("0\n"));

    // The registry holds the core the service runs on the controller's document, and the core
    // announced its TUN inbound.
    const auto record = registry.recordFor();
    QVERIFY(record);
    QCOMPARE(record->executablePath, core);
    QCOMPARE(exeOf(record->pid), core);
    QVERIFY(ServiceHarness::coreLog().contains("inbound/tun[tun-in]: started at utun9"));
    QVERIFY(ServiceHarness::serviceLog().contains("routing=rule node=Tokyo 01 config=" + controller.configPath()));
    const auto status = runTask(client->status());
    QVERIFY(status);
    QCOMPARE((*status)["running"], velloran::Json(true));
    QCOMPARE((*status)["pid"].get<qint64>(), record->pid);

    // Disconnect goes through the service.
    QVERIFY(runTask(controller.disconnect()));
    QVERIFY(!controller.privilegedTunActive());
    QVERIFY(!registry.recordFor());
    QVERIFY(waitFor([&] { return processGone(static_cast<pid_t>(record->pid)) || exeOf(record->pid) != core; }, 3000));
    QVERIFY(runTask(controller.recoverStaleMacosState()));
    QVERIFY(runTask(controller.disconnect()));  // nothing runs: answers at once

    // A second connect finds the service current and installs nothing.
    const QByteArray dialogs = readAll(root_("/var/log/osascript-standin.log"));
    QVERIFY(runTask(controller.connect(node(), {.tun = true, .global = true})));
    QCOMPARE(readAll(root_("/var/log/osascript-standin.log")), dialogs);
    QVERIFY(ServiceHarness::serviceLog().contains("routing=global node=Tokyo 01"));
    const qint64 leftover = registry.recordFor()->pid;

    // The next client start finds that core still running under the service and stops it.
    {
      DesktopCoreDiagnostics nextDiagnostics(work.filePath("diag"));
      DesktopProcessRegistry nextRegistry(registry.filePath());
      QCOMPARE(nextRegistry.recordFor()->pid, leftover);
      SingboxService next(controllerOptions(nextDiagnostics, nextRegistry, makeClient(nextDiagnostics, nextRegistry)));
      QVERIFY(runTask(next.recoverStaleMacosState()));
      QVERIFY(!nextRegistry.recordFor());
      QVERIFY(waitFor([&] { return processGone(static_cast<pid_t>(leftover)) || exeOf(leftover) != core; }, 3000));
      QCOMPARE(runTask(client->status()).value_or(velloran::Json())["running"], velloran::Json(false));
    }

    QVERIFY(runTask(controller.connect(node(), {.tun = true})));
    const qint64 thirdPid = registry.recordFor()->pid;

    // The uninstaller stops that core first and removes every path of the layout.
    QProcess uninstall;
    uninstall.start(app + "/Contents/Resources/velloran-service/velloran-service-uninstall", {});
    QVERIFY(uninstall.waitForFinished(30000));
    QCOMPARE(uninstall.exitCode(), 0);
    QCOMPARE(uninstall.readAllStandardError(), QByteArray());
    QVERIFY(processGone(static_cast<pid_t>(thirdPid)) || exeOf(thirdPid) != core);
    for (const char* path : {Paths::bundlePath, Paths::plistPath, Paths::appSupportRoot, Paths::serviceStateDirectory,
                             Paths::socketPath, Paths::installedUserRecordPath, Paths::serviceLogDirectory,
                             Paths::serviceLogPath, Paths::singboxLogPath, Paths::serviceStdoutLogPath,
                             Paths::serviceStderrLogPath, Paths::legacyRuntimeDirectory}) {
      struct stat st {};
      QVERIFY2(::lstat(path, &st) != 0, path);
    }
    QCOMPARE(runTask(client->status()), std::optional<velloran::Json>());
    // With the service gone the start-up recovery has nothing to stop.
    QVERIFY(runTask(controller.recoverStaleMacosState()));
  }

 private:
  static ServerNode node() {
    return ServerNode({.name = "Tokyo 01", .server = "127.0.0.1", .port = 443, .type = "vless",
                       .credential = "0c8f2b52-5b6f-4a0e-9d1e-1f6a0d1c2b3a"});
  }

  std::shared_ptr<MacosPrivilegedTunService> makeClient(DesktopCoreDiagnostics& diagnostics,
                                                        DesktopProcessRegistry& registry) {
    MacosPrivilegedTunOptions options;
    options.diagnostics = &diagnostics;
    options.registry = &registry;
    options.executableDirectory = app + "/Contents/MacOS";
    options.currentDirectory = work.path();
    return std::make_shared<MacosPrivilegedTunService>(options);
  }

  SingboxService::Options controllerOptions(DesktopCoreDiagnostics& diagnostics, DesktopProcessRegistry& registry,
                                            std::shared_ptr<PrivilegedTunCore> tun) {
    SingboxService::Options options;
    options.diagnostics = &diagnostics;
    options.registry = &registry;
    options.tunService = std::move(tun);
    options.configDirectory = work.filePath("home/Library/Application Support/app.velloran.client");
    options.executableDirectory = app + "/Contents/MacOS";
    options.currentDirectory = work.path();
    options.systemCorePath = work.filePath("no-system-core");
    options.assetArch = [] { return std::optional<QString>(); };
    // Rule mode without a download: no rules of the user's.
    options.loadCustomRules = []() -> QCoro::Task<CustomRules> { co_return CustomRules{}; };
    return options;
  }
};

QTEST_GUILESS_MAIN(TunEndToEndTest)
#include "test_tun_end_to_end.moc"
