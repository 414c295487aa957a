/*
 * Composes the core's whole configuration document and writes it to disk. The build step collects
 * the node host names and makes the DNS and route rules first, because their content decides
 * whether rule-set definitions are needed, then puts the sections together. Rule order carries the
 * meaning, as the core goes through a list from the top: node and platform exceptions, user or
 * default rules and the split tail are placed with that in mind. Old geoip and geosite conditions
 * are translated on the way. Inputs and policy are copied, never changed.
 */
#include "services/connection/singbox_config_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "services/connection/singbox_core.h"
#include "velloran_build_settings.h"

namespace velloran {

namespace singbox_defaults {
QString pushDomain() { return QString::fromUtf8(build::kPushDomain); }
QString connectivityCheckUrl() { return QString::fromUtf8(build::kConnectivityCheckUrl); }
}  // namespace singbox_defaults

namespace {

using namespace singbox_defaults;

Json text(const QString &s) { return Json(s.toStdString()); }

Json textList(const QStringList &list) {
  Json out = Json::array();
  for (const QString &s : list) out.push_back(text(s));
  return out;
}

// A rule list from the inputs, copied so nothing the caller or the policy holds changes.
// Anything but a list counts as absent.
Json copiedRules(const Json &rules) { return rules.is_array() ? rules : Json::array(); }

// An empty list counts as no user rules, so the defaults apply instead of nothing.
bool nonEmptyList(const Json &rules) { return rules.is_array() && !rules.empty(); }

bool holds(const Json &rule, const char *key, const Json &value) {
  if (!rule.is_object()) return false;
  const auto it = rule.find(key);
  // Compares value and type, so the text "6" does not equal the number 6.
  return it != rule.end() && *it == value;
}

bool isSniffRule(const Json &rule) { return holds(rule, "action", "sniff"); }
// Both keys are needed; a DNS rule with another action is not taken for the hijack.
bool isHijackDnsRule(const Json &rule) { return holds(rule, "protocol", "dns") && holds(rule, "action", "hijack-dns"); }

// The "geoip"/"geosite" value as texts: absent none, a list its elements, anything else itself.
QStringList geoNames(const Json &rule, const char *key) {
  QStringList names;
  const auto it = rule.find(key);
  if (it == rule.end()) return names;
  const auto textOf = [](const Json &v) { return node_values::textForm(&v).value_or(QString()); };
  if (it->is_array()) {
    for (const Json &e : *it) names << textOf(e);
  } else {
    names << textOf(*it);
  }
  return names;
}

// Logical rules keep their parts in a nested "rules" list, so the search goes down into them. The
// depth limit bounds the recursion, and anything deeper counts as not using a rule set.
bool usesRuleSet(const Json &rule, int depth) {
  if (!rule.is_object() || depth > 64) return false;
  if (rule.contains("rule_set")) return true;
  const auto nested = rule.find("rules");
  if (nested == rule.end() || !nested->is_array()) return false;
  for (const Json &inner : *nested) {
    if (usesRuleSet(inner, depth + 1)) return true;
  }
  return false;
}

// Whether a rule routing to "direct" already lists the name in its "domain" list.
bool listedAsDirect(const Json &rules, const QString &name) {
  // Only an exact entry under "domain" counts, given as a list or a single text; a matching
  // "domain_suffix" is not considered.
  const Json wanted = text(name);
  for (const Json &rule : rules) {
    if (!holds(rule, "outbound", "direct")) continue;
    const auto domains = rule.find("domain");
    if (domains == rule.end()) continue;
    if (domains->is_array()) {
      for (const Json &d : *domains) {
        if (d == wanted) return true;
      }
    } else if (*domains == wanted) {
      return true;
    }
  }
  return false;
}

Json insertAt(Json rules, std::size_t index, Json rule) {
  // An index past the end is cut down to the size, so the rule is then appended.
  rules.insert(rules.begin() + static_cast<std::ptrdiff_t>(std::min(index, rules.size())), std::move(rule));
  return rules;
}

}  // namespace

// Accepts four decimal parts from 0 to 255 without leading zeros, so "256" or "01" as a part makes
// the text a host name to the callers.
bool isIpv4Literal(const QString &text) {
  static const QRegularExpression quad(
      QStringLiteral("^(?:(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}"
                     "(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])$"));
  return quad.match(text).hasMatch();
}

bool isIpv6Literal(const QString &text) {
  // A scope suffix ("%en0") is no address of its own, and the core takes no scope in a prefix.
  if (!text.contains(u':') || text.contains(u'%')) return false;
  // The colon check above keeps IPv4 texts out, since setAddress would take those too.
  QHostAddress address;
  return address.setAddress(text) && address.protocol() == QAbstractSocket::IPv6Protocol;
}

// --- platform policy ---

bool SingboxPlatformPolicy::hasBootstrapDns() const {
  // Both texts must be there, because callers dereference tag and server after this one check.
  return bootstrapTag && !bootstrapTag->isEmpty() && bootstrapServer && !bootstrapServer->isEmpty();
}

SingboxPlatformPolicy SingboxPlatformPolicy::macos(const std::vector<ServerNode> &others, bool tun,
                                                   const ServerNode &node) {
  SingboxPlatformPolicy policy;
  const QString push = pushDomain();
  // Two rules are needed: "domain" matches the name itself, and the suffix with its leading dot
  // matches the names below it. The DNS pair resolves them locally and the route pair below sends
  // them past the proxy.
  policy.platformDnsRules = Json::array({
      Json{{"domain", Json::array({text(push)})}, {"server", "local"}},
      Json{{"domain_suffix", Json::array({text(QStringLiteral(".") + push)})}, {"server", "local"}},
  });
  policy.platformRouteRules = Json::array({
      Json{{"domain", Json::array({text(push)})}, {"outbound", "direct"}},
      Json{{"domain_suffix", Json::array({text(QStringLiteral(".") + push)})}, {"outbound", "direct"}},
  });
  // Without TUN nothing captures the machine's routes, so neither excluded routes nor a bootstrap
  // resolver is needed.
  if (!tun) return policy;

  policy.strictRouting = true;
  policy.bootstrapTag = QString::fromLatin1(kBootstrapTag);
  policy.bootstrapServer = QString::fromLatin1(kBootstrapDnsServer);
  // Names the server that the dns section adds when hasBootstrapDns() holds; tag and resolver must
  // stay equal or the route section would refer to a server that does not exist.
  policy.domainResolver = QString::fromLatin1(kBootstrapTag);
  // The node's own address must not be routed into the tunnel it carries.
  policy.excludedRoutes << QString::fromLatin1(kVendorAddressBlock) << *policy.bootstrapServer + QStringLiteral("/32");
  // Covers the failover members as well, since the group may switch to any of them while the
  // tunnel is up.
  std::vector<ServerNode> nodes{node};
  nodes.insert(nodes.end(), others.begin(), others.end());
  for (const ServerNode &member : nodes) {
    const QString server = member.server().trimmed();
    QString route;
    // The prefix covers the single address only. A server given by name adds no route here;
    // _buildRouteRules sends it direct by its domain.
    if (isIpv4Literal(server)) route = server + QStringLiteral("/32");
    else if (isIpv6Literal(server)) route = server + QStringLiteral("/128");
    // Two members on one server give one entry.
    if (!route.isEmpty() && !policy.excludedRoutes.contains(route)) policy.excludedRoutes << route;
  }
  return policy;
}

// --- failover group ---

SingboxProxyConfig SingboxFailoverGroup::build(const std::vector<ServerNode> &members) {
  if (members.empty()) throw std::invalid_argument("A failover group needs at least one member");
  SingboxProxyConfig proxy;
  // One member needs no testing and takes the tag "proxy" itself.
  if (members.size() == 1) {
    proxy.outbounds.push_back(members.front().toSingboxOutbound(QStringLiteral("proxy")));
    return proxy;
  }
  Json tags = Json::array();
  Json memberOutbounds = Json::array();
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Tags follow the position, so they stay distinct even when nodes share a name or server.
    // Three members give node-0, node-1 and node-2, in the same order as the group's list.
    const QString tag = QStringLiteral("node-%1").arg(i);
    tags.push_back(text(tag));
    memberOutbounds.push_back(members[i].toSingboxOutbound(tag));
  }
  Json group = Json::object();
  group["type"] = "urltest";
  // The group takes the tag a single node would have, so the DNS detour and the final route need
  // not know whether there is a group.
  group["tag"] = "proxy";
  group["outbounds"] = std::move(tags);
  group["url"] = text(connectivityCheckUrl());
  group["interval"] = kUrltestInterval;
  group["tolerance"] = kUrltestTolerance;
  // When the group picks another member, connections over the old one are closed instead of
  // lingering on a node that may be dead.
  group["interrupt_exist_connections"] = true;
  proxy.outbounds.push_back(std::move(group));
  for (Json &outbound : memberOutbounds) proxy.outbounds.push_back(std::move(outbound));
  return proxy;
}

