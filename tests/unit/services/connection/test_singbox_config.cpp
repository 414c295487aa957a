/*
 * Pins down the sing-box JSON that the client builds for a server node, from whole documents to
 * single rule lists, and the file write that stores it. Most slots work in pairs: a table of JSON
 * texts, then a body that parses one row, runs one build step and compares compact dumps. Whole
 * documents are compared with golden files in the folder that VELLORAN_TEST_DATA names, so that
 * variable must be set. The slots keep no fixture between them; loadCustomRules alone installs a
 * global service instance and clears it on the way out.
 */
#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

#include "coro_test.h"
#include "remote_config_harness.h"
#include "services/connection/singbox_config_assembly.h"
#include "services/connection/singbox_config_builder.h"
#include "services/connection/singbox_core.h"
#include "services/connection/subscription_service.h"
#include "utils/json.h"

using namespace velloran;
using namespace velloran::test;

namespace {

QString dataPath(const QString &name) { return qEnvironmentVariable("VELLORAN_TEST_DATA") + "/singbox/" + name; }

// A file that cannot be opened reads as empty, the same as an empty file, so a caller has to check
// the parsed result, as goldenDocuments does for its node list.
QByteArray readFile(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::vector<ServerNode> nodesOf(const QString &file) {
  // Kept in a named variable because both iterators below must come from the same list.
  const QList<ServerNode> nodes = SubscriptionService::parseNodes(QString::fromUtf8(readFile(dataPath("input/" + file))));
  return {nodes.begin(), nodes.end()};
}

// Defaults to a trojan node on port 443, so a test names only what matters to it. The credential
// follows from the server: "a.example" gets "cred-a.example".
ServerNode node(const QString &server, const QString &type = QStringLiteral("trojan"), Json extra = Json::object(),
                int port = 443) {
  ServerNode::Fields f;
  f.name = type + " " + server;
  f.server = server;
  f.port = port;
  f.type = type;
  // Only the credential is trimmed. The server keeps its spaces, which lets policyAndNodeNames
  // pass " a.example " and check that the builder trims it.
  f.credential = QStringLiteral("cred-") + server.trimmed();
  f.extra = std::move(extra);
  return ServerNode(std::move(f));
}

// Dereferences the parse result unchecked, so it is meant for JSON literals written in this test
// and not for text that may be malformed.
Json js(const char *text) { return *parseJson(std::string_view(text)); }
QString compact(const Json &value) { return dumpJsonQ(value); }

// Drops the file type bits and keeps the permission bits. A failed stat gives mode_t(-1), which no
// masked value can equal, so a missing file fails a comparison with 0600.
mode_t modeOf(const QString &path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : mode_t(-1);
}

// Uses a host name as the node, with no failover nodes, so no node address ends up among the
// excluded routes.
SingboxPlatformPolicy policyFor(bool tun) { return SingboxPlatformPolicy::macos({}, tun, node("n.example")); }

}  // namespace

// Qt Test runs each private slot as a test and calls the slot with the `_data` suffix first, then
// the plain one once per row. The names must match, and QFETCH must use the column's name and
// exact type.
class TestSingboxConfig : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // --- whole documents against the golden files (which the core stand-in also checks) ---

