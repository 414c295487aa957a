#include <QQmlContext>
#include <QtTest>

#include "coro_test.h"
#include "l10n/localization_scope.h"
#include "screens/shell/root_shell.h"
#include "theme/theme_controller.h"
#include "theme/ui_environment.h"
#include "ui_test.h"

using namespace velloran;
using namespace velloran::test;

namespace {
class IdleEngine final : public ShellEngine {
 public:
  QCoro::Task<bool> connect(ServerNode, QList<ServerNode>) override { co_return true; }
  QCoro::Task<bool> disconnect() override { co_return true; }
  QCoro::Task<bool> isConnected() override { co_return false; }
  std::optional<QString> lastConnectionError() const override { return std::nullopt; }
  std::optional<QString> diagnosticLogPath() const override { return std::nullopt; }
  int httpPort() const override { return 0; }
  std::function<void()> subscribe(std::function<void(bool)>) override { return [] {}; }
};
class NoSubscriptions final : public ShellSubscriptions {
 public:
  QCoro::Task<bool> hasActiveSubscription() override { co_return false; }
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
  QCoro::Task<double> inviteRatePercent() override { co_return 0.0; }
};

class QuietTray final : public ShellTray {
 public:
  void bind(Action, Action, Action, Action) override {}
  void updateConnectionState(ShellTrayState) override {}
  void unbind() override {}
};

const QByteArray kScene = R"(
import QtQuick
import Velloran
RootShell {
    shell: host.shell
}
)";
}  // namespace

class ShellHost : public QObject {
  Q_OBJECT
  Q_PROPERTY(velloran::RootShellState *shell MEMBER shell CONSTANT)
 public:
  velloran::RootShellState *shell = nullptr;
};

class TestRootShellView : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    UiEnvironment::instance().reset();
    UiEnvironment::instance().setReduceMotion(true);
    ThemeController::instance().setMode("dark");
    ThemeController::instance().finishCrossFade();
    LocalizationScope::instance().setLocale("en");
  }

  void loadsWithFiveSlotsBuiltOnFirstVisit() {
    RootShellDeps deps;
    deps.engine = std::make_shared<IdleEngine>();
    deps.subscriptions = std::make_shared<NoSubscriptions>();
    deps.account = std::make_shared<QuietAccount>();
    deps.tray = std::make_shared<QuietTray>();
    RootShellState state(std::move(deps));
    ShellHost host;
    host.shell = &state;
    QmlScene scene;
    scene.engine().rootContext()->setContextProperty("host", &host);
    QVERIFY2(scene.load(kScene), qPrintable(scene.errors()));
    QVERIFY(scene.find("root-shell-loader")->property("visible").toBool());
    state.start();
    QVERIFY(spinUntil([&] { return !state.initialising(); }));
    QVERIFY(scene.find("root-shell-scaffold")->property("visible").toBool());
    for (int i = 0; i < 5; ++i) QVERIFY(scene.find("root-shell-slot-" + QString::number(i)));
    QVERIFY(scene.find("root-shell-page-0"));
    QVERIFY(!scene.find("root-shell-page-1"));  // built only once visited
    state.requestTab(1);
    QVERIFY(spinUntil([&] { return scene.find("root-shell-page-1") != nullptr; }));
    QVERIFY(!scene.find("root-shell-slot-0")->property("visible").toBool());
    QVERIFY(scene.find("root-shell-page-0"));  // kept while hidden
    QVERIFY(!scene.find("root-shell-slot-0")->property("animationsRunning").toBool());
    state.requestTab(4);
    QVERIFY(spinUntil([&] { return scene.find("desktop-notices-1") != nullptr; }));
    state.requestTab(0);
    QVERIFY(spinUntil([&] { return state.selectedTab() == 0; }));
    state.requestTab(4);
    QVERIFY(spinUntil([&] { return scene.find("desktop-notices-2") != nullptr; }));
    QVERIFY(!scene.find("desktop-notices-1"));
    // The picker overlay opens over the page and reports its close after the fade.
    state.requestTab(0);
    QVERIFY(spinUntil([&] { return state.selectedTab() == 0; }));
    state.requestNodePicker();
    QVERIFY(state.pickerOpen());
    QVERIFY(spinUntil([&] { return scene.find("root-shell-picker") != nullptr; }));
    clickAt(scene.window(), QPointF(260, 300));  // the barrier beside the card
    QVERIFY(spinUntil([&] { return !state.pickerOpen(); }));
    QVERIFY(scene.find("root-shell-slot-0")->property("animationsRunning").toBool());
    state.dispose();
    QVERIFY2(scene.warnings().isEmpty(), qPrintable(scene.warnings().join('\n')));
  }
};

QTEST_MAIN(TestRootShellView)
#include "test_root_shell_view.moc"