// --- document ---

Json SingboxTunConfigBuilder::build(const ServerNode &node, const std::vector<ServerNode> &others,
                                    const Json &userDnsRules, const Json &userRouteRules, int socksPort, int httpPort,
                                    bool tun, bool global, const SingboxPlatformPolicy &policy,
                                    const SingboxProxyConfig &proxy) {
  std::vector<ServerNode> nodes{node};
  nodes.insert(nodes.end(), others.begin(), others.end());
  // Names of all members, because any of them may have to be resolved and reached outside the
  // tunnel.
  const QStringList domains = _nodeDomains(nodes);
  Json dnsRules = _buildDnsRules(domains, userDnsRules, global, policy);
  Json routeRules = _buildRouteRules(domains, userRouteRules, global, policy);
  // Must be computed before both lists are moved into their sections below.
  const bool withRuleSets = _usesLocalRuleSets(dnsRules, routeRules);

  Json doc = Json::object();
  doc["log"] = log();
  doc["dns"] = dns(policy, std::move(dnsRules));
  doc["inbounds"] = inbounds(tun, policy, socksPort, httpPort);
  // The section is left out when there is no endpoint, which is the case without WireGuard.
  if (Json eps = endpoints(proxy); !eps.empty()) doc["endpoints"] = std::move(eps);
  doc["outbounds"] = outbounds(proxy);
  doc["route"] = route(policy, std::move(routeRules), withRuleSets);
  return doc;
}

