/*
 * Checks how the text of a plan is read as a JSON feature list and how that list reaches a view.
 * One table sends texts through parseStructuredPlanContent and flattens the outcome with summary;
 * others cover a truth test in the manner of JavaScript and the accessible names by locale. The
 * last test drives one PlanContentState through several contents, and its signal counts add up
 * from step to step, so the order of those steps matters.
 */
#include <QSignalSpy>
#include <QtTest>

#include "json_fixture.h"
#include "widgets/plan_content.h"

using namespace velloran;
using velloran::test::parsed;

namespace {

// "feature|1;feature|0", or "none" when the content is not a feature list.
QString summary(const std::optional<std::vector<PlanContentFeature>> &features) {
  if (!features) return QStringLiteral("none");
  QStringList rows;
  // An empty list would come out as an empty text here, not as "none", so the row for [] proves
  // that the parser returns no value at all.
  for (const PlanContentFeature &f : *features) rows << f.feature + (f.supported ? "|1" : "|0");
  return rows.join(u';');
}

}  // namespace

class TestPlanContent : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void parse_data() {
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("check and cross") << R"([{"feature": "100 GiB", "support": 1}, {"feature": "Streaming", "support": 0}])"
                                     << "100 GiB|1;Streaming|0";
    QTest::newRow("support missing or null") << R"([{"feature": "a"}, {"feature": "b", "support": null}])" << "a|0;b|0";
    // A text is true as soon as it is not empty, whatever it says, so "false" and "0" count as
    // supported; an empty list and an empty object are true as well.
    QTest::newRow("truthy texts, lists, objects")
        << R"([{"feature": "a", "support": "false"}, {"feature": "b", "support": "0"}, {"feature": "c", "support": []},)"
           R"( {"feature": "d", "support": {}}, {"feature": "e", "support": true}])"
        << "a|1;b|1;c|1;d|1;e|1";
    QTest::newRow("falsy values") << R"([{"feature": "a", "support": 0.0}, {"feature": "b", "support": ""},)"
                                     R"( {"feature": "c", "support": false}, {"feature": "d", "support": -0.0}])"
                                  << "a|0;b|0;c|0;d|0";
    // Only the first element decides whether the content is a feature list. After that, an element
    // that is no object still gives an entry, with an empty feature and no support, so three
    // elements stay three entries.
    QTest::newRow("a later element that is no object") << R"([{"feature": "a", "support": 1}, "b", 3])" << "a|1;|0;|0";
    // A number or a list as the feature becomes its JSON text (12, [1]), while null and a missing
    // key both become an empty text.
    QTest::newRow("feature as text") << R"([{"feature": 12, "support": 1}, {"feature": null}, {"support": 1}, {"feature": [1]}])"
                                     << "12|1;|0;|1;[1]|0";
    QTest::newRow("blanks around the list") << "  \n[{\"feature\": \"a\", \"support\": 2}]\n " << "a|1";
    QTest::newRow("an object") << R"({"feature": "a", "support": 1})" << "none";
    QTest::newRow("a number") << "42" << "none";
    QTest::newRow("an empty list") << "[]" << "none";
    QTest::newRow("first element without feature") << R"([{"name": "a"}, {"feature": "b"}])" << "none";
    QTest::newRow("first element no object") << R"(["a", {"feature": "b"}])" << "none";
    QTest::newRow("HTML") << "<p><strong>300 GiB</strong> a month</p>" << "none";
    QTest::newRow("broken JSON") << R"([{"feature": "a",)" << "none";
    QTest::newRow("only blanks") << "  \n\t " << "none";
  }
  void parse() {
    QFETCH(QString, content);
    QFETCH(QString, expected);
    QCOMPARE(summary(parseStructuredPlanContent(content)), expected);
  }

  void javaScriptTruth_data() {
    QTest::addColumn<QString>("value");  // JSON text; "" for an absent value
    QTest::addColumn<bool>("expected");
    QTest::newRow("absent") << "" << false;
    QTest::newRow("null") << "null" << false;
    QTest::newRow("false") << "false" << false;
    QTest::newRow("true") << "true" << true;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("0.0") << "0.0" << false;
    QTest::newRow("-1") << "-1" << true;
    QTest::newRow("0.5") << "0.5" << true;
    QTest::newRow("empty text") << "\"\"" << false;
    QTest::newRow("text false") << "\"false\"" << true;
    QTest::newRow("empty list") << "[]" << true;
    QTest::newRow("empty object") << "{}" << true;
  }
  void javaScriptTruth() {
    QFETCH(QString, value);
    QFETCH(bool, expected);
    // An empty text is not a JSON value, so it stands for a missing key and is passed as a null
    // pointer. The "null" row differs: it passes a pointer to a real JSON null.
    if (value.isEmpty()) {
      QCOMPARE(javaScriptBoolean(nullptr), expected);
    } else {
      const Json v = parsed(value);
      QCOMPARE(javaScriptBoolean(&v), expected);
    }
  }

  void accessibleNames_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("supported");
    QTest::addColumn<QString>("unsupported");
    QTest::newRow("zh_CN") << "zh_CN" << "支持：100 GiB" << "不支持：100 GiB";
    // The language is recognised in either case and with either separator, and the script part
    // changes nothing. Locales other than Chinese, such as ja, get the English wording.
    QTest::newRow("ZH-hant") << "ZH-hant" << "支持：100 GiB" << "不支持：100 GiB";
    QTest::newRow("ja") << "ja" << "Supported: 100 GiB" << "Not supported: 100 GiB";
    QTest::newRow("en") << "en" << "Supported: 100 GiB" << "Not supported: 100 GiB";
  }
  void accessibleNames() {
    QFETCH(QString, locale);
    QFETCH(QString, supported);
    QFETCH(QString, unsupported);
    QCOMPARE(planFeatureAccessibleName({QStringLiteral("100 GiB"), true}, locale), supported);
    QCOMPARE(planFeatureAccessibleName({QStringLiteral("100 GiB"), false}, locale), unsupported);
  }

  // The view's state parses once per change of the content, and not again for the same text.
  void stateFollowsItsContent() {
    PlanContentState state;
    QSignalSpy changed(&state, &PlanContentState::changed);
    QVERIFY(state.blank());
    state.setContent(R"([{"feature": "a", "support": 1}, {"feature": "b"}])");
    QVERIFY(state.structured());
    QCOMPARE(state.features().size(), 2);
    QCOMPARE(state.features()[1].toMap()[QStringLiteral("supported")].toBool(), false);
    QCOMPARE(state.accessibleName(1, QStringLiteral("zh")), QStringLiteral("不支持：b"));
    // Index 2 is one past the last of the two entries; it gives an empty text.
    QCOMPARE(state.accessibleName(2, QStringLiteral("en")), QString());
    // Setting an equal text again emits nothing, so the count stays at 1 and the final 3 stands
    // for the list, the HTML and the blanks.
    state.setContent(state.content());
    QCOMPARE(changed.count(), 1);
    state.setContent(QStringLiteral("<p>HTML</p>"));
    QVERIFY(!state.structured() && !state.blank());
    QVERIFY(state.features().isEmpty());
    state.setContent(QStringLiteral("   "));
    QVERIFY(state.blank() && !state.structured());
    QCOMPARE(changed.count(), 3);
  }
};

QTEST_MAIN(TestPlanContent)
#include "test_plan_content.moc"