  void goldenDocuments_data() {
    QTest::addColumn<QString>("golden");
    QTest::addColumn<QString>("nodesFile");
    QTest::addColumn<int>("group");  // members drawn from the first `group` nodes
    QTest::addColumn<bool>("tun");
    QTest::addColumn<bool>("global");
    QTest::addColumn<QString>("rules");  // "", "remote:<file>" or "user:<file>"

    QTest::newRow("system proxy, rule mode") << "proxy_rule.json" << "nodes.txt" << 1 << false << false << "";
    QTest::newRow("tun, rule mode, five members") << "tun_rule.json" << "nodes.txt" << 5 << true << false << "";
    QTest::newRow("global mode") << "proxy_global.json" << "nodes.txt" << 1 << false << true << "";
    QTest::newRow("wireguard endpoint, tun") << "tun_wireguard.json" << "wireguard.txt" << 1 << true << false << "";
    QTest::newRow("three-member urltest") << "proxy_urltest3.json" << "nodes.txt" << 3 << false << false << "";
    QTest::newRow("remote rules converted") << "proxy_remote_rules.json" << "nodes.txt" << 1 << false << false
                                            << "remote:remote_rules.json";
    // User rules are already in sing-box form and enter the builder as they are, while the remote
    // rules in the row above pass through the converter first.
    QTest::newRow("user rules with their own leading actions")
        << "tun_user_rules.json" << "nodes.txt" << 1 << true << false << "user:user_rules.json";
  }
  void goldenDocuments() {
    QFETCH(QString, golden);
    QFETCH(QString, nodesFile);
    QFETCH(int, group);
    QFETCH(bool, tun);
    QFETCH(bool, global);
    QFETCH(QString, rules);

    const std::vector<ServerNode> nodes = nodesOf(nodesFile);
    // Needed before going on: front() and begin() + 1 below are valid only with at least one node.
    QVERIFY(!nodes.empty());
    CustomRules custom;
    // The prefix picks the path and mid() cuts it off: "remote:remote_rules.json" without its 7
    // leading characters is "remote_rules.json"; "user:" has 5.
    if (rules.startsWith("remote:")) {
      QString error;
      custom = SingboxConfigAssembly::_convertRoutingRules(*parseJson(readFile(dataPath("input/" + rules.mid(7))).toStdString()), &error);
      // The converter hands back partial rules on an error, so an empty error text is what shows
      // that the whole file was converted.
      QCOMPARE(error, QString());
    } else if (rules.startsWith("user:")) {
      const Json doc = *parseJson(readFile(dataPath("input/" + rules.mid(5))).toStdString());
      custom.dns = doc["dns"];
      custom.route = doc["route"];
    }
    // The first node is the primary and the rest of the group are failover nodes. With group 3 and
    // five nodes the range is [1, 3), two nodes; with group 1 it is empty. The minimum keeps the
    // end inside a shorter list.
    const std::vector<ServerNode> failover(nodes.begin() + 1, nodes.begin() + std::min<std::size_t>(group, nodes.size()));
    const Json doc = SingboxConfigAssembly::_buildSingboxConfig(nodes.front(), custom.dns, custom.route, failover,
                                                                10809, tun, global, 10808);

    // It is enough that the variable exists, whatever its value. The golden file is written first
    // and compared afterwards, so an updating run compares the document with itself, and only the
    // changed files show what is different.
    if (qEnvironmentVariableIsSet("VELLORAN_UPDATE_GOLDEN")) {
      // Local to this block on purpose: its destructor flushes and closes the file before it is
      // read again below.
      QFile out(dataPath(golden));
      QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
      out.write(QByteArray::fromStdString(doc.dump(2) + "\n"));
    }
    // Parsing and dumping again removes the indentation and the final newline of the golden file,
    // so they play no part in the comparison.
    const auto expected = parseJson(readFile(dataPath(golden)).toStdString());
    QVERIFY2(expected, qPrintable(golden));
    // Text comparison: key order and integer vs fraction count.
    QCOMPARE(compact(doc), compact(*expected));
  }

  // --- route rules: order of rewrites, migration, leading actions and inserted rules ---

