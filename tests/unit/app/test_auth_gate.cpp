/*
 * Drives the start-up gate through scripted services, in-memory stores and a manual clock, and
 * checks which route it reaches: splash, auth or root. A test fills the stores, sets the answers
 * in world_, builds a gate, calls start() and moves time with settle(). Outcomes are read from the
 * gate and from the counters and lists that the service callbacks update. The link tests also pass
 * a login link, before or after start(), and look at the result, the stored token and the
 * discarded sessions. The fixture's members outlive a single test, so init() has to renew them.
 */
#include <QtTest>

#include "app/auth_gate.h"
#include "coro_test.h"
#include "services/backend/api_config.h"
#include "services/backend/app_api_exception.h"
#include "utils/preference_store.h"
#include "utils/secure_store.h"

using namespace velloran;
using namespace velloran::test;

// Lets the enum travel through QVariant, which QTest columns and QFETCH need.
Q_DECLARE_METATYPE(LoginLinkResult)

namespace {

const QString kTokenKey = QString::fromLatin1(ApiConfig::kSecureItemKey);
const QString kLink = QStringLiteral("velloran://login?t=demo-login-ticket");
// The e-mail here is what linkOverShell compares with the signed-in account, and link-token is the
// session expected after a switch.
const Json kTicketAnswer =
    Json::parse(R"({"data":{"session":{"token":"link-token"},"account":{"email":"demo@velloran.test"}}})");

// Records what the gate asks of the world; the user-info answer is scripted.
struct World {
  // Waited out on Clock::instance(), so it passes only when the manual clock is advanced; 0 skips
  // the wait altogether.
  qint64 userInfoDelayMs = 0;
  int userInfoStatus = 200;  // 0: network failure
  QString email = QStringLiteral("old@velloran.test");
  bool confirm = true;
  int updateChecks = 0, preloads = 0, raises = 0, warmed = 0;
  QStringList snacks, discarded;

  // The callbacks keep a pointer to this World and read its fields when called. It must therefore
  // stay in place while a gate uses it, but a test may still change answers after makeGate().
  AuthGateController::Services services() {
    AuthGateController::Services s;
    s.getUserInfo = [this]() -> QCoro::Task<Json> {
      if (userInfoDelayMs) co_await Clock::instance().sleep(userInfoDelayMs);
      if (userInfoStatus == 0) throw AppApiException::networkUnavailable();
      if (userInfoStatus != 200) throw AppApiException(userInfoStatus, QStringLiteral("no"));
      co_return Json{{"data", {{"email", email.toStdString()}}}};
    };
    s.warmActiveOrigin = [this]() -> QCoro::Task<void> { ++warmed; co_return; };
    s.warmNotices = [this]() -> QCoro::Task<void> {
      ++warmed;
      // The co_return after the throw makes this lambda a coroutine, so the exception is kept in
      // the returned task and appears when that is awaited. Without it the throw would leave the
      // call itself.
      throw std::runtime_error("preload failures are only logged");
      co_return;
    };
    s.startUpdateCheck = [this] { ++updateChecks; };
    s.schedulePreload = [this] { ++preloads; };
    s.ticketLogin = [](QString) -> QCoro::Task<Json> { co_return kTicketAnswer; };
    s.discardSession = [this](QString token) -> QCoro::Task<void> { discarded << token; co_return; };
    s.confirmSwitch = [this](QString) -> QCoro::Task<bool> { co_return confirm; };
    s.disconnectEngine = []() -> QCoro::Task<bool> { co_return true; };
    s.resetPreload = []() -> QCoro::Task<void> { co_return; };
    s.raiseWindow = [this] { ++raises; };
    s.showSnackBar = [this](QString text) { snacks << text; };
    return s;
  }
};

}  // namespace

class TestAuthGate : public QObject {
  Q_OBJECT

  MemoryPreferenceStore prefs_;
  MemorySecureStore secrets_;
  // The scoped guards are declared after the stores they refer to. Members are destroyed in
  // reverse order, so each guard goes before its store.
  std::unique_ptr<ScopedPreferenceStore> scopedPrefs_;
  std::unique_ptr<ScopedSecureStore> scopedSecrets_;
  ManualClock clock_;
  std::unique_ptr<ScopedClock> scopedClock_;
  World world_;

  // The gate is returned unstarted, so a test can hand it a link before start().
  std::unique_ptr<AuthGateController> makeGate() {
    auto gate = std::make_unique<AuthGateController>();
    gate->setServices(world_.services());
    return gate;
  }
  // The first pass over the event loop lets queued work reach its waits, then time moves, and the
  // second pass runs what that released. With 0 only pending events are handled.
  void settle(qint64 ms = 0) {
    QCoreApplication::processEvents();
    clock_.advance(ms);
    QCoreApplication::processEvents();
  }

