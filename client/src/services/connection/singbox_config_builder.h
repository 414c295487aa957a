#pragma once

// The core's document: every section, key and value the client writes, in the order written.
// Pinned to the 1.12 forms of the core (rule actions, typed DNS servers, address lists,
// domain resolvers, WireGuard as an endpoint). Everything here is pure and stateless.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "models/server_node.h"
#include "utils/json.h"

namespace velloran {

// Built-in values of the document.
namespace singbox_defaults {
inline constexpr char kRemoteDnsServer[] = "8.8.8.8";
inline constexpr char kBootstrapDnsServer[] = "223.5.5.5";
inline constexpr char kBootstrapTag[] = "bootstrap";
inline constexpr char kVendorAddressBlock[] = "17.0.0.0/8";
inline constexpr char kTunAddress[] = "172.18.0.1/30";
inline constexpr int kTunMtu = 1400;
inline constexpr char kTunStack[] = "gvisor";
inline constexpr char kListenAddress[] = "127.0.0.1";
inline constexpr char kUrltestInterval[] = "3m";
inline constexpr int kUrltestTolerance = 150;
inline constexpr char kWireGuardAddress[] = "10.0.0.2/32";
inline constexpr int kWireGuardMtu = 1280;
QString pushDomain();
QString connectivityCheckUrl();
}  // namespace singbox_defaults

// The way out through the chosen node: a WireGuard endpoint, or outbounds placed first.
struct SingboxProxyConfig {
  Json endpoints = Json::array();
  Json outbounds = Json::array();
};

// The platform's additions: bootstrap resolver, TUN route exclusions, push-service rules.
struct SingboxPlatformPolicy {
  bool strictRouting = false;
  QStringList excludedRoutes;
  Json platformDnsRules = Json::array();
  Json platformRouteRules = Json::array();
  std::optional<QString> bootstrapTag;
  std::optional<QString> bootstrapServer;
  QString domainResolver = QStringLiteral("local");

  bool hasBootstrapDns() const;

  // `others`: the group members after the node.
  static SingboxPlatformPolicy macos(const std::vector<ServerNode> &others, bool tun, const ServerNode &node);
};

struct SingboxFailoverGroup {
  // Members, node first. One member: its outbound tagged "proxy". Several: a urltest group
  // "proxy" over "node-0"… and the members' outbounds. Throws what the outbounds throw.
  static SingboxProxyConfig build(const std::vector<ServerNode> &members);
};

struct SingboxTunConfigBuilder {
  // The whole document. `others` excludes the node; empty user rule lists count as absent.
  // Rules taken from the inputs are copied before any change.
  static Json build(const ServerNode &node, const std::vector<ServerNode> &others, const Json &userDnsRules,
                    const Json &userRouteRules, int socksPort, int httpPort, bool tun, bool global,
                    const SingboxPlatformPolicy &policy, const SingboxProxyConfig &proxy);

  // One function per section.
  static Json log();
  static Json dns(const SingboxPlatformPolicy &policy, Json rules);
  static Json inbounds(bool tun, const SingboxPlatformPolicy &policy, int socksPort, int httpPort);
  static Json endpoints(const SingboxProxyConfig &proxy);
  static Json outbounds(const SingboxProxyConfig &proxy);
  static Json route(const SingboxPlatformPolicy &policy, Json rules, bool withRuleSets);

  // The rule algorithms, in the order the document needs them.
  static QStringList _nodeDomains(const std::vector<ServerNode> &nodes);
  static Json _buildDnsRules(const QStringList &nodeDomains, const Json &userDnsRules, bool global,
                             const SingboxPlatformPolicy &policy);
  static Json _buildRouteRules(const QStringList &nodeDomains, const Json &userRouteRules, bool global,
                               const SingboxPlatformPolicy &policy);
  static void _applyLegacyRewrites(Json &rules);
  static Json _migrateDeprecatedGeoRules(const Json &rule);  // one rule in, a list out
  static void _ensureLeadingRouteActions(Json &rules);
  static std::size_t _firstUserRuleIndex(const Json &rules);
  static Json _smartSplitTail();
  static bool _usesLocalRuleSets(const Json &dnsRules, const Json &routeRules);
  static Json _localRuleSets();
};

// A server text that is an IPv4 (dotted quad) or IPv6 literal.
bool isIpv4Literal(const QString &text);
bool isIpv6Literal(const QString &text);

// Replaces the file at `path` with the compact UTF-8 document, mode 0600 (it holds every
// member's credentials). Written beside the target and renamed over it, so a failure leaves
// the old file or none, never half a document. Throws std::runtime_error.
void writeSingboxDocument(const QString &path, const Json &document);

}  // namespace velloran
