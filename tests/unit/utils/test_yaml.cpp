/*
 * Compares two YAML readers, one on libyaml and one on yaml-cpp, and checks readSingleDocument,
 * which gives one result from them. Corpus files and fuzz seeds must read the same through both,
 * down to the server nodes taken from them. A table of small texts then fixes scalar types,
 * anchors and depth limits for each reader by itself. The last two tests cover the texts on which
 * the readers differ: what only yaml-cpp accepts, and what libyaml reads correctly. The corpus is
 * found through the environment variable VELLORAN_TEST_DATA.
 */
#include <QDir>
#include <QFile>
#include <QtTest>

#include "node_json.h"
#include "services/connection/subscription_service.h"
#include "utils/yaml.h"

using namespace velloran;
using velloran::test::nodeJson;

namespace {

// The word has no quotes, so it cannot be mistaken for a document holding the text "refused",
// which is dumped with them.
QString shown(const std::optional<Json> &document) {
  return document ? dumpJsonQ(*document) : QStringLiteral("refused");
}

// A refused document and one without nodes both give an empty list, so callers that care must
// check for a refusal themselves.
QStringList nodesOf(const std::optional<Json> &document) {
  QStringList out;
  if (!document) return out;
  for (const ServerNode &node : SubscriptionService::clashNodes(*document)) out << nodeJson(node);
  return out;
}

QByteArray readAll(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestYaml : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // The subscription corpus and the fuzz seeds read the same with libyaml as with yaml-cpp:
  // the same document, the same nodes. Every Clash document of the corpus is libyaml's alone.
  void corpusReadsAsBefore_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("libyamlAlone");
    const QString data = qEnvironmentVariable("VELLORAN_TEST_DATA");
    const QDir clash(data + "/subscriptions/clash");
    const QStringList documents = clash.entryList({"*.yaml"}, QDir::Files, QDir::Name);
    // Guards against a test that passes on nothing: with the variable unset or the folder missing,
    // the list is empty and the test fails here.
    QVERIFY(documents.size() >= 10);
    for (const QString &name : documents) {
      QTest::newRow(qPrintable(name)) << readAll(clash.filePath(name)) << true;
    }
    for (const char *target : {"fuzz_parse_nodes", "fuzz_yaml_reader"}) {
      // The fuzz folder is expected beside the data folder, not inside it.
      const QDir seeds(data + "/../fuzz/corpus/" + QLatin1String(target));
      const QStringList files = seeds.entryList(QDir::Files, QDir::Name);
      QVERIFY2(!files.isEmpty(), qPrintable(seeds.path()));
      for (const QString &name : files) {
        // The target's name goes in front, so that files of the same name in both folders keep
        // distinct rows.
        QTest::newRow(qPrintable(QLatin1String(target) + u'/' + name)) << readAll(seeds.filePath(name)) << false;
      }
    }
  }
  void corpusReadsAsBefore() {
    QFETCH(QByteArray, text);
    QFETCH(bool, libyamlAlone);
    const std::string utf8 = text.toStdString();
    const auto before = yaml::readWithYamlCpp(utf8);
    const auto now = yaml::readWithLibyaml(utf8);
    if (libyamlAlone) QVERIFY(now);
    // For a fuzz seed, both readers refusing the text counts as agreement. A Clash document cannot
    // pass that way, since the check above needs a result from libyaml.
    QCOMPARE(shown(now), shown(before));
    QCOMPARE(nodesOf(yaml::readSingleDocument(utf8)), nodesOf(before));
    if (libyamlAlone) QVERIFY(!nodesOf(now).isEmpty());
  }

