/*
 * Turns a chosen node, its failover candidates and the user rules into the core's JSON document,
 * and converts the remote routing rules into those user rules. Building first settles the group
 * members, then makes either a single proxy or a failover group, derives the macOS policy and
 * hands everything to SingboxTunConfigBuilder. Loading is a separate path: _loadCustomRules
 * fetches the document and _convertRoutingRules splits its entries into a DNS list and a route
 * list. Download and conversion errors are logged there and leave fewer or no rules.
 */
#include "services/connection/singbox_config_assembly.h"

#include <QDebug>
#include <initializer_list>
#include <stdexcept>

#include "services/backend/remote_config_service.h"
#include "services/connection/connection_planners.h"

namespace velloran {

namespace {

Json text(const QString &s) { return Json(s.toStdString()); }

// The first of the keys the node's extra map holds with a non-null value.
const Json *firstPresent(const Json &extra, std::initializer_list<const char *> keys) {
  // The returned pointer points into extra and lives no longer than it. A null value is passed
  // over, so {"publicKey": "K", "public-key": null} still yields K; an empty text counts as
  // present.
  for (const char *key : keys) {
    const Json *v = findKey(extra, key);
    if (v && !v->is_null()) return v;
  }
  return nullptr;
}

Json firstOr(const Json &extra, std::initializer_list<const char *> keys, Json fallback) {
  const Json *v = firstPresent(extra, keys);
  // The value found is copied as it stands, without a type check, so a number written as text
  // stays text.
  return v ? *v : std::move(fallback);
}

// The comparison is exact and case-sensitive. The type check must come before get_ref, which
// throws on a value that is not a string.
bool holdsText(const Json &object, const char *key, const char *value) {
  const Json *v = findKey(object, key);
  return v && v->is_string() && v->get_ref<const std::string &>() == value;
}

// Derives from std::runtime_error so the std::exception handler in _convertRoutingRules catches it
// together with errors from the JSON library.
class ShapeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A list of texts in a rules entry; absent or null is empty, anything but a list of plain
// values is the wrong shape.
QStringList entryTexts(const Json &entry, const char *key, std::size_t index) {
  QStringList out;
  const Json *v = findKey(entry, key);
  if (!v || v->is_null()) return out;
  // Names the place for the log, for example rules[2].domain for the third entry.
  const std::string where = "rules[" + std::to_string(index) + "]." + key;
  if (!v->is_array()) throw ShapeError(where + " is not a list");
  for (const Json &e : *v) {
    if (e.is_null() || e.is_array() || e.is_object()) throw ShapeError(where + " holds a value that is not text");
    out << node_values::textForm(&e).value_or(QString());
  }
  return out;
}

Json textList(const QStringList &list) {
  Json out = Json::array();
  for (const QString &s : list) out.push_back(text(s));
  return out;
}

}  // namespace

Json SingboxConfigAssembly::_buildSingboxConfig(const ServerNode &node, const Json &userDnsRules,
                                                const Json &userRouteRules, const std::vector<ServerNode> &failoverNodes,
                                                int httpPort, bool tun, bool global, int socksPort) {
  const std::vector<ServerNode> members = _failoverMembers(node, failoverNodes);
  // The first member is left out because the builder receives node separately, so the member list
  // must not be empty. For a group A, B, C with A chosen, others is B, C.
  const std::vector<ServerNode> others(members.begin() + 1, members.end());
  // A lone node takes the path that knows WireGuard endpoints; two or more become a group of
  // outbounds. Either way the result answers to the tag "proxy", which the DNS and route sections
  // refer to.
  const SingboxProxyConfig proxy = members.size() < 2 ? _buildProxyConfig(node) : SingboxFailoverGroup::build(members);
  const SingboxPlatformPolicy policy = SingboxPlatformPolicy::macos(others, tun, node);
  return SingboxTunConfigBuilder::build(node, others, userDnsRules, userRouteRules, socksPort, httpPort, tun, global,
                                        policy, proxy);
}

bool SingboxConfigAssembly::_isWireGuardNode(const ServerNode &node) {
  const QString type = node.type().toLower();
  return type == u"wireguard" || type == u"wg";
}

std::vector<ServerNode> SingboxConfigAssembly::_failoverMembers(const ServerNode &node,
                                                               const std::vector<ServerNode> &failoverNodes) {
  // Without candidates the planner is not asked and the node stands alone.
  if (failoverNodes.empty()) return {node};
  const QList<ServerNode> candidates(failoverNodes.begin(), failoverNodes.end());
  const QList<ServerNode> group = AutoGroupPlanner::select(node, candidates);
  return std::vector<ServerNode>(group.begin(), group.end());
}

SingboxProxyConfig SingboxConfigAssembly::_buildProxyConfig(const ServerNode &node) {
  // WireGuard is described as an endpoint, not as an outbound, so it fills the other list of the
  // proxy config.
  if (_isWireGuardNode(node)) return _buildWireGuardProxyConfig(node);
  SingboxProxyConfig proxy;
  proxy.outbounds.push_back(node.toSingboxOutbound(QStringLiteral("proxy")));
  return proxy;
}

SingboxProxyConfig SingboxConfigAssembly::_buildWireGuardProxyConfig(const ServerNode &node) {
  const Json &extra = node.extra();
  // Used as the private key only when the extra map names none.
  const Json credential = node.credential() ? text(*node.credential()) : Json("");

  Json peer = Json::object();
  peer["address"] = text(node.server());
  peer["port"] = node.port();
  peer["public_key"] = firstOr(extra, {"public-key", "publicKey", "peer-public-key", "peerPublicKey"}, "");
  // Without a setting the peer accepts every IPv4 and IPv6 address, so all traffic can go through
  // it.
  peer["allowed_ips"] = firstOr(extra, {"allowed-ips", "allowedIPs"}, Json::array({"0.0.0.0/0", "::/0"}));
  // Optional settings are added only when present, so the core sees no null and applies its own
  // default.
  if (const Json *psk = firstPresent(extra, {"pre-shared-key", "presharedKey"})) peer["pre_shared_key"] = *psk;
  if (const Json *reserved = firstPresent(extra, {"reserved"})) peer["reserved"] = *reserved;
  if (const Json *keepalive = firstPresent(extra, {"persistent-keepalive", "persistentKeepalive"})) {
    peer["persistent_keepalive_interval"] = *keepalive;
  }

  Json endpoint = Json::object();
  endpoint["type"] = "wireguard";
  // The same tag an ordinary outbound would get, so rules and the final route work unchanged for
  // WireGuard.
  endpoint["tag"] = "proxy";
  endpoint["address"] = firstOr(extra, {"local-address", "localAddress", "address"},
                                Json::array({singbox_defaults::kWireGuardAddress}));
  endpoint["private_key"] = firstOr(extra, {"private-key", "privateKey"}, credential);
  endpoint["peers"] = Json::array({std::move(peer)});
  endpoint["mtu"] = firstOr(extra, {"mtu"}, singbox_defaults::kWireGuardMtu);

  SingboxProxyConfig proxy;
  proxy.endpoints.push_back(std::move(endpoint));
  return proxy;
}

CustomRules SingboxConfigAssembly::_emptyCustomRules() { return CustomRules{}; }

CustomRules SingboxConfigAssembly::_convertRoutingRules(const Json &document, QString *error) {
  CustomRules result;
  // The try block spans the whole loop while result lives outside it, so a bad third entry still
  // leaves the rules of the first two.
  try {
    const Json *entries = findKey(document, "rules");
    if (!document.is_object()) throw ShapeError("the rules document is not an object");
    if (!entries || entries->is_null()) return result;
    if (!entries->is_array()) throw ShapeError("rules is not a list");
    for (std::size_t i = 0; i < entries->size(); ++i) {
      const Json &entry = (*entries)[i];
      if (!entry.is_object()) throw ShapeError("rules[" + std::to_string(i) + "] is not an object");
      // Other entry types are skipped without an error, unlike an entry that is no object at all.
      if (!holdsText(entry, "type", "field")) continue;

      QStringList geosite, domains, geoip, cidrs;
      for (const QString &d : entryTexts(entry, "domain", i)) {
        // The cut lengths are those of the prefixes: "geosite:" has 8 characters, so "geosite:cn"
        // becomes "cn", while "domain:" has 7 and "geoip:" below has 6.
        if (d.startsWith(QStringLiteral("geosite:"))) geosite << d.mid(8);
        else if (d.startsWith(QStringLiteral("domain:"))) domains << d.mid(7);
        else domains << d;
      }
      for (const QString &ip : entryTexts(entry, "ip", i)) {
        if (ip.startsWith(QStringLiteral("geoip:"))) geoip << ip.mid(6);
        else cidrs << ip;
      }
      Json matcher = Json::object();
      if (!geosite.isEmpty()) matcher["geosite"] = textList(geosite);
      if (!domains.isEmpty()) matcher["domain"] = textList(domains);
      if (!geoip.isEmpty()) matcher["geoip"] = textList(geoip);
      if (!cidrs.isEmpty()) matcher["ip_cidr"] = textList(cidrs);
      // An entry without names or addresses, such as one that lists only ports, gives no condition
      // to match on and is dropped.
      if (matcher.empty()) continue;

      const QString tag = optionalString(entry, "outboundTag").value_or(QString());
      // Only entries with names matter to DNS. A "block" entry gets no DNS rule and acts through
      // the route list alone.
      if ((!geosite.isEmpty() || !domains.isEmpty()) && (tag == u"direct" || tag == u"proxy")) {
        // Has to be a copy, because the route rule below moves the matcher away. An entry with
        // "geosite:cn" and tag "direct" gives {"geosite": ["cn"], "server": "local"} here and the
        // same matcher with "outbound": "direct" there.
        Json dnsRule = matcher;
        dnsRule["server"] = tag == u"direct" ? "local" : "remote";
        result.dns.push_back(std::move(dnsRule));
      }
      // An entry with a missing or different tag adds no route rule.
      if (tag == u"proxy" || tag == u"direct" || tag == u"block") {
        Json routeRule = std::move(matcher);
        routeRule["outbound"] = text(tag);
        result.route.push_back(std::move(routeRule));
      }
    }
  } catch (const std::exception &e) {
    if (error) *error = QString::fromUtf8(e.what());
  }
  return result;
}

QCoro::Task<CustomRules> SingboxConfigAssembly::_loadCustomRules() {
  QString error;
  std::optional<Json> document;
  try {
    document = co_await RemoteConfigService::instance().fetchRoutingRules();
  } catch (const std::exception &e) {
    error = QString::fromUtf8(e.what());
  }
  // A shape error fills error but keeps the rules converted before it, so a message in the log
  // does not mean the result is empty.
  CustomRules rules = document ? _convertRoutingRules(*document, &error) : _emptyCustomRules();
  if (!error.isEmpty()) qDebug().noquote() << QStringLiteral("[SingboxService] Error loading rules: ") + error;
  // The fallback itself happens in the config builder, which judges the DNS and the route list
  // separately and puts its default rules in place of an empty one.
  if (rules.dns.empty() && rules.route.empty()) {
    qDebug().noquote() << "[SingboxService] No usable remote routing rules, falling back to local defaults";
  }
  co_return rules;
}

}  // namespace velloran
