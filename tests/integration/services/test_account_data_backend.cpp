/*
 * Reads plans, orders, wallet, referral, notice and help data through the client's API and cache
 * classes and compares the results with the demo account's known values. initTestCase starts one
 * local back end, makes it the global origin and puts the demo session token into an in-memory
 * store, so a test only has to build its own API object. The back end and both stores are shared
 * by the tests, which QtTest runs in declaration order with no reset in between. A test that
 * changes account state is therefore seen by later ones unless it calls backend_.reset(), as the
 * referral test does.
 */
#include <QtTest>

#include "coro_test.h"
#include "models/payment_method.h"
#include "models/plan.h"
#include "models/wallet.h"
#include "models/withdraw_config.h"
#include "services/backend/api_bindings.h"
#include "services/backend/api_config.h"
#include "services/backend/app_api_exception.h"
#include "services/backend/notice_read_state_service.h"
#include "services/backend/panel_api.h"
#include "services/backend/user_data_service.h"
#include "services/backend/web_app_facade.h"
#include "test_backend.h"
#include "utils/preference_store.h"
#include "utils/secure_store.h"

using namespace velloran;
using velloran::test::runTask;

namespace {

class FixedOrigin final : public ActiveOriginProvider {
 public:
  // Empty until initTestCase copies in the address, which is read once the back end has started.
  QString origin;
  // A copy: GCC moves from a member named in co_return.
  QCoro::Task<QString> getActiveDomain() override { co_return QString(origin); }
  // With one fixed origin there is nothing to look up again, so a refresh finishes at once and
  // leaves the address as it is.
  QCoro::Task<void> refreshActiveDomain(bool) override { co_return; }
};

}  // namespace

// The records, the adapter and the caches read the test back end's own answers, over HTTP.
class TestAccountDataBackend : public QObject {
  Q_OBJECT

  test::TestBackend backend_;
  FixedOrigin origin_;
  MemoryPreferenceStore prefs_;
  MemorySecureStore secrets_;
  // Declared after the two stores because members are destroyed in reverse order: the scopes end
  // while the stores they were built on still exist.
  std::unique_ptr<ScopedPreferenceStore> scopedPrefs_;
  std::unique_ptr<ScopedSecureStore> scopedSecrets_;

 private Q_SLOTS:
  void initTestCase() {
    QVERIFY2(backend_.start(), qPrintable(backend_.error()));
    origin_.origin = backend_.origin();
    ActiveOriginProvider::setInstance(&origin_);
    scopedPrefs_ = std::make_unique<ScopedPreferenceStore>(prefs_);
    scopedSecrets_ = std::make_unique<ScopedSecureStore>(secrets_);
    // The token goes straight into the store, past ApiConfig, so the cache is reset next; a value
    // cached earlier could otherwise hide it.
    secrets_.items[QString::fromLatin1(ApiConfig::kSecureItemKey)] = test::TestBackend::demoToken();
    ApiConfig::resetCacheForTesting();
  }
  // The provider is a member of this test object, so the global pointer is cleared before the
  // object goes and leaves it dangling.
  void cleanupTestCase() { ActiveOriginProvider::setInstance(nullptr); }

  void accountPageFromBootstrap() {
    UserDataService cache(std::make_shared<PanelApi>());
    const auto page = runTask(cache.getAccountPageData());
    QCOMPARE(page.user.email, test::TestBackend::demoEmail());
    QCOMPARE(page.user.balance, 2350LL);
    QCOMPARE(page.user.uuid, std::optional<QString>("u-7f3a9c"));
    QCOMPARE(QString::fromStdString(page.subscribe["plan"]["name"].get<std::string>()), QStringLiteral("Pro"));
    QCOMPARE(page.plans.size(), size_t(2));
    QCOMPARE(page.notices.size(), size_t(3));
    QCOMPARE(QString::fromStdString(page.config["currency_symbol"].get<std::string>()), QStringLiteral("¥"));
    // Served from memory now.
    backend_.clearRequests();
    QCOMPARE(runTask(cache.getUserInfo()).email, test::TestBackend::demoEmail());
    // The request log was emptied after the page load, so a count of 0 shows that getUserInfo sent
    // nothing and answered from what getAccountPageData left in the same cache object.
    QCOMPARE(backend_.requests().size(), size_t(0));
  }