Json SingboxTunConfigBuilder::log() { return Json{{"level", "info"}, {"timestamp", true}}; }

Json SingboxTunConfigBuilder::dns(const SingboxPlatformPolicy &policy, Json rules) {
  Json servers = Json::array();
  // Queries to this server travel through the proxy, so it cannot be used to find the proxy's own
  // host.
  servers.push_back(Json{{"tag", "remote"}, {"type", "udp"}, {"server", kRemoteDnsServer}, {"detour", "proxy"}});
  servers.push_back(Json{{"tag", "local"}, {"type", "local"}});
  if (policy.hasBootstrapDns()) {
    // Has no detour, unlike "remote", so it works before the tunnel is up; the policy also keeps
    // its address out of the tunnel's routes.
    servers.push_back(Json{{"tag", text(*policy.bootstrapTag)}, {"type", "udp"}, {"server", text(*policy.bootstrapServer)}});
  }
  Json section = Json::object();
  section["servers"] = std::move(servers);
  section["rules"] = std::move(rules);
  // Names that no rule matched are asked through the proxy.
  section["final"] = "remote";
  section["strategy"] = "prefer_ipv4";
  return section;
}

Json SingboxTunConfigBuilder::inbounds(bool tun, const SingboxPlatformPolicy &policy, int socksPort, int httpPort) {
  Json list = Json::array();
  if (tun) {
    Json in = Json::object();
    in["type"] = "tun";
    in["tag"] = "tun-in";
    in["address"] = Json::array({kTunAddress});
    in["mtu"] = kTunMtu;
    in["auto_route"] = true;
    in["strict_route"] = policy.strictRouting;
    // Left out when empty instead of written as an empty list.
    if (!policy.excludedRoutes.isEmpty()) in["route_exclude_address"] = textList(policy.excludedRoutes);
    in["stack"] = kTunStack;
    list.push_back(std::move(in));
  }
  // The two local listeners are there in TUN mode as well, so programs set to use the ports by
  // hand keep working.
  list.push_back(Json{{"type", "socks"}, {"tag", "socks-in"}, {"listen", kListenAddress}, {"listen_port", socksPort}});
  list.push_back(Json{{"type", "http"}, {"tag", "http-in"}, {"listen", kListenAddress}, {"listen_port", httpPort}});
  return list;
}

