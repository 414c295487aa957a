// Validation of a core document, modelled on what the 1.12 core refuses or warns about.
#include <algorithm>
#include <map>
#include <set>

#include "standin.h"

namespace standin {
namespace {

using Names = std::set<std::string>;

const Names kTopLevel = {"log", "dns", "ntp", "certificate", "endpoints", "inbounds",
                         "outbounds", "route", "experimental", "services"};
const Names kInboundTypes = {"direct", "mixed", "socks", "http", "shadowsocks", "vmess", "trojan",
                             "naive", "hysteria", "shadowtls", "tuic", "hysteria2", "vless",
                             "anytls", "tun", "redirect", "tproxy"};
const Names kOutboundTypes = {"direct", "block", "dns", "selector", "urltest", "socks", "http",
                              "shadowsocks", "vmess", "trojan", "naive", "wireguard", "hysteria",
                              "shadowtls", "tuic", "hysteria2", "vless", "tor", "ssh", "anytls"};
const Names kEndpointTypes = {"wireguard", "tailscale"};
const Names kDnsServerTypes = {"local", "hosts", "tcp", "udp", "tls", "quic", "https", "h3",
                               "dhcp", "fakeip", "tailscale", "resolved"};
// These two action lists differ on purpose: checkRule picks one by rule kind, so "sniff" passes in
// a route rule and is refused in a DNS rule, while "predefined" does the reverse.
const Names kRouteActions = {"route", "route-options", "reject", "hijack-dns", "sniff", "resolve"};
const Names kDnsActions = {"route", "route-options", "reject", "predefined"};

// These fields still decode. collectInbounds hands this set to knownFields as the extra allowance
// and issues a warning instead, so a name must be here to be tolerated by inbounds that have a
// field list.
const Names kLegacyInboundFields = {"sniff", "sniff_override_destination", "sniff_timeout",
                                    "domain_strategy", "udp_disable_domain_unmapping"};
// Unlike the legacy fields above, one of these on a tun inbound stops the check. They are absent
// from kTunFields, so they need their own test before knownFields to get the more helpful message.
const Names kRemovedTunFields = {"inet4_address", "inet6_address", "inet4_route_address",
                                 "inet6_route_address", "inet4_route_exclude_address",
                                 "inet6_route_exclude_address", "gso"};
// Base list shared by socks, http and mixed inbounds. collectInbounds copies it and adds "users",
// plus "set_system_proxy" and "tls" for the two types that speak HTTP.
const Names kListenFields = {"type", "tag", "listen", "listen_port", "bind_interface",
                             "routing_mark", "reuse_addr", "netns", "tcp_fast_open",
                             "tcp_multi_path", "disable_tcp_keep_alive", "tcp_keep_alive",
                             "tcp_keep_alive_interval", "udp_fragment", "udp_timeout", "detour"};
const Names kTunFields = {"type", "tag", "interface_name", "address", "mtu", "auto_route",
                          "iproute2_table_index", "iproute2_rule_index", "auto_redirect",
                          "auto_redirect_input_mark", "auto_redirect_output_mark",
                          "loopback_address", "strict_route", "route_address",
                          "route_exclude_address", "route_address_set",
                          "route_exclude_address_set", "endpoint_independent_nat", "udp_timeout",
                          "stack", "include_interface", "exclude_interface", "include_uid",
                          "include_uid_range", "exclude_uid", "exclude_uid_range",
                          "include_android_user", "include_package", "exclude_package",
                          "platform"};
const Names kUrltestFields = {"type", "tag", "outbounds", "url", "interval", "tolerance",
                              "idle_timeout", "interrupt_exist_connections"};
const Names kSelectorFields = {"type", "tag", "outbounds", "default", "interrupt_exist_connections"};
const Names kLogFields = {"disabled", "level", "output", "timestamp"};
const Names kDnsFields = {"servers", "rules", "final", "strategy", "disable_cache",
                          "disable_expire", "independent_cache", "cache_capacity",
                          "reverse_mapping", "client_subnet"};
const Names kRouteFields = {"rules", "rule_set", "final", "auto_detect_interface",
                            "override_android_vpn", "default_interface", "default_mark",
                            "default_domain_resolver", "default_network_strategy",
                            "default_network_type", "default_fallback_network_type",
                            "default_fallback_delay", "find_process"};
// One union serves route rules and DNS rules, plain and logical alike, so finding a name here
// doesn't tell which kind of rule uses it. A field new to either kind has to be added here or
// checkRule rejects the document.
const Names kRuleFields = {
    "type", "mode", "rules", "invert", "inbound", "ip_version", "network", "auth_user",
    "protocol", "client", "domain", "domain_suffix", "domain_keyword", "domain_regex",
    "source_ip_cidr", "source_ip_is_private", "ip_cidr", "ip_is_private", "ip_accept_any",
    "source_port", "source_port_range", "port", "port_range", "process_name", "process_path",
    "process_path_regex", "package_name", "user", "user_id", "clash_mode", "network_type",
    "network_is_expensive", "network_is_constrained", "wifi_ssid", "wifi_bssid", "rule_set",
    "rule_set_ip_cidr_match_source", "rule_set_ip_cidr_accept_empty", "query_type",
    "interface_address", "network_interface_address", "default_interface_address",
    "source_mac_address", "source_hostname", "preferred_by", "outbound", "action", "server",
    "strategy", "disable_cache", "rewrite_ttl", "client_subnet", "method", "no_drop", "timeout",
    "sniffer", "override_address", "override_port", "network_strategy", "fallback_delay",
    "udp_disable_domain_unmapping", "udp_connect", "udp_timeout", "tls_fragment",
    "tls_fragment_fallback_delay", "tls_record_fragment", "rcode", "answer", "ns", "extra"};
// Kept out of kRuleFields and tested first in checkRule, so that these names get the message
// pointing to rule-sets and not a bare "unknown field".
const Names kRemovedRuleItems = {"geoip", "geosite", "source_geoip"};
const Names kWireGuardFields = {"type", "tag", "system", "name", "mtu", "address", "private_key",
                                "listen_port", "peers", "udp_timeout", "workers", "detour",
                                "domain_resolver", "bind_interface", "routing_mark",
                                "connect_timeout"};
const Names kPeerFields = {"address", "port", "public_key", "pre_shared_key", "allowed_ips",
                           "persistent_keepalive_interval", "reserved"};

// Gives the JSON kind as worded in the "cannot unmarshal" messages. The tests run from the simple
// kinds down, so for parsed JSON what is left at the end can only be an object.
const char *kindName(const Json &v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return "bool";
  if (v.is_number()) return "number";
  if (v.is_string()) return "string";
  if (v.is_array()) return "array";
  return "object";
}

// Walks one document in two passes. The collect methods check the shape of each entry and gather
// its tag; the later check methods resolve names against the gathered tags. The first error leaves
// by exception, so at most one is reported, while warnings pile up in result_. Many later reads
// call get<std::string>() with no test of their own, relying on an expectString made earlier,
// often in the first pass. Moving or dropping such a check turns a clean ConfigError into a JSON
// library exception.
class Checker {
 public:
  // The document is held by reference and must outlive the checker. The path is used only as text
  // in error messages; the working directory is the base for relative rule-set files.
  Checker(const Json &doc, std::string configPath, std::filesystem::path cwd)
      : doc_(doc), configPath_(std::move(configPath)), cwd_(std::move(cwd)) {}

