/*
 * Measures how fast servers answer and keeps the latest result for each node key, in memory and in
 * the preference store. testNodesLatency loads the stored results, drops nodes with a fresh one
 * unless forced, and starts a batch whose workers take nodes from one shared queue. Each worker
 * measures through probeNode, stores the result and reports it to the callback; when all have
 * ended, the results are saved and the waiting callers go on. The coroutines hold Impl by
 * shared_ptr, so a batch can outlive the service object. No lock guards this state, so it must be
 * used from one thread.
 */
#include "services/connection/latency_test_service.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QRandomGenerator>
#include <QTimer>
#include <QUdpSocket>
#include <exception>
#include <map>
#include <random>
#include <vector>

#include "utils/async.h"
#include "utils/clock.h"
#include "utils/preference_store.h"
#include "utils/socket_probe.h"

namespace velloran {
namespace {

void logLine(const QString &text) { qDebug().noquote() << QStringLiteral("[LatencyTestService] ") + text; }

// Rethrows the exception to get at its type. A null pointer and an exception not derived from
// std::exception both give "unknown error".
QString describe(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  return QStringLiteral("unknown error");
}

// Not cryptographic: the packet only needs to look like a fresh connection attempt.
std::mt19937 &random() {
  static std::mt19937 generator(QRandomGenerator::global()->generate());
  return generator;
}

bool isQuicType(const QString &lowerType) {
  return lowerType == QLatin1String("hysteria2") || lowerType == QLatin1String("hy2") ||
         lowerType == QLatin1String("hysteria") || lowerType == QLatin1String("tuic");
}

// An obfuscated server does not answer plain QUIC.
bool hasObfuscation(const ServerNode &node) {
  std::optional<QString> value = node.extraText("obfs");
  if (!value) value = node.extraText("obfs-password");
  return value && !value->trimmed().isEmpty();
}

}  // namespace

namespace quic_probe {

QByteArray versionProbePacket() {
  auto &rng = random();
  // QUIC servers ignore a first datagram below 1200 bytes, so the packet is padded with zeros to
  // that size.
  QByteArray packet(1200, '\0');
  // The two top bits mark a QUIC long header; the two lowest are random, giving 0xC0 to 0xC3.
  packet[0] = static_cast<char>(0xC0 + std::uniform_int_distribution<int>(0, 3)(rng));
  // Versions of the form 0x?A?A?A?A are reserved by QUIC to provoke version negotiation, so a
  // server answers with its version list and no handshake begins.
  packet[1] = 0x1A;
  packet[2] = 0x2A;
  packet[3] = 0x3A;
  packet[4] = 0x4A;
  // Length of the destination connection id, which fills bytes 6 to 13. The source id follows in
  // the same way, with its length in byte 14 and its value in bytes 15 to 22.
  packet[5] = 8;
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 6; i < 14; ++i) packet[i] = static_cast<char>(byte(rng));
  packet[14] = 8;
  for (int i = 15; i < 23; ++i) packet[i] = static_cast<char>(byte(rng));
  return packet;
}

bool isVersionNegotiation(const QByteArray &datagram) {
  // The shortest header has 7 bytes: one of flags, four of version and the two connection id
  // lengths.
  if (datagram.size() < 7) return false;
  if ((static_cast<unsigned char>(datagram[0]) & 0x80) == 0) return false;
  // Version zero in a long header is what marks a version negotiation packet.
  return datagram[1] == 0 && datagram[2] == 0 && datagram[3] == 0 && datagram[4] == 0;
}

}  // namespace quic_probe

QCoro::Task<std::optional<int>> NetworkLatencyProbe::tcpConnect(QString host, int port) {
  const auto elapsed = co_await net::tcpConnectTime(host, port, limitMs_);
  if (!elapsed) co_return std::nullopt;
  co_return static_cast<int>(*elapsed);
}

