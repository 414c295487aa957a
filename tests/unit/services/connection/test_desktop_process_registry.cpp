/*
 * Checks the JSON file that notes the pid and executable of a started sing-box, so that a stale
 * one can be stopped later. record() writes the entry, recordFor() reads it back or gives nothing
 * when it is malformed, and the cleanup compares the recorded path with what the pid runs now
 * before it signals. The file tests write fixed contents into a temporary folder. The process
 * tests start real children and rely on POSIX signals and /bin/sh.
 */
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "coro_test.h"
#include "services/connection/desktop_process_registry.h"
#include "utils/clock.h"

using namespace velloran;
using velloran::test::runTask;
using velloran::test::spinUntil;

class TestDesktopProcessRegistry : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    QVERIFY(dir_.isValid());
    QFile::remove(path());
  }

  void lenientRead_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("pid");  // 0: no record
    // The top level must be an object keyed by name; a list with a sound entry inside still gives
    // no record.
    QTest::newRow("array") << QByteArray(R"([{"name":"sing-box","pid":1,"executablePath":"/x","startedAtMillis":1}])") << qint64(0);
    QTest::newRow("invalid json") << QByteArray("{not json") << qint64(0);
    // A number written as text is accepted, for the pid here and for the start time below.
    QTest::newRow("pid as text") << QByteArray(R"({"sing-box":{"name":"sing-box","pid":"4242","executablePath":"/x","startedAtMillis":1}})") << qint64(4242);
    QTest::newRow("pid zero") << QByteArray(R"({"sing-box":{"name":"sing-box","pid":0,"executablePath":"/x","startedAtMillis":1}})") << qint64(0);
    QTest::newRow("no path") << QByteArray(R"({"sing-box":{"name":"sing-box","pid":7,"startedAtMillis":1}})") << qint64(0);
    QTest::newRow("empty name") << QByteArray(R"({"sing-box":{"name":"","pid":7,"executablePath":"/x","startedAtMillis":1}})") << qint64(0);
    // A fraction makes the entry invalid instead of being cut down to pid 7.
    QTest::newRow("fractional pid") << QByteArray(R"({"sing-box":{"name":"sing-box","pid":7.5,"executablePath":"/x","startedAtMillis":1}})") << qint64(0);
    QTest::newRow("start as text") << QByteArray(R"({"sing-box":{"name":"sing-box","pid":7,"executablePath":"/x","startedAtMillis":"12"}})") << qint64(7);
    QTest::newRow("start missing") << QByteArray(R"({"sing-box":{"name":"sing-box","pid":7,"executablePath":"/x"}})") << qint64(0);
    QTest::newRow("entry not object") << QByteArray(R"({"sing-box":5})") << qint64(0);
  }
  void lenientRead() {
    QFETCH(QByteArray, content);
    QFETCH(qint64, pid);
    writeFile(content);
    DesktopProcessRegistry registry(path());
    const auto record = registry.recordFor();
    // Zero can stand for "no record" because an entry with pid 0 is itself refused.
    QCOMPARE(record ? record->pid : 0, pid);
  }

  void recordWritesTheEntry() {
    ManualClock clock(1'700'000'123'456);
    // The registry is built without a clock of its own; the scoped one supplies the start time
    // expected in the file.
    ScopedClock scoped(clock);
    DesktopProcessRegistry registry(path());
    registry.record("relative/sing-box", 99);
    // These two calls come after a valid one, so the comparison below also shows that they leave
    // the existing entry alone.
    registry.record("", 5);   // ignored
    registry.record("/x", 0);  // ignored
    QFile file(path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // A relative path is stored as absolute, because a later run may start in another working
    // directory.
    const QString expectedPath = QFileInfo("relative/sing-box").absoluteFilePath();
    QCOMPARE(QString::fromUtf8(file.readAll()),
             QString(R"({"sing-box":{"name":"sing-box","pid":99,"executablePath":"%1","startedAtMillis":1700000123456}})")
                 .arg(expectedPath));
  }

  void clearsWriteOnlyOnChange() {
    DesktopProcessRegistry registry(path());
    registry.clear();
    registry.clearIfPid(5);
    QVERIFY(!QFile::exists(path()));  // nothing to remove: no file written

    // The spacing differs from the compact form the registry writes, so finding this text
    // unchanged proves the file was not rewritten.
    const QByteArray pretty = R"({ "sing-box": { "name": "sing-box", "pid": 4242, "executablePath": "/x", "startedAtMillis": 1 } })";
    writeFile(pretty);
    registry.clearIfPid(4243);
    QCOMPARE(readFile(), pretty);
    registry.clearIfPid(4242);
    // Removing the last entry leaves an empty object, not a missing file.
    QCOMPARE(readFile(), QByteArray("{}"));
    writeFile(pretty);
    registry.clear();
    QCOMPARE(readFile(), QByteArray("{}"));
  }

  void executableOfAProcess() {
    DesktopProcessRegistry registry(path());
    const auto own = runTask(registry.executablePathForPosixPid(QCoreApplication::applicationPid()));
    QVERIFY(own);
    // Both sides are resolved through links, so a linked build folder does not break the
    // comparison.
    QCOMPARE(*own, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
    // For kill(), 0 and negative numbers address process groups, so they must never pass as a
    // single process.
    QVERIFY(!runTask(registry.executablePathForPosixPid(0)));
    QVERIFY(!runTask(registry.executablePathForPosixPid(-3)));

    QProcess done;
    done.start("/bin/true");
    QVERIFY(done.waitForFinished());
    // QProcess reports 0 once its child has ended, so the fallback is used: a number above the
    // largest pid Linux hands out.
    QVERIFY(!runTask(registry.executablePathForPosixPid(done.processId() > 0 ? done.processId() : 999999999)));
  }

  void cleanupWithoutProcess() {
    DesktopProcessRegistry registry(path());
    // Success means that nothing stale is left, which holds with no entry at all. With an entry
    // for a dead process it holds as well, and the entry is removed.
    QVERIFY(runTask(registry.cleanupStalePosixProcess()));  // no entry
    registry.record("/usr/bin/sing-box", 999999999);         // no such process
    QVERIFY(runTask(registry.cleanupStalePosixProcess()));
    QVERIFY(!registry.recordFor());
  }

  // cleanup outcomes against a real child: its own executable is stopped; a path that no
  // longer matches is never signalled; a child that ignores SIGTERM outlasts the limit.
  void cleanupOfARunningProcess_data() {
    QTest::addColumn<bool>("recordedPathMatches");
    QTest::addColumn<bool>("ignoresTerm");
    QTest::addColumn<bool>("expected");
    QTest::newRow("own core stops") << true << false << true;
    QTest::newRow("pid reused by another program") << false << false << false;
    QTest::newRow("ignores SIGTERM") << true << true << false;
  }
  void cleanupOfARunningProcess() {
    QFETCH(bool, recordedPathMatches);
    QFETCH(bool, ignoresTerm);
    QFETCH(bool, expected);
    const QString sleepPath = QStandardPaths::findExecutable("sleep");
    QVERIFY(!sleepPath.isEmpty());
    QProcess child;
    // exec replaces the shell with sleep under the same pid. A signal ignored by the shell stays
    // ignored across exec, so the trap carries over to sleep.
    child.start("/bin/sh", {"-c", QString("%1exec '%2' 30").arg(ignoresTerm ? "trap '' TERM; " : "", sleepPath)});
    QVERIFY(child.waitForStarted());
    DesktopProcessRegistry registry(path(), nullptr, DesktopProcessRegistry::Options{400, 50});
    const qint64 pid = child.processId();
    // Until exec has happened the pid still runs the shell, and a cleanup at that moment would see
    // a path that does not match.
    QVERIFY(spinUntil([&] {
      return runTask(registry.executablePathForPosixPid(pid)) == QFileInfo(sleepPath).canonicalFilePath();
    }));
    registry.record(recordedPathMatches ? sleepPath : QString("/opt/other/program"), pid);

    QCOMPARE(runTask(registry.cleanupStalePosixProcess()), expected);
    if (expected) {
      QVERIFY(!registry.recordFor());
      QVERIFY(child.state() == QProcess::NotRunning || child.waitForFinished(2000));
      // CrashExit is how QProcess reports death by a signal, which rules out that sleep simply ran
      // to its end.
      QCOMPARE(child.exitStatus(), QProcess::CrashExit);  // ended by the signal
    } else {
      QCOMPARE(registry.recordFor()->pid, pid);  // the entry stays for a later try
      QCOMPARE(child.state(), QProcess::Running);
    }
    // SIGKILL can't be ignored, so this ends the child that survived SIGTERM too.
    child.kill();
    child.waitForFinished();
  }

 private:
  QString path() const { return dir_.filePath("velloran-desktop-processes.json"); }
  void writeFile(const QByteArray &content) {
    QFile file(path());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
  }
  // A file that can't be opened reads as empty, which differs from the "{}" of a cleared registry.
  QByteArray readFile() {
    QFile file(path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(TestDesktopProcessRegistry)
#include "test_desktop_process_registry.moc"
