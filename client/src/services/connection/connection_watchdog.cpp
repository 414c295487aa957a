/*
 * Checks at intervals whether the tunnel still carries traffic and asks for a recovery when it
 * alone has failed. A timer tick starts check(), which runs the proxy probe, then the direct probe
 * if needed, passes both results to ConnectionWatchdogState::record() and calls the callbacks.
 * Settings, counters and callbacks live in a shared Core, which a running check keeps alive even
 * after the watchdog is destroyed. start() and stop() affect only the timer and the failure count,
 * not a check in progress.
 */
#include "services/connection/connection_watchdog.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUrl>

#include "utils/clock.h"
#include "utils/socket_probe.h"
#include "velloran_build_settings.h"

namespace velloran {
namespace {

constexpr char kCheckPath[] = "/generate_204";
constexpr qsizetype kMaxHeadBytes = 16 * 1024;

void logLine(const QString &text) { qDebug().noquote() << QStringLiteral("[Watchdog] ") + text; }

// Reads more of the socket into buffer before deadline; false when nothing more can come.
QCoro::Task<bool> readMore(QTcpSocket &socket, QByteArray &buffer, const QElapsedTimer &clock, qint64 limitMs) {
  // The limit covers all reads made with the same clock, so a peer sending a byte at a time can't
  // stretch it.
  const qint64 remaining = limitMs - clock.elapsed();
  if (remaining <= 0) co_return false;
  net::EventWait wait(remaining);
  wait.on(&socket, &QIODevice::readyRead, 1);
  wait.on(&socket, &QAbstractSocket::disconnected, 2);
  wait.on(&socket, &QAbstractSocket::errorOccurred, 3);
  // Bytes already buffered are taken without waiting, even after the peer has closed, because no
  // further signal may come for them.
  if (socket.bytesAvailable() == 0) {
    if (socket.state() != QAbstractSocket::ConnectedState) co_return false;
    if (co_await wait.wait() == 0) co_return false;
  }
  const QByteArray chunk = socket.readAll();
  buffer.append(chunk);
  // Bytes read count as progress on a closed socket too; the next call then finds nothing and
  // returns false.
  co_return !chunk.isEmpty() || socket.state() == QAbstractSocket::ConnectedState;
}

// A missing contentLength is different from 0: with 0 the body is complete at once, while without
// one it may run until the peer closes.
struct ResponseHead {
  int status = 0;
  std::optional<qint64> contentLength;
  bool chunked = false;
};

// Splits at '\n' and trims, which also removes the '\r'. "HTTP/1.1 204 No Content" gives status
// 204; a status code that isn't three characters long or isn't a number rejects the head.
std::optional<ResponseHead> parseHead(const QByteArray &head) {
  const QList<QByteArray> lines = head.split('\n');
  if (lines.isEmpty()) return std::nullopt;
  const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
  if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/1.") || statusLine[1].size() != 3) return std::nullopt;
  bool ok = false;
  ResponseHead parsed;
  parsed.status = statusLine[1].toInt(&ok);
  if (!ok) return std::nullopt;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray line = lines[i].trimmed();
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) continue;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "content-length") {
      // A malformed or negative length rejects the whole head, since the end of the body could not
      // be determined from it.
      const qint64 length = value.toLongLong(&ok);
      if (!ok || length < 0) return std::nullopt;
      parsed.contentLength = length;
    } else if (name == "transfer-encoding") {
      parsed.chunked = value.toLower().contains("chunked");
    }
  }
  return parsed;
}

}  // namespace

// With threshold 2, a proxy failure with a working direct path makes failures 1, a failure of both
// paths leaves it at 1, and the next proxy failure with a working direct path returns recover. A
// proxy success at any point sets it back to 0.
WatchdogAction ConnectionWatchdogState::record(bool directOk, bool proxyOk) {
  if (proxyOk) {
    failures = 0;
    return WatchdogAction::none;
  }
  // With the direct path down as well the network as a whole is out; the tunnel is not blamed.
  if (!directOk) return WatchdogAction::none;
  failures += 1;
  if (failures >= threshold) {
    failures = 0;
    return WatchdogAction::recover;
  }
  return WatchdogAction::none;
}

WatchdogProbeTargets WatchdogProbeTargets::defaults() {
  WatchdogProbeTargets targets;
  targets.checkHost = QString::fromUtf8(build::kWatchdogCheckHost);
  targets.directHost = QString::fromUtf8(build::kWatchdogDirectHost);
  targets.directPort = build::kWatchdogDirectPort;
  return targets;
}

