/*
 * Runs the velloran-probe command-line tool as a child process and checks what it prints and the
 * status it ends with. Each test hands an argument list to one helper, which returns the non-empty
 * lines of standard output, and compares them with literals, single JSON fields or a golden file.
 * The tool and its input are found through VELLORAN_TEST_BIN and VELLORAN_TEST_DATA, so both
 * variables must be set beforehand. The tests share no state and can run in any order.
 */
#include <QFile>
#include <QProcess>
#include <QtTest>

#include "utils/json.h"

using namespace velloran;

class TestProbe : public QObject {
  Q_OBJECT

  QStringList run(const QStringList &args, int *exitCode = nullptr) {
    QProcess p;
    p.start(qEnvironmentVariable("VELLORAN_TEST_BIN") + "/velloran-probe", args);
    // Also taken when the program cannot be started. exitCode stays untouched then, so a caller
    // sees the value it put there.
    if (!p.waitForFinished(30'000)) return {"<timeout>"};
    if (exitCode) *exitCode = p.exitCode();
    // Dropping empty parts removes the piece after the last newline, so three printed lines count
    // as 3.
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  }
  QString fixture() { return qEnvironmentVariable("VELLORAN_TEST_DATA") + "/subscriptions/mixed_base64.txt"; }

 private Q_SLOTS:
  void parse() {
    const QStringList lines = run({"parse", fixture()});
    QCOMPARE(lines.size(), 3);  // the traffic line is an info node
    // The literal is parsed and dumped again, so its line breaks and indentation do not matter;
    // the tool's line is compared as printed.
    QCOMPARE(lines[0], dumpJsonQ(*parseJson(QStringLiteral(
                           R"({"name":"🇭🇰 HK 01","type":"vless","server":"hk.example.com","port":443,
                               "credential":"uuid-1","nodeKey":"🇭🇰 HK 01|hk.example.com|443|vless",
                               "endpointKey":"vless|hk.example.com|443|uuid-1|s.example|PK","country":"HK"})"))));
    QCOMPARE(parseJson(lines[1])->at("country"), Json("JP"));
  }

  void outbound() {
    const QStringList lines = run({"outbound", fixture()});
    QCOMPARE(lines.size(), 3);
    QCOMPARE(parseJson(lines[0])->at("tls").at("reality").at("public_key"), Json("PK"));
    QCOMPARE(parseJson(lines[1])->at("type"), Json("trojan"));
    // A node without an outbound still yields a line, an error object, so the output keeps one
    // line per node.
    QCOMPARE(lines[2], QStringLiteral(R"({"error":"WireGuard is represented as a sing-box endpoint"})"));
  }

  // The document for nodes + options is the one the golden files hold.
  void config_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("golden");
    const QString dir = qEnvironmentVariable("VELLORAN_TEST_DATA") + "/singbox/";
    // The column order here must match config_data's addColumn calls: arguments first, then the
    // golden file's name.
    QTest::newRow("tun, five members") << QStringList{"config", dir + "input/nodes.txt", "--tun", "--group", "5"}
                                       << "tun_rule.json";
    QTest::newRow("global, own ports, rules ignored")
        << QStringList{"config", dir + "input/nodes.txt", "--global", "--socks", "10808", "--http", "10809", "--rules",
                       dir + "input/remote_rules.json"}
        << "proxy_global.json";
    QTest::newRow("remote rules") << QStringList{"config", dir + "input/nodes.txt", "--rules", dir + "input/remote_rules.json"}
                                  << "proxy_remote_rules.json";
  }
  void config() {
    QFETCH(QStringList, args);
    QFETCH(QString, golden);
    // Starts at -1 so that a timeout, which leaves it unset, fails the check for 0.
    int code = -1;
    const QStringList lines = run(args, &code);
    QCOMPARE(code, 0);
    QCOMPARE(lines.size(), 1);
    QFile file(qEnvironmentVariable("VELLORAN_TEST_DATA") + "/singbox/" + golden);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The golden file may be laid out freely, since it is parsed and dumped into one line before
    // the comparison.
    QCOMPARE(lines[0], dumpJsonQ(*parseJson(file.readAll().toStdString())));
  }

  // What a tap on each link and picture of the specimen announcement opens.
  void rich() {
    int code = -1;
    const QStringList lines = run({"rich", qEnvironmentVariable("VELLORAN_TEST_DATA") + "/rich/sample.md"}, &code);
    QCOMPARE(code, 0);
    // The order counts, as the whole list is compared. A picture inside a link gives two entries
    // with the same target: the link with an empty label, then the image.
    const QStringList expected{
        R"({"kind":"link","label":"release notes","cleaned":null,"enabled":true,"opens":"https://velloran.example/releases/2.0"})",
        R"({"kind":"link","label":"help@velloran.example","cleaned":null,"enabled":true,"opens":"mailto:help@velloran.example"})",
        R"({"kind":"button","label":"Upgrade now","cleaned":"https://velloran.example/upgrade?plan=2&ref=notice","enabled":true,"opens":"https://velloran.example/upgrade?plan=2&ref=notice"})",
        R"({"kind":"image","label":"New regions","cleaned":null,"enabled":false,"opens":null})",
        R"({"kind":"link","label":"","cleaned":null,"enabled":true,"opens":"https://velloran.example/regions"})",
        R"({"kind":"image","label":"Region map","cleaned":null,"enabled":true,"opens":"https://velloran.example/regions"})",
    };
    QCOMPARE(lines, expected);
  }

  // The help centre's reading adds its picture handler's view of each picture.
  void richHelp() {
    int code = -1;
    const QStringList lines =
        run({"rich", qEnvironmentVariable("VELLORAN_TEST_DATA") + "/rich/help_article.html", "--help"}, &code);
    QCOMPARE(code, 0);
    // "handled" and "enabled" are independent: the third entry is handled yet opens nothing and
    // carries a message, while the link is enabled but not handled.
    const QStringList expected{
        R"({"kind":"image","label":"Connect screen","cleaned":null,"enabled":true,"opens":"http://127.0.0.1:18080/assets/help-connect.png","handled":true,"address":"http://127.0.0.1:18080/assets/help-connect.png","message":null})",
        R"({"kind":"image","label":"Relative picture","cleaned":null,"enabled":false,"opens":null,"handled":false,"address":null,"message":null})",
        R"({"kind":"image","label":"","cleaned":null,"enabled":false,"opens":null,"handled":true,"address":null,"message":"图片地址无效"})",
        R"({"kind":"image","label":"Diagram","cleaned":null,"enabled":false,"opens":null,"handled":false,"address":null,"message":null})",
        R"({"kind":"link","label":"the online guide","cleaned":null,"enabled":true,"opens":"https://help.velloran.example/connect","handled":false,"address":null,"message":null})",
    };
    QCOMPARE(lines, expected);
  }

  void badUse() {
    int code = 0;
    // Status 1 stands for input that cannot be read, status 2 for a wrong command line.
    run({"parse", "/nonexistent/file"}, &code);
    QCOMPARE(code, 1);
    run({"frobnicate", fixture()}, &code);
    QCOMPARE(code, 2);
    // The config command accepts --tun, but parse must refuse it.
    run({"parse", fixture(), "--tun"}, &code);
    QCOMPARE(code, 2);
    run({"config", fixture(), "--socks"}, &code);
    QCOMPARE(code, 2);
    // 70000 is above 65535, the highest port number.
    run({"config", fixture(), "--http", "70000"}, &code);
    QCOMPARE(code, 2);
    run({"rich", fixture(), "--frobnicate"}, &code);
    QCOMPARE(code, 2);
  }
};

QTEST_GUILESS_MAIN(TestProbe)
#include "test_probe.moc"
