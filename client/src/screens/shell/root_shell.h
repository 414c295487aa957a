#pragma once

#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "models/plan.h"
#include "screens/checkout/orders_screen_state.h"
#include "screens/node_picker/node_picker_sheet.h"
#include "screens/orders/native_order_management_screen.h"
#include "screens/plans/plans_screen_state.h"
#include "screens/shell/shell_ports.h"
#include "services/connection/connection_watchdog.h"
#include "services/connection/latency_test_service.h"
#include "utils/async.h"

namespace velloran {

class Clock;

// Status lines and recovery messages of the shell.
struct ShellTexts {
  static bool activeChinese();   // the active localisation
  static bool chineseLocale();   // the system locale's language begins with "zh"
  static QString preparing();                        // T1
  static QString tryingNode(const QString &name);    // T2
  static QString reconnecting();                     // T3
  static QString connectedTo(const QString &name);   // T4
  static QString connected();
  static QString disconnecting();                    // T5
  static QString disconnected();                     // T6
  static QString noNodes();                          // T8
  static QString connectFailed();                    // T9
  static QString noSubscription();                   // T10
  static QString pinnedNotResponding();              // T11
  static QString pinnedNotListed();                  // T12
  static QString watchdogRecovered();
  static QString nodesUpdated();
  static QString friendlyConnectionError(std::exception_ptr error);
};

// The highest notice id of a notice list ("id", else "notice_id"; numbers truncated, texts
// parsed after trimming; anything else 0).
qint64 highestNoticeId(const Json &notices);

// Collaborators of one shell. Empty members get the production ones: the process-wide engine
// facade and tray, a subscription service and notice read state of this shell's own.
struct RootShellDeps {
  std::shared_ptr<ShellEngine> engine;
  std::shared_ptr<ShellSubscriptions> subscriptions;
  std::shared_ptr<ShellTray> tray;
  std::shared_ptr<ShellWindow> window;
  std::shared_ptr<ShellAccountData> account;
  LatencyTestService::Options latency;
  using WatchdogFactory = std::function<std::unique_ptr<ConnectionWatchdog>(
      int httpPort, std::function<void()> onHealthy, std::function<QCoro::Task<>()> onRecover)>;
  WatchdogFactory makeWatchdog;  // a real watchdog when empty
  NodePickerSource pickerSource;  // the picker's own subscription service when empty
  std::shared_ptr<PanelApi> ordersPanel;  // the orders page's own when null
  Clock *clock = nullptr;        // Clock::instance() when null
  // What a checkout page uses (its API and account source); the app's own when empty. The shell
  // fills in the page's callbacks.
  std::function<OrdersScreenDeps()> checkoutDeps;
  PlansScreenState::PlanLoader plans;  // the shop's plans; the user-data cache when empty
  bool startOnCreate = false;    // run the start-up steps at once (else start())
};

// The signed-in shell's controller: connection flows, recovery, background refreshes, and
// the state the shell's pages bind to. Its definitions follow that structure: root_shell.cpp
// (state, start-up, QML entry points), root_shell_connect.cpp, root_shell_recovery.cpp and
// root_shell_navigation.cpp (tabs and the hosted pages).
class RootShellState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the shell's host")
  Q_PROPERTY(int status READ statusIndex NOTIFY changed)
  Q_PROPERTY(QString statusName READ statusName NOTIFY changed)
  Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY changed)
  Q_PROPERTY(int selectedTab READ selectedTab NOTIFY changed)
  Q_PROPERTY(bool tabSwitching READ tabSwitching NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool homeBusy READ homeBusy NOTIFY changed)
  Q_PROPERTY(bool isConnected READ isConnected NOTIFY changed)
  Q_PROPERTY(bool initialising READ initialising NOTIFY changed)
  Q_PROPERTY(bool pickerOpen READ pickerOpen NOTIFY changed)
  Q_PROPERTY(bool inviteOpen READ inviteOpen NOTIFY changed)
  Q_PROPERTY(bool checkoutOpen READ checkoutOpen NOTIFY changed)
  Q_PROPERTY(bool ordersOpen READ ordersOpen NOTIFY changed)
  Q_PROPERTY(bool canShowNodePicker READ canShowNodePicker NOTIFY changed)
  Q_PROPERTY(int noticesGeneration READ noticesGeneration NOTIFY changed)
  Q_PROPERTY(int accountRefreshCounter READ accountRefreshCounter NOTIFY changed)
  Q_PROPERTY(bool hasUnreadNotices READ hasUnreadNotices NOTIFY changed)
  Q_PROPERTY(QVariant nodeName READ nodeNameValue NOTIFY changed)
  Q_PROPERTY(QVariant latencyMs READ latencyValue NOTIFY changed)
  Q_PROPERTY(QVariant inviteCashbackRate READ inviteRateValue NOTIFY changed)
  Q_PROPERTY(QVariant autoRegion READ autoRegionValue NOTIFY changed)
  Q_PROPERTY(QVariant connectionWarning READ connectionWarning NOTIFY changed)
  Q_PROPERTY(QVariantMap announcement READ announcementValue NOTIFY changed)
  Q_PROPERTY(QVariantList visitedTabs READ visitedTabList NOTIFY changed)
  Q_PROPERTY(bool homeAnimationsRunning READ homeAnimationsRunning NOTIFY changed)
  Q_PROPERTY(bool profileAnimationsRunning READ profileAnimationsRunning NOTIFY changed)
  Q_PROPERTY(velloran::NodePickerSheet *pickerSheet READ pickerSheet NOTIFY changed)
  Q_PROPERTY(velloran::NativeOrderManagementScreenState *ordersPage READ ordersPage NOTIFY changed)
  Q_PROPERTY(velloran::OrdersScreenState *checkoutPage READ checkoutPage NOTIFY changed)

 public:
  static constexpr qint64 kOriginLimitMs = 8'000;
  static constexpr qint64 kWarmupLimitMs = 8'000;
  static constexpr qint64 kNodesLimitMs = 15'000;
  static constexpr qint64 kConnectLimitMs = 30'000;
  static constexpr qint64 kTabFadeGapMs = 50;

  explicit RootShellState(RootShellDeps deps, QObject *parent = nullptr);
  ~RootShellState() override;

  // initState: status events, window hooks, then the start-up steps (not awaited).
  void start();
  // Sign-out or teardown: every flow goes stale, the watchdog stops, the engine disconnects.
  void dispose();

  // Lifecycle and window hooks.
  void applicationResumed();
  Q_INVOKABLE void windowCloseRequested();

  // Connect flows.
  QCoro::Task<> toggleConnection();
  QCoro::Task<> connectNode(ServerNode node);
  QCoro::Task<> connectAuto(QString region);
  QCoro::Task<> reconnectConnection();
  QCoro::Task<> disconnectConnection();
  QCoro::Task<> connectFromTray();
  QCoro::Task<> disconnectFromTray();
  QCoro::Task<bool> passesHandshake(ServerNode node);

  // Recovery and background refresh.
  QCoro::Task<> recoverConnection(QString message, bool avoidCurrent = false,
                                  std::optional<ServerNode> pinnedReplacement = std::nullopt);
  QCoro::Task<> backgroundRefreshSubscription();
  void clearPinWarning();

  // Start-up and background refreshes.
  QCoro::Task<> initApp();
  QCoro::Task<> warmStartupCaches();
  QCoro::Task<> refreshRemoteConfig();
  QCoro::Task<> refreshNoticeDot();
  QCoro::Task<> refreshInviteRate();
  QCoro::Task<> loadNodeSelection();
  QCoro::Task<> dismissAnnouncement();

  // Navigation and routes.
  QCoro::Task<> switchTab(int index);
  QCoro::Task<> markAnnouncementsSeen();
  QCoro::Task<> showNodePicker();
  QCoro::Task<> showInvite();
  // Buy Now: the checkout page for the plan over the shell (a second request while one is
  // open is ignored); when its route has closed, the profile reloads.
  QCoro::Task<> openCheckout(Plan plan);
  // The plan shop hands its plans here.
  Q_INVOKABLE void attachPlansPage(velloran::PlansScreenState *page);
  // Switches to Profile, then the orders page over the shell (one at a time); a payment
  // confirmed there runs handlePaid; when its route has closed, the profile reloads.
  QCoro::Task<> openOrders();
  QCoro::Task<> handlePaid();
  void openProxySettingsFromTray();
  void showMainWindow();

  // Route ends, reported by the views once a route's exit transition has finished.
  Q_INVOKABLE void nodePickerClosed() { finishRoute(pickerRoute_); }
  Q_INVOKABLE void inviteClosed() { finishRoute(inviteRoute_); }
  Q_INVOKABLE void checkoutClosed() { finishRoute(checkoutRoute_); }
  Q_INVOKABLE void ordersClosed() { finishRoute(ordersRoute_); }
  Q_INVOKABLE void openOrdersFromCheckout();
  Q_INVOKABLE void returnHomeFromCheckout();

  // QML entry points (results are not awaited by the views).
  Q_INVOKABLE void requestToggle();
  Q_INVOKABLE void requestReconnect();
  Q_INVOKABLE void requestTab(int index);
  Q_INVOKABLE void requestNodePicker();
  Q_INVOKABLE void requestInvite();
  Q_INVOKABLE void requestDismissAnnouncement();
  Q_INVOKABLE void requestNoticeRefresh();
  Q_INVOKABLE void requestPaid();
  Q_INVOKABLE void requestMarkAnnouncementsSeen();
  Q_INVOKABLE void requestOpenPlans() { requestTab(1); }
  // The home page's onReconnect: calls done (a JS function) once the reconnect has ended.
  Q_INVOKABLE void reconnectThen(const QJSValue &done);
  // The profile page's onMarkAnnouncementsSeen: calls done once the notices are marked seen.
  Q_INVOKABLE void markAnnouncementsSeenThen(const QJSValue &done);
  // The profile's onPaid (for the orders page it opens): calls done once handlePaid has ended.
  Q_INVOKABLE void paidThen(const QJSValue &done);
  // Lets the shell follow the real window: close requests and show/focus/hide.
  void attachWindow(QWindow *window);

  // Read-outs.
  ShellStatus status() const { return status_; }
  int statusIndex() const { return static_cast<int>(status_); }
  QString statusName() const { return shellStatusName(status_); }
  QString statusMessage() const { return statusMessage_; }
  int selectedTab() const { return selectedTab_; }
  bool tabSwitching() const { return tabSwitching_; }
  bool busy() const { return busy_; }
  bool homeBusy() const;
  bool isConnected() const { return status_ == ShellStatus::connected; }
  bool initialising() const { return initialising_; }
  bool pickerOpen() const { return pickerOpen_; }
  bool inviteOpen() const { return inviteOpen_; }
  bool checkoutOpen() const { return checkoutOpen_; }
  bool ordersOpen() const { return ordersRoute_ != nullptr; }
  bool canShowNodePicker() const { return !busy_ && !pickerOpen_; }
  int noticesGeneration() const { return noticesGeneration_; }
  int accountRefreshCounter() const { return accountRefreshCounter_; }
  bool hasUnreadNotices() const { return hasUnreadNotices_; }
  std::optional<QString> nodeName() const { return nodeName_; }
  std::optional<int> latencyMs() const { return latencyMs_; }
  std::optional<ServerNode> currentNode() const { return currentNode_; }
  QList<ServerNode> failoverNodes() const { return failoverNodes_; }
  std::optional<QString> pinWarning() const { return pinWarning_; }
  bool pinnedRecoveryTried() const { return pinnedRecoveryTried_; }
  std::optional<double> inviteCashbackRate() const { return inviteCashbackRate_; }
  std::optional<QString> autoRegion() const { return autoRegion_; }
  std::optional<Announcement> announcement() const { return announcement_; }
  QSet<int> visitedTabs() const { return visitedTabs_; }
  quint64 operation() const { return operation_.current(); }
  bool watchdogRunning() const { return watchdog_ != nullptr; }
  bool isMounted() const { return mounted_; }
  LatencyTestService &latencyService() { return *latency_; }
  NodePickerSheet *pickerSheet() const { return pickerSheet_; }
  NativeOrderManagementScreenState *ordersPage() const { return ordersPage_; }
  OrdersScreenState *checkoutPage() const { return checkoutPage_; }
  bool homeAnimationsRunning() const { return selectedTab_ == 0 && !pickerOpen_ && !inviteOpen_; }
  bool profileAnimationsRunning() const { return selectedTab_ == 3; }

  QVariant nodeNameValue() const;
  QVariant latencyValue() const;
  QVariant inviteRateValue() const;
  QVariant autoRegionValue() const;
  QVariant connectionWarning() const;
  QVariantMap announcementValue() const;
  QVariantList visitedTabList() const;

 Q_SIGNALS:
  void changed();
  // The picker closed its own route: the overlay plays its exit, then reports nodePickerClosed.
  void pickerCloseRequested();

 private:
  using Route = std::shared_ptr<Completion<void>>;
  class PickerRoute;
  void onApplicationStateChanged(Qt::ApplicationState state);
  static void finishRoute(Route &route);
  static QCoro::Task<> paidFromOrders(QPointer<RootShellState> shell);

  bool alive() const { return mounted_; }
  bool current(quint64 v) const { return mounted_ && operation_.isCurrent(v); }
  void notify() { Q_EMIT changed(); }
  void syncTray();
  void onVpnStatusChanged(bool connected);
  QCoro::Task<> checkInitialStatus();
  QCoro::Task<> syncNoticeReadState();
  QCoro::Task<> connectWithLastNode(quint64 v);
  QCoro::Task<> connectPinned(quint64 v, QList<ServerNode> nodes, QString pinned);
  QCoro::Task<> recoverPinned(QString pinned);
  QCoro::Task<> applyFreshNodes(QList<ServerNode> fresh);
  QCoro::Task<> applyFreshPinned(ServerNode current, QString pinned, QList<ServerNode> fresh);
  QCoro::Task<bool> connectWithin(ServerNode node, QList<ServerNode> group, qint64 limitMs);
  QCoro::Task<> refreshAfterSubscriptionChanged();
  void setNoSubscriptionStatus();
  void showPinWarning(const QString &text);
  void clearNodeFields();
  void setNode(const ServerNode &node);
  QString connectionFailureMessage();
  void startWatchdog();
  // The end of a connect flow that is still current: its failure shown, then not busy.
  void showFlowError(std::exception_ptr error);
  void endFlow();
  void stopWatchdog();
  void selectHomeDirectly();

  RootShellDeps deps_;
  Clock &clock_;
  std::shared_ptr<LatencyTestService> latency_;
  std::function<void()> unsubscribeStatus_;
  bool mounted_ = true;
  bool started_ = false;

  ShellStatus status_ = ShellStatus::disconnected;
  QString statusMessage_;
  int selectedTab_ = 0;
  bool tabSwitching_ = false;
  int accountRefreshCounter_ = 0;
  bool busy_ = false;
  bool pickerOpen_ = false;
  bool inviteOpen_ = false;
  bool checkoutOpen_ = false;
  int noticesGeneration_ = 0;
  std::optional<QString> nodeName_;
  std::optional<int> latencyMs_;
  std::optional<ServerNode> currentNode_;
  OperationCounter operation_;
  bool initialising_ = true;
  bool hasUnreadNotices_ = false;
  std::shared_ptr<Completion<void>> noticeReadSync_;
  std::optional<double> inviteCashbackRate_;
  std::optional<QString> autoRegion_ = QStringLiteral("*");
  QList<ServerNode> failoverNodes_;
  std::optional<QString> pinWarning_;
  bool pinnedRecoveryTried_ = false;
  bool refreshingSubscription_ = false;
  std::optional<Announcement> announcement_;
  std::optional<QString> avoidNodeName_;
  std::unique_ptr<ConnectionWatchdog> watchdog_;
  QSet<int> visitedTabs_{0};
  quint64 tabRequest_ = 0;

  Route pickerRoute_, inviteRoute_, checkoutRoute_, ordersRoute_;
  std::optional<ServerNode> pickerNode_;
  QPointer<NodePickerSheet> pickerSheet_;
  QPointer<NativeOrderManagementScreenState> ordersPage_;
  QPointer<OrdersScreenState> checkoutPage_;
  QMetaObject::Connection appStateConnection_;
  std::optional<QString> pickerRegion_;
  bool pickerOpenPlans_ = false;
};

}  // namespace velloran
