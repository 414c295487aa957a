/*
 * Builds a RootShellState whose collaborators are in-process fakes, so a window benchmark can draw
 * the shell without a real back end. The constructor fills a RootShellDeps and moves it into the
 * state; the engine flag and the node count are its inputs. The destructor disposes of the state
 * while the preference store it points to still exists.
 */
#include "quiet_shell.h"

#include "shell_fakes.h"

namespace velloran::bench {

namespace {

class QuietEngine final : public ShellEngine {
 public:
  // The flag is fixed for the engine's life: connect() and disconnect() leave it as it is, so
  // isConnected() keeps giving the constructor's value.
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

QList<ServerNode> loopbackNodes(int count) {
  static const char *const kPlaces[] = {"JP Tokyo", "HK Central", "SG Marina", "US Seattle", "DE Frankfurt"};
  QList<ServerNode> nodes;
  nodes.reserve(count);
  for (int i = 0; i < count; ++i) {
    ServerNode::Fields fields;
    // Places repeat every five nodes and the suffix counts the repeats, so names stay distinct: i
    // = 7 gives "SG Marina 2" on port 20007.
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
  deps.subscriptions = std::make_shared<test::QuietSubscriptions>(true);
  deps.account = std::make_shared<test::QuietAccount>(20.0);
  deps.tray = std::make_shared<test::QuietTray>();
  deps.window = std::make_shared<QuietWindow>();
  // A plain pointer to a member: prefs is declared before state, so it is destroyed after it.
  deps.latency.store = &prefs;
  deps.latency.probe = std::make_shared<test::InstantProbe>();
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
  // The state is a public pointer that a benchmark may have reset already, hence the check.
  if (state) state->dispose();
}

}  // namespace velloran::bench
