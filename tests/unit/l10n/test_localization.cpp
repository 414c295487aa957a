/*
 * Checks how locale names are reduced to a language, how the app locale is picked from the system
 * and a stored choice, and how the English and Chinese texts are served. The last test uses the
 * shared scope, which wraps the tables and signals a change of language.
 */
#include <QSignalSpy>
#include <QtTest>

#include "l10n/app_locale.h"
#include "l10n/localization_scope.h"

using namespace velloran;

class TestLocalization : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Case, outer blanks, region, script and encoding do not matter, and old codes become current
  // ones, so iw gives he. Having a code does not mean being supported: ja is recognised but has no
  // table.
  void canonicalLanguage_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("supported");
    QTest::newRow("zh Traditional Taiwan") << "zh-Hant-TW" << "zh" << true;
    QTest::newRow("zh Hong Kong") << "zh_HK" << "zh" << true;
    QTest::newRow("zh with encoding") << "zh_CN.UTF-8" << "zh" << true;
    QTest::newRow("British English") << "en-GB" << "en" << true;
    QTest::newRow("upper case, blanks") << " ZH_cn " << "zh" << true;
    QTest::newRow("Japanese") << "ja" << "ja" << false;
    QTest::newRow("old Hebrew code") << "iw" << "he" << false;
    QTest::newRow("old Indonesian code") << "in_ID" << "id" << false;
    QTest::newRow("empty") << "" << "" << false;
  }
  void canonicalLanguage() {
    QFETCH(QString, locale);
    QFETCH(QString, language);
    QFETCH(bool, supported);
    QCOMPARE(canonicalLanguageCode(locale), language);
    QCOMPARE(AppLocalizationsDelegate().isSupported(locale), supported);
  }

  void platformAndStoredChoice_data() {
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("stored");  // "-" = nothing stored
    QTest::addColumn<QString>("expected");
    QTest::newRow("zh-Hant-TW") << "zh-Hant-TW" << "-" << "zh";
    QTest::newRow("zh-HK") << "zh-HK" << "-" << "zh";
    QTest::newRow("en-GB") << "en-GB" << "-" << "en";
    QTest::newRow("ja") << "ja_JP" << "-" << "en";
    QTest::newRow("iw") << "iw" << "-" << "en";
    QTest::newRow("stored ZH_cn with blanks") << "en_US" << " ZH_cn " << "zh";
    QTest::newRow("stored en") << "zh_CN" << "en" << "en";
    QTest::newRow("stored fr ignored") << "zh_CN" << "fr" << "zh";
    QTest::newRow("stored empty ignored") << "en_US" << "" << "en";
  }
  void platformAndStoredChoice() {
    QFETCH(QString, system);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    QString locale = platformAppLocale(system);
    // A stored choice wins only if it is supported. With zh_CN and a stored fr, storedAppLocale
    // gives no value and the platform's zh stays; ja_JP with nothing stored has already become en.
    if (stored != "-") locale = storedAppLocale(stored).value_or(locale);
    QCOMPARE(locale, expected);
  }

  void lookupTables() {
    QCOMPARE(lookupAppLocalizations("en-GB")->localeName(), QString("en"));
    QCOMPARE(lookupAppLocalizations("zh-Hant-TW")->localeName(), QString("zh"));
    QCOMPARE(lookupAppLocalizations("en")->closeButtonTooltip(), QString("Close"));
    QCOMPARE(lookupAppLocalizations("zh")->closeButtonTooltip(), QString::fromUtf8("关闭"));
    try {
      // Unlike the platform choice, a direct lookup has no fallback to English. The error carries
      // the name as requested, iw, and not its current form he.
      lookupAppLocalizations("iw");
      QFAIL("an unsupported locale must raise");
    } catch (const UnsupportedLocaleError &e) {
      QCOMPARE(e.locale(), QString("iw"));
      QVERIFY(QString::fromStdString(e.what()).contains("iw"));
    }
    const AppLocalizationsDelegate a, b;
    QVERIFY(!a.shouldReload(b));
    QVERIFY(!a.shouldReload(a));
    QCOMPARE(a.load("zh_HK")->localeName(), QString("zh"));
  }

  void tablesAreComplete() {
    // Both tables carry a non-empty text for every key.
    const AppLocalizationsEn en;
    const AppLocalizationsZh zh;
    QVERIFY(AppLocalizations::kTextCount > 0);
    for (int i = 0; i < AppLocalizations::kTextCount; ++i) {
      QVERIFY2(!en.text(i).isEmpty(), AppLocalizations::key(i));
      QVERIFY2(!zh.text(i).isEmpty(), AppLocalizations::key(i));
    }
    // One past the last valid index gives a null text, and a negative index gives a null key.
    QVERIFY(en.text(AppLocalizations::kTextCount).isNull());
    QVERIFY(AppLocalizations::key(-1) == nullptr);
  }

  void scopeFollowsLocale() {
    auto &scope = LocalizationScope::instance();
    // Set before the spy is attached, so the starting language does not count as a change.
    scope.setLocale("en");
    QSignalSpy spy(&scope, &LocalizationScope::localeChanged);
    scope.setLocale("zh_TW");
    QCOMPARE(spy.count(), 1);
    QCOMPARE(scope.locale(), QString("zh"));
    QCOMPARE(scope.texts()->value("closeButtonTooltip").toString(), QString::fromUtf8("关闭"));
    QCOMPARE(scope.text("closeButtonTooltip", "Close"), QString::fromUtf8("关闭"));
    // A key missing from the tables returns the caller's own text.
    QCOMPARE(scope.text("notInTheTables", "Own English"), QString("Own English"));
    scope.setLocale("zh");  // same language: no retranslation
    QCOMPARE(spy.count(), 1);
    // Falling back from zh to en is a real change, hence the second signal.
    scope.setLocale("ja");  // the app locale is always en or zh
    QCOMPARE(scope.locale(), QString("en"));
    QCOMPARE(spy.count(), 2);
    QCOMPARE(scope.tables().closeButtonTooltip(), QString("Close"));
  }
};

QTEST_GUILESS_MAIN(TestLocalization)
#include "test_localization.moc"