Json SingboxTunConfigBuilder::endpoints(const SingboxProxyConfig &proxy) { return copiedRules(proxy.endpoints); }

Json SingboxTunConfigBuilder::outbounds(const SingboxProxyConfig &proxy) {
  // The proxy entries come first; "direct" and "block" are added for every document because the
  // rules refer to them by tag.
  Json list = copiedRules(proxy.outbounds);
  list.push_back(Json{{"type", "direct"}, {"tag", "direct"}});
  list.push_back(Json{{"type", "block"}, {"tag", "block"}});
  return list;
}

Json SingboxTunConfigBuilder::route(const SingboxPlatformPolicy &policy, Json rules, bool withRuleSets) {
  Json section = Json::object();
  section["rules"] = std::move(rules);
  // The definitions are written only when a rule names a set, so global mode without such rules
  // does not depend on the rule-set files.
  if (withRuleSets) section["rule_set"] = _localRuleSets();
  section["auto_detect_interface"] = true;
  section["default_domain_resolver"] = text(policy.domainResolver);
  // Traffic that no rule matched goes through the proxy, which is what makes global mode global.
  section["final"] = "proxy";
  return section;
}

Json SingboxTunConfigBuilder::_localRuleSets() {
  Json sets = Json::array();
  // Defines all known sets, not just those in use. The tag is the plain name, the same text the
  // rules list under "rule_set".
  for (const char *name : SingboxCore::kRuleSetNames) {
    sets.push_back(Json{{"tag", name},
                        {"type", "local"},
                        {"format", "binary"},
                        {"path", SingboxCore::ruleSetFileName(QString::fromLatin1(name)).toStdString()}});
  }
  return sets;
}

// --- rules ---

QStringList SingboxTunConfigBuilder::_nodeDomains(const std::vector<ServerNode> &nodes) {
  QStringList names;
  for (const ServerNode &node : nodes) {
    const QString server = node.server().trimmed();
    // Literal addresses need no lookup and match no domain rule; in TUN mode the excluded routes
    // take care of them.
    if (server.isEmpty() || isIpv4Literal(server) || isIpv6Literal(server)) continue;
    if (!names.contains(server)) names << server;
  }
  return names;
}

