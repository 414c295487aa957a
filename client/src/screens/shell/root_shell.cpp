/*
 * Supplies the shell's status texts and runs the main window's state from start-up to sign-out.
 * start() subscribes to the engine and launches initApp(), which binds the tray, reads the
 * engine's present status, waits a limited time for the active domain and then starts several
 * background refreshes. Later engine events arrive in onVpnStatusChanged(), which keeps the
 * status, its message and the tray in step. Coroutines hold a QPointer and test it together with
 * mounted_ after waiting, because dispose() or destruction can come while they are suspended. The
 * request functions at the end are the QML side's way into these operations.
 */
#include "screens/shell/root_shell.h"

#include <QDebug>
#include <QGuiApplication>
#include <QLocale>
#include <cmath>

#include "l10n/localization_scope.h"
#include "screens/shell/root_shell_detail.h"
#include "screens/shell/shell_adapters.h"
#include "services/connection/connection_planners.h"
#include "utils/clock.h"
#include "utils/preference_store.h"

namespace velloran {

using namespace shell_detail;

// ---- texts ----

bool ShellTexts::activeChinese() { return LocalizationScope::instance().chinese(); }
// Asks Qt's default locale, where activeChinese() asks LocalizationScope, so the two can disagree
// once the app's language differs from the locale's.
bool ShellTexts::chineseLocale() {
  return QLocale::languageToCode(QLocale().language()).toLower().startsWith(QLatin1String("zh"));
}
QString ShellTexts::preparing() { return pick("Loading config...", "正在加载配置..."); }
// For a node named A1 the English text is "Connecting... A1...".
QString ShellTexts::tryingNode(const QString &name) {
  return pick("Connecting...", "连接中...") + QLatin1Char(' ') + name + QStringLiteral("...");
}
QString ShellTexts::reconnecting() { return pick("Connecting...", "连接中..."); }
QString ShellTexts::connectedTo(const QString &name) { return connected() + QLatin1Char(' ') + name; }
QString ShellTexts::connected() { return pick("Connected", "已连接"); }
QString ShellTexts::disconnecting() { return pick("Disconnecting...", "正在断开..."); }
QString ShellTexts::disconnected() { return pick("Disconnected", "未连接"); }
QString ShellTexts::noNodes() { return pick("No nodes", "暂无节点"); }
QString ShellTexts::connectFailed() { return pick("Connection Failed", "连接失败"); }
QString ShellTexts::noSubscription() {
  return byLocale("No active subscription. Please buy a plan first.", "当前无订阅，请先购买套餐");
}
QString ShellTexts::pinnedNotResponding() {
  return pick("The line you picked is not responding. Pick another or switch to Auto.",
              "你选的线路没有响应。可以换一条，或改用「自动」。");
}
QString ShellTexts::pinnedNotListed() {
  return pick("The line you picked is no longer listed. Pick another or switch to Auto.",
              "你选的线路已不在列表里，请重新选择或改用「自动」。");
}
QString ShellTexts::watchdogRecovered() {
  return byLocale("The node stopped responding; switched automatically", "当前节点无响应，已自动切换");
}
QString ShellTexts::nodesUpdated() {
  return byLocale("Nodes were updated; reconnected automatically", "节点信息已更新，已自动重新连接");
}
// Rethrows the stored exception so that the catch clauses can sort it by type. A null pointer, a
// logic_error with a blank message and exceptions of other types all end at the general text on
// the last line.
QString ShellTexts::friendlyConnectionError(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const TimeoutError &) {
    return pick("Fetch nodes timeout", "拉取节点超时");
  } catch (const std::logic_error &e) {
    // The bad-state kind (a subscription without usable nodes and the like) carries its text.
    const auto message = QString::fromUtf8(e.what()).trimmed();
    if (!message.isEmpty()) return message;
  } catch (...) {
  }
  return pick("Request failed. Check your connection and try again.", "请求失败，请检查网络后重试。");
}

