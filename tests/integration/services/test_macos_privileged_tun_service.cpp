// The privileged-service client against a scripted service on a local socket, and its install
// path through the osascript stand-in in an isolated system root.
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>

#include "coro_test.h"
#include "services/connection/desktop_core_diagnostics.h"
#include "services/connection/desktop_process_registry.h"
#include "services/connection/macos_privileged_tun_service.h"
#include "system_root.h"
#include "utils/json.h"

using namespace velloran;
using velloran::test::runTask;

namespace {

constexpr qint64 kCorePid = 4242;

// Answers each connection's one request line with what the handler gives; nullopt keeps the
// connection open without an answer.
class FakeService : public QObject {
 public:
  using Handler = std::function<std::optional<QByteArray>(const Json &request)>;

  // Removing a leftover socket file first matters because listen fails on a path that already
  // exists; its result is left for listening() to report. The server shares the test's thread, so
  // it answers only while the event loop turns, as it does during a runTask call.
  explicit FakeService(const QString &path) {
    QLocalServer::removeServer(path);
    server_.listen(path);
    QObject::connect(&server_, &QLocalServer::newConnection, this, [this] {
      while (QLocalSocket *socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // With this object as context, Qt drops the connection when the fake service is destroyed,
        // so onData cannot run on a dead object.
        QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onData(socket); });
      }
    });
  }
  bool listening() const { return server_.isListening(); }
  // After this, new connections are refused, which is how tests play a service that is not there;
  // sockets already accepted stay open.
  void close() { server_.close(); }

  // Left empty, it means no request is answered. Tests assign lambdas that capture their locals by
  // reference, so no request may arrive after those locals are gone.
  Handler handler;
  QList<Json> requests;

  QStringList commands() const {
    QStringList list;
    // Entries line up with requests, so an index found here also selects the full request. A
    // request without a command gives an empty string.
    for (const Json &r : requests) list << QString::fromStdString(r.value("command", std::string()));
    return list;
  }

 private:
  void onData(QLocalSocket *socket) {
    // A line can arrive in pieces, so bytes gather per socket until a newline shows up.
    QByteArray &buffer = buffers_[socket];
    buffer += socket->readAll();
    if (!buffer.contains('\n')) return;
    const auto request = parseJson(std::string_view(buffer.constData(), buffer.size()));
    // This ends the life of the entry that buffer refers to, so the parsing has to come before it
    // and buffer must not be used after it.
    buffers_.remove(socket);
    // Recorded before the handler runs, so requests that get no answer still count; one that does
    // not parse is kept as null.
    requests << request.value_or(Json());
    const std::optional<QByteArray> reply = handler ? handler(request.value_or(Json())) : std::nullopt;
    if (!reply) return;
    socket->write(*reply);
    // Closing waits until the pending bytes are written, so the reply is not cut short, and the
    // client then sees the end of the stream.
    socket->disconnectFromServer();
  }

  QLocalServer server_;
  QHash<QLocalSocket *, QByteArray> buffers_;
};

QByteArray reply(const Json &value) { return QByteArray::fromStdString(dumpJson(value)) + '\n'; }

// The given keys are added to ok, or replace it when values has its own. For example, {"running":
// false} gives {"ok": true, "running": false}.
Json okReply(Json values = Json::object()) {
  Json r = {{"ok", true}};
  for (auto it = values.begin(); it != values.end(); ++it) r[it.key()] = it.value();
  return r;
}

// Holds the version and build the client accepts as current; the pingStates rows show the same
// pair as ready, so a new expected pair in the client means changing both places.
Json readyPing() { return okReply({{"service", "app.velloran.client.service"}, {"version", 8}, {"build", "macos-helper-v8-on-demand-socket"}}); }

// Small limits keep the tests quick, but their ratios matter: the 240 ms grace must fit well
// inside the 1200 ms deadline, and polls at 50 ms leave room to tell an early result from one that
// waited for the grace. The time bounds in the readiness rows follow from these numbers.
MacosPrivilegedTunTiming fastTiming() {
  MacosPrivilegedTunTiming t;
  t.connectTimeoutMs = 500;
  t.replyTimeoutMs = 500;
  t.pingTimeoutMs = 300;
  t.logsTailTimeoutMs = 300;
  t.readinessDeadlineMs = 1200;
  t.readinessGraceMs = 240;
  t.readinessPollMs = 50;
  t.installReadyPollMs = 50;
  t.installReadyWindowMs = 600;
  t.stopPollMs = 20;
  t.defaultStopTimeoutMs = 400;
  t.recoveryStopTimeoutMs = 600;
  t.installTimeoutMs = 20000;
  return t;
}

