/*
 * Decides which nodes a connect uses, from the node lists passed in and three stored preferences.
 * NodeSelectionPreference tells automatic from manual selection; for the automatic case
 * RegionAutoPlanner puts nodes in order and AutoGroupPlanner cuts a candidate list down to a
 * failover group. For the manual case PinnedLine stores a node's name and endpoint hash and finds
 * it again in a later list. Grouping, change detection and pinning all use the endpoint key as the
 * identity of a node, so a change to that key affects all three.
 */
#include "services/connection/connection_planners.h"

#include <QSet>

#include "models/node_utils.h"
#include "utils/encoding.h"
#include "utils/preference_store.h"

namespace velloran {
namespace {

std::optional<QString> trimmedPreference(const QString &key) {
  auto value = PreferenceStore::instance().getString(key);
  if (!value) return std::nullopt;
  QString trimmed = value->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

bool isWireGuard(const ServerNode &node) {
  const QString type = node.type().toLower();
  return type == u"wireguard" || type == u"wg";
}

}  // namespace

// An empty result means manual, so callers must not read it as "no preference": a missing, empty
// or unknown value gives "*". For example "auto:HK" gives "HK", and a bare "auto:" gives "*".
std::optional<QString> NodeSelectionPreference::autoRegion() {
  const auto value = PreferenceStore::instance().getString(planner_keys::kNodeSelection);
  if (!value || value->isEmpty()) return kAnyRegion;
  if (*value == u"manual") return std::nullopt;
  static const QString prefix = QStringLiteral("auto:");
  if (value->startsWith(prefix)) {
    const QString region = value->mid(prefix.size());
    return region.isEmpty() ? kAnyRegion : region;
  }
  return kAnyRegion;
}

void NodeSelectionPreference::setAuto(const QString &region) {
  PreferenceStore::instance().setString(planner_keys::kNodeSelection, QStringLiteral("auto:") + region);
}

void NodeSelectionPreference::setManual() {
  PreferenceStore::instance().setString(planner_keys::kNodeSelection, QStringLiteral("manual"));
}

QString RegionAutoPlanner::regionOf(const ServerNode &node) {
  return NodeUtils::extractCountryCodeFromNode(node).value_or(NodeUtils::kOther);
}

QList<ServerNode> RegionAutoPlanner::candidates(const QList<ServerNode> &nodes, const QString &region) {
  // Holds the region of nodes[i] at index i, so each node's region is worked out once and the
  // loops below can walk both lists together.
  QStringList regions;
  regions.reserve(nodes.size());
  for (const ServerNode &node : nodes) regions << regionOf(node);

  auto ofRegion = [&](const QString &wanted) {
    QList<ServerNode> out;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
      if (regions[i] == wanted) out.append(nodes[i]);
    }
    return out;
  };

  if (region != NodeSelectionPreference::kAnyRegion) {
    // A chosen region without nodes falls through to the fallback order, so a stale choice doesn't
    // leave the connect without candidates.
    QList<ServerNode> chosen = ofRegion(region);
    if (!chosen.isEmpty()) return chosen;
  }
  // With nodes US1, JP1, DE1, JP2 and no region chosen, HK has none and JP is the first hit, which
  // gives JP1, JP2, US1, DE1. The later fallback regions get no priority of their own.
  for (const QString &fallback : kFallbackRegions) {
    QList<ServerNode> first = ofRegion(fallback);
    if (first.isEmpty()) continue;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
      if (regions[i] != fallback) first.append(nodes[i]);
    }
    return first;
  }
  return nodes;
}

bool AutoGroupPlanner::supportsGroup(const ServerNode &node) { return !isWireGuard(node); }

// The primary comes first and is always in the group. A WireGuard primary is returned alone, and
// WireGuard candidates are passed over.
QList<ServerNode> AutoGroupPlanner::select(const ServerNode &primary, const QList<ServerNode> &candidates) {
  QList<ServerNode> group{primary};
  if (!supportsGroup(primary)) return group;
  // Starting with the primary's key keeps it from being added again when the candidates include
  // it, even under another name.
  QSet<QString> taken{SubscriptionDiff::endpointKey(primary)};
  for (const ServerNode &candidate : candidates) {
    if (group.size() >= kMaxGroupSize) break;
    if (isWireGuard(candidate)) continue;
    const QString key = SubscriptionDiff::endpointKey(candidate);
    if (taken.contains(key)) continue;
    taken.insert(key);
    group.append(candidate);
  }
  return group;
}

QString SubscriptionDiff::endpointKey(const ServerNode &node) { return node.endpointKey(); }

bool SubscriptionDiff::containsName(const QList<ServerNode> &nodes, const QString &name) {
  for (const ServerNode &node : nodes) {
    if (node.name() == name) return true;
  }
  return false;
}

std::optional<ServerNode> SubscriptionDiff::changedEndpoint(const ServerNode &node, const QList<ServerNode> &newNodes) {
  // The first node with the same name decides, and later ones are not looked at. An empty result
  // means either an unchanged endpoint or a vanished name; containsName() tells the two apart.
  for (const ServerNode &candidate : newNodes) {
    if (candidate.name() != node.name()) continue;
    if (endpointKey(candidate) == endpointKey(node)) return std::nullopt;
    return candidate;
  }
  return std::nullopt;
}

bool SubscriptionRefreshPolicy::shouldRefresh(std::optional<qint64> lastUpdateMs, qint64 nowMs) {
  if (!lastUpdateMs) return true;
  return nowMs - *lastUpdateMs >= kStaleAfterMs;
}

std::optional<QString> PinnedLine::pinnedName() {
  if (NodeSelectionPreference::autoRegion()) return std::nullopt;
  return trimmedPreference(planner_keys::kLastNodeName);
}

std::optional<QString> PinnedLine::storedEndpoint() { return trimmedPreference(planner_keys::kPinnedEndpoint); }

// Stores both marks so that find() still has the endpoint when the name changes. The selection
// mode is left alone: pinnedName() stays empty until setManual() has been called.
void PinnedLine::remember(const ServerNode &node) {
  PreferenceStore &store = PreferenceStore::instance();
  store.setString(planner_keys::kLastNodeName, node.name());
  store.setString(planner_keys::kPinnedEndpoint, endpointHash(node));
}

QString PinnedLine::endpointHash(const ServerNode &node) { return sha256HexOfText(SubscriptionDiff::endpointKey(node)); }

std::optional<ServerNode> PinnedLine::find(const QList<ServerNode> &nodes, const std::optional<QString> &pinnedName,
                                           const std::optional<QString> &storedHash) {
  // The name wins over the hash, so a node that kept its name but moved to another endpoint is
  // still found.
  if (pinnedName) {
    for (const ServerNode &node : nodes) {
      if (node.name() == *pinnedName) return node;
    }
  }
  if (!storedHash || storedHash->isEmpty()) return std::nullopt;
  std::optional<ServerNode> match;
  // The scan continues after a hit because a second node with the same endpoint makes the choice
  // unclear, and then no node is returned.
  for (const ServerNode &node : nodes) {
    if (endpointHash(node) != *storedHash) continue;
    if (match) return std::nullopt;  // ambiguous
    match = node;
  }
  return match;
}

}  // namespace velloran