  // Meant for one call per object: the tag sets are not cleared, so a second run over a document
  // with tags would report its own tags as duplicates.
  CheckResult run() {
    // Has to come before the loop, since asking an iterator for key() throws when the value is not
    // an object.
    if (!doc_.is_object()) decodeError("", std::string("json: cannot unmarshal ") + kindName(doc_) +
                                               " into Go value of type option._Options");
    for (auto it = doc_.begin(); it != doc_.end(); ++it) {
      if (!kTopLevel.count(it.key())) decodeError("", "json: unknown field \"" + it.key() + "\"");
    }
    // Settling the kind of each section here lets later methods iterate, index and look up fields
    // without testing again. An explicit null counts as present and is refused: "log": null fails
    // as "cannot unmarshal null".
    requireKind("log", "object");
    requireKind("dns", "object");
    requireKind("ntp", "object");
    requireKind("certificate", "object");
    requireKind("experimental", "object");
    requireKind("route", "object");
    requireKind("inbounds", "array");
    requireKind("outbounds", "array");
    requireKind("endpoints", "array");
    requireKind("services", "array");

    // Declarations first, references after, as the core builds its services before routing.
    if (auto *log = member(doc_, "log")) checkLog(*log);
    // No order of single passes would do, because references run both ways: a DNS server may name
    // an outbound in "detour", and an outbound may name a DNS server in "domain_resolver". All
    // tags must therefore be known before the first reference is resolved.
    collectDnsServers();
    collectInbounds();
    collectOutbounds("outbounds", kOutboundTypes);
    // Running after the outbounds means that, when both sections use the same tag, the endpoint is
    // the one reported as the duplicate.
    collectOutbounds("endpoints", kEndpointTypes);
    collectRuleSets();

    checkDnsServers();
    checkOutboundReferences("outbounds");
    checkOutboundReferences("endpoints");
    checkDns();
    checkRoute();
    return result_;
  }

 private:
  // Returns a pointer into the document, or null when the key is absent or obj is not an object. A
  // key whose value is JSON null still yields a non-null pointer, so callers see it as present and
  // of the wrong kind.
  static const Json *member(const Json &obj, const std::string &key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
  }