Json SingboxTunConfigBuilder::_buildDnsRules(const QStringList &nodeDomains, const Json &userDnsRules, bool global,
                                             const SingboxPlatformPolicy &policy) {
  Json rules = Json::array();
  // Global mode drops the user and the local-name rules, which leaves the node names and the
  // platform rules.
  if (!global) {
    rules = nonEmptyList(userDnsRules)
                ? copiedRules(userDnsRules)
                : Json::array({Json{{"domain_suffix", Json::array({".cn"})}, {"server", "local"}}});
    // Added after user rules and defaults alike, so an earlier user rule for the same name wins.
    rules.push_back(Json{{"rule_set", Json::array({"geosite-cn", "geosite-cn-cdn", "geosite-private"})}, {"server", "local"}});
  }
  for (const Json &rule : copiedRules(policy.platformDnsRules)) rules.push_back(rule);
  if (!nodeDomains.isEmpty()) {
    // The node's own name must resolve without the tunnel it is about to carry.
    const QString server = policy.hasBootstrapDns() ? *policy.bootstrapTag : QStringLiteral("local");
    // Placed at the very front so no user rule can send the node's name to the "remote" server,
    // which needs the proxy to be up.
    rules = insertAt(std::move(rules), 0, Json{{"domain", textList(nodeDomains)}, {"server", text(server)}});
  }
  Json migrated = Json::array();
  for (const Json &rule : rules) {
    // One rule can become none, one or several, so the list is rebuilt instead of edited in place.
    for (Json &out : _migrateDeprecatedGeoRules(rule)) migrated.push_back(std::move(out));
  }
  return migrated;
}

Json SingboxTunConfigBuilder::_buildRouteRules(const QStringList &nodeDomains, const Json &userRouteRules,
                                               bool global, const SingboxPlatformPolicy &policy) {
  // User rules are ignored in global mode, even when the list is filled.
  const bool withUserRules = !global && nonEmptyList(userRouteRules);
  Json rules;
  if (global) {
    // Local networks stay reachable directly; everything else falls to the final proxy route.
    rules = Json::array({Json{{"ip_is_private", true}, {"outbound", "direct"}}});
  } else if (withUserRules) {
    rules = copiedRules(userRouteRules);
  } else {
    rules = Json::array({
        Json{{"ip_version", 6}, {"action", "reject"}},
        Json{{"ip_is_private", true}, {"outbound", "direct"}},
        Json{{"domain_suffix", Json::array({".cn", ".local"})}, {"outbound", "direct"}},
    });
  }
  for (const Json &rule : copiedRules(policy.platformRouteRules)) rules.push_back(rule);

  // Has to run before the leading actions are settled: an old DNS rule becomes a hijack rule here
  // and is then recognised as a duplicate of the leading one and dropped.
  _applyLegacyRewrites(rules);

  Json migrated = Json::array();
  for (const Json &rule : rules) {
    for (Json &out : _migrateDeprecatedGeoRules(rule)) migrated.push_back(std::move(out));
  }
  rules = std::move(migrated);

  _ensureLeadingRouteActions(rules);

  QStringList unlisted;
  // Names the rules already send direct are not repeated. The rest go right behind the leading
  // actions, ahead of any rule that could send the node's traffic into its own tunnel.
  for (const QString &name : nodeDomains) {
    if (!listedAsDirect(rules, name)) unlisted << name;
  }
  if (!unlisted.isEmpty()) {
    rules = insertAt(std::move(rules), _firstUserRuleIndex(rules),
                     Json{{"domain", textList(unlisted)}, {"outbound", "direct"}});
  }

  // The default rules already hold both entries, so only a user list is completed. Each insertion
  // uses the same index, so the later one lands in front: private direct, IPv6 reject, node names,
  // then the user's rules. Private IPv6 addresses thus go direct before the reject sees them.
  if (withUserRules) {
    const bool hasIpv6Reject = std::any_of(rules.begin(), rules.end(), [](const Json &r) {
      // Either spelling counts, the reject action or the older route to "block".
      return holds(r, "ip_version", 6) && (holds(r, "action", "reject") || holds(r, "outbound", "block"));
    });
    if (!hasIpv6Reject) {
      rules = insertAt(std::move(rules), _firstUserRuleIndex(rules), Json{{"ip_version", 6}, {"action", "reject"}});
    }
    const bool hasPrivateDirect = std::any_of(rules.begin(), rules.end(), [](const Json &r) {
      return holds(r, "ip_is_private", true) && holds(r, "outbound", "direct");
    });
    if (!hasPrivateDirect) {
      rules = insertAt(std::move(rules), _firstUserRuleIndex(rules), Json{{"ip_is_private", true}, {"outbound", "direct"}});
    }
  }

  if (!global) {
    // Comes last so that user, platform and node rules are asked first.
    for (Json &rule : _smartSplitTail()) rules.push_back(std::move(rule));
  }
  return rules;
}

