#include <QtTest>

#include "models/server_node.h"
#include "node_json.h"
#include "services/connection/subscription_service.h"

using namespace velloran;
using velloran::test::normalizedJson;

namespace {

// A share link, or a Clash entry written as a YAML flow map.
ServerNode nodeFrom(const QString &source) {
  const QList<ServerNode> nodes = source.startsWith(u'{')
                                      ? SubscriptionService::parseClashYaml("proxies:\n  - " + source)
                                      : ServerNode::parseFromContent(source);
  if (nodes.size() != 1) qFatal("fixture gives %d nodes: %s", int(nodes.size()), qPrintable(source));
  return nodes.first();
}

QString vmessLink(const QByteArray &json) { return "vmess://" + QString::fromLatin1(json.toBase64()); }

}  // namespace

class TestSingboxOutbound : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void golden_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");

    QTest::newRow("vless reality: tls key order")
        << "vless://uuid@h.example:443?security=reality&sni=s.example&fp=chrome&pbk=PK&sid=ab&flow=xtls-rprx-vision"
        << R"({"type":"vless","tag":"proxy","server":"h.example","server_port":443,"uuid":"uuid",
              "flow":"xtls-rprx-vision","tls":{"enabled":true,"server_name":"s.example","insecure":false,
              "utls":{"enabled":true,"fingerprint":"chrome"},"reality":{"enabled":true,"public_key":"PK","short_id":"ab"}}})";
    QTest::newRow("vless without a security word: no tls; ws transport")
        << "vless://u@h:80?type=ws&host=cdn&path=%2Fws"
        << R"({"type":"vless","tag":"proxy","server":"h","server_port":80,"uuid":"u",
              "transport":{"type":"ws","path":"/ws","headers":{"Host":"cdn"}}})";
    QTest::newRow("vless clash entry with boolean tls, grpc, alpn list")
        << "{name: c, type: vless, server: s, port: 443, uuid: u, tls: true, network: grpc, alpn: [h2, ' ', http/1.1]}"
        << R"({"type":"vless","tag":"proxy","server":"s","server_port":443,"uuid":"u",
              "tls":{"enabled":true,"server_name":"s","insecure":false,"alpn":["h2","http/1.1"]},
              "transport":{"type":"grpc","service_name":""}})";
    QTest::newRow("vmess: no insecure, alter id not a number, h2 transport")
        << vmessLink(R"({"ps":"v","add":" v.example ","port":443,"id":"uid","aid":"x","net":"h2",
                        "host":"a.com, b.com","path":"/h","tls":"tls","sni":"","alpn":"h2,http/1.1"})")
        << R"({"type":"vmess","tag":"proxy","server":"v.example","server_port":443,"uuid":"uid","alter_id":0,
              "security":"auto","tls":{"enabled":true,"server_name":"a.com, b.com","alpn":["h2","http/1.1"]},
              "transport":{"type":"http","host":["a.com","b.com"],"path":"/h"}})";
    QTest::newRow("vmess clash entry without tls")
        << "{name: v, type: vmess, server: s, port: 1, uuid: u, alterId: 4, cipher: none, network: ws,"
           " ws-opts: {path: /w}}"
        << R"({"type":"vmess","tag":"proxy","server":"s","server_port":1,"uuid":"u","alter_id":4,"security":"none",
              "transport":{"type":"ws","path":"/w"}})";
    QTest::newRow("trojan without sni uses the trimmed server")
        << "{name: t, type: trojan, server: ' t.example ', port: 443, password: pw, skip-cert-verify: true, network: ws}"
        << R"({"type":"trojan","tag":"proxy","server":"t.example","server_port":443,"password":"pw",
              "tls":{"enabled":true,"server_name":"t.example","insecure":true},"transport":{"type":"ws","path":"/"}})";
    QTest::newRow("trojan link (its alpn is not kept)")
        << "trojan://pw@h:443?sni=s&allowInsecure=1&alpn=h2"
        << R"({"type":"trojan","tag":"proxy","server":"h","server_port":443,"password":"pw",
              "tls":{"enabled":true,"server_name":"s","insecure":true}})";
    QTest::newRow("shadowsocks link")
        << "ss://aes-128-gcm:pw@h:8388?plugin=x"
        << R"({"type":"shadowsocks","tag":"proxy","server":"h","server_port":8388,"method":"aes-128-gcm","password":"pw"})";
    QTest::newRow("shadowsocks clash entry")
        << "{name: s, type: ss, server: s, port: 1, cipher: chacha20-ietf-poly1305, password: 42}"
        << R"({"type":"shadowsocks","tag":"proxy","server":"s","server_port":1,"method":"chacha20-ietf-poly1305",
              "password":"42"})";
    QTest::newRow("anytls: skip-cert-verify yes, default fingerprint")
        << "{name: a, type: anytls, server: s, port: 443, password: pw, skip-cert-verify: yes, sni: x}"
        << R"({"type":"anytls","tag":"proxy","server":"s","server_port":443,"password":"pw",
              "tls":{"enabled":true,"server_name":"x","insecure":true,"utls":{"enabled":true,"fingerprint":"chrome"}}})";
    QTest::newRow("anytls link")
        << "anytls://pw@a:443?insecure=0"
        << R"({"type":"anytls","tag":"proxy","server":"a","server_port":443,"password":"pw",
              "tls":{"enabled":true,"server_name":"a","insecure":false,"utls":{"enabled":true,"fingerprint":"chrome"}}})";
    QTest::newRow("tuic clash: text 'true' is not insecure, default alpn")
        << "{name: t, type: tuic, server: s, port: 1, uuid: u, password: p, skip-cert-verify: 'true',"
           " congestion-controller: cubic, udp-relay-mode: quic, reduce-rtt: true}"
        << R"({"type":"tuic","tag":"proxy","server":"s","server_port":1,"uuid":"u","password":"p",
              "congestion_control":"cubic","udp_relay_mode":"quic","zero_rtt_handshake":true,
              "tls":{"enabled":true,"server_name":"s","insecure":false,"alpn":["h3"]}})";
    QTest::newRow("tuic link (its alpn is not kept)")
        << "tuic://u:p@t:443?congestion_control=bbr2&sni=s&alpn=h3,spdy"
        << R"({"type":"tuic","tag":"proxy","server":"t","server_port":443,"uuid":"u","password":"p",
              "congestion_control":"bbr2","udp_relay_mode":"native","zero_rtt_handshake":false,
              "tls":{"enabled":true,"server_name":"s","insecure":false,"alpn":["h3"]}})";
    QTest::newRow("hysteria2 port ranges")
        << "hy2://pw@h:443?sni=p.sni&insecure=1&obfs=salamander&obfs-password=op"
           "&mport=1000-2000,3000:3100,0-5,70000,9-8,443,x,1-65535"
        << R"({"type":"hysteria2","tag":"proxy","server":"h","server_port":443,
              "server_ports":["1000:2000","3000:3100","443:443","1:65535"],"hop_interval":"30s","password":"pw",
              "up_mbps":100,"down_mbps":100,"obfs":{"type":"salamander","password":"op"},
              "tls":{"enabled":true,"server_name":"p.sni","insecure":true,"alpn":["h3"]}})";
    QTest::newRow("hysteria2 clash: only obfs, values as found, no usable ports")
        << "{name: h, type: hy2, server: s, port: 443, password: pw, obfs: secret, up: 50, down: '80 Mbps',"
           " ports: '0-10, 20-10'}"
        << R"({"type":"hysteria2","tag":"proxy","server":"s","server_port":443,"password":"pw","up_mbps":50,
              "down_mbps":"80 Mbps","obfs":{"type":"salamander","password":"secret"},
              "tls":{"enabled":true,"server_name":"s","insecure":false,"alpn":["h3"]}})";
    QTest::newRow("hysteria2 link speeds")
        << "hysteria2://a:b@h:1?up_mbps=20&down_mbps=x"
        << R"({"type":"hysteria2","tag":"proxy","server":"h","server_port":1,"password":"b","up_mbps":20,
              "down_mbps":100,"tls":{"enabled":true,"server_name":"h","insecure":false,"alpn":["h3"]}})";
  }
  void golden() {
    QFETCH(QString, source);
    QFETCH(QString, expected);
    const ServerNode node = nodeFrom(source);
    QCOMPARE(dumpJsonQ(node.toSingboxOutbound()), normalizedJson(expected));
  }

  void typesCompareLowerCased() {
    ServerNode::Fields f;
    f.type = "SS";
    f.server = "h";
    f.credential = "pw";
    f.security = "aes-128-gcm";
    QCOMPARE(dumpJsonQ(ServerNode(f).toSingboxOutbound()),
             normalizedJson(R"({"type":"shadowsocks","tag":"proxy","server":"h","server_port":0,
                                "method":"aes-128-gcm","password":"pw"})"));
  }

  void tagAndRepeatability() {
    const ServerNode node = nodeFrom("ss://aes-128-gcm:pw@h:1");
    const Json first = node.toSingboxOutbound("member-2");
    QCOMPARE(QString::fromStdString(first["tag"].get<std::string>()), QStringLiteral("member-2"));
    QCOMPARE(dumpJson(node.toSingboxOutbound("member-2")), dumpJson(first));
  }

  void errors_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("message");
    QTest::newRow("wireguard") << "wireguard" << "WireGuard is represented as a sing-box endpoint";
    QTest::newRow("WG in capitals") << "WG" << "WireGuard is represented as a sing-box endpoint";
    QTest::newRow("unknown type keeps its case") << "Socks5" << "Unsupported sing-box protocol: Socks5";
  }
  void errors() {
    QFETCH(QString, type);
    QFETCH(QString, message);
    ServerNode::Fields f;
    f.type = type;
    const ServerNode node(f);
    const bool wireGuard = type.toLower().startsWith(u'w');
    try {
      node.toSingboxOutbound();
      QFAIL("no error");
    } catch (const NodeStateError &e) {
      QVERIFY(wireGuard);
      QCOMPARE(QString::fromUtf8(e.what()), message);
    } catch (const NodeUnsupportedError &e) {
      QVERIFY(!wireGuard);
      QCOMPARE(QString::fromUtf8(e.what()), message);
    }
  }
};

QTEST_GUILESS_MAIN(TestSingboxOutbound)
#include "test_singbox_outbound.moc"
