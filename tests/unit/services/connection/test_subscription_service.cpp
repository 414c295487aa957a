/*
 * Drives SubscriptionService against in-memory fakes, with a real cache file in a temporary
 * directory. A test sets the back end's two answers, one for the account summary and one for the
 * node list, runs a fetch or an access check, then looks at the returned nodes, the cache file,
 * the preferences and the number of requests per route. The fakes are installed once for the class
 * and refilled by init() before each test. Some service state is process-wide, so init() also
 * clears the cached nodes. Time comes from a manual clock, which lets the 60-second and 30-minute
 * limits be tested to their edges.
 */
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

#include "api_fakes.h"
#include "coro_test.h"
#include "services/backend/api_bindings.h"
#include "services/backend/api_config.h"
#include "services/backend/panel_api.h"
#include "services/backend/user_data_service.h"
#include "services/connection/connection_planners.h"
#include "services/connection/subscription_service.h"
#include "task_outcome.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/preference_store.h"
#include "utils/secure_store.h"

using namespace velloran;
using velloran::test::runTask;
using velloran::test::startTask;

namespace {

// Route keys must equal the text PathTransport::send() builds: method, one space, then the path
// without the /api/app/v1 prefix. A key that differs in any character gets the 404 answer instead.
const QString kSummaryRoute = QStringLiteral("GET /account/subscription");
const QString kContentRoute = QStringLiteral("GET /account/subscription/content");

// One node per line. The text after '#' is the node name the tests compare, so this body yields
// Alpha and Beta.
const QByteArray kTwoNodes =
    "trojan://secret-a@127.0.0.1:1443?sni=a.velloran.test#Alpha\n"
    "trojan://secret-b@127.0.0.1:1444?sni=b.velloran.test#Beta\n";
const QByteArray kOneNode = "trojan://secret-c@127.0.0.1:1445?sni=c.velloran.test#Gamma\n";

// A back-end summary answer in the wire's own keys.
QByteArray summary(qint64 planId, qint64 used, qint64 total, qint64 expiry, const char *url = "http://127.0.0.1/sub/x") {
  // The URL is filled in last on purpose: each arg() call replaces the lowest-numbered marker
  // left, so a percent escape in the URL could be mistaken for a marker if it went in earlier.
  return QStringLiteral(R"({"data":{"subscription":{"upload_bytes":%1,"download_bytes":0,"total_bytes":%2,)"
                        R"("expiry_at":%3,"plan_id":%4,"download_endpoint":"%5"}}})")
      .arg(used)
      .arg(total)
      .arg(expiry)
      .arg(planId)
      .arg(QString::fromLatin1(url))
      .toUtf8();
}

// Plan 2 with 10 of 1000 bytes used. An expiry of 0 means the plan has no end, so this answer
// grants access without looking at the nodes.
const QByteArray kActive = summary(2, 10, 1000, 0);
const QByteArray kFreeTier = summary(0, 10, 1000, 0);   // no plan, traffic left
// Used equals the total and there is no plan, so access is denied before a node download could
// matter.
const QByteArray kExhausted = summary(0, 1000, 1000, 0);

// Answers by API path. An answer can wait for a gate, so tests can hold a download open.
class PathTransport final : public HttpTransport {
 public:
  // The field order matters, because set(), failTransport() and the 404 fallback fill this struct
  // by position. A null gate means the answer is given at once.
  struct Answer {
    int status = 200;
    QByteArray body;
    bool transportFailure = false;
    std::shared_ptr<Completion<bool>> gate;
  };

  // The request is counted before any wait, so a test can see that a held download has started.
  // The answer is copied out of the map first: changing the route during the wait does not alter a
  // request already in flight, and the copy keeps the gate alive.
  QCoro::Task<HttpResponse> send(HttpRequest request) override {
    // For example /api/app/v1/account/subscription becomes /account/subscription. The cut is by
    // length alone, so the URL must start with that prefix. A query string is not part of the key.
    QString path = request.url.path().mid(QStringLiteral("/api/app/v1").size());
    const QString key = QString::fromLatin1(request.method) + u' ' + path;
    ++counts[key];
    const Answer answer = routes.value(key, Answer{404, R"({"error":{"message":"no route","code":"test.no_route"}})", false, nullptr});
    if (answer.gate) co_await *answer.gate;
    // A transport failure reaches the caller as an exception and not as a response, so the status
    // 0 stored by failTransport() is never sent.
    if (answer.transportFailure) throw TransportError(TransportError::Kind::Socket, "connection refused");
    co_return HttpResponse{answer.status, {}, answer.body};
  }

