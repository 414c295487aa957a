#include "quiet_shell.h"

#include "services/connection/latency_test_service.h"

namespace velloran::bench {

namespace {

class QuietEngine final : public ShellEngine {
 public:
  explicit QuietEngine(bool connected) : connected_(connected) {}
  QCoro::Task<bool> connect(ServerNode, QList<ServerNode>) override { co_return false; }
  QCoro::Task<bool> disconnect() override { co_return true; }
  QCoro::Task<bool> isConnected() override { co_return connected_; }
  std::optional<QString> lastConnectionError() const override { return std::nullopt; }
  std::optional<QString> diagnosticLogPath() const override { return std::nullopt; }
  int httpPort() const override { return 0; }
  std::function<void()> subscribe(std::function<void(bool)>) override { return [] {}; }

 private:
  bool connected_;
};

class QuietSubscriptions final : public ShellSubscriptions {
 public:
  QCoro::Task<bool> hasActiveSubscription() override { co_return true; }
  QCoro::Task<QList<ServerNode>> fetchNodes() override { co_return {}; }
  QCoro::Task<QList<ServerNode>> fetchFreshNodes() override { co_return {}; }
  QCoro::Task<std::optional<QList<ServerNode>>> refreshIfStale() override { co_return std::nullopt; }
  QCoro::Task<void> clearCachedNodes() override { co_return; }
};

class QuietAccount final : public ShellAccountData {
 public:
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
  QCoro::Task<double> inviteRatePercent() override { co_return 20.0; }
};

class QuietTray final : public ShellTray {
 public:
  void bind(Action, Action, Action, Action) override {}
  void updateConnectionState(ShellTrayState) override {}
  void unbind() override {}
};

class QuietWindow final : public ShellWindow {
 public:
  void setPreventClose(bool prevent) override { prevent_ = prevent; }
  bool isPreventClose() const override { return prevent_; }
  void show() override {}
  void focus() override {}
  void hide() override {}

 private:
  bool prevent_ = false;
};

class InstantProbe final : public LatencyProbe {
 public:
  QCoro::Task<std::optional<int>> tcpConnect(QString, int) override { co_return 40; }
  QCoro::Task<std::optional<int>> quicVersionNegotiation(QString, int) override { co_return 40; }
};

QList<ServerNode> loopbackNodes(int count) {
  static const char *const kPlaces[] = {"JP Tokyo", "HK Central", "SG Marina", "US Seattle", "DE Frankfurt"};
  QList<ServerNode> nodes;
  nodes.reserve(count);
  for (int i = 0; i < count; ++i) {
    ServerNode::Fields fields;
    fields.name = QStringLiteral("%1 %2").arg(QLatin1String(kPlaces[i % 5])).arg(i / 5 + 1);
    fields.server = QStringLiteral("127.0.0.1");
    fields.port = 20000 + i;
    fields.type = QStringLiteral("trojan");
    nodes << ServerNode(std::move(fields));
  }
  return nodes;
}

}  // namespace

QuietShell::QuietShell(int nodes, bool connected) {
  RootShellDeps deps;
  deps.engine = std::make_shared<QuietEngine>(connected);
  deps.subscriptions = std::make_shared<QuietSubscriptions>();
  deps.account = std::make_shared<QuietAccount>();
  deps.tray = std::make_shared<QuietTray>();
  deps.window = std::make_shared<QuietWindow>();
  deps.latency.store = &prefs;
  deps.latency.probe = std::make_shared<InstantProbe>();
  const QList<ServerNode> list = loopbackNodes(nodes);
  deps.pickerSource.hasActiveSubscription = [](bool) -> QCoro::Task<bool> { co_return true; };
  deps.pickerSource.fetchNodes = [list](bool) -> QCoro::Task<QList<ServerNode>> { co_return list; };
  // No watchdog: it would probe the network.
  deps.makeWatchdog = [](int, std::function<void()>, std::function<QCoro::Task<>()>) {
    return std::unique_ptr<ConnectionWatchdog>();
  };
  state = std::make_unique<RootShellState>(std::move(deps));
}

QuietShell::~QuietShell() {
  if (state) state->dispose();
}

}  // namespace velloran::bench
