// The installer and the uninstaller as programs, run as root in an isolated system root with
// the launchd, launchctl and codesign stand-ins.
#include <grp.h>
#include <sys/stat.h>

#include <QtTest>

#include "service_harness.h"
#include "service_install.h"

using namespace velloran::test;
using velloran::service::launchDaemonPlistText;
using velloran::service::infoPlistText;

namespace {

QString serviceBin(const char* name) { return QStringLiteral(VELLORAN_SERVICE_BINARY_DIR) + "/" + name; }

// A program that ends by a crash gives -1, which keeps it apart from the exit codes 0 and 1 the
// tests expect.
struct Run {
  int exitCode = -1;
  QString out;
  QString err;
};

Run runProgram(const QString& program, const QStringList& arguments = {}, const QStringList& environment = {}) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // A test run started through sudo carries the caller's ids in its environment. Removing all four
  // variables means the installer sees only the ids a test passes on purpose.
  env.remove("VELLORAN_SERVICE_GID");
  env.remove("VELLORAN_SERVICE_UID");
  env.remove("SUDO_GID");
  env.remove("SUDO_UID");
  // The name is the part before the first "=", and the value is all the rest, so "A=b=c" sets A to
  // "b=c".
  for (const QString& pair : environment) env.insert(pair.section('=', 0, 0), pair.section('=', 1));
  process.setProcessEnvironment(env);
  process.start(program, arguments);
  if (!process.waitForFinished(60000)) process.kill();
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// The defaults describe a path where nothing exists.
struct FileState {
  bool exists = false;
  bool isLink = false;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

FileState stateOf(const QString& path) {
  struct stat st {};
  FileState state;
  // lstat looks at the link itself, so a symbolic link counts as existing even when its target is
  // gone.
  if (::lstat(path.toLocal8Bit().constData(), &st) != 0) return state;
  // The mask drops the file type bits and keeps permissions and the set-id and sticky bits:
  // 0100644 becomes 0644.
  return {true, S_ISLNK(st.st_mode), static_cast<mode_t>(st.st_mode & 07777), st.st_uid, st.st_gid};
}

// Every file and folder of the installed layout.
QStringList layoutPaths() {
  // The user record is in the list, so a test that expects all of these paths must install with
  // VELLORAN_SERVICE_UID. The icon is left out because it is installed only when it lies beside
  // the installer.
  return {Paths::bundlePath,           Paths::contentsPath,          Paths::macosPath,
          Paths::resourcesPath,        Paths::targetBinaryPath,      QString(Paths::contentsPath) + "/Info.plist",
          Paths::plistPath,            Paths::appSupportRoot,        Paths::serviceStateDirectory,
          Paths::serviceLogDirectory,  Paths::serviceLogPath,        Paths::singboxLogPath,
          Paths::serviceStdoutLogPath, Paths::serviceStderrLogPath, Paths::installedUserRecordPath};
}

// A listing of everything under the isolated folders, for "nothing changed" checks.
QStringList treeListing() {
  QStringList entries;
  for (const char* top : {"/Library", "/tmp"}) {
    QDirIterator it(IsolatedSystemRoot::root() + top, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) entries << it.next();
  }
  entries.sort();
  return entries;
}

}  // namespace

class ServiceInstallerTest : public QObject {
  Q_OBJECT

  IsolatedSystemRoot root;
  QProcess launchd;
  // Looked up in initTestCase(), as the number differs between machines.
  gid_t staffGid = 0;

  QString root_(const QString& path) { return IsolatedSystemRoot::root() + path; }

  bool startLaunchd() {
    launchd.setProgram(testBin() + "/velloran-launchd");
    launchd.setArguments({});
    launchd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    launchd.start();
    if (!launchd.waitForStarted(5000)) return false;
    QElapsedTimer timer;
    timer.start();
    while (!launchd.canReadLine() && timer.elapsed() < 5000) launchd.waitForReadyRead(100);
    return launchd.readLine().trimmed() == "ready";
  }

  void stopLaunchd() {
    if (launchd.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(launchd.processId()), SIGTERM);
    if (!launchd.waitForFinished(10000)) launchd.kill();
    launchd.waitForFinished(2000);
  }