  void shopRecords() {
    PanelApi panel;
    const Json plans = runTask(panel.getPlans())["data"];
    const Plan starter = Plan::fromJson(plans.at(0));
    // The allowance is in bytes: 100 * 1024 * 1024 * 1024 = 107374182400, that is 100 GiB.
    QCOMPARE(starter.transferEnable, 107374182400LL);
    QCOMPARE(starter.purchasablePeriods(), (QStringList{"month_price", "quarter_price", "year_price"}));
    QCOMPARE(Plan::fromJson(plans.at(1)).priceForPeriod("reset_price"), std::optional<std::int64_t>(1000));

    const Json methods = runTask(panel.getPaymentMethods())["data"];
    QCOMPARE(PaymentMethod::fromJson(methods.at(0)).payment, QStringLiteral("alipay"));

    const Json orders = runTask(panel.fetchOrders())["data"];
    QCOMPARE(QString::fromStdString(orders.at(0)["trade_no"].get<std::string>()), QStringLiteral("VO202401010001"));
    QVERIFY(!orders.at(0).contains("payment_method"));

    // The demo account holds plan 2: a change to plan 1 is a smaller plan.
    const auto preview = PlanChangePreview::fromResponse(runTask(panel.getPlanChangePreview(1, "month_price")));
    QVERIFY(preview.applies);
    QCOMPARE(preview.amount, 800LL);
    QVERIFY(preview.smaller);
    QVERIFY(!preview.availableAt);
  }

  void walletAndReferrals() {
    AppApi api;
    const auto wallet = WalletOverview::fromJson(runTask(api.getWallet()));
    QCOMPARE(wallet.balance, 2350LL);
    QCOMPARE(wallet.preferredTier(0)->amount, 10000LL);
    QCOMPARE(wallet.bonusFor(15000), 800LL);
    QVERIFY(wallet.isValidCustom(5000));
    QCOMPARE(wallet.autoRenew.shortfall, 650LL);
    // Two separate flags: autoRenewActive is true here while the account's own autoRenew.enabled
    // is still false.
    QVERIFY(wallet.autoRenewActive);
    QVERIFY(!wallet.autoRenew.enabled);
    // The account's choice stays: the next wallet answer carries it.
    QVERIFY(runTask(api.setWalletAutoRenew(true)));
    QVERIFY(WalletOverview::fromJson(runTask(api.getWallet())).autoRenew.enabled);

    const auto config = WebWithdrawConfig::fromResponse(runTask(api.getUserConfig()));
    QCOMPARE(config.payoutMethods, (QStringList{"alipay", "usdt", "bank"}));
    QVERIFY(!config.payoutClosed);

    PanelApi panel;
    const auto invite = runTask(panel.fetchInviteData());
    QCOMPARE(invite.codes.at(0).code, QStringLiteral("DEMO2024"));
    QCOMPARE(invite.stat.ratePercent, 20.0);
    QCOMPARE(invite.codeLimit, 5LL);
    const auto details = runTask(panel.fetchInviteDetails());
    QCOMPARE(details.at(0).tradeNo, std::optional<QString>("VO202402020002"));
  }

