#pragma once

#include <QLocalServer>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "utils/json.h"

class QLocalSocket;

namespace velloran::test {

// The real client started by scripts/lib/demo-session exactly as scripts/run starts it (test
// back end with the demo account, stand-ins, private keyring), headless, in a folder of its
// own, with its test driver connected to this object. The session's processes form one
// process group that is killed when the object goes.
class DemoSession {
 public:
  DemoSession();
  ~DemoSession();
  DemoSession(const DemoSession &) = delete;
  DemoSession &operator=(const DemoSession &) = delete;

  // Empty when the session can run here, else why not (a missing tool).
  static QString missingTool();

  // Starts the session and waits until the client's driver is connected.
  bool start(int timeoutMs = 30000);
  // One driver command; answers its reply line ("ok…" / "error …"), or "error no answer".
  QString command(const QString &line, int timeoutMs = 30000);
  bool ok(const QString &line, int timeoutMs = 30000) { return command(line, timeoutMs).startsWith(u"ok"); }
  // What a driver query answered after its "ok " (the whole reply when it failed).
  QString value(const QString &query, int timeoutMs = 30000);

  qint64 clientPid() const { return clientPid_; }
  void signalClient(int number) const;
  bool waitForExit(int timeoutMs = 30000);
  int exitCode() const { return process_.exitCode(); }
  QProcess::ExitStatus exitStatus() const { return process_.exitStatus(); }

  // Everything the script and the client printed so far.
  QString output();
  QString demoDir() const { return dir_.filePath(QStringLiteral("demo")); }
  // The networksetup stand-in's state file.
  Json networkState() const;
  // True when every proxy of every service in the stand-in's state is off.
  bool proxiesOff() const;
  // True when every proxy of every service points at the client's local proxy on 127.0.0.1.
  bool proxiesOn() const;
  // Processes still running that belong to this session (a core started from its folder).
  QStringList leftoverProcesses() const;

  // The test back end as the client reaches it ("http://127.0.0.1:PORT"); empty before start.
  QString backendOrigin();
  // A call to one of the back end's control endpoints (path below /__control/: "requests",
  // "faults", "reset"); its decoded answer, null when none came.
  Json control(const QByteArray &method, const QString &path, const Json &body = Json());
  // The requests the back end recorded since the last clearing whose method is `method` and
  // whose path ends with `pathEnd`.
  QList<Json> requests(const QString &method, const QString &pathEnd);
  // The links the client opened (it records them in test builds instead of opening them).
  QStringList openedUrls() const;

  // The client's core diagnostics log (desktop-core.log in its support folder), for failures.
  QString coreLog() const;

  // A core of this session serving with "run -c PATH", and the document at PATH.
  struct CoreRun {
    qint64 pid = 0;
    QString configPath;
    Json config;
  };
  QList<CoreRun> runningCores() const;

 private:
  QTemporaryDir dir_;
  QLocalServer server_;
  QPointer<QLocalSocket> driver_;
  QProcess process_;
  QByteArray replies_;
  QString output_;
  qint64 clientPid_ = 0;
  qint64 group_ = 0;
};

// QtTest cuts long failure messages: the client's whole output goes to the log on a failure.
struct OutputOnFailure {
  DemoSession &session;
  ~OutputOnFailure() {
    if (QTest::currentTestFailed()) qWarning().noquote() << session.output();
  }
};

// Screenshots go where VELLORAN_SCREENSHOT_DIR points (to look at them), else to the session.
QString shotPath(DemoSession &session, const QString &name);

// Polls condition every 100 ms (the event loop runs meanwhile) until it holds or timeoutMs pass.
bool eventually(const std::function<bool()> &condition, int timeoutMs);

}  // namespace velloran::test

// One driver command that must answer "ok"; the failure shows the reply and the session's log.
#define DRIVE(session, line)                                                                          \
  do {                                                                                                \
    const QString line_ = QString(line);                                                              \
    const QString reply_ = (session).command(line_);                                                  \
    QVERIFY2(reply_.startsWith(u"ok"),                                                                \
             qPrintable(QStringLiteral("%1 -> %2\n%3").arg(line_, reply_, (session).output())));      \
  } while (false)

// Through the window: the demo account's e-mail and password on the card, then the shell.
#define SIGN_IN_WITH_DEMO_ACCOUNT(session)                                   \
  do {                                                                       \
    DRIVE(session, "wait 15000 auth-card-login");                            \
    DRIVE(session, "type auth-field-email demo@velloran.test");              \
    DRIVE(session, "type auth-field-password velloran-demo");                \
    DRIVE(session, "click auth-submit-button");                              \
    DRIVE(session, "settle 15000 signed-in-shell");                          \
    DRIVE(session, "waitprop 15000 root-shell shell.initialising false");    \
  } while (false)

// The client's direct quit: exit code 0 through the script, one clean-up, no sanitizer report.
#define EXPECT_CLEAN_EXIT(session)                                                                         \
  do {                                                                                                     \
    QVERIFY2((session).waitForExit(), qPrintable((session).output()));                                     \
    QCOMPARE((session).exitStatus(), QProcess::NormalExit);                                                \
    QVERIFY2((session).output().contains(QStringLiteral("Client exited with 0.")), qPrintable((session).output())); \
    QCOMPARE((session).exitCode(), 0);                                                                     \
    QCOMPARE((session).output().count(QStringLiteral("[AppLifecycleService] VPN/proxy disconnected")), 1); \
    QVERIFY2(!(session).output().contains(QStringLiteral("ERROR: AddressSanitizer")), qPrintable((session).output())); \
    QVERIFY2(!(session).output().contains(QStringLiteral("runtime error:")), qPrintable((session).output())); \
  } while (false)