// Returns the largest usable notice id, and 0 for an empty list or a value that is not an array.
// Ids may come as integers, fractional numbers (12.9 counts as 12) or decimal strings (" 42 "
// counts as 42); an unusable one counts as 0, so it cannot raise the result.
qint64 highestNoticeId(const Json &notices) {
  qint64 highest = 0;
  if (!notices.is_array()) return 0;
  for (const auto &notice : notices) {
    if (!notice.is_object()) continue;
    const Json *value = nullptr;
    // notice_id is consulted only when id is missing or null. An id of "abc" is still the one
    // used, and gives 0.
    if (notice.contains("id") && !notice["id"].is_null()) value = &notice["id"];
    else if (notice.contains("notice_id")) value = &notice["notice_id"];
    qint64 id = 0;
    if (value) {
      if (value->is_number_integer()) id = value->get<qint64>();
      else if (value->is_number_float()) {
        const double d = value->get<double>();
        id = std::isfinite(d) ? static_cast<qint64>(std::trunc(d)) : 0;
      } else if (value->is_string()) {
        bool ok = false;
        const qint64 parsed = QString::fromStdString(value->get<std::string>()).trimmed().toLongLong(&ok, 10);
        id = ok ? parsed : 0;
      }
    }
    highest = std::max(highest, id);
  }
  return highest;
}

ShellTrayState trayStateFor(ShellStatus status) {
  switch (status) {
    case ShellStatus::connecting: return ShellTrayState::connecting;
    case ShellStatus::connected: return ShellTrayState::connected;
    case ShellStatus::disconnecting: return ShellTrayState::disconnecting;
    // An error is shown in the tray as disconnected; the window alone tells the two apart through
    // shellStatusName() and the message.
    case ShellStatus::disconnected:
    case ShellStatus::error: break;
  }
  return ShellTrayState::disconnected;
}

QString shellStatusName(ShellStatus status) {
  switch (status) {
    case ShellStatus::disconnected: return QStringLiteral("disconnected");
    case ShellStatus::connecting: return QStringLiteral("connecting");
    case ShellStatus::connected: return QStringLiteral("connected");
    case ShellStatus::disconnecting: return QStringLiteral("disconnecting");
    case ShellStatus::error: return QStringLiteral("error");
  }
  return {};
}

// ---- state object ----

RootShellState::RootShellState(RootShellDeps deps, QObject *parent)
    : QObject(parent),
      deps_(std::move(deps)),
      clock_(deps_.clock ? *deps_.clock : Clock::instance()),
      latency_(std::make_shared<LatencyTestService>(deps_.latency)) {
  // Dependencies left empty get their real implementations here. start() uses the engine and the
  // window without checking them, so it has to come after these lines.
  if (!deps_.engine) deps_.engine = makeNativeProxyEngine();
  if (!deps_.subscriptions) deps_.subscriptions = makeShellSubscriptions();
  if (!deps_.tray) deps_.tray = makeProcessTray();
  if (!deps_.account) deps_.account = makeDefaultAccountData();
  if (!deps_.window) deps_.window = std::make_shared<QWindowShellWindow>();
  if (deps_.startOnCreate) start();
}

RootShellState::~RootShellState() {
  // dispose() clears mounted_, so an earlier explicit call is not repeated here.
  if (mounted_) dispose();
}

void RootShellState::start() {
  if (started_) return;
  started_ = true;
  QPointer<RootShellState> self(this);
  // Subscribed before initApp() runs, so that an engine change during the initial status check is
  // not missed. The weak pointer covers a call that arrives after this object has gone.
  unsubscribeStatus_ = deps_.engine->subscribe([self](bool connected) {
    if (self) self->onVpnStatusChanged(connected);
  });
  initApp();  // not awaited
  // The cast gives null when the application object is not a GUI one, and resume events are then
  // not listened for.
  if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
    appStateConnection_ = QObject::connect(app, &QGuiApplication::applicationStateChanged, this,
                                           &RootShellState::onApplicationStateChanged);
  }
  deps_.window->setCloseListener([self] {
    if (self) self->windowCloseRequested();
  });
  // With this set, a close request reaches windowCloseRequested() and hides the window, leaving
  // the shell running.
  deps_.window->setPreventClose(true);
}