  void routeRules_data() {
    QTest::addColumn<QStringList>("domains");
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("global");
    QTest::addColumn<QString>("expected");  // the rules between the two leading actions and the platform rules

    // An empty user list selects the fallback rules. The node names go direct and come first,
    // because a connection to the proxy server that was itself sent through the proxy would loop.
    QTest::newRow("fallback, with node domains")
        << QStringList{"a.example", "b.example"} << "[]" << false
        << R"([{"domain":["a.example","b.example"],"outbound":"direct"},{"ip_version":6,"action":"reject"},{"ip_is_private":true,"outbound":"direct"},{"domain_suffix":[".cn",".local"],"outbound":"direct"}])";
    // Besides the user rule for x.example, the IPv6 reject is also absent in global mode.
    QTest::newRow("global ignores user rules")
        << QStringList{"a.example"} << R"([{"domain":["x.example"],"outbound":"proxy"}])" << true
        << R"([{"domain":["a.example"],"outbound":"direct"},{"ip_is_private":true,"outbound":"direct"}])";
    QTest::newRow("user rules: private, IPv6 and node rules inserted in that order")
        << QStringList{"a.example"} << R"([{"domain":["x.example"],"outbound":"proxy"}])" << false
        << R"([{"ip_is_private":true,"outbound":"direct"},{"ip_version":6,"action":"reject"},{"domain":["a.example"],"outbound":"direct"},{"domain":["x.example"],"outbound":"proxy"}])";
    // The rewritten rule keeps its place ahead of the private rule. Since both now count as
    // present and there are no node names, nothing is inserted.
    QTest::newRow("legacy IPv6 block is rewritten and counts as present")
        << QStringList{} << R"([{"ip_version":6,"outbound":"block"},{"ip_is_private":true,"outbound":"direct"}])" << false
        << R"([{"ip_version":6,"action":"reject"},{"ip_is_private":true,"outbound":"direct"}])";
    // The extra network key narrows the rule to UDP, so it is not the plain legacy form and keeps
    // its outbound. It still stops the general IPv6 reject from being added, and only the private
    // rule goes in front.
    QTest::newRow("IPv6 block with a further key is left alone but counts")
        << QStringList{} << R"([{"ip_version":6,"network":"udp","outbound":"block"}])" << false
        << R"([{"ip_is_private":true,"outbound":"direct"},{"ip_version":6,"network":"udp","outbound":"block"}])";
    // Five rules go in and two stay. Both dns rules and the sniff rule with its own timeout are
    // covered by the two leading actions, which routeRules checks separately.
    QTest::newRow("legacy dns rules become hijack-dns and collapse into the head")
        << QStringList{} << R"([{"protocol":"dns","outbound":"dns-out"},{"action":"sniff","timeout":"1s"},{"protocol":"dns","port":53,"outbound":"direct"},{"ip_is_private":true,"outbound":"direct"},{"ip_version":6,"action":"reject"}])" << false
        << R"([{"ip_is_private":true,"outbound":"direct"},{"ip_version":6,"action":"reject"}])";
    // One geoip rule becomes two. If the check for a private rule ran before the migration, it
    // would find none and a second copy would be inserted.
    QTest::newRow("geoip private migrates before the private check")
        << QStringList{} << R"([{"geoip":["private","cn"],"outbound":"direct"},{"ip_version":6,"action":"reject"}])" << false
        << R"([{"ip_is_private":true,"outbound":"direct"},{"rule_set":["geoip-cn"],"outbound":"direct"},{"ip_version":6,"action":"reject"}])";
    // b.example already has a direct rule and is left out of the inserted one. a.example appears
    // only in a proxy rule, so it is still inserted, ahead of that rule.
    QTest::newRow("node names already routed direct are not repeated")
        << QStringList{"a.example", "b.example"} << R"([{"domain":["b.example","z.example"],"outbound":"direct"},{"domain":["a.example"],"outbound":"proxy"},{"ip_is_private":true,"outbound":"direct"},{"ip_version":6,"action":"reject"}])" << false
        << R"([{"domain":["a.example"],"outbound":"direct"},{"domain":["b.example","z.example"],"outbound":"direct"},{"domain":["a.example"],"outbound":"proxy"},{"ip_is_private":true,"outbound":"direct"},{"ip_version":6,"action":"reject"}])";
    // sing-box takes the first route rule that matches, so the inserted direct rule wins over the
    // user's proxy rule behind it.
    QTest::newRow("a private rule that is not direct does not count")
        << QStringList{} << R"([{"ip_is_private":true,"outbound":"proxy"},{"ip_version":6,"action":"reject"}])" << false
        << R"([{"ip_is_private":true,"outbound":"direct"},{"ip_is_private":true,"outbound":"proxy"},{"ip_version":6,"action":"reject"}])";
  }
  void routeRules() {
    QFETCH(QStringList, domains);
    QFETCH(QString, user);
    QFETCH(bool, global);
    QFETCH(QString, expected);

    // The proxy policy serves for all rows, since policyAndNodeNames checks that the platform
    // route rules are the same with and without tun.
    const SingboxPlatformPolicy policy = policyFor(false);
    const Json rules = SingboxTunConfigBuilder::_buildRouteRules(domains, *parseJson(user), global, policy);
    const Json head = js(R"([{"action":"sniff"},{"protocol":"dns","action":"hijack-dns"}])");
    // Works on a copy, so the split rules appended below do not end up in the policy. Global mode
    // has no such rules, and its tail is the platform rules alone.
    Json tail = policy.platformRouteRules;
    if (!global) {
      for (const Json &r : SingboxTunConfigBuilder::_smartSplitTail()) tail.push_back(r);
    }
    // Guards the iterator arithmetic below, which would leave the array if the list were shorter
    // than head and tail together.
    QVERIFY(rules.size() >= head.size() + tail.size());
    QCOMPARE(compact(Json(rules.begin(), rules.begin() + 2)), compact(head));
    QCOMPARE(compact(Json(rules.end() - static_cast<std::ptrdiff_t>(tail.size()), rules.end())), compact(tail));
    // The three slices cover the list without a gap, so a surplus rule shows up wherever it
    // stands. In the first row the middle holds four rules.
    QCOMPARE(compact(Json(rules.begin() + 2, rules.end() - static_cast<std::ptrdiff_t>(tail.size()))),
             QString(expected));
  }