  // For faults in the shape or values of the document. A bad port reads "decode config at PATH:
  // inbounds[0].listen_port: json: ..."; an empty path drops the middle part. Callers rely on it
  // not returning and use the value they just tested without an else branch.
  [[noreturn]] void decodeError(const std::string &path, const std::string &what) {
    throw ConfigError("decode config at " + configPath_ + ": " + (path.empty() ? "" : path + ": ") +
                      what);
  }
  // For a document that decodes but whose names don't fit together: duplicate tags and references
  // to tags that were not declared. The prefix sets these apart from decode errors.
  [[noreturn]] void startError(const std::string &what) {
    throw ConfigError("create service: " + what);
  }

  // Doesn't stop the check. If an error follows, the exception replaces the result and the
  // warnings gathered so far are not delivered.
  void warn(const std::string &what) { result_.warnings.push_back(what); }

  // An absent section is fine. Any kind other than "object" is taken to mean an array. The type
  // name in the message is built from the key, so "log" gives "option.logOptions" and "inbounds"
  // gives "[]option.inbounds".
  void requireKind(const std::string &key, const std::string &kind) {
    const Json *v = member(doc_, key);
    if (!v) return;
    const bool ok = kind == "object" ? v->is_object() : v->is_array();
    if (!ok) {
      decodeError(key, std::string("json: cannot unmarshal ") + kindName(*v) + " into Go value of type " +
                           (kind == "object" ? "option." + key + "Options" : "[]option." + key));
    }
  }

  // Needs obj to be an object already, hence the expectObject or requireKind before it.
  // alsoAllowed lets a caller admit names that it handles itself with a warning or a more precise
  // error.
  void knownFields(const Json &obj, const Names &allowed, const std::string &path,
                   const Names &alsoAllowed = {}) {
    for (auto it = obj.begin(); it != obj.end(); ++it) {
      if (!allowed.count(it.key()) && !alsoAllowed.count(it.key())) {
        decodeError(path, "json: unknown field \"" + it.key() + "\"");
      }
    }
  }

  void expectObject(const Json &v, const std::string &path, const char *goType) {
    if (!v.is_object()) {
      decodeError(path, std::string("json: cannot unmarshal ") + kindName(v) + " into Go value of type " + goType);
    }
  }

  // Passes when the key is absent, so it says nothing about presence; callers that need the field
  // test member() as well. Once it has passed, a non-null member() may be read with
  // get<std::string>().
  void expectString(const Json &obj, const std::string &key, const std::string &path) {
    if (const Json *v = member(obj, key); v && !v->is_string()) {
      decodeError(path + "." + key, std::string("json: cannot unmarshal ") + kindName(*v) +
                                        " into Go value of type string");
    }
  }
  void expectBool(const Json &obj, const std::string &key, const std::string &path) {
    if (const Json *v = member(obj, key); v && !v->is_boolean()) {
      decodeError(path + "." + key, std::string("json: cannot unmarshal ") + kindName(*v) +
                                        " into Go value of type bool");
    }
  }
  // Both bounds are inclusive, and an absent key passes. A number written with a fraction is
  // refused even when it is whole: 80.0 is stored as a float and fails the integer test.
  void expectInt(const Json &obj, const std::string &key, const std::string &path, long long lo,
                 long long hi, const char *goType) {
    const Json *v = member(obj, key);
    if (!v) return;
    if (!v->is_number_integer()) {
      decodeError(path + "." + key, std::string("json: cannot unmarshal ") + kindName(*v) +
                                        " into Go value of type " + goType);
    }
    // The library keeps non-negative literals as unsigned, and this brings both forms to one
    // signed type for the range test. A value too big for it turns negative: 18446744073709551615
    // becomes -1, which the lower bound then refuses, as no caller passes a negative one.
    const long long n = v->is_number_unsigned() ? static_cast<long long>(v->get<unsigned long long>())
                                                : v->get<long long>();
    // For a port with bounds 0 and 65535, 65535 passes and 65536 is reported as not fitting
    // uint16.
    if (n < lo || n > hi) {
      decodeError(path + "." + key, "json: cannot unmarshal number " + std::to_string(n) +
                                        " into Go value of type " + goType);
    }
  }
  // A string or a list of strings (the core's "listable" fields).
  void expectListable(const Json &obj, const std::string &key, const std::string &path) {
    // An empty list passes, since all_of holds for no elements. A list with one non-string element
    // fails as a whole, and the message then says "array", not the kind of the element.
    const Json *v = member(obj, key);
    if (!v || v->is_string()) return;
    if (v->is_array() && std::all_of(v->begin(), v->end(), [](const Json &e) { return e.is_string(); })) return;
    decodeError(path + "." + key, std::string("json: cannot unmarshal ") + kindName(*v) +
                                      " into Go value of type []string");
  }
  // Reads what expectListable accepts, turning "a" and ["a"] into the same one-element vector and
  // an absent key into an empty one. It skips non-strings silently, so it should follow
  // expectListable, as it does in checkRule.
  std::vector<std::string> listable(const Json &obj, const std::string &key) {
    std::vector<std::string> out;
    const Json *v = member(obj, key);
    if (!v) return out;
    if (v->is_string()) out.push_back(v->get<std::string>());
    if (v->is_array())
      for (const auto &e : *v)
        if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
  }