// Callbacks and probes are stored here and not in the watchdog, so that a check resumed after its
// destruction still finds them.
struct ConnectionWatchdog::Core : std::enable_shared_from_this<Core> {
  int httpPort = 0;
  std::function<void()> onHealthy;
  std::function<QCoro::Task<>()> onRecover;
  qint64 intervalMs = 30'000;
  qint64 cooldownMs = 120'000;
  Probe proxyProbe;
  Probe directProbe;
  Clock *clock = nullptr;

  ConnectionWatchdogState state;
  std::optional<Clock::TimerId> timer;
  bool checking = false;
  // Not cleared by start(), so the cooldown also holds across a restart.
  std::optional<qint64> lastRecovery;

  void scheduleTick() {
    // A weak pointer keeps the pending timer from prolonging the life of the core.
    std::weak_ptr<Core> weak = weak_from_this();
    timer = clock->schedule(intervalMs, [weak] {
      if (auto self = weak.lock()) self->tick();
    });
  }

  void cancelTimer() {
    if (timer) clock->cancel(*timer);
    timer.reset();
  }

  void tick() {
    timer.reset();
    // The next tick is set before the check starts, so the rhythm doesn't depend on how long
    // probes take. A tick that arrives during a slow check is dropped by the checking flag.
    scheduleTick();
    runTick(shared_from_this());
  }

