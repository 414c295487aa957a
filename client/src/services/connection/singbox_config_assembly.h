#pragma once

// How the core controller turns one connect into the core's document. The document's
// shape (sections, rule order, key order) lives in singbox_config_builder.*; these are the
// controller's steps around it.

#include <vector>

#include <qcoro/qcorotask.h>

#include "models/server_node.h"
#include "services/connection/singbox_config_builder.h"
#include "utils/json.h"

namespace velloran {

// User rules converted from the routing-rules document: {"dns": [...], "route": [...]}.
struct CustomRules {
  Json dns = Json::array();
  Json route = Json::array();
};

struct SingboxConfigAssembly {
  // The whole document. Throws std::runtime_error with the outbound's error text when a
  // member's outbound cannot be built; nothing is written in that case.
  static Json _buildSingboxConfig(const ServerNode &node, const Json &userDnsRules, const Json &userRouteRules,
                                  const std::vector<ServerNode> &failoverNodes, int httpPort, bool tun,
                                  bool global, int socksPort);
  // Routing rules (downloaded or stored) converted into user rules; never fails.
  static QCoro::Task<CustomRules> _loadCustomRules();
  static CustomRules _emptyCustomRules();
  // The conversion behind _loadCustomRules: entries of "type" "field" in order. A value of the
  // wrong shape ends it; what was converted before stays and `error` tells why.
  static CustomRules _convertRoutingRules(const Json &document, QString *error = nullptr);
  // One node alone: its WireGuard endpoint, or its outbound tagged "proxy". Throws as the outbound does.
  static SingboxProxyConfig _buildProxyConfig(const ServerNode &node);
  static SingboxProxyConfig _buildWireGuardProxyConfig(const ServerNode &node);
  static bool _isWireGuardNode(const ServerNode &node);
  static std::vector<ServerNode> _failoverMembers(const ServerNode &node, const std::vector<ServerNode> &failoverNodes);
};

}  // namespace velloran