  // The back end keeps each account's referral state: codes up to the limit, transfers into
  // the balance, one withdrawal of everything; each refusal names its code.
  void referralStateFollowsRequests() {
    // Turns the outcome of a call into one comparable text, such as "422
    // referrals.transfer_amount_invalid", or "accepted" when nothing is thrown. The task is taken
    // by value and moved on because a QCoro task cannot be copied. Exceptions of another type pass
    // through and fail the test.
    auto refusal = [](QCoro::Task<Json> call) -> QString {
      try {
        runTask(std::move(call));
      } catch (const AppApiException &e) {
        return QString::number(e.statusCode) + u' ' + e.code.value_or(QString());
      }
      return QStringLiteral("accepted");
    };
    AppApi api;
    PanelApi panel;
    // The account starts with 2 codes and its limit is 5, so three more fill it exactly and the
    // next request must be refused.
    for (int i = 0; i < 3; ++i) runTask(panel.generateInviteCode());
    auto invite = runTask(panel.fetchInviteData());
    QCOMPARE(invite.codes.size(), size_t(5));
    QCOMPARE(invite.codes.back().status, 0LL);
    QVERIFY(!invite.codes.back().code.isEmpty());
    try {
      runTask(panel.generateInviteCode());
      QFAIL("a sixth code was made");
    } catch (const AppApiException &e) {
      QCOMPARE(e.code, std::optional<QString>("referrals.invite_code_limit_reached"));
    }

    // 1200 can be withdrawn at this point, so 0 and 1201 lie just outside the valid range. The
    // accepted 550 leaves 1200 - 550 = 650 and raises the balance from 2350 to 2900.
    QCOMPARE(refusal(api.transferReferralBalance(0)), QStringLiteral("422 referrals.transfer_amount_invalid"));
    QCOMPARE(refusal(api.transferReferralBalance(1201)), QStringLiteral("422 referrals.transfer_amount_invalid"));
    QCOMPARE(refusal(api.transferReferralBalance(550)), QStringLiteral("accepted"));
    QCOMPARE(runTask(panel.fetchInviteData()).stat.withdrawableAmount, 650.0);
    QCOMPARE(runTask(panel.getUserInfo())["data"]["balance"].get<qint64>(), 2350 + 550);

    // The two refused requests come before the accepted one, while 650 is still there, so their
    // codes can only concern the method and the blank account.
    QCOMPARE(refusal(api.requestReferralWithdrawal("acct", "paypal")),
             QStringLiteral("422 referrals.withdrawal_method_unsupported"));
    QCOMPARE(refusal(api.requestReferralWithdrawal("  ", "usdt")), QStringLiteral("422 referrals.withdrawal_account_required"));
    QCOMPARE(refusal(api.requestReferralWithdrawal("acct", "usdt")), QStringLiteral("accepted"));
    QCOMPARE(runTask(panel.fetchInviteData()).stat.withdrawableAmount, 0.0);
    // "bank" is one of the account's payout methods, so this refusal comes from the amount, which
    // the accepted withdrawal brought to 0.
    QCOMPARE(refusal(api.requestReferralWithdrawal("acct", "bank")), QStringLiteral("422 referrals.no_withdrawable_commission"));

    // Gives the tests that follow the starting state again; the 2 codes and the 1200 show that the
    // changes above are gone.
    backend_.reset();
    invite = runTask(panel.fetchInviteData());
    QCOMPARE(invite.codes.size(), size_t(2));
    QCOMPARE(invite.stat.withdrawableAmount, 1200.0);
  }

  void noticeReadStateFollowsTheServer() {
    runTask(NoticeReadStateService::setActiveAccount(test::TestBackend::demoEmail(), &prefs_));
    NoticeReadStateService service(&prefs_);
    // The mark has to reach the back end as well as the local store, or the sync after the wipe
    // below could not return 3.
    QCOMPARE(runTask(service.markAllRead(3)), 3LL);
    prefs_.values.clear();  // another device: nothing stored locally
    runTask(NoticeReadStateService::setActiveAccount(test::TestBackend::demoEmail(), &prefs_));
    QCOMPARE(runTask(service.syncFromRemote()), 3LL);
    QCOMPARE(runTask(service.getLastReadNoticeId()), 3LL);
    // The key ends in "@" and the account's e-mail, which keeps the marks of different accounts
    // apart. Looking in the store itself shows that the value was written back after the wipe.
    QCOMPARE(prefs_.getInt("last_seen_notice_id@demo@velloran.test"), std::optional<qint64>(3));
  }

  void helpCentre() {
    WebAppFacade facade;
    const auto categories = runTask(facade.loadHelpCategories("en-US"));
    QCOMPARE(categories.size(), size_t(2));
    QCOMPARE(categories[1].name, QStringLiteral("Billing"));
    QCOMPARE(categories[1].articles.size(), size_t(2));  // the draft of id 0 is left out
    const auto article = runTask(facade.loadHelpArticleDetail(11, "en-US"));
    QVERIFY(article.html.contains(QStringLiteral("<strong>Connect</strong>")));
    // Searches for the bare word, so a leftover tag, closing tag or escaped form would fail too,
    // while the bold markup above has to survive.
    QVERIFY(!article.html.contains(QStringLiteral("script")));
  }
};

QTEST_GUILESS_MAIN(TestAccountDataBackend)
#include "test_account_data_backend.moc"
