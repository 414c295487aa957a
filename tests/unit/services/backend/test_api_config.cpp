/*
 * Checks how the session token, older stored credentials, the device id, the client version header
 * and the user agent are produced and kept, with in-memory stores in place of the real ones.
 * init() installs fresh stores and resets the caches that ApiConfig and DeviceId hold outside
 * their instances, so a row starts like a newly launched app. The tests write straight into the
 * store maps, run a coroutine to its end with runTask, then compare both the answer and what the
 * maps hold afterwards. Two session hooks count cache clears, and a message handler collects log
 * lines so that tests can look for leaked tokens.
 */
#include <QtTest>

#include "coro_test.h"
#include "services/backend/api_bindings.h"
#include "services/backend/api_config.h"
#include "services/backend/client_version.h"
#include "services/backend/device_id.h"
#include "services/backend/user_agent_utils.h"
#include "utils/preference_store.h"
#include "utils/secure_store.h"
#include "velloran_build_settings.h"

using namespace velloran;
using namespace velloran::test;

namespace {

// A Qt message handler is a plain function pointer and cannot capture the fixture, so the
// collected lines live in a global that init() empties.
QStringList g_log;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &text) { g_log << text; }

const QString kItem = QString::fromLatin1(ApiConfig::kSecureItemKey);
const QString kLegacy = QString::fromLatin1(ApiConfig::kLegacyTokenKey);

}  // namespace

class TestApiConfig : public QObject {
  Q_OBJECT

  MemoryPreferenceStore prefs;
  // Both stores are declared ahead of the scoped objects that refer to them, so they are destroyed
  // after them.
  MemorySecureStore secure;
  std::unique_ptr<ScopedPreferenceStore> scopedPrefs;
  std::unique_ptr<ScopedSecureStore> scopedSecure;
  QtMessageHandler previousHandler = nullptr;
  int userDataClears = 0;
  int nodeClears = 0;

 private Q_SLOTS:
  void init() {
    // Qt Test runs all functions and rows on one fixture object, so state must be put back by
    // hand. Assigning a new store drops values, failure switches and call counts together.
    prefs = MemoryPreferenceStore();
    secure = MemorySecureStore();
    scopedPrefs = std::make_unique<ScopedPreferenceStore>(prefs);
    scopedSecure = std::make_unique<ScopedSecureStore>(secure);
    ApiConfig::resetCacheForTesting();
    DeviceId::resetCacheForTesting();
    userDataClears = nodeClears = 0;
    // The hooks are global and these lambdas capture this fixture, which is why cleanup() replaces
    // them with empty ones.
    SessionHooks::setUserDataCacheClear([this] { ++userDataClears; });
    SessionHooks::setNodeCacheClear([this]() -> QCoro::Task<void> {
      ++nodeClears;
      co_return;
    });
    g_log.clear();
    previousHandler = qInstallMessageHandler(captureLog);
  }
  void cleanup() {
    // Qt Test calls cleanup() after a failed row as well, so neither the handler nor the hooks
    // leak into the next test.
    qInstallMessageHandler(previousHandler);
    SessionHooks::setUserDataCacheClear({});
    SessionHooks::setNodeCacheClear({});
    scopedSecure.reset();
    scopedPrefs.reset();
  }

  void legacyTokenMigration_data() {
    QTest::addColumn<QString>("item");     // "<none>": no credential-store item
    QTest::addColumn<QString>("legacy");   // "<none>": no preference
    QTest::addColumn<bool>("writeFails");
    QTest::addColumn<QString>("token");    // what getSessionToken gives, "<absent>"
    QTest::addColumn<QString>("itemAfter");
    QTest::addColumn<bool>("legacyKept");
    QTest::newRow("moved once") << "<none>" << "old-tok" << false << "old-tok" << "old-tok" << false;
    QTest::newRow("store wins, legacy left alone") << "new-tok" << "old-tok" << false << "new-tok" << "new-tok" << true;
    // When the credential store refuses the write, the caller still gets the old token and the
    // preference stays, so a later run can try the move again.
    QTest::newRow("failed move keeps the preference") << "<none>" << "old-tok" << true << "old-tok" << "<none>" << true;
    QTest::newRow("nothing anywhere") << "<none>" << "<none>" << false << "<absent>" << "<none>" << false;
    // An empty item counts as present: the lookup stops there and does not fall back to "old-tok".
    QTest::newRow("empty item is a token of its own") << "" << "old-tok" << false << "" << "" << true;
  }
  void legacyTokenMigration() {
    QFETCH(QString, item);
    QFETCH(QString, legacy);
    QFETCH(bool, writeFails);
    QFETCH(QString, token);
    QFETCH(QString, itemAfter);
    QFETCH(bool, legacyKept);
    if (item != "<none>") secure.items[kItem] = item;
    if (legacy != "<none>") prefs.values[kLegacy] = legacy;
    secure.failWrites = writeFails;
    ApiConfig config;
    QCOMPARE(runTask(config.getSessionToken()).value_or("<absent>"), token);
    // The count() test comes first because indexing a missing key would insert an empty item and
    // change what is being checked.
    QCOMPARE(secure.items.count(kItem) ? secure.items[kItem] : QString("<none>"), itemAfter);
    QCOMPARE(prefs.contains(kLegacy), legacyKept);
    // Read once, then served from memory.
    const int reads = secure.calls["read"];
    runTask(config.getSessionToken());
    // Absent and empty answers are left out of the read count check. The failed move row is in it:
    // its token is served from memory although it could not be stored.
    if (token != "<absent>" && !token.isEmpty()) QCOMPARE(secure.calls["read"], reads);
    for (const QString &line : std::as_const(g_log)) QVERIFY2(!line.contains("old-tok"), qPrintable(line));
  }

