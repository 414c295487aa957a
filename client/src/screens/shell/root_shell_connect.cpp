// The shell's connect flows: toggle, connect with the last, a pinned or a chosen node, by region,
// reconnect and disconnect, and the tray's connect and disconnect.

#include "screens/shell/root_shell.h"

#include <QDebug>

#include "screens/shell/root_shell_detail.h"
#include "utils/clock.h"
#include "utils/preference_store.h"

namespace velloran {

using namespace shell_detail;

// Changes fields without emitting changed(); the caller notifies once its status and message are
// set too, so the views see one consistent update.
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

// Notifies the views itself but leaves the tray alone, so callers follow it with syncTray() or
// reach endFlow(), which does that.
void RootShellState::setNoSubscriptionStatus() {
  if (!mounted_) return;
  status_ = ShellStatus::error;
  statusMessage_ = ShellTexts::noSubscription();
  notify();
}

// The engine's own error text and log path go to the log; the user gets the general failure text
// whatever the cause.
QString RootShellState::connectionFailureMessage() {
  const auto error = trimmed(deps_.engine->lastConnectionError());
  if (!error.isEmpty()) logLine(QStringLiteral("Connection failed: "), error);
  const auto path = trimmed(deps_.engine->diagnosticLogPath());
  if (!path.isEmpty()) logLine(QStringLiteral("Connection diagnostics: "), path);
  return ShellTexts::connectFailed();
}

// Turns a timeout into false, so callers treat a slow node like a refused one. Other exceptions
// pass through to the caller's handler. Since the engine may still be connecting after false,
// callers disconnect before trying another node.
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
  // No measurement counts as a failure except for nodes with UDP transport, which pass because
  // this test's silence is not held against them.
  if (!result) co_return LatencyTestService::usesUdpTransport(node);
  node.setLatency(result);
  co_return true;
}

QCoro::Task<> RootShellState::toggleConnection() {
  QPointer<RootShellState> self(this);
  // Tested before busy_, since a connecting flow is itself busy: a second toggle must be able to
  // cancel it. disconnectConnection() takes a new operation number, which makes the running flow
  // stale.
  if (status_ == ShellStatus::connected || status_ == ShellStatus::connecting) {
    co_await disconnectConnection();
    co_return;
  }
  if (busy_ || status_ == ShellStatus::disconnecting || !mounted_) co_return;
  // The number identifies this flow. After each wait the flow goes on only while current(v) holds;
  // a later flow that calls next() takes over the status and busy_.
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
  // A stale flow must not clear busy_, because the flow that replaced it now owns that flag.
  if (self && self->current(v)) endFlow();
}

// Neither notifies nor updates the tray; the endFlow() that follows in the callers does both.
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

// Expects v from a caller that has taken the operation number and set busy_, and that calls
// endFlow() afterwards. Errors are shown here rather than thrown on. A stored pinned line goes to
// connectPinned(); otherwise the region's candidates are tried in order.
QCoro::Task<> RootShellState::connectWithLastNode(quint64 v) {
  QPointer<RootShellState> self(this);
  if (!current(v)) co_return;
  auto engine = deps_.engine;
  auto subs = deps_.subscriptions;
  auto latency = latency_;
  // Holds the engine by value, so a stale flow can still take down a connection it may have
  // opened, even after the shell is destroyed. Errors are dropped because no flow is left to show
  // them.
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
    // Asked again here because reconnectConnection() enters without a subscription check of its
    // own.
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
    // The first pass uses the fetched list. A second pass runs only if nothing connected and a
    // fresh fetch brings different endpoints; repeating the same endpoints would just repeat the
    // failures, so a failed or unchanged fetch ends the loop.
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
      // The node to avoid is moved to the end, not dropped, so it remains a last resort: A, B, C
      // with A avoided becomes B, C, A. A lone candidate stays as it is.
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
        // The last candidate skips the handshake if no connect has failed in this pass, so a pass
        // with candidates makes at least one real attempt. With A, B, C where A and B fail the
        // handshake, C is connected directly. If B passed but its connect failed, C must pass the
        // handshake first. A single candidate is not tested at all.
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
        // Failover members come from the candidates after this one, as earlier ones have already
        // failed. The avoided node is left out: for B, C, A with A avoided, B gets C alone to
        // choose from.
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
          // The name is stored only in automatic mode, where a region preference is set.
          if (region) PreferenceStore::instance().setString(planner_keys::kLastNodeName, candidate.name());
          break;
        }
        // Needed before the next candidate, since a connect that timed out may still be running in
        // the engine. An exception here ends the whole search through the outer handler.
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

