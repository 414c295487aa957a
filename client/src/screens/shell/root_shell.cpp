#include "screens/shell/root_shell.h"

#include <QDebug>
#include <QGuiApplication>
#include <QLocale>
#include <cmath>

#include "l10n/localization_scope.h"
#include "screens/shell/shell_adapters.h"
#include "services/connection_planners.h"
#include "utils/clock.h"
#include "utils/preference_store.h"

namespace velloran {

namespace {
void logLine(const QString &prefix, const QString &detail) {
  qDebug().noquote() << QStringLiteral("[RootShell] ") + prefix + detail;
}
QString errorText(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return QStringLiteral("unknown error");
}
QString trimmed(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }
QString pick(const char *english, const char *chinese) {
  return ShellTexts::activeChinese() ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}
QString byLocale(const char *english, const char *chinese) {
  return ShellTexts::chineseLocale() ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}
QSet<QString> endpointKeys(const QList<ServerNode> &nodes) {
  QSet<QString> keys;
  for (const auto &n : nodes) keys.insert(SubscriptionDiff::endpointKey(n));
  return keys;
}
// Same size and every current key present.
bool sameEndpoints(const QList<ServerNode> &current, const QList<ServerNode> &fresh) {
  if (current.size() != fresh.size()) return false;
  const auto freshKeys = endpointKeys(fresh);
  for (const auto &n : current)
    if (!freshKeys.contains(SubscriptionDiff::endpointKey(n))) return false;
  return true;
}
}  // namespace

// ---- texts ----

bool ShellTexts::activeChinese() { return LocalizationScope::instance().chinese(); }
bool ShellTexts::chineseLocale() {
  return QLocale::languageToCode(QLocale().language()).toLower().startsWith(QLatin1String("zh"));
}
QString ShellTexts::preparing() { return pick("Loading config...", "正在加载配置..."); }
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

qint64 highestNoticeId(const Json &notices) {
  qint64 highest = 0;
  if (!notices.is_array()) return 0;
  for (const auto &notice : notices) {
    if (!notice.is_object()) continue;
    const Json *value = nullptr;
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
  if (!deps_.engine) deps_.engine = makeNativeProxyEngine();
  if (!deps_.subscriptions) deps_.subscriptions = makeShellSubscriptions();
  if (!deps_.tray) deps_.tray = makeProcessTray();
  if (!deps_.account) deps_.account = makeDefaultAccountData();
  if (!deps_.window) deps_.window = std::make_shared<QWindowShellWindow>();
  if (deps_.startOnCreate) start();
}

RootShellState::~RootShellState() {
  if (mounted_) dispose();
}

void RootShellState::start() {
  if (started_) return;
  started_ = true;
  QPointer<RootShellState> self(this);
  unsubscribeStatus_ = deps_.engine->subscribe([self](bool connected) {
    if (self) self->onVpnStatusChanged(connected);
  });
  initApp();  // not awaited
  if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
    appStateConnection_ = QObject::connect(app, &QGuiApplication::applicationStateChanged, this,
                                           &RootShellState::onApplicationStateChanged);
  }
  deps_.window->setCloseListener([self] {
    if (self) self->windowCloseRequested();
  });
  deps_.window->setPreventClose(true);
}

void RootShellState::onApplicationStateChanged(Qt::ApplicationState state) {
  if (state == Qt::ApplicationActive) applicationResumed();
}

void RootShellState::attachWindow(QWindow *window) {
  if (auto *own = dynamic_cast<QWindowShellWindow *>(deps_.window.get())) own->attach(window);
}

void RootShellState::dispose() {
  if (!mounted_) return;
  operation_.invalidate();
  stopWatchdog();
  QObject::disconnect(appStateConnection_);
  if (unsubscribeStatus_) unsubscribeStatus_();
  unsubscribeStatus_ = {};
  if (deps_.window) deps_.window->setCloseListener({});
  mounted_ = false;
  // An open picker goes with the shell; its flow sees the shell unmounted and ends.
  if (pickerSheet_) pickerSheet_->markClosed();
  finishRoute(pickerRoute_);
  if (deps_.tray) deps_.tray->unbind();
  // Signing out always leaves the engine disconnected; the result is not waited for.
  auto engine = deps_.engine;
  [](std::shared_ptr<ShellEngine> engine) -> QCoro::Task<> {
    try {
      co_await engine->disconnect();
    } catch (...) {
    }
  }(engine);
}

void RootShellState::applicationResumed() {
  if (!mounted_) return;
  backgroundRefreshSubscription();
  refreshRemoteConfig();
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
  if (mounted_) selectHomeDirectly();
}

bool RootShellState::homeBusy() const {
  return busy_ || status_ == ShellStatus::connecting || status_ == ShellStatus::disconnecting;
}

void RootShellState::syncTray() {
  if (deps_.tray) deps_.tray->updateConnectionState(trayStateFor(status_));
}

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
    co_await withTimeout(account->getActiveDomain(), kOriginLimitMs, clock_);
  } catch (...) {
    logLine(QStringLiteral("Initialization failed: "), errorText(std::current_exception()));
  }
  if (!self || !self->mounted_) co_return;
  initialising_ = false;
  notify();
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
  latencyMs_.reset();
  notify();
  syncTray();
}