QString readText(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Creates missing parent folders and replaces old content. With the default permissions the file
// keeps what the system gives it; otherwise they are set after closing, which also applies them to
// a file that existed before.
bool writeText(const QString &path, const QByteArray &text, QFile::Permissions permissions = {}) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  file.write(text);
  file.close();
  return permissions == QFile::Permissions() || QFile::setPermissions(path, permissions);
}

const QFile::Permissions kExecutable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                       QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;

}  // namespace

class MacosPrivilegedTunServiceTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> work;
  std::unique_ptr<FakeService> service;
  // The client gets plain pointers to diagnostics and registry through options(), so those two
  // have to outlive each client built in a test; clients are locals and are gone before cleanup.
  std::unique_ptr<DesktopCoreDiagnostics> diagnostics;
  std::unique_ptr<DesktopProcessRegistry> registry;
  velloran::test::IsolatedSystemRoot root;

  QString socketPath() const { return work->filePath("s.sock"); }
  QString diagnosticsText() const { return readText(diagnostics->logPath()); }

  MacosPrivilegedTunOptions options() {
    MacosPrivilegedTunOptions o;
    o.diagnostics = diagnostics.get();
    o.registry = registry.get();
    o.socketPath = socketPath();
    // The extra "./" lets readiness check that the client sends a normalised path.
    o.coreLogPath = "/Library/Logs/app.velloran.client/./singbox-output.log";
    // The installer folder is not passed in any option; makeInstallerFolder puts it under
    // Contents/Resources, beside this folder, and the client has to find it from here, since the
    // current directory is left empty.
    o.executableDirectory = work->filePath("app/Velloran.app/Contents/MacOS");
    o.currentDirectory = work->filePath("cwd");
    o.timing = fastTiming();
    return o;
  }

  PrivilegedTunStartRequest startArguments(const QString &node = "Tokyo 01") {
    // The sing-box path takes a detour through "..", which must be gone from the startCore request
    // and from the registry record.
    return {work->filePath("home/Library/Application Support/app.velloran.client/singbox-config.json"), node, "rule",
            work->filePath("app/Velloran.app/Contents/Resources/sing-box-bin/../sing-box-bin/sing-box"),
            work->filePath("app/Velloran.app/Contents/Resources/sing-box-bin")};
  }

  // The three programs beside a scripted installer that records how it was run and creates
  // `marker`; `omit` leaves one of them out.
  QString makeInstallerFolder(const QString &marker, const QString &omit = {}) {
    const QString folder = work->filePath("app/Velloran.app/Contents/Resources/velloran-service");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // The output has a fixed layout that installOutcomes reads by position: one line of ids, one
    // with the script's own path, four modes (folder, installer, service, uninstaller), then the
    // folder listing. The marker's existence alone also tells the fake service that installation
    // has run.
    const QByteArray script = "#!/bin/sh\n"
                              "d=$(dirname \"$0\")\n"
                              "{ echo \"gid=$VELLORAN_SERVICE_GID uid=$VELLORAN_SERVICE_UID\"; echo \"self=$0\";\n"
                              "  stat -c '%a' \"$d\" \"$0\" \"$d/velloran-service\" \"$d/velloran-service-uninstall\";\n"
                              "  ls \"$d\"; } > '" + marker.toUtf8() + "'\n";
    // Written without execute permission, so the 755 modes seen later must have been set on the
    // staged copies.
    if (omit != "velloran-service-install") writeText(folder + "/velloran-service-install", script, QFile::ReadOwner | QFile::WriteOwner);
    if (omit != "velloran-service") writeText(folder + "/velloran-service", "service", QFile::ReadOwner | QFile::WriteOwner);
    if (omit != "velloran-service-uninstall") writeText(folder + "/velloran-service-uninstall", "uninstall", QFile::ReadOwner | QFile::WriteOwner);
    writeText(folder + "/AppIcon.icns", "icon");
    return folder;
  }

  QStringList stagingFolders() const {
    return QDir(velloran::test::IsolatedSystemRoot::root() + "/tmp").entryList({"velloran-service-install-*"}, QDir::Dirs);
  }

  static QString sysroot(const QString &path) { return velloran::test::IsolatedSystemRoot::root() + path; }

 private slots:
  void init() {
    work = std::make_unique<QTemporaryDir>();
    QVERIFY(work->isValid());
    QDir().mkpath(work->filePath("cwd"));
    service = std::make_unique<FakeService>(socketPath());
    QVERIFY(service->listening());
    diagnostics = std::make_unique<DesktopCoreDiagnostics>(work->filePath("diag"));
    registry = std::make_unique<DesktopProcessRegistry>(work->filePath("registry.json"));
  }

  void cleanup() {
    service.reset();
    registry.reset();
    diagnostics.reset();
    work.reset();
  }

  void sendDecodesTheReply_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");  // the reply as JSON, or "error"
    // The spaces and newline around the object must be tolerated. Blank and non-object replies
    // become an ok=false answer with a message, while text that cannot be parsed, or silence,
    // raises.
    QTest::newRow("object") << QByteArray(" {\"ok\":true,\"x\":1}\n") << R"({"ok":true,"x":1})";
    QTest::newRow("blank") << QByteArray(" \n ") << R"({"ok":false,"message":"empty service reply"})";
    QTest::newRow("not an object") << QByteArray("[1]\n") << R"({"ok":false,"message":"invalid service reply"})";
    QTest::newRow("not JSON") << QByteArray("ok\n") << "error";
    QTest::newRow("malformed UTF-8") << QByteArray("{\"ok\":\"\xff\"}\n") << "error";
    QTest::newRow("no answer") << QByteArray() << "error";
  }

  void sendDecodesTheReply() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    service->handler = [&](const Json &) -> std::optional<QByteArray> {
      // Returning nullopt keeps the connection open, so this row has to end through the client's
      // 500 ms reply limit.
      if (bytes.isEmpty()) return std::nullopt;
      return bytes;
    };
    MacosPrivilegedTunService client(options());
    Json request = Json::object();
    request["command"] = "status";
    // A non-ASCII value shows that the request survives encoding unchanged when it is compared
    // below.
    request["extra"] = "é";
    QString got;
    try {
      got = QString::fromStdString(dumpJson(runTask(client._send(request))));
    } catch (const PrivilegedServiceError &) {
      got = "error";
    }
    QCOMPARE(got, expected);
    // One request even in the failing rows: _send must not retry, since repeating a command such
    // as startCore could act twice.
    QCOMPARE(service->requests.size(), 1);
    QCOMPARE(service->requests[0], request);
  }

  void sendWithoutServiceRaises() {
    service->close();
    MacosPrivilegedTunService client(options());
    // With nobody listening, _send raises while the two query helpers turn the same failure into
    // an empty optional, so callers can ask without a try block.
    QVERIFY_THROWS_EXCEPTION(PrivilegedServiceError, runTask(client._send(Json{{"command", "ping"}})));
    QCOMPARE(runTask(client.status()), std::optional<Json>());
    QCOMPARE(runTask(client._logsTail()), std::optional<QString>());
  }

  void pingStates_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("line");
    const QString expected = " expected=8/macos-helper-v8-on-demand-socket";
    QTest::newRow("current") << R"({"ok":true,"version":8,"build":"macos-helper-v8-on-demand-socket"})"
                             << int(_ServicePingState::ready) << QString();
    // The version may come as a number or as text, 8 or "8", and both count as current.
    QTest::newRow("version as text") << R"({"ok":true,"version":"8","build":"macos-helper-v8-on-demand-socket"})"
                                     << int(_ServicePingState::ready) << QString();
    QTest::newRow("other build") << R"({"ok":true,"version":8,"build":"macos-helper-v7"})"
                                 << int(_ServicePingState::outdated)
                                 << "macOS privileged service update required: current=8/macos-helper-v7" + expected;
    QTest::newRow("nothing known") << R"({"ok":true})" << int(_ServicePingState::outdated)
                                   << "macOS privileged service update required: current=null/null" + expected;
    QTest::newRow("fractional version") << R"({"ok":true,"version":8.0,"build":"macos-helper-v8-on-demand-socket"})"
                                        << int(_ServicePingState::outdated)
                                        << "macOS privileged service update required: current=8.0/macos-helper-v8-on-demand-socket" + expected;
    QTest::newRow("refused") << R"({"ok":false,"message":"peer is not allowed to send commands"})"
                             << int(_ServicePingState::unavailable) << QString();
    QTest::newRow("silent") << "" << int(_ServicePingState::unavailable) << QString();
  }

  void pingStates() {
    QFETCH(QString, answer);
    QFETCH(int, state);
    QFETCH(QString, line);
    service->handler = [&](const Json &) -> std::optional<QByteArray> {
      if (answer.isEmpty()) return std::nullopt;
      return answer.toUtf8() + "\n";
    };
    MacosPrivilegedTunService client(options());
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(int(runTask(client._tryPing())), state);
    QVERIFY(timer.elapsed() < 1000);
    if (line.isEmpty()) QVERIFY(!diagnosticsText().contains("update required"));
    else QVERIFY2(diagnosticsText().contains(line), qPrintable(diagnosticsText()));
  }

  // The service's core: running in [runningFrom, runningUntil) ms after startCore answered
  // (-1: never / forever), reporting `reportedPid` from `pidChangesAt` on; its log is an older
  // run, the session header, then each "at|text" line once its time has come.
  void readiness_data() {
    QTest::addColumn<int>("runningFrom");
    QTest::addColumn<int>("runningUntil");
    QTest::addColumn<int>("pidChangesAt");
    QTest::addColumn<QString>("node");
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QString>("reason");
    // minMs and maxMs bound the time from the startCore answer until start() returns, so they tell
    // an early decision from one that waited for the grace or the deadline.
    QTest::addColumn<int>("minMs");
    QTest::addColumn<int>("maxMs");
    const QString tun = "INFO inbound/tun[tun-in]: started at utun9";
    // The marker shows up at 60 ms, so start has to poll again after its first look, yet finish
    // well before the 240 ms grace.
    QTest::newRow("markers at once") << 0 << -1 << -1 << "Tokyo 01" << QStringList{"60|" + tun} << true << ""
                                     << 50 << 200;
    QTest::newRow("inbound connection marker") << 0 << -1 << -1 << "Tokyo 01"
                                               << QStringList{"0|INFO [123] inbound/tun[tun-in]: inbound connection to 1.1.1.1:443"}
                                               << true << "" << 0 << 200;
    // No tun marker here, so success comes from staying up through the 240 ms grace.
    QTest::newRow("ready after grace") << 0 << -1 << -1 << "Tokyo 01" << QStringList{"0|INFO router: started"}
                                       << true << "" << 240 << 500;
    QTest::newRow("permission failure") << 0 << -1 << -1 << "Tokyo 01"
                                        << QStringList{"0|ERROR start inbound/tun[tun-in]: configure tun interface: operation not permitted"}
                                        << false << "tunPermission" << 0 << 200;
    QTest::newRow("configuration failure") << 0 << -1 << -1 << "Tokyo 01"
                                           << QStringList{"0|FATAL[0000] decode config at ./singbox-config.json: unknown field"}
                                           << false << "coreExited" << 0 << 200;
    // The core is up until 60 ms. With polls 50 ms apart, the look at about 50 ms still finds it
    // and the one at about 100 ms does not, hence the lower bound of 100.
    QTest::newRow("exits after running") << 0 << 60 << -1 << "Tokyo 01" << QStringList{} << false << "coreExited"
                                         << 100 << 500;
    QTest::newRow("replaced by another pid") << 0 << -1 << 60 << "Tokyo 01" << QStringList{} << false
                                             << "coreExited" << 100 << 500;
    // With no core seen, the wait runs to the 1200 ms deadline, and the log then decides between a
    // DNS reason and a plain timeout.
    QTest::newRow("never running, DNS bootstrap") << -1 << -1 << -1 << "Tokyo 01"
                                                  << QStringList{"0|ERROR dns: lookup cp.example: no such host"} << false
                                                  << "bootstrapDnsFailure" << 1200 << 1800;
    QTest::newRow("never running, nothing in the log") << -1 << -1 << -1 << "Tokyo 01" << QStringList{} << false
                                                       << "healthTimeout" << 1200 << 1800;
    QTest::newRow("DNS lines while running") << 0 << -1 << -1 << "Tokyo 01"
                                             << QStringList{"0|ERROR dns: lookup cp.example: no such host"} << true
                                             << "" << 240 << 500;
    // The node name appears in the session header, so its words "fatal", "permission denied" and
    // "missing" must not be read as a failure.
    QTest::newRow("failure words in the header") << 0 << -1 << -1 << "fatal permission denied missing"
                                                 << QStringList{"60|" + tun} << true << "" << 50 << 200;
  }

  void readiness() {
    QFETCH(int, runningFrom);
    QFETCH(int, runningUntil);
    QFETCH(int, pidChangesAt);
    QFETCH(QString, node);
    QFETCH(QStringList, log);
    QFETCH(bool, ready);
    QFETCH(QString, reason);
    QFETCH(int, minMs);
    QFETCH(int, maxMs);

    QElapsedTimer sinceStart;
    bool started = false;
    bool stopped = false;
    QString configPath;
    service->handler = [&](const Json &request) -> std::optional<QByteArray> {
      const std::string command = request.value("command", std::string());
      // Before startCore there is no running clock, so the time is taken as 0 instead of reading a
      // timer that was not started.
      const qint64 at = started ? sinceStart.elapsed() : 0;
      // With runningFrom 0 and runningUntil 60 this is true at 59 ms and false at 60; a negative
      // runningFrom keeps it false, and stopCore switches it off for good.
      const bool running = started && !stopped && runningFrom >= 0 && at >= runningFrom &&
                           (runningUntil < 0 || at < runningUntil);
      if (command == "ping") return reply(readyPing());
      if (command == "startCore") {
        configPath = QString::fromStdString(request.value("configPath", std::string()));
        started = true;
        sinceStart.start();
        return reply(okReply({{"pid", kCorePid}, {"logPath", request["logPath"]}}));
      }
      if (command == "status") {
        Json r = okReply({{"running", running}, {"lastStart", Json::object()}});
        // The pid is sent as text here but as a number by startCore, so the client has to accept
        // both.
        if (running) r["pid"] = pidChangesAt >= 0 && at >= pidChangesAt ? std::to_string(kCorePid + 1) : std::to_string(kCorePid);
        return reply(r);
      }
      if (command == "logsTail") {
        // The first line is a failure from before the session header. Rows that expect success
        // would fail if the client searched the log from its start instead of from the current
        // header.
        QStringList lines = {"FATAL[0000] an earlier run: operation not permitted",
                             "[2026-01-01 00:00:00 +0000] [app.velloran.client.service] session capture=tun routing=rule node=" +
                                 node + " config=" + configPath + " build=macos-helper-v8-on-demand-socket"};
        // "60|INFO ..." is shown from 60 ms on; the text is everything after the first bar, so it
        // may contain further bars.
        for (const QString &entry : log)
          if (at >= entry.section('|', 0, 0).toInt()) lines << entry.section('|', 1);
        return reply(okReply({{"text", (lines.join('\n') + "\n").toStdString()}}));
      }
      if (command == "stopCore") {
        stopped = true;
        return reply(okReply());
      }
      return reply(Json{{"ok", false}, {"message", "unsupported command: " + command}});
    };

    // An older record is in place first, so a successful start has to replace it and a failed one
    // has to remove it.
    registry->record("/old/sing-box", 1);
    MacosPrivilegedTunService client(options());
    const bool result = runTask(client.start(startArguments(node)));
    const qint64 elapsed = sinceStart.elapsed();
    QCOMPARE(result, ready);
    QVERIFY2(elapsed >= minMs && elapsed <= maxMs, qPrintable(QString::number(elapsed)));

    const Json &startCore = service->requests[service->commands().indexOf("startCore")];
    // Comparing the serialised text makes a mismatch show both requests in full and catches an
    // added or missing field. The sing-box and log paths appear here in cleaned form, without the
    // ".." and "." steps.
    QCOMPARE(QString::fromStdString(startCore.dump()),
             QString::fromStdString(
                 Json{{"command", "startCore"},
                      {"singboxPath", work->filePath("app/Velloran.app/Contents/Resources/sing-box-bin/sing-box").toStdString()},
                      {"configPath", startArguments().configPath.toStdString()},
                      {"workingDirectory", startArguments().workingDirectory.toStdString()},
                      {"logPath", "/Library/Logs/app.velloran.client/singbox-output.log"},
                      {"captureMode", "tun"},
                      {"routingMode", "rule"},
                      {"nodeName", node.toStdString()}}
                     .dump()));
    const QString text = diagnosticsText();
    if (ready) {
      QVERIFY(!stopped);
      QVERIFY(text.contains("macOS privileged service started sing-box\n"));
      QCOMPARE(registry->recordFor()->pid, kCorePid);
      QCOMPARE(registry->recordFor()->executablePath,
               work->filePath("app/Velloran.app/Contents/Resources/sing-box-bin/sing-box"));
    } else {
      QVERIFY2(text.contains("macOS privileged service started sing-box, but TUN did not become ready (reason=" + reason + ")"),
               qPrintable(text));
      QVERIFY(text.contains("sing-box log tail:\n"));
      QVERIFY(stopped);
      QVERIFY(!registry->recordFor());
    }
  }

  void startCoreRefusalLogsMessageAndTail() {
    service->handler = [&](const Json &request) -> std::optional<QByteArray> {
      if (request["command"] == "ping") return reply(readyPing());
      // The message is padded with spaces to check trimming. The log tail travels in this reply,
      // so the client has no need of a logsTail request, as the final command list confirms.
      return reply(Json{{"ok", false}, {"message", " sing-box exited during startup with code 1 "}, {"pid", 7},
                        {"logTail", "FATAL boom"}});
    };
    MacosPrivilegedTunService client(options());
    QVERIFY(!runTask(client.start(startArguments())));
    QVERIFY(diagnosticsText().contains("[ERROR] sing-box exited during startup with code 1\n"));
    QVERIFY(diagnosticsText().contains("sing-box log tail:\nFATAL boom"));
    QCOMPARE(service->commands(), (QStringList{"ping", "startCore"}));
  }

  void startCoreWithoutAnswerRaises() {
    service->handler = [&](const Json &request) -> std::optional<QByteArray> {
      if (request["command"] == "ping") return reply(readyPing());
      return std::nullopt;
    };
    MacosPrivilegedTunService client(options());
    QVERIFY_THROWS_EXCEPTION(PrivilegedServiceError, runTask(client.start(startArguments())));
  }

  // After stopCore the service reports the core running for `runningForMs`.
  void stopVerification_data() {
    QTest::addColumn<QString>("stopAnswer");
    QTest::addColumn<int>("runningForMs");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("line");
    QTest::newRow("stopped at once") << R"({"ok":true})" << 0 << true << "";
    // 150 ms lies inside the 400 ms default stop limit, so repeated status polls have to reach the
    // stopped state; the 100000 ms of the next row outlasts that limit.
    QTest::newRow("stops within the limit") << R"({"ok":true})" << 150 << true << "";
    QTest::newRow("keeps running") << R"({"ok":true})" << 100000 << false
                                   << "macOS TUN service stop verification timed out";
    QTest::newRow("refused") << R"({"ok":false})" << 0 << false << "macOS TUN service failed to stop";
    QTest::newRow("no answer") << "" << 0 << false << "";
  }

  void stopVerification() {
    QFETCH(QString, stopAnswer);
    QFETCH(int, runningForMs);
    QFETCH(bool, result);
    QFETCH(QString, line);
    QElapsedTimer sinceStop;
    service->handler = [&](const Json &request) -> std::optional<QByteArray> {
      if (request["command"] == "stopCore") {
        sinceStop.start();
        if (stopAnswer.isEmpty()) return std::nullopt;
        return stopAnswer.toUtf8() + "\n";
      }
      const bool running = sinceStop.elapsed() < runningForMs;
      return reply(okReply({{"running", running}}));
    };
    registry->record("/x/sing-box", kCorePid);
    MacosPrivilegedTunService client(options());
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(runTask(client.stop()), result);
    QVERIFY(timer.elapsed() < 1500);
    // The registry record goes away exactly when the stop was confirmed; otherwise it has to stay,
    // so a later recovery still knows which core may be running.
    QCOMPARE(!registry->recordFor(), result);
    if (!line.isEmpty()) QVERIFY2(diagnosticsText().contains("[ERROR] " + line), qPrintable(diagnosticsText()));
  }

  void stopIfRunning_data() {
    QTest::addColumn<QString>("statusAnswer");  // "" : no service
    QTest::addColumn<bool>("recordKept");
    QTest::addColumn<QStringList>("commands");
    // With no service to ask, nothing is known about the core, so the record stays, yet the call
    // still succeeds.
    QTest::newRow("no service") << "" << true << QStringList{};
    QTest::newRow("idle") << R"({"ok":true,"running":false})" << false << QStringList{"status"};
    // The second status is the check that the core has really stopped. An idle core needs no
    // stopCore, but its outdated record is removed.
    QTest::newRow("running") << R"({"ok":true,"running":true,"pid":4242})" << false
                             << QStringList{"status", "stopCore", "status"};
  }

  void stopIfRunning() {
    QFETCH(QString, statusAnswer);
    QFETCH(bool, recordKept);
    QFETCH(QStringList, commands);
    bool stopped = false;
    if (statusAnswer.isEmpty()) service->close();
    service->handler = [&](const Json &request) -> std::optional<QByteArray> {
      if (request["command"] == "stopCore") {
        stopped = true;
        return reply(okReply());
      }
      return stopped ? reply(okReply({{"running", false}})) : statusAnswer.toUtf8() + "\n";
    };
    registry->record("/x/sing-box", kCorePid);
    MacosPrivilegedTunService client(options());
    QVERIFY(runTask(client.stopIfRunning()));
    QCOMPARE(bool(registry->recordFor()), recordKept);
    QCOMPARE(service->commands(), commands);
  }

  void quoting_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QString>("script");
    QTest::newRow("plain") << "/tmp/velloran-service-install-a/velloran-service-install"
                           << "VELLORAN_SERVICE_GID=20 VELLORAN_SERVICE_UID=501 '/tmp/velloran-service-install-a/velloran-service-install'"
                           << "do shell script \"VELLORAN_SERVICE_GID=20 VELLORAN_SERVICE_UID=501 '/tmp/velloran-service-install-a/velloran-service-install'\" "
                              "with administrator privileges with prompt \"安装 Velloran 服务需要管理员权限\"";
    // Two layers of quoting apply. The shell layer turns the quote in it's into '\''; the
    // AppleScript layer then doubles each backslash and escapes each double quote, so '\'' becomes
    // '\\'' and "x" becomes \"x\".
    QTest::newRow("quotes and backslash") << "/tmp/it's \"x\"\\y"
                                          << "VELLORAN_SERVICE_GID=20 VELLORAN_SERVICE_UID=501 '/tmp/it'\\''s \"x\"\\y'"
                                          << "do shell script \"VELLORAN_SERVICE_GID=20 VELLORAN_SERVICE_UID=501 '/tmp/it'\\\\''s \\\"x\\\"\\\\y'\" "
                                             "with administrator privileges with prompt \"安装 Velloran 服务需要管理员权限\"";
  }

  void quoting() {
    QFETCH(QString, path);
    QFETCH(QString, shell);
    QFETCH(QString, script);
    const QString command = MacosPrivilegedTunService::installerShellCommand(20, 501, path);
    QCOMPARE(command, shell);
    QCOMPARE(MacosPrivilegedTunService::installerAppleScript(command), script);
  }

  void currentGid_data() {
    QTest::addColumn<QByteArray>("script");
    QTest::addColumn<int>("gid");
    // Surrounding spaces are ignored here. In the rows after it, group 0, empty output, a failing
    // program and one that hangs fall back to 20.
    QTest::newRow("a group") << QByteArray("echo ' 501 '") << 501;
    QTest::newRow("zero") << QByteArray("echo 0") << 20;
    QTest::newRow("nothing") << QByteArray("true") << 20;
    QTest::newRow("fails") << QByteArray("echo oops >&2; exit 1") << 20;
    // exec replaces the shell with sleep, so killing the program ends the sleep itself and leaves
    // no child behind.
    QTest::newRow("hangs") << QByteArray("exec sleep 5") << 20;
  }

  void currentGid() {
    QFETCH(QByteArray, script);
    QFETCH(int, gid);
    const QString id = work->filePath("id");
    // A first argument other than -g makes the program exit with 2, which would show as 20 and
    // fail the row that expects 501.
    QVERIFY(writeText(id, "#!/bin/sh\n[ \"$1\" = -g ] || exit 2\n" + script + "\n", kExecutable));
    MacosPrivilegedTunOptions o = options();
    o.idProgram = id;
    o.timing.gidTimeoutMs = 300;
    MacosPrivilegedTunService client(o);
    QCOMPARE(runTask(client._currentGid()), gid);
    MacosPrivilegedTunOptions missing = options();
    missing.idProgram = work->filePath("no-such-id");
    QCOMPARE(runTask(MacosPrivilegedTunService(missing)._currentGid()), 20);
  }

  // The install path: staging, the administrator dialog (osascript stand-in), clean-up.
  void installOutcomes_data() {
    QTest::addColumn<QString>("mode");  // osascript stand-in fault mode
    QTest::addColumn<QString>("omit");  // a program missing beside the installer
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("dialogShown");
    QTest::newRow("approved") << "" << "" << true << "macOS privileged service installed" << true;
    QTest::newRow("user cancels") << "cancel" << "" << false
                                  << "macOS privileged service install failed:\n0:" << true;
    // A program missing from the folder is found out before the dialog, so the user is not asked
    // for a password for an install that cannot work.
    QTest::newRow("uninstaller missing") << "" << "velloran-service-uninstall" << false
                                         << "Velloran service binary not found: velloran-service-uninstall" << false;
    QTest::newRow("no installer") << "" << "velloran-service-install" << false << "Velloran service installer not found"
                                  << false;
  }

  void installOutcomes() {
    QFETCH(QString, mode);
    QFETCH(QString, omit);
    QFETCH(bool, result);
    QFETCH(QString, line);
    QFETCH(bool, dialogShown);
    if (::geteuid() != 0) QSKIP("the install path runs as root (isolated system root)");
    QVERIFY(root.reset().isEmpty());
    writeText(sysroot("/var/db/osascript-standin"), mode.toUtf8());
    const QString marker = work->filePath("installed.txt");
    makeInstallerFolder(marker, omit);
    service->handler = [&](const Json &) -> std::optional<QByteArray> {
      // The service looks outdated until the installer has written the marker, so the client first
      // decides to install and afterwards sees a current service when it pings again. When the
      // user cancels, it stays outdated.
      return reply(QFile::exists(marker) ? readyPing() : okReply({{"version", 7}, {"build", "old"}}));
    };
    MacosPrivilegedTunOptions o = options();
    o.idProgram = work->filePath("id");
    writeText(o.idProgram, "#!/bin/sh\necho 501\n", kExecutable);
    MacosPrivilegedTunService client(o);
    QCOMPARE(runTask(client._ensureServiceAvailable()), result);

    const QString text = diagnosticsText();
    const QString osascriptLog = readText(sysroot("/var/log/osascript-standin.log"));
    QCOMPARE(!osascriptLog.isEmpty(), dialogShown);
    if (mode == "cancel") QVERIFY(text.contains(": execution error: User canceled. (-128)\n"));
    QVERIFY2(text.contains(line), qPrintable(text));
    if (dialogShown) {
      QVERIFY(text.contains("[INFO] Requesting macOS administrator permission"));
      QVERIFY(osascriptLog.startsWith("prompt: 安装 Velloran 服务需要管理员权限\ncommand: VELLORAN_SERVICE_GID=501 VELLORAN_SERVICE_UID=" +
                                      QString::number(::getuid()) + " '" + sysroot("/tmp/velloran-service-install-")));
      QVERIFY(stagingFolders().isEmpty());
    } else if (!omit.isEmpty() && omit != "velloran-service-install") {
      // Staging that stopped part-way leaves its folder.
      QCOMPARE(stagingFolders().size(), 1);
    }
    if (mode.isEmpty() && omit.isEmpty()) {
      const QStringList ran = readText(marker).split('\n');
      QCOMPARE(ran[0], "gid=501 uid=" + QString::number(::getuid()));
      QVERIFY(ran[1].startsWith("self=" + sysroot("/tmp/velloran-service-install-")));
      // Folder first, then the three programs; 700 closes the staged folder to other users, while
      // the 755 programs can be executed.
      QCOMPARE(ran.mid(2, 4), (QStringList{"700", "755", "755", "755"}));
      QCOMPARE(ran.mid(6, 4),
               (QStringList{"AppIcon.icns", "velloran-service", "velloran-service-install", "velloran-service-uninstall"}));
      // The client pinged until the reinstalled service answered as current.
      QVERIFY(text.contains("update required: current=7/old"));
    }
  }

  void dialogThatCannotFinishRaises_data() {
    QTest::addColumn<bool>("missingTool");
    QTest::newRow("dialog outlasts its limit") << false;
    QTest::newRow("osascript missing") << true;
  }

  void dialogThatCannotFinishRaises() {
    QFETCH(bool, missingTool);
    if (::geteuid() != 0) QSKIP("the install path runs as root (isolated system root)");
    QVERIFY(root.reset().isEmpty());
    writeText(sysroot("/var/db/osascript-standin"), "hang");
    makeInstallerFolder(work->filePath("installed.txt"));
    service->close();
    MacosPrivilegedTunOptions o = options();
    // When the tool is missing, the limit is long, so the error has to come from the failed
    // launch: waiting out 20 seconds would break the 3 second bound below.
    o.timing.installTimeoutMs = missingTool ? 20000 : 400;
    if (missingTool) o.osascriptProgram = work->filePath("no-such-osascript");
    MacosPrivilegedTunService client(o);
    QElapsedTimer timer;
    timer.start();
    QVERIFY_THROWS_EXCEPTION(PrivilegedServiceError, runTask(client._ensureServiceAvailable()));
    QVERIFY(timer.elapsed() < 3000);
    // The staged folder has to be removed even when the dialog ends in an exception.
    QVERIFY(stagingFolders().isEmpty());
  }

  void installedServiceThatNeverAnswers() {
    if (::geteuid() != 0) QSKIP("the install path runs as root (isolated system root)");
    QVERIFY(root.reset().isEmpty());
    // An empty mode lets the installer run to success, so the failure comes from the pings
    // afterwards.
    writeText(sysroot("/var/db/osascript-standin"), "");
    makeInstallerFolder(work->filePath("installed.txt"));
    service->close();
    MacosPrivilegedTunService client(options());
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!runTask(client._ensureServiceAvailable()));
    // 600 ms is installReadyWindowMs: the client has to keep trying for the whole window before it
    // gives up.
    QVERIFY(timer.elapsed() >= 600);
    QVERIFY(diagnosticsText().contains("[ERROR] macOS privileged service did not become ready"));
  }

  void stagingCleanupLeavesForeignFolders() {
    const QString foreign = work->filePath("other-folder");
    QVERIFY(writeText(foreign + "/velloran-service-install", "x"));
    MacosPrivilegedTunService client(options());
    // Deletion is decided by the parent folder's name: "other-folder" lacks the
    // velloran-service-install- prefix and must stay, though the file inside has the expected
    // name, while "velloran-service-install-abc" goes with everything in it.
    client._deleteStagedInstaller(foreign + "/velloran-service-install");
    QVERIFY(QFile::exists(foreign + "/velloran-service-install"));
    const QString own = work->filePath("velloran-service-install-abc");
    QVERIFY(writeText(own + "/velloran-service-install", "x"));
    client._deleteStagedInstaller(own + "/velloran-service-install");
    QVERIFY(!QFileInfo::exists(own));
  }
};

QTEST_GUILESS_MAIN(MacosPrivilegedTunServiceTest)
#include "test_macos_privileged_tun_service.moc"
