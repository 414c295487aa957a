/*
 * Checks how a country is found in a server's name or extra JSON, how its code becomes a display
 * name, and that the built-in country table keeps its shape. Qt Test runs a slot ending in _data
 * first, then calls the slot named without that suffix for each row, which reads its values with
 * QFETCH. Rows write "no country" as an empty string, and the tests turn a missing result into the
 * same.
 */
#include <QtTest>

#include "models/node_utils.h"
#include "models/server_node.h"

using namespace velloran;

class TestNodeUtils : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void countryCode_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("code");  // "" for none
    QTest::newRow("hong kong flag before JAPAN") << "🇭🇰 JAPAN relay" << "HK";
    QTest::newRow("JAPAN before the flag") << "JAPAN 🇭🇰" << "JP";
    QTest::newRow("longer alias at the same place") << "印度尼西亚 01" << "ID";
    QTest::newRow("shorter alias alone") << "印度 01" << "IN";
    QTest::newRow("code before a dash") << "US-West 01" << "US";
    // RUSSIA holds the letters US at index 1, but they sit between other letters, so the result
    // has to be RU.
    QTest::newRow("code inside a word does not count") << "RUSSIA" << "RU";
    QTest::newRow("digit is a boundary") << "HK1" << "HK";
    QTest::newRow("letter is not") << "HKX" << "";
    QTest::newRow("alias beats a code inside it") << "AUSTRALIA" << "AU";
    QTest::newRow("lower case") << "hk 01" << "HK";
    QTest::newRow("flag outside the table") << "🇺🇳 relay" << "UN";
    QTest::newRow("earliest match wins") << "中国香港 IPLC" << "CN";
    // The four flag letters H K J P could also be paired in the middle as K J; reading from the
    // first one gives HK.
    QTest::newRow("overlapping flags") << "🇭🇰🇯🇵" << "HK";
    QTest::newRow("chinese before a flag") << "香港🇯🇵" << "HK";
    QTest::newRow("ascii alias") << "UK London" << "GB";
    QTest::newRow("code inside an alias of another country") << "INDONESIA" << "ID";
    QTest::newRow("traditional characters") << "澳門 01" << "MO";
    QTest::newRow("chinese next to ascii letters") << "SG新加坡" << "SG";
    QTest::newRow("nothing") << "Tokyo 01" << "";
    QTest::newRow("blank") << "   " << "";
  }
  void countryCode() {
    QFETCH(QString, text);
    QFETCH(QString, code);
    // A null QString compares equal to an empty one, so a missing code matches the "" in the rows.
    QCOMPARE(NodeUtils::extractCountryCode(text).value_or(QString()), code);
  }

  void fromNode_data() {
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::newRow("extra country before the name") << R"({"country":"jp"})" << "HK 01" << "JP";
    QTest::newRow("unknown country falls to the name") << R"({"country":"Mars"})" << "HK 01" << "HK";
    // zz names no country, so the search goes on to the next key, and region has to be tried
    // before location.
    QTest::newRow("key order") << R"({"region":"SG","country":"zz","location":"US"})" << "x" << "SG";
    QTest::newRow("blank and null values skipped") << R"({"country_code":"  ","countryCode":null})" << "DE 1" << "DE";
    QTest::newRow("nothing anywhere") << R"({"country":1})" << "node" << "";
  }
  void fromNode() {
    QFETCH(QString, extra);
    QFETCH(QString, name);
    QFETCH(QString, code);
    ServerNode::Fields f;
    f.name = name;
    f.type = "vless";
    f.extra = *parseJson(extra);
    QCOMPARE(NodeUtils::extractCountryCodeFromNode(ServerNode(f)).value_or(QString()), code);
  }

  void countryName_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("name");
    QTest::newRow("english") << "hk" << "en_US" << "Hong Kong";
    QTest::newRow("british english") << "GB" << "en_GB" << "UK";
    QTest::newRow("chinese") << "hk" << "zh_CN" << "香港";
    QTest::newRow("other languages show chinese") << "JP" << "fr_FR" << "日本";
    QTest::newRow("unknown code") << "zz" << "en_US" << "ZZ";
    QTest::newRow("other bucket, english") << "OTHER" << "en_US" << "Other";
    QTest::newRow("other bucket, chinese") << "OTHER" << "zh_TW" << "其他";
  }
  void countryName() {
    QFETCH(QString, code);
    QFETCH(QString, locale);
    // QTEST compares with the row's "name" column itself, which is why that column has no QFETCH.
    QTEST(NodeUtils::countryName(code, QLocale(locale)), "name");
  }

  void table() {
    const auto &countries = NodeUtils::countries();
    QCOMPARE(int(countries.size()), 65);
    int aliases = 0;
    for (const CountryDefinition &d : countries) {
      // The Chinese name has to stay the first alias of an entry; adding or removing any alias
      // also changes the total checked below.
      QCOMPARE(d.aliases.first(), d.chineseName);
      aliases += int(d.aliases.size());
    }
    QCOMPARE(aliases, 188);
    QCOMPARE(NodeUtils::countryByCode("MO")->englishName, QStringLiteral("Macau"));
  }
};

QTEST_GUILESS_MAIN(TestNodeUtils)
#include "test_node_utils.moc"
