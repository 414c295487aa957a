#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/node_latency_result.h"
#include "models/server_node.h"

namespace velloran {

class Clock;
class PreferenceStore;

// How fast a server answers, without any proxy handshake. Every failure gives nothing.
class LatencyProbe {
 public:
  virtual ~LatencyProbe() = default;
  // Milliseconds until a TCP connection to host:port opened, name resolution included.
  virtual QCoro::Task<std::optional<int>> tcpConnect(QString host, int port) = 0;
  // Milliseconds from sending a QUIC packet of a reserved version to the server's version
  // negotiation reply.
  virtual QCoro::Task<std::optional<int>> quicVersionNegotiation(QString host, int port) = 0;
};

// The real probes on the event loop. limitMs bounds each whole probe, resolution included.
class NetworkLatencyProbe final : public LatencyProbe {
 public:
  explicit NetworkLatencyProbe(qint64 limitMs = 2000) : limitMs_(limitMs) {}
  QCoro::Task<std::optional<int>> tcpConnect(QString host, int port) override;
  QCoro::Task<std::optional<int>> quicVersionNegotiation(QString host, int port) override;

 private:
  qint64 limitMs_;
};

namespace quic_probe {
// 1200 bytes: a long header of version 0x1A2A3A4A with random 8-byte connection ids.
QByteArray versionProbePacket();
// At least 7 bytes, high bit of the first byte set, version field zero.
bool isVersionNegotiation(const QByteArray &datagram);
}  // namespace quic_probe

class LatencyTestService {
 public:
  using ResultCallback = std::function<void(const ServerNode &, const NodeLatencyResult &)>;

  static constexpr qint64 kProbeTimeLimitMs = 2000;
  static constexpr int kWorkers = 6;
  static constexpr qint64 kManualCooldownMs = 30'000;
  static constexpr const char kCacheKey[] = "node_latency_cache_v1";

  struct Options {
    std::shared_ptr<LatencyProbe> probe;  // NetworkLatencyProbe when empty
    Clock *clock = nullptr;               // Clock::instance() when null
    PreferenceStore *store = nullptr;     // PreferenceStore::instance() when null
  };

  LatencyTestService();
  explicit LatencyTestService(Options options);
  ~LatencyTestService();
  LatencyTestService(const LatencyTestService &) = delete;
  LatencyTestService &operator=(const LatencyTestService &) = delete;

  // Loads the persisted results once; later calls share that load.
  QCoro::Task<> ensureLoaded();

  // Runs or joins a batch. onResult gets a `testing` result when a node's probe starts and
  // the final one when it ends.
  QCoro::Task<> testNodesLatency(QList<ServerNode> nodes, bool force = false, bool manual = false,
                                 ResultCallback onResult = {});

  // One probe, stored nowhere.
  QCoro::Task<std::optional<int>> testLatency(ServerNode node);

  NodeLatencyResult resultFor(const ServerNode &node) const;
  std::optional<int> latencyFor(const ServerNode &node) const;
  QHash<QString, NodeLatencyResult> snapshotFor(const QList<ServerNode> &nodes) const;
  bool shouldTest(const QList<ServerNode> &nodes) const;
  bool canRunManualRefresh() const;

  static QString nodeKey(const ServerNode &node);
  static bool usesUdpTransport(const ServerNode &node);

 private:
  struct Impl;
  // Running batches hold the state too, so they may outlive the service's owner.
  std::shared_ptr<Impl> d_;
};

}  // namespace velloran