void RootShellState::onApplicationStateChanged(Qt::ApplicationState state) {
  if (state == Qt::ApplicationActive) applicationResumed();
}

void RootShellState::attachWindow(QWindow *window) {
  // Only the QWindow-backed implementation takes a window; with another one supplied in the
  // dependencies this call has no effect.
  if (auto *own = dynamic_cast<QWindowShellWindow *>(deps_.window.get())) own->attach(window);
}

void RootShellState::dispose() {
  if (!mounted_) return;
  // Invalidated before the rest is taken down, so that a connection operation still suspended no
  // longer counts as the current one.
  operation_.invalidate();
  stopWatchdog();
  QObject::disconnect(appStateConnection_);
  if (unsubscribeStatus_) unsubscribeStatus_();
  unsubscribeStatus_ = {};
  if (deps_.window) deps_.window->setCloseListener({});
  // Must be false before the routes below are finished: the flows waiting on them resume and look
  // at mounted_ to decide whether to go on.
  mounted_ = false;
  // An open picker goes with the shell; its flow sees the shell unmounted and ends.
  if (pickerSheet_) pickerSheet_->markClosed();
  finishRoute(pickerRoute_);
  // So does the orders page: whatever it still runs changes nothing from here on.
  if (ordersPage_) ordersPage_->dispose();
  finishRoute(ordersRoute_);
  // So is an open checkout: its page stops, its payment poll ends at the next step.
  if (checkoutPage_) checkoutPage_->dispose();
  finishRoute(checkoutRoute_);
  if (deps_.tray) deps_.tray->unbind();
  // Signing out always leaves the engine disconnected; the result is not waited for.
  auto engine = deps_.engine;
  // The engine is a parameter and not a capture because parameters are copied into the coroutine
  // frame, while this temporary closure dies at the end of the statement. The shared pointer keeps
  // the engine alive until the disconnect ends, even after the shell is gone.
  [](std::shared_ptr<ShellEngine> engine) -> QCoro::Task<> {
    try {
      co_await engine->disconnect();
    } catch (...) {
    }
  }(engine);
}

void RootShellState::windowCloseRequested() {
  if (deps_.window->isPreventClose()) deps_.window->hide();
}

void RootShellState::showMainWindow() {
  deps_.window->show();
  deps_.window->focus();
}

void RootShellState::selectHomeDirectly() {
  selectedTab_ = 0;
  visitedTabs_.insert(0);
  notify();
}

void RootShellState::openProxySettingsFromTray() {
  showMainWindow();
  // The window comes forward in either case, but the tab is changed only while the shell is
  // mounted.
  if (mounted_) selectHomeDirectly();
}

bool RootShellState::homeBusy() const {
  return busy_ || status_ == ShellStatus::connecting || status_ == ShellStatus::disconnecting;
}

void RootShellState::syncTray() {
  if (deps_.tray) deps_.tray->updateConnectionState(trayStateFor(status_));
}

// Takes the engine's word for being connected whatever the status was, but accepts a disconnect
// only while connected or disconnecting. A false that arrives during connecting changes nothing
// here, so the running attempt settles its own outcome. The tray is updated even when the status
// stays the same.
void RootShellState::onVpnStatusChanged(bool connected) {
  if (!mounted_) return;
  if (connected) {
    if (status_ != ShellStatus::connected) {
      status_ = ShellStatus::connected;
      statusMessage_ = ShellTexts::connected();
      notify();
    }
    syncTray();
    return;
  }
  if (status_ == ShellStatus::connected || status_ == ShellStatus::disconnecting) {
    const bool wasConnected = status_ == ShellStatus::connected;
    stopWatchdog();
    // Only a connection that dropped by itself becomes an error, and only if the engine left a
    // message. If a disconnect was under way, the same message is ignored and the status becomes
    // disconnected.
    if (wasConnected && !trimmed(deps_.engine->lastConnectionError()).isEmpty()) {
      status_ = ShellStatus::error;
      statusMessage_ = connectionFailureMessage();
    } else {
      status_ = ShellStatus::disconnected;
      statusMessage_ = ShellTexts::disconnected();
    }
    clearNodeFields();
    notify();
  }
  syncTray();
}

