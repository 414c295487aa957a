// The real velloran-service, started on demand by the launchd stand-in, running a fake core.
#include <QtTest>

#include "service_harness.h"
#include "service_protocol.h"

using namespace velloran::test;

// Each test gets a newly installed harness from init(), adapts it where needed (a fake core
// script, a symlinked log directory) and then calls startLaunchd(). The service itself runs once a
// client connects to the socket, so changes made before the first request are in place when it
// starts. startedByHandFailsActivation leaves launchd out on purpose.
class ServiceProcessTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ServiceHarness> h;

  // QVERIFY returns from this helper alone: a failed kill marks the test as failed, but the
  // calling test carries on to its next line.
  void sendSigterm(pid_t pid) { QVERIFY(::kill(pid, SIGTERM) == 0); }

 private slots:
  void initTestCase() {
    // A skip in initTestCase skips all the test functions of the class, so no later slot has to
    // check for root again.
    if (::geteuid() != 0) QSKIP("the service tests run as root");
  }

  void init() {
    h = std::make_unique<ServiceHarness>();
    // A failure here keeps the test function from running, so tests can rely on an installed
    // harness.
    QVERIFY2(h->install(), qPrintable(h->error));
  }

  // The old harness has to go before init() builds the next one. The assignment in init() would
  // construct the new harness first and destroy the old one afterwards, so the two would overlap.
  void cleanup() { h.reset(); }

  void pingAnswersAfterActivation() {
    QVERIFY2(h->startLaunchd(), qPrintable(h->error));
    struct stat st {};
    // This test has sent no request yet, so the socket must already exist once launchd is up.
    QCOMPARE(::stat(Paths::socketPath, &st), 0);
    QVERIFY(S_ISSOCK(st.st_mode));
    // The mask 07777 takes in the setuid, setgid and sticky bits as well, so a stray special bit
    // fails too. 0660 lets root and the socket's group connect and shuts out other users.
    QCOMPARE(st.st_mode & 07777, 0660u);
    QCOMPARE(st.st_uid, 0u);

    const auto ping = request({{"command", "ping"}});
    QVERIFY(ping);
    QCOMPARE(*ping, Json::parse(R"({"ok":true,"service":"app.velloran.client.service","version":8,)"
                                R"("build":"macos-helper-v8-on-demand-socket"})"));
    // The JSON comparison above treats 8 and 8.0 as equal, so the integer type needs its own
    // check.
    QVERIFY((*ping)["version"].is_number_integer());
    const auto status = request({{"command", "status"}});
    QVERIFY(status);
    QCOMPARE(*status, Json::parse(R"({"ok":true,"running":false,"lastStart":{}})"));
    QVERIFY(h->serviceLog().contains(QString("service activated, socket=") + Paths::socketPath));
    // Directories the service keeps private to root and the runtime group.
    QCOMPARE(::stat(Paths::serviceLogDirectory, &st), 0);
    // 0750 lets the group list and enter the directory, and 0640 below lets it read the log;
    // neither gives it the right to write.
    QCOMPARE(st.st_mode & 07777, 0750u);
    QCOMPARE(::stat(Paths::serviceLogPath, &st), 0);
    QCOMPARE(st.st_mode & 07777, 0640u);
  }

  void startCoreRunsCoreAndLogsItsOutput() {
    QVERIFY(h->makeCore({"tun", "lines 3"}));
    QVERIFY2(h->startLaunchd(), qPrintable(h->error));
    Json body = h->startCoreRequest();
    // Null and untidy values must come out fit for one log line. Null becomes "-". The routing
    // mode loses its outer spaces, and "\r" and "\n" each turn into a space, which gives "global
    // mode" with two spaces. A line break kept as it is would split the session line checked
    // below.
    body["nodeName"] = nullptr;
    body["routingMode"] = "  global\r\nmode ";
    QElapsedTimer timer;
    timer.start();
    const auto reply = request(body);
    QVERIFY(reply);
    QVERIFY2((*reply)["ok"] == true, reply->dump().c_str());
    // A successful start is answered late because the service first watches whether the core
    // survives. A quicker reply could miss an exit like the one coreExitingAtOnceGivesCodeAndTail
    // expects to be reported.
    QVERIFY(timer.elapsed() >= 750);
    QVERIFY((*reply)["pid"].is_number_integer());
    const pid_t pid = (*reply)["pid"].get<pid_t>();
    QCOMPARE((*reply)["logPath"], Json(Paths::singboxLogPath));
    // Here the pid is text, while the "pid" at the top level of the reply is a number; clients see
    // both forms.
    const Json expectedLastStart = {{"captureMode", "tun"},
                                    {"routingMode", "global  mode"},
                                    {"nodeName", "-"},
                                    {"configPath", h->configPath.toStdString()},
                                    {"logPath", Paths::singboxLogPath},
                                    {"pid", std::to_string(pid)}};
    QCOMPARE((*reply)["lastStart"], expectedLastStart);

    // The core writes its output independently of the reply, so the test polls. The last line is
    // awaited, which makes it sound to index the earlier lines afterwards.
    QVERIFY(waitFor([] { return ServiceHarness::coreLog().contains("fake-core line 3"); }, 3000));
    const QStringList lines = ServiceHarness::coreLog().split('\n');
    // The text inside the first brackets is left unchecked; the rest of the session line is pinned
    // to its end. It comes before the core's own output, so a reader of the log can tell which
    // start the output belongs to.
    QVERIFY2(lines[0].startsWith("[") &&
                 lines[0].endsWith(QString("] [app.velloran.client.service] session capture=tun routing=global  mode "
                                           "node=- config=%1 build=macos-helper-v8-on-demand-socket")
                                       .arg(h->configPath)),
             qPrintable(lines[0]));
    QCOMPARE(lines[1], QString("fake-core starting args=run -c %1 cwd=%2").arg(h->configPath, h->workingDirectory));
    // Nothing of the service leaks into the core: no descriptors, no activation variables.
    QCOMPARE(lines[2], QString("fake-core inherited-fds=0 listen-env=unset"));
    QCOMPARE(lines[3], QString("INFO inbound/tun[tun-in]: started at tun0"));

    const auto status = request({{"command", "status"}});
    QVERIFY(status);
    QCOMPARE((*status)["running"], Json(true));
    QCOMPARE((*status)["pid"], Json(pid));
    QCOMPARE((*status)["logPath"], Json(Paths::singboxLogPath));
    // No "path" is given, so the service falls back to the log of the last start.
    // ServiceRequestsTest covers the same request before any start, where it is refused.
    const auto tail = request({{"command", "logsTail"}, {"maxLines", 80}});
    QVERIFY(tail);
    QVERIFY(QString::fromStdString((*tail)["text"].get<std::string>()).contains("fake-core line 2"));

    // A second start (core path with "..", log path with ".") replaces the first core.
    Json second = h->startCoreRequest();
    second["singboxPath"] = (h->workingDirectory + "/../sing-box-bin/sing-box").toStdString();
    second["logPath"] = std::string(Paths::serviceLogDirectory) + "/./singbox-output.log";
    const auto again = request(second);
    QVERIFY(again);
    QVERIFY2((*again)["ok"] == true, again->dump().c_str());
    const pid_t secondPid = (*again)["pid"].get<pid_t>();
    QVERIFY(secondPid != pid);
    QCOMPARE((*again)["logPath"], Json(Paths::singboxLogPath));
    // There is no waiting here: the old core must be gone before the reply to the second start
    // arrives. Otherwise two cores could run at the same time. Only the log line about its exit
    // may come later, hence the waitFor below.
    QVERIFY(processGone(pid));
    QVERIFY2(waitFor([&] { return ServiceHarness::serviceLog().contains(QString("sing-box exited pid=%1 status=0").arg(pid)); },
                    3000), qPrintable(ServiceHarness::serviceLog()));
    const QString log = ServiceHarness::serviceLog();
    QVERIFY(log.contains(QString("] [app.velloran.client.service] startCore capture=tun routing=global  mode node=- "
                                 "config=%1 build=macos-helper-v8-on-demand-socket").arg(h->configPath)));
    // The pid ties this line to the first start.
    QVERIFY(log.contains(QString("sing-box started pid=%1 capture=tun routing=global  mode node=- "
                                 "build=macos-helper-v8-on-demand-socket").arg(pid)));
    // Ending the old core to make room for the new one is an ordinary exit and must not be logged
    // as a failed start.
    QVERIFY(!log.contains("exited during startup"));

    timer.restart();
    const auto stop = request({{"command", "shutdownCore"}});
    QVERIFY(stop);
    QCOMPARE(*stop, Json::parse(R"({"ok":true})"));
    // This core obeys SIGTERM, so the stop must finish well before the two seconds or so that
    // stopCoreKillsCoreIgnoringSigterm measures for a core that does not.
    QVERIFY(timer.elapsed() < 1500);
    QVERIFY(waitFor([&] { return processGone(secondPid); }, 2000));
    const auto after = request({{"command", "status"}});
    QVERIFY(after);
    QCOMPARE((*after)["running"], Json(false));
    // The memory of the last start outlives the core, whereas the top-level "pid" stands for a
    // running core and must be absent after the stop.
    QCOMPARE((*after)["lastStart"]["pid"], Json(std::to_string(secondPid)));
    QVERIFY(!after->contains("pid"));
  }

  void coreExitingAtOnceGivesCodeAndTail() {
    QVERIFY(h->makeCore({"invalid-utf8", "exit 3"}));
    QVERIFY2(h->startLaunchd(), qPrintable(h->error));
    const auto reply = request(h->startCoreRequest());
    QVERIFY(reply);
    QCOMPARE((*reply)["ok"], Json(false));
    QCOMPARE((*reply)["message"], Json("sing-box exited during startup with code 3"));
    QVERIFY((*reply)["pid"].is_number_integer());
    // A failed start carries the log tail in its reply, so a client can show the reason without a
    // second request. It begins with the session line, followed by what the core printed before it
    // exited.
    const QString tail = QString::fromStdString((*reply)["logTail"].get<std::string>());
    QVERIFY2(tail.startsWith("[") && tail.section('\n', 0, 0).contains("] session capture=tun routing=rule node=Tokyo 01"),
             qPrintable(tail));
    // Bytes that are not UTF-8 are shown, not lost with the rest of the tail.
    QVERIFY2(tail.contains(QString("fake-core bytes \uFFFD\uFFFD end")), qPrintable(tail));
    QVERIFY(tail.contains("fake-core exiting with 3"));
    const pid_t pid = (*reply)["pid"].get<pid_t>();
    // Checked without waiting, since this line must be written before the failure reply is sent.
    QVERIFY(ServiceHarness::serviceLog().contains(
        QString("sing-box exited during startup pid=%1 status=3 capture=tun routing=rule node=Tokyo 01").arg(pid)));

    const auto status = request({{"command", "status"}});
    QVERIFY(status);
    QCOMPARE((*status)["running"], Json(false));
    // A start that failed is still remembered as the last start, even though nothing is running.
    QCOMPARE((*status)["lastStart"]["pid"], Json(std::to_string(pid)));
  }

  void stopCoreKillsCoreIgnoringSigterm() {
    QVERIFY(h->makeCore({"ignore-term"}));
    QVERIFY2(h->startLaunchd(), qPrintable(h->error));
    const auto reply = request(h->startCoreRequest());
    QVERIFY(reply);
    QVERIFY2((*reply)["ok"] == true, reply->dump().c_str());
    const pid_t pid = (*reply)["pid"].get<pid_t>();
    QElapsedTimer timer;
    timer.start();
    const auto stop = request({{"command", "stopCore"}});
    const qint64 took = timer.elapsed();
    QVERIFY(stop);
    QCOMPARE(*stop, Json::parse(R"({"ok":true})"));
    // The reply is held back while the service gives the core about two seconds to obey SIGTERM,
    // then kills it. The lower bound proves that the grace period was granted, the upper one that
    // the service does not wait on without end.
    QVERIFY2(took >= 1900 && took < 3500, qPrintable(QString::number(took)));
    QVERIFY(waitFor([&] { return processGone(pid); }, 2000));
    // For a killed core the status is the signal number, 9 for SIGKILL; in the startup test above,
    // status=3 is an exit code.
    QVERIFY(waitFor([&] { return ServiceHarness::serviceLog().contains(QString("sing-box exited pid=%1 status=9").arg(pid)); },
                    2000));
  }

  void idleExitAndNextActivation() {
    QVERIFY2(h->startLaunchd(), qPrintable(h->error));
    // While a core runs the service stays past the idle time.
    const auto reply = request(h->startCoreRequest());
    QVERIFY(reply && (*reply)["ok"] == true);
    const pid_t service = servicePid();
    QVERIFY(service > 0);
    // 2600 ms is longer than the idle time measured below, so a service that took no account of
    // its core would have exited by now. The unchanged pid also rules out an exit followed by a
    // restart.
    QThread::msleep(2600);
    QCOMPARE(servicePid(), service);
    QVERIFY(request({{"command", "stopCore"}}));

    QElapsedTimer timer;
    timer.start();
    QVERIFY(waitFor([] { return ServiceHarness::launchdLog().contains("exited app.velloran.client.service"); }, 5000));
    const qint64 idle = timer.elapsed();
    // The clock starts after the stop reply has arrived, slightly later than the service's own
    // idle count, so the lower bound leaves some room.
    QVERIFY2(idle >= 1800 && idle < 3500, qPrintable(QString::number(idle)));
    QVERIFY(ServiceHarness::launchdLog().contains(QString("exited app.velloran.client.service pid=%1 exit 0").arg(service)));
    QVERIFY(ServiceHarness::serviceLog().contains("service idle, exiting until next socket activation"));

    // This request has to start a second process through the same socket; the new pid and the
    // second activation line in the log confirm it.
    const auto ping = request({{"command", "ping"}});
    QVERIFY(ping);
    QCOMPARE((*ping)["ok"], Json(true));
    QVERIFY(servicePid() != service);
    QCOMPARE(ServiceHarness::serviceLog().count("service activated, socket="), 2);
    // A new process starts with an empty memory of earlier starts.
    const auto status = request({{"command", "status"}});
    QVERIFY(status);
    QCOMPARE((*status)["lastStart"], Json::object());
  }

  void sigtermStopsCoreAndExitsCleanly() {
    QVERIFY2(h->startLaunchd(), qPrintable(h->error));
    const auto reply = request(h->startCoreRequest());
    QVERIFY(reply && (*reply)["ok"] == true);
    const pid_t core = (*reply)["pid"].get<pid_t>();
    const pid_t service = servicePid();
    QVERIFY(service > 0);
    sendSigterm(service);
    QVERIFY(waitFor([] { return ServiceHarness::launchdLog().contains("exited app.velloran.client.service"); }, 5000));
    // Exit code 0 shows that the service handled the signal and left by its normal path instead of
    // being killed by it.
    QVERIFY(ServiceHarness::launchdLog().contains(QString("exited app.velloran.client.service pid=%1 exit 0").arg(service)));
    QVERIFY(ServiceHarness::serviceLog().contains("received signal 15, stopping"));
    QVERIFY(waitFor([&] { return processGone(core); }, 2000));
  }

  void stopRequestOfTheInstallerWaitsForTheCore() {
    QVERIFY2(h->startLaunchd(), qPrintable(h->error));
    const auto reply = request(h->startCoreRequest());
    QVERIFY(reply && (*reply)["ok"] == true);
    const pid_t core = (*reply)["pid"].get<pid_t>();
    // Called in this process, as a client of the socket. The core must be gone when the call
    // returns, so the next line checks it without polling.
    velloran::service::sendStopCoreIfAvailable(Paths::socketPath);
    QVERIFY(processGone(core));
    // The service writes the exit line once its reaper has seen the exit, a moment later.
    QVERIFY(waitFor([&] { return ServiceHarness::serviceLog().contains(QString("sing-box exited pid=%1").arg(core)); },
                    2000));

    // Nothing there, or a socket nobody listens on: back at once.
    QElapsedTimer timer;
    timer.start();
    velloran::service::sendStopCoreIfAvailable(Paths::legacySocketPath);
    QVERIFY(QDir().mkpath(Paths::legacyRuntimeDirectory));
    // Binding creates the socket file and closing the descriptor leaves it behind. A connect to it
    // is refused at once, unlike the first case, where no file exists. Both calls share the 500 ms
    // limit.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    QCOMPARE(bindUnixSocket(stale, Paths::legacySocketPath), 0);
    ::close(stale);
    velloran::service::sendStopCoreIfAvailable(Paths::legacySocketPath);
    QVERIFY(timer.elapsed() < 500);
  }

  // What the launchctl stand-in will drive: bootout stops the job and removes its socket, a
  // disabled label cannot be bootstrapped, enable and bootstrap bring it back.
  void launchdStandInControl() {
    QVERIFY2(h->startLaunchd(), qPrintable(h->error));
    const auto reply = request(h->startCoreRequest());
    QVERIFY(reply && (*reply)["ok"] == true);
    const pid_t core = (*reply)["pid"].get<pid_t>();
    const std::string label = Paths::serviceLabel;
    QCOMPARE(launchdCommand("bootout " + std::string(Paths::plistPath)), std::string("ok"));
    QVERIFY(processGone(core));
    QVERIFY(ServiceHarness::serviceLog().contains("received signal 15, stopping"));
    QVERIFY(!QFile::exists(Paths::socketPath));
    QCOMPARE(launchdCommand("print " + label), std::string("error 113 Could not find service"));
    QCOMPARE(launchdCommand("bootout " + label), std::string("error 3 No such process"));

    QCOMPARE(launchdCommand("disable system/" + label), std::string("ok"));
    // rfind(text, 0) == 0 tests for a prefix, so the error number is pinned and the wording after
    // it is not.
    QCOMPARE(launchdCommand("bootstrap " + std::string(Paths::plistPath)).rfind("error 5 ", 0), std::size_t(0));
    QCOMPARE(launchdCommand("enable system/" + label), std::string("ok"));
    QCOMPARE(launchdCommand("bootstrap " + std::string(Paths::plistPath)), std::string("ok"));
    // Loading a job that is already loaded is an error of its own, 37, distinct from the 5 given
    // for a disabled label.
    QCOMPARE(launchdCommand("bootstrap " + std::string(Paths::plistPath)), std::string("error 37 Operation already in progress"));
    const auto ping = request({{"command", "ping"}});
    QVERIFY(ping && (*ping)["ok"] == true);
    // The ping just above started the service, which is why the job is reported as running with a
    // pid.
    QCOMPARE(launchdCommand("print " + label).rfind("ok state=running pid=", 0), std::size_t(0));
  }

  void startedByHandFailsActivation() {
    QProcess service;
    // Run directly, the process is no launchd job, so asking for its socket fails with POSIX error
    // 3, ESRCH. The message must reach both the log and standard error, because a failed start may
    // be looked up in either place.
    service.start(Paths::targetBinaryPath, {});
    QVERIFY(service.waitForFinished(10000));
    // The exit code has meaning only after a normal exit, so a crash is ruled out first.
    QCOMPARE(service.exitStatus(), QProcess::NormalExit);
    QCOMPARE(service.exitCode(), 1);
    const QString fatal = "fatal: POSIX error 3: launchd socket activation failed: No such process";
    QVERIFY2(ServiceHarness::serviceLog().contains("] [app.velloran.client.service] " + fatal),
             qPrintable(ServiceHarness::serviceLog()));
    QVERIFY(QString::fromUtf8(service.readAllStandardError()).contains(fatal));
  }

  void symlinkedLogDirectoryStopsStartUp() {
    const QString target = h->work.path() + "/elsewhere";
    QVERIFY(QDir().mkpath(target));
    // The real directory has to make way before the link can take its name, and both steps must
    // come before launchd starts, since it opens the service's standard error inside that
    // directory.
    QVERIFY(QDir(Paths::serviceLogDirectory).removeRecursively());
    QVERIFY(QFile::link(target, Paths::serviceLogDirectory));
    QVERIFY2(h->startLaunchd(), qPrintable(h->error));

    // The connection succeeds because launchd's socket is listening, but the service gives up
    // before it answers, so the client gets an empty reply.
    const Exchange ex = exchange({R"({"command":"ping"})" "\n"}, false, 1500);
    QVERIFY(ex.connected);
    QVERIFY(ex.reply.empty());
    QVERIFY(waitFor([] { return ServiceHarness::launchdLog().contains("exited app.velloran.client.service"); }, 3000));
    QVERIFY(ServiceHarness::launchdLog().contains(QRegularExpression("exited app.velloran.client.service pid=\\d+ exit 1")));
    // launchd sent the service's standard error through the link; the service wrote nothing there.
    const QString stderrText = QString::fromUtf8(readAll(target + "/service.stderr.log"));
    QVERIFY2(stderrText.contains(QString("fatal: VelloranService error 2: refusing symlink service path: ") +
                                 Paths::serviceLogDirectory),
             qPrintable(stderrText));
    // The link must be refused before the service opens its own log; otherwise a root process
    // would create a file wherever the link points.
    QVERIFY(!QFile::exists(target + "/service.log"));
  }
};

QTEST_GUILESS_MAIN(ServiceProcessTest)
#include "test_service_process.moc"
