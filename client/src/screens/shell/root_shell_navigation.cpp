// Tabs and the pages the shell hosts: the node picker, the invite overlay, checkout and orders,
// and what a payment or a subscription change refreshes.

#include "screens/shell/root_shell.h"

#include <QDebug>

#include "screens/shell/root_shell_detail.h"
#include "utils/clock.h"
#include "utils/preference_store.h"
#include "widgets/navigator.h"
#include "widgets/qml_url.h"

namespace velloran {

using namespace shell_detail;

// Out-of-range indexes are clamped, so 7 becomes 4 and -2 becomes 0. The shell may be destroyed or
// unmounted during either wait, hence the check of self before members are touched again.
QCoro::Task<> RootShellState::switchTab(int index) {
  QPointer<RootShellState> self(this);
  if (!mounted_) co_return;
  index = std::clamp(index, 0, 4);
  if (index == selectedTab_) co_return;
  // Tab 4 marks the announcements as read before the fade starts, and the generation is raised
  // only afterwards, so whatever follows that counter reacts once the attempt to mark them has
  // finished.
  if (index == 4) {
    co_await markAnnouncementsSeen();
    if (!self || !self->mounted_) co_return;
    ++noticesGeneration_;
  }
  // The view is told twice: first that a switch is running while the old tab is still selected,
  // then, after the gap, that the new tab is in place. visitedTabs_ only gains the index at that
  // second step.
  tabSwitching_ = true;
  notify();
  co_await clock_.sleep(kTabFadeGapMs);
  if (!self || !self->mounted_) co_return;
  selectedTab_ = index;
  tabSwitching_ = false;
  visitedTabs_.insert(index);
  notify();
}

// Marks everything up to the highest notice id as read. A network failure is only logged, so it
// can't keep the caller from opening the tab. The account service is copied to a local because it
// is used again after a wait in which the shell may go away.
QCoro::Task<> RootShellState::markAnnouncementsSeen() {
  QPointer<RootShellState> self(this);
  auto account = deps_.account;
  try {
    const Json notices = co_await account->getNotices();
    co_await account->markNoticesRead(highestNoticeId(notices));
  } catch (...) {
    logLine(QStringLiteral("Mark announcements seen failed: "), errorText(std::current_exception()));
  }
  if (!self || !self->mounted_ || !hasUnreadNotices_) co_return;
  hasUnreadNotices_ = false;
  notify();
}

// Ends the wait of whichever coroutine holds this route. The member is emptied before complete()
// because the resumed coroutine may run at once and look at it or store a new route there; the
// local copy keeps the completion alive meanwhile. A second call finds null and does nothing.
void RootShellState::finishRoute(Route &route) {
  if (!route) return;
  auto done = route;
  route.reset();
  done->complete(std::monostate{});
}

// The picker's route in the shell's own overlay: the view shows pickerSheet and reports the end
// of its exit transition through nodePickerClosed.
class RootShellState::PickerRoute final : public NodePickerRouteHost {
 public:
  // Copies the shell's current pickerRoute_, so the route must be created before this object is.
  // Later changes to the member don't affect what finished() waits for.
  explicit PickerRoute(RootShellState &shell) : shell_(&shell), route_(shell.pickerRoute_) {}
  void show(NodePickerSheet *sheet) override {
    if (!shell_) return;
    shell_->pickerSheet_ = sheet;
    shell_->notify();
  }
  void close() override {
    if (shell_) Q_EMIT shell_->pickerCloseRequested();
  }
  QCoro::Task<> finished() override {
    auto route = route_;
    if (route) co_await *route;
  }

