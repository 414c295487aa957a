#pragma once

#include "screens/shell/root_shell.h"
#include "services/connection/latency_test_service.h"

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

}  // namespace velloran::test
