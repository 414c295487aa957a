/*
 * Exercises the stored language and theme preferences and the opening of external links, with
 * fakes in place of the user's settings and desktop. Preference slots seed an in-memory store, run
 * the controller's load task and read back locale, theme and change signals. Link slots hand a
 * recording launcher to the Telegram helpers and check which URLs were tried and in what order.
 * The last two run the real desktop launcher against a fake xdg-mime script and the logging
 * launcher chosen through an environment variable. Coroutines are driven by runTask, so results
 * can be checked on the spot.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "coro_test.h"
#include "l10n/app_locale.h"
#include "services/backend/web_preferences.h"
#include "services/desktop/telegram_links.h"
#include "utils/preference_store.h"
#include "utils/url_launcher.h"
#include "velloran_build_settings.h"

using namespace velloran;
using velloran::test::runTask;

namespace {

// Records every link and answers from a per-scheme table; "throw" schemes fail the launch.
class RecordingLauncher final : public UrlLauncher {
 public:
  // A scheme missing from the table counts as one that cannot be opened.
  QCoro::Task<bool> canOpen(QUrl url) override { co_return answers.value(url.scheme(), false); }
  QCoro::Task<bool> openExternal(QUrl url) override {
    // Recorded before the throw, so a failed launch still counts as an attempt in the tests.
    opened.append(url.toString());
    if (throwing.contains(url.scheme())) throw std::runtime_error("launch failed");
    co_return answers.value(url.scheme(), false);
  }
  // One answer per scheme serves both canOpen and openExternal; a scheme listed in throwing
  // overrides it for openExternal only.
  QHash<QString, bool> answers;
  QSet<QString> throwing;
  QStringList opened;
};

}  // namespace

class TestWebPreferences : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Any Chinese tag gives zh whatever its case, separator or suffix, and everything else,
  // including an empty tag, gives en.
  void systemLocale_data() {
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("locale");
    QTest::newRow("zh-Hant-TW") << "zh-Hant-TW" << "zh";
    QTest::newRow("zh_CN.UTF-8") << "zh_CN.UTF-8" << "zh";
    QTest::newRow("upper ZH") << "ZH-hans" << "zh";
    QTest::newRow("ja") << "ja" << "en";
    QTest::newRow("en-US") << "en-US" << "en";
    QTest::newRow("legacy hebrew") << "iw-IL" << "en";
    QTest::newRow("empty") << "" << "en";
  }
  void systemLocale() {
    QFETCH(QString, tag);
    QFETCH(QString, locale);
    // Declared before the controller, which receives its address, so it is destroyed after it.
    MemoryPreferenceStore store;
    WebPreferenceController controller(tag, &store);
    QCOMPARE(controller.locale(), locale);
    QCOMPARE(controller.themeMode(), WebPreferenceController::ThemeMode::dark);
    // No load has run, so the locale comes from the system tag alone and the theme is the dark
    // default.
    QVERIFY(!controller.loaded());
  }

  // Old ISO codes are replaced by their current ones, and region, case and outer spaces are
  // dropped: " ZH_CN " becomes zh.
  void canonicalCodes() {
    QCOMPARE(canonicalLanguageCode(QStringLiteral("iw")), QStringLiteral("he"));
    QCOMPARE(canonicalLanguageCode(QStringLiteral("in_ID")), QStringLiteral("id"));
    QCOMPARE(canonicalLanguageCode(QStringLiteral(" ZH_CN ")), QStringLiteral("zh"));
  }

  void storedPreferences_data() {
    QTest::addColumn<QString>("system");
    QTest::addColumn<QVariant>("storedLocale");  // invalid = absent
    QTest::addColumn<QVariant>("storedTheme");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("light");
    QTest::newRow("ZH_CN with space") << "en-US" << QVariant(" ZH_CN ") << QVariant() << "zh" << false;
    QTest::newRow("en over system zh") << "zh-CN" << QVariant("en-GB") << QVariant() << "en" << false;
    // An unsupported stored language is ignored, not turned into en as an unsupported system tag
    // would be, so the system's zh survives.
    QTest::newRow("fr keeps system zh") << "zh-TW" << QVariant("fr") << QVariant() << "zh" << false;
    QTest::newRow("empty keeps system") << "ja" << QVariant("") << QVariant() << "en" << false;
    QTest::newRow("Light any case") << "en" << QVariant() << QVariant(" LiGhT ") << "en" << true;
    QTest::newRow("dark") << "en" << QVariant() << QVariant("dark") << "en" << false;
    QTest::newRow("system") << "en" << QVariant() << QVariant("system") << "en" << false;
    // An integer under the locale key has to be treated as absent, not fail the load.
    QTest::newRow("locale of wrong type") << "zh" << QVariant(qint64(7)) << QVariant() << "zh" << false;
  }
  void storedPreferences() {
    QFETCH(QString, system);
    QFETCH(QVariant, storedLocale);
    QFETCH(QVariant, storedTheme);
    QFETCH(QString, locale);
    QFETCH(bool, light);
    MemoryPreferenceStore store;
    auto put = [&store](const QString &key, const QVariant &v) {
      // Skipping the write keeps the key absent, which is a different case from the row that
      // stores an empty string.
      if (!v.isValid()) return;
      if (v.typeId() == QMetaType::LongLong) {
        store.setInt(key, v.toLongLong());
      } else {
        store.setString(key, v.toString());
      }
    };
    put(WebPreferenceController::kLocaleKey, storedLocale);
    put(WebPreferenceController::kThemeModeKey, storedTheme);
    WebPreferenceController controller(system, &store);
    runTask(controller.load());
    QCOMPARE(controller.locale(), locale);
    // Only light is told apart, so the dark and system rows both expect false.
    QCOMPARE(controller.themeMode() == WebPreferenceController::ThemeMode::light, light);
    QVERIFY(controller.loaded());
  }

  void firstLoadAlwaysNotifies() {
    MemoryPreferenceStore store;
    WebPreferenceController controller(QStringLiteral("en"), &store);
    QSignalSpy spy(&controller, &WebPreferenceController::changed);
    runTask(controller.load());
    QCOMPARE(spy.count(), 1);  // nothing changed, but it is the first load
    runTask(controller.load());
    QCOMPARE(spy.count(), 1);  // same values: silent
    // Written straight to the store, so the next load finds a real change from dark to light and
    // the count goes from 1 to 2.
    store.setString(WebPreferenceController::kThemeModeKey, QStringLiteral("light"));
    runTask(controller.load());
    QCOMPARE(spy.count(), 2);
  }

  // When the app link fails, the web link is tried, making two launches. With appOpens false the
  // launcher also answers canOpen with false, yet the app link is still expected first, so it must
  // be attempted regardless.
  void telegramLinks_data() {
    QTest::addColumn<bool>("appOpens");
    QTest::addColumn<bool>("appThrows");
    QTest::addColumn<bool>("browserOpens");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("launches");
    QTest::newRow("app installed") << true << false << true << true << 1;
    QTest::newRow("app missing, browser opens") << false << false << true << true << 2;
    QTest::newRow("app missing, browser refuses") << false << false << false << false << 2;
    QTest::newRow("app launch throws") << false << true << true << true << 2;
  }
  void telegramLinks() {
    QFETCH(bool, appOpens);
    QFETCH(bool, appThrows);
    QFETCH(bool, browserOpens);
    QFETCH(bool, result);
    QFETCH(int, launches);
    RecordingLauncher launcher;
    launcher.answers = {{"tg", appOpens}, {"https", browserOpens}};
    if (appThrows) launcher.throwing.insert(QStringLiteral("tg"));
    QCOMPARE(runTask(openTelegramCommunity(QStringLiteral("velloran_news"), &launcher)), result);
    // A mismatch leaves the slot here, so first() and at(1) below stay within the list.
    QCOMPARE(launcher.opened.size(), launches);
    QCOMPARE(launcher.opened.first(), QStringLiteral("tg://resolve?domain=velloran_news"));
    if (launches == 2) {
      QCOMPARE(launcher.opened.at(1),
               QStringLiteral("https://%1/velloran_news").arg(QString::fromUtf8(build::kTelegramWebHost)));
    }
  }

  void unparsableLinks() {
    RecordingLauncher launcher;
    launcher.answers = {{"https", true}};
    // The primary cannot be parsed: straight to the fallback.
    QVERIFY(runTask(openTelegramLink(QStringLiteral("no scheme here"), QStringLiteral("https://t.example/x"),
                                     &launcher)));
    // One entry proves that the unparsable link never reached the launcher.
    QCOMPARE(launcher.opened, QStringList{QStringLiteral("https://t.example/x")});
    // Neither parses: false without a launch.
    launcher.opened.clear();
    QVERIFY(!runTask(openTelegramLink(QString(), QStringLiteral("::"), &launcher)));
    QVERIFY(launcher.opened.isEmpty());
    // A fallback launch that throws is false.
    launcher.throwing.insert(QStringLiteral("https"));
    // tg is not in the table, so it is refused. The https answer is still true, but the throw
    // comes first, and the helper must turn it into false.
    QVERIFY(!runTask(openTelegramLink(QStringLiteral("tg://resolve?domain=a"), QStringLiteral("https://t.example/x"),
                                      &launcher)));
  }

  // The desktop launcher asks xdg-mime for the scheme's default handler; a fake xdg-mime
  // answers for "tg" only.
  void desktopCanOpenAsksXdgMime() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("xdg-mime"));
    const QString argLog = dir.filePath(QStringLiteral("args"));
    QFile file(script);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The script logs its arguments and exits with 0 for every scheme, so a missing handler shows
    // only as empty output. An exit code check alone would accept zoommtg.
    file.write(QStringLiteral("#!/bin/sh\necho \"$@\" >> '%1'\n"
                              "[ \"$3\" = x-scheme-handler/tg ] && echo telegram.desktop\nexit 0\n")
                   .arg(argLog)
                   .toUtf8());
    // Closing flushes the script, and Linux refuses to execute a file that is still open for
    // writing.
    file.close();
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    DesktopUrlLauncher launcher(script);
    QVERIFY(runTask(launcher.canOpen(QUrl(QStringLiteral("tg://resolve?domain=x")))));
    QVERIFY(!runTask(launcher.canOpen(QUrl(QStringLiteral("zoommtg://join")))));
    QVERIFY(runTask(launcher.canOpen(QUrl(QStringLiteral("https://t.example/x")))));  // no query for the web

    QFile log(argLog);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Two lines for three calls: the https link added none.
    QCOMPARE(QString::fromUtf8(log.readAll()),
             QStringLiteral("query default x-scheme-handler/tg\nquery default x-scheme-handler/zoommtg\n"));

    DesktopUrlLauncher missing(dir.filePath(QStringLiteral("no-such-program")));
    QVERIFY(!runTask(missing.canOpen(QUrl(QStringLiteral("tg://resolve?domain=x")))));
    // A program that cannot be started has to come back as false, not as an exception.
    QVERIFY(!runTask(missing.openExternal(QUrl(QStringLiteral("tg://resolve?domain=x")))));
  }

  // Test builds with VELLORAN_TEST_URL_LOG record the links instead of opening them.
  void urlLogRecordsInsteadOfOpening() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("opened.log"));
    // Set before instance() is called, since the variable decides which launcher is returned.
    qputenv("VELLORAN_TEST_URL_LOG", path.toUtf8());
    UrlLauncher &launcher = UrlLauncher::instance();
    QVERIFY(dynamic_cast<UrlLogLauncher *>(&launcher));
    // The logging launcher accepts any scheme here, and asking leaves no trace: the log compared
    // below holds only the two opened links.
    QVERIFY(runTask(launcher.canOpen(QUrl(QStringLiteral("zoommtg://join")))));
    QVERIFY(runTask(launcher.openExternal(QUrl(QStringLiteral("https://a.example/p?q=1 2")))));
    QVERIFY(runTask(launcher.openExternal(QUrl(QStringLiteral("mailto:help@velloran.example")))));
    qunsetenv("VELLORAN_TEST_URL_LOG");
    // The choice follows the variable on a later call as well, so it is not fixed by the first
    // use.
    QVERIFY(!dynamic_cast<UrlLogLauncher *>(&UrlLauncher::instance()));
    QFile log(path);
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Links are logged in encoded form, one per line: the space in "1 2" becomes %20, which gives
    // 1%202.
    QCOMPARE(QString::fromUtf8(log.readAll()),
             QStringLiteral("https://a.example/p?q=1%202\nmailto:help@velloran.example\n"));
  }
};

// The moc include below is needed because the Q_OBJECT class is defined in a source file, and it
// must come after the class.
QTEST_GUILESS_MAIN(TestWebPreferences)
#include "test_web_preferences.moc"