 private:
  QPointer<RootShellState> shell_;
  Route route_;
};

// Opens the picker, waits until its exit transition is over, and only then acts on the choice. The
// callbacks just record what was picked, so no connection starts while the sheet is still on
// screen. The busy_ check keeps it from opening during a connect flow.
QCoro::Task<> RootShellState::showNodePicker() {
  QPointer<RootShellState> self(this);
  if (busy_ || pickerOpen_ || !mounted_) co_return;
  pickerOpen_ = true;
  // Choices left from an earlier opening must go, or closing the sheet without picking would
  // repeat the last one.
  pickerNode_.reset();
  pickerRegion_.reset();
  pickerOpenPlans_ = false;
  pickerRoute_ = std::make_shared<Completion<void>>();
  // Kept here so the picker's latency runs never outlive the service they use.
  const std::shared_ptr<LatencyTestService> latency = latency_;
  NodePickerOptions options;
  options.desktop = true;
  options.anchoredMobile = false;
  options.latencyService = latency.get();
  options.currentNodeName = nodeName_;
  options.activeAutoRegion = autoRegion_;
  options.onNodeSelected = [self](const ServerNode &node) {
    if (self) self->pickerNode_ = node;
  };
  options.onAutoSelected = [self](const QString &region) {
    if (self) self->pickerRegion_ = region;
  };
  // Opening plans isn't a node choice, so this callback asks for the close itself; the tab change
  // waits for the exit like the others.
  options.onOpenPlans = [self] {
    if (!self) return;
    self->pickerOpenPlans_ = true;
    Q_EMIT self->pickerCloseRequested();
  };
  options.source = deps_.pickerSource;
  options.clock = deps_.clock;
  PickerRoute host(*this);
  notify();
  auto shown = NodePickerSheet::withDefaultLatencyService(std::move(options), host);
  co_await std::move(shown);
  if (!self) co_return;
  // The sheet pointer is dropped even when the shell has been unmounted, before the mounted check
  // can return.
  self->pickerSheet_ = nullptr;
  if (!self->mounted_) co_return;
  pickerOpen_ = false;
  notify();
  // At most one action runs: an automatic region wins over a single node, and a node over the
  // plans tab. With none recorded the sheet was simply dismissed.
  if (pickerRegion_) co_await connectAuto(*pickerRegion_);
  else if (pickerNode_) co_await connectNode(*pickerNode_);
  else if (pickerOpenPlans_) co_await switchTab(1);
}

QCoro::Task<> RootShellState::showInvite() {
  QPointer<RootShellState> self(this);
  if (inviteOpen_ || !mounted_) co_return;
  inviteOpen_ = true;
  inviteRoute_ = std::make_shared<Completion<void>>();
  // The local copy keeps the completion alive while this coroutine waits on it, since finishRoute
  // empties the member before completing.
  auto route = inviteRoute_;
  notify();
  co_await *route;
  if (!self || !self->mounted_) co_return;
  inviteOpen_ = false;
  notify();
}

// A null page is ignored, and the page keeps its own plan loader unless one was injected. The
// callback holds a guarded pointer, so a page that outlives the shell subscribes to nothing.
void RootShellState::attachPlansPage(PlansScreenState *page) {
  if (!page) return;
  if (deps_.plans) page->setPlanLoader(deps_.plans);
  QPointer<RootShellState> self(this);
  page->setOnSubscribe([self](Plan plan) {
    if (self) self->openCheckout(std::move(plan));
  });
}

// Runs one checkout from opening to clean-up; checkoutOpen_ stays true throughout, so a second
// subscribe tap is dropped. The three callbacks set here replace those from checkoutDeps, while a
// supplied popRoute is kept.
QCoro::Task<> RootShellState::openCheckout(Plan plan) {
  QPointer<RootShellState> self(this);
  if (checkoutOpen_ || !mounted_) co_return;
  checkoutOpen_ = true;
  checkoutRoute_ = std::make_shared<Completion<void>>();
  auto route = checkoutRoute_;
  OrdersScreenDeps deps = deps_.checkoutDeps ? deps_.checkoutDeps() : OrdersScreenDeps{};
  deps.onPaid = [self]() -> QCoro::Task<> {
    if (self) co_await self->handlePaid();
  };
  deps.onOpenOrders = [self] {
    if (self) self->openOrdersFromCheckout();
  };
  deps.onReturnHome = [self] {
    if (self) self->returnHomeFromCheckout();
  };
  // The page closes its own route, even with another page over it.
  auto routeId = std::make_shared<int>(-1);
  if (!deps.popRoute) {
    deps.popRoute = [routeId](std::optional<bool> result) {
      Navigator::instance().close(*routeId, result ? QVariant(*result) : QVariant());
    };
  }
  QPointer<OrdersScreenState> page = new OrdersScreenState(std::move(plan), std::move(deps), this);
  // The view reports the end of the page's exit transition.
  connect(page, &OrdersScreenState::routeExited, this, &RootShellState::checkoutClosed);
  checkoutPage_ = page;
  page->start();
  notify();
  *routeId = Navigator::instance().open(velloranQmlUrl(QStringLiteral("screens/checkout/OrdersScreen.qml")),
                                        {{QStringLiteral("page"), QVariant::fromValue<QObject *>(page.data())}});
  co_await *route;
  if (!self) co_return;
  // The page is a child of the shell and may already be gone, hence the guarded pointer.
  // deleteLater lets calls still on the stack, such as the page's own signal, return before it is
  // freed.
  if (page) {
    page->dispose();
    page->deleteLater();
  }
  // Raised on each close of a mounted shell, paid or not. Unlike the picker and the invite, the
  // clean-up above also runs after unmounting.
  if (mounted_) ++accountRefreshCounter_;
  checkoutOpen_ = false;
  notify();
}

void RootShellState::openOrdersFromCheckout() {
  if (mounted_) openOrders();
}

void RootShellState::returnHomeFromCheckout() {
  if (mounted_) switchTab(0);
}

// Selects tab 3 first and puts the orders page over it. The route is tested only after the fade,
// with no wait between test and assignment, so two calls that overlap in the fade still open one
// page. A call made while the page is open just changes the tab.
QCoro::Task<> RootShellState::openOrders() {
  QPointer<RootShellState> self(this);
  co_await switchTab(3);
  if (!self || !self->mounted_ || ordersRoute_) co_return;
  ordersRoute_ = std::make_shared<Completion<void>>();
  auto route = ordersRoute_;
  QPointer<NativeOrderManagementScreenState> page = new NativeOrderManagementScreenState(deps_.ordersPanel, this);
  page->setOnPaid([self]() { return paidFromOrders(self); });
  // The view reports the end of the page's exit transition.
  connect(page, &NativeOrderManagementScreenState::closed, this, &RootShellState::ordersClosed);
  ordersPage_ = page;
  notify();
  Navigator::instance().open(velloranQmlUrl(QStringLiteral("screens/orders/NativeOrderManagementScreen.qml")),
                             {{QStringLiteral("screen"), QVariant::fromValue<QObject *>(page.data())}});
  co_await *route;
  if (!self) co_return;
  if (page) {
    page->dispose();
    page->deleteLater();
  }
  if (!mounted_) co_return;
  ++accountRefreshCounter_;
  notify();
}

// Takes the pointer by value because a coroutine's parameters are copied into its frame, whereas a
// lambda's captures live in the lambda and could vanish during a wait.
QCoro::Task<> RootShellState::paidFromOrders(QPointer<RootShellState> shell) {
  if (shell) co_await shell->handlePaid();
}

// Refreshes the account, drops the cached nodes and ends the connection, in that order. Each of
// the first two may fail without stopping the rest. The services are held in locals since they are
// used before the shell is checked again.
QCoro::Task<> RootShellState::refreshAfterSubscriptionChanged() {
  QPointer<RootShellState> self(this);
  auto account = deps_.account;
  auto subs = deps_.subscriptions;
  auto engine = deps_.engine;
  try {
    co_await account->refreshUserData();
  } catch (...) {
    logLine(QStringLiteral("User data refresh after payment failed: "), errorText(std::current_exception()));
  }
  try {
    co_await subs->clearCachedNodes();
  } catch (...) {
    logLine(QStringLiteral("Node cache clear after payment failed: "), errorText(std::current_exception()));
  }
  if (!self || !self->mounted_) co_return;
  // The node list changed under the running connection: end it through the engine, so the
  // shell never shows disconnected over a live core.
  const quint64 v = operation_.next();
  // The watchdog goes first, or it could take the deliberate disconnect for a failure and begin a
  // recovery.
  stopWatchdog();
  failoverNodes_.clear();
  pinWarning_.reset();
  pinnedRecoveryTried_ = false;
  try {
    co_await engine->disconnect();
  } catch (...) {
  }
  if (!self || !self->current(v)) co_return;
  status_ = ShellStatus::disconnected;
  statusMessage_ = ShellTexts::disconnected();
  // A flow made stale above leaves without clearing busy_, so it has to be cleared here.
  busy_ = false;
  clearNodeFields();
  selectHomeDirectly();
  syncTray();
}

QCoro::Task<> RootShellState::handlePaid() {
  QPointer<RootShellState> self(this);
  co_await refreshAfterSubscriptionChanged();
  if (!self || !self->mounted_) co_return;
  ++accountRefreshCounter_;
  // Repeated because the refresh returns early, before selecting home, when a newer operation
  // overtakes its disconnect.
  selectHomeDirectly();
}

}  // namespace velloran