  void checkLog(const Json &log) {
    knownFields(log, kLogFields, "log");
    expectBool(log, "disabled", "log");
    expectBool(log, "timestamp", "log");
    expectString(log, "output", "log");
    expectString(log, "level", "log");
    // Relies on expectString just above for the get. The level may be left out, but an empty
    // string is not in the set and is refused.
    if (const Json *level = member(log, "level")) {
      static const Names levels = {"trace", "debug", "info", "warn", "error", "fatal", "panic"};
      if (!levels.count(level->get<std::string>())) {
        decodeError("log.level", "unknown log level: " + level->get<std::string>());
      }
    }
  }

  // Registers a tag in the given set; section is only the wording for the duplicate error. Missing
  // and empty tags are not stored, so many entries may go untagged, and a reference to an empty
  // name cannot resolve.
  void addTag(Names &tags, const Json &item, const std::string &path, const std::string &section) {
    const Json *tag = member(item, "tag");
    if (!tag) return;
    if (!tag->is_string()) decodeError(path + ".tag", std::string("json: cannot unmarshal ") +
                                                          kindName(*tag) + " into Go value of type string");
    const std::string name = tag->get<std::string>();
    if (name.empty()) return;
    // insert() tells through second whether the name was new, so lookup and registration are one
    // step and the earlier holder of the tag stays.
    if (!tags.insert(name).second) startError("duplicate " + section + " tag: " + name);
  }

  // Returns an empty string for both a missing and an empty type and leaves the verdict to the
  // caller: inbounds and outbounds refuse it, DNS servers take it as the legacy form, rule-sets
  // let it through, and rules treat it as a plain rule.
  std::string typeOf(const Json &item, const std::string &path) {
    expectString(item, "type", path);
    const Json *type = member(item, "type");
    return type ? type->get<std::string>() : std::string();
  }

  void collectDnsServers() {
    const Json *dns = member(doc_, "dns");
    if (!dns) return;
    // "geoip" and "geosite" are let through here only so that checkDns can refuse them later with
    // their own message. "fakeip" is accepted with the warning on the next line.
    knownFields(*dns, kDnsFields, "dns", {"geoip", "geosite", "fakeip"});
    if (member(*dns, "fakeip")) warn("legacy fakeip options is deprecated in sing-box 1.12.0 and will be removed in sing-box 1.14.0");
    const Json *servers = member(*dns, "servers");
    if (!servers) return;
    if (!servers->is_array()) decodeError("dns.servers", std::string("json: cannot unmarshal ") +
                                                             kindName(*servers) + " into Go value of type []option.DNSServerOptions");
    for (size_t i = 0; i < servers->size(); ++i) {
      const Json &s = (*servers)[i];
      const std::string path = "dns.servers[" + std::to_string(i) + "]";
      expectObject(s, path, "option.DNSServerOptions");
      // Only the tag is taken in this pass. The type and the other fields wait for
      // checkDnsServers, which runs when outbound tags are known too.
      addTag(dnsTags_, s, path, "dns server");
    }
  }

  void collectInbounds() {
    const Json *inbounds = member(doc_, "inbounds");
    if (!inbounds) return;
    for (size_t i = 0; i < inbounds->size(); ++i) {
      const Json &in = (*inbounds)[i];
      const std::string path = "inbounds[" + std::to_string(i) + "]";
      expectObject(in, path, "option.Inbound");
      const std::string type = typeOf(in, path);
      if (type.empty()) decodeError(path, "missing inbound type");
      if (!kInboundTypes.count(type)) decodeError(path, "unknown inbound type: " + type);
      addTag(inboundTags_, in, path, "inbound");
      // One warning per inbound is enough, hence the break. The set iterates in sorted order, so
      // an inbound with both "sniff" and "domain_strategy" is reported for "domain_strategy".
      for (const auto &field : kLegacyInboundFields) {
        if (member(in, field)) {
          warn("legacy inbound fields is deprecated in sing-box 1.11.0 and will be removed in sing-box 1.13.0 (" +
               path + "." + field + ")");
          break;
        }
      }
      if (type == "tun") {
        // Must precede knownFields, which would otherwise report these names as merely unknown.
        for (const auto &field : kRemovedTunFields) {
          if (member(in, field)) {
            decodeError(path, "legacy tun address fields (" + field +
                                  ") is deprecated in sing-box 1.10.0 and removed in sing-box 1.12.0");
          }
        }
        // Tun has its own closed list, without "listen" or "listen_port", so the two checks at the
        // end of the loop can find nothing to test on a tun inbound.
        knownFields(in, kTunFields, path, kLegacyInboundFields);
        expectListable(in, "address", path);
        expectListable(in, "route_address", path);
        expectListable(in, "route_exclude_address", path);
        expectInt(in, "mtu", path, 0, 4294967295LL, "uint32");
        expectBool(in, "auto_route", path);
        expectBool(in, "strict_route", path);
        expectString(in, "stack", path);
        if (const Json *stack = member(in, "stack")) {
          static const Names stacks = {"system", "gvisor", "mixed"};
          if (!stacks.count(stack->get<std::string>())) decodeError(path + ".stack", "unknown stack: " + stack->get<std::string>());
        }
      } else if (type == "socks" || type == "http" || type == "mixed") {
        // A copy, because the base list is constant and the additions depend on the type: "tls"
        // passes on http and mixed but is an unknown field on socks.
        Names allowed = kListenFields;
        allowed.insert("users");
        if (type != "socks") allowed.insert({"set_system_proxy", "tls"});
        knownFields(in, allowed, path, kLegacyInboundFields);
      }
      // Reached by every inbound type. For types other than tun, socks, http and mixed, the other
      // fields are not looked at, so an odd key there goes unnoticed.
      expectString(in, "listen", path);
      expectInt(in, "listen_port", path, 0, 65535, "uint16");
    }
  }

