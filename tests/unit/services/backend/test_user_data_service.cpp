/*
 * Tests the caching, retry and session rules of the user data service against a scripted panel and
 * a manual clock. A test queues answers, failures or gates on the panel, calls the service, moves
 * the clock and then looks at the result and at how often the panel was asked. The call counts are
 * the evidence for caching, since a cached answer leaves them unchanged. The last test uses the
 * shared instance with a scripted HTTP transport instead, to show that token changes empty its
 * cache.
 */
#include <QtTest>
#include <deque>
#include <map>

#include "coro_test.h"
#include "models/record_error.h"
#include "route_transport.h"
#include "services/backend/api_config.h"
#include "services/backend/app_api_exception.h"
#include "services/backend/panel_api.h"
#include "services/backend/user_data_service.h"
#include "task_outcome.h"
#include "utils/async.h"
#include "utils/clock.h"
#include "utils/preference_store.h"
#include "utils/secure_store.h"

using namespace velloran;
using velloran::test::runTask;
using velloran::test::startTask;

namespace {

Json j(const char *text) {
  auto v = parseJson(std::string_view(text));
  // Stops the whole program, because a broken fixture would otherwise show up as a misleading
  // failure in some later test.
  if (!v) qFatal("bad fixture JSON: %s", text);
  return *v;
}

// Stands in for the adapter: each method answers from its own script (a value, a failure,
// or a gate the test opens later) and counts its calls. An empty script answers defaultAnswer.
class FakePanel final : public PanelApi {
 public:
  // When a step has both a gate and an error, the gate is awaited first, so a failure can be
  // delayed as well.
  struct Step {
    Json answer;
    std::exception_ptr error;
    std::shared_ptr<Completion<bool>> gate;  // the answer comes once the gate completes
  };

  // Steps are used up from the front, one per call. Once a script is empty its method goes back to
  // the entry in defaults.
  std::map<QString, std::deque<Step>> scripts;
  std::map<QString, Json> defaults;
  std::map<QString, int> calls;

  void answer(const QString &m, Json a) { scripts[m].push_back({std::move(a), nullptr, nullptr}); }
  void fail(const QString &m, std::exception_ptr e) { scripts[m].push_back({Json(), std::move(e), nullptr}); }
  // The test keeps the returned gate and calls complete on it to let the waiting call go on.
  std::shared_ptr<Completion<bool>> gated(const QString &m, Json a) {
    auto gate = std::make_shared<Completion<bool>>();
    scripts[m].push_back({std::move(a), nullptr, gate});
    return gate;
  }

  // The name is taken by value so that it lives in the coroutine frame; a reference to the
  // caller's temporary would dangle after the first suspension.
  QCoro::Task<Json> run(QString m) {
    // Counted before anything is awaited, so a call held at a gate already shows in calls.
    ++calls[m];
    auto &script = scripts[m];
    // The step is copied and removed before the gate is awaited. A second call made in the
    // meantime therefore gets the next step or the default, not the same step again.
    Step step = script.empty() ? Step{defaults[m], nullptr, nullptr} : script.front();
    if (!script.empty()) script.pop_front();
    if (step.gate) co_await *step.gate;
    if (step.error) std::rethrow_exception(step.error);
    co_return step.answer;
  }

  QCoro::Task<PanelResponse> getUserInfo() override { return run("user"); }
  QCoro::Task<PanelResponse> getUserSubscribe() override { return run("subscribe"); }
  QCoro::Task<PanelResponse> getPlans() override { return run("plans"); }
  QCoro::Task<PanelResponse> fetchNotice() override { return run("notices"); }
  QCoro::Task<PanelResponse> getWebBootstrap() override { return run("bootstrap"); }
};

std::exception_ptr apiError(int status) {
  return std::make_exception_ptr(AppApiException(status, QStringLiteral("Request failed")));
}

// The 3 among the plans is not an object and has to be dropped, which accountPageFillsAll checks.
const Json kBootstrap = j(R"({"data":{
  "account":{"email":"a@b.c","transfer_enable":100,"expired_at":0,"balance":5,"plan_id":1,"avatar_url":null,"uuid":null},
  "config":{"currency":"CNY"},
  "subscription":{"u":1,"d":2,"transfer_enable":100,"expired_at":0,"reset_day":0,"plan_id":1,"subscribe_url":null},
  "plans":[{"id":1},3],
  "notices":[{"id":4}]}})");

}  // namespace