void SingboxTunConfigBuilder::_applyLegacyRewrites(Json &rules) {
  for (Json &rule : rules) {
    if (!rule.is_object()) continue;
    if (holds(rule, "protocol", "dns")) {
      // The action replaces the outbound; the rule's other conditions stay.
      rule.erase("outbound");
      rule["action"] = "hijack-dns";
    }
    // Size 2 means these two keys and nothing else. A rule with further conditions is left alone,
    // as the replacement would lose them.
    if (rule.size() == 2 && holds(rule, "ip_version", 6) && holds(rule, "outbound", "block")) {
      rule = Json{{"ip_version", 6}, {"action", "reject"}};
    }
  }
}

Json SingboxTunConfigBuilder::_migrateDeprecatedGeoRules(const Json &rule) {
  if (!rule.is_object()) return Json::array({rule});
  const QStringList geoip = geoNames(rule, "geoip");
  const QStringList geosite = geoNames(rule, "geosite");
  // Rules without old names pass through unchanged, so new-style rules can be migrated without
  // harm.
  if (geoip.isEmpty() && geosite.isEmpty()) return Json::array({rule});

  // The rule's target, carried over to every rule it becomes.
  Json target = Json::object();
  for (const char *key : {"outbound", "action", "server"}) {
    if (const auto it = rule.find(key); it != rule.end()) target[key] = *it;
  }
  const auto withTarget = [&target](Json matcher) {
    for (auto it = target.begin(); it != target.end(); ++it) matcher[it.key()] = it.value();
    return matcher;
  };

  Json out = Json::array();
  Json rest = rule;
  rest.erase("geoip");
  rest.erase("geosite");
  bool restMatches = false;
  for (auto it = rest.begin(); it != rest.end(); ++it) {
    // Looks for a condition besides the target keys. Without one the remainder would match all
    // traffic, so it is not emitted.
    if (it.key() != "outbound" && it.key() != "action" && it.key() != "server") restMatches = true;
  }
  // The conditions become separate rules with the same target, so matching one is enough.
  // {"domain": ["a"], "geoip": ["private", "cn"], "outbound": "direct"} gives three rules: the
  // domain, ip_is_private and the set geoip-cn, each to "direct".
  if (restMatches) out.push_back(std::move(rest));
  if (geoip.contains(QStringLiteral("private"))) out.push_back(withTarget(Json{{"ip_is_private", true}}));
  Json sets = Json::array();
  if (geosite.contains(QStringLiteral("cn"))) sets.push_back("geosite-cn");
  if (geoip.contains(QStringLiteral("cn"))) sets.push_back("geoip-cn");
  // Only "cn" has a set here and only geoip "private" a flag, so a rule made of nothing but other
  // names yields an empty list and disappears.
  if (!sets.empty()) out.push_back(withTarget(Json{{"rule_set", std::move(sets)}}));
  return out;
}

void SingboxTunConfigBuilder::_ensureLeadingRouteActions(Json &rules) {
  // Sniffing must come first, since it is what recognises a connection as DNS for the second rule.
  Json kept = Json::array({Json{{"action", "sniff"}}, Json{{"protocol", "dns"}, {"action", "hijack-dns"}}});
  for (Json &rule : rules) {
    // Copies further down are dropped, so running this twice gives the same list as running it
    // once.
    if (isSniffRule(rule) || isHijackDnsRule(rule)) continue;
    kept.push_back(std::move(rule));
  }
  rules = std::move(kept);
}

