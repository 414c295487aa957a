#include <QJSEngine>
#include <QtTest>
#include <deque>
#include <limits>

#include "coro_test.h"
#include "l10n/app_locale.h"
#include "l10n/localization_scope.h"
#include "screens/account/account_screen_state.h"
#include "services/backend/app_api_exception.h"
#include "theme/theme_controller.h"
#include "utils/clock.h"

using namespace velloran;
using namespace velloran::test;

namespace {

// A call the test answers later, or at once when nothing is held.
template <typename T>
struct Parked {
  std::deque<std::shared_ptr<Completion<T>>> waiting;
  void answer(T value) {
    auto c = waiting.front();
    waiting.pop_front();
    c->complete(std::move(value));
  }
  void fail(std::exception_ptr error) {
    auto c = waiting.front();
    waiting.pop_front();
    c->fail(error);
  }
};

AccountPageData page(Json subscribe = Json::object(), qint64 planId = 0, Json plans = Json::array()) {
  AccountPageData d;
  d.user.email = QStringLiteral("demo@velloran.test");
  d.user.balance = 2350;
  d.user.planId = planId;
  d.subscribe = std::move(subscribe);
  d.plans = std::move(plans);
  return d;
}

WalletOverview wallet(bool enabled, bool eligible = true, bool active = true, bool sufficient = false) {
  WalletOverview w;
  w.balance = 1200;
  w.autoRenew.enabled = enabled;
  w.autoRenew.eligible = eligible;
  w.autoRenew.amount = 3000;
  w.autoRenew.balanceSufficient = sufficient;
  w.autoRenew.shortfall = 1050;
  w.autoRenewActive = active;
  return w;
}

struct Fakes {
  QStringList calls;  // in the order they happened
  // Account loads: "cache" or "force" each; held ones wait in `loads`.
  QStringList loadKinds;
  bool holdLoads = false;
  Parked<AccountPageData> loads;
  AccountPageData data = page(Json{{"u", 0}, {"d", 0}, {"transfer_enable", 100}, {"expired_at", 1893456000}});
  std::exception_ptr loadError;
  int walletLoads = 0;
  bool holdWallet = false;
  Parked<WalletOverview> wallets;
  std::optional<WalletOverview> walletAnswer = wallet(false);
  bool holdToggle = false;
  Parked<bool> toggles;
  std::exception_ptr toggleError;
  std::optional<bool> toggleAnswer;  // none: the value asked for
  std::optional<QString> confirmAnswer = QStringLiteral("primary");
  std::optional<ActionDialogOptions> confirmed;
  bool resetFails = false;
  QStringList snackBars;
  QList<QList<qint64>> alerts;  // expiry, total, used
  QList<QVariantMap> pushedProperties;

  QCoro::Task<AccountPageData> load(bool force) {
    loadKinds << (force ? QStringLiteral("force") : QStringLiteral("cache"));
    if (holdLoads) {
      auto c = std::make_shared<Completion<AccountPageData>>();
      loads.waiting.push_back(c);
      co_return co_await *c;
    }
    if (loadError) std::rethrow_exception(loadError);
    const AccountPageData answer = data;
    co_return answer;
  }
  QCoro::Task<WalletOverview> loadWallet() {
    ++walletLoads;
    if (holdWallet) {
      auto c = std::make_shared<Completion<WalletOverview>>();
      wallets.waiting.push_back(c);
      co_return co_await *c;
    }
    if (!walletAnswer) throw std::runtime_error("wallet offline");
    co_return *walletAnswer;
  }
  QCoro::Task<bool> setAutoRenew(bool enabled) {
    calls << QStringLiteral("setAutoRenew:%1").arg(enabled);
    if (holdToggle) {
      auto c = std::make_shared<Completion<bool>>();
      toggles.waiting.push_back(c);
      co_return co_await *c;
    }
    if (toggleError) std::rethrow_exception(toggleError);
    co_return toggleAnswer.value_or(enabled);
  }
  QCoro::Task<std::optional<QString>> confirm(ActionDialogOptions options) {
    calls << QStringLiteral("confirm");
    confirmed = options;
    co_return confirmAnswer;
  }
  QCoro::Task<> resetChat() {
    calls << QStringLiteral("resetChat");
    if (resetFails) throw std::runtime_error("chat window stuck");
    co_return;
  }
  QCoro::Task<std::optional<QVariant>> push(QUrl page, QVariantMap properties) {
    calls << QStringLiteral("push:") + page.toString().section(u'/', -1);
    pushedProperties << properties;
    co_return std::nullopt;
  }
  QCoro::Task<> clearAuth() {
    calls << QStringLiteral("clearAuth");
    co_return;
  }

