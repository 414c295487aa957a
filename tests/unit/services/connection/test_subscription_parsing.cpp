/*
 * Feeds subscription texts to the parsers and compares the nodes that come out.
 * ServerNode::parseFromContent() covers links and nested base64, SubscriptionService::parseNodes()
 * the choice between Clash YAML and links plus the filtering of info entries, and parseClashYaml()
 * the YAML alone. Most tests compare node names in order, while clashEntries() compares whole
 * nodes as JSON. The hostile inputs must also finish within a time limit. The tests share no
 * changing state, so their order does not matter.
 */
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>

#include "models/server_node.h"
#include "node_json.h"
#include "services/connection/subscription_service.h"

using namespace velloran;
using velloran::test::nodeJson;
using velloran::test::normalizedJson;

namespace {

QString b64(const QString &text, bool padded = true) {
  QByteArray::Base64Options o = QByteArray::Base64Encoding;
  if (!padded) o |= QByteArray::OmitTrailingEquals;
  return QString::fromLatin1(text.toUtf8().toBase64(o));
}

// Keeps order and repeats, so one comparison of lists checks the count, the order and the
// duplicates together.
QStringList names(const QList<ServerNode> &nodes) {
  QStringList out;
  for (const ServerNode &n : nodes) out << n.name();
  return out;
}

// The pieces join into one string, so the \r after "two" and the \n on the next source line form a
// single line break. The line of blanks and the line of plain words must both be passed over.
const QString kLinks = QStringLiteral(
    "vless://u@h1:443#one\r\n"
    "trojan://pw@h2:443#two\r"
    "\n"
    "   \n"
    "not a link at all\n"
    "ss://aes-128-gcm:pw@h3:8388#three\n");

}  // namespace