  // The installer takes the service program and the icon from its own folder, so a test can pass a
  // staged copy to control what it finds there.
  Run install(const QStringList& environment = {}, const QString& program = serviceBin("velloran-service-install")) {
    return runProgram(program, {}, environment);
  }

 private slots:
  void initTestCase() {
    // A skip in initTestCase() skips every test of the class.
    if (::geteuid() != 0) QSKIP("the installer tests run as root");
    const group* staff = ::getgrnam("staff");
    QVERIFY2(staff, "the fallback group \"staff\" must exist on the test machine");
    staffGid = staff->gr_gid;
  }

  void init() {
    QVERIFY2(root.reset().isEmpty(), "isolated system root");
    QVERIFY(startLaunchd());
  }

  void cleanup() { stopLaunchd(); }

  void installLaysOutTheServiceAndLoadsIt() {
    const Run run = install({"VELLORAN_SERVICE_GID=" + QString::number(staffGid), "VELLORAN_SERVICE_UID=4321"});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, QString());

    // The expected text comes from the installer's own functions, so this proves that the right
    // arguments reached the file, not that the wording of the list is right.
    QCOMPARE(readAll(Paths::plistPath), QByteArray::fromStdString(launchDaemonPlistText("staff", staffGid)));
    QCOMPARE(readAll(QString(Paths::contentsPath) + "/Info.plist"), QByteArray::fromStdString(infoPlistText()));
    QCOMPARE(readAll(Paths::installedUserRecordPath), QByteArray("4321\n"));
    QCOMPARE(readAll(Paths::targetBinaryPath), readAll(serviceBin("velloran-service")));
    // The build folder has no icon beside the installer, and the install must succeed without one.
    QVERIFY(!QFile::exists(Paths::targetIconPath));

    struct Expected {
      QString path;
      mode_t mode;
      gid_t gid;
    };
    // The bundle, property list and user record belong to group 0, while the support folders and
    // logs go to the chosen group. That group may read them but not write, as 0750 and 0640 show.
    const Expected table[] = {
        {Paths::bundlePath, 0755, 0},
        {Paths::targetBinaryPath, 0544, 0},
        {Paths::plistPath, 0644, 0},
        {Paths::appSupportRoot, 0750, staffGid},
        {Paths::serviceStateDirectory, 0750, staffGid},
        {Paths::serviceLogDirectory, 0750, staffGid},
        {Paths::serviceLogPath, 0640, staffGid},
        {Paths::singboxLogPath, 0640, staffGid},
        {Paths::serviceStdoutLogPath, 0640, staffGid},
        {Paths::serviceStderrLogPath, 0640, staffGid},
        {Paths::installedUserRecordPath, 0644, 0},
    };
    for (const auto& e : table) {
      const FileState s = stateOf(e.path);
      QVERIFY2(s.exists, qPrintable(e.path));
      QVERIFY2(s.mode == e.mode, qPrintable(e.path + QString(" mode %1").arg(s.mode, 0, 8)));
      QVERIFY2(s.uid == 0 && s.gid == e.gid, qPrintable(e.path));
    }
    // launchd created the socket from the property list and starts the service on demand.
    const FileState socket = stateOf(Paths::socketPath);
    QVERIFY(socket.exists);
    QCOMPARE(socket.mode, mode_t(0660));
    QCOMPARE(socket.gid, staffGid);
    QCOMPARE(readAll(root_("/var/log/codesign-standin.log")),
             QByteArray("--force --sign - ") + Paths::bundlePath + "\n");
    const QByteArray calls = readAll(root_("/var/log/launchctl-standin.log"));
    // The whole log is compared, so an extra, missing or reordered call fails. The job is unloaded
    // before it is loaded again, and enabled before bootstrap, since launchd does not load a
    // disabled job.
    QCOMPARE(calls, QByteArray("bootout system ") + Paths::plistPath + "\ndisable system/" + Paths::serviceLabel +
                        "\nenable system/" + Paths::serviceLabel + "\nbootstrap system " + Paths::plistPath + "\n");
    // Connecting is what makes launchd start the service, so a reply shows that the installed
    // program runs and takes over the socket.
    const auto ping = request({{"command", "ping"}});
    QVERIFY(ping);
    QCOMPARE((*ping)["build"], Json("macos-helper-v8-on-demand-socket"));
  }

