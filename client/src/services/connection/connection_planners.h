#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "models/server_node.h"

namespace velloran {

// Preference keys of the planners.
namespace planner_keys {
inline const QString kNodeSelection = QStringLiteral("node_selection_v1");
inline const QString kLastNodeName = QStringLiteral("last_node_name");
inline const QString kPinnedEndpoint = QStringLiteral("pinned_node_endpoint_v1");
}  // namespace planner_keys

// Automatic selection by region ("auto:<code>" or "auto:*"), or manual ("manual").
class NodeSelectionPreference {
 public:
  static inline const QString kAnyRegion = QStringLiteral("*");
  // The region of automatic selection ("*" for any), or nothing for manual selection.
  static std::optional<QString> autoRegion();
  static void setAuto(const QString &region);
  static void setManual();
};

// Candidate order for an automatic connect.
class RegionAutoPlanner {
 public:
  static inline const QStringList kFallbackRegions{QStringLiteral("HK"), QStringLiteral("JP"), QStringLiteral("SG"),
                                                   QStringLiteral("US")};
  // A chosen region's nodes alone when it has any; otherwise the nodes of the first fallback
  // region that has any, then all the others; otherwise every node. List order is kept.
  static QList<ServerNode> candidates(const QList<ServerNode> &nodes, const QString &region);
  static QString regionOf(const ServerNode &node);  // country code or "OTHER"
};

// The failover group handed to the core: the primary and up to four more distinct endpoints.
class AutoGroupPlanner {
 public:
  static constexpr int kMaxGroupSize = 5;
  static bool supportsGroup(const ServerNode &node);  // WireGuard runs alone
  static QList<ServerNode> select(const ServerNode &primary, const QList<ServerNode> &candidates);
};

// Whether a refreshed list changed the server-side identity of a node.
class SubscriptionDiff {
 public:
  static QString endpointKey(const ServerNode &node);
  static bool containsName(const QList<ServerNode> &nodes, const QString &name);
  // The first node of the new list with the node's name when its endpoint differs.
  static std::optional<ServerNode> changedEndpoint(const ServerNode &node, const QList<ServerNode> &newNodes);
};

class SubscriptionRefreshPolicy {
 public:
  static constexpr qint64 kStaleAfterMs = 30LL * 60 * 1000;
  // Stale when never updated or updated 30 minutes ago or more (times in epoch ms).
  static bool shouldRefresh(std::optional<qint64> lastUpdateMs, qint64 nowMs);
};

// The node the user picked by hand, found again by name or by endpoint hash.
class PinnedLine {
 public:
  static std::optional<QString> pinnedName();      // nothing in automatic selection
  static std::optional<QString> storedEndpoint();  // the stored hash, trimmed
  static void remember(const ServerNode &node);
  static QString endpointHash(const ServerNode &node);  // SHA-256 of the endpoint key, lower-case hex
  static std::optional<ServerNode> find(const QList<ServerNode> &nodes, const std::optional<QString> &pinnedName,
                                        const std::optional<QString> &storedHash);
};

}  // namespace velloran