// One limit covers both the name lookup and the wait for the answer, but the result counts only
// from the sending of the packet. With a limit of 3000 ms and a lookup of 800 ms, about 2200 ms
// remain for the answer, and the 800 ms are not part of the latency.
QCoro::Task<std::optional<int>> NetworkLatencyProbe::quicVersionNegotiation(QString host, int port) {
  if (port <= 0 || port > 65535) co_return std::nullopt;
  const qint64 limit = limitMs_;
  QElapsedTimer total;
  total.start();
  const QList<QHostAddress> addresses = co_await net::resolveHost(host, limit);
  if (addresses.isEmpty()) co_return std::nullopt;
  const QHostAddress target = addresses.first();

  QUdpSocket socket;
  // Otherwise the socket would follow the application's proxy setting.
  socket.setProxy(QNetworkProxy::NoProxy);
  const bool v6 = target.protocol() == QAbstractSocket::IPv6Protocol;
  // The local address must be of the target's family; port 0 lets the system choose a free one.
  if (!socket.bind(QHostAddress(v6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4), 0)) co_return std::nullopt;
  if (total.elapsed() >= limit) {
    socket.close();
    co_return std::nullopt;
  }
  QElapsedTimer roundTrip;
  roundTrip.start();
  if (socket.writeDatagram(quic_probe::versionProbePacket(), target, static_cast<quint16>(port)) < 0) {
    socket.close();
    co_return std::nullopt;
  }
  // Datagrams are read in the signal itself: an unbuffered socket does not announce new
  // ones while earlier ones wait unread.
  const qint64 remaining = limit - total.elapsed();
  // Shared, because the posted timers below hold it and may run after this coroutine has ended.
  auto outcome = std::make_shared<Completion<int>>();  // milliseconds, or -1
  std::optional<int> result;
  {
    // The handler refers to the local socket and timer. Leaving this block destroys context and
    // with it the connection, before either of them goes away.
    QObject context;
    QObject::connect(&socket, &QUdpSocket::readyRead, &context, [&socket, &roundTrip, outcome] {
      while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket.receiveDatagram();
        // Other datagrams are still taken off the socket, but do not end the wait.
        if (outcome->isDone() || !quic_probe::isVersionNegotiation(datagram.data())) continue;
        const int ms = static_cast<int>(roundTrip.elapsed());
        // Completed from the event loop and not from within readyRead, so that the waiting
        // coroutine cannot go on and destroy the socket while its own signal is still being
        // handled.
        QTimer::singleShot(0, [outcome, ms] { outcome->complete(ms); });
      }
    });
    QTimer::singleShot(static_cast<int>(std::max<qint64>(remaining, 0)), &context,
                       [outcome] { QTimer::singleShot(0, [outcome] { outcome->complete(-1); }); });
    const int ms = co_await *outcome;
    if (ms >= 0) result = ms;
  }
  socket.close();
  co_return result;
}

struct LatencyTestService::Impl {
  std::shared_ptr<LatencyProbe> probe;
  Clock *clock = nullptr;
  PreferenceStore *store = nullptr;

  std::optional<qint64> lastManualRunMs;
  std::map<QString, NodeLatencyResult> results;
  QHash<QString, int> probing;  // a count: two batches may probe one node at once
  std::shared_ptr<Completion<void>> runningBatch;
  std::shared_ptr<Completion<void>> load;

  // The fallback is looked up at each call, so a shared clock replaced later takes effect; prefs()
  // does the same for the store.
  qint64 now() const { return (clock ? *clock : Clock::instance()).nowMs(); }
  PreferenceStore &prefs() const { return store ? *store : PreferenceStore::instance(); }

  // A node under test is reported as testing but keeps its previous latency and time: after a
  // result of 80 ms it shows testing with 80. A node without any result gets a default one.
  NodeLatencyResult resultFor(const ServerNode &node) const {
    const QString key = node.nodeKey();
    const auto it = results.find(key);
    if (probing.value(key) > 0) {
      NodeLatencyResult testing;
      testing.state = NodeLatencyState::testing;
      if (it != results.end()) {
        testing.latencyMs = it->second.latencyMs;
        testing.testedAtMs = it->second.testedAtMs;
      }
      return testing;
    }
    return it != results.end() ? it->second : NodeLatencyResult{};
  }

  void loadPersisted() {
    try {
      const auto text = prefs().getString(QString::fromLatin1(kCacheKey));
      if (!text || text->isEmpty()) return;
      const auto document = parseJson(*text);
      if (!document || !document->is_object()) return;
      for (const auto &[key, value] : document->items()) {
        // Entries that fromJson rejects are skipped, and the rest still load.
        if (auto result = NodeLatencyResult::fromJson(value)) results[QString::fromStdString(key)] = *result;
      }
    } catch (...) {
      logLine(QStringLiteral("failed to load latency cache: ") + describe(std::current_exception()));
    }
  }

