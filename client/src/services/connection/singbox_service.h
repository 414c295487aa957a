#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/server_node.h"
#include "services/connection/privileged_tun_core.h"
#include "services/connection/singbox_config_assembly.h"
#include "utils/json.h"

class QProcess;

namespace velloran {

class DesktopCoreDiagnostics;
class DesktopProcessRegistry;

// Where development builds find a core: "assets/bin/macos/<arch>/sing-box" below the current
// directory, for the architecture of this machine.
struct NativeCorePaths {
  // Runs `uname -m` (synchronously) and maps its answer; nullopt when it names no known
  // architecture or fails.
  static std::optional<QString> _macosAssetArch();
  // "arm64"/"aarch64" → "arm64", "x86_64"/"amd64" → "x64"; anything else or a non-zero status → nullopt.
  static std::optional<QString> assetArchFromUname(int exitStatus, const QString &output);
  // Relative to the current directory; empty without an architecture.
  static QStringList macosDevCoreCandidates(const std::optional<QString> &arch);
};

struct SingboxConnectOptions {
  bool tun = false;
  std::vector<ServerNode> failoverNodes;
  int httpPort = 0;
  bool global = false;
  int socksPort = 0;
};

struct SingboxServiceOptions {
  DesktopCoreDiagnostics *diagnostics = nullptr;  // default: the process-wide log
  DesktopProcessRegistry *registry = nullptr;     // default: the process-wide registry
  // The privileged-service client; without one a TUN connect fails.
  std::shared_ptr<PrivilegedTunCore> tunService;
  QString configDirectory;      // default: the application-support directory
  QString executableDirectory;  // default: the folder of the running executable
  QString currentDirectory;     // default: the process's current directory
  std::function<std::optional<QString>()> assetArch;  // default: NativeCorePaths::_macosAssetArch
  QString systemCorePath;                             // default: "/usr/local/bin/sing-box" under the system root
  std::function<QCoro::Task<CustomRules>()> loadCustomRules;  // default: SingboxConfigAssembly::_loadCustomRules
  qint64 checkTimeoutMs = 8000;
  qint64 startupSettleMs = 800;
  qint64 exitCodeWaitMs = 100;
  qint64 stopTimeoutMs = 2000;
  qint64 quitStopTimeoutMs = 4000;
};

// Runs the proxy core for one connection: builds and checks its document, then starts the core
// as the client's own child (system-proxy mode) or through the privileged service (TUN mode),
// and stops it again. Operations answer a success flag and never raise; the reason of a failure
// is the diagnostics log's last error.
class SingboxService {
 public:
  using Options = SingboxServiceOptions;

  static inline const QString kConfigFileName = QStringLiteral("singbox-config.json");
  // Looked for in this order; the test stops at the first one missing.
  static inline const QStringList kRuleSetFiles = {
      QStringLiteral("geoip-cn.srs"), QStringLiteral("geosite-cn.srs"), QStringLiteral("geosite-cn-cdn.srs"),
      QStringLiteral("geosite-private.srs"), QStringLiteral("geosite-foreign.srs")};

  explicit SingboxService(Options options = {});
  ~SingboxService();
  SingboxService(const SingboxService &) = delete;
  SingboxService &operator=(const SingboxService &) = delete;

  static SingboxService &instance();
  static void setInstance(SingboxService *service);  // nullptr restores the default

  // Binds the privileged-service client for TUN mode.
  void setTunService(std::shared_ptr<PrivilegedTunCore> tunService);
  DesktopCoreDiagnostics &diagnostics() const { return *diagnostics_; }

  QCoro::Task<bool> connect(ServerNode node, SingboxConnectOptions options);
  QCoro::Task<bool> disconnect();
  QCoro::Task<bool> disconnectForQuit();
  QCoro::Task<bool> recoverStaleMacosState();

  bool privilegedTunActive() const { return privilegedTunActive_; }
  // The process id of the own child, while there is one (also after it ended on its own).
  std::optional<qint64> childPid() const;
  QString configPath() const;

  QCoro::Task<QString> _writeConfig(Json document);
  QCoro::Task<std::optional<QString>> _getSingboxPath();
  QCoro::Task<QString> _getSingboxWorkingDirectory(QString executablePath);
  QCoro::Task<bool> _checkConfig(QString executablePath, QString configPath, QString workingDirectory);
  QCoro::Task<> _fail(QString message);

 private:
  struct Child;

  QCoro::Task<bool> connectSteps(ServerNode node, SingboxConnectOptions options);
  QCoro::Task<bool> startChild(QString executablePath, QString configPath, QString workingDirectory);
  QCoro::Task<bool> stopAll(qint64 childTimeoutMs, qint64 tunTimeoutMs, bool logFailures);
  QCoro::Task<bool> _stopDirectProcess(std::shared_ptr<Child> child, qint64 timeoutMs);
  QCoro::Task<std::optional<int>> _settledExitCode(std::shared_ptr<Child> child);
  QCoro::Task<> onChildExited(std::shared_ptr<Child> child, int code);
  QString currentDirectory() const;

  Options options_;
  DesktopCoreDiagnostics *diagnostics_;
  DesktopProcessRegistry *registry_;
  std::shared_ptr<Child> child_;
  bool privilegedTunActive_ = false;
  // Receiver of the exit watchers; destroyed first, so no watcher runs into a service that is gone.
  std::unique_ptr<QObject> watchContext_;
};

}  // namespace velloran