  static QCoro::Task<> runTick(std::shared_ptr<Core> self) {
    // The task is not awaited by tick(), so an exception from a probe or callback has to end here.
    try {
      co_await check(self);
    } catch (const std::exception &e) {
      logLine(QStringLiteral("check failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
      logLine(QStringLiteral("check failed"));
    }
  }

  static QCoro::Task<WatchdogAction> check(std::shared_ptr<Core> self) {
    if (self->checking) co_return WatchdogAction::none;
    const qint64 now = self->clock->nowMs();
    // With the default cooldown and a recovery at 100,000 ms, a check at 219,999 is skipped and
    // one at 220,000 runs.
    if (self->lastRecovery && now - *self->lastRecovery < self->cooldownMs) co_return WatchdogAction::none;
    self->checking = true;
    // Clears the flag on every way out, exceptions included. It stays set while onRecover is
    // awaited, so no second check starts during a recovery.
    struct ClearChecking {
      Core *core;
      ~ClearChecking() { core->checking = false; }
    } clear{self.get()};

    const bool proxyOk = co_await self->proxyProbe();
    // A working proxy makes the direct result irrelevant to record(), so that probe is saved.
    const bool directOk = proxyOk ? true : co_await self->directProbe();
    const WatchdogAction action = self->state.record(directOk, proxyOk);
    if (proxyOk && self->onHealthy) self->onHealthy();
    if (action == WatchdogAction::recover) {
      // Set before the callback is awaited, so the cooldown counts from the start of this check
      // and applies even if onRecover throws.
      self->lastRecovery = now;
      logLine(QStringLiteral("Tunnel unresponsive; recovering"));
      if (self->onRecover) co_await self->onRecover();
    }
    co_return action;
  }
};

ConnectionWatchdog::ConnectionWatchdog(int httpPort, std::function<void()> onHealthy,
                                       std::function<QCoro::Task<>()> onRecover)
    : ConnectionWatchdog(httpPort, std::move(onHealthy), std::move(onRecover), Options{}) {}

ConnectionWatchdog::ConnectionWatchdog(int httpPort, std::function<void()> onHealthy,
                                       std::function<QCoro::Task<>()> onRecover, Options options)
    : d_(std::make_shared<Core>()) {
  d_->httpPort = httpPort;
  d_->onHealthy = std::move(onHealthy);
  d_->onRecover = std::move(onRecover);
  d_->intervalMs = options.intervalMs;
  d_->cooldownMs = options.cooldownMs;
  d_->clock = options.clock ? options.clock : &Clock::instance();
  // Captures the port by value and not this, because the probe may be called after the watchdog is
  // gone.
  d_->proxyProbe = options.proxyProbe ? std::move(options.proxyProbe) : Probe([httpPort] {
    return probeThroughProxy(httpPort);
  });
  d_->directProbe = options.directProbe ? std::move(options.directProbe) : Probe([] { return probeDirect(); });
}

ConnectionWatchdog::~ConnectionWatchdog() { stop(); }

// Stopping first prevents a second timer on a repeated call. The first check comes one interval
// later, not immediately.
void ConnectionWatchdog::start() {
  stop();
  d_->state.reset();
  d_->scheduleTick();
}

void ConnectionWatchdog::stop() { d_->cancelTimer(); }

bool ConnectionWatchdog::isRunning() const { return d_->timer.has_value(); }

// Obeys the same checking flag and cooldown as the timer, but exceptions reach the caller here.
QCoro::Task<WatchdogAction> ConnectionWatchdog::check() { return Core::check(d_); }

const ConnectionWatchdogState &ConnectionWatchdog::state() const { return d_->state; }

std::optional<qint64> ConnectionWatchdog::lastRecoveryMs() const { return d_->lastRecovery; }

bool ConnectionWatchdog::isChecking() const { return d_->checking; }

QCoro::Task<bool> ConnectionWatchdog::probeThroughProxy(int port) {
  return probeThroughProxy(port, WatchdogProbeTargets::defaults());
}

QCoro::Task<bool> ConnectionWatchdog::probeThroughProxy(int port, WatchdogProbeTargets targets) {
  // Checked before the cast to quint16 below, which would wrap larger values.
  if (port <= 0 || port > 65535) co_return false;
  const QUrl url(QStringLiteral("http://") + targets.checkHost.trimmed() + QLatin1String(kCheckPath),
                 QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) co_return false;
  // The proxy would carry the request off the machine.
  if (net::loopbackOnlyBuild() && !net::isLoopbackHostName(url.host())) co_return false;
  const QByteArray authority = url.authority(QUrl::FullyEncoded).toLatin1();

  QTcpSocket socket;
  // Without this an application-wide Qt proxy could be applied to the connection to the local port
  // itself.
  socket.setProxy(QNetworkProxy::NoProxy);
  bool healthy = false;
  try {
    {
      net::EventWait wait(targets.proxyOpenLimitMs);
      wait.on(&socket, &QAbstractSocket::connected, 1);
      wait.on(&socket, &QAbstractSocket::errorOccurred, 2);
      socket.connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port));
      if (co_await wait.wait() != 1) {
        socket.abort();
        co_return false;
      }
    }
    // Absolute form: the proxy forwards it to the check host.
    socket.write("GET http://" + authority + kCheckPath + " HTTP/1.1\r\nHost: " + authority +
                 "\r\nAccept: */*\r\nConnection: close\r\n\r\n");

    // The body, when there is one, is read within the same limit as the head.
    QElapsedTimer response;
    response.start();
    const qint64 limit = targets.proxyResponseLimitMs;
    QByteArray buffer;
    qsizetype headEnd = -1;
    bool open = true;
    // An unfinished head fails the probe once the buffer exceeds 16,384 bytes or readMore() has
    // nothing more to give.
    while (headEnd < 0) {
      if (!open || buffer.size() > kMaxHeadBytes) {
        socket.abort();
        co_return false;
      }
      open = co_await readMore(socket, buffer, response, limit);
      headEnd = buffer.indexOf("\r\n\r\n");
    }
    const auto head = parseHead(buffer.left(headEnd));
    if (!head) {
      socket.abort();
      co_return false;
    }
    // The read that completed the head may already hold part of the body, which must count towards
    // its length.
    const QByteArray early = buffer.mid(headEnd + 4);
    qint64 received = early.size();
    QByteArray tail = early.right(16);
    // HTTP gives these statuses no body, so waiting for one would only use up the limit.
    const bool noBody = head->status / 100 == 1 || head->status == 204 || head->status == 304;
    const auto bodyDone = [&] {
      if (noBody) return true;
      if (head->contentLength) return received >= *head->contentLength;
      // A chunked body ends with a zero-size chunk, normally after the line break of the previous
      // chunk. An empty body consists of just those 5 bytes with no break before them, hence the
      // second test.
      if (head->chunked) return tail.endsWith("\r\n0\r\n\r\n") || (received == 5 && tail == "0\r\n\r\n");
      return false;
    };
    bool complete = bodyDone();
    while (!complete) {
      QByteArray chunk;
      const bool more = co_await readMore(socket, chunk, response, limit);
      received += chunk.size();
      // Keeping the last 16 bytes lets the end mark match when it is split over two reads, such as
      // "\r\n0\r" and then "\n\r\n".
      tail = (tail + chunk).right(16);
      complete = bodyDone();
      if (!more) {
        // Without a length the body ends when the peer closes.
        complete = complete || (!head->contentLength && !head->chunked &&
                                socket.state() != QAbstractSocket::ConnectedState);
        break;
      }
    }
    // A complete answer with another status, such as a 502 from the proxy, still counts as
    // unhealthy.
    healthy = complete && (head->status == 204 || head->status == 200);
  } catch (...) {
    healthy = false;
  }
  socket.abort();
  co_return healthy;
}

QCoro::Task<bool> ConnectionWatchdog::probeDirect() { return probeDirect(WatchdogProbeTargets::defaults()); }

QCoro::Task<bool> ConnectionWatchdog::probeDirect(WatchdogProbeTargets targets) {
  try {
    // Only whether the connection opened matters; the measured time is dropped.
    const auto opened = co_await net::tcpConnectTime(targets.directHost, targets.directPort, targets.directLimitMs);
    co_return opened.has_value();
  } catch (...) {
    co_return false;
  }
}

}  // namespace velloran