std::size_t SingboxTunConfigBuilder::_firstUserRuleIndex(const Json &rules) {
  // Gives 2 after _ensureLeadingRouteActions, and the list's size when it holds nothing but these
  // actions.
  std::size_t i = 0;
  while (i < rules.size() && (isSniffRule(rules[i]) || isHijackDnsRule(rules[i]))) ++i;
  return i;
}

Json SingboxTunConfigBuilder::_smartSplitTail() {
  // The order saves lookups: the geosite sets decide by name, and only what they leave open is
  // resolved. That step has to stand before geoip-cn, which compares addresses and could not match
  // a bare name.
  return Json::array({
      Json{{"rule_set", Json::array({"geosite-private", "geosite-cn", "geosite-cn-cdn"})}, {"outbound", "direct"}},
      Json{{"rule_set", Json::array({"geosite-foreign"})}, {"outbound", "proxy"}},
      Json{{"action", "resolve"}, {"server", "remote"}, {"strategy", "prefer_ipv4"}},
      Json{{"rule_set", Json::array({"geoip-cn"})}, {"outbound", "direct"}},
  });
}

bool SingboxTunConfigBuilder::_usesLocalRuleSets(const Json &dnsRules, const Json &routeRules) {
  // Checks both lists because a DNS rule alone can need the definitions; they are written into the
  // route section either way.
  for (const Json *list : {&routeRules, &dnsRules}) {
    if (!list->is_array()) continue;
    for (const Json &rule : *list) {
      if (usesRuleSet(rule, 0)) return true;
    }
  }
  return false;
}

// --- file ---

void writeSingboxDocument(const QString &path, const Json &document) {
  const auto fail = [&path](const char *step, int error) {
    throw std::runtime_error("Cannot write " + path.toStdString() + " (" + step + "): " + std::strerror(error));
  };
  // The text is complete before any file is made, so a failure here leaves the disk untouched.
  const std::string text = dumpJson(document);
  const QFileInfo info(path);
  if (!QDir().mkpath(info.absolutePath())) fail("folder", ENOENT);

  // mkstemp creates the file 0600 and only for us; it becomes the document by rename.
  QByteArray temp = QFile::encodeName(info.absoluteFilePath()) + ".XXXXXX";
  // Replaces the X characters in temp itself, so the buffer holds the real name for the unlink and
  // rename below. The file sits in the target's folder, because a rename is one step only within a
  // file system.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) fail("create", errno);
  const auto discard = [&](const char *step) {
    // Saved first, as close and unlink may overwrite errno before it is reported.
    const int error = errno;
    ::close(fd);
    ::unlink(temp.constData());
    fail(step, error);
  };
  // Sets owner read and write explicitly, since the document holds the node's credentials.
  if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0) discard("mode");
  for (std::size_t done = 0; done < text.size();) {
    // A write may take only part of the data. Of 10000 bytes with 4096 accepted, the next round
    // starts at offset 4096 with 5904 left.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero result sets no errno, so one is supplied to keep the message from quoting a stale
    // error and the loop from spinning.
    if (n == 0) errno = EIO;
    if (n <= 0) discard("write");
    done += static_cast<std::size_t>(n);
  }
  // The content is flushed before the rename, so the final name does not come to stand for data
  // that was never written out.
  if (::fsync(fd) != 0) discard("sync");
  // Handled apart from discard, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.constData());
    fail("close", error);
  }
  // Replaces an existing document in one step: a reader finds either the old text or the whole new
  // one, and on failure the old one stays.
  if (::rename(temp.constData(), QFile::encodeName(info.absoluteFilePath()).constData()) != 0) {
    const int error = errno;
    ::unlink(temp.constData());
    fail("rename", error);
  }
}

}  // namespace velloran