  void dnsRules_data() {
    QTest::addColumn<bool>("tun");
    QTest::addColumn<bool>("global");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("expected");  // without the two platform rules at the end
    QTest::newRow("proxy, fallback") << false << false << "[]"
        << R"([{"domain":["a.example"],"server":"local"},{"domain_suffix":[".cn"],"server":"local"},{"rule_set":["geosite-cn","geosite-cn-cdn","geosite-private"],"server":"local"}])";
    // Differs from the proxy row in one value: the node names are resolved by "bootstrap" instead
    // of "local".
    QTest::newRow("tun, node names on bootstrap") << true << false << "[]"
        << R"([{"domain":["a.example"],"server":"bootstrap"},{"domain_suffix":[".cn"],"server":"local"},{"rule_set":["geosite-cn","geosite-cn-cdn","geosite-private"],"server":"local"}])";
    // The first user rule splits into its domain part and a rule set for "cn", while "google" is
    // dropped. The second names only "netflix", so nothing of it remains. The ".cn" suffix rule
    // belongs to the fallback and is absent here.
    QTest::newRow("user rules migrated, others of them kept") << false << false
        << R"([{"geosite":["cn","google"],"domain":["d.example"],"server":"remote"},{"geosite":"netflix","server":"remote"}])"
        << R"([{"domain":["a.example"],"server":"local"},{"domain":["d.example"],"server":"remote"},{"rule_set":["geosite-cn"],"server":"remote"},{"rule_set":["geosite-cn","geosite-cn-cdn","geosite-private"],"server":"local"}])";
    QTest::newRow("global: node names only") << true << true << R"([{"domain":["x.example"],"server":"remote"}])"
        << R"([{"domain":["a.example"],"server":"bootstrap"}])";
  }
  void dnsRules() {
    QFETCH(bool, tun);
    QFETCH(bool, global);
    QFETCH(QString, user);
    QFETCH(QString, expected);
    const SingboxPlatformPolicy policy = policyFor(tun);
    const Json rules = SingboxTunConfigBuilder::_buildDnsRules({"a.example"}, *parseJson(user), global, policy);
    Json want = *parseJson(expected);
    // Appended from the same policy the builder received, so the table stays free of platform
    // rules while their place at the end is still checked.
    for (const Json &r : policy.platformDnsRules) want.push_back(r);
    QCOMPARE(compact(rules), compact(want));
  }

  void geoMigration_data() {
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no geo keys: unchanged") << R"({"domain":["a"],"outbound":"proxy"})" << R"([{"domain":["a"],"outbound":"proxy"}])";
    // The geo part moves into a rule of its own with the same targets, and "ads", which has no
    // local rule set, is dropped. Key order matters: the first rule keeps its own, the new one has
    // outbound before server.
    QTest::newRow("geosite cn with other matchers")
        << R"({"domain":["a"],"geosite":["cn","ads"],"server":"remote","outbound":"proxy"})"
        << R"([{"domain":["a"],"server":"remote","outbound":"proxy"},{"rule_set":["geosite-cn"],"outbound":"proxy","server":"remote"}])";
    // The private rule comes first. The two "cn" entries share one rule set list, geosite before
    // geoip, although the input has them the other way round.
    QTest::newRow("private and cn from both lists")
        << R"({"geoip":["cn","private"],"geosite":["cn"],"action":"reject"})"
        << R"([{"ip_is_private":true,"action":"reject"},{"rule_set":["geosite-cn","geoip-cn"],"action":"reject"}])";
    QTest::newRow("a single text counts as a list") << R"({"geoip":"private","outbound":"direct"})"
                                                    << R"([{"ip_is_private":true,"outbound":"direct"}])";
    // Dropping just the unknown name would leave a rule without any condition, so the result is an
    // empty list.
    QTest::newRow("only unknown names: the rule vanishes") << R"({"geosite":["ads"],"outbound":"block"})" << "[]";
    // An empty list counts as having no geo key, so the rule comes back as it was, still wrapped
    // in a list.
    QTest::newRow("empty geo lists pass unchanged") << R"({"geosite":[],"outbound":"block"})"
                                                    << R"([{"geosite":[],"outbound":"block"}])";
  }
  void geoMigration() {
    QFETCH(QString, rule);
    QFETCH(QString, expected);
    // The step returns a list because one rule can turn into none, one or two.
    QCOMPARE(compact(SingboxTunConfigBuilder::_migrateDeprecatedGeoRules(*parseJson(rule))), expected);
  }

  void ruleSetUse_data() {
    QTest::addColumn<QString>("dns");
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("uses");
    QTest::newRow("none") << R"([{"domain":["a"],"server":"local"}])" << R"([{"ip_is_private":true,"outbound":"direct"}])" << false;
    QTest::newRow("dns rule only") << R"([{"rule_set":["geosite-cn"],"server":"local"}])" << "[]" << true;
    // The search has to go down through two logical levels, and it must accept a rule_set given as
    // plain text as well as a list.
    QTest::newRow("nested logical rule")
        << "[]" << R"([{"type":"logical","mode":"and","rules":[{"type":"logical","mode":"or","rules":[{"rule_set":"geoip-cn"}]}],"outbound":"direct"}])" << true;
  }
  void ruleSetUse() {
    QFETCH(QString, dns);
    QFETCH(QString, route);
    QFETCH(bool, uses);
    QCOMPARE(SingboxTunConfigBuilder::_usesLocalRuleSets(*parseJson(dns), *parseJson(route)), uses);
  }

