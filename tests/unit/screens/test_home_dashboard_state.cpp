/*
 * Checks the logic behind the home page without a window or network: the connect button, locks,
 * texts and layout rules, the check for unread notices, and the change of proxy mode.
 * HomeDashboardState is handed its notice sources, clock, dialog and reconnect from outside; the
 * fakes here answer it and record the calls. Time moves when a test advances its ManualClock, so
 * retries run at exact moments, and unfinished coroutines are held on a Completion that the test
 * completes itself. Locale and theme are process-wide singletons, so init resets both before each
 * test function and data row.
 */
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <limits>

#include "coro_test.h"
#include "task_outcome.h"
#include "l10n/localization_scope.h"
#include "screens/home/home_dashboard_state.h"
#include "theme/theme_controller.h"
#include "theme/web_theme_tokens.h"

using namespace velloran;
using namespace velloran::test;
using S = HomeConnectionUiState;

namespace {
// Notices served per attempt (or a failure), with a stored read mark.
struct FakeNotices {
  std::vector<std::optional<Json>> answers;  // nullopt = the fetch fails
  // One entry per fetch, failed ones included, so its size doubles as the number of attempts and
  // the index of the next answer.
  std::vector<bool> forced;
  qint64 lastRead = 0;
  std::vector<qint64> marked;
  bool markFails = false;

  // The callbacks capture this and read the fields at call time, so a test can change lastRead or
  // the answers after handing them over.
  HomeNoticeSources sources() {
    HomeNoticeSources s;
    s.fetchNotices = [this](bool force) -> QCoro::Task<Json> {
      // The index is taken before push_back, so the first fetch reads answers[0]; fetches past the
      // end get an empty list, not a failure.
      const size_t i = forced.size();
      forced.push_back(force);
      const auto answer = i < answers.size() ? answers[i] : std::optional<Json>(Json::array());
      if (!answer) throw std::runtime_error("offline");
      co_return *answer;
    };
    s.lastReadId = [this]() -> QCoro::Task<qint64> { co_return lastRead; };
    s.markRead = [this](Notice n) -> QCoro::Task<qint64> {
      if (markFails) throw std::runtime_error("disk full");
      marked.push_back(n.id);
      lastRead = std::max<qint64>(lastRead, n.id);
      co_return lastRead;
    };
    return s;
  }
};

Json notice(qint64 id, const char *title, const char *content = "Body") {
  return Json{{"id", id}, {"title", title}, {"content", content}, {"created_at", 1700000000}};
}

// Stands in for the engine's routing and tunnel switches. A call is counted before it can fail,
// and a failing one leaves the old value, which is what the page must fall back to.
class FailingControls final : public HomeProxyControls {
 public:
  QString routingMode() const override { return mode; }
  bool tunEnabled() const override { return tun; }
  QCoro::Task<void> setRoutingMode(QString m) override {
    ++calls;
    if (fail) throw std::runtime_error("no");
    mode = m;
    // Without a co_ statement the body would not be a coroutine, and the throw above would leave
    // the call directly instead of arriving when the task is awaited.
    co_return;
  }
  QCoro::Task<void> setTunEnabled(bool v) override {
    ++calls;
    if (fail) throw std::runtime_error("no");
    tun = v;
    co_return;
  }
  QString mode = "rule";
  bool tun = false;
  bool fail = false;
  int calls = 0;
};
}  // namespace

