#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>

#include "coro_test.h"
#include "services/desktop_core_diagnostics.h"
#include "services/desktop_process_registry.h"
#include "services/macos_system_proxy_service.h"
#include "services/singbox_service.h"
#include "utils/json.h"

using namespace velloran;
using velloran::test::runTask;
using velloran::test::spinUntil;

namespace {

QString bundle() { return qEnvironmentVariable("VELLORAN_TEST_BUNDLE"); }
QString bundleCore() { return bundle() + "/Contents/Resources/sing-box-bin/sing-box"; }

Json kind(bool enabled, const std::string &server, int port) {
  return Json{{"enabled", enabled}, {"server", server}, {"port", port}, {"authenticated", false}};
}

Json service(const std::string &name, bool enabled, Json web, Json secureWeb, Json socks) {
  return Json{{"name", name}, {"enabled", enabled}, {"web", web}, {"secureWeb", secureWeb}, {"socks", socks}};
}

// Two enabled services with settings of their own (some on, some off) and one disabled service.
Json userState() {
  return Json{{"services", Json::array({
      service("Wi-Fi", true, kind(false, "127.0.0.2", 3128), kind(true, "127.0.0.3", 3129), kind(false, "127.0.0.4", 1080)),
      service("Thunderbolt Bridge", false, kind(false, "", 0), kind(false, "", 0), kind(false, "", 0)),
      service("USB 10/100/1000 LAN", true, kind(true, "127.0.0.5", 8888), kind(false, "127.0.0.5", 8889), kind(true, "127.0.0.6", 1081)),
  })}};
}

bool processRuns(qint64 pid) { return pid > 0 && ::kill(pid, 0) == 0 && QFileInfo::exists(QStringLiteral("/proc/%1/exe").arg(pid)); }

QString executableOf(qint64 pid) { return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget(); }

// Ports the OS says are free on 127.0.0.1 now.
QList<int> freePorts(int count) {
  QList<std::shared_ptr<QTcpServer>> servers;
  QList<int> ports;
  for (int i = 0; i < count; ++i) {
    auto server = std::make_shared<QTcpServer>();
    if (!server->listen(QHostAddress::LocalHost, 0)) return {};
    ports << server->serverPort();
    servers << server;
  }
  return ports;
}

// Answers every request on 127.0.0.1 with "hello from <path>".
class TestHttpServer : public QObject {
 public:
  TestHttpServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *s = server_.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] {
          buffer_[s] += s->readAll();
          if (!buffer_[s].contains("\r\n\r\n")) return;
          requests << buffer_[s];
          const QByteArray body = "hello from " + buffer_[s].split(' ').value(1);
          s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                   "\r\nConnection: close\r\n\r\n" + body);
          s->disconnectFromHost();
        });
      }
    });
  }
  quint16 port() const { return server_.serverPort(); }
  QList<QByteArray> requests;

 private:
  QTcpServer server_;
  QHash<QTcpSocket *, QByteArray> buffer_;
};

// One plain-HTTP GET through a local HTTP proxy; the whole answer.
QByteArray getThroughProxy(int proxyPort, quint16 targetPort, const QByteArray &path) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, proxyPort);
  if (!spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; })) return {};
  const QByteArray target = "127.0.0.1:" + QByteArray::number(targetPort);
  socket.write("GET http://" + target + path + " HTTP/1.1\r\nHost: " + target + "\r\n\r\n");
  QByteArray answer;
  spinUntil([&] {
    answer += socket.readAll();
    return socket.state() == QAbstractSocket::UnconnectedState;
  });
  return answer + socket.readAll();
}

}  // namespace