QCoro::Task<> RootShellState::initApp() {
  QPointer<RootShellState> self(this);
  auto account = deps_.account;
  try {
    if (deps_.tray) {
      deps_.tray->bind([self] { if (self) self->showMainWindow(); },
                       [self] { if (self) self->connectFromTray(); },
                       [self] { if (self) self->disconnectFromTray(); },
                       [self] { if (self) self->openProxySettingsFromTray(); });
      syncTray();
    }
    co_await checkInitialStatus();
    if (!self) co_return;
    // The domain itself is not used here; the wait gives it a chance to be found before the
    // refreshes below, and the limit keeps a slow lookup from holding up start-up.
    co_await withTimeout(account->getActiveDomain(), kOriginLimitMs, clock_);
  } catch (...) {
    logLine(QStringLiteral("Initialization failed: "), errorText(std::current_exception()));
  }
  if (!self || !self->mounted_) co_return;
  // Reached after a failure or timeout as well, so a failed step above does not leave the shell
  // initialising.
  initialising_ = false;
  notify();
  // None of these is awaited, so a slow one does not delay the others.
  warmStartupCaches();
  refreshRemoteConfig();
  refreshNoticeDot();
  refreshInviteRate();
  loadNodeSelection();
}

QCoro::Task<> RootShellState::checkInitialStatus() {
  QPointer<RootShellState> self(this);
  auto engine = deps_.engine;
  const bool connected = co_await engine->isConnected();
  if (!self || !self->mounted_) co_return;
  const auto error = trimmed(engine->lastConnectionError());
  if (connected) {
    status_ = ShellStatus::connected;
    // The engine may already be connected when the shell starts, and the name then comes from the
    // saved preference. A missing or blank one leaves nodeName_ empty.
    const auto last = PreferenceStore::instance().getString(planner_keys::kLastNodeName);
    nodeName_ = last && !last->trimmed().isEmpty() ? std::optional<QString>(last->trimmed()) : std::nullopt;
    statusMessage_ = ShellTexts::connected();
  } else if (!error.isEmpty()) {
    status_ = ShellStatus::error;
    nodeName_.reset();
    statusMessage_ = error;
  } else {
    status_ = ShellStatus::disconnected;
    nodeName_.reset();
    statusMessage_ = ShellTexts::disconnected();
  }
  // A latency measured earlier says nothing about the status just read, so it is dropped in all
  // three cases.
  latencyMs_.reset();
  notify();
  syncTray();
}

QCoro::Task<> RootShellState::warmStartupCaches() {
  QPointer<RootShellState> self(this);
  auto account = deps_.account;
  auto subs = deps_.subscriptions;
  try {
    // Both fetches are started before either is awaited, so they run side by side within one time
    // limit.
    auto notices = share<Json>(account->getNotices());
    auto nodes = share<QList<ServerNode>>(subs->fetchNodes());
    // Waits for both results even if the first fails, then rethrows one failure: that of a when
    // both failed, otherwise whichever there was.
    auto both = [](std::shared_ptr<Completion<Json>> a,
                   std::shared_ptr<Completion<QList<ServerNode>>> b) -> QCoro::Task<> {
      std::exception_ptr first;
      try { co_await *a; } catch (...) { first = std::current_exception(); }
      try { co_await *b; } catch (...) { if (!first) first = std::current_exception(); }
      if (first) std::rethrow_exception(first);
    };
    co_await withTimeout(both(notices, nodes), kWarmupLimitMs, clock_);
  } catch (...) {
    logLine(QStringLiteral("Startup cache warmup failed: "), errorText(std::current_exception()));
  }
  if (!self) co_return;
  // Runs after a failed or timed-out warmup too, because the catch above only logs.
  backgroundRefreshSubscription();
}