class TestHomeDashboardState : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    LocalizationScope::instance().setLocale("en");
    ThemeController::instance().setMode("dark");
    ThemeController::instance().finishCrossFade();
  }

  void primaryActionTable_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<bool>("pressable");
    QTest::newRow("disconnected") << int(S::Disconnected) << "Connect" << "power" << true;
    QTest::newRow("connecting") << int(S::Connecting) << "Cancel" << "close" << true;
    QTest::newRow("connected") << int(S::Connected) << "Disconnect" << "power" << true;
    QTest::newRow("disconnecting") << int(S::Disconnecting) << "Loading..." << "hourglass" << false;
    QTest::newRow("error") << int(S::Error) << "Retry" << "refresh" << true;
  }
  void primaryActionTable() {
    QFETCH(int, state);
    QFETCH(QString, label);
    QFETCH(QString, icon);
    QFETCH(bool, pressable);
    const HomePrimaryAction a = homePrimaryAction(static_cast<S>(state));
    QCOMPARE(a.label, label);
    QCOMPARE(a.icon, icon);
    QCOMPARE(a.pressable, pressable);
  }

  void stateColours() {
    HomeDashboardState home;
    const auto dark = WebThemeTokens::dark();
    home.setConnectionState(int(S::Connected));
    QCOMPARE(home.stateColor(), dark.onSuccessContainer());
    QCOMPARE(home.toneColor(), dark.success());
    home.setConnectionState(int(S::Disconnecting));
    QCOMPARE(home.stateColor(), dark.disabledText());
    QCOMPARE(home.toneColor(), dark.warning());
    ThemeController::instance().setMode("light");
    ThemeController::instance().finishCrossFade();
    home.setConnectionState(int(S::Connected));
    // The same connected state takes a different token in the light theme: success, where dark
    // uses onSuccessContainer.
    QCOMPARE(home.stateColor(), WebThemeTokens::light().success());
  }

  void locks_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("locked");
    for (const bool busy : {false, true}) {
      const char *b = busy ? " busy" : "";
      QTest::addRow("disconnected%s", b) << int(S::Disconnected) << busy << busy;
      QTest::addRow("connecting%s", b) << int(S::Connecting) << busy << true;
      // A live connection stays unlocked even when busy, the two transitions are locked even when
      // not, and the remaining states follow busy.
      QTest::addRow("connected%s", b) << int(S::Connected) << busy << false;
      QTest::addRow("disconnecting%s", b) << int(S::Disconnecting) << busy << true;
      QTest::addRow("error%s", b) << int(S::Error) << busy << busy;
    }
  }
  void locks() {
    QFETCH(int, state);
    QFETCH(bool, busy);
    QFETCH(bool, locked);
    QCOMPARE(homeSecondaryActionsLocked(static_cast<S>(state), busy), locked);
    HomeDashboardState home;
    home.setConnectionState(state);
    home.setIsBusy(busy);
    QCOMPARE(home.controlsLocked(), locked);
    // Busy and disconnected: the node card says so, the connect button stays pressable.
    if (state == int(S::Disconnected) && busy) {
      QCOMPARE(home.nodeCardBadge(), QString("Busy"));
      QVERIFY(home.primaryEnabled());
    }
  }

  void noSubscriptionText_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("noSubscription");
    QTest::newRow("shell text") << "No active subscription. Please buy a plan first." << true;
    QTest::newRow("upper case") << "ERROR: NO ACTIVE SUBSCRIPTION" << true;
    QTest::newRow("chinese") << QString::fromUtf8("当前无订阅，请先购买套餐") << true;
    QTest::newRow("other") << "Connection timed out" << false;
    // The match is a case-insensitive search for a phrase; without the word active the text is an
    // ordinary failure and offers Retry instead of Plans.
    QTest::newRow("near miss") << "no subscription" << false;
  }
  void noSubscriptionText() {
    QFETCH(QString, message);
    QFETCH(bool, noSubscription);
    QCOMPARE(homeIsNoSubscriptionMessage(message), noSubscription);
    HomeDashboardState home;
    home.setConnectionState(int(S::Error));
    home.setStatusMessage(message);
    QVERIFY(home.showErrorBanner());
    QCOMPARE(home.errorTitle(), QString(noSubscription ? "No Subscription" : "Connection Failed"));
    QCOMPARE(home.errorActionLabel(), QString(noSubscription ? "Plans" : "Retry"));
  }

  void sanitizedStatus() {
    QCOMPARE(homeSanitizedStatusMessage("  first line \n second\nthird "), QString("first line"));
    QCOMPARE(homeSanitizedStatusMessage("   "), QString("Loading..."));
    LocalizationScope::instance().setLocale("zh");
    QCOMPARE(homeSanitizedStatusMessage(""), QString::fromUtf8("加载中..."));
  }

  void badge_data() {
    QTest::addColumn<double>("rate");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("english");
    QTest::addColumn<QString>("chinese");
    QTest::newRow("zero") << 0.0 << false << "" << "";
    QTest::newRow("negative") << -1.0 << false << "" << "";
    // NaN is neither above nor below 0, so a check for rate <= 0 would let it through; it and
    // infinity need a test of their own.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << false << "" << "";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << false << "" << "";
    QTest::newRow("whole") << 20.0 << true << "20% cashback" << QString::fromUtf8("返现20%");
    QTest::newRow("7.50") << 7.50 << true << "7.5% cashback" << QString::fromUtf8("返现7.5%");
    QTest::newRow("7.25") << 7.25 << true << "7.25% cashback" << QString::fromUtf8("返现7.25%");
  }
  void badge() {
    QFETCH(double, rate);
    QFETCH(bool, present);
    QFETCH(QString, english);
    QFETCH(QString, chinese);
    QCOMPARE(inviteCashbackBadge(rate, false).has_value(), present);
    QCOMPARE(inviteCashbackBadge(rate, false).value_or(""), english);
    QCOMPARE(inviteCashbackBadge(rate, true).value_or(""), chinese);
    QVERIFY(!inviteCashbackBadge(std::nullopt, false));
  }

  void layoutRules() {
    QCOMPARE(homeButtonDiameter(500), 160.0);
    QCOMPARE(homeButtonDiameter(1000), 180.0);
    QCOMPARE(homeButtonDiameter(2000), 220.0);
    // The limits are inclusive: 596 fits and 595.9 does not, as with 600 and 599 below. A second
    // argument of 1.31 forces stacking even at a width of 5000.
    QVERIFY(homeFeatureCardsSideBySide(596, 1.0));
    QVERIFY(!homeFeatureCardsSideBySide(595.9, 1.0));
    QVERIFY(!homeFeatureCardsSideBySide(5000, 1.31));
    QVERIFY(homeModeControlsSideBySide(600, 1.0));
    QVERIFY(!homeModeControlsSideBySide(599, 1.0));
    QVERIFY(!homeModeControlsSideBySide(700, 1.4));
    QCOMPARE(homeModeControlsMaxWidth(1.4), 720.0);
  }

  // Three attempts 1 s, 4 s and 7 s after the start; the later ones force a refresh.
  void unreadCheckAttempts() {
    ManualClock clock;
    FakeNotices fake;
    // The second answer has a notice with blank title and content, which neither raises the banner
    // nor ends the check, so the third attempt still runs.
    fake.answers = {Json::array(), Json::array({notice(3, "  ", "")}), Json::array()};
    HomeDashboardState home;
    home.setClock(&clock);
    home.setNoticeSources(fake.sources());
    home.start();
    clock.advance(999);
    QCOMPARE(fake.forced.size(), size_t(0));
    clock.advance(1);
    QCOMPARE(fake.forced.size(), size_t(1));
    clock.advance(3000);
    QCOMPARE(fake.forced.size(), size_t(2));
    clock.advance(3000);
    QCOMPARE(fake.forced, (std::vector<bool>{false, true, true}));
    // No fourth attempt follows, and the check counts as done although it found nothing.
    clock.advance(60000);
    QCOMPARE(fake.forced.size(), size_t(3));
    QVERIFY(home.noticeCheckDone());
    QVERIFY(!home.hasUnreadNotice());
  }

  void unreadCheckFailuresThenBanner() {
    ManualClock clock;
    FakeNotices fake;
    // After a failed first attempt the second delivers ids 4 and 9. With 4 already read the banner
    // takes 9, trims its title, drops the HTML tags and squeezes the double space, giving Tonight
    // 22:00.
    fake.answers = {std::nullopt, Json::array({notice(4, "Old"), notice(9, " Maintenance ", "<p>Tonight  <b>22:00</b></p>")})};
    fake.lastRead = 4;
    HomeDashboardState home;
    home.setClock(&clock);
    home.setNoticeSources(fake.sources());
    home.start();
    clock.advance(1000);
    // A failure must not end the check, or the page would miss the notice that arrives at 4 s.
    QVERIFY(!home.noticeCheckDone());
    clock.advance(3000);
    QVERIFY(home.noticeCheckDone());
    QCOMPARE(home.unreadNoticeId(), qint64(9));
    QCOMPARE(home.unreadTitle(), QString("Maintenance"));
    QCOMPARE(home.unreadSummary(), QString("Tonight 22:00"));
    // Nothing is left waiting: the hit at 4 s makes the attempt at 7 s needless.
    QCOMPARE(clock.pendingTimers(), 0);
  }

  void unreadCheckEqualIdAndRepeatedFailures() {
    {
      ManualClock clock;
      FakeNotices fake;
      fake.answers = {Json::array({notice(5, "Read")})};
      // A notice is unread only when its id is greater than the mark, so 5 against 5 is read. A
      // list with such a notice settles the check on the first attempt, while an empty list leads
      // to another try.
      fake.lastRead = 5;
      HomeDashboardState home;
      home.setClock(&clock);
      home.setNoticeSources(fake.sources());
      home.start();
      clock.advance(1000);
      QVERIFY(home.noticeCheckDone());
      QVERIFY(!home.hasUnreadNotice());
    }
    ManualClock clock;
    FakeNotices fake;
    // The fourth answer can be reached only by one fetch too many; three failures in a row end the
    // check.
    fake.answers = {std::nullopt, std::nullopt, std::nullopt, Json::array({notice(1, "Never")})};
    HomeDashboardState home;
    home.setClock(&clock);
    home.setNoticeSources(fake.sources());
    home.start();
    clock.advance(100000);
    QCOMPARE(fake.forced.size(), size_t(3));
    QVERIFY(home.noticeCheckDone());
    QVERIFY(!home.hasUnreadNotice());
  }

  void dismissAndReadElsewhere() {
    ManualClock clock;
    FakeNotices fake;
    fake.answers = {Json::array({notice(7, "News")})};
    fake.markFails = true;
    HomeDashboardState home;
    QSignalSpy refreshes(&home, &HomeDashboardState::refreshNoticesRequested);
    home.setClock(&clock);
    home.setNoticeSources(fake.sources());
    home.start();
    clock.advance(1000);
    QVERIFY(home.hasUnreadNotice());
    runTask(home.dismissNotice());
    QVERIFY(!home.hasUnreadNotice());  // hidden even though marking failed
    QCOMPARE(refreshes.count(), 1);

    // Read on another page: the next rebuild drops the banner.
    ManualClock clock2;
    FakeNotices other;
    other.answers = {Json::array({notice(8, "News")})};
    HomeDashboardState second;
    second.setClock(&clock2);
    second.setNoticeSources(other.sources());
    second.start();
    clock2.advance(1000);
    QVERIFY(second.hasUnreadNotice());
    // Changes the stored mark behind the object's back; the banner stays until hideBannerIfRead
    // compares the ids again.
    other.lastRead = 8;
    runTask(second.hideBannerIfRead());
    QVERIFY(!second.hasUnreadNotice());
  }

  // "View": one dialog at a time; "Got it" in it hides the banner and refreshes the dot;
  // closing it unread keeps the banner; a failing dialog clears the flag and passes it on.
  void viewOpensTheDialog() {
    ManualClock clock;
    FakeNotices fake;
    fake.answers = {Json::array({notice(7, "News")})};
    HomeDashboardState home;
    QSignalSpy refreshes(&home, &HomeDashboardState::refreshNoticesRequested);
    home.setClock(&clock);
    home.setNoticeSources(fake.sources());
    // Each opening puts a new Completion here, so the first dialog must be closed before the
    // second opens, or its handle would be lost.
    std::shared_ptr<Completion<void>> closed;
    std::function<void()> onRead;
    int opened = 0;
    home.setNoticeDialog([&](Notice n, std::function<void()> read) -> QCoro::Task<void> {
      ++opened;
      if (n.id != 7) throw std::logic_error("another notice");
      onRead = std::move(read);
      closed = std::make_shared<Completion<void>>();
      co_await *closed;
    });
    home.start();
    clock.advance(1000);
    QVERIFY(home.hasUnreadNotice());

    // The task runs up to its first wait, inside the dialog, before startTask returns; that is why
    // the flag can be checked at once.
    auto first = startTask(home.openNotice());
    QVERIFY(home.openingNotice());
    home.openUnreadNotice();  // disabled while one is open
    QCOMPARE(opened, 1);
    closed->complete({});  // closed unread
    QVERIFY(first->done && !home.openingNotice());
    QVERIFY(home.hasUnreadNotice());
    QCOMPARE(refreshes.count(), 0);

    auto second = startTask(home.openNotice());
    // Reading takes effect while the dialog is still open: the banner goes and the refresh is sent
    // before the dialog is closed.
    onRead();  // "Got it"
    QVERIFY(!home.hasUnreadNotice());
    QCOMPARE(refreshes.count(), 1);
    closed->complete({});
    QVERIFY(second->done && !home.openingNotice());

    // Another notice's dialog failing to show.
    FakeNotices more;
    more.answers = {Json::array({notice(9, "More")})};
    HomeDashboardState other;
    other.setClock(&clock);
    other.setNoticeSources(more.sources());
    other.setNoticeDialog([&](Notice, std::function<void()>) -> QCoro::Task<void> {
      throw std::runtime_error("no window");
      // Not reached, but it makes the lambda a coroutine, so the exception is stored in the task
      // instead of escaping from the call.
      co_return;
    });
    other.start();
    clock.advance(1000);
    QVERIFY(other.hasUnreadNotice());
    auto failed = startTask(other.openNotice());
    QVERIFY(failed->done && failed->error);
    QVERIFY(!other.openingNotice());
  }

  void modeChange() {
    FailingControls engine;
    ManualClock clock;
    HomeDashboardState home;
    home.setProxyControls(&engine);
    home.setClock(&clock);
    home.setNoticeSources(FakeNotices{}.sources());
    home.start();
    int reconnects = 0;
    // Holds the reconnect open, so the state during the switch can be looked at; the test ends it
    // by completing the gate.
    auto gate = std::make_shared<Completion<void>>();
    home.setReconnect([&]() -> QCoro::Task<void> {
      ++reconnects;
      co_await *gate;
    });

    // Same value: nothing.
    runTask(home.setRoutingMode("rule"));
    runTask(home.setTunMode(false));
    QCOMPARE(engine.calls, 0);

    // Disconnected: only recorded.
    runTask(home.setRoutingMode("global"));
    QCOMPARE(engine.mode, QString("global"));
    QCOMPARE(reconnects, 0);
    QVERIFY(!home.modeSwitching());

    // Connected: the switch shows the new value and the button waits for the reconnect.
    home.setIsConnected(true);
    home.setConnectionState(int(S::Connected));
    // The task starts running at once and is parked at the gate, so the new value and the lock are
    // visible before anything is awaited.
    auto running = home.setTunMode(true);
    QVERIFY(home.tunEnabled());
    QVERIFY(home.modeSwitching());
    QVERIFY(!home.primaryEnabled());
    QVERIFY(home.controlsLocked());
    runTask(home.setRoutingMode("rule"));  // ignored while switching
    QCOMPARE(engine.mode, QString("global"));
    QCOMPARE(reconnects, 1);
    gate->complete({});
    // The gate must be completed first; the task could not finish if it were waited for earlier.
    runTask(std::move(running));
    QVERIFY(!home.modeSwitching());
    QVERIFY(home.primaryEnabled());

    // A failure reverts to the engine's value and shows the error until cleared.
    engine.fail = true;
    runTask(home.setRoutingMode("rule"));
    // rule was requested, but the engine still holds global, and the page shows what the engine
    // has, not what was asked for.
    QCOMPARE(home.routingMode(), QString("global"));
    QCOMPARE(home.modeError(), QString("Request failed. Check your connection and try again."));
    QVERIFY(!home.modeSwitching());
    home.clearModeError();
    QVERIFY(home.modeError().isEmpty());
  }

  void nodeCardTexts() {
    HomeDashboardState home;
    QCOMPARE(home.nodeCardTitle(), QString("Select Node"));
    QCOMPARE(home.nodeCardBadge(), QString("Automatic"));
    home.setNodeName(QString("  Tokyo 01 "));
    home.setLatencyMs(42);
    QCOMPARE(home.nodeCardBadge(), QString("Selected"));
    QCOMPARE(home.nodeCardDescription(), QString("Tokyo 01"));
    QCOMPARE(home.nodeCardFooterValue(), QString("42ms"));
    QVERIFY(!home.nodeCardEmphasized());
    home.setConnectionState(int(S::Connected));
    home.setLatencyMs(QVariant());
    // Once connected, the badge shows the latency in place of Selected; an invalid QVariant means
    // no measurement and gives a dash, while the spoken label says so in words.
    QCOMPARE(home.nodeCardBadge(), QString::fromUtf8("—ms"));
    QCOMPARE(home.nodeCardSpokenLabel(), QString("Current Node, Latency unavailable, Tokyo 01"));
    LocalizationScope::instance().setLocale("zh");
    // The text is built from the locale at call time, punctuation included: the Chinese label uses
    // full-width commas.
    QCOMPARE(home.nodeCardSpokenLabel(), QString::fromUtf8("当前节点，延迟暂不可用，Tokyo 01"));
  }
};

QTEST_MAIN(TestHomeDashboardState)
#include "test_home_dashboard_state.moc"
