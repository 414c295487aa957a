// velloran-core-holder DIR MACOS_DIR HTTP_PORT SOCKS_PORT
//
// Connects the core controller with its files in DIR (core from the bundle folder MACOS_DIR's
// "../Resources"), points the system proxy at the two ports, prints "READY <core pid>" and then
// holds the connection until it is killed. On failure it prints "FAILED <reason>" and exits 1.
//
// velloran-core-holder --engine DIR MACOS_DIR FIRST_PORT
//
// Runs the connection facade over the same core controller and system-proxy manager (files in
// DIR, local ports searched from FIRST_PORT) and obeys one command per line on standard input:
// "recover" (the start-up clean-up), "connect", "disconnect". Each is answered by one line,
// "ok <command>" or "failed <command> <error>". It exits at the end of its input.
#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <deque>
#include <unistd.h>

#include <qcoro/qcorotask.h>

#include "services/connection/desktop_core_diagnostics.h"
#include "services/connection/desktop_process_registry.h"
#include "services/connection/macos_system_proxy_service.h"
#include "services/connection/native_proxy_service.h"
#include "services/connection/singbox_service.h"

using namespace velloran;

namespace {

void say(const QString &line) {
  std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
  std::fflush(stdout);
}

const ServerNode &holderNode() {
  static const ServerNode node({.name = QStringLiteral("Holder"),
                                .server = QStringLiteral("127.0.0.1"),
                                .port = 443,
                                .type = QStringLiteral("vless"),
                                .credential = QStringLiteral("0c8f2b52-5b6f-4a0e-9d1e-1f6a0d1c2b3a")});
  return node;
}

// The core controller and the system-proxy manager with every file in dir, as one client's.
struct Engine {
  Engine(const QString &dir, const QString &macosDir, qint64 startupSettleMs = SingboxService::Options{}.startupSettleMs)
      : diagnostics(dir), registry(QDir(dir).filePath(QStringLiteral("velloran-desktop-processes.json"))),
        core(coreOptions(dir, macosDir, startupSettleMs)), proxy(std::make_shared<MacosSystemProxyService>(proxyOptions(dir))) {}

  SingboxService::Options coreOptions(const QString &dir, const QString &macosDir, qint64 startupSettleMs) {
    SingboxService::Options options;
    options.diagnostics = &diagnostics;
    options.registry = &registry;
    options.configDirectory = dir;
    options.executableDirectory = macosDir;
    options.currentDirectory = dir;
    options.systemCorePath = QDir(dir).filePath(QStringLiteral("no-system-core"));
    options.assetArch = [] { return std::optional<QString>(); };
    options.loadCustomRules = []() -> QCoro::Task<CustomRules> { co_return CustomRules{}; };
    options.startupSettleMs = startupSettleMs;
    return options;
  }
  static MacosSystemProxyService::Options proxyOptions(const QString &dir) {
    MacosSystemProxyService::Options options;
    options.leasePath = QDir(dir).filePath(QStringLiteral("macos-system-proxy-session.json"));
    options.commandTimeoutMs = 5000;  // sanitizer builds start slowly
    return options;
  }

  DesktopCoreDiagnostics diagnostics;
  DesktopProcessRegistry registry;
  SingboxService core;
  std::shared_ptr<MacosSystemProxyService> proxy;
};

QCoro::Task<> hold(QString dir, QString macosDir, int httpPort, int socksPort) {
  static Engine engine(dir, macosDir);
  SingboxConnectOptions connect;
  connect.httpPort = httpPort;
  connect.socksPort = socksPort;
  const bool connected = co_await engine.core.connect(holderNode(), connect);
  if (!connected) {
    say(QStringLiteral("FAILED ") + engine.diagnostics.lastError().value_or(QStringLiteral("connect")));
    QCoreApplication::exit(1);
    co_return;
  }
  const bool enabled = co_await engine.proxy->enable(httpPort, socksPort);
  if (!enabled) {
    say(QStringLiteral("FAILED ") + engine.proxy->lastError().value_or(QStringLiteral("enable")));
    QCoreApplication::exit(1);
    co_return;
  }
  say(QStringLiteral("READY %1").arg(engine.core.childPid().value_or(0)));
}

// The facade over an Engine, driven line by line from standard input.
class EngineSession {
 public:
  // Only an early exit of the core is waited for at its start; the crash tests start many.
  EngineSession(const QString &dir, const QString &macosDir, int firstPort) : engine_(dir, macosDir, 100) {
    NativeProxyService::Options options;
    options.core = makeSingboxCoreControl(&engine_.core);
    options.systemProxy = std::make_shared<MacosSystemProxyControl>(engine_.proxy);
    options.diagnostics = &engine_.diagnostics;
    options.firstSocksPort = firstPort;
    facade_ = std::make_unique<NativeProxyService>(std::move(options));
  }

  void listen() {
    notifier_ = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readInput(); });
  }

 private:
  void readInput() {
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      notifier_->setEnabled(false);
      ended_ = true;
    } else {
      input_.append(buffer, n);
      qsizetype end;
      while ((end = input_.indexOf('\n')) >= 0) {
        pending_.push_back(QString::fromUtf8(input_.left(end)).trimmed());
        input_.remove(0, end + 1);
      }
    }
    if (!running_) run();
  }

  QCoro::Task<> run() {
    running_ = true;
    while (!pending_.empty()) {
      const QString command = pending_.front();
      pending_.pop_front();
      bool ok = false;
      if (command == QLatin1String("recover")) {
        ok = co_await facade_->recoverStaleState();
      } else if (command == QLatin1String("connect")) {
        ok = co_await facade_->connect(holderNode());
      } else if (command == QLatin1String("disconnect")) {
        ok = co_await facade_->disconnect();
      } else {
        say(QStringLiteral("failed ") + command + QStringLiteral(" unknown command"));
        continue;
      }
      if (ok) {
        say(QStringLiteral("ok ") + command);
      } else {
        say(QStringLiteral("failed ") + command + QLatin1Char(' ') +
            facade_->lastConnectionError().value_or(QStringLiteral("no reason")));
      }
    }
    running_ = false;
    if (ended_) QCoreApplication::exit(0);
  }

  Engine engine_;
  std::unique_ptr<NativeProxyService> facade_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QByteArray input_;
  std::deque<QString> pending_;
  bool running_ = false;
  bool ended_ = false;
};

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 5 && args[1] == QLatin1String("--engine")) {
    EngineSession session(args[2], args[3], args[4].toInt());
    session.listen();
    return app.exec();
  }
  if (args.size() != 5) {
    std::fputs("usage: velloran-core-holder DIR MACOS_DIR HTTP_PORT SOCKS_PORT\n"
               "       velloran-core-holder --engine DIR MACOS_DIR FIRST_PORT\n",
               stderr);
    return 2;
  }
  QTimer::singleShot(0, [&] { hold(args[1], args[2], args[3].toInt(), args[4].toInt()); });
  return app.exec();
}
