// Keeping a connection healthy: the watchdog and its recovery, the pinned line's re-check, and
// the background subscription refresh on start-up and resume.

#include "screens/shell/root_shell.h"

#include <QDebug>

#include "screens/shell/root_shell_detail.h"
#include "utils/clock.h"
#include "utils/preference_store.h"

namespace velloran {

using namespace shell_detail;

void RootShellState::applicationResumed() {
  if (!mounted_) return;
  backgroundRefreshSubscription();
  refreshRemoteConfig();
}

// Call it after a successful connect: the engine's port is read once and handed to the new
// watchdog. Any earlier one is stopped first, so at most one runs. A factory that returns null
// leaves the connection unwatched.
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

// Changes the texts only; status_ stays as it is, so a connected shell can carry a warning.
void RootShellState::showPinWarning(const QString &text) {
  if (!mounted_) return;
  pinWarning_ = text;
  statusMessage_ = text;
  notify();
}

// Runs on healthy reports from the watchdog. Health gives the pinned line a fresh recovery attempt
// and removes a "not responding" warning, but the "not listed" one stays, as working traffic
// doesn't show that the subscription still contains the line.
void RootShellState::clearPinWarning() {
  if (!mounted_ || (!pinWarning_ && !pinnedRecoveryTried_)) return;
  pinnedRecoveryTried_ = false;
  if (pinWarning_ != ShellTexts::pinnedNotListed()) pinWarning_.reset();
  notify();
}

// Reconnects a connected, idle shell. The watchdog passes avoidCurrent as true to get away from a
// failing node; a subscription refresh passes false, with the moved node as replacement if it
// knows one. The replacement is tried first, then the full connect flow.
QCoro::Task<> RootShellState::recoverConnection(QString message, bool avoidCurrent,
                                                std::optional<ServerNode> pinnedReplacement) {
  QPointer<RootShellState> self(this);
  auto can = [this] { return mounted_ && !busy_ && status_ == ShellStatus::connected; };
  if (!can()) co_return;
  auto engine = deps_.engine;
  auto subs = deps_.subscriptions;
  if (avoidCurrent) {
    // A pinned line must not be swapped for another node, so the watchdog's case is handed over
    // entirely. A refresh of a pinned line passes false and continues below.
    const auto pinned = PinnedLine::pinnedName();
    if (pinned) {
      co_await recoverPinned(*pinned);
      co_return;
    }
    if (!can()) co_return;
  }
  const auto node = currentNode_;
  // From here each wait is followed by current(v): a newer operation takes the state over and this
  // run must not write to it.
  const quint64 v = operation_.next();
  busy_ = true;
  status_ = ShellStatus::connecting;
  statusMessage_ = message;
  notify();
  syncTray();
  try {
    auto replacement = pinnedReplacement;
    // For a single failing node, the cause may be that its endpoint moved, so the list is fetched
    // again within a time limit. If that fails or shows no change, replacement stays empty and the
    // full flow follows.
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
        // Only updates an existing pin to the new endpoint; without one, a recovery must not
        // create it.
        if (PinnedLine::pinnedName()) PinnedLine::remember(*replacement);
        status_ = ShellStatus::connected;
        setNode(*replacement);
        statusMessage_ = message + QStringLiteral(" · ") + replacement->name();
        startWatchdog();
        notify();
      }
      // Being overtaken counts as done, so a stale run never enters the fallback. A plain false
      // from connect, still current, gives done = false and goes on to it; an exception skips the
      // fallback and ends in the error status.
      done = ok || !self->current(v);
    }
    if (!done && self->current(v)) {
      // Set just for this one flow, and reset below before the stale check so that an overtaken
      // run leaves nothing behind.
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
  // Only the run that is still current may release busy_; otherwise it would unlock the shell
  // under the newer operation.
  if (!self->current(v)) co_return;
  busy_ = false;
  notify();
  syncTray();
}

// Retries the pinned line and nothing else. It makes one attempt until the watchdog reports health
// again, or another if the endpoint has moved: the first failure reconnects, a second with the
// same endpoint only shows the warning.
QCoro::Task<> RootShellState::recoverPinned(QString pinned) {
  QPointer<RootShellState> self(this);
  auto subs = deps_.subscriptions;
  const auto current = currentNode_;
  const auto stored = PinnedLine::storedEndpoint();
  // Empty means the fetch failed, in which case the current node is retried. A fetched list
  // without the line is a different case and ends in the "not listed" warning.
  std::optional<QList<ServerNode>> fresh;
  try {
    fresh = co_await withTimeout(subs->fetchFreshNodes(), kNodesLimitMs, clock_);
  } catch (...) {
    logLine(QStringLiteral("Pinned recovery refresh failed: "), errorText(std::current_exception()));
  }
  // busy_ isn't taken during the fetch, so the user may have connected or disconnected meanwhile;
  // the entry conditions are tested again.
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
      // The line can come back under a new name, and the pin then has to follow it.
      if (ok && target->name() != pinned) PinnedLine::remember(*target);
      failoverNodes_.clear();
      // Success needs a watchdog on the engine's present port; after a failure there is no
      // connection left to watch.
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

// The flag stays set through the reconnect that applying the list may cause, so overlapping calls
// on resume drop out. Both catches swallow their errors so that the flag is always released while
// the shell exists; a failed refresh leaves the connection alone.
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

// Compares a new list with the running connection and reconnects only if something in use changed.
// A busy or disconnected shell ignores the list.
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
  // Any member counts, not just the active one: with a group A, B, C running on A, a list that
  // lacks B still causes a reconnect.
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
  // A current node that vanished leaves this empty too, which sends recoverConnection straight to
  // the full flow.
  if (failoverNodes_.isEmpty()) replacement = changed;
  const QString message = ShellTexts::nodesUpdated();
  co_await recoverConnection(message, false, replacement);
}

// The arguments are copies because the reconnect rewrites currentNode_ while this coroutine is
// waiting.
QCoro::Task<> RootShellState::applyFreshPinned(ServerNode current, QString pinned, QList<ServerNode> fresh) {
  const auto found = PinnedLine::find(fresh, pinned, PinnedLine::storedEndpoint());
  if (!mounted_) co_return;
  if (!found) {
    showPinWarning(ShellTexts::pinnedNotListed());
    co_return;
  }
  // With the same endpoint the tunnel is still right, so a rename updates the pin and the labels
  // without reconnecting.
  if (SubscriptionDiff::endpointKey(*found) == SubscriptionDiff::endpointKey(current)) {
    if (found->name() != current.name()) {
      PinnedLine::remember(*found);
      currentNode_ = *found;
      nodeName_ = found->name();
      notify();
    }
    co_return;
  }
  // The endpoint moved: passing false keeps recoverConnection from diverting to recoverPinned and
  // fetching the list a second time.
  co_await recoverConnection(ShellTexts::nodesUpdated(), false, found);
}

}  // namespace velloran