  // --- platform policy and node names ---

  void policyAndNodeNames_data() {
    QTest::addColumn<QStringList>("servers");  // node first
    QTest::addColumn<QStringList>("excluded");  // after the two built-in exclusions
    QTest::addColumn<QStringList>("names");
    // The second server equals the first once trimmed, so three servers give two names.
    QTest::newRow("names only") << QStringList{"a.example", " a.example ", "b.example"} << QStringList{}
                                << QStringList{"a.example", "b.example"};
    QTest::newRow("shared addresses listed once")
        << QStringList{"203.0.113.7", "2001:db8::1", "203.0.113.7", " 2001:db8::1", "223.5.5.5"}
        << QStringList{"203.0.113.7/32", "2001:db8::1/128"} << QStringList{};
    // Three parts, an octet above 255 and an IPv6 zone each make the text a name rather than an
    // address. The empty server is neither and disappears.
    QTest::newRow("not quite addresses are names")
        << QStringList{"1.2.3", "256.1.1.1", "fe80::1%en0", ""} << QStringList{}
        << QStringList{"1.2.3", "256.1.1.1", "fe80::1%en0"};
  }
  void policyAndNodeNames() {
    QFETCH(QStringList, servers);
    QFETCH(QStringList, excluded);
    QFETCH(QStringList, names);
    std::vector<ServerNode> nodes;
    for (const QString &s : servers) nodes.push_back(node(s));
    // In the address row this list has 2001:db8::1 ahead of the repeated 203.0.113.7. The expected
    // order therefore shows that the node passed last to macos() is handled first.
    const std::vector<ServerNode> others(nodes.begin() + 1, nodes.end());

    const auto tun = SingboxPlatformPolicy::macos(others, true, nodes.front());
    QCOMPARE(tun.excludedRoutes, QStringList({"17.0.0.0/8", "223.5.5.5/32"}) + excluded);
    QVERIFY(tun.strictRouting && tun.hasBootstrapDns());
    QCOMPARE(tun.domainResolver, QString("bootstrap"));
    const auto proxy = SingboxPlatformPolicy::macos(others, false, nodes.front());
    QVERIFY(proxy.excludedRoutes.isEmpty() && !proxy.strictRouting && !proxy.hasBootstrapDns());
    QCOMPARE(proxy.domainResolver, QString("local"));
    QCOMPARE(compact(proxy.platformRouteRules), compact(tun.platformRouteRules));

    QCOMPARE(SingboxTunConfigBuilder::_nodeDomains(nodes), names);
  }

  // The builder copies what it changes: the caller's rules and the policy's rules stay as given.
  void inputsAreNotChanged() {
    // Every rule here is of a kind the builder rewrites: to hijack-dns, to reject and to
    // ip_is_private. An edit made in place would therefore be visible.
    const Json userRoute = js(R"([{"protocol":"dns","outbound":"dns-out"},{"ip_version":6,"outbound":"block"},{"geoip":["private"],"outbound":"direct"}])");
    const Json userDns = js(R"([{"geosite":["cn"],"server":"local"}])");
    SingboxPlatformPolicy policy = policyFor(true);
    // Gives the policy a dns rule of the kind that is dropped from user rules, so that removing it
    // in place would show too.
    policy.platformRouteRules.push_back(js(R"({"protocol":"dns","outbound":"direct"})"));
    // Taken after the extra rule was added, so that the comparison includes it.
    const Json policyRoute = policy.platformRouteRules;
    const Json routeCopy = userRoute, dnsCopy = userDns;
    const ServerNode n = node("n.example");
    SingboxProxyConfig proxy;
    proxy.outbounds.push_back(n.toSingboxOutbound());
    SingboxTunConfigBuilder::build(n, {}, userDns, userRoute, 1, 2, true, false, policy, proxy);
    QCOMPARE(compact(userRoute), compact(routeCopy));
    QCOMPARE(compact(userDns), compact(dnsCopy));
    QCOMPARE(compact(policy.platformRouteRules), compact(policyRoute));
  }

  // --- proxy part ---