  void secondRunReplacesBundleAndEmptiesLogs() {
    // The icon beside the installer is copied; a second run from a folder without it drops it.
    QTemporaryDir staging;
    // QFile::copy also copies the permissions, so the staged installer stays executable.
    for (const char* name : {"velloran-service", "velloran-service-install"})
      QVERIFY(QFile::copy(serviceBin(name), staging.filePath(name)));
    QVERIFY(writeFile(staging.filePath("AppIcon.icns"), "icon"));
    QCOMPARE(install({}, staging.filePath("velloran-service-install")).exitCode, 0);
    QCOMPARE(readAll(Paths::targetIconPath), QByteArray("icon"));
    // Three traces for the second run: a log that must be emptied, an unrelated file in the log
    // folder that must stay, and a leftover in the bundle that must vanish with the old bundle.
    QVERIFY(writeFile(Paths::serviceLogPath, "old line\n", 0640));
    QVERIFY(writeFile(QString(Paths::serviceLogDirectory) + "/keep.txt", "kept"));
    QVERIFY(writeFile(QString(Paths::macosPath) + "/stale", "stale"));

    // Runs from the build folder, which has no icon, and passes no ids.
    const Run run = install();
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(!QFile::exists(Paths::targetIconPath));
    QVERIFY(!QFile::exists(QString(Paths::macosPath) + "/stale"));
    QVERIFY(readAll(Paths::serviceLogPath).isEmpty());
    QCOMPARE(readAll(QString(Paths::serviceLogDirectory) + "/keep.txt"), QByteArray("kept"));
    // Without a group from the caller the group id is 20, and without a user no record stays.
    QVERIFY(!QFile::exists(Paths::installedUserRecordPath));
    // The match spans the line break and the six spaces of indent, so it also depends on the
    // layout of the property list.
    QVERIFY(readAll(Paths::plistPath).contains("<key>SockPathGroup</key>\n      <integer>20</integer>"));
  }

  void refusesSymlinkedServiceDirectory_data() {
    // One row for each folder, since a check on the support root alone would miss a link placed
    // deeper down.
    QTest::addColumn<QString>("path");
    QTest::newRow("support root") << QString(Paths::appSupportRoot);
    QTest::newRow("state directory") << QString(Paths::serviceStateDirectory);
    QTest::newRow("log directory") << QString(Paths::serviceLogDirectory);
  }

