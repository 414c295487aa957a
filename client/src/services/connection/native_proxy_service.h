#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "models/server_node.h"
#include "utils/async.h"

namespace velloran {

class Clock;
class DesktopCoreDiagnostics;
class MacosSystemProxyService;
class PreferenceStore;
class SingboxService;

enum class ProxyRoutingMode { rule, global };

// What one connect asks of the core.
struct CoreConnectRequest {
  bool tun = false;
  std::vector<ServerNode> failoverNodes;
  int httpPort = 0;
  bool global = false;
  int socksPort = 0;
};

// The core controller as the facade uses it. Operations answer a success flag and leave the
// reason of a failure in the diagnostics log.
class CoreControl {
 public:
  virtual ~CoreControl() = default;
  virtual QCoro::Task<bool> connect(ServerNode node, CoreConnectRequest request) = 0;
  virtual QCoro::Task<bool> disconnect() = 0;
  virtual QCoro::Task<bool> disconnectForQuit() = 0;
  virtual QCoro::Task<bool> recoverStaleMacosState() = 0;
};

// The system-proxy manager as the facade uses it; lastError is its user-facing text.
class SystemProxyControl {
 public:
  virtual ~SystemProxyControl() = default;
  virtual QCoro::Task<bool> enable(int httpPort, int socksPort) = 0;
  virtual QCoro::Task<bool> restore() = 0;
  virtual QCoro::Task<bool> recoverLegacyFromDiagnostics(QString diagnosticsText) = 0;
  virtual std::optional<QString> lastError() const = 0;
};

// The core controller behind CoreControl; without a service, the process-wide one.
std::shared_ptr<CoreControl> makeSingboxCoreControl(SingboxService *service = nullptr);

// The real manager behind SystemProxyControl.
class MacosSystemProxyControl final : public SystemProxyControl {
 public:
  explicit MacosSystemProxyControl(std::shared_ptr<MacosSystemProxyService> service);
  QCoro::Task<bool> enable(int httpPort, int socksPort) override;
  QCoro::Task<bool> restore() override;
  QCoro::Task<bool> recoverLegacyFromDiagnostics(QString diagnosticsText) override;
  std::optional<QString> lastError() const override;

 private:
  std::shared_ptr<MacosSystemProxyService> service_;
};

struct NativeProxyServiceOptions {
  std::shared_ptr<CoreControl> core;               // required; instance() gives the process-wide controller
  std::shared_ptr<SystemProxyControl> systemProxy;  // default: a MacosSystemProxyService with its defaults
  DesktopCoreDiagnostics *diagnostics = nullptr;    // default: the process-wide diagnostics log
  PreferenceStore *preferences = nullptr;           // default: the process-wide store
  Clock *clock = nullptr;                           // default: Clock::instance()
  int firstSocksPort = 10808;
  qint64 quitProxyRestoreTimeoutMs = 8000;
  qint64 quitCoreStopTimeoutMs = 4500;
};

// The engine's one connection object: it picks the local ports, runs the core and points the
// system proxy at it, undoes both, remembers the TUN and routing choices for the next connect,
// publishes the connected state and keeps one user-facing error text. connect, disconnect and
// disconnectForQuit never raise; they answer a success flag and leave the reason in
// lastConnectionError().
//
// Connects and disconnects are ordered by operation number: a disconnect (or a newer connect)
// overtakes a connect still running, which then stops what it started, never switches the
// system proxy on and answers false. A newer connect waits until the overtaken one is done.
class NativeProxyService : public QObject {
  Q_OBJECT

 public:
  using Options = NativeProxyServiceOptions;

  static inline const QString kTunModeKey = QStringLiteral("tun_mode_enabled");

  static inline const QString kCleanupFailedText = QStringLiteral("现有连接未能安全清理，请重试断开。");
  static inline const QString kProxyEnableFailedText = QStringLiteral("系统代理启用失败，请改用 TUN 模式或查看诊断日志。");
  static inline const QString kCoreStartFailedText = QStringLiteral("sing-box 内核启动失败，请查看诊断日志。");
  static inline const QString kProxyRestoreFailedText = QStringLiteral("macOS 系统代理恢复失败。");
  static inline const QString kCoreStopFailedText = QStringLiteral("sing-box 内核未能停止。");
  static inline const QString kQuitCleanupFailedPrefix = QStringLiteral("退出清理失败：");
  static inline const QString kStaleCoreFailedText = QStringLiteral("启动时未能停止上一次 Velloran macOS 网络核心。");
  static inline const QString kStaleProxyFailedText = QStringLiteral("启动时未能恢复上一次 macOS 系统代理状态。");

  explicit NativeProxyService(Options options = {}, QObject *parent = nullptr);
  ~NativeProxyService() override;

  // The process-wide instance, built on first use with the default collaborators.
  static NativeProxyService &instance();
  static void setInstance(NativeProxyService *service);  // nullptr restores the default

  QCoro::Task<bool> connect(ServerNode node, std::vector<ServerNode> failoverNodes = {});
  QCoro::Task<bool> disconnect();
  // System proxy restored within 8 s, then the core stopped within 4.5 s.
  QCoro::Task<bool> disconnectForQuit();
  // Start-up clean-up of what an earlier run left: the proxy lease, then a proxy still pointing
  // at the last session's ports, then a leftover core. Errors of the collaborators propagate.
  QCoro::Task<bool> recoverStaleState();

  void loadTunState();
  // Stored under tun_mode_enabled when it changes; takes effect at the next connect.
  void setTunEnabled(bool enabled);
  void setRoutingMode(ProxyRoutingMode mode);
  bool tunEnabled() const { return tunEnabled_; }
  ProxyRoutingMode routingMode() const { return routingMode_; }

  bool isConnected() const { return connected_; }
  int socksPort() const { return socksPort_; }
  int httpPort() const { return httpPort_; }

  // The facade's own text, else the diagnostics log's compact last error.
  std::optional<QString> lastConnectionError() const;
  std::optional<QString> diagnosticLogPath() const;

  // The first port from start up (below 65535) that can be bound on 127.0.0.1; start itself
  // when none can.
  static int _findAvailablePort(int start);

 Q_SIGNALS:
  // true after a successful connect; false after every successful disconnect and a failed core start.
  void statusChanged(bool connected);

 private:
  QCoro::Task<bool> connectSteps(quint64 ticket, ServerNode node, std::vector<ServerNode> failoverNodes,
                                 std::shared_ptr<Completion<void>> previous);
  QCoro::Task<bool> disconnectSteps();
  QCoro::Task<bool> disconnectForQuitSteps();
  // A connect that lost its turn stops what it may have started; the system proxy only if it
  // had switched it on.
  QCoro::Task<void> undoOvertaken(bool proxyEnabled);
  QCoro::Task<bool> restoreProxy();
  void publish(bool connected);
  QString proxyRestoreError() const;
  Clock &clock() const;

  Options options_;
  DesktopCoreDiagnostics *diagnostics_;
  PreferenceStore *preferences_;
  bool connected_ = false;
  std::optional<QString> connectionError_;
  int socksPort_ = 10808;
  int httpPort_ = 10809;
  ProxyRoutingMode routingMode_ = ProxyRoutingMode::rule;
  bool tunEnabled_ = false;
  OperationCounter operations_;
  std::shared_ptr<Completion<void>> lastConnect_;
};

}  // namespace velloran