QCoro::Task<> RootShellState::refreshRemoteConfig() {
  QPointer<RootShellState> self(this);
  auto account = deps_.account;
  try {
    co_await account->refreshRemoteConfig();
  } catch (...) {
    logLine(QStringLiteral("Remote config refresh failed: "), errorText(std::current_exception()));
  }
  // Read after a failed refresh as well, so an announcement the account already holds can still
  // appear. An empty result clears the one on display.
  const auto pending = account->pendingAnnouncement();
  if (!self || !self->mounted_) co_return;
  announcement_ = pending;
  notify();
}

QCoro::Task<> RootShellState::dismissAnnouncement() {
  if (!announcement_) co_return;
  // Copied before the reset, since the account still needs to know which announcement was
  // dismissed.
  const auto shown = *announcement_;
  announcement_.reset();
  notify();
  deps_.account->dismissAnnouncement(shown);
}

QCoro::Task<> RootShellState::syncNoticeReadState() {
  auto account = deps_.account;
  try {
    const auto email = co_await account->userEmail();
    co_await account->setNoticeAccount(email);
  } catch (...) {
    logLine(QStringLiteral("Notice read-state account lookup failed: "), errorText(std::current_exception()));
  }
  // Runs even when the account lookup failed. Its own exception is not caught here but passes to
  // the awaiting refreshNoticeDot().
  co_await account->syncNoticesFromRemote();
}

QCoro::Task<> RootShellState::refreshNoticeDot() {
  QPointer<RootShellState> self(this);
  auto account = deps_.account;
  try {
    // The first call starts the sync and later calls wait on the same stored completion, so it
    // runs once for this object however often the dot is refreshed.
    if (!noticeReadSync_) noticeReadSync_ = share<void>(syncNoticeReadState());
    // The local copy keeps the completion alive while this coroutine is suspended, even if the
    // shell is destroyed.
    auto sync = noticeReadSync_;
    co_await *sync;
    auto notices = share<Json>(account->getNotices());
    auto watermark = share<qint64>(account->noticeWatermark());
    const Json list = co_await *notices;
    const qint64 seen = co_await *watermark;
    const qint64 highest = highestNoticeId(list);
    if (!self || !self->mounted_) co_return;
    // The dot shows when something lies above the watermark: seen 7 and highest 9 turn it on, 9
    // and 9 turn it off. A failure before this line leaves the dot as it was.
    hasUnreadNotices_ = seen < highest;
    notify();
  } catch (...) {
    logLine(QStringLiteral("Notice dot refresh failed: "), errorText(std::current_exception()));
  }
}

QCoro::Task<> RootShellState::refreshInviteRate() {
  QPointer<RootShellState> self(this);
  auto account = deps_.account;
  try {
    const double rate = co_await account->inviteRatePercent();
    if (!self || !self->mounted_) co_return;
    // Set only on success, so a failed refresh keeps the previous rate.
    inviteCashbackRate_ = rate;
    notify();
  } catch (...) {
    logLine(QStringLiteral("Invite rate refresh failed: "), errorText(std::current_exception()));
  }
}

QCoro::Task<> RootShellState::loadNodeSelection() {
  const auto region = NodeSelectionPreference::autoRegion();
  if (!mounted_) co_return;
  autoRegion_ = region;
  notify();
}

// ---- QML entry points ----