  void refusesSymlinkedServiceDirectory() {
    QFETCH(QString, path);
    QTemporaryDir elsewhere;
    // The parent must exist before a link can be made in it. For the state and log rows, this
    // creates real folders above the link.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    // The first argument is the target and the second the new link, so the service path leads to
    // the empty folder.
    QVERIFY(QFile::link(elsewhere.path(), path));
    const Run run = install();
    // The process exits with 1 for the failures tested here; the kind of failure is told only by
    // the number in the message, 3 for this one.
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, "Velloran service install failed: VelloranServiceInstall error 3: refusing symlink service path: " +
                          path + "\n");
    // The bundle was already written; nothing went through the link.
    QVERIFY(QFile::exists(QString(Paths::contentsPath) + "/Info.plist"));
    QVERIFY(QDir(elsewhere.path()).isEmpty());
    QVERIFY(!QFile::exists(Paths::plistPath));
  }

  void unknownGroupFallsBackToStaff() {
    // Starts at 47000 and counts up past ids in use: if 47000 and 47001 are taken, the test uses
    // 47002.
    gid_t unknown = 47000;
    while (::getgrgid(unknown)) ++unknown;
    const Run run = install({"VELLORAN_SERVICE_GID=" + QString::number(unknown)});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(readAll(Paths::plistPath), QByteArray::fromStdString(launchDaemonPlistText("staff", unknown)));
    QCOMPARE(stateOf(Paths::serviceLogDirectory).gid, staffGid);
    QCOMPARE(stateOf(Paths::socketPath).gid, unknown);
  }

  void requiredToolFailureStopsInstall() {
    QVERIFY(writeFile(root_("/var/db/codesign-standin.fail"), ""));
    const Run run = install();
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QString("Velloran service install failed: VelloranServiceInstall error 1: %1/usr/bin/codesign "
                              "--force --sign - %2 failed\n")
                          .arg(IsolatedSystemRoot::root(), Paths::bundlePath));
    // Accepts either order of signing and writing the property list. What must hold is that an
    // unsigned bundle is never handed to launchd.
    QVERIFY(!QFile::exists(Paths::plistPath) || !readAll(root_("/var/log/launchctl-standin.log")).contains("bootstrap"));
  }

  void missingServiceProgramIsCodeTwo() {
    QTemporaryDir staging;
    QVERIFY(QFile::copy(serviceBin("velloran-service-install"), staging.filePath("velloran-service-install")));
    const Run run = install({}, staging.filePath("velloran-service-install"));
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QString("Velloran service install failed: VelloranServiceInstall error 2: velloran-service binary not found\n"));
    // Shows that the program is looked for before any folder is made, so this failure leaves
    // nothing to clean up.
    QVERIFY(treeListing().isEmpty());
  }

  void unprivilegedRunsChangeNothing_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("message");
    QTest::newRow("installer") << "velloran-service-install"
                               << "Velloran service install failed: VelloranServiceInstall error 1: installer must run as root\n";
    QTest::newRow("uninstaller") << "velloran-service-uninstall"
                                 << "Velloran service uninstall failed: VelloranServiceUninstall error 1: uninstaller must run as root\n";
  }

  void unprivilegedRunsChangeNothing() {
    QFETCH(QString, program);
    QFETCH(QString, message);
    // A full install comes first, so there is something that the unprivileged runs could damage.
    QCOMPARE(install().exitCode, 0);
    const QStringList before = treeListing();
    // The listing compares names only, so the bytes of the property list are kept as well.
    const QByteArray plist = readAll(Paths::plistPath);
    // A copy the nobody user may execute (the build tree need not be reachable for it).
    QTemporaryDir staging;
    ::chmod(staging.path().toLocal8Bit().constData(), 0755);
    for (const char* name : {"velloran-service", "velloran-service-install", "velloran-service-uninstall"}) {
      QVERIFY(QFile::copy(serviceBin(name), staging.filePath(name)));
      ::chmod(staging.filePath(name).toLocal8Bit().constData(), 0755);
    }
    // setpriv sets the real and effective ids to 65534 and drops the extra groups, so no root
    // rights reach the program.
    const Run run = runProgram("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                    staging.filePath(program)});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, message);
    QCOMPARE(treeListing(), before);
    QCOMPARE(readAll(Paths::plistPath), plist);
    // The installed job must still be loaded and able to answer after the refused run.
    QVERIFY(request({{"command", "ping"}}));
  }

  void uninstallRemovesEveryPathOfTheLayout() {
    QCOMPARE(install({"VELLORAN_SERVICE_UID=4321"}).exitCode, 0);
    // Starts the service, so the uninstall has to deal with a running process and not just an idle
    // job.
    QVERIFY(request({{"command", "ping"}}));
    // The installer does not create this folder, so the test puts it there, with a file inside, to
    // prove that it is removed with its content.
    QVERIFY(QDir().mkpath(Paths::legacyRuntimeDirectory));
    QVERIFY(writeFile(QString(Paths::legacyRuntimeDirectory) + "/old.txt", "old"));
    for (const QString& path : layoutPaths()) QVERIFY2(QFileInfo::exists(path), qPrintable(path));

    const Run run = runProgram(serviceBin("velloran-service-uninstall"));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QCOMPARE(run.err, QString());
    // stateOf() does not follow links, so a broken link left behind would count as a remaining
    // path, which QFileInfo::exists() would miss.
    for (const QString& path : layoutPaths()) QVERIFY2(!stateOf(path).exists, qPrintable(path));
    QVERIFY(!stateOf(Paths::socketPath).exists);
    QVERIFY(!stateOf(Paths::legacyRuntimeDirectory).exists);
    QVERIFY(launchdCommand(std::string("print ") + Paths::serviceLabel).rfind("error", 0) == 0);

    // Nothing left to do: still a success.
    const Run again = runProgram(serviceBin("velloran-service-uninstall"));
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.err, QString());
  }
};

// Builds a main() with a core application only, so the tests need no display.
QTEST_GUILESS_MAIN(ServiceInstallerTest)
#include "test_service_installer.moc"
