// TUN mode end to end, as root in an isolated system root: the service is missing, so the
// client stages the three programs, runs the installer through the osascript stand-in, the
// launchd stand-in loads the service, the service runs the core stand-in, readiness comes from
// the core's TUN start line; then the core is stopped and the uninstaller removes everything.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>

#include "coro_test.h"
#include "service_harness.h"
#include "services/desktop_core_diagnostics.h"
#include "services/desktop_process_registry.h"
#include "services/macos_privileged_tun_service.h"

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
    const QString config = work.filePath("home/Library/Application Support/app.velloran.client/singbox-config.json");
    QVERIFY(writeFile(config,
                      R"({"log":{"level":"info"},"inbounds":[{"type":"tun","tag":"tun-in","address":["172.19.0.1/30"]}],)"
                      R"("outbounds":[{"type":"direct","tag":"direct"}]})",
                      0600));

    DesktopCoreDiagnostics diagnostics(work.filePath("diag"));
    DesktopProcessRegistry registry(work.filePath("registry.json"));
    MacosPrivilegedTunOptions options;
    options.diagnostics = &diagnostics;
    options.registry = &registry;
    options.executableDirectory = app + "/Contents/MacOS";
    MacosPrivilegedTunService client(options);
    const QString core = app + "/Contents/Resources/sing-box-bin/sing-box";

    QElapsedTimer timer;
    timer.start();
    const bool started = runTask(client.start({config, "Tokyo 01", "rule", core, QFileInfo(core).path()}));
    const QString log = QString::fromUtf8(readAll(diagnostics.logPath()));
    QVERIFY2(started, qPrintable(log + ServiceHarness::serviceLog()));
    QVERIFY(timer.elapsed() < 15000);

    // Installed through the administrator dialog from a staging folder that is gone again.
    QVERIFY(log.contains("[INFO] Requesting macOS administrator permission"));
    QVERIFY(log.contains("[INFO] macOS privileged service installed"));
    QVERIFY(log.contains("[INFO] macOS privileged service started sing-box"));
    QVERIFY(!log.contains("[ERROR]"));
    QVERIFY(QDir(root_("/tmp")).entryList({"velloran-service-install-*"}, QDir::Dirs).isEmpty());
    QVERIFY(readAll(root_("/var/log/osascript-standin.log")).contains("prompt: 安装 Velloran 服务需要管理员权限"));
    QCOMPARE(readAll(Paths::installedUserRecordPath), QByteArray("0\n"));

    // The registry holds the core the service runs, and the core announced its TUN inbound.
    const auto record = registry.recordFor();
    QVERIFY(record);
    QCOMPARE(record->executablePath, core);
    QCOMPARE(exeOf(record->pid), core);
    QVERIFY(ServiceHarness::coreLog().contains("inbound/tun[tun-in]: started at utun9"));
    const auto status = runTask(client.status());
    QVERIFY(status);
    QCOMPARE((*status)["running"], velloran::Json(true));
    QCOMPARE((*status)["pid"].get<qint64>(), record->pid);

    // Disconnect.
    QVERIFY(runTask(client.stop()));
    QVERIFY(!registry.recordFor());
    QVERIFY(waitFor([&] { return processGone(static_cast<pid_t>(record->pid)) || exeOf(record->pid) != core; }, 3000));
    QVERIFY(runTask(client.stopIfRunning()));

    // A second start finds the service current and installs nothing.
    const QByteArray dialogs = readAll(root_("/var/log/osascript-standin.log"));
    QVERIFY(runTask(client.start({config, "Tokyo 01", "global", core, QFileInfo(core).path()})));
    QCOMPARE(readAll(root_("/var/log/osascript-standin.log")), dialogs);
    const qint64 secondPid = registry.recordFor()->pid;

    // The uninstaller stops that core first and removes every path of the layout.
    QProcess uninstall;
    uninstall.start(app + "/Contents/Resources/velloran-service/velloran-service-uninstall", {});
    QVERIFY(uninstall.waitForFinished(30000));
    QCOMPARE(uninstall.exitCode(), 0);
    QCOMPARE(uninstall.readAllStandardError(), QByteArray());
    QVERIFY(processGone(static_cast<pid_t>(secondPid)) || exeOf(secondPid) != core);
    for (const char* path : {Paths::bundlePath, Paths::plistPath, Paths::appSupportRoot, Paths::serviceStateDirectory,
                             Paths::socketPath, Paths::installedUserRecordPath, Paths::serviceLogDirectory,
                             Paths::serviceLogPath, Paths::singboxLogPath, Paths::serviceStdoutLogPath,
                             Paths::serviceStderrLogPath, Paths::legacyRuntimeDirectory}) {
      struct stat st {};
      QVERIFY2(::lstat(path, &st) != 0, path);
    }
    QCOMPARE(runTask(client.status()), std::optional<velloran::Json>());
  }
};

QTEST_GUILESS_MAIN(TunEndToEndTest)
#include "test_tun_end_to_end.moc"