void RootShellState::requestToggle() { toggleConnection(); }
// The returned task is dropped; QCoro lets it run on without an awaiter. A page that has to know
// when the step ended uses the variants taking a callback.
void RootShellState::requestReconnect() { reconnectConnection(); }
void RootShellState::requestTab(int index) { switchTab(index); }
void RootShellState::requestNodePicker() { showNodePicker(); }

namespace {
// A step a page awaits through a JS callback: done is called once the step has ended. The page
// that asked may be gone with its engine; only a live callable is called.
void runThen(QPointer<RootShellState> self, std::function<QCoro::Task<>(RootShellState &)> step, QJSValue done) {
  // As in dispose(), everything is passed as parameters so that the coroutine frame owns it after
  // runThen() returns.
  [](QPointer<RootShellState> self, std::function<QCoro::Task<>(RootShellState &)> step,
     QJSValue done) -> QCoro::Task<> {
    if (self) {
      auto running = step(*self);
      co_await std::move(running);
    }
    // Tested again because the shell may have gone while the step ran; the callback is then not
    // called.
    if (self && done.isCallable()) done.call();
  }(std::move(self), std::move(step), std::move(done));
}
}  // namespace

void RootShellState::reconnectThen(const QJSValue &done) {
  runThen(this, [](RootShellState &shell) { return shell.reconnectConnection(); }, done);
}
void RootShellState::markAnnouncementsSeenThen(const QJSValue &done) {
  runThen(this, [](RootShellState &shell) { return shell.markAnnouncementsSeen(); }, done);
}
void RootShellState::paidThen(const QJSValue &done) {
  runThen(this, [](RootShellState &shell) { return shell.handlePaid(); }, done);
}
void RootShellState::requestInvite() { showInvite(); }
void RootShellState::requestDismissAnnouncement() { dismissAnnouncement(); }
void RootShellState::requestNoticeRefresh() { refreshNoticeDot(); }
void RootShellState::requestPaid() { handlePaid(); }
void RootShellState::requestMarkAnnouncementsSeen() { markAnnouncementsSeen(); }

// An empty optional becomes an invalid QVariant, undefined in QML, so a missing value stays
// distinct from an empty name or a latency of 0.
QVariant RootShellState::nodeNameValue() const { return nodeName_ ? QVariant(*nodeName_) : QVariant(); }
QVariant RootShellState::latencyValue() const { return latencyMs_ ? QVariant(*latencyMs_) : QVariant(); }
QVariant RootShellState::inviteRateValue() const {
  return inviteCashbackRate_ ? QVariant(*inviteCashbackRate_) : QVariant();
}
QVariant RootShellState::autoRegionValue() const { return autoRegion_ ? QVariant(*autoRegion_) : QVariant(); }
QVariant RootShellState::connectionWarning() const {
  // The stored warning is hidden rather than erased outside the connected status, so it can show
  // again on the next connection if it is still set.
  return status_ == ShellStatus::connected && pinWarning_ ? QVariant(*pinWarning_) : QVariant();
}
QVariantMap RootShellState::announcementValue() const {
  // Without an announcement the map is empty. With one, a missing title or content becomes an
  // empty string, while a missing id stays undefined.
  if (!announcement_) return {};
  QVariantMap map;
  map.insert(QStringLiteral("enabled"), announcement_->enabled);
  map.insert(QStringLiteral("id"), announcement_->id ? QVariant(*announcement_->id) : QVariant());
  map.insert(QStringLiteral("fingerprint"), announcement_->fingerprint());
  map.insert(QStringLiteral("title"), announcement_->title.value_or(QString()));
  map.insert(QStringLiteral("content"), announcement_->content.value_or(QString()));
  map.insert(QStringLiteral("type"), announcement_->type);
  return map;
}
QVariantList RootShellState::visitedTabList() const {
  QVariantList list;
  // Lists the visited tabs in ascending order; an index outside 0 to 4 would be left out.
  for (int i = 0; i < 5; ++i)
    if (visitedTabs_.contains(i)) list << i;
  return list;
}

}  // namespace velloran
