/*
 * Resolves host names and times TCP connections under a deadline, without blocking the event loop.
 * tcpConnectTime gets its addresses from resolveHost and tries them in order, using one EventWait
 * per attempt to learn whether the socket connected, failed or ran out of time. addressAllowed
 * filters the candidates, so a loopback-only build never gets an outside address to connect to.
 */
#include "utils/socket_probe.h"

#include <QElapsedTimer>
#include <algorithm>
#include <limits>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>

namespace velloran::net {

bool loopbackOnlyBuild() {
#ifdef VELLORAN_LOOPBACK_ONLY
  return true;
#else
  return false;
#endif
}

bool isLoopbackHostName(const QString &host) {
  if (host == QLatin1String("localhost")) return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

bool addressAllowed(const QHostAddress &address) {
  // A null address is refused in both kinds of build.
  if (address.isNull()) return false;
  return address.isLoopback() || !loopbackOnlyBuild();
}

EventWait::EventWait(qint64 timeoutMs)
    : done_(std::make_shared<Completion<int>>()), context_(std::make_unique<QObject>()) {
  auto *timer = new QTimer(context_.get());
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  auto done = done_;
  QObject::connect(timer, &QTimer::timeout, context_.get(), [done] { completeLater(done, 0); });
  // QTimer takes an int: a negative timeout becomes 0 and 3000000000 becomes 2147483647.
  timer->start(static_cast<int>(std::clamp<qint64>(timeoutMs, 0, std::numeric_limits<int>::max())));
}

// Deleting context_ removes the timer and the signal connections. A completion already queued
// keeps its own reference to the shared state.
EventWait::~EventWait() = default;

void EventWait::completeLater(const std::shared_ptr<Completion<int>> &done, int code) {
  QTimer::singleShot(0, [done, code] { done->complete(code); });
}

QCoro::Task<int> EventWait::wait() {
  auto done = done_;
  co_return co_await *done;
}

QCoro::Task<QList<QHostAddress>> resolveHost(QString host, qint64 timeoutMs) {
  QString name = host.trimmed();
  // Accepts the bracketed URI form: "[::1]" becomes "::1".
  if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']'))) name = name.mid(1, name.size() - 2);
  if (name.isEmpty() || timeoutMs <= 0) co_return {};
  QList<QHostAddress> found;
  QHostAddress literal;
  if (literal.setAddress(name)) {
    found.append(literal);
  } else if (loopbackOnlyBuild() && name.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
    // Even the name query could leave the machine.
    co_return {};
  } else {
    auto done = std::make_shared<Completion<QList<QHostAddress>>>();
    auto context = std::make_unique<QObject>();
    // The context object ties the callback to this coroutine: once it is destroyed, a late lookup
    // result is no longer delivered.
    const int lookupId = QHostInfo::lookupHost(name, context.get(), [done](const QHostInfo &info) {
      QList<QHostAddress> addresses;
      if (info.error() == QHostInfo::NoError) addresses = info.addresses();
      QTimer::singleShot(0, [done, addresses] { done->complete(addresses); });
    });
    QTimer::singleShot(static_cast<int>(std::min<qint64>(timeoutMs, std::numeric_limits<int>::max())),
                       context.get(), [done] {
                         QTimer::singleShot(0, [done] { done->complete({}); });
                       });
    found = co_await *done;
    // Needed when the deadline came first and the lookup is still running.
    QHostInfo::abortHostLookup(lookupId);
  }
  QList<QHostAddress> allowed;
  for (const auto &address : found) {
    if (addressAllowed(address)) allowed.append(address);
  }
  co_return allowed;
}

QCoro::Task<std::optional<qint64>> tcpConnectTime(QString host, int port, qint64 limitMs) {
  if (port <= 0 || port > 65535) co_return std::nullopt;
  QElapsedTimer stopwatch;
  stopwatch.start();
  const QList<QHostAddress> addresses = co_await resolveHost(host, limitMs);
  for (const QHostAddress &address : addresses) {
    // One budget covers everything: with a limit of 1000, 200 ms of resolving and 300 ms on a
    // failed address leave 500 for the next.
    const qint64 remaining = limitMs - stopwatch.elapsed();
    if (remaining <= 0) break;
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    // Declared after the socket and so destroyed before it, which cuts the connections first.
    EventWait wait(remaining);
    wait.on(&socket, &QAbstractSocket::connected, 1);
    wait.on(&socket, &QAbstractSocket::errorOccurred, 2);
    socket.connectToHost(address, static_cast<quint16>(port));
    const int outcome = co_await wait.wait();
    // Read before abort() so that closing is not part of the measured time.
    const qint64 elapsed = stopwatch.elapsed();
    socket.abort();
    if (outcome == 1) co_return elapsed;
  }
  co_return std::nullopt;
}

}  // namespace velloran::net
