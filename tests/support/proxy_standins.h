#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "services/connection/macos_system_proxy_service.h"
#include "services/connection/singbox_service.h"
#include "utils/json.h"

class QTcpSocket;

namespace velloran {
class DesktopCoreDiagnostics;
class DesktopProcessRegistry;
}  // namespace velloran

// What the tests of the system-proxy road share: the packaged-app folder with the core
// stand-in, the networksetup stand-in's state file, a local HTTP target and a client through
// the core's HTTP port.
namespace velloran::test {

QString testBundle();  // VELLORAN_TEST_BUNDLE
QString bundleCorePath();

// One proxy kind ("web", "secureWeb", "socks") of a network service in the networksetup
// stand-in's state, and a whole service.
Json proxyKind(bool enabled, const std::string &server, int port);
Json networkService(const std::string &name, bool enabled, Json web, Json secureWeb, Json socks);

bool processRuns(qint64 pid);

// Ports the OS says are free on 127.0.0.1 now.
QList<int> freePorts(int count);
// A start port with the ports after it free at the moment (the OS picks the area); 0 when none.
int freePortRun(int length);

// Answers every request on 127.0.0.1 with "hello from <path>", and "/generate_204" (the
// watchdog's check) with 204.
class LocalHttpServer : public QObject {
 public:
  LocalHttpServer();
  quint16 port() const { return server_.serverPort(); }
  QList<QByteArray> requests;  // each request's head
  QList<QByteArray> paths;

 private:
  QTcpServer server_;
  QHash<QTcpSocket *, QByteArray> buffer_;
};

// One plain-HTTP GET through a local HTTP proxy; the whole answer.
QByteArray getThroughProxy(int proxyPort, quint16 targetPort, const QByteArray &path);

// A fresh temporary folder per test: "support" (the core's documents, its log, the process
// registry and the proxy lease) and "networksetup" (the stand-in's state, which
// VELLORAN_NETWORKSETUP_DIR points at), with the diagnostics log and the registry over it.
class StandInWorkspace {
 public:
  StandInWorkspace();
  ~StandInWorkspace();
  StandInWorkspace(const StandInWorkspace &) = delete;
  StandInWorkspace &operator=(const StandInWorkspace &) = delete;

  // Writes the networksetup state. Returns an error text, empty on success.
  QString setUp(const Json &networkState);

  QString path() const { return dir_.path(); }
  QString filePath(const QString &name) const { return dir_.filePath(name); }
  QString supportDir() const { return dir_.filePath(QStringLiteral("support")); }
  QString leasePath() const { return supportDir() + QStringLiteral("/macos-system-proxy-session.json"); }
  QByteArray readFile(const QString &name) const;
  bool writeFile(const QString &name, const QByteArray &content) const;
  // The networksetup stand-in's state now.
  QByteArray networkState() const { return readFile(QStringLiteral("networksetup/state.json")); }
  // The core stand-in's control file beside its document; replaced whole, so a running core
  // never reads half of it.
  bool setCoreControl(const Json &control) const;

  DesktopCoreDiagnostics &diagnostics() { return *diagnostics_; }
  DesktopProcessRegistry &registry() { return *registry_; }

  // The core controller on the packaged-app folder, with no system core and no rules of the
  // user's (rule mode without a download).
  SingboxService::Options coreOptions();
  MacosSystemProxyService::Options proxyOptions() const;

 private:
  QTemporaryDir dir_;
  std::unique_ptr<DesktopCoreDiagnostics> diagnostics_;
  std::unique_ptr<DesktopProcessRegistry> registry_;
};

}  // namespace velloran::test
