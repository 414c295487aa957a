// The credential store against a real Secret Service: the test runs itself again inside a
// private D-Bus session with an unlocked scratch keyring (its own HOME), so it never
// touches the keyring of the machine's user.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "coro_test.h"
#include "services/backend/api_config.h"
#include "utils/preference_store.h"
#include "utils/secure_store.h"

using namespace velloran;
using namespace velloran::test;

// The slots run only in the inner process that main starts, and each ends by removing the entry it
// stored.
class TestKeychainStore : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void roundTrip() {
    KeychainSecureStore store(QStringLiteral("VelloranTest"));
    const SecureStoreResult missing = runTask(store.read("session_token"));
    // An absent entry is a successful read without a value, which keeps it apart from a read that
    // failed.
    QVERIFY2(missing.ok, qPrintable(missing.error));
    QVERIFY(!missing.value);
    QVERIFY(runTask(store.write("session_token", QString::fromUtf8("tök-1"))).ok);
    QCOMPARE(runTask(store.read("session_token")).value.value_or(""), QString::fromUtf8("tök-1"));
    QVERIFY(runTask(store.write("session_token", "tok-2")).ok);
    QCOMPARE(runTask(store.read("session_token")).value.value_or(""), QString("tok-2"));
    QVERIFY(runTask(store.remove("session_token")).ok);
    QVERIFY(!runTask(store.read("session_token")).value);
    QVERIFY(runTask(store.remove("session_token")).ok);  // nothing to delete is fine
  }

  void sessionTokenSurvivesARestart() {
    MemoryPreferenceStore prefs;
    // Declared after prefs, so it is destroyed first, while the store it refers to still exists.
    ScopedPreferenceStore scopedPrefs(prefs);
    prefs.values[ApiConfig::kLegacyTokenKey] = QString("legacy-tok");
    ApiConfig::resetCacheForTesting();
    QCOMPARE(runTask(ApiConfig().getSessionToken()).value_or(""), QString("legacy-tok"));
    // The first read must move the token out of the preferences; otherwise the next read could be
    // served from there.
    QVERIFY(!prefs.contains(ApiConfig::kLegacyTokenKey));
    ApiConfig::resetCacheForTesting();  // as after a restart: only the keychain holds it
    QCOMPARE(runTask(ApiConfig().getSessionToken()).value_or(""), QString("legacy-tok"));
    runTask(ApiConfig().clearAuth());
    // Without this reset the empty answer could come from the cache and prove nothing about the
    // keychain.
    ApiConfig::resetCacheForTesting();
    QVERIFY(!runTask(ApiConfig().getSessionToken()));
  }
};

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // The variable marks the inner run. Without it the process only prepares the session, starts
  // itself again and passes on the result.
  if (qEnvironmentVariable("VELLORAN_KEYCHAIN_SESSION") != "1") {
    if (QStandardPaths::findExecutable("dbus-run-session").isEmpty() ||
        QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty()) {
      std::printf("SKIP: dbus-run-session or gnome-keyring-daemon not installed\n");
      return 0;
    }
    // Lives until main returns, so the directory outlasts the inner run and is then deleted.
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("XDG_RUNTIME_DIR", home.path());
    env.insert("VELLORAN_KEYCHAIN_SESSION", "1");
    // dbus-run-session sets this address anew for the program it starts.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    // The shell takes the test's path as $0 and the forwarded arguments as $@. exec replaces the
    // shell, so the exit status is the test's own.
    QStringList args = {"--", "sh", "-c",
                        "printf scratch | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1; "
                        "exec \"$0\" \"$@\"",
                        QCoreApplication::applicationFilePath()};
    for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    QProcess inner;
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::ForwardedChannels);
    inner.start("dbus-run-session", args);
    if (!inner.waitForStarted(5000) || !inner.waitForFinished(60'000)) {
      inner.kill();
      inner.waitForFinished(3000);
      return 1;
    }
    // After a crash exitCode() has no useful value, so 1 is returned instead.
    return inner.exitStatus() == QProcess::NormalExit ? inner.exitCode() : 1;
  }
  TestKeychainStore test;
  return QTest::qExec(&test, argc, argv);
}

#include "test_keychain_store.moc"