// Connects to the pinned line alone, without falling back to another node. The node list is
// fetched anew at most once: when the line is missing, fails the handshake, or passes it but fails
// to connect, whichever comes first.
QCoro::Task<> RootShellState::connectPinned(quint64 v, QList<ServerNode> nodes, QString pinned) {
  QPointer<RootShellState> self(this);
  auto engine = deps_.engine;
  auto subs = deps_.subscriptions;
  const auto stored = PinnedLine::storedEndpoint();
  auto node = PinnedLine::find(nodes, pinned, stored);
  bool refreshed = false;
  // Captures this frame's locals by reference, which is valid because it is awaited within this
  // frame. The flag is set before the fetch, so a failed fetch also uses up the single refresh. On
  // failure the node known so far is returned, possibly none; after a good fetch, an empty result
  // means the line is not in the new list.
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
      // If the fresh list lacks the line, the old entry is kept and tried anyway.
      if (again) node = again;
      healthy = co_await passesHandshake(*node);
      if (!self) co_return;
    }
    if (!self->current(v)) co_return;
    // Tried even when both handshakes failed: for a pinned line the handshake decides the warning,
    // not whether to connect. The empty group means no failover.
    ok = co_await connectWithin(*node, {}, kConnectLimitMs);
    if (!self) co_return;
    if (!ok && !refreshed && self->current(v)) {
      co_await disconnectEngine();
      if (!self) co_return;
      auto fresh = co_await refresh();
      if (!self) co_return;
      // A second attempt makes sense only if the refreshed line has another endpoint; the same one
      // has just failed.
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
    // The stored record is renewed when the node was found under another name than the pinned one,
    // or when no endpoint had been stored yet.
    if (node->name() != pinned || !stored) PinnedLine::remember(*node);
    failoverNodes_.clear();
    startWatchdog();
    status_ = ShellStatus::connected;
    setNode(*node);
    // Connected and warned at once: the engine accepted the node although its handshake failed, so
    // the status is connected while the message tells of the problem.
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

// Connects to a node the user chose. The old connection is closed first, and the choice is stored
// only after success, so a failed attempt leaves the earlier selection mode in place.
QCoro::Task<> RootShellState::connectNode(ServerNode node) {
  QPointer<RootShellState> self(this);
  if (busy_ || !mounted_) co_return;
  auto engine = deps_.engine;
  auto subs = deps_.subscriptions;
  // Kept so the display can return to the old node if the engine fails to disconnect from it.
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
          // Retries only when the fresh list yields a replacement endpoint for the chosen node;
          // otherwise the first failure stands.
          const auto replacement = SubscriptionDiff::changedEndpoint(node, fresh);
          if (replacement && self->current(v)) {
            co_await engine->disconnect();
            if (!self) co_return;
            target = *replacement;
            ok = co_await engine->connect(target, {});
            if (!self) co_return;
          }
        } catch (...) {
          // A failed refresh or retry is only logged; ok remains false and the normal failure path
          // below reports it.
          logLine(QStringLiteral("Manual connect refresh failed: "), errorText(std::current_exception()));
        }
        if (!self) co_return;
        if (!self->current(v)) {
          co_await staleDisconnect();
          co_return;
        }
      }
      if (ok) {
        // Stores target rather than node, because a retry may have connected to the replacement
        // endpoint.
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
  // Stored before the first wait, since connectWithLastNode() later reads the region from the
  // preference, not from an argument.
  NodeSelectionPreference::setAuto(region);
  if (!mounted_) co_return;
  autoRegion_ = region;
  notify();
  if (status_ == ShellStatus::connected || status_ == ShellStatus::connecting) {
    co_await disconnectConnection();
    // Still connected means the disconnect failed. Going on would call toggleConnection() in the
    // connected state, which would disconnect instead of connecting.
    if (!self || !self->mounted_ || self->status_ == ShellStatus::connected) co_return;
  }
  co_await toggleConnection();
}

// Reuses the current node directly, without handshake or candidate search; with no node known it
// falls back to the full search under the same operation number.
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
        // The engine did not let go of the connection, so the former node is shown as connected
        // again, with the engine's error as the message.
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
        // Set on failure as well, unlike in the other connect flows: currentNode_ survives, so the
        // next reconnect tries the same node again.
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

// Does not test busy_, so it can interrupt a connect in progress. Taking a new number makes that
// flow stale, and it then stops at its next check.
QCoro::Task<> RootShellState::disconnectConnection() {
  QPointer<RootShellState> self(this);
  if (!mounted_ || (status_ != ShellStatus::connected && status_ != ShellStatus::connecting)) co_return;
  auto engine = deps_.engine;
  const quint64 v = operation_.next();
  busy_ = true;
  // Stopped before the engine disconnects, so that the watchdog does not answer this intended drop
  // with a recovery.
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
      // A refused disconnect leaves the node fields untouched, so the view still names the node in
      // use.
      status_ = ShellStatus::connected;
      const auto error = trimmed(engine->lastConnectionError());
      statusMessage_ = error.isEmpty() ? QStringLiteral("Disconnect failed") : error;
    }
  } catch (...) {
    if (self && self->current(v)) showFlowError(std::current_exception());
  }
  if (self && self->current(v)) endFlow();
}

// Checks the subscription before toggling because toggleConnection() would switch to tab 1 without
// one; from the tray, only the status and tray change. A check that throws counts as no
// subscription.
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
  // Unlike toggleConnection(), this does nothing in the other states, so a tray disconnect cannot
  // start a connection.
  if (status_ == ShellStatus::connected || status_ == ShellStatus::connecting) co_await disconnectConnection();
}

}  // namespace velloran
