/*
 * Runs one connection at a time: it picks two local ports, starts the core and points the system
 * proxy at it, or leaves the proxy alone in TUN mode. Connects and disconnects draw numbers from
 * operations_, and a running connect compares its own number after its waits, so a newer operation
 * makes it undo its work and answer false. Teardown goes the other way round, proxy first and core
 * second, and stops when the proxy cannot be restored. Failures end up as one text in
 * connectionError_, and publish carries the connected state to listeners.
 */
#include "services/connection/native_proxy_service.h"

#include <QHostAddress>
#include <QTcpServer>
#include <stdexcept>

#include "services/connection/desktop_core_diagnostics.h"
#include "services/connection/macos_system_proxy_service.h"
#include "utils/clock.h"
#include "utils/preference_store.h"

namespace velloran {
namespace {

// Rethrows the stored exception to get its type back. MacosProxyException is tried first because
// it carries its own QString message; anything that is neither of the two known kinds falls
// through to the fixed text.
QString textOf(const std::exception_ptr &error) {
  try {
    std::rethrow_exception(error);
  } catch (const MacosProxyException &e) {
    return e.message();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return QStringLiteral("unknown error");
}

}  // namespace

MacosSystemProxyControl::MacosSystemProxyControl(std::shared_ptr<MacosSystemProxyService> service)
    : service_(service ? std::move(service) : std::make_shared<MacosSystemProxyService>()) {}

QCoro::Task<bool> MacosSystemProxyControl::enable(int httpPort, int socksPort) {
  return service_->enable(httpPort, socksPort);
}
QCoro::Task<bool> MacosSystemProxyControl::restore() { return service_->restore(); }
QCoro::Task<bool> MacosSystemProxyControl::recoverLegacyFromDiagnostics(QString diagnosticsText) {
  return service_->recoverLegacyFromDiagnostics(std::move(diagnosticsText));
}
std::optional<QString> MacosSystemProxyControl::lastError() const { return service_->lastError(); }

// The initializers after options_ read the member, not the moved-from parameter, so options_ must
// stay declared before diagnostics_ and preferences_. preferences_ may stay null; the process-wide
// store is then looked up at each use.
NativeProxyService::NativeProxyService(Options options, QObject *parent)
    : QObject(parent),
      options_(std::move(options)),
      diagnostics_(options_.diagnostics ? options_.diagnostics : &DesktopCoreDiagnostics::instance()),
      preferences_(options_.preferences) {
  if (!options_.core) throw std::invalid_argument("NativeProxyService needs a core controller");
  if (!options_.systemProxy) options_.systemProxy = std::make_shared<MacosSystemProxyControl>(nullptr);
  socksPort_ = options_.firstSocksPort;
  httpPort_ = options_.firstSocksPort + 1;
}

NativeProxyService::~NativeProxyService() = default;

Clock &NativeProxyService::clock() const { return options_.clock ? *options_.clock : Clock::instance(); }

std::optional<QString> NativeProxyService::lastConnectionError() const {
  if (connectionError_) return connectionError_;
  return diagnostics_->lastError();
}

std::optional<QString> NativeProxyService::diagnosticLogPath() const { return diagnostics_->lastLogPath(); }

// The flag is stored before the signal goes out, so a slot that asks isConnected() sees the new
// value. The signal is sent even when the state did not change.
void NativeProxyService::publish(bool connected) {
  connected_ = connected;
  Q_EMIT statusChanged(connected);
}

QString NativeProxyService::proxyRestoreError() const {
  return options_.systemProxy->lastError().value_or(kProxyRestoreFailedText);
}

// Tests a port by really listening on it and closing again, so the answer holds only for that
// moment. With start 10808 taken and 10809 free it returns 10809.
int NativeProxyService::_findAvailablePort(int start) {
  for (int port = start; port > 0 && port < 65535; ++port) {
    QTcpServer probe;
    if (probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
      probe.close();
      return port;
    }
  }
  return start;
}

QCoro::Task<bool> NativeProxyService::connect(ServerNode node, std::vector<ServerNode> failoverNodes) {
  // The ticket and the swap of lastConnect_ happen before the first suspension, so overlapping
  // connects form a chain in call order, each waiting for the one just before it.
  const quint64 ticket = operations_.next();
  auto previous = lastConnect_;
  auto done = std::make_shared<Completion<void>>();
  lastConnect_ = done;
  auto steps = connectSteps(ticket, std::move(node), std::move(failoverNodes), std::move(previous));
  const bool result = co_await std::move(steps);
  // Releases the connect waiting behind this one. It comes after all steps, including the undo of
  // an overtaken connect, so two connects never start the core side by side.
  done->complete({});
  co_return result;
}

QCoro::Task<bool> NativeProxyService::connectSteps(quint64 ticket, ServerNode node,
                                                   std::vector<ServerNode> failoverNodes,
                                                   std::shared_ptr<Completion<void>> previous) {
  // An overtaken connect first undoes what it started; only then may this one begin.
  if (previous && !previous->isDone()) co_await *previous;
  // Another operation may have arrived during the wait. Nothing has been started yet, so there is
  // nothing to undo.
  if (!operations_.isCurrent(ticket)) co_return false;

  connectionError_.reset();
  std::exception_ptr failure;
  bool coreStarted = false;
  bool tun = tunEnabled_;
  try {
    // Runs even when nothing is connected. A core from an earlier connect has to let go of its
    // ports before they are probed below; a successful clean-up also publishes false, so a
    // reconnect shows false and then true.
    auto cleanup = disconnectSteps();
    const bool cleaned = co_await std::move(cleanup);
    if (!operations_.isCurrent(ticket)) co_return false;
    if (!cleaned) {
      // disconnectSteps can answer false without setting a text when a call raises, so the general
      // text fills the gap and a more precise one is kept.
      if (!connectionError_) connectionError_ = kCleanupFailedText;
      co_return false;
    }

    socksPort_ = _findAvailablePort(options_.firstSocksPort);
    // The first probe no longer holds its port, so this search must begin one higher or it could
    // return the same number. With SOCKS on 10809 it starts at 10810.
    httpPort_ = _findAvailablePort(socksPort_ + 1);
    // Read again after the clean-up to honour a change made meanwhile, then held in a local so the
    // core request, the proxy step and the undo all follow the same mode.
    tun = tunEnabled_;
    CoreConnectRequest request;
    request.tun = tun;
    request.failoverNodes = std::move(failoverNodes);
    request.httpPort = httpPort_;
    request.global = routingMode_ == ProxyRoutingMode::global;
    request.socksPort = socksPort_;
    auto start = options_.core->connect(std::move(node), std::move(request));
    coreStarted = co_await std::move(start);
    if (!operations_.isCurrent(ticket)) {
      // The proxy has not been touched at this point, so only the core needs stopping.
      if (coreStarted) co_await undoOvertaken(false);
      co_return false;
    }

    if (!coreStarted) {
      connectionError_ = diagnostics_->lastError().value_or(kCoreStartFailedText);
      publish(false);
      co_return false;
    }

    if (!tun) {
      auto enable = options_.systemProxy->enable(httpPort_, socksPort_);
      const bool proxyEnabled = co_await std::move(enable);
      if (!operations_.isCurrent(ticket)) {
        // Whatever the answer, the manager may hold a lease by now.
        co_await undoOvertaken(true);
        co_return false;
      }
      if (!proxyEnabled) {
        // Taken before the teardown; disconnectSteps replaces this text only when it fails with
        // one of its own.
        connectionError_ = options_.systemProxy->lastError().value_or(kProxyEnableFailedText);
        auto stop = disconnectSteps();
        co_await std::move(stop);
        co_return false;
      }
    }
    publish(true);
    co_return true;
  } catch (...) {
    // C++ allows no co_await inside a catch handler, so the exception is kept and the clean-up
    // runs after the block.
    failure = std::current_exception();
  }

  if (!operations_.isCurrent(ticket)) {
    if (coreStarted) co_await undoOvertaken(!tun);
    co_return false;
  }
  connectionError_ = textOf(failure);
  auto stop = disconnectSteps();
  co_await std::move(stop);
  co_return false;
}

QCoro::Task<void> NativeProxyService::undoOvertaken(bool proxyMayBeSet) {
  // The operation that overtook this connect owns the state and the answer; this only makes
  // sure nothing it started stays behind, and says so when that fails.
  try {
    // The proxy goes first, and a failed restore returns with the core still running, so the
    // system is not left pointing at a port nobody serves.
    if (proxyMayBeSet) {
      auto restore = restoreProxy();
      const bool restored = co_await std::move(restore);
      if (!restored) {
        connectionError_ = proxyRestoreError();
        co_return;
      }
    }
    auto stop = options_.core->disconnect();
    const bool stopped = co_await std::move(stop);
    if (!stopped) connectionError_ = diagnostics_->lastError().value_or(kCoreStopFailedText);
  } catch (...) {
    connectionError_ = textOf(std::current_exception());
  }
}

QCoro::Task<bool> NativeProxyService::restoreProxy() { return options_.systemProxy->restore(); }

QCoro::Task<bool> NativeProxyService::disconnect() {
  // Makes the ticket of a running connect stale at once. This does not wait for that connect,
  // which notices at its next check and undoes its own part.
  operations_.invalidate();
  auto steps = disconnectSteps();
  co_return co_await std::move(steps);
}

QCoro::Task<bool> NativeProxyService::disconnectSteps() {
  try {
    // Runs in TUN mode too: without a lease the manager has nothing to do.
    auto restore = restoreProxy();
    const bool restored = co_await std::move(restore);
    if (!restored) {
      connectionError_ = proxyRestoreError();
      co_return false;
    }
    // Reached only once the proxy is restored; stopping the core earlier would cut off programs
    // that still use the proxy.
    auto stop = options_.core->disconnect();
    const bool stopped = co_await std::move(stop);
    if (stopped) {
      publish(false);
      co_return true;
    }
    connectionError_ = diagnostics_->lastError().value_or(kCoreStopFailedText);
    co_return false;
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<bool> NativeProxyService::disconnectForQuit() {
  operations_.invalidate();
  auto steps = disconnectForQuitSteps();
  co_return co_await std::move(steps);
}

QCoro::Task<bool> NativeProxyService::disconnectForQuitSteps() {
  std::exception_ptr failure;
  try {
    // Each step has its own limit, so a slow restore does not eat into the time for the core. The
    // defaults add up to 8000 + 4500 = 12500 ms.
    auto restore = withTimeout(restoreProxy(), options_.quitProxyRestoreTimeoutMs, clock());
    const bool restored = co_await std::move(restore);
    if (!restored) {
      connectionError_ = proxyRestoreError();
      co_return false;
    }
    auto stop = withTimeout(options_.core->disconnectForQuit(), options_.quitCoreStopTimeoutMs, clock());
    const bool stopped = co_await std::move(stop);
    if (stopped) {
      publish(false);
      co_return true;
    }
    connectionError_ = diagnostics_->lastError().value_or(kCoreStopFailedText);
    co_return false;
  } catch (...) {
    failure = std::current_exception();
  }
  connectionError_ = kQuitCleanupFailedPrefix + textOf(failure);
  co_return false;
}

QCoro::Task<bool> NativeProxyService::recoverStaleState() {
  connectionError_.reset();
  SystemProxyControl &proxy = *options_.systemProxy;
  auto restore = proxy.restore();
  const bool restored = co_await std::move(restore);
  if (!restored) {
    connectionError_ = proxy.lastError().value_or(kStaleProxyFailedText);
    co_return false;
  }
  // Read once before the core is dealt with, so both passes below work from the same text.
  auto readTail = diagnostics_->readTail();
  const std::optional<QString> tail = co_await std::move(readTail);
  if (tail) {
    // Nothing is switched off while the leftover core still listens on the ports; the second
    // pass after the core stop does it.
    auto legacy = proxy.recoverLegacyFromDiagnostics(*tail);
    co_await std::move(legacy);
  }
  auto recover = options_.core->recoverStaleMacosState();
  const bool coreStopped = co_await std::move(recover);
  if (tail) {
    auto legacy = proxy.recoverLegacyFromDiagnostics(*tail);
    co_await std::move(legacy);
  }
  if (!coreStopped) {
    connectionError_ = kStaleCoreFailedText;
    co_return false;
  }
  // The answers of both legacy passes are dropped; the manager's last error decides here whether
  // the proxy part succeeded.
  if (auto error = proxy.lastError()) {
    connectionError_ = *error;
    co_return false;
  }
  co_return true;
}

void NativeProxyService::loadTunState() {
  PreferenceStore &store = preferences_ ? *preferences_ : PreferenceStore::instance();
  // Sets the field directly, so loading writes nothing back. A missing key means TUN is off.
  tunEnabled_ = store.getBool(kTunModeKey).value_or(false);
}

void NativeProxyService::setTunEnabled(bool enabled) {
  if (enabled == tunEnabled_) return;
  tunEnabled_ = enabled;
  PreferenceStore &store = preferences_ ? *preferences_ : PreferenceStore::instance();
  store.setBool(kTunModeKey, enabled);
}

void NativeProxyService::setRoutingMode(ProxyRoutingMode mode) { routingMode_ = mode; }

}  // namespace velloran