  // Serves both sections: the section name chooses the error wording and which type rules apply,
  // and types gives the accepted names. It must run for both before checkOutboundReferences, since
  // a group may list an endpoint and an endpoint may detour through an outbound.
  void collectOutbounds(const std::string &section, const Names &types) {
    const Json *list = member(doc_, section);
    if (!list) return;
    const bool endpoints = section == "endpoints";
    for (size_t i = 0; i < list->size(); ++i) {
      const Json &out = (*list)[i];
      const std::string path = section + "[" + std::to_string(i) + "]";
      expectObject(out, path, endpoints ? "option.Endpoint" : "option.Outbound");
      const std::string type = typeOf(out, path);
      if (type.empty()) decodeError(path, std::string("missing ") + (endpoints ? "endpoint" : "outbound") + " type");
      if (!types.count(type)) decodeError(path, std::string("unknown ") + (endpoints ? "endpoint" : "outbound") + " type: " + type);
      // Outbounds and endpoints share one tag space.
      addTag(outboundTags_, out, path, endpoints ? "endpoint" : "outbound");
      // These types are in the accepted list, so the document stays valid and only a warning is
      // added.
      if (!endpoints && (type == "block" || type == "dns")) {
        warn("legacy special outbounds is deprecated in sing-box 1.11.0 and will be removed in sing-box 1.13.0 (" +
             path + ": " + type + ")");
      }
      // The same type name takes two paths: as an outbound it only earns this warning, as an
      // endpoint it goes through the full field and peer checks below.
      if (!endpoints && type == "wireguard") {
        warn("WireGuard outbound is deprecated in sing-box 1.11.0 and will be removed in sing-box 1.13.0 (" + path + ")");
      }
      expectString(out, "server", path);
      expectInt(out, "server_port", path, 0, 65535, "uint16");
      // checkOutboundReferences reads "detour" as a string without testing it again, so this check
      // is what makes that read valid.
      expectString(out, "detour", path);
      // Groups and wireguard endpoints have closed field lists; other types get only the common
      // checks above. The members of a group are left to the second pass, because they may be
      // declared further down.
      if (type == "urltest") {
        knownFields(out, kUrltestFields, path);
        expectString(out, "url", path);
        expectString(out, "interval", path);
        expectInt(out, "tolerance", path, 0, 65535, "uint16");
        expectBool(out, "interrupt_exist_connections", path);
      } else if (type == "selector") {
        knownFields(out, kSelectorFields, path);
      } else if (endpoints && type == "wireguard") {
        knownFields(out, kWireGuardFields, path);
        expectInt(out, "mtu", path, 0, 4294967295LL, "uint32");
        expectListable(out, "address", path);
        expectString(out, "private_key", path);
        if (!member(out, "private_key")) decodeError(path, "missing private key");
        const Json *peers = member(out, "peers");
        if (peers && !peers->is_array()) decodeError(path + ".peers", std::string("json: cannot unmarshal ") + kindName(*peers) + " into Go value of type []option.WireGuardPeer");
        // Peers are optional: an endpoint without them passes. Each one gets its own path, such as
        // "endpoints[0].peers[1]", so that an error points to the exact entry.
        if (peers) {
          for (size_t p = 0; p < peers->size(); ++p) {
            const Json &peer = (*peers)[p];
            const std::string ppath = path + ".peers[" + std::to_string(p) + "]";
            expectObject(peer, ppath, "option.WireGuardPeer");
            knownFields(peer, kPeerFields, ppath);
            expectString(peer, "address", ppath);
            expectInt(peer, "port", ppath, 0, 65535, "uint16");
            expectString(peer, "public_key", ppath);
            expectListable(peer, "allowed_ips", ppath);
            expectInt(peer, "persistent_keepalive_interval", ppath, 0, 65535, "uint16");
          }
        }
      }
    }
  }

