#include <QtTest>

#include "models/server_node.h"
#include "node_json.h"

using namespace velloran;
using velloran::test::nodeJson;
using velloran::test::normalizedJson;

namespace {

QString b64(const QByteArray &bytes, bool padded = true, bool urlSafe = false) {
  QByteArray::Base64Options o = urlSafe ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding;
  if (!padded) o |= QByteArray::OmitTrailingEquals;
  return QString::fromLatin1(bytes.toBase64(o));
}

// A VMess object whose base64 form ends in padding, so dropping it is observable.
QByteArray paddedVmessJson(QByteArray json) {
  while (json.size() % 3 == 0) json.insert(json.size() - 1, ' ');
  return json;
}

const char *kNode(const char *fields) { return fields; }

}  // namespace

class TestShareLinks : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Each row: one link and the whole node it must give (empty: no node).
  void links_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("expected");

    // VLESS
    QTest::newRow("vless host lower-cased, extra order, network from type")
        << "vless://uuid-1@Example.COM:443?type=grpc&security=reality&pbk=PK&sid=ab#HK+01"
        << kNode(R"({"name":"HK 01","server":"example.com","port":443,"type":"vless","credential":"uuid-1",
           "alterId":null,"network":"grpc","security":null,
           "extra":{"uuid":"uuid-1","server":"example.com","port":443,"security":"reality","pbk":"PK","sid":"ab"}})");
    QTest::newRow("vless every stored parameter in its order")
        << "vless://u@h:1?alpn=h2,http/1.1&path=%2Fws&host=cdn&header_type=http&allow_insecure=yes&spx=%2F&sid=s"
           "&pbk=&fp=chrome&sni=a.b&security=tls&flow=xtls-rprx-vision&encryption=none&serviceName=svc&network=ws#a%2Bb"
        << kNode(R"({"name":"a+b","server":"h","port":1,"type":"vless","credential":"u","alterId":null,"network":"ws",
           "security":null,"extra":{"uuid":"u","server":"h","port":1,"encryption":"none","flow":"xtls-rprx-vision",
           "security":"tls","sni":"a.b","fp":"chrome","pbk":"","sid":"s","spx":"/","allowInsecure":true,
           "headerType":"http","host":"cdn","path":"/ws","alpn":"h2,http/1.1"}})");
    QTest::newRow("vless unreadable first insecure word stores none")
        << "vless://u@h:1?insecure=maybe&allowInsecure=1"
        << kNode(R"({"name":"VLESS","server":"h","port":1,"type":"vless","credential":"u","alterId":null,
           "network":"tcp","security":null,"extra":{"uuid":"u","server":"h","port":1}})");
    QTest::newRow("vless without port, ipv6 literal")
        << "vless://u@[2001:DB8::1]?type=ws#%20x"
        << kNode(R"({"name":" x","server":"2001:db8::1","port":0,"type":"vless","credential":"u","alterId":null,
           "network":"ws","security":null,"extra":{"uuid":"u","server":"2001:db8::1","port":0}})");
    QTest::newRow("vless bad query escape") << "vless://u@h:1?sni=%zz" << "";
    QTest::newRow("vless bad port") << "vless://u@h:99999" << "";
    QTest::newRow("prefixes are case-sensitive") << "VLESS://u@h:1" << "";

    // Trojan
    QTest::newRow("trojan keeps + in the name, sni from peer, ws extras dropped")
        << "trojan://pw@h.com:443?peer=p.com&allowinsecure=1&type=ws&path=%2Fx&host=c.com#a+b%20c"
        << kNode(R"({"name":"a+b c","server":"h.com","port":443,"type":"trojan","credential":"pw","alterId":null,
           "network":"ws","security":null,
           "extra":{"password":"pw","server":"h.com","port":443,"sni":"p.com","allowInsecure":true}})");
    QTest::newRow("trojan chinese name")
        << "trojan://pw@h:1?security=tls&header=none#%E9%A6%99%E6%B8%AF%2001"
        << kNode(R"({"name":"香港 01","server":"h","port":1,"type":"trojan","credential":"pw","alterId":null,
           "network":"tcp","security":null,"extra":{"password":"pw","server":"h","port":1,"security":"tls",
           "allowInsecure":false,"headerType":"none"}})");
    QTest::newRow("trojan name not utf-8 stays undecoded")
        << "trojan://pw@h:1#%E9%A6"
        << kNode(R"({"name":"%E9%A6","server":"h","port":1,"type":"trojan","credential":"pw","alterId":null,
           "network":"tcp","security":null,"extra":{"password":"pw","server":"h","port":1,"allowInsecure":false}})");
    QTest::newRow("trojan host fallback after the last @")
        << "trojan://pw@/path@Real.Host:8443?sni=s#N"
        << kNode(R"({"name":"N","server":"Real.Host","port":8443,"type":"trojan","credential":"pw","alterId":null,
           "network":"tcp","security":null,
           "extra":{"password":"pw","server":"Real.Host","port":8443,"sni":"s","allowInsecure":false}})");

    // Shadowsocks
    QTest::newRow("legacy ss, unpadded, ':' in the password")
        << "ss://" + b64("aes-256-gcm:pa:ss@1.2.3.4:18388", false) + "#Legacy%20One"
        << kNode(R"({"name":"Legacy One","server":"1.2.3.4","port":18388,"type":"shadowsocks","credential":"pa:ss",
           "alterId":null,"network":null,"security":"aes-256-gcm",
           "extra":{"method":"aes-256-gcm","password":"pa:ss"}})");
    QTest::newRow("legacy ss, name inside the decoded text")
        << "ss://" + b64("aes-128-gcm:pw@h:1#Inner")
        << kNode(R"({"name":"Inner","server":"h","port":1,"type":"shadowsocks","credential":"pw","alterId":null,
           "network":null,"security":"aes-128-gcm","extra":{"method":"aes-128-gcm","password":"pw"}})");
    QTest::newRow("sip002 url-safe base64 without padding, plugin dropped")
        << "ss://" + b64("chacha20-ietf-poly1305:p?w>>", false, true) + "@Host.Example:8388/?plugin=obfs-local#n#m"
        << kNode(R"({"name":"n","server":"host.example","port":8388,"type":"shadowsocks","credential":"p?w>>",
           "alterId":null,"network":null,"security":"chacha20-ietf-poly1305",
           "extra":{"method":"chacha20-ietf-poly1305","password":"p?w>>"}})");
    QTest::newRow("sip002 decoded text without ':'")
        << "ss://" + b64("justtext") + "@h:1"
        << kNode(R"({"name":"Shadowsocks","server":"h","port":1,"type":"shadowsocks","credential":"",
           "alterId":null,"network":null,"security":"aes-256-gcm","extra":{"method":"aes-256-gcm","password":""}})");
    QTest::newRow("sip002 plain method:password")
        << "ss://aes-128-gcm:secret@h:1"
        << kNode(R"({"name":"Shadowsocks","server":"h","port":1,"type":"shadowsocks","credential":"secret",
           "alterId":null,"network":null,"security":"aes-128-gcm","extra":{"method":"aes-128-gcm","password":"secret"}})");
    QTest::newRow("legacy ss that is not base64") << "ss://!!!!" << "";

    // Hysteria2
    QTest::newRow("hy2 takes the second piece of a:b, decoded")
        << "hy2://user:Pa%24s@H.example:443?peer=p.sni&insecure=1&obfs=salamander&obfs-password=op&mport=1000-2000"
           "&up_mbps=fast&down_mbps=50&pinSHA256=x#hy"
        << kNode(R"({"name":"hy","server":"h.example","port":443,"type":"hysteria2","credential":"Pa$s",
           "alterId":null,"network":"udp","security":null,"extra":{"password":"Pa$s","sni":"p.sni",
           "allowInsecure":true,"obfuscation":"salamander","obfs-password":"op","mport":"1000-2000",
           "up_mbps":100,"down_mbps":50}})");
    QTest::newRow("hysteria2 sni falls back to the host")
        << "hysteria2://secret@h:443"
        << kNode(R"({"name":"Hysteria2","server":"h","port":443,"type":"hysteria2","credential":"secret",
           "alterId":null,"network":"udp","security":null,"extra":{"password":"secret","sni":"h"}})");
    QTest::newRow("hy2 password with a bad escape") << "hy2://p%zz@h:1" << "";

    // TUIC
    QTest::newRow("tuic keeps + in the name, decodes both parts")
        << "tuic://uuid-9:p%40ss@t.example:443?congestion_control=bbr&sni=s&alpn=h3#a+b"
        << kNode(R"({"name":"a+b","server":"t.example","port":443,"type":"tuic","credential":"uuid-9","alterId":null,
           "network":null,"security":null,
           "extra":{"uuid":"uuid-9","password":"p@ss","congestion_control":"bbr","sni":"s"}})");
    QTest::newRow("tuic without ':' uses the whole user info twice")
        << "tuic://only@t:1"
        << kNode(R"({"name":"TUIC","server":"t","port":1,"type":"tuic","credential":"only","alterId":null,
           "network":null,"security":null,
           "extra":{"uuid":"only","password":"only","congestion_control":null,"sni":null}})");

    // AnyTLS
    QTest::newRow("anytls")
        << "anytls://p%20w@a.example:443?sni=s&insecure=1&fp=x#AT"
        << kNode(R"({"name":"AT","server":"a.example","port":443,"type":"anytls","credential":"p w","alterId":null,
           "network":null,"security":null,"extra":{"password":"p w","sni":"s","insecure":true}})");
    QTest::newRow("anytls defaults")
        << "anytls://pw@a:1"
        << kNode(R"({"name":"AnyTLS","server":"a","port":1,"type":"anytls","credential":"pw","alterId":null,
           "network":null,"security":null,"extra":{"password":"pw","insecure":false}})");

    // WireGuard
    QTest::newRow("wireguard")
        << "wg://PRIV%3D@w.example:51820?pubkey=PUB&ip=10.0.0.2/32,fd00::2/128&mtu=1280&reserved=1,2,3#wg1"
        << kNode(R"({"name":"wg1","server":"w.example","port":51820,"type":"wireguard","credential":"PRIV%3D",
           "alterId":null,"network":null,"security":null,"extra":{"privateKey":"PRIV%3D","publicKey":"PUB",
           "localAddress":"10.0.0.2/32,fd00::2/128","mtu":1280,"reserved":"1,2,3"}})");
    QTest::newRow("wireguard keys always present")
        << "wireguard://k@w:1?mtu=big"
        << kNode(R"({"name":"WireGuard","server":"w","port":1,"type":"wireguard","credential":"k","alterId":null,
           "network":null,"security":null,
           "extra":{"privateKey":"k","publicKey":null,"localAddress":null,"mtu":null,"reserved":null}})");

    // VMess
    const QByteArray vm = paddedVmessJson(
        R"({"v":"2","ps":"VM 1","add":"v.example","port":"443","id":"uid","aid":0,"net":"ws","type":"none","tls":"tls"})");
    QTest::newRow("vmess") << "vmess://" + b64(vm)
                           << kNode(R"({"name":"VM 1","server":"v.example","port":443,"type":"vmess","credential":"uid",
           "alterId":"0","network":"ws","security":"auto","extra":{"v":"2","ps":"VM 1","add":"v.example",
           "port":"443","id":"uid","aid":0,"net":"ws","type":"none","tls":"tls"}})");
    QTest::newRow("vmess without its padding") << "vmess://" + b64(vm, false) << "";
    QTest::newRow("vmess url-safe alphabet, defaults")
        << "vmess://" + b64(R"({"port":"44x","scy":"???>>>"})", true, true)
        << kNode(R"({"name":"Unknown","server":"","port":0,"type":"vmess","credential":null,"alterId":null,
           "network":"tcp","security":"???>>>","extra":{"port":"44x","scy":"???>>>"}})");
    QTest::newRow("vmess numeric ps") << "vmess://" + b64(R"({"ps":7,"add":"h"})") << "";
    QTest::newRow("vmess invalid utf-8") << "vmess://" + b64("{\"ps\":\"\xff\"}") << "";
    QTest::newRow("vmess after a byte order mark")
        << "vmess://" + b64("\xef\xbb\xbf{\"ps\":\"B\",\"port\":\" 8\"}")
        << kNode(R"({"name":"B","server":"","port":8,"type":"vmess","credential":null,"alterId":null,
           "network":"tcp","security":"auto","extra":{"ps":"B","port":" 8"}})");
    QTest::newRow("vmess not an object") << "vmess://" + b64("[1,2]") << "";
    QTest::newRow("vmess deeply nested") << "vmess://" + b64(QByteArray(5000, '[')) << "";
  }
  void links() {
    QFETCH(QString, link);
    QFETCH(QString, expected);
    const QList<ServerNode> nodes = ServerNode::parseFromContent(link);
    if (expected.isEmpty()) {
      QCOMPARE(nodes.size(), 0);
      return;
    }
    QCOMPARE(nodes.size(), 1);
    QCOMPARE(nodeJson(nodes.first()), normalizedJson(expected));
  }

  // Truth words in any letter case; nothing else, not even letters that look the same.
  void truthWords_data() {
    QTest::addColumn<QString>("word");
    QTest::addColumn<int>("expected");  // 1, 0, or -1 for none
    for (const char *yes : {"1", "true", "TRUE", "Yes", "oN"}) QTest::newRow(yes) << QString(yes) << 1;
    for (const char *no : {"0", "False", "NO", "off"}) QTest::newRow(no) << QString(no) << 0;
    QTest::newRow("fullwidth") << QString::fromUtf8("ｔｒｕｅ") << -1;
    QTest::newRow("spaces kept") << " true" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("other") << "enabled" << -1;
  }
  void truthWords() {
    QFETCH(QString, word);
    QFETCH(int, expected);
    const auto fromText = node_values::parseTruthWord(std::optional<QString>(word));
    const auto fromView = node_values::parseTruthWord(std::optional<QStringView>(word));
    QCOMPARE(fromText, fromView);
    QCOMPARE(fromText ? int(*fromText) : -1, expected);
  }

  void parsersRefuseOtherPrefixes() {
    QVERIFY(!ServerNode::fromVless("trojan://pw@h:1"));
    QVERIFY(!ServerNode::fromTrojan("vless://u@h:1"));
    QVERIFY(!ServerNode::fromHysteria2("tuic://u@h:1"));
    QVERIFY(!ServerNode::fromWireGuard("ss://a:b@h:1"));
  }

  void vmessMessages() {
    try {
      ServerNode::fromVmessOrThrow("vless://x");
      QFAIL("no error");
    } catch (const NodeFormatError &e) {
      QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Invalid VMess link"));
    }
    try {
      ServerNode::fromVmessOrThrow("vmess://abc");
      QFAIL("no error");
    } catch (const NodeFormatError &e) {
      QVERIFY(QString::fromUtf8(e.what()).startsWith("Failed to parse VMess link: "));
    }
    QVERIFY(!ServerNode::fromVmess("vmess://abc"));
  }

  void identityAndKeys() {
    const QString link = "vless://u@Host:443?sni=s.example&pbk=#N";
    const ServerNode a = *ServerNode::fromVless(link);
    const ServerNode again = *ServerNode::fromVless(link);
    const ServerNode copy = a;
    QVERIFY(a == copy);
    QVERIFY(a != again);  // equal content, different object
    copy.setLatency(42);
    QCOMPARE(a.latency(), 42);
    QVERIFY(!again.latency());

    QCOMPARE(a.toString(), QStringLiteral("N (host:443)"));
    QCOMPARE(a.nodeKey(), QStringLiteral("N|host|443|vless"));
    // An empty "pbk" still counts and hides "public-key".
    QCOMPARE(a.endpointKey(), QStringLiteral("vless|host|443|u|s.example|"));

    ServerNode::Fields f;
    f.name = " n ";
    f.server = " Srv ";
    f.port = 7;
    f.type = "VLESS";
    f.extra = Json{{"public-key", "PK"}, {"pbk", nullptr}};
    const ServerNode clash(f);
    QCOMPARE(clash.nodeKey(), QStringLiteral(" n | Srv |7|VLESS"));
    QCOMPARE(clash.endpointKey(), QStringLiteral("vless|Srv|7|||PK"));
  }
};

QTEST_GUILESS_MAIN(TestShareLinks)
#include "test_share_links.moc"
