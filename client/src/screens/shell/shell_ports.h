#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/remote_config.h"
#include "models/server_node.h"
#include "utils/json.h"

namespace velloran {

class ConnectionWatchdog;

// What the shell shows of the connection, and its tray counterpart.
enum class ShellStatus { disconnected, connecting, connected, disconnecting, error };
enum class ShellTrayState { disconnected, connecting, connected, disconnecting };

ShellTrayState trayStateFor(ShellStatus status);
QString shellStatusName(ShellStatus status);

// The engine facade as the shell drives it.
class ShellEngine {
 public:
  virtual ~ShellEngine() = default;
  virtual QCoro::Task<bool> connect(ServerNode node, QList<ServerNode> failoverNodes) = 0;
  virtual QCoro::Task<bool> disconnect() = 0;
  virtual QCoro::Task<bool> isConnected() = 0;
  virtual std::optional<QString> lastConnectionError() const = 0;
  virtual std::optional<QString> diagnosticLogPath() const = 0;
  virtual int httpPort() const = 0;
  // Status events (true after a connect, false after a failed start or a disconnect). The
  // returned function ends the subscription.
  virtual std::function<void()> subscribe(std::function<void(bool connected)> listener) = 0;
};

// The shell's own subscription service.
class ShellSubscriptions {
 public:
  virtual ~ShellSubscriptions() = default;
  virtual QCoro::Task<bool> hasActiveSubscription() = 0;
  virtual QCoro::Task<QList<ServerNode>> fetchNodes() = 0;
  virtual QCoro::Task<QList<ServerNode>> fetchFreshNodes() = 0;
  virtual QCoro::Task<std::optional<QList<ServerNode>>> refreshIfStale() = 0;
  virtual QCoro::Task<void> clearCachedNodes() = 0;
};

class ShellTray {
 public:
  using Action = std::function<void()>;
  virtual ~ShellTray() = default;
  virtual void bind(Action showWindow, Action connect, Action disconnect, Action openProxySettings) = 0;
  virtual void updateConnectionState(ShellTrayState state) = 0;
  // Sign-out: the shell's actions go away and the tray shows disconnected.
  virtual void unbind() = 0;
};

class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  virtual void setPreventClose(bool prevent) = 0;
  virtual bool isPreventClose() const = 0;
  virtual void show() = 0;
  virtual void focus() = 0;
  virtual void hide() = 0;
  // With close prevention on, a close request of the window goes here instead of closing it.
  // Empty removes the listener.
  virtual void setCloseListener(std::function<void()> listener) { Q_UNUSED(listener); }
};

// Account data, notices and remote configuration the shell keeps fresh.
class ShellAccountData {
 public:
  virtual ~ShellAccountData() = default;
  virtual QCoro::Task<QString> getActiveDomain() = 0;
  virtual QCoro::Task<void> refreshRemoteConfig() = 0;
  virtual std::optional<Announcement> pendingAnnouncement() = 0;
  virtual void dismissAnnouncement(const Announcement &announcement) = 0;
  virtual QCoro::Task<Json> getNotices() = 0;
  virtual QCoro::Task<QString> userEmail() = 0;
  virtual QCoro::Task<void> refreshUserData() = 0;
  virtual QCoro::Task<void> setNoticeAccount(QString email) = 0;
  virtual QCoro::Task<void> syncNoticesFromRemote() = 0;
  virtual QCoro::Task<qint64> noticeWatermark() = 0;
  virtual QCoro::Task<void> markNoticesRead(qint64 highestId) = 0;
  virtual QCoro::Task<double> inviteRatePercent() = 0;
};

// The production account data: the process-wide remote configuration and user data, a notice
// read state of this shell, and a fresh panel client per invite look-up.
std::unique_ptr<ShellAccountData> makeDefaultAccountData();

// A window behind the shell's close and show hooks.
class QWindowShellWindow final : public QObject, public ShellWindow {
 public:
  ~QWindowShellWindow() override;
  void attach(QWindow *window);
  void setPreventClose(bool prevent) override { prevent_ = prevent; }
  bool isPreventClose() const override { return prevent_; }
  void show() override;
  void focus() override;
  void hide() override;
  void setCloseListener(std::function<void()> listener) override { listener_ = std::move(listener); }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  QPointer<QWindow> window_;
  bool prevent_ = false;
  std::function<void()> listener_;
};

}  // namespace velloran