class TestUserDataService : public QObject {
  Q_OBJECT

  ManualClock clock_;
  std::shared_ptr<FakePanel> panel_;
  std::unique_ptr<UserDataService> service_;

  void fillDefaults() {
    panel_->defaults["user"] = j(R"({"data":{"email":"a@b.c"}})");
    panel_->defaults["subscribe"] = j(R"({"data":{"u":1,"plan_id":2}})");
    panel_->defaults["plans"] = j(R"({"data":[{"id":1},"x",{"id":2}]})");
    panel_->defaults["notices"] = j(R"({"data":[{"id":9}]})");
    panel_->defaults["bootstrap"] = kBootstrap;
  }

  // Calls one cached operation without forcing it.
  void fetch(const QString &entry) {
    if (entry == u"user") runTask(service_->getUserInfo());
    else if (entry == u"subscribe") runTask(service_->getSubscribeInfo(false));
    else if (entry == u"plans") runTask(service_->getPlans(false));
    else if (entry == u"notices") runTask(service_->getNotices());
    else runTask(service_->getAccountPageData());
  }

 private Q_SLOTS:
  // Qt Test runs this before every test function and data row, so caches, scripts and counts never
  // carry over through these members.
  void init() {
    clock_.setNow(1'700'000'000'000);
    panel_ = std::make_shared<FakePanel>();
    fillDefaults();
    service_ = std::make_unique<UserDataService>(panel_, &clock_);
  }