 private Q_SLOTS:
  void init() {
    prefs_ = MemoryPreferenceStore();
    secrets_.items.clear();
    // The old guards go first: their destructors reset the process-wide slots.
    scopedPrefs_.reset();
    // Assigning a new guard straight over the old one would build the new one first, and the old
    // destructor would then clear the slot just filled.
    scopedSecrets_.reset();
    scopedPrefs_ = std::make_unique<ScopedPreferenceStore>(prefs_);
    scopedSecrets_ = std::make_unique<ScopedSecureStore>(secrets_);
    ApiConfig::resetCacheForTesting();
    // No reset is needed before this, because cleanup() has already dropped the previous clock
    // guard.
    scopedClock_ = std::make_unique<ScopedClock>(clock_);
    world_ = World();
  }
  void cleanup() {
    // Time moves while the manual clock is still installed, so sleeps left over from the test can
    // come due before the guard goes.
    clock_.advance(60'000);
    scopedClock_.reset();
  }

  // Root appears at the later of 2500 ms and the end of the user-info check: a 300 ms check still
  // waits until 2500, a 4000 ms check shows at 4000.
  void splashMinimum_data() {
    QTest::addColumn<qint64>("checkMs");
    QTest::addColumn<qint64>("shownAtMs");
    QTest::newRow("quick check waits") << qint64(300) << qint64(2500);
    QTest::newRow("slow check shows at once") << qint64(4000) << qint64(4000);
  }
  void splashMinimum() {
    QFETCH(qint64, checkMs);
    QFETCH(qint64, shownAtMs);
    secrets_.items[kTokenKey] = QStringLiteral("tok");
    world_.userInfoDelayMs = checkMs;
    auto gate = makeGate();
    // clock_ is not set back between tests, so the elapsed time is measured from here and not from
    // zero.
    const qint64 created = clock_.nowMs();
    gate->start();
    // Stops one millisecond early, at 2499 or 3999, to prove that the splash is still up; the next
    // settle(1) crosses the limit.
    settle(shownAtMs - 1);
    QCOMPARE(gate->route(), QStringLiteral("splash"));
    QCOMPARE(world_.updateChecks, 0);
    settle(1);
    QCOMPARE(gate->route(), QStringLiteral("root"));
    QCOMPARE(clock_.nowMs() - created, shownAtMs);
    QVERIFY(gate->fromSplash());
    // Both warm-ups ran, and the exception thrown by warmNotices did not keep the gate from root.
    QCOMPARE(world_.warmed, 2);
    QCOMPARE(world_.updateChecks, 1);
    QCOMPARE(world_.preloads, 1);
  }

  // Only 401 and 403 count as a refused session, which drops the token. Other failures say nothing
  // about the token, so the user gets in with it kept.
  void userInfoAnswer_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("tokenKept");
    QTest::newRow("401") << 401 << "auth" << false;
    QTest::newRow("403") << 403 << "auth" << false;
    QTest::newRow("500") << 500 << "root" << true;
    QTest::newRow("404") << 404 << "root" << true;
    QTest::newRow("network") << 0 << "root" << true;
  }
  void userInfoAnswer() {
    QFETCH(int, status);
    QFETCH(QString, route);
    QFETCH(bool, tokenKept);
    secrets_.items[kTokenKey] = QStringLiteral("tok");
    world_.userInfoStatus = status;
    auto gate = makeGate();
    gate->start();
    settle(2500);
    QCOMPARE(gate->route(), route);
    QCOMPARE(secrets_.items.count(kTokenKey) == 1, tokenKept);
    // Every row has a failed user-info call, so neither warm-up runs, even where the route is
    // root.
    QCOMPARE(world_.warmed, 0);
    QCOMPARE(world_.preloads, route == "root" ? 1 : 0);
  }

  void withoutToken_data() {
    QTest::addColumn<bool>("legacy");
    QTest::newRow("legacy data") << true;
    QTest::newRow("nothing stored") << false;
  }
  void withoutToken() {
    QFETCH(bool, legacy);
    if (legacy) {
      prefs_.setString(QString::fromLatin1(ApiConfig::kLegacyApiTokenKey), QStringLiteral("old"));
      prefs_.setString(QString::fromLatin1(ApiConfig::kLegacyAuthDataKey), QStringLiteral("{}"));
    }
    // Shows that the clean-up removes just the two legacy keys and not the whole preference store.
    prefs_.setString(QStringLiteral("unrelated"), QStringLiteral("kept"));
    secrets_.items[kTokenKey] = QString();  // an empty token counts as none
    auto gate = makeGate();
    gate->start();
    settle(2500);
    QCOMPARE(gate->route(), QStringLiteral("auth"));
    QVERIFY(!prefs_.contains(QString::fromLatin1(ApiConfig::kLegacyApiTokenKey)));
    QVERIFY(!prefs_.contains(QString::fromLatin1(ApiConfig::kLegacyAuthDataKey)));
    QVERIFY(prefs_.contains(QStringLiteral("unrelated")));
    // Only a full sign-out removes the (empty) credential item.
    QCOMPARE(secrets_.items.count(kTokenKey) == 0, legacy);
  }