  void collectRuleSets() {
    const Json *route = member(doc_, "route");
    const Json *sets = route ? member(*route, "rule_set") : nullptr;
    if (!sets) return;
    if (!sets->is_array()) decodeError("route.rule_set", std::string("json: cannot unmarshal ") + kindName(*sets) + " into Go value of type []option.RuleSet");
    for (size_t i = 0; i < sets->size(); ++i) {
      const Json &set = (*sets)[i];
      const std::string path = "route.rule_set[" + std::to_string(i) + "]";
      expectObject(set, path, "option.RuleSet");
      // One list covers all rule-set types, so a "url" on a local set passes here; what a type
      // requires is tested further down.
      knownFields(set, {"type", "tag", "format", "path", "url", "download_detour", "update_interval", "rules"}, path);
      const std::string type = typeOf(set, path);
      expectString(set, "tag", path);
      const Json *tag = member(set, "tag");
      // A rule-set is reached only by its tag, so here the tag is mandatory. That is why this
      // method inserts it itself and doesn't use addTag, which accepts untagged entries.
      if (!tag || tag->get<std::string>().empty()) decodeError(path, "missing tag");
      if (!ruleSetTags_.insert(tag->get<std::string>()).second) startError("duplicate rule-set tag: " + tag->get<std::string>());
      // A missing type is accepted and then skips the format, path and url checks, as does
      // "inline".
      if (type != "local" && type != "remote" && type != "inline" && !type.empty()) decodeError(path, "unknown rule-set type: " + type);
      if (type == "local" || type == "remote") {
        expectString(set, "format", path);
        const Json *format = member(set, "format");
        if (format && format->get<std::string>() != "binary" && format->get<std::string>() != "source") {
          decodeError(path + ".format", "unknown rule-set format: " + format->get<std::string>());
        }
      }
      if (type == "local") {
        expectString(set, "path", path);
        const Json *file = member(set, "path");
        if (!file || file->get<std::string>().empty()) decodeError(path, "missing path");
        // The one check that looks at the disk. With a working directory of /work, "rules/a.srs"
        // is looked for at /work/rules/a.srs, while the error quotes the path as written in the
        // document.
        std::filesystem::path p(file->get<std::string>());
        if (p.is_relative()) p = cwd_ / p;
        std::error_code ec;
        // The error_code form returns false where the other would throw, so an unreadable parent
        // directory ends in the same ConfigError as a missing file. A directory at that path is
        // refused as well.
        if (!std::filesystem::is_regular_file(p, ec)) {
          // Thrown directly because neither helper has this prefix: the failure belongs to
          // starting the service, after decoding and creation.
          throw ConfigError("start service: initialize rule-set[" + tag->get<std::string>() + "]: open " +
                            file->get<std::string>() + ": no such file or directory");
        }
      }
      if (type == "remote" && !member(set, "url")) decodeError(path, "missing url");
    }
  }

  // Meaningful only after both collectOutbounds calls, since endpoint tags count here as well.
  // Called earlier it would refuse valid names.
  void requireOutbound(const std::string &tag, const std::string &path) {
    if (!outboundTags_.count(tag)) startError(path + ": outbound not found: " + tag);
  }
  void requireDnsServer(const std::string &tag, const std::string &path) {
    if (!dnsTags_.count(tag)) startError(path + ": dns server not found: " + tag);
  }
  // "domain_resolver" is a server tag or an object naming one.
  void checkResolver(const Json &obj, const std::string &key, const std::string &path) {
    const Json *v = member(obj, key);
    if (!v) return;
    if (v->is_string()) {
      requireDnsServer(v->get<std::string>(), path + "." + key);
    } else if (v->is_object()) {
      expectString(*v, "server", path + "." + key);
      if (const Json *server = member(*v, "server")) requireDnsServer(server->get<std::string>(), path + "." + key);
    } else {
      decodeError(path + "." + key, std::string("json: cannot unmarshal ") + kindName(*v) + " into Go value of type option.DomainResolveOptions");
    }
  }

  // Second pass over the servers. collectDnsServers has already made sure that "servers" is an
  // array of objects, so no shape test is repeated here.
  void checkDnsServers() {
    const Json *dns = member(doc_, "dns");
    const Json *servers = dns ? member(*dns, "servers") : nullptr;
    if (!servers) return;
    for (size_t i = 0; i < servers->size(); ++i) {
      const Json &s = (*servers)[i];
      const std::string path = "dns.servers[" + std::to_string(i) + "]";
      const std::string type = typeOf(s, path);
      expectString(s, "detour", path);
      if (const Json *detour = member(s, "detour")) requireOutbound(detour->get<std::string>(), path + ".detour");
      if (type.empty()) {
        // Untyped servers are the legacy address form.
        expectString(s, "address", path);
        if (!member(s, "address")) decodeError(path, "missing address");
        warn("legacy DNS server formats is deprecated in sing-box 1.12.0 and will be removed in sing-box 1.14.0 (" + path + ")");
        expectString(s, "address_resolver", path);
        if (const Json *r = member(s, "address_resolver")) requireDnsServer(r->get<std::string>(), path + ".address_resolver");
        // Skips the typed checks below. They would refuse the entry at once, as an empty type is
        // not in kDnsServerTypes and "address" is barred there.
        continue;
      }
      if (!kDnsServerTypes.count(type)) decodeError(path, "unknown DNS server type: " + type);
      // The two forms exclude each other: adding a "type" to a legacy server means moving its
      // "address" into "server".
      if (member(s, "address")) decodeError(path, "json: unknown field \"address\"");
      expectString(s, "server", path);
      expectInt(s, "server_port", path, 0, 65535, "uint16");
      // The types that talk to a given host. Others, such as "local" or "fakeip", pass without a
      // "server".
      static const Names needServer = {"tcp", "udp", "tls", "quic", "https", "h3"};
      if (needServer.count(type) && !member(s, "server")) decodeError(path, "missing server");
      checkResolver(s, "domain_resolver", path);
    }
  }