QCoro::Task<> RootShellState::warmStartupCaches() {
  QPointer<RootShellState> self(this);
  auto account = deps_.account;
  auto subs = deps_.subscriptions;
  try {
    auto notices = share<Json>(account->getNotices());
    auto nodes = share<QList<ServerNode>>(subs->fetchNodes());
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
  const auto pending = account->pendingAnnouncement();
  if (!self || !self->mounted_) co_return;
  announcement_ = pending;
  notify();
}

QCoro::Task<> RootShellState::dismissAnnouncement() {
  if (!announcement_) co_return;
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
  co_await account->syncNoticesFromRemote();
}

QCoro::Task<> RootShellState::refreshNoticeDot() {
  QPointer<RootShellState> self(this);
  auto account = deps_.account;
  try {
    if (!noticeReadSync_) noticeReadSync_ = share<void>(syncNoticeReadState());
    auto sync = noticeReadSync_;
    co_await *sync;
    auto notices = share<Json>(account->getNotices());
    auto watermark = share<qint64>(account->noticeWatermark());
    const Json list = co_await *notices;
    const qint64 seen = co_await *watermark;
    const qint64 highest = highestNoticeId(list);
    if (!self || !self->mounted_) co_return;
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

// ---- connect flows ----

void RootShellState::clearNodeFields() {
  nodeName_.reset();
  latencyMs_.reset();
  currentNode_.reset();
}

void RootShellState::setNode(const ServerNode &node) {
  currentNode_ = node;
  nodeName_ = node.name();
  latencyMs_ = latency_->latencyFor(node);
}

void RootShellState::setNoSubscriptionStatus() {
  if (!mounted_) return;
  status_ = ShellStatus::error;
  statusMessage_ = ShellTexts::noSubscription();
  notify();
}

QString RootShellState::connectionFailureMessage() {
  const auto error = trimmed(deps_.engine->lastConnectionError());
  if (!error.isEmpty()) logLine(QStringLiteral("Connection failed: "), error);
  const auto path = trimmed(deps_.engine->diagnosticLogPath());
  if (!path.isEmpty()) logLine(QStringLiteral("Connection diagnostics: "), path);
  return ShellTexts::connectFailed();
}

void RootShellState::startWatchdog() {
  stopWatchdog();
  QPointer<RootShellState> self(this);
  auto onHealthy = [self] {
    if (self) self->clearPinWarning();
  };
  auto onRecover = [self]() -> QCoro::Task<> {
    if (!self) co_return;
    co_await self->recoverConnection(ShellTexts::watchdogRecovered(), true);
  };
  const int port = deps_.engine->httpPort();
  watchdog_ = deps_.makeWatchdog ? deps_.makeWatchdog(port, onHealthy, onRecover)
                                 : std::make_unique<ConnectionWatchdog>(port, onHealthy, onRecover);
  if (watchdog_) watchdog_->start();
}

void RootShellState::stopWatchdog() {
  if (watchdog_) watchdog_->stop();
  watchdog_.reset();
}

QCoro::Task<bool> RootShellState::connectWithin(ServerNode node, QList<ServerNode> group, qint64 limitMs) {
  auto engine = deps_.engine;
  try {
    co_return co_await withTimeout(engine->connect(node, group), limitMs, clock_);
  } catch (const TimeoutError &) {
    co_return false;  // the engine's call runs on; only the wait ends
  }
}

QCoro::Task<bool> RootShellState::passesHandshake(ServerNode node) {
  auto latency = latency_;
  const auto result = co_await latency->testLatency(node);
  if (!result) co_return LatencyTestService::usesUdpTransport(node);
  node.setLatency(result);
  co_return true;
}

QCoro::Task<> RootShellState::toggleConnection() {
  QPointer<RootShellState> self(this);
  if (status_ == ShellStatus::connected || status_ == ShellStatus::connecting) {
    co_await disconnectConnection();
    co_return;
  }
  if (busy_ || status_ == ShellStatus::disconnecting || !mounted_) co_return;
  const quint64 v = operation_.next();
  busy_ = true;
  status_ = ShellStatus::connecting;
  statusMessage_ = ShellTexts::preparing();
  notify();
  syncTray();
  auto subs = deps_.subscriptions;
  try {
    const bool active = co_await subs->hasActiveSubscription();
    if (!self || !self->current(v)) co_return;
    if (!active) {
      setNoSubscriptionStatus();
      syncTray();
      co_await switchTab(1);
    } else {
      co_await connectWithLastNode(v);
    }
  } catch (...) {
    if (self && self->current(v)) showFlowError(std::current_exception());
  }
  if (self && self->current(v)) endFlow();
}

void RootShellState::showFlowError(std::exception_ptr error) {
  status_ = ShellStatus::error;
  statusMessage_ = ShellTexts::friendlyConnectionError(error);
  clearNodeFields();
}

void RootShellState::endFlow() {
  busy_ = false;
  notify();
  syncTray();
}

QCoro::Task<> RootShellState::connectWithLastNode(quint64 v) {
  QPointer<RootShellState> self(this);
  if (!current(v)) co_return;
  auto engine = deps_.engine;
  auto subs = deps_.subscriptions;
  auto latency = latency_;
  auto staleDisconnect = [engine]() -> QCoro::Task<> {
    try {
      co_await engine->disconnect();
    } catch (...) {
    }
  };
  pinWarning_.reset();
  pinnedRecoveryTried_ = false;
  status_ = ShellStatus::connecting;
  statusMessage_ = ShellTexts::preparing();
  notify();
  syncTray();
  try {
    const bool active = co_await subs->hasActiveSubscription();
    if (!self || !self->current(v)) co_return;
    if (!active) {
      setNoSubscriptionStatus();
      syncTray();
      co_return;
    }
    auto nodes = co_await withTimeout(subs->fetchNodes(), kNodesLimitMs, clock_);
    if (!self || !self->current(v)) co_return;
    if (nodes.isEmpty()) {
      status_ = ShellStatus::error;
      clearNodeFields();
      statusMessage_ = ShellTexts::noNodes();
      notify();
      syncTray();
      co_return;
    }
    co_await latency->ensureLoaded();
    if (!self || !self->current(v)) co_return;
    const auto region = NodeSelectionPreference::autoRegion();
    const auto pinned = PinnedLine::pinnedName();
    if (pinned) {
      co_await connectPinned(v, nodes, *pinned);
      co_return;
    }
    std::optional<ServerNode> connectedNode;
    QList<ServerNode> group;
    for (int pass = 0; pass < 2 && !connectedNode; ++pass) {
      if (pass == 1) {
        bool replaced = false;
        try {
          auto fresh = co_await withTimeout(subs->fetchFreshNodes(), kNodesLimitMs, clock_);
          if (!sameEndpoints(nodes, fresh)) {
            nodes = fresh;
            replaced = true;
          }
        } catch (...) {
          logLine(QStringLiteral("Fresh subscription retry failed: "), errorText(std::current_exception()));
        }
        if (!self || !self->current(v)) co_return;
        if (!replaced) break;
      }
      auto candidates = RegionAutoPlanner::candidates(nodes, region.value_or(NodeSelectionPreference::kAnyRegion));
      const auto avoid = avoidNodeName_;
      if (avoid && candidates.size() >= 2) {
        for (int i = 0; i < candidates.size(); ++i) {
          if (candidates[i].name() == *avoid) {
            candidates.append(candidates.takeAt(i));
            break;
          }
        }
      }
      bool failed = false;
      const int n = static_cast<int>(candidates.size());
      for (int i = 0; i < n; ++i) {
        const auto candidate = candidates[i];
        if (!self || !self->current(v)) {
          co_await staleDisconnect();
          co_return;
        }
        statusMessage_ = ShellTexts::tryingNode(candidate.name());
        notify();
        const bool freePass = !failed && i == n - 1;
        if (n >= 2 && !freePass) {
          const bool healthy = co_await passesHandshake(candidate);
          if (!self) co_return;
          if (!healthy) {
            if (!self->current(v)) {
              co_await staleDisconnect();
              co_return;
            }
            continue;
          }
        }
        if (!self || !self->current(v)) {
          co_await staleDisconnect();
          co_return;
        }
        QList<ServerNode> later;
        for (int j = i + 1; j < n; ++j)
          if (!avoid || candidates[j].name() != *avoid) later.append(candidates[j]);
        const auto candidateGroup = AutoGroupPlanner::select(candidate, later);
        const bool ok = co_await connectWithin(candidate, candidateGroup, kConnectLimitMs);
        if (!self || !self->current(v)) {
          co_await staleDisconnect();
          co_return;
        }
        if (ok) {
          connectedNode = candidate;
          group = candidateGroup;
          if (region) PreferenceStore::instance().setString(planner_keys::kLastNodeName, candidate.name());
          break;
        }
        co_await engine->disconnect();
        if (!self) co_return;
        failed = true;
      }
    }
    if (!self || !self->current(v)) {
      co_await staleDisconnect();
      co_return;
    }
    if (connectedNode) {
      // A group of the primary alone is no failover group.
      failoverNodes_ = group.size() > 1 ? group : QList<ServerNode>{};
      startWatchdog();
      status_ = ShellStatus::connected;
      setNode(*connectedNode);
      statusMessage_ = ShellTexts::connectedTo(connectedNode->name());
    } else {
      failoverNodes_.clear();
      stopWatchdog();
      status_ = ShellStatus::error;
      clearNodeFields();
      statusMessage_ = connectionFailureMessage();
    }
    notify();
    syncTray();
  } catch (...) {
    if (!self || !self->current(v)) co_return;
    status_ = ShellStatus::error;
    clearNodeFields();
    statusMessage_ = ShellTexts::friendlyConnectionError(std::current_exception());
    notify();
    syncTray();
  }
}

QCoro::Task<> RootShellState::connectPinned(quint64 v, QList<ServerNode> nodes, QString pinned) {
  QPointer<RootShellState> self(this);
  auto engine = deps_.engine;
  auto subs = deps_.subscriptions;
  const auto stored = PinnedLine::storedEndpoint();
  auto node = PinnedLine::find(nodes, pinned, stored);
  bool refreshed = false;
  auto refresh = [&]() -> QCoro::Task<std::optional<ServerNode>> {
    refreshed = true;
    try {
      auto fresh = co_await withTimeout(subs->fetchFreshNodes(), kNodesLimitMs, clock_);
      co_return PinnedLine::find(fresh, pinned, stored);
    } catch (...) {
      logLine(QStringLiteral("Pinned connect refresh failed: "), errorText(std::current_exception()));
      co_return std::optional<ServerNode>(node);  // a copy: co_return moves from references
    }
  };
  auto disconnectEngine = [engine]() -> QCoro::Task<> {
    try {
      co_await engine->disconnect();
    } catch (...) {
    }
  };
  bool notListed = false;
  bool ok = false;
  bool healthy = false;
  if (!node) node = co_await refresh();
  if (!self || !self->current(v)) co_return;
  if (!node) {
    notListed = true;
  } else {
    statusMessage_ = ShellTexts::tryingNode(node->name());
    notify();
    healthy = co_await passesHandshake(*node);
    if (!self) co_return;
    if (!healthy && !refreshed) {
      auto again = co_await refresh();
      if (!self) co_return;
      if (again) node = again;
      healthy = co_await passesHandshake(*node);
      if (!self) co_return;
    }
    if (!self->current(v)) co_return;
    ok = co_await connectWithin(*node, {}, kConnectLimitMs);
    if (!self) co_return;
    if (!ok && !refreshed && self->current(v)) {
      co_await disconnectEngine();
      if (!self) co_return;
      auto fresh = co_await refresh();
      if (!self) co_return;
      if (fresh && SubscriptionDiff::endpointKey(*fresh) != SubscriptionDiff::endpointKey(*node) &&
          self->current(v)) {
        node = fresh;
        ok = co_await connectWithin(*node, {}, kConnectLimitMs);
        if (!self) co_return;
      }
    }
    if (!self->current(v)) {
      co_await disconnectEngine();
      co_return;
    }
  }
  if (ok) {
    if (node->name() != pinned || !stored) PinnedLine::remember(*node);
    failoverNodes_.clear();
    startWatchdog();
    status_ = ShellStatus::connected;
    setNode(*node);
    pinWarning_ = healthy ? std::nullopt : std::optional<QString>(ShellTexts::pinnedNotResponding());
    statusMessage_ = pinWarning_ ? *pinWarning_ : ShellTexts::connectedTo(node->name());
    notify();
    syncTray();
    co_return;
  }
  co_await disconnectEngine();
  if (!self || !self->current(v)) co_return;
  failoverNodes_.clear();
  stopWatchdog();
  status_ = ShellStatus::error;
  clearNodeFields();
  statusMessage_ = notListed ? ShellTexts::pinnedNotListed() : ShellTexts::pinnedNotResponding();
  notify();
  syncTray();
}

QCoro::Task<> RootShellState::connectNode(ServerNode node) {
  QPointer<RootShellState> self(this);
  if (busy_ || !mounted_) co_return;
  auto engine = deps_.engine;
  auto subs = deps_.subscriptions;
  const auto previous = currentNode_;
  const quint64 v = operation_.next();
  busy_ = true;
  pinWarning_.reset();
  pinnedRecoveryTried_ = false;
  status_ = ShellStatus::connecting;
  statusMessage_ = ShellTexts::tryingNode(node.name());
  notify();
  auto staleDisconnect = [engine]() -> QCoro::Task<> {
    try {
      co_await engine->disconnect();
    } catch (...) {
    }
  };
  try {
    const bool active = co_await subs->hasActiveSubscription();
    if (!self) co_return;
    if (!active) {
      if (self->current(v)) {
        setNoSubscriptionStatus();
        co_await switchTab(1);
      }
    } else if (!co_await engine->disconnect()) {
      if (!self) co_return;
      if (self->current(v)) {
        status_ = previous ? ShellStatus::connected : ShellStatus::error;
        if (previous) setNode(*previous);
        else clearNodeFields();
        const auto error = trimmed(engine->lastConnectionError());
        statusMessage_ = error.isEmpty() ? QStringLiteral("Disconnect failed") : error;
        notify();
      }
    } else if (self && self->current(v)) {
      auto target = node;
      bool ok = co_await engine->connect(node, {});
      if (!self) co_return;
      if (!self->current(v)) {
        co_await staleDisconnect();
        co_return;
      }
      if (!ok) {
        try {
          auto fresh = co_await withTimeout(subs->fetchFreshNodes(), kNodesLimitMs, clock_);
          if (!self) co_return;
          const auto replacement = SubscriptionDiff::changedEndpoint(node, fresh);
          if (replacement && self->current(v)) {
            co_await engine->disconnect();
            if (!self) co_return;
            target = *replacement;
            ok = co_await engine->connect(target, {});
            if (!self) co_return;
          }
        } catch (...) {
          logLine(QStringLiteral("Manual connect refresh failed: "), errorText(std::current_exception()));
        }
        if (!self) co_return;
        if (!self->current(v)) {
          co_await staleDisconnect();
          co_return;
        }
      }
      if (ok) {
        PinnedLine::remember(target);
        NodeSelectionPreference::setManual();
        autoRegion_.reset();
      }
      failoverNodes_.clear();
      if (ok) startWatchdog();
      else stopWatchdog();
      status_ = ok ? ShellStatus::connected : ShellStatus::error;
      if (ok) {
        setNode(target);
        statusMessage_ = ShellTexts::connectedTo(target.name());
      } else {
        clearNodeFields();
        statusMessage_ = connectionFailureMessage();
      }
      notify();
    }
  } catch (...) {
    if (self && self->current(v)) showFlowError(std::current_exception());
  }
  if (self && self->current(v)) endFlow();
}

QCoro::Task<> RootShellState::connectAuto(QString region) {
  QPointer<RootShellState> self(this);
  NodeSelectionPreference::setAuto(region);
  if (!mounted_) co_return;
  autoRegion_ = region;
  notify();
  if (status_ == ShellStatus::connected || status_ == ShellStatus::connecting) {
    co_await disconnectConnection();
    if (!self || !self->mounted_ || self->status_ == ShellStatus::connected) co_return;
  }
  co_await toggleConnection();
}

QCoro::Task<> RootShellState::reconnectConnection() {
  QPointer<RootShellState> self(this);
  if (busy_ || !mounted_) co_return;
  auto engine = deps_.engine;
  const auto node = currentNode_;
  const quint64 v = operation_.next();
  busy_ = true;
  status_ = ShellStatus::connecting;
  statusMessage_ = ShellTexts::reconnecting();
  notify();
  syncTray();
  try {
    const bool clean = co_await engine->disconnect();
    if (!self) co_return;
    if (!clean) {
      if (self->current(v)) {
        status_ = node ? ShellStatus::connected : ShellStatus::error;
        if (node) setNode(*node);
        const auto error = trimmed(engine->lastConnectionError());
        statusMessage_ = error.isEmpty() ? QStringLiteral("Disconnect failed") : error;
        notify();
      }
    } else if (self->current(v)) {
      if (!node) {
        co_await connectWithLastNode(v);
      } else {
        const bool ok = co_await engine->connect(*node, {});
        if (!self) co_return;
        if (!self->current(v)) {
          try {
            co_await engine->disconnect();
          } catch (...) {
          }
          co_return;
        }
        failoverNodes_.clear();
        if (ok) {
          if (NodeSelectionPreference::autoRegion())
            PreferenceStore::instance().setString(planner_keys::kLastNodeName, node->name());
          startWatchdog();
        } else {
          stopWatchdog();
        }
        status_ = ok ? ShellStatus::connected : ShellStatus::error;
        setNode(*node);
        statusMessage_ = ok ? ShellTexts::connectedTo(node->name()) : connectionFailureMessage();
        notify();
        syncTray();
      }
    }
  } catch (...) {
    if (self && self->current(v)) {
      status_ = ShellStatus::error;
      statusMessage_ = ShellTexts::friendlyConnectionError(std::current_exception());
      if (node) setNode(*node);
    }
  }
  if (self && self->current(v)) endFlow();
}

QCoro::Task<> RootShellState::disconnectConnection() {
  QPointer<RootShellState> self(this);
  if (!mounted_ || (status_ != ShellStatus::connected && status_ != ShellStatus::connecting)) co_return;
  auto engine = deps_.engine;
  const quint64 v = operation_.next();
  busy_ = true;
  stopWatchdog();
  failoverNodes_.clear();
  pinWarning_.reset();
  pinnedRecoveryTried_ = false;
  status_ = ShellStatus::disconnecting;
  statusMessage_ = ShellTexts::disconnecting();
  notify();
  syncTray();
  try {
    const bool ok = co_await engine->disconnect();
    if (!self || !self->current(v)) co_return;
    if (ok) {
      status_ = ShellStatus::disconnected;
      clearNodeFields();
      statusMessage_ = ShellTexts::disconnected();
    } else {
      status_ = ShellStatus::connected;
      const auto error = trimmed(engine->lastConnectionError());
      statusMessage_ = error.isEmpty() ? QStringLiteral("Disconnect failed") : error;
    }
  } catch (...) {
    if (self && self->current(v)) showFlowError(std::current_exception());
  }
  if (self && self->current(v)) endFlow();
}

QCoro::Task<> RootShellState::connectFromTray() {
  QPointer<RootShellState> self(this);
  if (status_ == ShellStatus::connected || status_ == ShellStatus::connecting ||
      status_ == ShellStatus::disconnecting)
    co_return;
  auto subs = deps_.subscriptions;
  bool active = false;
  try {
    active = co_await subs->hasActiveSubscription();
  } catch (...) {
  }
  if (!self || !self->mounted_) co_return;
  if (active) {
    co_await toggleConnection();
  } else {
    setNoSubscriptionStatus();
    syncTray();
  }
}

QCoro::Task<> RootShellState::disconnectFromTray() {
  if (status_ == ShellStatus::connected || status_ == ShellStatus::connecting) co_await disconnectConnection();
}

// ---- recovery ----

void RootShellState::showPinWarning(const QString &text) {
  if (!mounted_) return;
  pinWarning_ = text;
  statusMessage_ = text;
  notify();
}

void RootShellState::clearPinWarning() {
  if (!mounted_ || (!pinWarning_ && !pinnedRecoveryTried_)) return;
  pinnedRecoveryTried_ = false;
  if (pinWarning_ != ShellTexts::pinnedNotListed()) pinWarning_.reset();
  notify();
}

QCoro::Task<> RootShellState::recoverConnection(QString message, bool avoidCurrent,
                                                std::optional<ServerNode> pinnedReplacement) {
  QPointer<RootShellState> self(this);
  auto can = [this] { return mounted_ && !busy_ && status_ == ShellStatus::connected; };
  if (!can()) co_return;
  auto engine = deps_.engine;
  auto subs = deps_.subscriptions;
  if (avoidCurrent) {
    const auto pinned = PinnedLine::pinnedName();
    if (pinned) {
      co_await recoverPinned(*pinned);
      co_return;
    }
    if (!can()) co_return;
  }
  const auto node = currentNode_;
  const quint64 v = operation_.next();
  busy_ = true;
  status_ = ShellStatus::connecting;
  statusMessage_ = message;
  notify();
  syncTray();
  try {
    auto replacement = pinnedReplacement;
    if (avoidCurrent && failoverNodes_.isEmpty() && node) {
      try {
        auto fresh = co_await withTimeout(subs->fetchFreshNodes(), kNodesLimitMs, clock_);
        replacement = SubscriptionDiff::changedEndpoint(*node, fresh);
      } catch (...) {
        logLine(QStringLiteral("Recovery refresh failed: "), errorText(std::current_exception()));
      }
      if (!self) co_return;
    }
    bool done = false;
    if (self->current(v) && replacement) {
      const bool ok = co_await engine->connect(*replacement, {});
      if (!self) co_return;
      if (self->current(v) && ok) {
        if (PinnedLine::pinnedName()) PinnedLine::remember(*replacement);
        status_ = ShellStatus::connected;
        setNode(*replacement);
        statusMessage_ = message + QStringLiteral(" · ") + replacement->name();
        startWatchdog();
        notify();
      }
      done = ok || !self->current(v);
    }
    if (!done && self->current(v)) {
      avoidNodeName_ = avoidCurrent && node ? std::optional<QString>(node->name()) : std::nullopt;
      co_await connectWithLastNode(v);
      if (!self) co_return;
      if (self->current(v) && status_ == ShellStatus::connected) {
        statusMessage_ = message + QStringLiteral(" · ") + nodeName_.value_or(QString());
        notify();
      }
    }
  } catch (...) {
    if (self && self->current(v)) {
      status_ = ShellStatus::error;
      statusMessage_ = ShellTexts::friendlyConnectionError(std::current_exception());
      notify();
    }
  }
  if (!self) co_return;
  avoidNodeName_.reset();
  if (!self->current(v)) co_return;
  busy_ = false;
  notify();
  syncTray();
}

QCoro::Task<> RootShellState::recoverPinned(QString pinned) {
  QPointer<RootShellState> self(this);
  auto subs = deps_.subscriptions;
  const auto current = currentNode_;
  const auto stored = PinnedLine::storedEndpoint();
  std::optional<QList<ServerNode>> fresh;
  try {
    fresh = co_await withTimeout(subs->fetchFreshNodes(), kNodesLimitMs, clock_);
  } catch (...) {
    logLine(QStringLiteral("Pinned recovery refresh failed: "), errorText(std::current_exception()));
  }
  if (!self || !self->mounted_ || busy_ || status_ != ShellStatus::connected) co_return;
  std::optional<ServerNode> found;
  if (fresh) {
    found = PinnedLine::find(*fresh, pinned, stored);
    if (!found) {
      showPinWarning(ShellTexts::pinnedNotListed());
      co_return;
    }
  }
  const auto target = found ? found : current;
  const bool changed = found && current && SubscriptionDiff::endpointKey(*found) != SubscriptionDiff::endpointKey(*current);
  if (!target || (pinnedRecoveryTried_ && !changed)) {
    showPinWarning(ShellTexts::pinnedNotResponding());
    co_return;
  }
  pinnedRecoveryTried_ = true;
  const quint64 v = operation_.next();
  busy_ = true;
  status_ = ShellStatus::connecting;
  statusMessage_ = ShellTexts::tryingNode(target->name());
  notify();
  syncTray();
  try {
    const bool ok = co_await connectWithin(*target, {}, kConnectLimitMs);
    if (!self) co_return;
    if (self->current(v)) {
      if (ok && target->name() != pinned) PinnedLine::remember(*target);
      failoverNodes_.clear();
      if (ok) startWatchdog();
      else stopWatchdog();
      status_ = ok ? ShellStatus::connected : ShellStatus::error;
      if (ok) {
        setNode(*target);
        statusMessage_ = ShellTexts::connectedTo(target->name());
      } else {
        clearNodeFields();
        statusMessage_ = ShellTexts::pinnedNotResponding();
      }
      notify();
    }
  } catch (...) {
    if (self && self->current(v)) {
      status_ = ShellStatus::error;
      statusMessage_ = ShellTexts::friendlyConnectionError(std::current_exception());
    }
  }
  if (self && self->current(v)) endFlow();
}

QCoro::Task<> RootShellState::backgroundRefreshSubscription() {
  QPointer<RootShellState> self(this);
  if (refreshingSubscription_) co_return;
  refreshingSubscription_ = true;
  auto subs = deps_.subscriptions;
  std::optional<QList<ServerNode>> fresh;
  try {
    fresh = co_await subs->refreshIfStale();
  } catch (...) {
  }
  if (!self) co_return;
  if (fresh && mounted_) {
    try {
      co_await applyFreshNodes(*fresh);
    } catch (...) {
    }
    if (!self) co_return;
  }
  refreshingSubscription_ = false;
}

QCoro::Task<> RootShellState::applyFreshNodes(QList<ServerNode> fresh) {
  QPointer<RootShellState> self(this);
  if (!mounted_ || busy_ || status_ != ShellStatus::connected || !currentNode_) co_return;
  const auto pinned = PinnedLine::pinnedName();
  if (pinned) {
    co_await applyFreshPinned(*currentNode_, *pinned, fresh);
    co_return;
  }
  const auto current = *currentNode_;
  const auto changed = SubscriptionDiff::changedEndpoint(current, fresh);
  const bool missing = !SubscriptionDiff::containsName(fresh, current.name());
  bool groupChanged = false;
  for (const auto &member : failoverNodes_) {
    if (!SubscriptionDiff::containsName(fresh, member.name()) || SubscriptionDiff::changedEndpoint(member, fresh)) {
      groupChanged = true;
      break;
    }
  }
  if (!changed && !missing && !groupChanged) co_return;
  // A failover group always re-runs the full connect flow. (Kept out of the co_await
  // expression: temporaries of a conditional there are destroyed twice by GCC 12.)
  std::optional<ServerNode> replacement;
  if (failoverNodes_.isEmpty()) replacement = changed;
  const QString message = ShellTexts::nodesUpdated();
  co_await recoverConnection(message, false, replacement);
}

QCoro::Task<> RootShellState::applyFreshPinned(ServerNode current, QString pinned, QList<ServerNode> fresh) {
  const auto found = PinnedLine::find(fresh, pinned, PinnedLine::storedEndpoint());
  if (!mounted_) co_return;
  if (!found) {
    showPinWarning(ShellTexts::pinnedNotListed());
    co_return;
  }
  if (SubscriptionDiff::endpointKey(*found) == SubscriptionDiff::endpointKey(current)) {
    if (found->name() != current.name()) {
      PinnedLine::remember(*found);
      currentNode_ = *found;
      nodeName_ = found->name();
      notify();
    }
    co_return;
  }
  co_await recoverConnection(ShellTexts::nodesUpdated(), false, found);
}

// ---- navigation and routes ----

QCoro::Task<> RootShellState::switchTab(int index) {
  QPointer<RootShellState> self(this);
  if (!mounted_) co_return;
  index = std::clamp(index, 0, 4);
  if (index == selectedTab_) co_return;
  if (index == 4) {
    co_await markAnnouncementsSeen();
    if (!self || !self->mounted_) co_return;
    ++noticesGeneration_;
  }
  tabSwitching_ = true;
  notify();
  co_await clock_.sleep(kTabFadeGapMs);
  if (!self || !self->mounted_) co_return;
  selectedTab_ = index;
  tabSwitching_ = false;
  visitedTabs_.insert(index);
  notify();
}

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

QCoro::Task<> RootShellState::showNodePicker() {
  QPointer<RootShellState> self(this);
  if (busy_ || pickerOpen_ || !mounted_) co_return;
  pickerOpen_ = true;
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
  self->pickerSheet_ = nullptr;
  if (!self->mounted_) co_return;
  pickerOpen_ = false;
  notify();
  if (pickerRegion_) co_await connectAuto(*pickerRegion_);
  else if (pickerNode_) co_await connectNode(*pickerNode_);
  else if (pickerOpenPlans_) co_await switchTab(1);
}

QCoro::Task<> RootShellState::showInvite() {
  QPointer<RootShellState> self(this);
  if (inviteOpen_ || !mounted_) co_return;
  inviteOpen_ = true;
  inviteRoute_ = std::make_shared<Completion<void>>();
  auto route = inviteRoute_;
  notify();
  co_await *route;
  if (!self || !self->mounted_) co_return;
  inviteOpen_ = false;
  notify();
}

QCoro::Task<> RootShellState::openCheckout(Plan) {
  QPointer<RootShellState> self(this);
  if (checkoutOpen_ || !mounted_) co_return;
  checkoutOpen_ = true;
  checkoutRoute_ = std::make_shared<Completion<void>>();
  auto route = checkoutRoute_;
  notify();
  co_await *route;
  if (!self) co_return;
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

QCoro::Task<> RootShellState::openOrders() {
  QPointer<RootShellState> self(this);
  co_await switchTab(3);
  if (!self || !self->mounted_ || ordersRoute_) co_return;
  ordersRoute_ = std::make_shared<Completion<void>>();
  auto route = ordersRoute_;
  notify();
  co_await *route;
  if (!self || !self->mounted_) co_return;
  ++accountRefreshCounter_;
  notify();
}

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
  selectHomeDirectly();
}

// ---- QML entry points ----

void RootShellState::requestToggle() { toggleConnection(); }
void RootShellState::requestReconnect() { reconnectConnection(); }
void RootShellState::requestTab(int index) { switchTab(index); }
void RootShellState::requestNodePicker() { showNodePicker(); }

void RootShellState::reconnectThen(const QJSValue &done) {
  QPointer<RootShellState> self(this);
  [](QPointer<RootShellState> self, QJSValue done) -> QCoro::Task<> {
    if (self) {
      auto reconnect = self->reconnectConnection();
      co_await std::move(reconnect);
    }
    // The page that asked may be gone with its engine; only a live callable is called.
    if (self && done.isCallable()) done.call();
  }(self, done);
}
void RootShellState::requestInvite() { showInvite(); }
void RootShellState::requestDismissAnnouncement() { dismissAnnouncement(); }
void RootShellState::requestNoticeRefresh() { refreshNoticeDot(); }
void RootShellState::requestPaid() { handlePaid(); }
void RootShellState::requestMarkAnnouncementsSeen() { markAnnouncementsSeen(); }

QVariant RootShellState::nodeNameValue() const { return nodeName_ ? QVariant(*nodeName_) : QVariant(); }
QVariant RootShellState::latencyValue() const { return latencyMs_ ? QVariant(*latencyMs_) : QVariant(); }
QVariant RootShellState::inviteRateValue() const {
  return inviteCashbackRate_ ? QVariant(*inviteCashbackRate_) : QVariant();
}
QVariant RootShellState::autoRegionValue() const { return autoRegion_ ? QVariant(*autoRegion_) : QVariant(); }
QVariant RootShellState::connectionWarning() const {
  return status_ == ShellStatus::connected && pinWarning_ ? QVariant(*pinWarning_) : QVariant();
}
QVariantMap RootShellState::announcementValue() const {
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
  for (int i = 0; i < 5; ++i)
    if (visitedTabs_.contains(i)) list << i;
  return list;
}

}  // namespace velloran