class TestCoreSystemProxy : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY2(QFileInfo(ProcessNetworkSetupRunner::defaultProgram()).isExecutable(),
             qPrintable(ProcessNetworkSetupRunner::defaultProgram()));
    QVERIFY(QFileInfo(bundleCore()).isExecutable());
  }

  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(QDir().mkpath(supportDir()));
    QVERIFY(QDir().mkpath(dir_->filePath("networksetup")));
    qputenv("VELLORAN_NETWORKSETUP_DIR", QFile::encodeName(dir_->filePath("networksetup")));
    writeFile("networksetup/state.json", QByteArray::fromStdString(userState().dump(2) + "\n"));
    diagnostics_ = std::make_unique<DesktopCoreDiagnostics>(supportDir());
    registry_ = std::make_unique<DesktopProcessRegistry>(supportDir() + "/velloran-desktop-processes.json");
  }
  void cleanup() {
    if (holder_ && holder_->state() != QProcess::NotRunning) {
      holder_->kill();
      holder_->waitForFinished();
    }
    holder_.reset();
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
    QVERIFY2(!diagnostics_->lastError(), qPrintable(diagnostics_->lastError().value_or("")));

    // The document was written and checked before the core ran on it.
    const QString config = supportDir() + "/singbox-config.json";
    const QByteArray document = readFile("support/singbox-config.json");
    QVERIFY(parseJson(document.toStdString()));
    QVERIFY(!document.contains('\n'));
    const QStringList calls = QString::fromUtf8(readFile("support/sing-box-standin-calls.log")).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(calls.size(), 2);
    QVERIFY(calls[0].contains("\"check\",\"-c\",\"" + config + "\""));
    QVERIFY(calls[1].contains("\"run\",\"-c\",\"" + config + "\""));

    // The core runs, is recorded, and listens on both ports.
    const qint64 pid = core.childPid().value_or(0);
    QVERIFY(processRuns(pid));
    QCOMPARE(executableOf(pid), QFileInfo(bundleCore()).canonicalFilePath());
    QCOMPARE(registry_->recordFor()->pid, pid);

    QVERIFY(runTask(proxy.enable(httpPort, socksPort)));
    QVERIFY2(!proxy.lastError(), qPrintable(proxy.lastError().value_or("")));
    const auto during = parseJson(readFile("networksetup/state.json").toStdString());
    QVERIFY(during);
    for (const auto &s : (*during)["services"]) {
      for (const char *name : {"web", "secureWeb", "socks"}) {
        const Json expected = s["enabled"].get<bool>()
                                  ? kind(true, "127.0.0.1", std::string(name) == "socks" ? socksPort : httpPort)
                                  : kind(false, "", 0);
        QCOMPARE(QString::fromStdString(s[name].dump()), QString::fromStdString(expected.dump()));
      }
    }

    // Traffic really flows through the core's HTTP port.
    TestHttpServer server;
    const QByteArray answer = getThroughProxy(httpPort, server.port(), "/through-the-core");
    QVERIFY2(answer.startsWith("HTTP/1.1 200") && answer.endsWith("hello from /through-the-core"), answer.constData());
    QCOMPARE(server.requests.size(), 1);

    QVERIFY(runTask(proxy.restore()));
    QCOMPARE(readFile("networksetup/state.json"), before);
    QVERIFY(!QFile::exists(proxyOptions().leasePath));

    QVERIFY(runTask(core.disconnect()));
    QVERIFY(spinUntil([&] { return !processRuns(pid); }));
    QVERIFY(!registry_->recordFor());
    QVERIFY(!diagnostics_->lastError());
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
                   {supportDir(), bundle() + "/Contents/MacOS", QString::number(httpPort), QString::number(socksPort)});
    QByteArray out;
    QVERIFY(spinUntil([&] {
      out += holder_->readAllStandardOutput();
      return out.contains('\n') || holder_->state() == QProcess::NotRunning;
    }, 30000));
    QVERIFY2(out.startsWith("READY "), out.constData());
    leftoverCore_ = out.mid(6).trimmed().toLongLong();
    QVERIFY(processRuns(leftoverCore_));
    QCOMPARE(registry_->recordFor()->pid, leftoverCore_);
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
    QVERIFY(!processRuns(leftoverCore_));
    QVERIFY(!registry_->recordFor());
    QVERIFY(!diagnostics_->lastError());
  }

 private:
  QString supportDir() const { return dir_->filePath("support"); }

  static ServerNode node() {
    return ServerNode({.name = "Tokyo 01", .server = "127.0.0.1", .port = 443, .type = "vless",
                       .credential = "0c8f2b52-5b6f-4a0e-9d1e-1f6a0d1c2b3a"});
  }

  SingboxService::Options coreOptions() {
    SingboxService::Options options;
    options.diagnostics = diagnostics_.get();
    options.registry = registry_.get();
    options.configDirectory = supportDir();
    options.executableDirectory = bundle() + "/Contents/MacOS";
    options.currentDirectory = dir_->path();
    options.systemCorePath = dir_->filePath("no-system-core");
    options.assetArch = [] { return std::optional<QString>(); };
    // Rule mode without a download: no rules of the user's.
    options.loadCustomRules = []() -> QCoro::Task<CustomRules> { co_return CustomRules{}; };
    return options;
  }

  MacosSystemProxyService::Options proxyOptions() const {
    MacosSystemProxyService::Options options;
    options.leasePath = supportDir() + "/macos-system-proxy-session.json";
    options.commandTimeoutMs = 5000;  // sanitizer builds start slowly
    return options;
  }

  void writeFile(const QString &name, const QByteArray &content) {
    QFile file(dir_->filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
  }
  QByteArray readFile(const QString &name) const {
    QFile file(dir_->filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<DesktopCoreDiagnostics> diagnostics_;
  std::unique_ptr<DesktopProcessRegistry> registry_;
  std::unique_ptr<QProcess> holder_;
  qint64 leftoverCore_ = 0;
};

QTEST_GUILESS_MAIN(TestCoreSystemProxy)
#include "test_core_system_proxy.moc"
