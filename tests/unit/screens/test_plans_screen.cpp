#include <QSignalSpy>
#include <QtTest>

#include "coro_test.h"
#include "json_fixture.h"
#include "l10n/localization_scope.h"
#include "screens/plans/plans_screen_state.h"
#include "services/backend/app_api_exception.h"
#include "shop_fakes.h"
#include "task_outcome.h"
#include "widgets/shared_components.h"

Q_DECLARE_METATYPE(velloran::Plan)

using namespace velloran;
using velloran::test::parsed;
using velloran::test::shop::Gate;
using velloran::test::shop::gate;

namespace {

// A shop over plans the test hands in; it records each load's cache choice.
struct Shop {
  PlansScreenState state;
  QList<bool> loads;  // forceRefresh per load
  std::deque<Gate> gates;
  Json plans = parsed(R"([{"id": 1, "name": "Starter", "month_price": 1500},
                          {"id": 2, "name": "Retired"},
                          {"id": 3, "name": "Pro", "month_price": 3000, "year_price": 30000}])");
  std::exception_ptr failure;
  QList<qint64> subscribed;

  Shop() {
    state.setPlanLoader([this](bool force) -> QCoro::Task<Json> {
      loads << force;
      if (!gates.empty()) {
        Gate g = gates.front();
        gates.pop_front();
        co_await *g;
      }
      if (failure) std::rethrow_exception(failure);
      co_return plans;
    });
    state.setOnSubscribe([this](Plan p) { subscribed << p.id; });
  }
};

Plan planWith(std::initializer_list<std::pair<const char *, std::int64_t>> prices, const char *name = "Pro") {
  Json json = {{"id", 7}, {"name", name}, {"transfer_enable", 100LL << 30}};
  for (const auto &[key, cents] : prices) json[key] = cents;
  return Plan::fromJson(json);
}

}  // namespace

