// velloran-core-holder DIR MACOS_DIR HTTP_PORT SOCKS_PORT
//
// Connects the core controller with its files in DIR (core from the bundle folder MACOS_DIR's
// "../Resources"), points the system proxy at the two ports, prints "READY <core pid>" and then
// holds the connection until it is killed. On failure it prints "FAILED <reason>" and exits 1.
#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>

#include <qcoro/qcorotask.h>

#include "services/connection/desktop_core_diagnostics.h"
#include "services/connection/desktop_process_registry.h"
#include "services/connection/macos_system_proxy_service.h"
#include "services/connection/singbox_service.h"

using namespace velloran;

namespace {

void say(const QString &line) {
  std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
  std::fflush(stdout);
}

QCoro::Task<> hold(QString dir, QString macosDir, int httpPort, int socksPort) {
  static DesktopCoreDiagnostics diagnostics(dir);
  static DesktopProcessRegistry registry(QDir(dir).filePath(QStringLiteral("velloran-desktop-processes.json")));
  SingboxService::Options options;
  options.diagnostics = &diagnostics;
  options.registry = &registry;
  options.configDirectory = dir;
  options.executableDirectory = macosDir;
  options.currentDirectory = dir;
  options.systemCorePath = QDir(dir).filePath(QStringLiteral("no-system-core"));
  options.assetArch = [] { return std::optional<QString>(); };
  options.loadCustomRules = []() -> QCoro::Task<CustomRules> { co_return CustomRules{}; };
  static SingboxService core(options);
  MacosSystemProxyService::Options proxyOptions;
  proxyOptions.leasePath = QDir(dir).filePath(QStringLiteral("macos-system-proxy-session.json"));
  proxyOptions.commandTimeoutMs = 5000;
  static MacosSystemProxyService proxy(proxyOptions);

  SingboxConnectOptions connect;
  connect.httpPort = httpPort;
  connect.socksPort = socksPort;
  const ServerNode node({.name = QStringLiteral("Holder"),
                         .server = QStringLiteral("127.0.0.1"),
                         .port = 443,
                         .type = QStringLiteral("vless"),
                         .credential = QStringLiteral("0c8f2b52-5b6f-4a0e-9d1e-1f6a0d1c2b3a")});
  const bool connected = co_await core.connect(node, connect);
  if (!connected) {
    say(QStringLiteral("FAILED ") + diagnostics.lastError().value_or(QStringLiteral("connect")));
    QCoreApplication::exit(1);
    co_return;
  }
  const bool enabled = co_await proxy.enable(httpPort, socksPort);
  if (!enabled) {
    say(QStringLiteral("FAILED ") + proxy.lastError().value_or(QStringLiteral("enable")));
    QCoreApplication::exit(1);
    co_return;
  }
  say(QStringLiteral("READY %1").arg(core.childPid().value_or(0)));
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 5) {
    std::fputs("usage: velloran-core-holder DIR MACOS_DIR HTTP_PORT SOCKS_PORT\n", stderr);
    return 2;
  }
  QTimer::singleShot(0, [&] { hold(args[1], args[2], args[3].toInt(), args[4].toInt()); });
  return app.exec();
}
