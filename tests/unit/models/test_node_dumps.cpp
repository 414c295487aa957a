#include <QtTest>
#include <thread>
#include <vector>

#include "models/server_node.h"
#include "node_json.h"
#include "services/connection/subscription_service.h"

using namespace velloran;
using velloran::test::nodeJson;

namespace {

QString dataDir() { return qEnvironmentVariable("VELLORAN_TEST_DATA"); }
QString dumpDir() { return dataDir() + "/node_dumps"; }

QString readText(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

QList<ServerNode> nodesOf(const QString &input, bool wholeSubscription) {
  const QString text = readText(input);
  return wholeSubscription ? SubscriptionService::parseNodes(text) : ServerNode::parseFromContent(text);
}

// One line per node, every stored field.
QString dumpOf(const QList<ServerNode> &nodes) {
  QString out;
  for (const ServerNode &node : nodes) out += nodeJson(node) + u'\n';
  return out;
}

}  // namespace

// The nodes of the test subscriptions, the fuzz seeds and a set of edge links, every field
// (the extra's key order included), against the dumps kept beside them: a change to how nodes
// are read or stored must give byte for byte the same nodes. VELLORAN_WRITE_NODE_DUMPS=1
// writes the dumps instead, for a change that means to alter a result.
class TestNodeDumps : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void sameNodesAsDumped_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("wholeSubscription");  // through the subscription reader (Clash too)
    QTest::addColumn<QString>("dump");
    auto add = [](const QDir &dir, const QStringList &filter, const QString &prefix, bool whole) {
      const QStringList files = dir.entryList(filter, QDir::Files, QDir::Name);
      QVERIFY2(!files.isEmpty(), qPrintable(dir.path()));
      for (const QString &name : files) {
        const QString row = prefix + u'_' + name;
        QTest::newRow(qPrintable(row)) << dir.filePath(name) << whole << row + QStringLiteral(".jsonl");
      }
    };
    add(QDir(dataDir() + "/subscriptions"), {"*.txt"}, "subscriptions", true);
    add(QDir(dataDir() + "/subscriptions/clash"), {"*.yaml"}, "clash", true);
    add(QDir(dumpDir()), {"*.txt"}, "edge", false);
    add(QDir(dataDir() + "/../fuzz/corpus/fuzz_parse_content"), {}, "fuzz_parse_content", false);
    add(QDir(dataDir() + "/../fuzz/corpus/fuzz_parse_nodes"), {}, "fuzz_parse_nodes", true);
  }
  void sameNodesAsDumped() {
    QFETCH(QString, input);
    QFETCH(bool, wholeSubscription);
    QFETCH(QString, dump);
    const QString actual = dumpOf(nodesOf(input, wholeSubscription));
    const QString path = dumpDir() + u'/' + dump;
    if (qEnvironmentVariableIntValue("VELLORAN_WRITE_NODE_DUMPS") == 1) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(actual.toUtf8());
      return;
    }
    QVERIFY2(QFile::exists(path), qPrintable(path));
    QCOMPARE(actual.split(u'\n'), readText(path).split(u'\n'));
  }

  // The readers of every node (country, endpoint key, obfuscation) ask extraText before the
  // extra is made: it must answer as the extra will, for its keys and for absent ones.
  void extraTextReadsAsExtra_data() { sameNodesAsDumped_data(); }
  void extraTextReadsAsExtra() {
    QFETCH(QString, input);
    QFETCH(bool, wholeSubscription);
    static const char *const asked[] = {"country_code", "country", "region", "location", "pbk", "public-key", "sni",
                                        "obfs", "obfs-password", "port", "allowInsecure", "mtu", "publicKey", "uuid",
                                        "password", "method", "congestion_control", "insecure", "ps", "aid", ""};
    const QList<ServerNode> nodes = nodesOf(input, wholeSubscription);
    QList<QList<std::optional<QString>>> before;
    for (const ServerNode &node : nodes) {
      QList<std::optional<QString>> texts;
      for (const char *key : asked) texts << node.extraText(key);
      before << texts;
    }
    for (qsizetype i = 0; i < nodes.size(); ++i) {
      const Json &extra = nodes[i].extra();
      for (size_t k = 0; k < std::size(asked); ++k) {
        QCOMPARE(before[i][static_cast<qsizetype>(k)], node_values::textForm(extra, asked[k]));
      }
      for (auto it = extra.begin(); it != extra.end(); ++it) {
        QCOMPARE(nodes[i].extraText(it.key()), node_values::textForm(extra, it.key()));
      }
    }
  }

  // Copies share one node: the extra is made once, whichever copy and thread reads it first.
  void extraMadeOnceForEveryCopy() {
    const auto node = ServerNode::fromVless("vless://u@h.example:443?sni=s&type=ws#n");
    QVERIFY(node);
    std::vector<const Json *> seen(8, nullptr);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < seen.size(); ++i) {
      readers.emplace_back([copy = *node, &seen, i] { seen[i] = &copy.extra(); });
    }
    for (std::thread &reader : readers) reader.join();
    for (const Json *extra : seen) QCOMPARE(extra, &node->extra());
    QCOMPARE(dumpJson(node->extra()), std::string(R"({"uuid":"u","server":"h.example","port":443,"sni":"s"})"));
  }
};

QTEST_GUILESS_MAIN(TestNodeDumps)
#include "test_node_dumps.moc"