  void wireGuardEndpoint_data() {
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("expected");
    // With nothing stored, the private key falls back to the node's credential and the public key
    // stays an empty text.
    QTest::newRow("defaults") << "{}"
        << R"({"type":"wireguard","tag":"proxy","address":["10.0.0.2/32"],"private_key":"cred-198.51.100.9","peers":[{"address":"198.51.100.9","port":51820,"public_key":"","allowed_ips":["0.0.0.0/0","::/0"]}],"mtu":1280})";
    // The null local-address is skipped, so localAddress wins over address and stays a plain text,
    // not a list. Likewise private-key wins over privateKey, and publicKey over peer-public-key.
    QTest::newRow("first key wins, null is absent, values as stored")
        << R"({"local-address":null,"localAddress":"10.9.0.2/32","address":["x"],"private-key":"PK1","privateKey":"PK2","mtu":1380,"publicKey":"PUB","peer-public-key":"P3","allowedIPs":["10.0.0.0/8"],"presharedKey":"PSK","reserved":[1,2,3],"persistentKeepalive":25})"
        << R"({"type":"wireguard","tag":"proxy","address":"10.9.0.2/32","private_key":"PK1","peers":[{"address":"198.51.100.9","port":51820,"public_key":"PUB","allowed_ips":["10.0.0.0/8"],"pre_shared_key":"PSK","reserved":[1,2,3],"persistent_keepalive_interval":25}],"mtu":1380})";
    // Nulls act like missing keys: optional peer settings are omitted rather than written as null,
    // and mtu returns to its default of 1280.
    QTest::newRow("null optional keys are left out")
        << R"({"pre-shared-key":null,"reserved":null,"persistent-keepalive":null,"mtu":null,"peerPublicKey":"P4"})"
        << R"({"type":"wireguard","tag":"proxy","address":["10.0.0.2/32"],"private_key":"cred-198.51.100.9","peers":[{"address":"198.51.100.9","port":51820,"public_key":"P4","allowed_ips":["0.0.0.0/0","::/0"]}],"mtu":1280})";
  }
  void wireGuardEndpoint() {
    QFETCH(QString, extra);
    QFETCH(QString, expected);
    // The short type in capitals must be recognised too, while the endpoint it produces still says
    // "wireguard".
    const ServerNode wg = node("198.51.100.9", "WG", *parseJson(extra), 51820);
    QVERIFY(SingboxConfigAssembly::_isWireGuardNode(wg));
    const SingboxProxyConfig proxy = SingboxConfigAssembly::_buildProxyConfig(wg);
    // The node goes to the endpoints and leaves the outbounds empty. It carries the tag "proxy"
    // there, so rules that point to "proxy" need no change.
    QVERIFY(proxy.outbounds.empty());
    QCOMPARE(compact(proxy.endpoints), "[" + expected + "]");
  }

  void failoverMembers() {
    const ServerNode primary = node("a.example");
    const ServerNode wg = node("w.example", "wireguard");
    const ServerNode same = node("a.example");  // same endpoint as the primary
    const ServerNode b = node("b.example");
    // Of four candidates only b joins the primary: the primary itself and its twin share one
    // endpoint, and the WireGuard node cannot be a group member.
    const auto members = SingboxConfigAssembly::_failoverMembers(primary, {primary, wg, same, b});
    QCOMPARE(members.size(), std::size_t(2));
    QVERIFY(members[0] == primary && members[1] == b);
    QCOMPARE(SingboxConfigAssembly::_failoverMembers(primary, {}).size(), std::size_t(1));
    // A WireGuard primary stays alone even when a usable candidate is offered.
    QCOMPARE(SingboxConfigAssembly::_failoverMembers(wg, {b}).size(), std::size_t(1));

    // One member left after the planner: a plain outbound tagged "proxy", no group.
    const Json doc = SingboxConfigAssembly::_buildSingboxConfig(primary, Json::array(), Json::array(), {same, wg}, 2, false, false, 1);
    QCOMPARE(doc["outbounds"].size(), std::size_t(3));
    QCOMPARE(doc["outbounds"][0]["type"], Json("trojan"));
    // The routing rules aim at "proxy", so without a group the node's own outbound has to carry
    // that tag.
    QCOMPARE(doc["outbounds"][0]["tag"], Json("proxy"));
    QCOMPARE(compact(SingboxFailoverGroup::build({primary}).outbounds), compact(Json::array({primary.toSingboxOutbound()})));
  }

