#pragma once

#include <QString>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "services/connection/privileged_tun_core.h"
#include "utils/json.h"

namespace velloran {

class Clock;
class DesktopCoreDiagnostics;
class DesktopProcessRegistry;

// The values the client shares with the root service. They are written here as literals; the
// system root in front of the absolute ones comes from the same build setting as the service's.
struct MacosPrivilegedServiceConstants {
  static inline const QString kSocketPath =
      QStringLiteral("/Library/Application Support/app.velloran.client/service/velloran-service.sock");
  static inline const QString kCoreLogPath = QStringLiteral("/Library/Logs/app.velloran.client/singbox-output.log");
  static constexpr int kProtocolVersion = 8;
  static inline const QString kBuildMarker = QStringLiteral("macos-helper-v8-on-demand-socket");
};

enum class _ServicePingState { ready, outdated, unavailable };

enum class _TunStartFailureReason { tunPermission, coreExited, bootstrapDnsFailure, healthTimeout };
QString tunStartFailureReasonName(_TunStartFailureReason reason);

struct _TunReadinessResult {
  bool ready = false;
  _TunStartFailureReason reason = _TunStartFailureReason::healthTimeout;
  std::optional<QString> logTail;

  static _TunReadinessResult readyWith(std::optional<QString> tail) {
    return {true, _TunStartFailureReason::healthTimeout, std::move(tail)};
  }
  static _TunReadinessResult failure(_TunStartFailureReason reason, std::optional<QString> tail) {
    return {false, reason, std::move(tail)};
  }
};

// A request that could not be sent or answered.
class PrivilegedServiceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MacosPrivilegedTunTiming {
  qint64 connectTimeoutMs = 2000;
  qint64 replyTimeoutMs = 6000;
  qint64 pingTimeoutMs = 800;
  qint64 logsTailTimeoutMs = 2000;
  qint64 gidTimeoutMs = 2000;
  qint64 installTimeoutMs = 90000;
  qint64 installReadyPollMs = 250;
  qint64 installReadyWindowMs = 8000;
  qint64 readinessDeadlineMs = 6000;
  qint64 readinessGraceMs = 1200;
  qint64 readinessPollMs = 250;
  qint64 stopPollMs = 100;
  qint64 defaultStopTimeoutMs = 2000;
  qint64 recoveryStopTimeoutMs = 3000;
};

struct MacosPrivilegedTunOptions {
  DesktopCoreDiagnostics *diagnostics = nullptr;  // default: the process-wide log
  DesktopProcessRegistry *registry = nullptr;     // default: the process-wide registry
  Clock *clock = nullptr;                         // default: the process-wide clock
  QString socketPath;           // default: the service socket under the system root
  QString coreLogPath;          // default: the core log under the system root
  QString executableDirectory;  // default: the folder of the running executable
  QString currentDirectory;     // default: the process's current directory
  QString stagingParent;        // default: "/tmp" under the system root
  QString osascriptProgram;     // default: "/usr/bin/osascript" under the system root
  QString idProgram;            // default: "/usr/bin/id" under the system root
  MacosPrivilegedTunTiming timing;
};

// The client's side of the root service that runs the core in TUN mode: checks the installed
// service, installs it through the administrator dialog when it is missing or outdated, starts
// the core through it, watches it until TUN is ready, and stops it. One request per connection;
// everything is written to the diagnostics log.
class MacosPrivilegedTunService final : public PrivilegedTunCore {
 public:
  using Options = MacosPrivilegedTunOptions;

  static inline const QString kStagingPrefix = QStringLiteral("velloran-service-install-");
  static inline const QString kAdminPrompt = QStringLiteral("安装 Velloran 服务需要管理员权限");
  static constexpr int kFallbackGid = 20;
  static constexpr int kLogsTailLines = 80;

  explicit MacosPrivilegedTunService(Options options = {});

  QCoro::Task<bool> start(PrivilegedTunStartRequest request) override;
  QCoro::Task<bool> stop(qint64 timeoutMs) override;
  // With the configured default limit (2 s unless the timing says otherwise).
  QCoro::Task<bool> stop();
  QCoro::Task<std::optional<Json>> status();
  QCoro::Task<bool> stopIfRunning() override;

  // One request on its own connection. `limitMs` bounds the whole exchange; without it the
  // connect may take 2 s and the reply 6 s. Raises PrivilegedServiceError.
  QCoro::Task<Json> _send(Json request, std::optional<qint64> limitMs = std::nullopt);
  QCoro::Task<_ServicePingState> _tryPing();
  QCoro::Task<bool> _ensureServiceAvailable();
  QCoro::Task<bool> _installService();
  std::optional<QString> _installerPath() const;
  QCoro::Task<std::optional<QString>> _stageInstallerBundle(QString installerPath);
  void _deleteStagedInstaller(const QString &stagedInstallerPath) const;
  QCoro::Task<int> _currentGid();
  QCoro::Task<_TunReadinessResult> _waitForTunReady(std::optional<qint64> expectedPid);
  QCoro::Task<std::optional<QString>> _logsTail();

  static std::optional<_TunStartFailureReason> _startupFailureReason(const QString &logText,
                                                                     bool includeBootstrapDns = false);
  // The part of a core log tail written after the last session header of the service.
  static QString _currentSessionText(const QString &tail);
  static QString _singleQuoteForShell(const QString &text);
  static QString _appleScriptString(const QString &text);
  // The shell command and the script that run the staged installer as root.
  static QString installerShellCommand(int gid, std::optional<qint64> uid, const QString &stagedInstallerPath);
  static QString installerAppleScript(const QString &shellCommand);

  static bool _ok(const Json &reply);
  static QString _message(const Json &reply, const QString &fallback);
  static std::optional<qint64> _intValue(const Json &value);

  const Options &options() const { return options_; }

 private:
  Clock &clock() const;
  QString normalised(const QString &path) const;

  Options options_;
  DesktopCoreDiagnostics *diagnostics_;
  DesktopProcessRegistry *registry_;
};

}  // namespace velloran
