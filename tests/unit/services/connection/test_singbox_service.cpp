/*
 * Runs SingboxService through finding its core, checking the config, starting, stopping and
 * recovering, with real child processes from the bundle that VELLORAN_TEST_BUNDLE names. init()
 * gives each test row a new temporary directory, and baseOptions() ties the diagnostics, registry
 * and config to it. A test that scripts the core calls writeControl() before starting anything,
 * then compares the return value with the log, the registry record and the calls the core wrote
 * down. TUN mode goes to ScriptedTun instead of a child. cleanup() destroys the service first,
 * because its options hold plain pointers to the other objects.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

#include <csignal>
#include <functional>

#include "coro_test.h"
#include "services/connection/desktop_core_diagnostics.h"
#include "services/connection/desktop_process_registry.h"
#include "services/connection/singbox_service.h"
#include "utils/json.h"

using namespace velloran;
using velloran::test::runTask;
using velloran::test::spinUntil;

namespace {

// Empty when the variable is not set. Paths built on it then start at /Contents, so the tests that
// start the core need the variable.
QString bundle() { return qEnvironmentVariable("VELLORAN_TEST_BUNDLE"); }
QString bundleCore() { return bundle() + "/Contents/Resources/sing-box-bin/sing-box"; }

// Creates the parent folders and an empty file, emptying one that already exists. The default
// permissions leave out the execute bit, which executableSearchOrder() relies on to see that the
// service adds it.
bool touch(const QString &path, QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.close();
  return file.setPermissions(permissions);
}

// A process that has ended but was not yet reaped still answers signal 0, but its exe link no
// longer resolves, so it counts as stopped. The pid > 0 test comes first because kill() takes zero
// and negative numbers as process groups.
bool processRuns(qint64 pid) { return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(pid)) && ::kill(pid, 0) == 0; }

ServerNode testNode(const QString &name = "Tokyo 01") {
  return ServerNode({.name = name, .server = "127.0.0.1", .port = 443, .type = "vless", .credential = "0c8f2b52-5b6f-4a0e-9d1e-1f6a0d1c2b3a"});
}

// Answers what a test told it and remembers every call.
class ScriptedTun final : public PrivilegedTunCore {
 public:
  bool startResult = true;
  bool stopResult = true;
  bool stopIfRunningResult = true;
  QList<PrivilegedTunStartRequest> starts;
  QList<qint64> stops;
  int stopIfRunningCalls = 0;

  QCoro::Task<bool> start(PrivilegedTunStartRequest request) override {
    // Noted before the answer is given, so a start that is told to fail is recorded too.
    starts << request;
    co_return startResult;
  }
  QCoro::Task<bool> stop(qint64 timeoutMs) override {
    stops << timeoutMs;
    co_return stopResult;
  }
  QCoro::Task<bool> stopIfRunning() override {
    ++stopIfRunningCalls;
    co_return stopIfRunningResult;
  }
};

}  // namespace

class TestSingboxService : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Qt Test calls this before each test function and before each of its data rows, so no log,
  // record or config carries over from one row to the next.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    diagnostics_ = std::make_unique<DesktopCoreDiagnostics>(dir_->path());
    registry_ = std::make_unique<DesktopProcessRegistry>(dir_->filePath("velloran-desktop-processes.json"));
    tun_ = std::make_shared<ScriptedTun>();
    ruleLoads_ = 0;
  }
  // Runs after failed tests as well, so a check that returns early still gets its service and
  // processes cleared away.
  void cleanup() {
    service_.reset();
    // A core that ignored SIGTERM is not left behind.
    for (qint64 pid : stubborn_) ::kill(pid, SIGKILL);
    // A pid can be given to a new process later, so the next cleanup must not signal it again.
    stubborn_.clear();
  }

  // ---- where the core is ----

  void archFromUname_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("arch");  // empty: none
    QTest::newRow("arm64") << 0 << "arm64\n" << "arm64";
    // Surrounding blanks are trimmed before the name is compared, so "  aarch64 " gives arm64 just
    // as the plain name does.
    QTest::newRow("aarch64") << 0 << "  aarch64 " << "arm64";
    QTest::newRow("x86_64") << 0 << "x86_64\n" << "x64";
    QTest::newRow("amd64") << 0 << "amd64" << "x64";
    QTest::newRow("other name") << 0 << "riscv64\n" << "";
    QTest::newRow("upper case is another name") << 0 << "ARM64" << "";
    QTest::newRow("nothing") << 0 << "" << "";
    // The exit status outweighs the output: arm64 is a known name, but with status 1 it gives no
    // architecture.
    QTest::newRow("failed") << 1 << "arm64" << "";
  }
  void archFromUname() {
    QFETCH(int, status);
    QFETCH(QString, output);
    QFETCH(QString, arch);
    const auto got = NativeCorePaths::assetArchFromUname(status, output);
    QCOMPARE(got.value_or(QString()), arch);
    // The result feeds straight into the candidate list. For example "x86_64\n" becomes x64 and
    // then the single path assets/bin/macos/x64/sing-box, while no architecture gives an empty
    // list.
    QCOMPARE(NativeCorePaths::macosDevCoreCandidates(got),
             arch.isEmpty() ? QStringList() : QStringList{"assets/bin/macos/" + arch + "/sing-box"});
  }

  // Each row lists which places hold a core. Removing the earlier places one by one shows the
  // order: resources, data, dev, system.
  void executableSearchOrder_data() {
    QTest::addColumn<QStringList>("present");  // of: resources, data, dev, system
    QTest::addColumn<QString>("arch");
    QTest::addColumn<QString>("winner");  // empty: none found
    QTest::newRow("all present") << QStringList{"resources", "data", "dev", "system"} << "arm64" << "resources";
    QTest::newRow("data next") << QStringList{"data", "dev", "system"} << "arm64" << "data";
    QTest::newRow("dev next") << QStringList{"dev", "system"} << "x64" << "dev";
    // The dev file does exist in this row, under arm64, but without an architecture the service
    // has no dev path to try.
    QTest::newRow("unknown arch skips dev") << QStringList{"dev", "system"} << "" << "system";
    QTest::newRow("system last") << QStringList{"system"} << "arm64" << "system";
    QTest::newRow("a folder is no executable") << QStringList{"resources-folder", "system"} << "" << "system";
    QTest::newRow("nothing") << QStringList{} << "arm64" << "";
  }
  void executableSearchOrder() {
    QFETCH(QStringList, present);
    QFETCH(QString, arch);
    QFETCH(QString, winner);
    const QString root = dir_->filePath("tree");
    const QString exeDir = root + "/Velloran.app/Contents/MacOS";
    // The resources path leaves this folder again through "..", which the file system can follow
    // only if the folder exists, even in rows that put nothing in it.
    QVERIFY(QDir().mkpath(exeDir));
    const QMap<QString, QString> paths{
        {"resources", exeDir + "/../Resources/sing-box-bin/sing-box"},
        {"data", exeDir + "/data/sing-box-bin/sing-box"},
        {"dev", root + "/cwd/assets/bin/macos/" + (arch.isEmpty() ? "arm64" : arch) + "/sing-box"},
        {"system", root + "/usr/local/bin/sing-box"}};
    for (const QString &name : present) {
      // Makes a directory at the very path where the executable would be, so a lookup that tests
      // for existence alone would wrongly stop here.
      if (name == "resources-folder") {
        QVERIFY(QDir().mkpath(paths["resources"]));
      } else {
        QVERIFY(touch(paths[name]));
      }
    }
    auto options = baseOptions();
    options.executableDirectory = exeDir;
    options.currentDirectory = root + "/cwd";
    options.systemCorePath = paths["system"];
    // The row's empty text is turned into no answer at all, the same form assetArchFromUname()
    // uses for an unknown machine.
    options.assetArch = [arch]() -> std::optional<QString> {
      if (arch.isEmpty()) return std::nullopt;
      return arch;
    };
    SingboxService service(options);
    const auto found = runTask(service._getSingboxPath());
    QCOMPARE(found.has_value(), !winner.isEmpty());
    // The row without a winner ends here, as there is no path to compare.
    if (!found) return;
    // The resources candidate is joined, not normalised.
    QCOMPARE(QFileInfo(*found).absoluteFilePath(), QFileInfo(paths[winner]).absoluteFilePath());
    if (winner == "resources") QVERIFY(found->contains("/MacOS/../Resources/"));
    // The found core is made executable.
    QVERIFY(QFileInfo(*found).isExecutable());
  }

  void workingDirectory_data() {
    QTest::addColumn<QStringList>("besideCore");  // rule-set files beside the executable
    QTest::addColumn<QStringList>("inAssets");    // in assets/bin below the current directory
    QTest::addColumn<QString>("expected");        // "core" or "assets"
    const QStringList all = SingboxService::kRuleSetFiles;
    // One list lacks its last file and the other its first, so a lookup that tests just one end of
    // kRuleSetFiles fails in one of the rows.
    QStringList lacksLast = all;
    lacksLast.removeLast();
    QStringList lacksFirst = all;
    lacksFirst.removeFirst();
    QTest::newRow("all beside the core") << all << all << "core";
    QTest::newRow("one missing beside, all in assets") << lacksLast << all << "assets";
    QTest::newRow("first missing beside, all in assets") << lacksFirst << all << "assets";
    // With neither folder complete the core's own folder wins, although both hold some of the
    // files.
    QTest::newRow("neither complete") << lacksLast << lacksFirst << "core";
    QTest::newRow("none anywhere") << QStringList{} << QStringList{} << "core";
  }
  void workingDirectory() {
    QFETCH(QStringList, besideCore);
    QFETCH(QStringList, inAssets);
    QFETCH(QString, expected);
    const QString coreDir = dir_->filePath("core");
    const QString cwd = dir_->filePath("cwd");
    QVERIFY(touch(coreDir + "/sing-box"));
    // The assets folder exists in every row, so the choice depends on the files in it and not on a
    // missing folder.
    QVERIFY(QDir().mkpath(cwd + "/assets/bin"));
    for (const QString &name : besideCore) QVERIFY(touch(coreDir + "/" + name));
    for (const QString &name : inAssets) QVERIFY(touch(cwd + "/assets/bin/" + name));
    auto options = baseOptions();
    options.currentDirectory = cwd;
    SingboxService service(options);
    const QString got = runTask(service._getSingboxWorkingDirectory(coreDir + "/sing-box"));
    QCOMPARE(got, expected == "core" ? coreDir : cwd + "/assets/bin");
    QVERIFY(QDir::isAbsolutePath(got));
  }

  // ---- the check ----

  void checkFailures_data() {
    QTest::addColumn<Json>("control");
    QTest::addColumn<QString>("program");  // empty: the bundle's core
    QTest::addColumn<QString>("message");  // the full text written to the log
    // Both streams are trimmed and joined with a line break, stdout first: "  note on stdout "
    // loses its blanks and the FATAL line its final line break.
    QTest::newRow("non-zero with output")
        << Json{{"checkResult", {{"exitCode", 1}, {"stdout", "  note on stdout "}, {"stderr", "FATAL[0000] outbound not found: x\n"}}}}
        << "" << "sing-box config check failed:\nnote on stdout\nFATAL[0000] outbound not found: x";
    QTest::newRow("stderr only") << Json{{"checkResult", {{"exitCode", 2}, {"stderr", "bad"}}}} << ""
                                 << "sing-box config check failed:\nbad";
    // The exit code appears in the message only when there is no output to show. With stderr "bad"
    // and code 2, the row above expects no number.
    QTest::newRow("non-zero without output") << Json{{"checkResult", {{"exitCode", 4}}}} << ""
                                             << "sing-box config check failed with exit code 4";
    // The 300 in this text is the checkTimeoutMs set in checkFailures(), so the two must change
    // together.
    QTest::newRow("outlives its limit") << Json{{"hangCheck", true}} << ""
                                        << "sing-box config check error: timed out after 300 ms";
    // The text stops after "error: " because the rest is the reason given for the failed start.
    // The test looks for the message inside the log, so the beginning is enough.
    QTest::newRow("cannot run") << Json::object() << "missing/sing-box" << "sing-box config check error: ";
  }
  void checkFailures() {
    QFETCH(Json, control);
    QFETCH(QString, program);
    QFETCH(QString, message);
    writeControl(control);
    // The document can stay empty, since the control file decides how the check ends and not the
    // config.
    QVERIFY(touch(dir_->filePath("singbox-config.json")));
    auto options = baseOptions();
    options.checkTimeoutMs = 300;
    SingboxService service(options);
    const QString exe = program.isEmpty() ? bundleCore() : dir_->filePath(program);
    QVERIFY(!runTask(service._checkConfig(exe, dir_->filePath("singbox-config.json"), QFileInfo(bundleCore()).path())));
    const QString log = logText();
    QVERIFY2(log.contains("[ERROR] " + message), qPrintable(log));
    QVERIFY(!log.contains("config check passed"));
    // The 8 is the length of "[ERROR] ". All text after that marker is taken as the message, so
    // the error has to be the last thing in the log. The stored last error is its compacted form.
    QCOMPARE(*diagnostics_->lastError(), DesktopCoreDiagnostics::compactError(log.mid(log.indexOf("[ERROR] ") + 8).trimmed()));
    if (control.contains("hangCheck")) {
      // The overrun check was killed, not left running.
      const auto calls = readCalls();
      QCOMPARE(calls.size(), 1);
      QVERIFY(!processRuns(calls[0]["pid"].get<qint64>()));
    }
  }

  // ---- connect and disconnect ----

  void connectStartsTheOwnChild() {
    service_ = std::make_unique<SingboxService>(baseOptions());
    // The two failover nodes show up as failover=2 in the line expected below. Ports 0 are passed
    // on as they are and appear as socks=0 and http=0.
    QVERIFY(runTask(service_->connect(testNode("Tokyo 01"), {.failoverNodes = {testNode("b"), testNode("c")},
                                                             .httpPort = 0, .global = false, .socksPort = 0})));
    const QString log = logText();
    QVERIFY2(log.contains("[INFO] Starting sing-box connection: node=Tokyo 01, protocol=vless, tun=false, "
                          "global=false, socks=0, http=0, failover=2\n"),
             qPrintable(log));
    // The steps in their order.
    QStringList order{"--- new connection session ---", "Starting sing-box connection:", "sing-box path: " + bundle(),
                      "sing-box working directory: ", "sing-box config check passed", "Running: ",
                      "sing-box connection started"};
    qsizetype at = 0;
    // Each search begins where the previous step was found, so a step logged too early is not
    // found and the check names it.
    for (const QString &step : order) {
      const qsizetype next = log.indexOf(step, at);
      QVERIFY2(next >= 0, qPrintable(step));
      at = next;
    }
    QVERIFY(log.contains("sing-box working directory: " + QFileInfo(bundleCore()).absolutePath() + "\n"));
    QVERIFY(!diagnostics_->lastError());

    const QString config = dir_->filePath("singbox-config.json");
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(config).constData(), &st), 0);
    // The mask drops the file type bits. The rest must be exactly 0600, so neither group nor
    // others may read the document.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    // The trailing star also matches names that extend the config's own, so a temporary file left
    // over from writing it would show up here.
    QCOMPARE(QDir(dir_->path()).entryList({"singbox-config.json*"}, QDir::Files), QStringList{"singbox-config.json"});
    const auto pid = service_->childPid();
    QVERIFY(pid && processRuns(*pid));
    // The record has to name the running child, because a later start can use it to find a core
    // that was left behind.
    QCOMPARE(registry_->recordFor()->pid, *pid);
    QVERIFY(!service_->privilegedTunActive());
    // Rule mode loads the custom rules once per connect. globalModeLoadsNoRules() checks the
    // opposite case.
    QCOMPARE(ruleLoads_, 1);

    // The check ran before the core, both in the working directory and on the written document.
    const auto calls = readCalls();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls[0]["argv"][1], Json("check"));
    QCOMPARE(calls[1]["argv"][1], Json("run"));
    QCOMPARE(QString::fromStdString(calls[1]["argv"][3].get<std::string>()), config);

    QVERIFY(runTask(service_->disconnect()));
    QVERIFY(!service_->childPid());
    QVERIFY(!registry_->recordFor());
    // Uses the copy of the pid taken before disconnect(), since the service has forgotten it by
    // now. The wait allows for a process whose end has not been noticed yet.
    QVERIFY(spinUntil([&] { return !processRuns(*pid); }));
    // A stop we asked for is no error.
    QVERIFY(spinUntil([&] { return logText().contains("[INFO] sing-box exited with code 0"); }));
    QVERIFY(!diagnostics_->lastError());
    QVERIFY(!logText().contains("[ERROR]"));
  }

  // Custom rules have no use when everything goes through the node, so the loader must not be
  // called at all.
  void globalModeLoadsNoRules() {
    service_ = std::make_unique<SingboxService>(baseOptions());
    QVERIFY(runTask(service_->connect(testNode(), {.global = true})));
    QCOMPARE(ruleLoads_, 0);
    QVERIFY(logText().contains("tun=false, global=true,"));
    QVERIFY(runTask(service_->disconnect()));
  }

  void disconnectWithNothingRunning() {
    SingboxService service(baseOptions());
    QVERIFY(runTask(service.disconnect()));
    QVERIFY(runTask(service.disconnectForQuit()));
    QVERIFY(tun_->stops.isEmpty());
    // The log file does not exist until a line is written, so its absence shows that neither call
    // logged anything.
    QVERIFY(!QFile::exists(diagnostics_->logPath()));
  }

  void noExecutableStillWritesTheDocument() {
    auto options = baseOptions();
    // With this folder missing, no candidate is left: baseOptions() gives no architecture for the
    // dev path, and its system path names a file that is not created.
    options.executableDirectory = dir_->filePath("nowhere/MacOS");
    SingboxService service(options);
    QVERIFY(!runTask(service.connect(testNode(), {})));
    QCOMPARE(*diagnostics_->lastError(), QString("sing-box executable not found"));
    // The document is written before the core is looked up, so a failed lookup still leaves it in
    // place.
    QVERIFY(QFileInfo(dir_->filePath("singbox-config.json")).size() > 0);
    QVERIFY(!registry_->recordFor());
  }

  void connectErrorDisconnects() {
    auto options = baseOptions();
    options.loadCustomRules = []() -> QCoro::Task<CustomRules> {
      throw std::runtime_error("rules broke");
      // Not reached, but the co_return makes this lambda a coroutine. The exception is then stored
      // in the task and comes out where the service awaits it, not at the call itself.
      co_return CustomRules{};
    };
    SingboxService service(options);
    QVERIFY(!runTask(service.connect(testNode(), {})));
    QCOMPARE(*diagnostics_->lastError(), QString("Connect error: rules broke"));
    // The rules are loaded before the document is written, so an error in loading them leaves no
    // file.
    QVERIFY(!QFile::exists(dir_->filePath("singbox-config.json")));
  }

  void exitDuringStartup() {
    writeControl({{"exitAfterMs", 100}, {"exitCode", 3}});
    auto options = baseOptions();
    // The core ends after 100 ms, well inside this 400 ms settling time, so connect() must notice
    // the exit and fail.
    options.startupSettleMs = 400;
    SingboxService service(options);
    QVERIFY(!runTask(service.connect(testNode(), {})));
    const QString log = logText();
    const qsizetype watcher = log.indexOf("[ERROR] sing-box exited with code 3\n");
    const qsizetype failure = log.indexOf("[ERROR] sing-box exited during startup with code 3\n");
    // Two errors are logged for one exit: first the plain exit, then the startup failure. The
    // order matters because the later one stays as the last error.
    QVERIFY2(watcher >= 0 && failure > watcher, qPrintable(log));
    QCOMPARE(*diagnostics_->lastError(), QString("sing-box exited during startup with code 3"));
    QVERIFY(!service.childPid());
    QVERIFY(!registry_->recordFor());
    QVERIFY(!log.contains("sing-box connection started"));
  }

  void exitAfterStartup() {
    // Here the exit at 500 ms falls after the 100 ms settling time, so connect() succeeds and the
    // exit is noticed later, while no call is waiting for it.
    writeControl({{"exitAfterMs", 500}, {"exitCode", 7}});
    auto options = baseOptions();
    options.startupSettleMs = 100;
    service_ = std::make_unique<SingboxService>(options);
    QVERIFY(runTask(service_->connect(testNode(), {})));
    QVERIFY(registry_->recordFor());
    QVERIFY(spinUntil([&] { return diagnostics_->lastError().has_value(); }));
    QCOMPARE(*diagnostics_->lastError(), QString("sing-box exited with code 7"));
    // The record goes as soon as the exit is noticed, without a disconnect, so it cannot point at
    // a pid that another process may get.
    QVERIFY(!registry_->recordFor());
    // Left set until the next disconnect, which finds it ended.
    QVERIFY(service_->childPid());
    QVERIFY(runTask(service_->disconnect()));
    QVERIFY(!service_->childPid());
  }

  void childIgnoringSigterm() {
    writeControl({{"ignoreSigterm", true}});
    auto options = baseOptions();
    // Both limits are short because the child outlasts them in any case; each failed stop waits
    // its full time.
    options.stopTimeoutMs = 300;
    options.quitStopTimeoutMs = 300;
    service_ = std::make_unique<SingboxService>(options);
    QVERIFY(runTask(service_->connect(testNode(), {})));
    const qint64 pid = *service_->childPid();
    // Listed before the first check that can fail, so cleanup() kills the process even if this
    // test stops early.
    stubborn_ << pid;
    QVERIFY(!runTask(service_->disconnect()));
    QCOMPARE(*diagnostics_->lastError(), QString("sing-box process did not stop"));
    // After a failed stop the record and the child pid both stay. Without them the still running
    // core could not be stopped by a later attempt.
    QCOMPARE(registry_->recordFor()->pid, pid);
    QCOMPARE(*service_->childPid(), pid);
    QVERIFY(processRuns(pid));

    // The quit path fails too, without a log line of its own.
    const QString before = logText();
    QVERIFY(!runTask(service_->disconnectForQuit()));
    QCOMPARE(logText(), before);

    // Once it is gone, the next disconnect finds it ended and clears it.
    ::kill(pid, SIGKILL);
    QVERIFY(spinUntil([&] { return !processRuns(pid); }));
    QVERIFY(runTask(service_->disconnect()));
    QVERIFY(!service_->childPid());
    QVERIFY(!registry_->recordFor());
  }

  // ---- TUN mode through the privileged-service client ----

  void tunModeGoesThroughTheService_data() {
    QTest::addColumn<bool>("global");
    QTest::newRow("rule") << false;
    QTest::newRow("global") << true;
  }
  // The service gets the same document and paths as an own child would, but no child pid is set
  // and the active flag marks the connection instead.
  void tunModeGoesThroughTheService() {
    QFETCH(bool, global);
    auto options = baseOptions();
    options.tunService = tun_;
    SingboxService service(options);
    QVERIFY(runTask(service.connect(testNode("Osaka"), {.tun = true, .global = global})));
    QCOMPARE(tun_->starts.size(), 1);
    const auto &request = tun_->starts[0];
    QCOMPARE(request.configPath, dir_->filePath("singbox-config.json"));
    QCOMPARE(request.nodeName, QString("Osaka"));
    QCOMPARE(request.routingMode, global ? QString("global") : QString("rule"));
    // The path handed over still contains "..", so both sides are resolved to their real file
    // before they are compared.
    QCOMPARE(QFileInfo(request.singboxPath).canonicalFilePath(), QFileInfo(bundleCore()).canonicalFilePath());
    QCOMPARE(request.workingDirectory, QFileInfo(bundleCore()).absolutePath());
    QVERIFY(service.privilegedTunActive());
    QVERIFY(!service.childPid());
    QCOMPARE(readCalls().size(), 1);  // only the check; the service runs the core

    QVERIFY(runTask(service.disconnect()));
    // An ordinary disconnect gives the service 2000 ms. The quit path gives it 4000, as
    // tunFailures() checks.
    QCOMPARE(tun_->stops, QList<qint64>{2000});
    QVERIFY(!service.privilegedTunActive());
    QVERIFY(runTask(service.disconnect()));  // nothing runs any more: the service is not asked again
    QCOMPARE(tun_->stops.size(), 1);
  }

  void tunFailures() {
    auto options = baseOptions();
    // No client bound: a clear reason, then the controller's own failure.
    {
      SingboxService service(options);
      QVERIFY(!runTask(service.connect(testNode(), {.tun = true})));
      // This reason is in the log only; the controller's failure comes after it and replaces it as
      // the last error.
      QVERIFY(logText().contains("[ERROR] macOS privileged service client is not available\n"));
      QCOMPARE(*diagnostics_->lastError(), QString("macOS privileged service failed to start TUN"));
      QVERIFY(!service.privilegedTunActive());
    }
    options.tunService = tun_;
    SingboxService service(options);
    tun_->startResult = false;
    QVERIFY(!runTask(service.connect(testNode(), {.tun = true})));
    QCOMPARE(*diagnostics_->lastError(), QString("macOS privileged service failed to start TUN"));
    QVERIFY(!service.privilegedTunActive());

    tun_->startResult = true;
    QVERIFY(runTask(service.connect(testNode(), {.tun = true})));
    // From here on the start has succeeded and the stop fails. The active flag must survive that,
    // or the next disconnect would find nothing to stop.
    tun_->stopResult = false;
    QVERIFY(!runTask(service.disconnect()));
    QCOMPARE(*diagnostics_->lastError(), QString("macOS TUN service did not stop"));
    QVERIFY(service.privilegedTunActive());
    QVERIFY(!runTask(service.disconnectForQuit()));
    QCOMPARE(tun_->stops.last(), qint64(4000));
    tun_->stopResult = true;
    // The retry works because the flag was kept: the service is asked again, agrees, and the flag
    // is cleared.
    QVERIFY(runTask(service.disconnectForQuit()));
    QVERIFY(!service.privilegedTunActive());
  }

  void staleStateRecovery_data() {
    QTest::addColumn<bool>("serviceClear");
    QTest::addColumn<bool>("recordHeld");  // a record of a process that runs another program
    QTest::addColumn<bool>("ok");
    QTest::newRow("nothing left") << true << false << true;
    QTest::newRow("service core stays") << false << false << false;
    // The service part succeeds in this row, so the failure comes from the record alone.
    QTest::newRow("record of another program") << true << true << false;
  }
  void staleStateRecovery() {
    QFETCH(bool, serviceClear);
    QFETCH(bool, recordHeld);
    QFETCH(bool, ok);
    tun_->stopIfRunningResult = serviceClear;
    // Our own test process is never signalled: it does not run the recorded core.
    if (recordHeld) registry_->record(bundleCore(), QCoreApplication::applicationPid());
    auto options = baseOptions();
    options.tunService = tun_;
    SingboxService service(options);
    // Succeeds only if both the service's core and the recorded process are dealt with. Either
    // failure gives the same message.
    QCOMPARE(runTask(service.recoverStaleMacosState()), ok);
    QCOMPARE(tun_->stopIfRunningCalls, 1);  // both steps always run
    QCOMPARE(diagnostics_->lastError().value_or(QString()),
             ok ? QString() : QString("stale macOS sing-box process could not be stopped"));
    // A record that could not be settled is kept, not dropped.
    QCOMPARE(registry_->recordFor().has_value(), recordHeld);
  }

 private:
  // Options that lead to the bundle's core through the resources path, with short waits. Tests
  // change single fields before building the service, as the constructor receives the finished
  // options.
  SingboxService::Options baseOptions() {
    SingboxService::Options options;
    options.diagnostics = diagnostics_.get();
    options.registry = registry_.get();
    options.configDirectory = dir_->path();
    options.executableDirectory = bundle() + "/Contents/MacOS";
    options.currentDirectory = dir_->path();
    options.systemCorePath = dir_->filePath("no-system-core");
    options.assetArch = [] { return std::optional<QString>(); };
    // A coroutine lambda reads its captures from the lambda object, so the stored function must
    // live as long as the task runs. The captured test object outlives each service.
    options.loadCustomRules = [this]() -> QCoro::Task<CustomRules> {
      ++ruleLoads_;
      co_return CustomRules{};
    };
    options.checkTimeoutMs = 5000;
    options.startupSettleMs = 200;
    options.exitCodeWaitMs = 100;
    return options;
  }

  // Must be called before the core starts. A failed QVERIFY here returns from this helper alone:
  // the test is marked as failed but goes on.
  void writeControl(const Json &control) {
    QFile file(dir_->filePath("sing-box-standin.json"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(dumpJson(control)));
  }

  // Gives an empty text when there is no log file yet, so a search in it finds nothing.
  QString logText() const {
    QFile file(diagnostics_->logPath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
  }

  // Reads one JSON document per line, oldest first. The empty piece after the last line break does
  // not parse and is skipped, and a missing file gives an empty list.
  QList<Json> readCalls() const {
    QList<Json> calls;
    QFile file(dir_->filePath("sing-box-standin-calls.log"));
    if (!file.open(QIODevice::ReadOnly)) return calls;
    for (const QByteArray &line : file.readAll().split('\n')) {
      if (auto call = parseJson(line.toStdString())) calls << *call;
    }
    return calls;
  }

  // Members are destroyed in reverse order, so the service goes before the registry and
  // diagnostics it points to, and the directory goes last.
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<DesktopCoreDiagnostics> diagnostics_;
  std::unique_ptr<DesktopProcessRegistry> registry_;
  // Shared with the options, so a test can change the answers and read the recorded calls while
  // the service uses the same object.
  std::shared_ptr<ScriptedTun> tun_;
  std::unique_ptr<SingboxService> service_;
  QList<qint64> stubborn_;
  int ruleLoads_ = 0;
};

QTEST_GUILESS_MAIN(TestSingboxService)
#include "test_singbox_service.moc"