  void savePersisted() {
    try {
      Json document = Json::object();
      for (const auto &[key, result] : results) document[key.toStdString()] = result.toJson();
      if (!prefs().setString(QString::fromLatin1(kCacheKey), dumpJsonQ(document))) {
        logLine(QStringLiteral("failed to save latency cache: the store did not persist it"));
      }
    } catch (...) {
      logLine(QStringLiteral("failed to save latency cache: ") + describe(std::current_exception()));
    }
  }

  // Gives nullopt for a failed probe, and also for UDP nodes that cannot answer a plain QUIC
  // probe, to which nothing is sent. The arguments are taken by value so that they live as long as
  // the coroutine.
  static QCoro::Task<std::optional<int>> probeNode(std::shared_ptr<Impl> self, ServerNode node) {
    try {
      if (usesUdpTransport(node)) {
        const QString type = node.type().toLower();
        if (!isQuicType(type) || hasObfuscation(node)) co_return std::nullopt;
        co_return co_await self->probe->quicVersionNegotiation(node.server(), node.port());
      }
      co_return co_await self->probe->tcpConnect(node.server(), node.port());
    } catch (...) {
      co_return std::nullopt;
    }
  }

  struct Queue {
    QList<ServerNode> nodes;
    qsizetype next = 0;
    ResultCallback onResult;
  };

  static QCoro::Task<> worker(std::shared_ptr<Impl> self, std::shared_ptr<Queue> queue) {
    while (queue->next < queue->nodes.size()) {
      // Taking a node and advancing the index happen without a co_await in between, so two workers
      // cannot get the same entry.
      const ServerNode node = queue->nodes[queue->next++];
      const QString key = node.nodeKey();
      self->probing[key] += 1;
      // Tells the handler below whether this worker's count is still raised. If the last callback
      // throws, the count is already lowered, and lowering it twice could hide another batch's
      // probe of the same node.
      bool counted = true;
      try {
        if (queue->onResult) queue->onResult(node, self->resultFor(node));
        const std::optional<int> ms = co_await probeNode(self, node);
        NodeLatencyResult result;
        // Silence means a timeout for a TCP node. For a UDP node it proves little, so it is
        // reported as unavailable.
        result.state = ms ? NodeLatencyState::success
                          : (usesUdpTransport(node) ? NodeLatencyState::unavailable : NodeLatencyState::timeout);
        result.latencyMs = ms;
        result.testedAtMs = self->now();
        self->results[key] = result;
        node.setLatency(ms);
        // Lowered before the callback, so that a callback asking resultFor sees the finished
        // result, unless another batch is still probing the node. Entries that reach zero are
        // removed.
        if (--self->probing[key] <= 0) self->probing.remove(key);
        counted = false;
        if (queue->onResult) queue->onResult(node, result);
      } catch (...) {
        if (counted && --self->probing[key] <= 0) self->probing.remove(key);
        throw;
      }
    }
  }