  void memberWithoutOutboundFailsTheAssembly_data() {
    QTest::addColumn<QString>("primaryType");
    QTest::addColumn<QString>("memberType");
    QTest::addColumn<QString>("error");
    // The message repeats the type exactly as the node spells it, capitals included.
    QTest::newRow("the node") << "Gopher" << "trojan" << "Unsupported sing-box protocol: Gopher";
    QTest::newRow("a group member") << "trojan" << "socks9" << "Unsupported sing-box protocol: socks9";
  }
  // A member that cannot be expressed must stop the whole build with an exception, not quietly
  // shrink the group.
  void memberWithoutOutboundFailsTheAssembly() {
    QFETCH(QString, primaryType);
    QFETCH(QString, memberType);
    QFETCH(QString, error);
    try {
      SingboxConfigAssembly::_buildSingboxConfig(node("a.example", primaryType), Json::array(), Json::array(),
                                                 {node("b.example", memberType)}, 2, true, false, 1);
      // Reached only if the build throws nothing. An exception that is not a runtime_error passes
      // the handler below.
      QFAIL("no error");
    } catch (const std::runtime_error &e) {
      QCOMPARE(QString::fromUtf8(e.what()), error);
    }
  }

  // --- routing-rules conversion ---

  void conversion_data() {
    QTest::addColumn<QString>("document");
    QTest::addColumn<QString>("dns");
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("error");
    // Output keys have a fixed order, geosite, domain, geoip, ip_cidr, although ip comes before
    // domain in the input. "domain:a.example" loses its prefix and joins the bare "b.example". The
    // tag "proxy" becomes the server "remote" in the DNS rule.
    QTest::newRow("matcher order and prefixes")
        << R"({"rules":[{"type":"field","ip":["geoip:cn","1.2.3.0/24"],"domain":["domain:a.example","geosite:cn","b.example"],"outboundTag":"proxy"}]})"
        << R"([{"geosite":["cn"],"domain":["a.example","b.example"],"geoip":["cn"],"ip_cidr":["1.2.3.0/24"],"server":"remote"}])"
        << R"([{"geosite":["cn"],"domain":["a.example","b.example"],"geoip":["cn"],"ip_cidr":["1.2.3.0/24"],"outbound":"proxy"}])" << "";
    // A DNS query is known by its name and not yet by an address, so a rule with addresses alone
    // has no DNS counterpart.
    QTest::newRow("ip only: no dns rule; block: no dns rule")
        << R"({"rules":[{"type":"field","ip":["geoip:private"],"outboundTag":"direct"},{"type":"field","domain":["ads.example"],"outboundTag":"block"}]})"
        << "[]" << R"([{"geoip":["private"],"outbound":"direct"},{"domain":["ads.example"],"outbound":"block"}])" << "";
    // The numeric tag in the last rule is passed over without an error, unlike a matcher of the
    // wrong shape in the next row.
    QTest::newRow("other types, unknown tags and empty matchers contribute nothing")
        << R"({"rules":[{"type":"balancer","domain":["a"],"outboundTag":"proxy"},{"type":"field","domain":["b"],"outboundTag":"reject"},{"type":"field","domain":[],"outboundTag":"proxy"},{"type":"field","outboundTag":7}]})"
        << "[]" << "[]" << "";
    // Conversion stops at the first bad entry: rule 0 is kept, rule 1 is reported by its
    // zero-based index, and rule 2 is not reached although it is well formed.
    QTest::newRow("wrong shape keeps what came before")
        << R"({"rules":[{"type":"field","domain":["a"],"outboundTag":"direct"},{"type":"field","domain":"b","outboundTag":"direct"},{"type":"field","domain":["c"],"outboundTag":"direct"}]})"
        << R"([{"domain":["a"],"server":"local"}])" << R"([{"domain":["a"],"outbound":"direct"}])" << "rules[1].domain is not a list";
    QTest::newRow("an entry that is no object") << R"({"rules":[5]})" << "[]" << "[]" << "rules[0] is not an object";
    QTest::newRow("rules not a list") << R"({"rules":{"type":"field"}})" << "[]" << "[]" << "rules is not a list";
    // A missing key means no rules and is no error, whereas a key of the wrong type is one.
    QTest::newRow("no rules key") << R"({"version":3})" << "[]" << "[]" << "";
  }
  void conversion() {
    QFETCH(QString, document);
    QFETCH(QString, dns);
    QFETCH(QString, route);
    QFETCH(QString, error);
    QString got;
    const CustomRules rules = SingboxConfigAssembly::_convertRoutingRules(*parseJson(document), &got);
    // Compared in the error rows too, because the rules gathered before the error are part of the
    // result.
    QCOMPARE(compact(rules.dns), dns);
    QCOMPARE(compact(rules.route), route);
    QCOMPARE(got, error);
  }

