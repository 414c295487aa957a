#pragma once

#include "screens/shell/root_shell.h"
#include "services/connection/latency_test_service.h"
#include "utils/preference_store.h"

namespace velloran::test {

// The signed-in shell's collaborators that keep to themselves: nothing leaves the process.

// A subscription that is active (or not) and lists no nodes.
class QuietSubscriptions final : public ShellSubscriptions {
 public:
  explicit QuietSubscriptions(bool active = false) : active(active) {}
  bool active;
  QCoro::Task<bool> hasActiveSubscription() override { co_return active; }
  QCoro::Task<QList<ServerNode>> fetchNodes() override { co_return {}; }
  QCoro::Task<QList<ServerNode>> fetchFreshNodes() override { co_return {}; }
  QCoro::Task<std::optional<QList<ServerNode>>> refreshIfStale() override { co_return std::nullopt; }
  QCoro::Task<void> clearCachedNodes() override { co_return; }
};

// An account without notices, announcements or e-mail; invites pay `inviteRate` percent.
class QuietAccount final : public ShellAccountData {
 public:
  explicit QuietAccount(double inviteRate = 0.0) : inviteRate(inviteRate) {}
  double inviteRate;
  QCoro::Task<QString> getActiveDomain() override { co_return QString(); }
  QCoro::Task<void> refreshRemoteConfig() override { co_return; }
  std::optional<Announcement> pendingAnnouncement() override { return std::nullopt; }
  void dismissAnnouncement(const Announcement &) override {}
  QCoro::Task<Json> getNotices() override { co_return Json::array(); }
  QCoro::Task<QString> userEmail() override { co_return QString(); }
  QCoro::Task<void> refreshUserData() override { co_return; }
  QCoro::Task<void> setNoticeAccount(QString) override { co_return; }
  QCoro::Task<void> syncNoticesFromRemote() override { co_return; }
  QCoro::Task<qint64> noticeWatermark() override { co_return 0; }
  QCoro::Task<void> markNoticesRead(qint64) override { co_return; }
  QCoro::Task<double> inviteRatePercent() override { co_return inviteRate; }
};

class QuietTray final : public ShellTray {
 public:
  void bind(Action, Action, Action, Action) override {}
  void updateConnectionState(ShellTrayState) override {}
  void unbind() override {}
};

// Every node answers in 40 ms.
class InstantProbe final : public LatencyProbe {
 public:
  QCoro::Task<std::optional<int>> tcpConnect(QString, int) override { co_return 40; }
  QCoro::Task<std::optional<int>> quicVersionNegotiation(QString, int) override { co_return 40; }
};

// An engine that connects at once and records to which node; it is never connected before.
class IdleEngine final : public ShellEngine {
 public:
  QStringList connected;
  QCoro::Task<bool> connect(ServerNode node, QList<ServerNode>) override {
    connected << node.name();
    co_return true;
  }
  QCoro::Task<bool> disconnect() override { co_return true; }
  QCoro::Task<bool> isConnected() override { co_return false; }
  std::optional<QString> lastConnectionError() const override { return std::nullopt; }
  std::optional<QString> diagnosticLogPath() const override { return std::nullopt; }
  int httpPort() const override { return 0; }
  std::function<void()> subscribe(std::function<void(bool)>) override { return [] {}; }
};

// Hands a shell state to a scene (a context property: `RootShell { shell: host.shell }`).
class ShellHost : public QObject {
  Q_OBJECT
  Q_PROPERTY(velloran::RootShellState *shell MEMBER shell CONSTANT)
 public:
  velloran::RootShellState *shell = nullptr;
};

// A shell with quiet collaborators: nothing connects for real, nothing is subscribed.
inline RootShellDeps quietDeps(MemoryPreferenceStore &prefs) {
  RootShellDeps deps;
  deps.latency.store = &prefs;
  deps.latency.probe = std::make_shared<InstantProbe>();
  deps.engine = std::make_shared<IdleEngine>();
  deps.subscriptions = std::make_shared<QuietSubscriptions>();
  deps.account = std::make_shared<QuietAccount>();
  deps.tray = std::make_shared<QuietTray>();
  deps.plans = [](bool) -> QCoro::Task<Json> { co_return Json::array(); };
  return deps;
}

}  // namespace velloran::test