  // The limits are in seconds and name the first age at which an entry is no longer fresh.
  void freshnessWindows_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("fetchName");
    QTest::addColumn<int>("limitSec");
    QTest::newRow("user") << "user" << "user" << 60;
    QTest::newRow("subscribe") << "subscribe" << "subscribe" << 30;
    QTest::newRow("plans") << "plans" << "plans" << 300;
    QTest::newRow("notices") << "notices" << "notices" << 120;
    QTest::newRow("account page") << "page" << "bootstrap" << 30;  // bounded by the subscription
  }
  void freshnessWindows() {
    QFETCH(QString, entry);
    QFETCH(QString, fetchName);
    QFETCH(int, limitSec);
    fetch(entry);
    // One millisecond short of the limit: for the user entry an age of 59999 ms is still answered
    // from the cache, and the next millisecond makes it 60000 and causes a second request.
    clock_.advance(qint64(limitSec) * 1000 - 1);
    fetch(entry);
    QCOMPARE(panel_->calls[fetchName], 1);
    clock_.advance(1);
    fetch(entry);
    QCOMPARE(panel_->calls[fetchName], 2);
    // A fetch time in the future (the clock was set back) still counts as fresh.
    clock_.advance(-3'600'000);
    fetch(entry);
    QCOMPARE(panel_->calls[fetchName], 2);
  }

  // A cached answer is handed out as a copy: the third read sees what the first one did.
  void cachedAnswersStayWhole_data() { freshnessWindows_data(); }
  void cachedAnswersStayWhole() {
    QFETCH(QString, entry);
    const auto read = [&]() -> QString {
      if (entry == u"user") return runTask(service_->getUserInfo()).email;
      if (entry == u"subscribe") return dumpJsonQ(runTask(service_->getSubscribeInfo(false)));
      if (entry == u"plans") return dumpJsonQ(runTask(service_->getPlans(false)));
      if (entry == u"notices") return dumpJsonQ(runTask(service_->getNotices()));
      // The page has no single text form, so it is read through the subscription and plans caches
      // that the page load has filled.
      return dumpJsonQ(runTask(service_->getSubscribeInfo(false))) + dumpJsonQ(runTask(service_->getPlans(false)));
    };
    if (entry == u"page") runTask(service_->getAccountPageData());
    const QString first = read();
    // Without this check, three empty or null answers would compare equal and the test would pass
    // without showing anything.
    QVERIFY2(!first.isEmpty() && !first.startsWith(QStringLiteral("null")), qPrintable(first));
    QCOMPARE(read(), first);
    QCOMPARE(read(), first);
  }

  // The stale summary a failed refresh falls back to stays for the next fallback too.
  void staleSummaryStaysForTheNextFallback() {
    // The text "old" in a member that is a number elsewhere comes back unchanged, so the summary
    // is passed on without type checks and is easy to recognise.
    panel_->answer("subscribe", j(R"({"data":{"u":"old"}})"));
    runTask(service_->getSubscribeInfo(true));
    for (int round = 0; round < 2; ++round) {
      // Each round needs two failures, one for the first attempt and one for the retry 300 ms
      // later; with only one, the retry would get the default answer and no fallback would happen.
      panel_->fail("subscribe", apiError(502));
      panel_->fail("subscribe", apiError(502));
      auto state = startTask(service_->getSubscribeInfo(true));
      clock_.advance(300);
      QVERIFY(state->done);
      QVERIFY(!state->error);
      QCOMPARE(dumpJsonQ(*state->value), QStringLiteral(R"({"u":"old"})"));
    }
  }

  void forcedFetchesAlways() {
    runTask(service_->getSubscribeInfo(true));
    runTask(service_->getSubscribeInfo(true));
    QCOMPARE(panel_->calls["subscribe"], 2);
  }

  void listsKeepObjects() {
    // The fixture has the string "x" between two plans; it is left out and the order of the rest
    // is kept.
    QCOMPARE(dumpJsonQ(runTask(service_->getPlans(false))), QStringLiteral(R"([{"id":1},{"id":2}])"));
    // An object that wraps its list in items is accepted too, here with an empty list.
    panel_->defaults["notices"] = j(R"({"data":{"items":[]}})");
    QCOMPARE(dumpJsonQ(runTask(service_->getNotices())), QStringLiteral("[]"));
    runTask(service_->getNotices());
    QCOMPARE(panel_->calls["notices"], 1);  // the empty list was stored
  }

  void strictAccountFailureStoresNothing() {
    // 1.5 is not a whole number, so building the account record throws. The next call must ask the
    // panel again, which shows that the failed answer was not cached.
    panel_->answer("user", j(R"({"data":{"email":"a@b.c","transfer_enable":1.5}})"));
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, runTask(service_->getUserInfo()));
    QCOMPARE(runTask(service_->getUserInfo()).email, QStringLiteral("a@b.c"));
    QCOMPARE(panel_->calls["user"], 2);
  }

  void subscriptionRetry() {
    panel_->fail("subscribe", apiError(502));
    panel_->answer("subscribe", j(R"({"data":{"u":7}})"));
    auto state = startTask(service_->getSubscribeInfo(true));
    QVERIFY(!state->done);
    // The retry waits exactly 300 ms: at 299 there is still one request, and one more millisecond
    // brings the second.
    clock_.advance(299);
    QVERIFY(!state->done);
    QCOMPARE(panel_->calls["subscribe"], 1);
    clock_.advance(1);
    QVERIFY(state->done);
    QVERIFY(!state->error);
    QCOMPARE(dumpJsonQ(*state->value), QStringLiteral(R"({"u":7})"));
    QCOMPARE(panel_->calls["subscribe"], 2);
  }

  void subscriptionFallback_data() {
    QTest::addColumn<bool>("cached");
    QTest::addColumn<int>("first");   // status of the first failure
    QTest::addColumn<int>("second");  // status of the second; -1 none (no retry), -2 a non-API error
    QTest::addColumn<int>("calls");
    QTest::addColumn<QString>("outcome");  // "old", or the status of the exception thrown
    // The rows together give the rule: only a 5xx answer is retried, and the cached copy is used
    // only when the retry ends in an API error too. A 404 or a status of 0 is thrown at once even
    // with a cached copy, and a type error in the retry is thrown as well.
    QTest::newRow("5xx twice, cached") << true << 502 << 503 << 2 << "old";
    QTest::newRow("5xx then 404, cached") << true << 500 << 404 << 2 << "old";
    QTest::newRow("5xx twice, none cached") << false << 502 << 503 << 2 << "503";
    QTest::newRow("404, cached") << true << 404 << -1 << 1 << "404";
    QTest::newRow("transport, cached") << true << 0 << -1 << 1 << "0";
    QTest::newRow("5xx then type failure, cached") << true << 502 << -2 << 2 << "type";
  }
  void subscriptionFallback() {
    QFETCH(bool, cached);
    QFETCH(int, first);
    QFETCH(int, second);
    QFETCH(int, calls);
    QFETCH(QString, outcome);
    if (cached) {
      panel_->answer("subscribe", j(R"({"data":{"u":"old"}})"));
      runTask(service_->getSubscribeInfo(true));
      // An hour is far beyond the 30-second window, so the unforced call below has to fetch, and
      // the copy can only come back as a fallback.
      clock_.advance(3'600'000);  // however old
      // Forgets the call that filled the cache, so the expected counts cover only the attempts
      // under test.
      panel_->calls.clear();
    }
    panel_->fail("subscribe", apiError(first));
    if (second == -2) panel_->fail("subscribe", std::make_exception_ptr(RecordTypeError("bad")));
    else if (second >= 0) panel_->fail("subscribe", apiError(second));
    auto state = startTask(service_->getSubscribeInfo(false));
    clock_.advance(300);
    QVERIFY(state->done);
    QCOMPARE(panel_->calls["subscribe"], calls);
    if (outcome == u"old") {
      QVERIFY(!state->error);
      QCOMPARE(dumpJsonQ(*state->value), QStringLiteral(R"({"u":"old"})"));
    } else if (outcome == u"type") {
      QVERIFY_THROWS_EXCEPTION(RecordTypeError, std::rethrow_exception(state->error));
    } else {
      try {
        std::rethrow_exception(state->error);
      } catch (const AppApiException &e) {
        QCOMPARE(e.statusCode, outcome.toInt());
      }
    }
  }

  void accountPageFillsAll() {
    const auto page = runTask(service_->getAccountPageData());
    QCOMPARE(page.user.email, QStringLiteral("a@b.c"));
    QCOMPARE(dumpJsonQ(page.plans), QStringLiteral(R"([{"id":1}])"));
    QCOMPARE(dumpJsonQ(page.config), QStringLiteral(R"({"currency":"CNY"})"));
    // One bootstrap answer fills several caches, each with its own window. At 59 seconds the user
    // entry is inside its 60, and the next advance brings the plans to 299 of their 300.
    clock_.advance(59'000);
    QCOMPARE(runTask(service_->getUserInfo()).balance, 5LL);
    clock_.advance(240'000);
    runTask(service_->getPlans(false));
    QCOMPARE(panel_->calls["user"], 0);
    QCOMPARE(panel_->calls["plans"], 0);
    QCOMPARE(panel_->calls["bootstrap"], 1);
  }

  // Each row breaks one part of the page, and any of them must fail the whole load before a single
  // cache is filled.
  void accountPageFailuresStoreNothing_data() {
    QTest::addColumn<QString>("answer");
    QTest::newRow("data is a list") << R"({"data":[]})";
    QTest::newRow("strict account") << R"({"data":{"account":{"transfer_enable":"5"}}})";
    QTest::newRow("plans not a list") << R"({"data":{"plans":{}}})";
    QTest::newRow("config not an object") << R"({"data":{"config":[]}})";
  }
  void accountPageFailuresStoreNothing() {
    QFETCH(QString, answer);
    panel_->answer("bootstrap", *parseJson(answer));
    QVERIFY_THROWS_EXCEPTION(RecordTypeError, runTask(service_->getAccountPageData()));
    runTask(service_->getUserInfo());
    // A count of 0 would mean that the user had been cached from the rejected page.
    QCOMPARE(panel_->calls["user"], 1);  // nothing was stored by the failed page load
  }

  void clearCacheRefetchesEverything() {
    runTask(service_->getAccountPageData());
    service_->clearCache();
    for (const char *entry : {"user", "subscribe", "plans", "notices", "page"}) fetch(QString::fromLatin1(entry));
    // The first page load had filled these caches, so without the clearing the counts would be 0.
    // The page needs its second bootstrap request even though the single fetches have just run.
    QCOMPARE(panel_->calls["user"], 1);
    QCOMPARE(panel_->calls["subscribe"], 1);
    QCOMPARE(panel_->calls["plans"], 1);
    QCOMPARE(panel_->calls["notices"], 1);
    QCOMPARE(panel_->calls["bootstrap"], 2);
  }

  // A fetch that started before a session change must not fill the new session's cache.
  void generationGuard() {
    auto gate = panel_->gated("user", j(R"({"data":{"email":"old@account"}})"));
    // The call runs as far as the gate and waits there, so the cache is cleared while its answer
    // is still on the way.
    auto pending = startTask(service_->getUserInfo());
    service_->clearCache();
    gate->complete(true);
    QVERIFY(pending->done);
    // The waiting caller still gets its answer; only the write to the cache is suppressed, as the
    // next call shows by fetching anew.
    QCOMPARE(pending->value->email, QStringLiteral("old@account"));
    QCOMPARE(runTask(service_->getUserInfo()).email, QStringLiteral("a@b.c"));
    QCOMPARE(panel_->calls["user"], 2);

    auto pageGate = panel_->gated("bootstrap", kBootstrap);
    auto page = startTask(service_->getAccountPageData(true));
    service_->clearCache();
    pageGate->complete(true);
    QVERIFY(page->done);
    runTask(service_->getPlans(false));
    // The late page answer also held plans. Had they been stored, this count would be 0.
    QCOMPARE(panel_->calls["plans"], 1);
  }

  void staleFallbackNeverCrossesSessions() {
    panel_->answer("subscribe", j(R"({"data":{"u":"account A"}})"));
    runTask(service_->getSubscribeInfo(true));
    // Only the first attempt is scripted to fail here. The script for the retry is added after
    // account B's fetch, because steps are used in order and B's fetch would otherwise take it.
    panel_->fail("subscribe", apiError(502));
    auto state = startTask(service_->getSubscribeInfo(true));
    service_->clearCache();  // sign-out during the retry pause
    panel_->answer("subscribe", j(R"({"data":{"u":"account B"}})"));
    runTask(service_->getSubscribeInfo(false));
    panel_->fail("subscribe", apiError(503));
    clock_.advance(300);
    QVERIFY(state->done);
    QVERIFY(state->error);  // neither A's old copy nor B's fresh one
    // The old call's failed retry must also leave the new session's cache as it was.
    QCOMPARE(dumpJsonQ(runTask(service_->getSubscribeInfo(false))), QStringLiteral(R"({"u":"account B"})"));
  }

  void refreshUserDataRunsBoth() {
    auto userGate = panel_->gated("user", j(R"({"data":{"email":"x@y"}})"));
    // A 404 is not retried, so the subscription side fails at once while the user side is still
    // held at its gate.
    panel_->fail("subscribe", apiError(404));
    auto state = startTask(service_->refreshUserData());
    // Both requests have gone out although neither task was driven further, so the two run side by
    // side and not one after the other.
    QCOMPARE(panel_->calls["user"], 1);
    QCOMPARE(panel_->calls["subscribe"], 1);
    QVERIFY(!state->done);  // waits for the slower one before failing
    userGate->complete(true);
    QVERIFY(state->done);
    QVERIFY(state->error);
    // A failure on one side does not discard the other: the user answer was cached and the count
    // stays at 1.
    QCOMPARE(runTask(service_->getUserInfo()).email, QStringLiteral("x@y"));
    QCOMPARE(panel_->calls["user"], 1);
  }

  // The shared instance is emptied by the session-token store on every token change.
  void processInstanceFollowsSessionChanges() {
    static test::RouteTransport transport;  // the shared instance keeps its client for the process
    MemoryPreferenceStore prefs;
    MemorySecureStore secrets;
    ScopedPreferenceStore scopedPrefs(prefs);
    ScopedSecureStore scopedSecrets(secrets);
    ApiConfig::resetCacheForTesting();
    // Must be set before the first call to instance(), which takes up the current transport. It
    // can be reset straight after, because the shared instance goes on using the one it was
    // created with.
    HttpTransport::setInstance(&transport);
    transport.set("GET /account/profile", R"({"data":{"account":{"email":"first@account"}}})");
    UserDataService &shared = UserDataService::instance();
    HttpTransport::setInstance(nullptr);
    QCOMPARE(&shared, &UserDataService::instance());

    QCOMPARE(runTask(shared.getUserInfo()).email, QStringLiteral("first@account"));
    runTask(shared.getUserInfo());
    QCOMPARE(transport.count("GET /account/profile"), 1);

    transport.set("GET /account/profile", R"({"data":{"account":{"email":"second@account"}}})");
    // No time has to pass here: the new token alone empties the cache, so the next read fetches
    // the second account.
    runTask(ApiConfig().setSessionToken(QStringLiteral("second-token")));
    QCOMPARE(runTask(shared.getUserInfo()).email, QStringLiteral("second@account"));
    runTask(ApiConfig().clearAuth());
    runTask(shared.getUserInfo());
    // One fetch at the start, one after the new token and one after clearAuth; the repeated read
    // in between came from the cache.
    QCOMPARE(transport.count("GET /account/profile"), 3);
    QCOMPARE(transport.requests.last().url.host(), QStringLiteral("127.0.0.1"));
  }
};

QTEST_GUILESS_MAIN(TestUserDataService)
#include "test_user_data_service.moc"