  AccountScreenDeps deps() {
    AccountScreenDeps d;
    d.loadAccount = [this](bool force) { return load(force); };
    d.loadWallet = [this] { return loadWallet(); };
    d.setAutoRenew = [this](bool enabled) { return setAutoRenew(enabled); };
    d.confirm = [this](ActionDialogOptions o) { return confirm(o); };
    d.resetChatPreload = [this] { return resetChat(); };
    d.clearAuth = [this] { return clearAuth(); };
    d.showSnackBar = [this](QString m) { snackBars << m; };
    d.pushPage = [this](QUrl page, QVariantMap properties) { return push(page, properties); };
    d.checkAlert = [this](QObject *, qint64 expiry, qint64 total, qint64 used) {
      alerts << QList<qint64>{expiry, total, used};
      return false;
    };
    return d;
  }
};

struct Page {
  Fakes fakes;
  std::unique_ptr<AccountScreenState> state;
  explicit Page(bool active = true, int counter = 0, std::function<void(Fakes &)> setUp = {}) {
    if (setUp) setUp(fakes);
    state = std::make_unique<AccountScreenState>(fakes.deps());
    QObject::connect(state.get(), &AccountScreenState::loggedOut,
                     [this] { fakes.calls << QStringLiteral("loggedOut"); });
    state->start(active, counter);
  }
};

}  // namespace