  // Root reached from auth does not count as coming from the splash. The update check belongs to
  // the first route, so its count is still 1 after two more switches.
  void signInAndOutSwitchRoutes() {
    auto gate = makeGate();
    gate->start();
    settle(2500);
    QCOMPARE(gate->route(), QStringLiteral("auth"));
    gate->showRoot();
    QCOMPARE(gate->route(), QStringLiteral("root"));
    QVERIFY(!gate->fromSplash());
    QCOMPARE(world_.preloads, 1);
    gate->showAuth();
    QCOMPARE(gate->route(), QStringLiteral("auth"));
    QCOMPARE(world_.updateChecks, 1);
  }

  void linkWaitsForFirstRoute() {
    auto gate = makeGate();
    std::optional<LoginLinkResult> result;
    // The lambda has a name because a suspended coroutine still uses the captures stored in the
    // closure; a temporary would be gone when it resumes.
    auto run = [&]() -> QCoro::Task<void> { result = co_await gate->handleLoginLinkAsync(kLink); };
    auto pending = run();
    gate->start();
    // At 2000 ms the splash minimum of 2500 has not passed, so the link must neither finish nor
    // raise the window.
    settle(2000);
    QVERIFY(!result);
    QCOMPARE(world_.raises, 0);
    settle(500);
    settle(0);
    QVERIFY(result.has_value());
    QCOMPARE(*result, LoginLinkResult::signedIn);
    QCOMPARE(world_.raises, 1);
    QCOMPARE(gate->route(), QStringLiteral("root"));
    QCOMPARE(runTask(ApiConfig().getSessionToken()), std::optional<QString>("link-token"));
  }

  void linkOverShell_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<LoginLinkResult>("expected");
    QTest::addColumn<bool>("freshShell");
    QTest::newRow("other account, confirmed") << "old@velloran.test" << true << LoginLinkResult::signedIn << true;
    QTest::newRow("other account, declined") << "old@velloran.test" << false << LoginLinkResult::cancelled << false;
    QTest::newRow("same account") << "Demo@Velloran.test " << true << LoginLinkResult::ignored << false;
  }
  void linkOverShell() {
    QFETCH(QString, email);
    QFETCH(bool, confirm);
    QFETCH(LoginLinkResult, expected);
    QFETCH(bool, freshShell);
    secrets_.items[kTokenKey] = QStringLiteral("tok");
    world_.email = email;
    world_.confirm = confirm;
    auto gate = makeGate();
    gate->start();
    settle(2500);
    const int generation = gate->rootGeneration();
    std::optional<LoginLinkResult> result;
    auto run = [&]() -> QCoro::Task<void> { result = co_await gate->handleLoginLinkAsync(kLink); };
    auto pending = run();
    settle(0);
    QVERIFY(result.has_value());
    QCOMPARE(*result, expected);
    // The generation grows by one when the switch replaces the shell, and stays put when the old
    // session remains.
    QCOMPARE(gate->rootGeneration(), generation + (freshShell ? 1 : 0));
    QCOMPARE(runTask(ApiConfig().getSessionToken()),
             std::optional<QString>(freshShell ? QStringLiteral("link-token") : QStringLiteral("tok")));
    // A ticket session that is not adopted has to be given back, or it would remain open with no
    // one using it.
    QCOMPARE(world_.discarded, freshShell ? QStringList{} : QStringList{"link-token"});
    QVERIFY(world_.snacks.isEmpty());
  }

  void failedLinkShowsSnackBar() {
    auto gate = makeGate();
    gate->start();
    settle(2500);
    std::optional<LoginLinkResult> result;
    // The ticket has five characters, fewer than the eight a ticket needs, so the link fails as
    // malformed.
    auto run = [&]() -> QCoro::Task<void> { result = co_await gate->handleLoginLinkAsync("velloran://login?t=short"); };
    auto pending = run();
    settle(0);
    QCOMPARE(result, std::optional<LoginLinkResult>(LoginLinkResult::failed));
    QCOMPARE(world_.snacks, QStringList{AuthGateController::expiredLinkText(false)});
    QCOMPARE(gate->route(), QStringLiteral("auth"));
  }

  void goneGateReleasesWaitingLinks() {
    auto gate = makeGate();
    std::optional<LoginLinkResult> result;
    auto run = [&]() -> QCoro::Task<void> { result = co_await gate->handleLoginLinkAsync(kLink); };
    auto pending = run();
    // No event loop turn follows, so the destructor itself must complete the waiting call with
    // ignored.
    gate.reset();
    QCOMPARE(result, std::optional<LoginLinkResult>(LoginLinkResult::ignored));
    QCOMPARE(world_.raises, 0);
  }
};

QTEST_GUILESS_MAIN(TestAuthGate)
#include "test_auth_gate.moc"