class TestSubscriptionParsing : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void content_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    const QStringList three{"one", "two", "three"};
    QTest::newRow("links, mixed line breaks, junk and blank lines") << kLinks << three;
    QTest::newRow("whole-text base64 without its padding") << b64(kLinks, false) << three;
    // The last line is encoded twice. Its three nodes must appear at that line's place in the
    // order, after "plain" and "inner".
    QTest::newRow("base64 lines among links")
        << "vless://u@h:1#plain\n" + b64("trojan://pw@h:2#inner") + "\n" + b64(b64(kLinks)) << QStringList{"plain", "inner", "one", "two", "three"};
    // Differs from the next row by the tab alone: that one control character makes the decoded
    // text count as no text, and the link in it is lost.
    QTest::newRow("decoded text with a tab is not base64") << b64("vless://u@h:1#a\tb") << QStringList{};
    QTest::newRow("decoded text without a tab is") << b64("vless://u@h:1#ab") << QStringList{"ab"};
    // 15 bytes encode to 20 characters, 16 bytes to 22 without padding.
    QTest::newRow("20-character line is not tried") << "x\n" + b64("ss://a:b@hh:123") << QStringList{};
    // The x line in front makes the encoded part one line among others, so it is judged as a line
    // and not as the whole text.
    QTest::newRow("22-character line is tried") << "x\n" + b64("ss://a:b@hhh:12#n", false) << QStringList{"n"};
    QTest::newRow("identical links stay twice") << "trojan://pw@h:1#d\ntrojan://pw@h:1#d" << QStringList{"d", "d"};
    QTest::newRow("empty") << "  \n\t " << QStringList{};
  }
  void content() {
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    const QList<ServerNode> nodes = ServerNode::parseFromContent(text);
    QCOMPARE(names(nodes), expected);
    // Applies to the row with the identical links. Two nodes must compare unequal even when they
    // come from the same text.
    if (nodes.size() == 2) QVERIFY(nodes[0] != nodes[1]);
  }

  // Nested layers that decode but hold no node must not be descended twice per layer.
  void nestedLayersStayCheap() {
    QString garbage = QStringLiteral("no links in here, just some words");
    QString link = QStringLiteral("trojan://pw@h:1#deep");
    // Padding is used in every second layer, so both forms occur at depth. Each layer adds a third
    // to the length, ending near a hundred thousand characters. Decoding twice per layer would
    // mean 2^28, or about 268 million, descents.
    for (int i = 0; i < 28; ++i) {
      garbage = b64(garbage, i % 2 == 0);
      link = b64(link, i % 2 == 0);
    }
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(ServerNode::parseFromContent(garbage).size(), 0);
    // The link lies under all 28 layers, so a limit on depth below that would lose it.
    QCOMPARE(names(ServerNode::parseFromContent(link)), QStringList{"deep"});
    QVERIFY2(timer.elapsed() < 10'000, qPrintable(QString::number(timer.elapsed())));
  }

  void garbageIsHarmless() {
    QByteArray bytes(2 * 1024 * 1024, Qt::Uninitialized);
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    QRandomGenerator rng(7);
    for (char &c : bytes) c = static_cast<char>(rng.bounded(256));
    // Latin-1 turns each byte into one character, so nothing is lost or merged. The unclosed list
    // at the end brings in the YAML path as well.
    const QString text = QString::fromLatin1(bytes) + QStringLiteral("\nproxies:\n  - [");
    QVERIFY(SubscriptionService::parseNodes(text).isEmpty());
    // A run of A is valid base64 and decodes to zero bytes, so this text passes the alphabet test
    // but holds no link.
    QVERIFY(SubscriptionService::parseNodes(QString(300'000, u'A')).isEmpty());
    // Bare prefixes may give empty nodes (nothing rejects an empty host) but must not fail.
    SubscriptionService::parseNodes("ss://\nvmess://\nvless://\nhy2://@\ntuic://:@[\nwg://\nss://@");
  }

  void parseNodes_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("a line with port: is read as YAML first, then as links")
        << "vless://u@h:1#a\nport: 7890\ntrojan://pw@h:2#b" << QStringList{"a", "b"};
    QTest::newRow("clash: unsupported type skipped, trojan kept")
        << "proxies:\n  - {name: x, type: socks5, server: s, port: 1}\n  - {name: t, type: trojan, server: s, port: 2}"
        << QStringList{"t"};
    QTest::newRow("clash types are case-sensitive")
        << "proxies:\n  - {name: v, type: VMess, server: s, port: 1, uuid: u}\n  - {name: ok, type: ss, server: s, port: 1}"
        << QStringList{"ok"};
    QTest::newRow("clash starting with a comment")
        << "# generated\nproxies:\n  - name: a\n    type: hy2\n    server: s\n    port: 1" << QStringList{"a"};
    // A quoted element is read as JSON. The object becomes a node, while '[1]' is valid JSON but
    // no object and is dropped.
    QTest::newRow("clash element as JSON text")
        << "proxies:\n  - '{\"name\": \"j\", \"type\": \"tuic\", \"server\": \"s\", \"port\": 1}'\n  - '[1]'"
        << QStringList{"j"};
    // Of the four entries one survives. A number as name, a list as server and a number as key
    // each drop their entry, while the quoted '123' is text and stays.
    QTest::newRow("clash entry fields of the wrong kind are skipped")
        << "proxies:\n  - {name: 123, type: ss, server: s}\n  - {name: '123', type: ss, server: s}\n"
           "  - {name: n, type: ss, server: [a]}\n  - {1: x, name: k, type: ss}"
        << QStringList{"123"};
    QTest::newRow("clash alias repeats an entry")
        << "proxies:\n  - &a {name: same, type: ss, server: s, port: 1}\n  - *a" << QStringList{"same", "same"};
    // The first document alone would give a node, so the empty result shows that the whole text is
    // refused.
    QTest::newRow("two YAML documents are refused")
        << "proxies:\n  - {name: a, type: ss, server: s}\n---\nproxies: []" << QStringList{};
    QTest::newRow("proxies not a list") << "proxies: {name: a}" << QStringList{};
    // Names are matched after decoding, without regard to case or leading blanks. The local
    // address is dropped with port 1 but kept with port 2, and port 1 on another host is kept too,
    // so it takes both together.
    QTest::newRow("info nodes dropped")
        << "trojan://pw@h:1#%E5%89%A9%E4%BD%99%E6%B5%81%E9%87%8F%EF%BC%9A10GB\n"  // 剩余流量：10GB
           "trojan://pw@h:1#Next%20ReSeT%201st\n"
           "trojan://pw@h:1#%E5%AE%98%E7%BD%91%20x\n"  // 官网 x
           "trojan://pw@h:1#%20%20%E2%84%B9%20info\n"  // "  ℹ info"
           "trojan://pw@127.0.0.1:1#local1\n"
           "trojan://pw@127.0.0.1:2#local2\n"
           "trojan://pw@h:1#HK%2001"
        << QStringList{"local2", "HK 01"};
    // The text ends with a usable link, yet nothing is returned: a Clash list emptied by the
    // filter does not lead to a second reading as links.
    QTest::newRow("clash made only of info nodes gives none")
        << "proxies:\n  - {name: Expire 2030-01-01, type: ss, server: s}\ntrojan://pw@h:1#link" << QStringList{};
  }
  void parseNodes() {
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QCOMPARE(names(SubscriptionService::parseNodes(text)), expected);
  }

  void clashEntries_data() {
    QTest::addColumn<QString>("yaml");
    QTest::addColumn<QString>("expected");
    // The mere presence of ws-opts sets the network to ws and writes the path "/" and a null host
    // into extra. The port is converted to the number 443 for the node, while extra keeps the text
    // "443".
    QTest::newRow("vmess with ws-opts but no network or path")
        << "{name: v, type: vmess, server: s, port: '443', uuid: u, alterId: 2, ws-opts: {}}"
        << R"({"name":"v","server":"s","port":443,"type":"vmess","credential":"u","alterId":"2","network":"ws",
              "security":"auto","extra":{"name":"v","type":"vmess","server":"s","port":"443","uuid":"u","alterId":2,
              "ws-opts":{},"path":"/","host":null}})";
    // A true tls becomes the text "tls" in extra, servername is copied to sni, and the Host header
    // becomes host. The original keys stay beside them.
    QTest::newRow("vmess tls, servername, headers, cipher")
        << "{name: v, type: vmess, server: s, port: 1, uuid: u, cipher: aes-128-gcm, tls: true, servername: sn,"
           " network: ws, ws-opts: {path: /p, headers: {Host: cdn}}}"
        << R"({"name":"v","server":"s","port":1,"type":"vmess","credential":"u","alterId":"0","network":"ws",
              "security":"aes-128-gcm","extra":{"name":"v","type":"vmess","server":"s","port":1,"uuid":"u",
              "cipher":"aes-128-gcm","tls":"tls","servername":"sn","network":"ws",
              "ws-opts":{"path":"/p","headers":{"Host":"cdn"}},"path":"/p","host":"cdn","sni":"sn"}})";
    // Unquoted values take their YAML type, so 0x1F becomes 31 and True a truth value. The quoted
    // 'true' stays as it is, and a missing port gives 0.
    QTest::newRow("quoted true is text, not a truth value")
        << "{name: v, type: vmess, server: s, tls: 'true', udp: True, n: null, f: 1.5, x: 0x1F}"
        << R"({"name":"v","server":"s","port":0,"type":"vmess","credential":null,"alterId":"0","network":"tcp",
              "security":"auto","extra":{"name":"v","type":"vmess","server":"s","tls":"true","udp":true,"n":null,
              "f":1.5,"x":31}})";
    // The numeric password becomes the text "12345" as the credential, but stays a number in
    // extra.
    QTest::newRow("trojan sni from servername, written even when absent")
        << "{name: t, type: trojan, server: s, port: 2, password: 12345, servername: sn}"
        << R"({"name":"t","server":"s","port":2,"type":"trojan","credential":"12345","alterId":null,"network":"tcp",
              "security":null,"extra":{"name":"t","type":"trojan","server":"s","port":2,"password":12345,
              "servername":"sn","sni":"sn"}})";
    // Shows the defaults: no name gives "Unknown", no server an empty text, and the fractional
    // port 1.5 gives 0. The sni key is still written, as null.
    QTest::newRow("trojan without any sni")
        << "{type: trojan, port: 1.5}"
        << R"({"name":"Unknown","server":"","port":0,"type":"trojan","credential":null,"alterId":null,
              "network":"tcp","security":null,"extra":{"type":"trojan","port":1.5,"sni":null}})";
    // The password is not taken as the credential for this type; it can be found in extra alone.
    QTest::newRow("other types keep only the common fields")
        << "{name: h, type: hysteria2, server: s, port: 443, password: pw, ports: 1000-2000}"
        << R"({"name":"h","server":"s","port":443,"type":"hysteria2","credential":null,"alterId":null,
              "network":null,"security":null,"extra":{"name":"h","type":"hysteria2","server":"s","port":443,
              "password":"pw","ports":"1000-2000"}})";
  }
  void clashEntries() {
    QFETCH(QString, yaml);
    QFETCH(QString, expected);
    // Each row is placed as the single element of a list, so exactly one node must come out.
    const QList<ServerNode> nodes = SubscriptionService::parseClashYaml("proxies:\n  - " + yaml);
    QCOMPARE(nodes.size(), 1);
    // The expected text is spread over indented lines, so it is normalised before the comparison.
    QCOMPARE(nodeJson(nodes.first()), normalizedJson(expected));
  }

  // The list parser skips such an entry silently, so the error text is checked by calling the
  // conversion directly. Another kind of exception would fail the test.
  void clashUnsupportedMessage() {
    try {
      ServerNode::fromClashConfig(Json{{"type", "VMess"}});
      QFAIL("no error");
    } catch (const NodeFormatError &e) {
      QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Unsupported Clash protocol: VMess"));
    }
  }

  void hostileYaml_data() {
    QTest::addColumn<QString>("yaml");
    QTest::addColumn<int>("expected");
    // Ten items, then nine levels of ten aliases each: a1 stands for 100 items and a9 for 10^10.
    // The entry that uses a9 must be dropped before it is expanded, while the one with a1 is kept.
    QString laughs = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
    for (int i = 1; i < 10; ++i) {
      laughs += QStringLiteral("a%1: &a%1 [").arg(i);
      for (int k = 0; k < 10; ++k) laughs += QStringLiteral("*a%1%2").arg(i - 1).arg(k < 9 ? ", " : "");
      laughs += "]\n";
    }
    QTest::newRow("alias expansion") << laughs + "proxies:\n  - {name: big, type: ss, server: s, x: *a9}\n"
                                                 "  - {name: small, type: ss, server: s, x: *a1}"
                                     << 1;
    // The entry contains itself, so following the alias would not end. It alone is dropped and the
    // one after it is kept.
    QTest::newRow("alias cycle") << "proxies:\n  - &e {name: c, type: ss, server: s, self: *e}\n"
                                    "  - {name: ok, type: ss, server: s}"
                                 << 1;
    QTest::newRow("deep nesting") << "proxies:\n  - {name: d, type: ss, x: " + QString(5000, u'[') << 0;
    // Being closed, this text is valid YAML, so just the entry with 100 levels is dropped. The
    // unclosed text above gives no nodes at all.
    QTest::newRow("deep nesting, closed")
        << "proxies:\n  - {name: d, type: ss, x: " + QString(100, u'[') + QString(100, u']') + "}\n"
           "  - {name: ok, type: ss}"
        << 1;
    // yaml-cpp reports empty documents without end after a stray flow entry.
    QTest::newRow("stray comma at the top") << ", port: 1\nproxies:\n  - {name: a, type: ss}" << 0;
    QTest::newRow("stray comma after a list") << "- a\n,\nproxies: []" << 0;
    // To YAML this is one short-nested string; the depth appears only when the element is read as
    // JSON.
    QTest::newRow("deep JSON text element") << "proxies:\n  - '" + QString(100000, u'[') + "'" << 0;
  }
  void hostileYaml() {
    QFETCH(QString, yaml);
    QFETCH(int, expected);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(SubscriptionService::parseClashYaml(yaml).size(), expected);
    // The limit is generous for slow machines, but an expansion of the aliases would go far beyond
    // it.
    QVERIFY(timer.elapsed() < 10'000);
  }
};

QTEST_GUILESS_MAIN(TestSubscriptionParsing)
#include "test_subscription_parsing.moc"