  // The stored rules document reaches the conversion; without one the fallbacks are announced.
  void loadCustomRules() {
    Harness h;
    RemoteConfigService::setInstance(h.service.get());
    // Declared after the harness, so it runs before the harness is destroyed and the global
    // pointer does not outlive the service.
    const auto restore = qScopeGuard([] { RemoteConfigService::setInstance(nullptr); });

    // Has to be registered before the call that logs. The text must match in full, and the test
    // fails if the message never comes.
    QTest::ignoreMessage(QtDebugMsg, "[SingboxService] No usable remote routing rules, falling back to local defaults");
    const CustomRules none = runTask(SingboxConfigAssembly::_loadCustomRules());
    QVERIFY(none.dns.empty() && none.route.empty());

    // (Not a raw string: moc reads the "//" of a URL in one as a comment.)
    h.serve(0, QByteArray::fromStdString(dumpJson(Json{{"routing_rules", {{"version", 2}, {"url", "https://rules.test/r.json"}}}})));
    // Version and content are stored as a pair, with the same version 2 that the served document
    // announces.
    h.prefs.setInt(RemoteConfigService::kRoutingRulesVersionKey, 2);
    // The second rule is malformed on purpose: the error is logged, yet the first rule is still
    // delivered instead of the fallback.
    h.prefs.setString(RemoteConfigService::kRoutingRulesContentKey,
                      R"({"rules":[{"type":"field","domain":["geosite:cn"],"outboundTag":"direct"},{"type":"field","ip":7}]})");
    QTest::ignoreMessage(QtDebugMsg, "[SingboxService] Error loading rules: rules[1].ip is not a list");
    const CustomRules loaded = runTask(SingboxConfigAssembly::_loadCustomRules());
    // The geosite key is still in its old form here; turning it into a rule set is the builder's
    // work.
    QCOMPARE(compact(loaded.dns), QString(R"([{"geosite":["cn"],"server":"local"}])"));
    QCOMPARE(compact(loaded.route), QString(R"([{"geosite":["cn"],"outbound":"direct"}])"));
  }

  // --- what the client reads of the core ---

  void tunUpLogTexts_data() {
    QTest::addColumn<QString>("log");
    QTest::addColumn<bool>("up");
    QTest::newRow("start line") << "+0800 INFO inbound/tun[tun-in]: started at utun9" << true;
    // Traffic arriving through tun proves that it is up just as the start line does, and letter
    // case must not matter.
    QTest::newRow("upper case, a connection") << "INFO Inbound/TUN[tun-in]: INBOUND CONNECTION from 172.18.0.1" << true;
    // Together with the next row this shows that both parts are needed: a start message from
    // another inbound is not enough, nor is a tun line that reports a failure.
    QTest::newRow("another inbound started") << "INFO inbound/socks[socks-in]: tcp server started at 127.0.0.1:10808" << false;
    QTest::newRow("tun without either") << "ERROR inbound/tun[tun-in]: configure tun interface: operation not permitted" << false;
  }
  void tunUpLogTexts() {
    QFETCH(QString, log);
    QFETCH(bool, up);
    QCOMPARE(SingboxCore::logShowsTunUp(log), up);
  }

  // --- the written file ---

  void writtenDocument() {
    QTemporaryDir dir;
    // The "support" folder does not exist yet, so the write has to create it.
    const QString path = dir.filePath("support/singbox-config.json");
    const Json doc = js(R"({"log":{"level":"info"},"outbounds":[{"password":"pässwörd"}]})");
    writeSingboxDocument(path, doc);
    QCOMPARE(readFile(path), QByteArray::fromStdString(dumpJson(doc)));
    // Readable by the owner alone, since the document contains the node credentials.
    QCOMPARE(modeOf(path), mode_t(0600));

    // An existing, wider file is replaced whole and narrowed.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    // Shorter than the first document, so leftovers of the old content would show in the
    // comparison.
    const Json second = js(R"({"log":{}})");
    writeSingboxDocument(path, second);
    QCOMPARE(readFile(path), QByteArray("{\"log\":{}}"));
    QCOMPARE(modeOf(path), mode_t(0600));
    // Hidden files are listed as well, so a temporary file with a leading dot would be noticed.
    QCOMPARE(QDir(dir.filePath("support")).entryList(QDir::Files | QDir::Hidden), QStringList{"singbox-config.json"});
  }

  void failedWriteLeavesNoHalfDocument() {
    QTemporaryDir dir;
    // The target is a folder: the rename fails, the folder stays and no temporary file is left.
    const QString path = dir.filePath("singbox-config.json");
    // The folder inside makes the target non-empty and serves as proof afterwards that its content
    // was not touched.
    QVERIFY(QDir().mkpath(path + "/inside"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, writeSingboxDocument(path, js("{}")));
    QVERIFY(QFileInfo(path + "/inside").isDir());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"singbox-config.json"});
  }
};

// Supplies a main() with a core application and no GUI. The moc output is included below because
// the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(TestSingboxConfig)
#include "test_singbox_config.moc"