  void readFailureGivesAbsentAndIsLogged() {
    secure.failReads = true;
    secure.items[kItem] = "secret-tok";
    ApiConfig config;
    // A failing read gives an empty optional instead of an exception, and it must leave one log
    // line, no more.
    QVERIFY(!runTask(config.getSessionToken()));
    QCOMPARE(g_log.size(), 1);
    QVERIFY(g_log[0].startsWith("[ApiConfig] Failed to read session token: "));
    secure.failReads = false;  // nothing was kept: the next call reads again
    QCOMPARE(runTask(config.getSessionToken()).value_or(""), QString("secret-tok"));
  }

  void setSessionToken() {
    // An old preference is planted to show that storing a new token removes it too, so it cannot
    // be migrated over the new one later.
    prefs.values[kLegacy] = "old";
    ApiConfig config;
    runTask(config.setSessionToken("fresh-tok"));
    QCOMPARE(secure.items[kItem], QString("fresh-tok"));
    QVERIFY(!prefs.contains(kLegacy));
    QCOMPARE(runTask(config.getSessionToken()).value_or(""), QString("fresh-tok"));
    QCOMPARE(userDataClears, 1);
    QCOMPARE(nodeClears, 1);

    runTask(config.setSessionToken(""));  // empty deletes the item
    QVERIFY(!secure.items.count(kItem));
    // Memory now holds "" and not "nothing", so the answer is a present, empty token; the
    // "<absent>" default would expose the difference.
    QCOMPARE(runTask(config.getSessionToken()).value_or("<absent>"), QString(""));

    // A failing store is logged without the token, and memory still holds it for the run.
    secure.failWrites = true;
    runTask(config.setSessionToken("secret-tok"));
    // A second ApiConfig instance sees the token, so the cache is shared between instances. The
    // store cannot be the source, because the write failed.
    QCOMPARE(runTask(ApiConfig().getSessionToken()).value_or(""), QString("secret-tok"));
    QVERIFY(g_log.join('\n').contains("[ApiConfig] Failed to persist session token: credential store unavailable"));
    for (const QString &line : std::as_const(g_log)) QVERIFY(!line.contains("secret-tok"));
  }

  void nodeCacheClearFailureIsOnlyLogged() {
    // The unreachable co_return makes this lambda a coroutine. Without it the exception would
    // leave the call itself instead of surfacing when the task is awaited.
    SessionHooks::setNodeCacheClear([]() -> QCoro::Task<void> {
      throw std::runtime_error("disk full");
      co_return;
    });
    ApiConfig config;
    runTask(config.setSessionToken("t"));
    QVERIFY(g_log.contains("[ApiConfig] Failed to clear node cache: disk full"));
  }

  void clearAuth() {
    secure.items[kItem] = "tok";
    prefs.values[kLegacy] = "a";
    prefs.values["api_token"] = "b";
    prefs.values["api_auth_data"] = "c";
    prefs.values["velloran_device_id"] = QString(32, 'a');
    ApiConfig config;
    // Reading first loads the token into memory, so the absent answer after clearAuth() proves
    // that the cache was emptied along with the store.
    QCOMPARE(runTask(config.getSessionToken()).value_or(""), QString("tok"));
    runTask(config.clearAuth());
    QVERIFY(!secure.items.count(kItem));
    // Four preferences were planted and three of them are credentials, which leaves one.
    QCOMPARE(prefs.values.size(), size_t(1));  // only the device id stays
    QVERIFY(!runTask(config.getSessionToken()));
    QCOMPARE(userDataClears, 1);
    QCOMPARE(nodeClears, 1);
  }

  void refreshSessionCache() {
    secure.items[kItem] = "one";
    ApiConfig config;
    QCOMPARE(runTask(config.getSessionToken()).value_or(""), QString("one"));
    secure.items[kItem] = "two";  // changed behind our back
    // The stale "one" is expected here: a store change from outside stays unseen until
    // refreshSessionCache() runs.
    QCOMPARE(runTask(config.getSessionToken()).value_or(""), QString("one"));
    runTask(config.refreshSessionCache());
    QCOMPARE(runTask(config.getSessionToken()).value_or(""), QString("two"));
  }