  // Relies on collectOutbounds having passed over the same section, which proved each entry an
  // object with a valid type and a string "detour".
  void checkOutboundReferences(const std::string &section) {
    const Json *list = member(doc_, section);
    if (!list) return;
    for (size_t i = 0; i < list->size(); ++i) {
      const Json &out = (*list)[i];
      const std::string path = section + "[" + std::to_string(i) + "]";
      if (const Json *detour = member(out, "detour")) requireOutbound(detour->get<std::string>(), path + ".detour");
      checkResolver(out, "domain_resolver", path);
      const std::string type = typeOf(out, path);
      if (type == "urltest" || type == "selector") {
        const Json *members = member(out, "outbounds");
        // A missing list, a wrong kind and an empty list share one message. The loop below
        // dereferences members, so this test has to stay ahead of it.
        if (!members || !members->is_array() || members->empty()) decodeError(path, "missing tags");
        for (const auto &m : *members) {
          if (!m.is_string()) decodeError(path + ".outbounds", std::string("json: cannot unmarshal ") + kindName(m) + " into Go value of type string");
          requireOutbound(m.get<std::string>(), path + ".outbounds");
        }
        if (const Json *def = member(out, "default")) requireOutbound(def->get<std::string>(), path + ".default");
      }
    }
  }

  // One rule of route.rules (dns=false) or dns.rules (dns=true), logical rules recursively.
  void checkRule(const Json &rule, const std::string &path, bool dns, bool nested) {
    expectObject(rule, path, dns ? "option.DNSRule" : "option.Rule");
    for (const auto &removed : kRemovedRuleItems) {
      if (member(rule, removed)) {
        decodeError(path, removed + " rule item is deprecated in sing-box 1.8.0 and removed in sing-box 1.12.0, use rule-sets instead");
      }
    }
    knownFields(rule, kRuleFields, path);
    expectInt(rule, "ip_version", path, 4, 6, "int");
    // The range above still lets 5 through, so this second test narrows it to 4 or 6. A 3 or 7 has
    // already failed as out of range.
    if (const Json *v = member(rule, "ip_version"); v && *v != 4 && *v != 6) {
      decodeError(path + ".ip_version", "invalid ip version: " + v->dump());
    }
    expectBool(rule, "ip_is_private", path);
    expectBool(rule, "invert", path);
    // Has to come before the listable() calls below, which drop non-string elements and would let
    // a wrong "rule_set" or "inbound" entry vanish unreported.
    for (const char *key : {"domain", "domain_suffix", "domain_keyword", "domain_regex", "ip_cidr",
                            "rule_set", "protocol", "inbound", "network"}) {
      expectListable(rule, key, path);
    }
    for (const auto &set : listable(rule, "rule_set")) {
      if (!ruleSetTags_.count(set)) startError(path + ": rule-set not found: " + set);
    }
    for (const auto &in : listable(rule, "inbound")) {
      if (!inboundTags_.count(in)) startError(path + ": inbound not found: " + in);
    }
    // Not done with expectInt because a port may also be a list of integers.
    if (const Json *port = member(rule, "port")) {
      if (!(port->is_number_integer() ||
            (port->is_array() && std::all_of(port->begin(), port->end(), [](const Json &p) { return p.is_number_integer(); })))) {
        decodeError(path + ".port", std::string("json: cannot unmarshal ") + kindName(*port) + " into Go value of type uint16");
      }
    }

    // A logical rule needs a mode and at least one sub-rule, then goes on to the action checks
    // like a plain one.
    if (typeOf(rule, path) == "logical") {
      const Json *mode = member(rule, "mode");
      if (!mode || !mode->is_string() || (*mode != "and" && *mode != "or")) decodeError(path, "unknown logical rule mode");
      const Json *rules = member(rule, "rules");
      if (!rules || !rules->is_array() || rules->empty()) decodeError(path, "missing sub rules");
      // Recursion allows logical rules inside logical rules, and the path grows with the depth:
      // the first sub-rule of the third route rule is "route.rules[2].rules[0]".
      for (size_t i = 0; i < rules->size(); ++i) checkRule((*rules)[i], path + ".rules[" + std::to_string(i) + "]", dns, true);
    }
    // Without this return, a sub-rule holding only match items would default to the "route" action
    // and fail for lacking an outbound or server.
    if (nested) return;

    expectString(rule, "action", path);
    const Json *actionValue = member(rule, "action");
    // An omitted action means "route", so a top-level route rule of just {"domain": "a"} fails
    // with "missing outbound field", and the same DNS rule with "missing server field".
    const std::string action = actionValue ? actionValue->get<std::string>() : "route";
    if (!(dns ? kDnsActions : kRouteActions).count(action)) decodeError(path, "unknown rule action: " + action);
    expectString(rule, "outbound", path);
    expectString(rule, "server", path);
    if (dns) {
      if (action == "route") {
        const Json *server = member(rule, "server");
        if (!server) decodeError(path, "missing server field");
        requireDnsServer(server->get<std::string>(), path + ".server");
      }
      // In a DNS rule "outbound" is optional, but when given it must exist whatever the action.
      if (const Json *out = member(rule, "outbound")) requireOutbound(out->get<std::string>(), path + ".outbound");
    } else {
      if (action == "route") {
        const Json *out = member(rule, "outbound");
        if (!out) decodeError(path, "missing outbound field");
        requireOutbound(out->get<std::string>(), path + ".outbound");
      }
      // "resolve" may name a DNS server but doesn't have to, unlike "route", which must have its
      // target.
      if (action == "resolve") {
        if (const Json *server = member(rule, "server")) requireDnsServer(server->get<std::string>(), path + ".server");
      }
    }
  }

