/*
 * Exercises SubscriptionService against a local HTTP back end and checks what happens to the
 * cached node list when a download succeeds, fails or reports no subscription. initTestCase starts
 * the back end, points the origin provider at it, swaps in memory stores and stores a demo token,
 * and only then can a service fetch. Each test first does a forced fetch to fill the cache, then
 * adds a fault, clears the user data cache and fetches again. The cache folder and the stores are
 * shared by the tests, while UserDataService is rebuilt for each one.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "coro_test.h"
#include "services/backend/api_bindings.h"
#include "services/backend/api_config.h"
#include "services/backend/panel_api.h"
#include "services/backend/user_data_service.h"
#include "services/connection/subscription_service.h"
#include "test_backend.h"
#include "utils/preference_store.h"
#include "utils/secure_store.h"

using namespace velloran;
using velloran::test::runTask;

namespace {

// Hands out the address put in origin, and its refresh does nothing, so requests keep going to the
// test back end even after a failure asks for another domain.
class FixedOrigin final : public ActiveOriginProvider {
 public:
  QString origin;
  QCoro::Task<QString> getActiveDomain() override { co_return QString(origin); }
  QCoro::Task<void> refreshActiveDomain(bool) override { co_return; }
};

const char kSummaryPath[] = "/api/app/v1/account/subscription";
const char kContentPath[] = "/api/app/v1/account/subscription/content";

}  // namespace

// The node list over HTTP from the test back end: the cache written from a real download,
// kept through a back end that fails, cleared by one that says there is no subscription.
class TestSubscriptionBackend : public QObject {
  Q_OBJECT

  test::TestBackend backend_;
  FixedOrigin origin_;
  QTemporaryDir dir_;
  MemoryPreferenceStore prefs_;
  MemorySecureStore secrets_;
  // Declared after the stores they refer to, so they are destroyed before them.
  std::unique_ptr<ScopedPreferenceStore> scopedPrefs_;
  std::unique_ptr<ScopedSecureStore> scopedSecrets_;
  std::unique_ptr<UserDataService> userData_;

  QString cachePath() const { return dir_.filePath("subscription.txt"); }
  // Passes a raw pointer to userData_, so the service may be made only after init() and must not
  // outlive the test that made it.
  SubscriptionService service() { return SubscriptionService({std::nullopt, userData_.get()}); }
  QStringList names(const QList<ServerNode> &nodes) {
    QStringList out;
    for (const auto &n : nodes) out << n.name();
    return out;
  }

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY2(backend_.start(), qPrintable(backend_.error()));
    origin_.origin = backend_.origin();
    ActiveOriginProvider::setInstance(&origin_);
    scopedPrefs_ = std::make_unique<ScopedPreferenceStore>(prefs_);
    scopedSecrets_ = std::make_unique<ScopedSecureStore>(secrets_);
    // The token has to be in the memory store before the first request, and the reset below drops
    // what ApiConfig may have cached before the stores were swapped.
    secrets_.items[QString::fromLatin1(ApiConfig::kSecureItemKey)] = test::TestBackend::demoToken();
    ApiConfig::resetCacheForTesting();
    SubscriptionService::setCacheFilePath(cachePath());
  }
  void cleanupTestCase() {
    ActiveOriginProvider::setInstance(nullptr);
    SubscriptionService::setCacheFilePath({});
    // The static hooks and paths outlive this object, so they are emptied before its members go
    // away.
    SessionHooks::setNodeCacheClear({});
  }
  void init() {
    backend_.reset();
    userData_ = std::make_unique<UserDataService>(std::make_shared<PanelApi>());
  }

  void downloadFailureKeepsTheCache_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("status");
    // Status 0 marks the rows where the connection is dropped and there is no HTTP status to send.
    QTest::newRow("summary 503") << kSummaryPath << "respond" << 503;
    QTest::newRow("summary dropped") << kSummaryPath << "drop" << 0;
    QTest::newRow("content 500") << kContentPath << "respond" << 500;
    QTest::newRow("content dropped") << kContentPath << "drop" << 0;
  }
  void downloadFailureKeepsTheCache() {
    QFETCH(QString, path);
    QFETCH(QString, mode);
    QFETCH(int, status);
    SubscriptionService s = service();
    // Forced, so the list comes from a real download and not from a cache file left by the
    // previous row.
    const QStringList fixture = names(runTask(s.fetchNodes(true)));
    QCOMPARE(fixture.size(), 2);
    QCOMPARE(fixture.first(), QStringLiteral("🇭🇰 Hong Kong 01"));
    QVERIFY(QFile::exists(cachePath()));
    // A marker value: it shows that a failed download leaves the pinned node alone as well as the
    // list.
    prefs_.setString("pinned_node_endpoint_v1", "abc");

    Json fault{{"path", path.toStdString()}, {"mode", mode.toStdString()}};
    if (status) fault["status"] = status;
    backend_.addFault(fault);
    // Without this the summary fetched a moment ago could answer, and the fault on the summary
    // path would not be reached.
    userData_->clearCache();
    // A start without a working back end: the cached list, unforced and forced.
    QCOMPARE(names(runTask(s.fetchNodes())), fixture);
    QCOMPARE(names(runTask(s.fetchNodes(true))), fixture);
    QVERIFY(QFile::exists(cachePath()));
    QVERIFY(prefs_.contains("nodes_last_update"));
    QVERIFY(prefs_.contains("pinned_node_endpoint_v1"));
  }

  void noSubscriptionClearsTheCache() {
    SubscriptionService s = service();
    QCOMPARE(runTask(s.fetchNodes(true)).size(), 2);
    // A successful answer with a null subscription is a definite statement, unlike a 503 or a
    // dropped connection, so here the cache must go.
    backend_.addFault({{"path", kSummaryPath},
                       {"mode", "respond"},
                       {"status", 200},
                       {"body", R"({"data":{"subscription":null}})"}});
    userData_->clearCache();
    // Even an unforced fetch must return nothing, although a cache file with two nodes existed
    // just before it.
    QVERIFY(runTask(s.fetchNodes()).isEmpty());
    QVERIFY(!QFile::exists(cachePath()));
    QVERIFY(!prefs_.contains("nodes_last_update"));
  }
};

QTEST_GUILESS_MAIN(TestSubscriptionBackend)
#include "test_subscription_backend.moc"