  // Both readers, one expectation: the core schema, anchors, documents and the depth limit.
  void bothReaders_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");  // compact JSON or "refused"
    // What an unreadable entry looks like when dumped; it is the form nlohmann::json gives a
    // binary value without bytes or subtype.
    const QString marker = R"({"bytes":[],"subtype":null})";
    QTest::newRow("null words and an empty value") << "[~, null, Null, NULL, nULL, {a: }]"
                                                   << R"([null,null,null,null,"nULL",{"a":null}])";
    QTest::newRow("truth words; YAML 1.1 ones stay text") << "[true, True, TRUE, false, tRUE, yes, on, y]"
                                                          << R"([true,true,true,false,"tRUE","yes","on","y"])";
    // A leading zero does not mean octal: 017 is 17, while 0o17 is 15 and 0x1F is 31. The last two
    // values are the ends of the signed 64-bit range.
    QTest::newRow("integers") << "[0, -0, +12, 017, 0x1F, 0o17, 9223372036854775807, -9223372036854775808]"
                              << "[0,0,12,17,31,15,9223372036854775807,-9223372036854775808]";
    QTest::newRow("integers that stay text")
        << "[9223372036854775808, 0x, 0x-1, 0xG, 0o8, 1_000, 12:30, 0b11]"
        << R"(["9223372036854775808","0x","0x-1","0xG","0o8","1_000","12:30","0b11"])";
    QTest::newRow("fractions") << "[1.5, .5, -.5, 1., 1e3, 1.E+3, 2e-3]" << "[1.5,0.5,-0.5,1.0,1000.0,1000.0,0.002]";
    QTest::newRow("fractions that stay text: out of range, not numbers")
        << "[1e400, 1e-400, .inf, .NaN, 1e, ., +, 1.5.2]"
        << R"(["1e400","1e-400",".inf",".NaN","1e",".","+","1.5.2"])";
    // A lone "!" makes 5 text. An unknown tag such as "!x" is passed over and the content read by
    // its looks, so both 5 and '5' become the number 5.
    QTest::newRow("quoted, block and str-tagged scalars stay text")
        << "- '1'\n- \"true\"\n- !!str 5\n- ! 5\n- !x 5\n- !x '5'\n- |\n  7\n- >\n  8\n"
        << R"(["1","true","5","5",5,5,"7\n","8\n"])";
    // One key that is not text makes the whole inner map a marker, and its good entry "y: z" goes
    // with it. In the outer map 0x10 stays as written, while "~" comes out as "null".
    QTest::newRow("non-text keys: the entry is unreadable, the document's own map keeps the raw text")
        << "1: a\n~: b\n0x10: c\nentry: {1: x, y: z}" << R"({"1":"a","null":"b","0x10":"c","entry":)" + marker + "}";
    QTest::newRow("a repeated key keeps its place and the last value") << "{a: 1, b: 2, a: 3}" << R"({"a":3,"b":2})";
    QTest::newRow("an alias names the latest anchor of its name")
        << "- &x 1\n- *x\n- &x 2\n- *x" << "[1,1,2,2]";
    // The outer list is the document. Its one item is the anchored list, and the marker stands
    // where that list would have to contain itself.
    QTest::newRow("an alias inside its own anchor is a marker") << "- &x [*x]" << "[[" + marker + "]]";
    QTest::newRow("an alias of an anchor never defined") << "a: *nope" << "refused";
    QTest::newRow("one document closed by its end marker") << "a: 1\n..." << R"({"a":1})";
    QTest::newRow("a second document, even empty") << "a: 1\n...\n---\n" << "refused";
    QTest::newRow("nothing but comments") << "# a\n# b\n" << "refused";
    // Of the 498 nested lists, 63 are kept and a marker stands inside the innermost. One level
    // more, in the next row, and the whole text is refused instead of cut.
    QTest::newRow("498 levels below the document") << "x: " + QString(498, u'[') + QString(498, u']')
                                                   << "{\"x\":" + QString(63, u'[') + marker + QString(63, u']') + "}";
    QTest::newRow("499 levels below the document") << "x: " + QString(499, u'[') + QString(499, u']') << "refused";
  }
  void bothReaders() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const std::string utf8 = text.toStdString();
    // Each reader is called directly, so neither can cover for a failure of the other.
    QCOMPARE(shown(yaml::readWithLibyaml(utf8)), expected);
    QCOMPARE(shown(yaml::readWithYamlCpp(utf8)), expected);
  }

  // Text libyaml refuses as not YAML, which yaml-cpp took: it is still read, by yaml-cpp.
  void textOnlyYamlCppReads_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("nodes");
    QTest::newRow("a control character in a name")
        << "proxies:\n  - {name: \"a\x01b\", type: ss, server: s}\n  - {name: c, type: ss, server: s}" << 2;
    // The stray last line costs only itself: the node above it is still read.
    QTest::newRow("a line without its colon") << "proxies:\n  - {name: a, type: ss, server: s}\nsee the web site\n" << 1;
    // libyaml takes only ASCII letters, digits, "-" and "_" in anchor names. The node behind the
    // alias has no name of its own and still counts, which makes two.
    QTest::newRow("an anchor named in Chinese")
        << "base: &香港 {type: ss, server: s}\nproxies:\n  - *香港\n  - {name: b, type: trojan, server: s}" << 2;
  }
  void textOnlyYamlCppReads() {
    QFETCH(QString, text);
    QFETCH(int, nodes);
    const std::string utf8 = text.toStdString();
    // Without a refusal here, the row would not show that readSingleDocument turns to yaml-cpp.
    QVERIFY(!yaml::readWithLibyaml(utf8));
    QCOMPARE(shown(yaml::readSingleDocument(utf8)), shown(yaml::readWithYamlCpp(utf8)));
    QCOMPARE(SubscriptionService::parseClashYaml(text).size(), nodes);
  }

  // Well-formed YAML that yaml-cpp misread: libyaml's reading, the one YAML defines, is kept.
  void wellFormedYaml_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("an anchored literal block") << "- &a |\n  text\n- *a" << R"(["text\n","text\n"])";
    // The raw string hands the backslashes to the YAML reader, which must turn them into U+00A0,
    // U+0085, U+2028 and U+2029.
    QTest::newRow("escapes of space and line characters")
        << R"(["a\_b", "a\Nb", "a\Lb", "a\Pb"])" << "[\"a\u00A0b\",\"a\u0085b\",\"a\u2028b\",\"a\u2029b\"]";
    // Folding drops the first line break, and the empty line after it gives one "\n". The spaces
    // before the closing quote are indentation.
    QTest::newRow("a quoted scalar of one empty line") << "- '\n\n  '" << R"(["\n"])";
  }
  void wellFormedYaml() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(shown(yaml::readSingleDocument(text.toStdString())), expected);
  }
};

QTEST_GUILESS_MAIN(TestYaml)
#include "test_yaml.moc"