  // Field names and the server list were handled by the two earlier DNS passes; this covers the
  // rest of the section. It needs the rule-set, inbound and outbound tags as well as the servers,
  // because the DNS rules refer to all of them.
  void checkDns() {
    const Json *dns = member(doc_, "dns");
    if (!dns) return;
    for (const char *removed : {"geoip", "geosite"}) {
      if (member(*dns, removed)) decodeError("dns", std::string(removed) + " database is deprecated in sing-box 1.8.0 and removed in sing-box 1.12.0");
    }
    if (const Json *rules = member(*dns, "rules")) {
      if (!rules->is_array()) decodeError("dns.rules", std::string("json: cannot unmarshal ") + kindName(*rules) + " into Go value of type []option.DNSRule");
      for (size_t i = 0; i < rules->size(); ++i) checkRule((*rules)[i], "dns.rules[" + std::to_string(i) + "]", true, false);
    }
    expectString(*dns, "final", "dns");
    if (const Json *final = member(*dns, "final")) requireDnsServer(final->get<std::string>(), "dns.final");
    expectString(*dns, "strategy", "dns");
    if (const Json *strategy = member(*dns, "strategy")) {
      // The empty string is a member, so an explicit "" is accepted like an absent strategy.
      static const Names strategies = {"", "prefer_ipv4", "prefer_ipv6", "ipv4_only", "ipv6_only"};
      if (!strategies.count(strategy->get<std::string>())) decodeError("dns.strategy", "unknown domain strategy: " + strategy->get<std::string>());
    }
  }

  void checkRoute() {
    const Json *route = member(doc_, "route");
    if (!route) return;
    // Tested before knownFields, as kRouteFields lacks both names and would give the less telling
    // message.
    for (const char *removed : {"geoip", "geosite"}) {
      if (member(*route, removed)) decodeError("route", std::string(removed) + " database is deprecated in sing-box 1.8.0 and removed in sing-box 1.12.0");
    }
    knownFields(*route, kRouteFields, "route");
    if (const Json *rules = member(*route, "rules")) {
      if (!rules->is_array()) decodeError("route.rules", std::string("json: cannot unmarshal ") + kindName(*rules) + " into Go value of type []option.Rule");
      for (size_t i = 0; i < rules->size(); ++i) checkRule((*rules)[i], "route.rules[" + std::to_string(i) + "]", false, false);
    }
    expectBool(*route, "auto_detect_interface", "route");
    expectString(*route, "final", "route");
    // "final" may name an endpoint as well as an outbound, both being in the same tag set.
    if (const Json *final = member(*route, "final")) requireOutbound(final->get<std::string>(), "route.final");
    checkResolver(*route, "default_domain_resolver", "route");
  }

  // Not owned. Pointers from member() lead into this document, so it must stay unchanged while
  // run() works.
  const Json &doc_;
  std::string configPath_;
  std::filesystem::path cwd_;
  CheckResult result_;
  // Filled by the collect methods and only read afterwards. Outbounds and endpoints both go into
  // outboundTags_; the others hold one section each, so a DNS server and an inbound may share a
  // name.
  Names dnsTags_, inboundTags_, outboundTags_, ruleSetTags_;
};

}  // namespace

// Builds a new checker for each call, so no tags or warnings carry over between documents. Returns
// the warnings of a valid document and throws ConfigError for a refused one.
CheckResult checkDocument(const Json &doc, const std::string &configPath,
                          const std::filesystem::path &workingDirectory) {
  return Checker(doc, configPath, workingDirectory).run();
}

}  // namespace standin
