#include <QProcess>
#include <QtTest>

#include "utils/json.h"

using namespace velloran;

class TestProbe : public QObject {
  Q_OBJECT

  QStringList run(const QStringList &args, int *exitCode = nullptr) {
    QProcess p;
    p.start(qEnvironmentVariable("VELLORAN_TEST_BIN") + "/velloran-probe", args);
    if (!p.waitForFinished(30'000)) return {"<timeout>"};
    if (exitCode) *exitCode = p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
  }
  QString fixture() { return qEnvironmentVariable("VELLORAN_TEST_DATA") + "/subscriptions/mixed_base64.txt"; }

 private Q_SLOTS:
  void parse() {
    const QStringList lines = run({"parse", fixture()});
    QCOMPARE(lines.size(), 3);  // the traffic line is an info node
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
    QCOMPARE(lines[2], QStringLiteral(R"({"error":"WireGuard is represented as a sing-box endpoint"})"));
  }

  void badUse() {
    int code = 0;
    run({"parse", "/nonexistent/file"}, &code);
    QCOMPARE(code, 1);
    run({"frobnicate", fixture()}, &code);
    QCOMPARE(code, 2);
  }
};

QTEST_GUILESS_MAIN(TestProbe)
#include "test_probe.moc"