  void set(const QString &route, QByteArray body, int status = 200) { routes[route] = {status, std::move(body), false, nullptr}; }
  void failTransport(const QString &route) { routes[route] = {0, {}, true, nullptr}; }
  // Adds a gate to the route and leaves its body and status alone, so call it after set(), which
  // would drop the gate again. The caller must complete the returned gate to let the request
  // finish.
  std::shared_ptr<Completion<bool>> hold(const QString &route) {
    auto gate = std::make_shared<Completion<bool>>();
    routes[route].gate = gate;
    return gate;
  }

  QMap<QString, Answer> routes;
  QMap<QString, int> counts;
};

QStringList names(const QList<ServerNode> &nodes) {
  QStringList out;
  for (const auto &n : nodes) out << n.name();
  return out;
}

}  // namespace

// Qt Test runs all slots on one instance, so these members live across tests. The fakes are
// declared before the scoped guards built on them and are therefore destroyed after them.
class TestSubscriptionService : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  ManualClock clock_;
  SystemClock realClock_;  // the user-data cache's 5xx retry waits in real time
  MemoryPreferenceStore prefs_;
  MemorySecureStore secrets_;
  PathTransport transport_;
  test::FakeOriginProvider origins_{{"https://api.velloran.test"}};
  std::unique_ptr<ScopedClock> scopedClock_;
  std::unique_ptr<ScopedPreferenceStore> scopedPrefs_;
  std::unique_ptr<ScopedSecureStore> scopedSecrets_;
  std::unique_ptr<test::ScopedTransport> scopedTransport_;
  std::unique_ptr<test::ScopedOrigin> scopedOrigin_;
  std::unique_ptr<UserDataService> userData_;

  QString cachePath() const { return dir_.filePath("subscription.txt"); }
  // A missing file and an empty one both read as empty here, so tests that need the file to be
  // gone ask QFile::exists().
  QByteArray cacheText() const {
    QFile f(cachePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Writes the file and its timestamp together, as the staleness check needs both. A failing
  // QVERIFY leaves only this helper: the calling test is marked failed but carries on.
  void writeCache(const QByteArray &text, qint64 writtenAtMs) {
    QFile f(cachePath());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    prefs_.setInt("nodes_last_update", writtenAtMs);
  }
  // The node-related preferences a clear removes, plus one it must keep.
  void fillNodePreferences() {
    prefs_.setString("last_node_name", "Alpha");
    prefs_.setString("pinned_node_endpoint_v1", "abc123");
    prefs_.setString("node_latency_cache_v1", "{}");
    prefs_.setBool("tun_mode_enabled", true);
  }
  // Can hold only after fillNodePreferences(), since it also demands that tun_mode_enabled is
  // still there. That catches a clear that wipes the whole store.
  bool nodeStateCleared() const {
    return !QFile::exists(cachePath()) && !prefs_.contains("nodes_last_update") && !prefs_.contains("last_node_name") &&
           !prefs_.contains("pinned_node_endpoint_v1") && !prefs_.contains("node_latency_cache_v1") &&
           prefs_.contains("tun_mode_enabled");
  }
  bool nodeStateKept() const {
    return QFile::exists(cachePath()) && prefs_.contains("nodes_last_update") && prefs_.contains("last_node_name") &&
           prefs_.contains("pinned_node_endpoint_v1") && prefs_.contains("node_latency_cache_v1");
  }
  // The service gets a plain pointer to userData_, which init() replaces, so it must not be used
  // beyond the test that made it. Services made in one test share the same user data.
  SubscriptionService service() { return SubscriptionService({std::nullopt, userData_.get()}); }

 private Q_SLOTS:
  // The guards stay in place for the whole class, while init() resets the content of the fakes
  // they point to. The directory is checked first because the cache path lies inside it.
  void initTestCase() {
    QVERIFY(dir_.isValid());
    scopedClock_ = std::make_unique<ScopedClock>(clock_);
    scopedPrefs_ = std::make_unique<ScopedPreferenceStore>(prefs_);
    scopedSecrets_ = std::make_unique<ScopedSecureStore>(secrets_);
    scopedTransport_ = std::make_unique<test::ScopedTransport>(&transport_);
    scopedOrigin_ = std::make_unique<test::ScopedOrigin>(&origins_);
    SubscriptionService::setCacheFilePath(cachePath());
  }
  // The cache path and the hook are static, so they would otherwise outlive this object and its
  // temporary directory.
  void cleanupTestCase() {
    SubscriptionService::setCacheFilePath({});
    SessionHooks::setNodeCacheClear({});
  }

  // The order matters: the fakes are reset before a new UserDataService is built, so it starts
  // without an earlier test's summary. Clearing the nodes then resets the free-line state, and the
  // last line empties the preferences again so that each test starts with none. The defaults are
  // an active plan and two nodes; tests override just what they need.
  void init() {
    clock_.setNow(1'700'000'000'000);
    prefs_.values.clear();
    prefs_.failWrites = false;
    secrets_.items = {{QString::fromLatin1(ApiConfig::kSecureItemKey), "token-1"}};
    ApiConfig::resetCacheForTesting();
    transport_.routes.clear();
    transport_.counts.clear();
    transport_.set(kSummaryRoute, kActive);
    transport_.set(kContentRoute, kTwoNodes);
    QFile::remove(cachePath());
    userData_ = std::make_unique<UserDataService>(std::make_shared<PanelApi>(), &realClock_);
    runTask(SubscriptionService::clearCachedNodes());  // the free-line state is process-wide
    prefs_.values.clear();
  }

  // The three outcomes are plan (access at once), checkNodes (access depends on a download) and
  // denied. The summaries use the service's internal keys, not the wire keys that summary()
  // writes.
  void accessDecision_data() {
    QTest::addColumn<QString>("summary");
    QTest::addColumn<int>("gate");
    // In seconds, and equal to the milliseconds init() sets on the clock. Qt Test calls this data
    // function before init(), so the time is written out and not read from clock_.
    const qint64 now = 1'700'000'000;
    auto row = [](const char *name, const QString &json, ConnectGate gate) {
      QTest::newRow(name) << json << int(gate);
    };
    row("active plan", R"({"plan_id":1,"u":1,"d":2,"transfer_enable":100,"expired_at":0})", ConnectGate::plan);
    row("plan, expiry ahead", QString(R"({"plan_id":1,"u":0,"d":0,"transfer_enable":1,"expired_at":%1})").arg(now + 1),
        ConnectGate::plan);
    row("no plan, traffic left", R"({"plan_id":0,"u":1,"d":2,"transfer_enable":100,"expired_at":0})",
        ConnectGate::checkNodes);
    // An expiry equal to the current second already counts as past, while one second later, as in
    // the row for an expiry ahead, still counts as active. With traffic left, an expired plan is
    // treated like no plan.
    row("expired, traffic left", QString(R"({"plan_id":3,"u":0,"d":0,"transfer_enable":100,"expired_at":%1})").arg(now),
        ConnectGate::checkNodes);
    row("expired, no traffic", QString(R"({"plan_id":3,"u":50,"d":50,"transfer_enable":100,"expired_at":%1})").arg(now - 5),
        ConnectGate::denied);
    // 60 + 40 reaches the allowance of 100, so even a plan without an end is denied: the traffic
    // test outranks the plan.
    row("used equals allowance", R"({"plan_id":1,"u":60,"d":40,"transfer_enable":100,"expired_at":0})",
        ConnectGate::denied);
    // Padded text, decimals, a boolean and exponent notation must all be read as numbers. If "1e2"
    // were read as 1 and not 100, the 12.6 in u would exceed it and the row would be denied. The
    // null expiry counts as no end.
    row("numbers as text", R"({"plan_id":" 1 ","u":"12.6","d":true,"transfer_enable":"1e2","expired_at":null})",
        ConnectGate::plan);
    // A value that is no number counts as no allowance, so the doubtful case ends in denial.
    row("unreadable allowance", R"({"plan_id":1,"u":0,"d":0,"transfer_enable":[100],"expired_at":0})",
        ConnectGate::denied);
    row("empty summary", "{}", ConnectGate::denied);
  }
  void accessDecision() {
    QFETCH(QString, summary);
    QFETCH(int, gate);
    // Dereferenced without a check, so every row must hold valid JSON.
    const Json value = *parseJson(summary);
    QCOMPARE(int(SubscriptionService::connectGate(value)), gate);
    // Only the plan outcome counts as active. checkNodes gives false here, because this function
    // sees the summary alone and cannot download.
    QCOMPARE(SubscriptionService::isActiveSubscription(value), gate == int(ConnectGate::plan));
  }

  // The key joins plan, expiry, allowance and URL with '|', and a change in any of them leads to a
  // new node check. Numbers are rounded, so "7.5" becomes 8; missing or null fields become 0 or
  // empty text and the key keeps its four parts.
  void freeLineKey() {
    const Json summary = {{"plan_id", "7.5"}, {"expired_at", 12}, {"transfer_enable", 3}, {"subscribe_url", "http://x/s"}};
    QCOMPARE(SubscriptionService::_freeLineKey(summary), QStringLiteral("8|12|3|http://x/s"));
    const Json empty = *parseJson(std::string_view(R"({"plan_id":0,"subscribe_url":null})"));
    QCOMPARE(SubscriptionService::_freeLineKey(empty), QStringLiteral("0|0|0|"));
  }

  // Without a plan, access depends on whether the subscription yields a node, checked once per
  // summary for 60 s, with concurrent callers sharing one download.
  void freeLineCheckedOncePerMinute() {
    transport_.set(kSummaryRoute, kFreeTier);
    auto gate = transport_.hold(kContentRoute);
    SubscriptionService a = service();
    SubscriptionService b = service();
    auto first = startTask(a.hasActiveSubscription(true));
    auto second = startTask(b.hasActiveSubscription(true));
    // Both forced calls ask for their own summary, hence 2, but they meet at a single download.
    // Waiting for both counts makes sure the second caller has arrived before the gate opens.
    QVERIFY(test::spinUntil([&] { return transport_.counts[kContentRoute] == 1 && transport_.counts[kSummaryRoute] == 2; }));
    // The second caller must wait for the shared download too, and not answer early with a guess.
    QVERIFY(!first->done && !second->done);
    gate->complete(true);
    QVERIFY(test::spinUntil([&] { return first->done && second->done; }));
    QCOMPARE(*first->value, true);
    QCOMPARE(*second->value, true);
    QCOMPARE(transport_.counts[kContentRoute], 1);

    // Takes the used gate off the route so that later downloads are answered directly.
    transport_.routes[kContentRoute].gate.reset();
    // At 59,999 ms the remembered answer still holds and no download is made.
    clock_.advance(59'999);
    QVERIFY(runTask(a.hasActiveSubscription(true)));
    QCOMPARE(transport_.counts[kContentRoute], 1);
    // Another summary is another key.
    transport_.set(kSummaryRoute, summary(0, 10, 2000, 0));
    QVERIFY(runTask(a.hasActiveSubscription(true)));
    QCOMPARE(transport_.counts[kContentRoute], 2);

    transport_.set(kSummaryRoute, kFreeTier);
    transport_.set(kContentRoute, "STATUS=no nodes left\n");
    // This makes it 60,000 ms since the first check, so the free-tier summary is checked anew. The
    // new body has no node line, which turns the answer into no.
    clock_.advance(1);
    QVERIFY(!runTask(a.hasActiveSubscription(true)));
    QCOMPARE(transport_.counts[kContentRoute], 3);
    // The check never touches the cache file.
    QVERIFY(!QFile::exists(cachePath()));
  }

  // A free-line download that fails records nothing: the next call checks again.
  void freeLineFailureIsNotRemembered() {
    transport_.set(kSummaryRoute, kFreeTier);
    transport_.failTransport(kContentRoute);
    SubscriptionService s = service();
    // checkAccess() tells a failed check apart from a denial, while hasActiveSubscription() below
    // folds both into false.
    QCOMPARE(runTask(s.checkAccess(true)), SubscriptionAccess::unknown);
    // The count is compared for growth and not for an exact value, so the test does not depend on
    // how many tries one call makes.
    const int afterFirst = transport_.counts[kContentRoute];
    QVERIFY(!runTask(s.hasActiveSubscription(true)));
    QVERIFY(transport_.counts[kContentRoute] > afterFirst);
    transport_.set(kContentRoute, kOneNode);
    QVERIFY(runTask(s.hasActiveSubscription(true)));
  }

  void cacheWrittenPrivately() {
    SubscriptionService s = service();
    QCOMPARE(names(runTask(s.fetchNodes())), (QStringList{"Alpha", "Beta"}));
    QCOMPARE(cacheText(), kTwoNodes);
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(cachePath()).constData(), &info), 0);
    // The mask drops the file-type bits. Only the owner may read or write the file, because its
    // lines hold the node passwords.
    QCOMPARE(info.st_mode & 0777, 0600u);
    QCOMPARE(s.lastUpdatedAt(), std::optional<qint64>(clock_.nowMs()));
    // No temporary file may stay behind next to the cache.
    QVERIFY(!QFile::exists(cachePath() + ".tmp"));

    // Unforced with a cache that yields nodes: no download.
    transport_.set(kContentRoute, kOneNode);
    QCOMPARE(names(runTask(s.fetchNodes())), (QStringList{"Alpha", "Beta"}));
    QCOMPARE(transport_.counts[kContentRoute], 1);
    // Forced: downloads and replaces the cache.
    clock_.advance(5000);
    QCOMPARE(names(runTask(s.fetchNodes(true))), (QStringList{"Gamma"}));
    QCOMPARE(cacheText(), kOneNode);
    QCOMPARE(s.lastUpdatedAt(), std::optional<qint64>(clock_.nowMs()));
  }

  // The largest accepted value is itself valid and one millisecond more is rejected. An unreadable
  // time gives no value instead of a wrong date.
  void lastUpdatedAtReadsOnlyDates_data() {
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<bool>("readable");
    QTest::newRow("a time") << qint64(1'700'000'000'000) << true;
    QTest::newRow("the last date") << qint64(8'640'000'000'000'000) << true;
    QTest::newRow("past the dates") << qint64(8'640'000'000'000'001) << false;
  }
  void lastUpdatedAtReadsOnlyDates() {
    QFETCH(qint64, stored);
    QFETCH(bool, readable);
    prefs_.setInt("nodes_last_update", stored);
    QCOMPARE(service().lastUpdatedAt().has_value(), readable);
    // Text stored under a key that should hold a number also reads as no value.
    prefs_.setString("nodes_last_update", "yesterday");
    QVERIFY(!service().lastUpdatedAt());
  }

  // A download that succeeds but holds no node must not overwrite a working cache or its
  // timestamp. The forced fetch returns the empty result and not the cached Gamma, while
  // fetchFreshNodes() reports the same case as an error.
  void downloadWithoutNodes() {
    writeCache(kOneNode, 1'600'000'000'000);
    transport_.set(kContentRoute, "not a subscription\n");
    SubscriptionService s = service();
    QVERIFY(runTask(s.fetchNodes(true)).isEmpty());
    QCOMPARE(cacheText(), kOneNode);
    QCOMPARE(s.lastUpdatedAt(), std::optional<qint64>(1'600'000'000'000));

    // startTask() keeps the exception for errorAs() to inspect, so the test can check both its
    // type and its text.
    auto fresh = startTask(s.fetchFreshNodes());
    QVERIFY(test::spinUntil([&] { return fresh->done; }));
    QVERIFY(fresh->errorAs<SubscriptionStateError>());
    QCOMPARE(QString(fresh->errorAs<SubscriptionStateError>()->what()), "Subscription returned no usable nodes");
    QCOMPARE(cacheText(), kOneNode);
  }

  // Failures of the check or the download keep every piece of node state; only the back end
  // saying there is no subscription clears it.
  void failuresKeepTheCache_data() {
    QTest::addColumn<QString>("failing");  // route
    QTest::addColumn<int>("status");       // 0: transport failure
    QTest::newRow("summary unreachable") << kSummaryRoute << 0;
    QTest::newRow("summary 5xx") << kSummaryRoute << 503;
    QTest::newRow("summary 401") << kSummaryRoute << 401;
    QTest::newRow("content unreachable") << kContentRoute << 0;
    QTest::newRow("content 5xx") << kContentRoute << 502;
  }
  void failuresKeepTheCache() {
    QFETCH(QString, failing);
    QFETCH(int, status);
    writeCache(kOneNode, clock_.nowMs());
    fillNodePreferences();
    if (status == 0) transport_.failTransport(failing);
    else transport_.set(failing, R"({"error":{"message":"busy","code":"server.busy"}})", status);
    SubscriptionService s = service();

    // An offline start: the unforced fetch uses the cache.
    QCOMPARE(names(runTask(s.fetchNodes())), (QStringList{"Gamma"}));
    // Forced: a content failure falls back to the cache; a summary failure goes on to download.
    const QStringList forced = names(runTask(s.fetchNodes(true)));
    // With the content route failing, the cached Gamma comes back. With only the summary failing,
    // the download still works and brings Alpha and Beta, so an unknown access state does not
    // block a fetch.
    const QStringList expected = failing == kContentRoute ? QStringList{"Gamma"} : QStringList{"Alpha", "Beta"};
    QCOMPARE(forced, expected);
    if (failing == kContentRoute) {
      // fetchFreshNodes() has no fallback: it passes the API error on even though a usable cache
      // exists.
      auto fresh = startTask(s.fetchFreshNodes());
      QVERIFY(test::spinUntil([&] { return fresh->done; }));
      QVERIFY(fresh->errorAs<AppApiException>());
      // Thirty minutes make the cache stale, so the refresh does try to download. Its failure
      // comes back as an empty optional, not as an exception.
      clock_.advance(30 * 60 * 1000);
      QVERIFY(!runTask(s.refreshIfStale()));
    }
    QVERIFY(nodeStateKept());
    // The public answer stays a plain no while the check fails.
    QCOMPARE(runTask(s.hasActiveSubscription(true)), failing == kContentRoute);
  }

  // The first two rows are denied by the summary alone. The last two pass it as checkNodes and are
  // denied by the download: one body has no node, the other is a 403 whose code says renewal is
  // required.
  void denialClears_data() {
    QTest::addColumn<QByteArray>("summaryAnswer");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("contentStatus");
    QTest::newRow("traffic used up") << kExhausted << kTwoNodes << 200;
    QTest::newRow("no subscription at all") << QByteArray(R"({"data":{"subscription":null}})") << kTwoNodes << 200;
    QTest::newRow("no free line") << kFreeTier << QByteArray("empty\n") << 200;
    QTest::newRow("free line gone") << kFreeTier
                                    << QByteArray(R"({"error":{"message":"renew","code":"subscription.renewal_required"}})")
                                    << 403;
  }
  void denialClears() {
    QFETCH(QByteArray, summaryAnswer);
    QFETCH(QByteArray, content);
    QFETCH(int, contentStatus);
    transport_.set(kSummaryRoute, summaryAnswer);
    transport_.set(kContentRoute, content, contentStatus);
    SubscriptionService s = service();
    // Both kinds of fetch must return an empty list and clear everything. The state is filled
    // again on each pass, and the clear at the end drops the remembered free-line answer so that
    // the second pass checks for itself.
    for (bool fresh : {false, true}) {
      writeCache(kOneNode, clock_.nowMs());
      fillNodePreferences();
      const auto nodes = runTask(fresh ? s.fetchFreshNodes() : s.fetchNodes());
      QVERIFY(nodes.isEmpty());
      QVERIFY(nodeStateCleared());
      runTask(SubscriptionService::clearCachedNodes());
    }
  }

  // The back end saying the subscription must be renewed deletes the cache even on a forced
  // fetch that would otherwise fall back to it.
  void renewalRequiredDeletesTheCache() {
    writeCache(kOneNode, clock_.nowMs());
    fillNodePreferences();
    // The summary still shows an active plan from init(), so the refusal comes from the download
    // itself. The error text names the exception type and leaves out the server's message.
    transport_.set(kContentRoute, R"({"error":{"message":"renew","code":"subscription.renewal_required"}})", 403);
    SubscriptionService s = service();
    auto fetch = startTask(s.fetchNodes(true));
    QVERIFY(test::spinUntil([&] { return fetch->done; }));
    QVERIFY(fetch->errorAs<NodeFetchError>());
    QCOMPARE(QString(fetch->errorAs<NodeFetchError>()->what()), "Failed to fetch nodes: AppApiException");
    QVERIFY(nodeStateCleared());
  }

  void unforcedFetchWithoutCacheFails() {
    transport_.failTransport(kContentRoute);
    SubscriptionService s = service();
    auto fetch = startTask(s.fetchNodes());
    QVERIFY(test::spinUntil([&] { return fetch->done; }));
    QVERIFY(fetch->errorAs<NodeFetchError>());
    QVERIFY(QString(fetch->errorAs<NodeFetchError>()->what()).startsWith("Failed to fetch nodes: "));
    // A cache file with text that yields no node still answers a forced fetch.
    writeCache("garbage\n", clock_.nowMs());
    // The download still fails here, so the result comes from the cache file. Its existence is
    // enough for the fallback, and the caller gets an empty list where a missing file gives an
    // error.
    QVERIFY(runTask(s.fetchNodes(true)).isEmpty());
  }

  void refreshIfStaleAtThirtyMinutes() {
    writeCache(kOneNode, clock_.nowMs());
    SubscriptionService s = service();
    clock_.advance(29 * 60 * 1000);
    QVERIFY(!runTask(s.refreshIfStale()));
    QCOMPARE(transport_.counts[kContentRoute], 0);
    // 29 + 1 minutes: a cache exactly 30 minutes old is already stale, and the refresh also moves
    // the timestamp to now.
    clock_.advance(60 * 1000);
    const auto refreshed = runTask(s.refreshIfStale());
    QVERIFY(refreshed);
    QCOMPARE(names(*refreshed), (QStringList{"Alpha", "Beta"}));
    QCOMPARE(s.lastUpdatedAt(), std::optional<qint64>(clock_.nowMs()));
    // Never written counts as stale too.
    QFile::remove(cachePath());
    prefs_.values.clear();
    QVERIFY(runTask(s.refreshIfStale()));
  }

  void sessionChangeClearsTheNodeCache() {
    SubscriptionService s = service();  // binds the hook
    writeCache(kOneNode, clock_.nowMs());
    fillNodePreferences();
    // Starts the clear without giving back anything to wait for, so the test watches for the file
    // to go. The preferences are checked right after that and must be gone by then too.
    SessionHooks::startNodeCacheClear();
    QVERIFY(test::spinUntil([&] { return !QFile::exists(cachePath()); }));
    QVERIFY(nodeStateCleared());
  }

  void clearReportsStoreFailures() {
    writeCache(kOneNode, clock_.nowMs());
    // Set after writeCache(), which stores the timestamp through the same preferences. The file
    // must be deleted even when the store then fails, and the error must still reach the caller.
    prefs_.failWrites = true;
    auto clear = startTask(clearNodeCacheImpl());
    QVERIFY(test::spinUntil([&] { return clear->done; }));
    QVERIFY(clear->errorAs<std::runtime_error>());
    QVERIFY(!QFile::exists(cachePath()));
    // clearCachedNodes swallows it.
    runTask(SubscriptionService::clearCachedNodes());
  }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include that follows is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSubscriptionService)
#include "test_subscription_service.moc"