  static QCoro::Task<> runBatch(std::shared_ptr<Impl> self, std::shared_ptr<Completion<void>> batch,
                                QList<ServerNode> nodes, ResultCallback onResult) {
    auto queue = std::make_shared<Queue>();
    queue->nodes = std::move(nodes);
    queue->onResult = std::move(onResult);
    // Three nodes need no more than three workers, whatever kWorkers allows.
    const int count = static_cast<int>(std::min<qsizetype>(kWorkers, queue->nodes.size()));
    std::vector<std::shared_ptr<Completion<void>>> workers;
    workers.reserve(count);
    for (int i = 0; i < count; ++i) workers.push_back(share(worker(self, queue)));
    std::exception_ptr failure;
    for (auto &w : workers) {
      // Every worker is awaited even after one has failed, since the others go on with the queue.
      // The first exception is kept for the log; the batch itself completes normally.
      try {
        co_await *w;
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    // Results measured before a failure are kept.
    self->savePersisted();
    if (failure) logLine(QStringLiteral("batch failed: ") + describe(failure));
    // Reset before completing, so that a caller resumed by the completion does not find this
    // finished batch still marked as running.
    self->runningBatch.reset();
    batch->complete(std::monostate{});
  }
};

LatencyTestService::LatencyTestService() : LatencyTestService(Options{}) {}

LatencyTestService::LatencyTestService(Options options) : d_(std::make_shared<Impl>()) {
  d_->probe = options.probe ? std::move(options.probe) : std::make_shared<NetworkLatencyProbe>(kProbeTimeLimitMs);
  d_->clock = options.clock;
  d_->store = options.store;
}

LatencyTestService::~LatencyTestService() = default;

QCoro::Task<> LatencyTestService::ensureLoaded() {
  auto self = d_;
  if (!self->load) {
    // Set before loading, so the stored results are read once for each service; a failed load is
    // not repeated.
    self->load = std::make_shared<Completion<void>>();
    self->loadPersisted();
    self->load->complete(std::monostate{});
  }
  auto load = self->load;
  co_await *load;
}

QCoro::Task<> LatencyTestService::testNodesLatency(QList<ServerNode> nodes, bool force, bool manual,
                                                   ResultCallback onResult) {
  auto self = d_;
  if (nodes.isEmpty()) co_return;
  // An unforced call during a batch just waits for that batch: its own nodes and callback are not
  // used. A forced call starts a second batch alongside.
  if (self->runningBatch && !force) {
    auto running = self->runningBatch;
    co_await *running;
    co_return;
  }
  if (manual) {
    const qint64 now = self->now();
    // The cooldown holds for forced manual runs too. It starts here, so a run that then finds
    // every result fresh has used it up as well.
    if (self->lastManualRunMs && now - *self->lastManualRunMs < kManualCooldownMs) co_return;
    self->lastManualRunMs = now;
  }
  // A save before the persisted results are read would drop them, and a late read would
  // put old results over new ones.
  co_await ensureLoaded();
  if (!force) {
    const qint64 now = self->now();
    QList<ServerNode> stale;
    for (const auto &node : nodes) {
      const auto it = self->results.find(node.nodeKey());
      if (it == self->results.end() || !it->second.isFresh(now)) stale.append(node);
    }
    nodes = std::move(stale);
  }
  if (nodes.isEmpty()) co_return;
  auto batch = std::make_shared<Completion<void>>();
  // Must be set before runBatch is called, since a QCoro task runs at once up to its first
  // suspension. The task itself is dropped and goes on by itself; the completion is what callers
  // wait for.
  self->runningBatch = batch;
  Impl::runBatch(self, batch, std::move(nodes), std::move(onResult));
  co_await *batch;
}

// A single measurement that is neither stored nor shown as testing.
QCoro::Task<std::optional<int>> LatencyTestService::testLatency(ServerNode node) {
  auto self = d_;
  co_return co_await Impl::probeNode(self, node);
}

NodeLatencyResult LatencyTestService::resultFor(const ServerNode &node) const { return d_->resultFor(node); }

std::optional<int> LatencyTestService::latencyFor(const ServerNode &node) const {
  const auto result = d_->resultFor(node);
  // Without a measured value, which includes a failed test, the latency held by the node is used.
  return result.latencyMs ? result.latencyMs : node.latency();
}

QHash<QString, NodeLatencyResult> LatencyTestService::snapshotFor(const QList<ServerNode> &nodes) const {
  QHash<QString, NodeLatencyResult> snapshot;
  for (const auto &node : nodes) snapshot.insert(node.nodeKey(), d_->resultFor(node));
  return snapshot;
}

// An empty list needs no test. Until the stored results are loaded, a node counts as untested.
bool LatencyTestService::shouldTest(const QList<ServerNode> &nodes) const {
  const qint64 now = d_->now();
  for (const auto &node : nodes) {
    const auto it = d_->results.find(node.nodeKey());
    if (it == d_->results.end() || !it->second.isFresh(now)) return true;
  }
  return false;
}

bool LatencyTestService::canRunManualRefresh() const {
  // The same limit as in testNodesLatency: a run is allowed again exactly kManualCooldownMs after
  // the last. Asking does not start the cooldown.
  return !d_->lastManualRunMs || d_->now() - *d_->lastManualRunMs >= kManualCooldownMs;
}

QString LatencyTestService::nodeKey(const ServerNode &node) { return node.nodeKey(); }

bool LatencyTestService::usesUdpTransport(const ServerNode &node) {
  const QString type = node.type().toLower();
  // WireGuard runs over UDP but does not speak QUIC, so probeNode gives no latency for it.
  return isQuicType(type) || type == QLatin1String("wireguard") || type == QLatin1String("wg");
}

}  // namespace velloran