class TestPlansScreen : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { LocalizationScope::instance().setLocale(QStringLiteral("en")); }

  // What a card shows for its plan, with the page's own words (no localisation in scope).
  void cardData_data() {
    QTest::addColumn<Plan>("plan");
    QTest::addColumn<bool>("purchasable");
    QTest::addColumn<QString>("periodLine");
    QTest::addColumn<QString>("priceLabel");
    QTest::addColumn<QString>("countLine");
    QTest::addColumn<int>("visualKind");
    QTest::newRow("one period") << planWith({{"year_price", 30000}}) << true << " / year" << "Price ¥300 year" << ""
                                << int(PlanPriceVisualKind::Recurring);
    QTest::newRow("three periods") << planWith({{"month_price", 1550}, {"quarter_price", 4000}, {"year_price", 15000}})
                                   << true << "from / month" << "Starts at ¥15.50 month"
                                   << "3 billing options available" << int(PlanPriceVisualKind::Recurring);
    QTest::newRow("reset only") << planWith({{"reset_price", 1000}}) << true << " / traffic reset"
                                << "Price ¥10 traffic reset" << "" << int(PlanPriceVisualKind::Recurring);
    QTest::newRow("one time only") << planWith({{"onetime_price", 9900}}) << true << " / one time"
                                   << "Price ¥99 one time" << "" << int(PlanPriceVisualKind::OneTime);
    QTest::newRow("unset and zero prices") << planWith({{"month_price", 0}}) << false << " / " << "Price ¥0 " << ""
                                           << int(PlanPriceVisualKind::Recurring);
  }
  void cardData() {
    QFETCH(Plan, plan);
    QFETCH(bool, purchasable);
    QFETCH(QString, periodLine);
    QFETCH(QString, priceLabel);
    QFETCH(QString, countLine);
    QFETCH(int, visualKind);
    const QVariantMap card = planCardData(plan, nullptr, false);
    QCOMPARE(card["purchasable"].toBool(), purchasable);
    QCOMPARE(card["periodLine"].toString(), periodLine);
    QCOMPARE(card["priceLabel"].toString(), priceLabel);
    QCOMPARE(card["countLine"].toString(), countLine);
    QCOMPARE(card["visualKind"].toInt(), visualKind);
    QCOMPARE(card["buyLabel"].toString(), QStringLiteral("Choose plan"));
    // With the app's tables: their words.
    const QVariantMap localised = planCardData(plan, &LocalizationScope::instance().tables(), false);
    QCOMPARE(localised["buyLabel"].toString(), QStringLiteral("Buy Now"));
  }

  void cardDataChinese() {
    const QVariantMap card = planCardData(planWith({{"month_price", 1500}, {"year_price", 15000}}), nullptr, true);
    QCOMPARE(card["periodLine"].toString(), QStringLiteral("起 / 月"));
    QCOMPARE(card["countLine"].toString(), QStringLiteral("2 种付款周期可选"));
    QCOMPARE(card["unavailableText"].toString(), QStringLiteral("暂不可购买"));
  }

  // Two columns from a grid 680 wide; an odd list keeps an empty slot after its last card.
  void grid() {
    QCOMPARE(planGridColumns(679), 1);
    QCOMPARE(planGridColumns(680), 2);
    QCOMPARE(planGridRows(3, 2), (std::vector<std::vector<int>>{{0, 1}, {2, -1}}));
    QCOMPARE(planGridRows(2, 1), (std::vector<std::vector<int>>{{0}, {1}}));
    QVERIFY(planGridRows(0, 2).empty());
  }

  // The first load reads the cache, once; a selection stays until a refresh, which clears it
  // and reads past the cache.
  void loadsAndSelection() {
    Shop shop;
    shop.state.start();
    shop.state.start();
    QVERIFY(test::spinUntil([&] { return shop.state.phase() == QLatin1String("list"); }));
    QCOMPARE(shop.loads, QList<bool>{false});
    QCOMPARE(shop.state.planCount(), 3);  // the unavailable plan is listed, in order
    QCOMPARE(shop.state.plans()[1].name, QStringLiteral("Retired"));

    QSignalSpy selections(&shop.state, &PlansScreenState::selectionChanged);
    shop.state.selectPlan(2);  // unavailable: no highlight
    QVERIFY(!shop.state.selectedPlanId());
    shop.state.selectPlan(3);
    shop.state.selectPlan(3);
    QCOMPARE(shop.state.selectedPlanId(), std::optional<qint64>(3));
    QCOMPARE(selections.size(), 1);

    shop.state.choosePlan(2);
    shop.state.choosePlan(1);
    QCOMPARE(shop.subscribed, QList<qint64>{1});

    shop.state.refresh();
    QVERIFY(!shop.state.selectedPlanId());
    QVERIFY(test::spinUntil([&] { return shop.loads.size() == 2 && !shop.state.reloading(); }));
    QCOMPARE(shop.loads.last(), true);
  }

  // A reload keeps the last outcome shown until its own arrives; an older load that ends late
  // is dropped.
  void reloadKeepsLastOutcome() {
    Shop shop;
    shop.failure = std::make_exception_ptr(AppApiException(503, QStringLiteral("down"), QStringLiteral("server.unavailable")));
    shop.state.start();
    QVERIFY(test::spinUntil([&] { return shop.state.phase() == QLatin1String("error"); }));
    QVERIFY(!shop.state.errorText().isEmpty());

    const Gate slow = gate(), fast = gate();
    shop.gates = {slow, fast};
    shop.failure = nullptr;
    shop.state.refresh();
    QVERIFY(shop.state.reloading());
    QCOMPARE(shop.state.phase(), QStringLiteral("error"));
    shop.plans = parsed(R"([{"id": 9, "name": "Newest", "month_price": 100}])");
    shop.state.refresh();
    fast->complete(true);
    QVERIFY(test::spinUntil([&] { return shop.state.phase() == QLatin1String("list"); }));
    QCOMPARE(shop.state.plans().front().name, QStringLiteral("Newest"));
    shop.plans = Json::array();
    slow->complete(true);
    QCoreApplication::processEvents();
    QCOMPARE(shop.state.planCount(), 1);
    QVERIFY(!shop.state.reloading());
  }

  // A list that is no list is a load failure, not an empty shop.
  void malformedList() {
    Shop shop;
    shop.plans = parsed(R"({"id": 1})");
    shop.state.start();
    QVERIFY(test::spinUntil([&] { return shop.state.phase() == QLatin1String("error"); }));
  }

  // A redeemed gift card reloads the plans past the cache.
  void redeemedGiftReloads() {
    Shop shop;
    std::function<void()> redeemed;
    shop.state.setRedeemOpener([&](std::function<void()> onRedeemed) { redeemed = std::move(onRedeemed); });
    shop.state.start();
    QVERIFY(test::spinUntil([&] { return shop.state.phase() == QLatin1String("list"); }));
    shop.state.selectPlan(1);
    shop.state.showRedeemDialog();
    QVERIFY(redeemed);
    QCOMPARE(shop.loads.size(), 1);
    redeemed();
    QVERIFY(!shop.state.selectedPlanId());
    QCOMPARE(shop.loads, (QList<bool>{false, true}));
  }

  // The cart plays once on hover or selection of a card that can be bought; leaving resets it
  // even while selected; an unavailable card and reduced motion never move it.
  void cartMotion() {
    PlanCartMotion cart;
    cart.loaded(600, 0, 30);
    QCOMPARE(cart.durationMs(), 600);
    cart.setHovered(true);  // not purchasable yet
    QVERIFY(!cart.running());
    cart.setSelected(true);
    QVERIFY(!cart.running());
    QCOMPARE(cart.framesShown(), 0);

    cart.setSelected(false);
    cart.setPurchasable(true);
    cart.setHovered(true);
    QVERIFY(cart.running());
    QVERIFY(test::spinUntil([&] { return !cart.running(); }, 3000));
    QCOMPARE(cart.frame(), 30);
    const int frames = cart.framesShown();
    QVERIFY(frames > 1);

    cart.setSelected(true);  // plays again from the start
    QVERIFY(cart.running());
    cart.setHovered(false);
    QVERIFY(!cart.running());
    QCOMPARE(cart.frame(), 0);

    cart.setReduceMotion(true);
    cart.setHovered(true);
    QVERIFY(!cart.running());
    QCOMPARE(cart.frame(), 0);

    // A file without a usable duration keeps the 1 s default.
    PlanCartMotion fresh;
    fresh.loaded(qQNaN(), 0, 10);
    QCOMPARE(fresh.durationMs(), PlanCartMotion::kDefaultDurationMs);
  }
};

QTEST_GUILESS_MAIN(TestPlansScreen)
#include "test_plans_screen.moc"