class TestAccountScreenState : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() {
    LocalizationScope::instance().setLocale("en");
    ThemeController::instance().setMode("dark");
  }

  // What a change of the shell's parameters starts, from an active page at counter 0.
  void lifeCycle_data() {
    QTest::addColumn<bool>("wasActive");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("counter");
    QTest::addColumn<QStringList>("loads");  // after the first one
    QTest::addColumn<int>("walletLoads");    // after the first one
    QTest::addColumn<int>("replay");
    QTest::newRow("counter") << true << true << 1 << QStringList{"force"} << 1 << 0;
    QTest::newRow("became active") << false << true << 0 << QStringList{"cache"} << 1 << 1;
    QTest::newRow("both: one wallet load, the forced load, no silent one") << false << true << 1
                                                                          << QStringList{"force"} << 1 << 1;
    QTest::newRow("neither") << true << true << 0 << QStringList{} << 0 << 0;
    QTest::newRow("hidden") << true << false << 0 << QStringList{} << 0 << 0;
  }
  void lifeCycle() {
    QFETCH(bool, wasActive);
    QFETCH(bool, active);
    QFETCH(int, counter);
    QFETCH(QStringList, loads);
    QFETCH(int, walletLoads);
    QFETCH(int, replay);
    Page p(wasActive);
    QCOMPARE(p.fakes.loadKinds, QStringList{"cache"});
    QCOMPARE(p.fakes.walletLoads, 1);
    QCOMPARE(p.state->view(), int(AccountScreenState::Content));
    p.state->update(active, counter);
    QCOMPARE(p.fakes.loadKinds.mid(1), loads);
    QCOMPARE(p.fakes.walletLoads, 1 + walletLoads);
    QCOMPARE(p.state->replayToken(), replay);
  }

  // The silent refresh applies only while the tab is in view; its failure only logs.
  void silentRefresh() {
    Page p(false);
    p.fakes.holdLoads = true;
    p.state->update(true, 0);
    p.state->update(false, 0);
    Json newer = p.fakes.data.subscribe;
    newer["u"] = 50;
    p.fakes.loads.answer(page(newer));
    QCOMPARE(p.state->usedBytes(), 0.0);  // hidden meanwhile: nothing changed

    p.state->update(true, 0);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Account cache refresh failed: "));
    p.fakes.loads.fail(std::make_exception_ptr(AppApiException(500, "down")));
    QCOMPARE(p.state->view(), int(AccountScreenState::Content));
    QCOMPARE(p.state->usedBytes(), 0.0);

    // Overtaken by a forced load started after it: the silent answer is dropped.
    p.state->update(false, 0);
    p.state->update(true, 0);
    p.state->update(true, 1);
    p.fakes.loads.answer(page(Json{{"u", 7}}));  // the silent one
    p.fakes.loads.answer(page(Json{{"u", 9}}));  // the forced one
    QCOMPARE(p.state->usedBytes(), 9.0);
    p.state->update(false, 1);
    p.state->update(true, 1);
    p.state->update(true, 2);
    p.fakes.loads.answer(page(Json{{"u", 11}}));  // silent, first to start
    QCOMPARE(p.state->usedBytes(), 9.0);
  }

  // The loading view shows before any result and during a retry, never over a shown result.
  void loadingViewOnlyBeforeAResultAndDuringARetry() {
    Page p(true, 0, [](Fakes &f) { f.holdLoads = true; });
    QCOMPARE(p.state->view(), int(AccountScreenState::Loading));
    p.fakes.loads.fail(std::make_exception_ptr(AppApiException(0, "offline", "network.unavailable")));
    QCOMPARE(p.state->view(), int(AccountScreenState::Error));
    QVERIFY(!p.state->errorIsAuth());
    QCOMPARE(p.state->errorMessage(), QStringLiteral("Could not reach the server. Please check your network and try again."));

    p.state->retry();
    p.state->retry();  // ignored while the first runs
    QCOMPARE(p.fakes.loadKinds, (QStringList{"cache", "force"}));
    QCOMPARE(p.state->view(), int(AccountScreenState::Loading));
    p.fakes.loads.answer(page());
    QCOMPARE(p.state->view(), int(AccountScreenState::Content));

    p.state->update(true, 1);  // a forced reload keeps the content on screen
    QCOMPARE(p.state->view(), int(AccountScreenState::Content));
    p.fakes.loads.fail(std::make_exception_ptr(std::runtime_error("boom")));
    QCOMPARE(p.state->view(), int(AccountScreenState::Error));
  }

  void goneWhileLoadingChangesNothing() {
    Page p(true, 0, [](Fakes &f) {
      f.holdLoads = true;
      f.holdWallet = true;
    });
    p.state.reset();
    p.fakes.loads.answer(page());
    p.fakes.wallets.answer(wallet(true));
  }

  // Each wallet load takes a number; an older answer arriving last changes nothing.
  void walletAnswersOutOfOrder() {
    Page p(true, 0, [](Fakes &f) { f.holdWallet = true; });
    p.state->update(true, 1);
    QCOMPARE(p.fakes.wallets.waiting.size(), size_t(2));
    auto first = p.fakes.wallets.waiting.front();
    p.fakes.wallets.waiting.pop_front();
    p.fakes.wallets.answer(wallet(true));
    QVERIFY(p.state->autoRenewChecked());
    first->complete(wallet(false));
    QVERIFY(p.state->autoRenewChecked());

    // A failure of the newest load clears the wallet: the row goes, the balance falls back.
    QCOMPARE(p.state->balanceText(), QStringLiteral("12"));
    p.state->update(true, 2);
    p.fakes.wallets.fail(std::make_exception_ptr(std::runtime_error("offline")));
    QVERIFY(!p.state->wallet());
    QVERIFY(!p.state->autoRenewVisible());
    QCOMPARE(p.state->balanceText(), QStringLiteral("23.50"));
  }

  void autoRenewRow_data() {
    QTest::addColumn<bool>("eligible");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("sufficient");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QString>("text");
    QTest::newRow("eligible but not offered") << true << false << true << false << false << "";
    QTest::newRow("offered, not eligible") << false << true << true << false << false << "";
    QTest::newRow("on, short of balance") << true << true << true << false << true << "Auto-renew needs ¥10.5 more · ";
    QTest::newRow("on, enough balance") << true << true << true << true << true
                                        << "Auto-renew · ¥30 from balance before expiry";
    QTest::newRow("off, short of balance") << true << true << false << false << true
                                           << "Auto-renew · ¥30 from balance before expiry";
  }
  void autoRenewRow() {
    QFETCH(bool, eligible);
    QFETCH(bool, active);
    QFETCH(bool, enabled);
    QFETCH(bool, sufficient);
    QFETCH(bool, visible);
    QFETCH(QString, text);
    Page p(true, 0, [&](Fakes &f) { f.walletAnswer = wallet(enabled, eligible, active, sufficient); });
    QCOMPARE(p.state->autoRenewVisible(), visible);
    if (visible) QCOMPARE(p.state->autoRenewText(), text);
  }

  // The switch moves at once, takes the answer's value, reloads the wallet, clears busy last.
  void toggleAutoRenew() {
    Page p;
    p.fakes.holdToggle = true;
    p.fakes.holdWallet = true;
    p.state->toggleAutoRenew(true);
    QVERIFY(p.state->autoRenewChecked());
    QVERIFY(p.state->autoRenewBusy());
    p.state->toggleAutoRenew(false);  // ignored while the first is in flight
    QCOMPARE(p.fakes.calls, QStringList{"setAutoRenew:1"});
    QVERIFY(p.state->autoRenewChecked());

    QSignalSpy changed(p.state.get(), &AccountScreenState::changed);
    p.fakes.toggles.answer(true);
    QCOMPARE(p.fakes.walletLoads, 2);
    QVERIFY(!p.state->autoRenewBusy());
    QVERIFY(p.state->autoRenewChecked());
    p.fakes.wallets.answer(wallet(true));
    QVERIFY(p.state->autoRenewChecked());
    QVERIFY(changed.count() >= 2);

    // The server's answer wins over the value asked for.
    p.fakes.holdToggle = false;
    p.fakes.holdWallet = false;
    p.fakes.toggleAnswer = true;
    p.state->toggleAutoRenew(false);
    QVERIFY(!p.state->autoRenewBusy());
    QVERIFY(p.state->autoRenewChecked());
    p.state->toggleAutoRenew(true);  // the shown value: nothing to do
    QCOMPARE(p.fakes.calls.size(), 2);
  }

  void failedToggleRestoresThePreviousValue_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("snackBar");
    QTest::newRow("en") << "en" << "We could not complete that action right now. Please try again later.";
    QTest::newRow("zh") << "zh" << "暂时无法完成操作，请稍后再试。";
  }
  void failedToggleRestoresThePreviousValue() {
    QFETCH(QString, locale);
    QFETCH(QString, snackBar);
    LocalizationScope::instance().setLocale(locale);
    Page p;
    p.fakes.toggleError = std::make_exception_ptr(std::runtime_error("patch failed"));
    p.state->toggleAutoRenew(true);
    QVERIFY(!p.state->autoRenewChecked());
    QVERIFY(!p.state->autoRenewBusy());
    QCOMPARE(p.fakes.snackBars, QStringList{snackBar});
    QCOMPARE(p.fakes.walletLoads, 1);
  }

  void toggleWithoutWalletIsIgnored() {
    Page p(true, 0, [](Fakes &f) { f.walletAnswer.reset(); });
    p.state->toggleAutoRenew(true);
    QVERIFY(p.fakes.calls.isEmpty());
    QVERIFY(!p.state->autoRenewChecked());
  }

  void planSummary_data() {
    QTest::addColumn<Json>("plans");
    QTest::addColumn<Json>("subscribe");
    QTest::addColumn<qint64>("userPlanId");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    const Json plans = Json::array({"not a map", {{"id", 3}, {"name", "Basic"}, {"month_price", 1500}},
                                    {{"id", "5"}, {"name", " Pro "}, {"onetime_price", 9900}},
                                    {{"id", 7}, {"name", "限时特惠"}, {"month_price", 500}}});
    QTest::newRow("no plan anywhere") << plans << Json::object() << qint64(0) << "No Subscription"
                                      << int(PlanPriceVisualKind::Recurring);
    QTest::newRow("id the catalogue lacks") << plans << Json::object() << qint64(9) << "Unknown Plan"
                                            << int(PlanPriceVisualKind::Recurring);
    QTest::newRow("subscription's id wins") << plans << Json{{"plan_id", 5}} << qint64(3) << "Pro"
                                            << int(PlanPriceVisualKind::OneTime);
    QTest::newRow("account's id") << plans << Json{{"plan_id", 0}} << qint64(3) << "Basic"
                                  << int(PlanPriceVisualKind::Recurring);
    QTest::newRow("subscription plan's name and prices") << plans
        << Json{{"plan_id", 3}, {"plan", {{"name", "Basic Plus"}, {"month_price", nullptr}, {"onetime_price", 100}}}}
        << qint64(0) << "Basic Plus" << int(PlanPriceVisualKind::OneTime);
    QTest::newRow("blank own name falls back") << plans << Json{{"plan_id", 3}, {"plan", {{"name", "  "}}}}
                                               << qint64(0) << "Basic" << int(PlanPriceVisualKind::Recurring);
    QTest::newRow("promotion") << plans << Json{{"plan_id", 7}} << qint64(0) << "限时特惠"
                               << int(PlanPriceVisualKind::Promotional);
  }
  void planSummary() {
    QFETCH(Json, plans);
    QFETCH(Json, subscribe);
    QFETCH(qint64, userPlanId);
    QFETCH(QString, name);
    QFETCH(int, kind);
    const AccountPlanSummary summary = resolveAccountPlanSummary(plans, subscribe, userPlanId);
    QCOMPARE(summary.name, name);
    QCOMPARE(int(summary.visualKind), kind);
  }

  void planNamesFollowTheLocale() {
    Page p;
    QCOMPARE(p.state->planName(), QStringLiteral("No Subscription"));
    LocalizationScope::instance().setLocale("zh");
    QCOMPARE(p.state->planName(), QStringLiteral("无订阅"));
  }

  void trafficFigures_data() {
    QTest::addColumn<Json>("subscribe");
    QTest::addColumn<qint64>("used");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<double>("fraction");
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    QTest::newRow("u as text with blanks") << Json{{"u", " 12.6 "}, {"d", 0}, {"transfer_enable", 100}} << qint64(13)
                                           << qint64(100) << 0.13;
    QTest::newRow("u as true") << Json{{"u", true}, {"d", 1}, {"transfer_enable", 4}} << qint64(2) << qint64(4) << 0.5;
    QTest::newRow("no total") << Json{{"u", 10}, {"d", 10}} << qint64(20) << qint64(0) << 0.0;
    QTest::newRow("over the total") << Json{{"u", 300}, {"d", 0}, {"transfer_enable", 100}} << qint64(300)
                                    << qint64(100) << 1.0;
    QTest::newRow("sum saturates") << Json{{"u", kMax}, {"d", kMax}, {"transfer_enable", kMax}} << kMax << kMax << 1.0;
  }
  void trafficFigures() {
    QFETCH(Json, subscribe);
    QFETCH(qint64, used);
    QFETCH(qint64, total);
    QFETCH(double, fraction);
    const AccountTrafficFigures f = accountTrafficFigures(subscribe);
    QCOMPARE(f.used, used);
    QCOMPARE(f.total, total);
    QCOMPARE(f.fraction, fraction);
  }

  void connectionDetail_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("state");
    QTest::newRow("message wins") << " Connected to Tokyo 01 " << "connected" << "Connected to Tokyo 01" << "connected";
    QTest::newRow("blank, disconnecting") << "   " << "disconnecting" << "Disconnected" << "disconnected";
    QTest::newRow("connecting") << "" << "connecting" << "Connecting..." << "connecting";
    QTest::newRow("error") << "" << "error" << "Connection Failed" << "error";
    QTest::newRow("name compared exactly for the word, loosely for the look")
        << "" << " Connected " << "Disconnected" << "connected";
  }
  void connectionDetail() {
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, detail);
    QFETCH(QString, state);
    QCOMPARE(accountConnectionDetail(text, name), detail);
    QCOMPARE(accountNormalizedState(name), state);
  }

  void connectionVisuals() {
    const WebThemeTokens dark = WebThemeTokens::dark();
    const AccountConnectionVisual connected = accountConnectionVisual(dark, "connected");
    QCOMPARE(connected.icon, QStringLiteral("checkCircle"));
    QCOMPARE(connected.foreground, dark.success());
    QCOMPARE(connected.background, alphaBlend(withAlpha(dark.successContainer(), 0.46), dark.surfaceMuted()));
    QCOMPARE(connected.labelColor, withAlpha(dark.onSuccessContainer(), 0.76));
    const WebThemeTokens light = WebThemeTokens::light();
    const AccountConnectionVisual off = accountConnectionVisual(light, "disconnected");
    QCOMPARE(off.icon, QStringLiteral("wifiOff"));
    QCOMPARE(off.background, light.surface());
    QCOMPARE(off.border, light.subtleBorder());
    QCOMPARE(off.iconBackground, withAlpha(light.textSecondary(), 0.10));
  }

  void resetCopy_data() {
    QTest::addColumn<QString>("tables");  // empty: no localisation
    QTest::addColumn<QString>("uiLocale");
    QTest::addColumn<qint64>("days");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("remaining");
    QTest::addColumn<QString>("full");
    QTest::newRow("en 1") << "en" << "en" << qint64(1) << "Traffic resets" << "in 1 day" << "Traffic resets in 1 day";
    QTest::newRow("en 5") << "en" << "en_GB" << qint64(5) << "Traffic resets" << "in 5 days"
                          << "Traffic resets in 5 days";
    QTest::newRow("zh 12") << "zh" << "zh-Hans-CN" << qint64(12) << "距离流量重置" << "还剩：12天"
                           << "距离流量重置还剩：12 天";
    QTest::newRow("no localisation") << "" << "en" << qint64(5) << "Traffic resets in 5 days" << "5"
                                     << "Traffic resets in 5 days";
  }
  void resetCopy() {
    QFETCH(QString, tables);
    QFETCH(QString, uiLocale);
    QFETCH(qint64, days);
    QFETCH(QString, title);
    QFETCH(QString, remaining);
    QFETCH(QString, full);
    const auto localization = tables.isEmpty() ? nullptr : lookupAppLocalizations(tables);
    const ResetCountdownCopy copy = resetCountdownCopy(localization.get(), uiLocale, days);
    QCOMPARE(copy.title, title);
    QCOMPARE(copy.remaining, remaining);
    QCOMPARE(copy.full, full);
  }

  void expiredTag() {
    QCOMPARE(accountExpiredTagText(nullptr, "zh"), QStringLiteral("已过期"));
    QCOMPARE(accountExpiredTagText(nullptr, "zh-TW"), QStringLiteral("已过期"));
    QCOMPARE(accountExpiredTagText(nullptr, "zha"), QStringLiteral("Expired"));  // Zhuang: only begins with zh
    QCOMPARE(accountExpiredTagText(lookupAppLocalizations("zh").get(), "en"), QStringLiteral("已过期"));
  }

  void isExpired_data() {
    QTest::addColumn<qint64>("offset");  // seconds from now
    QTest::addColumn<bool>("expired");
    QTest::newRow("a second ago") << qint64(-1) << true;
    QTest::newRow("this second") << qint64(0) << true;
    QTest::newRow("next second") << qint64(1) << false;
  }
  void isExpired() {
    QFETCH(qint64, offset);
    QFETCH(bool, expired);
    ManualClock clock(1'760'000'000'500);
    ScopedClock scoped(clock);
    const auto *rules = AccountRules::create(nullptr, nullptr);
    QCOMPARE(rules->isExpired(double(clock.nowMs() / 1000 + offset)), expired);
    QVERIFY(!rules->isExpired(0));
    QVERIFY(!accountIsExpired(std::numeric_limits<qint64>::max(), clock.nowMs()));
  }

  void layoutThresholds() {
    QVERIFY(accountHeaderCompact(559, 1.0));
    QVERIFY(!accountHeaderCompact(560, 1.3));
    QVERIFY(accountHeaderCompact(900, 1.31));
    QVERIFY(accountHeaderStacked(300, 1.5));
    QVERIFY(!accountHeaderStacked(300, 1.0));
    QVERIFY(!accountHeaderStacked(320, 1.5));
    QVERIFY(accountLogoutIconOnly(619));
    QVERIFY(!accountLogoutIconOnly(620));
    QVERIFY(!accountSectionsSideBySide(759));
    QVERIFY(accountSectionsSideBySide(760));
    QVERIFY(!accountRechargeShowsIcon(359));
    QVERIFY(accountRechargeShowsIcon(360));
  }

  void expiryBeyondTheDateRangeReadsAsADash() {
    QCOMPARE(AccountRules::create(nullptr, nullptr)->formatEpoch(9e15), QStringLiteral("—"));
  }

  void logout_data() {
    QTest::addColumn<std::optional<QString>>("answer");
    QTest::addColumn<bool>("resetFails");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("cancel") << std::optional<QString>("secondary") << false << QStringList{"confirm"};
    QTest::newRow("dismiss") << std::optional<QString>() << false << QStringList{"confirm"};
    QTest::newRow("confirm") << std::optional<QString>("primary") << false
                             << QStringList{"confirm", "resetChat", "clearAuth", "loggedOut"};
    QTest::newRow("failing chat reset still signs out") << std::optional<QString>("primary") << true
                                                        << QStringList{"confirm", "resetChat", "clearAuth", "loggedOut"};
  }
  void logout() {
    QFETCH(std::optional<QString>, answer);
    QFETCH(bool, resetFails);
    QFETCH(QStringList, calls);
    Page p;
    p.fakes.confirmAnswer = answer;
    p.fakes.resetFails = resetFails;
    if (resetFails) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Support chat reset before logout failed: "));
    p.state->logout();
    QCOMPARE(p.fakes.calls, calls);
    QCOMPARE(p.fakes.confirmed->title, QStringLiteral("Logout"));
    QCOMPARE(p.fakes.confirmed->message, QStringLiteral("退出后需要重新登录，当前设备的本地登录状态会被清除。"));
    QCOMPARE(p.fakes.confirmed->primaryTone, VelloranActionTone::Danger);
    QCOMPARE(p.fakes.confirmed->secondaryLabel, QStringLiteral("Cancel"));
  }

  // A 403 on load offers Re-login, which signs out without a dialog.
  void reLoginAfterForbidden() {
    Page p(true, 0, [](Fakes &f) { f.loadError = std::make_exception_ptr(AppApiException(403, "forbidden")); });
    QCOMPARE(p.state->view(), int(AccountScreenState::Error));
    QVERIFY(p.state->errorIsAuth());
    QCOMPARE(p.state->errorMessage(), QStringLiteral("Re-login"));
    p.state->reLogin();
    QCOMPARE(p.fakes.calls, (QStringList{"resetChat", "clearAuth", "loggedOut"}));
  }

  // The announcement centre opens after the shell marked the notices seen, with the shell's
  // refresh for each announcement read there; its closing asks for the unread dot again.
  void notices() {
    Page p;
    QJSEngine js;
    p.state->setNoticeReadHandler(js.evaluate(QStringLiteral("(function () {})")));
    auto seen = std::make_shared<Completion<void>>();
    p.state->setMarkAnnouncementsSeen([&p, seen]() -> QCoro::Task<> {
      p.fakes.calls << QStringLiteral("markSeen");
      co_await *seen;
    });
    QObject::connect(p.state.get(), &AccountScreenState::refreshNoticesRequested,
                     [&p] { p.fakes.calls << QStringLiteral("refresh"); });
    p.state->openNotices();
    p.state->openNotices();  // ignored while marking
    QCOMPARE(p.fakes.calls, QStringList{"markSeen"});
    seen->complete({});
    QCOMPARE(p.fakes.calls, (QStringList{"markSeen", "push:NoticeCenterScreen.qml", "refresh"}));
    QCOMPARE(p.fakes.pushedProperties.front().value("embedded"), QVariant(false));
    QVERIFY(p.fakes.pushedProperties.front().value("readHandler").value<QJSValue>().isCallable());
  }

  void pagesItPushes() {
    Page p;
    p.state->openHelp();
    p.state->openTerms();
    p.state->openPrivacy();
    QCOMPARE(p.fakes.calls,
             (QStringList{"push:NativeHelpCenterScreen.qml", "push:TosScreen.qml", "push:PrivacyScreen.qml"}));
  }

  void reminders_data() {
    QTest::addColumn<Json>("subscribe");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("checks");
    QTest::addColumn<int>("afterActivation");
    const Json full = Json{{"u", 40}, {"d", 50}, {"transfer_enable", 100}, {"expired_at", 1893456000}};
    QTest::newRow("active") << full << true << 1 << 3;
    QTest::newRow("hidden") << full << false << 0 << 2;
    Json noTotal = full;
    noTotal["transfer_enable"] = 0;
    QTest::newRow("no total") << noTotal << true << 0 << 0;
    Json noExpiry = full;
    noExpiry.erase("expired_at");
    QTest::newRow("no expiry") << noExpiry << true << 0 << 0;
  }
  void reminders() {
    QFETCH(Json, subscribe);
    QFETCH(bool, active);
    QFETCH(int, checks);
    QFETCH(int, afterActivation);
    Page p(active, 0, [&](Fakes &f) { f.data = page(subscribe); });
    QCOMPARE(p.fakes.alerts.size(), checks);
    if (checks) QCOMPARE(p.fakes.alerts.front(), (QList<qint64>{1893456000, 100, 90}));
    // Becoming active checks the content shown, and again when the silent refresh replaces it.
    p.state->update(false, 0);
    p.state->update(true, 0);
    QCOMPARE(p.fakes.alerts.size(), afterActivation);
  }
};

QTEST_GUILESS_MAIN(TestAccountScreenState)
#include "test_account_screen_state.moc"