  void legacyAuth() {
    ApiConfig config;
    QVERIFY(!runTask(config.hasLegacyAuth()));
    prefs.values["api_auth_data"] = qint64(1);  // any type counts
    QVERIFY(runTask(config.hasLegacyAuth()));
    prefs.values["api_token"] = "x";
    prefs.values[kLegacy] = "kept";
    runTask(config.dropLegacyAuth());
    QVERIFY(!runTask(config.hasLegacyAuth()));
    // The legacy token preference is not part of what dropLegacyAuth() removes, since
    // getSessionToken() may still have to migrate it.
    QVERIFY(prefs.contains(kLegacy));
  }

  void baseUrl_data() {
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bare") << "https://api.example" << "https://api.example/api/app/v1";
    QTest::newRow("one slash") << "https://api.example/" << "https://api.example/api/app/v1";
    QTest::newRow("two slashes: one removed") << "https://api.example//" << "https://api.example//api/app/v1";
  }
  void baseUrl() {
    QFETCH(QString, origin);
    QFETCH(QString, expected);
    QCOMPARE(ApiConfig::composeApiBaseUrl(origin), expected);
  }

  void defaultOriginIsTheBuiltInPrimary() {
    ApiConfig config;
    // This fixture installs no origin provider, so getBaseUrl() has to fall back to the origin
    // from the build settings.
    QCOMPARE(runTask(config.getBaseUrl()), ApiConfig::composeApiBaseUrl(QString::fromUtf8(build::kPrimaryApiOrigin)));
  }

  void deviceId_data() {
    QTest::addColumn<QVariant>("stored");  // invalid QVariant: nothing stored
    QTest::addColumn<bool>("kept");
    // The accepted form is 32 lower-case hex digits; the rows after this one break case, length or
    // type in turn.
    QTest::newRow("valid kept") << QVariant("0123456789abcdef0123456789abcdef") << true;
    QTest::newRow("upper case replaced") << QVariant("0123456789ABCDEF0123456789ABCDEF") << false;
    QTest::newRow("too short replaced") << QVariant("0123456789abcdef") << false;
    QTest::newRow("not text replaced") << QVariant(qint64(5)) << false;
    QTest::newRow("missing generated") << QVariant() << false;
  }
  void deviceId() {
    QFETCH(QVariant, stored);
    QFETCH(bool, kept);
    const QString key = QString::fromLatin1(DeviceId::kPreferenceKey);
    // An invalid QVariant takes neither branch and leaves the key unset, while the number is
    // stored as an integer to plant a value of the wrong type.
    if (stored.typeId() == QMetaType::QString) prefs.values[key] = stored.toString();
    else if (stored.isValid()) prefs.values[key] = stored.toLongLong();
    const auto id = DeviceId::get();
    QVERIFY(id);
    QVERIFY(DeviceId::isValid(*id));
    if (kept) QCOMPARE(*id, stored.toString());
    // A replacement id must be written back, or the next launch would generate yet another one.
    QCOMPARE(prefs.getString(key).value_or(""), *id);
    prefs.values.clear();
    QCOMPARE(DeviceId::get(), id);  // held in memory for the run
  }

  void deviceIdStoreFailure() {
    prefs.failWrites = true;
    // An id that cannot be saved is not handed out, and the failure is not remembered: the next
    // call succeeds once writes work.
    QVERIFY(!DeviceId::get());
    prefs.failWrites = false;
    QVERIFY(DeviceId::get());
    QVERIFY(DeviceId::generate() != DeviceId::generate());
  }

  void clientVersion_data() {
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("expected");  // "<absent>"
    QTest::newRow("plain") << "macos" << "1.4.2" << "macos/1.4.2";
    QTest::newRow("trimmed, build suffix") << "macos" << " 1.4.2+17 " << "macos/1.4.2+17";
    QTest::newRow("platform lower-cased") << "MacOS" << "2.0" << "macos/2.0";
    QTest::newRow("inner space") << "macos" << "1.4 beta" << "<absent>";
    // The limit of 32 covers the version alone. With the "macos/" prefix the accepted value is 38
    // characters long.
    QTest::newRow("32 characters") << "macos" << QString(32, '1') << "macos/" + QString(32, '1');
    QTest::newRow("33 characters") << "macos" << QString(33, '1') << "<absent>";
    QTest::newRow("empty") << "macos" << "" << "<absent>";
    QTest::newRow("unknown platform") << "freebsd" << "1.0" << "<absent>";
  }
  void clientVersion() {
    QFETCH(QString, platform);
    QFETCH(QString, version);
    QFETCH(QString, expected);
    QCOMPARE(ClientVersion::compose(platform, version).value_or("<absent>"), expected);
  }

  void thisClientIsMacos() {
    QCOMPARE(ClientVersion::headerValue().value_or(""), "macos/" + QString::fromUtf8(build::kAppVersion));
    QCOMPARE(UserAgentUtils::userAgent(),
             QString("Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 Safari/537.36"));
    // An unknown platform name gets the Linux user agent instead of an empty one.
    QCOMPARE(UserAgentUtils::userAgentFor("plan9"), QString("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Safari/537.36"));
  }
};

QTEST_GUILESS_MAIN(TestApiConfig)
#include "test_api_config.moc"
