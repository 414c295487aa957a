/*
 * Drives the deposit sheet's state object through loading, choosing an amount and method, and
 * paying, with no real network, storage or time. Canned routes answer each request before the call
 * returns, so checks follow directly on load() or requestPay() without waiting. The stores and the
 * clock are installed once for the whole run, while init() restores routes, preferences and locale
 * before each test. A test therefore changes its routes or preferences first and calls sheet()
 * afterwards, because loading already picks the tier and the method. Payment tests add the order
 * routes with depositRoutes() and then look at the sheet and at the recorded requests. Amounts are
 * in cents except in the texts shown to the user.
 */
#include <QSignalSpy>
#include <QtTest>

#include "l10n/localization_scope.h"
#include "route_transport.h"
#include "services/backend/api_config.h"
#include "utils/clock.h"
#include "utils/preference_store.h"
#include "utils/secure_store.h"
#include "widgets/wallet_deposit_sheet.h"

using namespace velloran;
using velloran::test::RouteTransport;

namespace {

// The default wallet. Its tiers at index 0, 1 and 2 are ¥50, ¥100 and ¥200, and many tests rely on
// index 1 being preselected. Changing an amount here shifts the expected order bodies and credited
// totals further down.
const char *kWallet = R"({"data": {"balance": 2350, "auto_renew": {"enabled": false}, "custom": {"min": 1000, "max": 100000},
  "tiers": [{"amount": 5000, "bonus": 250}, {"amount": 10000, "bonus": 800}, {"amount": 20000, "bonus": 2000}],
  "bonus_thresholds": [{"amount": 10000, "bonus": 800}, {"amount": 20000, "bonus": 2000}]}})";
// Two methods, so the chooser is shown, and the first has id 1, which the payment tests expect to
// be selected and stored. The second carries a non-web icon address for methodIcons().
const char *kMethods = R"({"data": {"items": [{"method_id": 1, "label": "Alipay", "provider": "alipay"},
  {"method_id": 2, "label": "USDT", "provider": "crypto", "icon_url": "file:///etc/passwd"}]}})";

// Both arguments are spliced in as raw JSON, so they must be valid fragments. There are no
// bonus_thresholds here, and the wallet is still expected to load.
QByteArray walletWith(const QByteArray &tiers, const QByteArray &custom = R"({"min": 1000, "max": 100000})") {
  return R"({"data": {"balance": 0, "auto_renew": {}, "custom": )" + custom + R"(, "tiers": )" + tiers + "}}";
}

QByteArray methodsWith(const QList<int> &ids) {
  // Starting from an array keeps an empty id list as [] in the reply; a default Json value would
  // be sent as null instead.
  Json items = Json::array();
  for (int id : ids) items.push_back({{"method_id", id}, {"label", "M" + std::to_string(id)}});
  return QByteArray::fromStdString(Json{{"data", {{"items", items}}}}.dump());
}

// The deposit D1 for whatever amount, its detail, a QR checkout and a status.
void depositRoutes(RouteTransport &transport, const QByteArray &state = "0",
                   const QByteArray &order = R"({"amount_total": 10000, "bonus": 800})") {
  // Setting a route again replaces the earlier reply, so a test can call this a second time to
  // repair a failing route. The state argument decides how a run ends: 0 keeps the payment open, 2
  // is cancelled and 3 is paid.
  transport.set("POST /commerce/orders", R"({"data": {"order_ref": "D1"}})");
  transport.set("GET /commerce/orders/D1", R"({"data": {"order": )" + order + "}}");
  // With action code 0 the payload is text to be shown as a QR code; it comes back unchanged from
  // qrData().
  transport.set("POST /commerce/orders/D1/checkout", R"({"data": {"action": {"code": 0, "payload": "weixin://wxpay/D1"}}})");
  transport.set("GET /commerce/orders/D1/status", R"({"data": {"state_code": )" + state + "}}");
}

}  // namespace

class TestWalletDepositSheet : public QObject {
  Q_OBJECT

  MemoryPreferenceStore prefs_;
  MemorySecureStore secrets_;
  // Each guard is declared after the object it is built from. Members are destroyed in reverse
  // order, so the guard goes first and never outlives its store or clock.
  std::unique_ptr<ScopedPreferenceStore> scopedPrefs_;
  std::unique_ptr<ScopedSecureStore> scopedSecrets_;
  ManualClock clock_;
  std::unique_ptr<ScopedClock> scopedClock_;
  RouteTransport transport_;

  // Builds a sheet and loads it in one step; the result is ready to use or shows its load error.
  // The shortfall is in cents, and 0 means the sheet was opened without one.
  std::unique_ptr<WalletDepositSheetState> sheet(qint64 shortfall = 0) {
    auto s = std::make_unique<WalletDepositSheetState>(shortfall, AppApi(ApiConfig(), &transport_), &prefs_);
    s->load();
    return s;
  }
  // The body of the last POST to the path.
  QByteArray lastBody(const QString &path) const {
    // Searches from the newest request backwards. Matching on the end of the path keeps the calls
    // apart: "/commerce/orders" finds the creation of an order but not
    // "/commerce/orders/D1/checkout".
    for (auto it = transport_.requests.crbegin(); it != transport_.requests.crend(); ++it)
      if (it->method == "POST" && it->url.path().endsWith(path)) return it->body;
    return {};
  }
 private Q_SLOTS:
  // Runs once before all tests. The token is stored before the ApiConfig cache is reset, so a
  // value cached earlier cannot stand in for it.
  void initTestCase() {
    scopedPrefs_ = std::make_unique<ScopedPreferenceStore>(prefs_);
    scopedSecrets_ = std::make_unique<ScopedSecureStore>(secrets_);
    secrets_.items[QString::fromLatin1(ApiConfig::kSecureItemKey)] = QStringLiteral("token-1");
    ApiConfig::resetCacheForTesting();
    scopedClock_ = std::make_unique<ScopedClock>(clock_);
  }
  // Qt Test runs this before each test and again before each data row. The locale is reset because
  // some tests switch to Chinese and others compare English messages. The clock is not turned
  // back, so tests may only rely on how far they advance it.
  void init() {
    LocalizationScope::instance().setLocale(QStringLiteral("en"));
    prefs_.values.clear();
    prefs_.failWrites = false;
    transport_.routes.clear();
    transport_.requests.clear();
    transport_.set("GET /wallet", kWallet);
    transport_.set("GET /commerce/payment-methods", kMethods);
  }

  // Valid input is, after trimming, one to six plain digits meaning whole yuan, so "0100" is 100
  // yuan or 10000 cents. Anything else parses to 0. The signed and full-width rows matter because
  // Qt's own number and digit helpers accept some of those forms. Seven digits fail even when the
  // value is small, as in "0000100".
  void customText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("cents");
    QTest::addColumn<bool>("invalid");  // in the sheet, limits ¥10 … ¥1000
    QTest::newRow("leading zeros") << "0100" << qint64(10000) << false;
    QTest::newRow("blanks around") << "  25 " << qint64(2500) << false;
    QTest::newRow("zeros") << "000000" << qint64(0) << true;
    QTest::newRow("below the minimum") << "5" << qint64(500) << true;
    QTest::newRow("above the maximum") << "1001" << qint64(100100) << true;
    QTest::newRow("six digits") << "999999" << qint64(99999900) << true;
    QTest::newRow("seven digits") << "0000100" << qint64(0) << true;
    QTest::newRow("a point") << "12.5" << qint64(0) << true;
    QTest::newRow("a whole point") << "12." << qint64(0) << true;
    QTest::newRow("a sign") << "+12" << qint64(0) << true;
    QTest::newRow("a minus") << "-12" << qint64(0) << true;
    QTest::newRow("full-width digits") << QString::fromUtf8("１２") << qint64(0) << true;
    QTest::newRow("inner blank") << "1 2" << qint64(0) << true;
    QTest::newRow("empty") << "" << qint64(0) << false;
    QTest::newRow("blanks only") << "   " << qint64(0) << false;
  }
  void customText() {
    QFETCH(QString, text);
    QFETCH(qint64, cents);
    QFETCH(bool, invalid);
    QCOMPARE(walletCustomCents(text), cents);
    auto s = sheet();
    // The custom card has to be selected first, since the typed text decides about Pay only while
    // that card is the choice.
    s->selectCustom();
    s->setCustomText(text);
    QCOMPARE(s->customInvalid(), invalid);
    // Empty text is a third case: it is not flagged as invalid, yet it does not allow paying
    // either. Among the valid rows only "0100" reaches the first bonus threshold of 10000 cents;
    // "25" stays below it and shows no bonus.
    const bool valid = !invalid && !text.trimmed().isEmpty();
    QCOMPARE(s->payEnabled(), valid);
    QCOMPARE(s->payAmountText(), valid ? walletAmount(cents) : QStringLiteral("0"));
    // The bonus of the highest threshold not above the amount.
    QCOMPARE(s->customBonusText(), valid && cents >= 10000 ? QStringLiteral("8") : QString());
  }

  // The expected index refers to the order the server sent, not to sorted amounts: in [20000,
  // 3000] the smallest tier is index 1. For a shortfall of 12345 the tiers 5000 and 10000 are too
  // small, so 20000 at index 2 is taken.
  void preselection_data() {
    QTest::addColumn<QByteArray>("tiers");
    QTest::addColumn<qint64>("shortfall");
    QTest::addColumn<int>("selected");
    const QByteArray three = R"([{"amount": 5000}, {"amount": 10000}, {"amount": 20000}])";
    QTest::newRow("no shortfall: the 100-yuan tier") << three << qint64(0) << 1;
    QTest::newRow("smallest tier covering it") << three << qint64(12345) << 2;
    QTest::newRow("exactly a tier") << three << qint64(5000) << 0;
    QTest::newRow("beyond every tier: the largest") << three << qint64(99999) << 2;
    QTest::newRow("no 100-yuan tier: the smallest") << QByteArray(R"([{"amount": 20000}, {"amount": 3000}])") << qint64(0) << 1;
    QTest::newRow("equal tiers: the first") << QByteArray(R"([{"amount": 5000}, {"amount": 5000}])") << qint64(1) << 0;
    QTest::newRow("no tiers") << QByteArray("[]") << qint64(0) << -1;
  }
  void preselection() {
    QFETCH(QByteArray, tiers);
    QFETCH(qint64, shortfall);
    QFETCH(int, selected);
    transport_.set("GET /wallet", walletWith(tiers));
    auto s = sheet(shortfall);
    QVERIFY(s->hasWallet());
    QCOMPARE(s->selectedTier(), selected);
    // An empty tier list makes the whole sheet unavailable, even though walletWith() still
    // supplies valid custom limits.
    QCOMPARE(s->unavailable(), selected < 0);
    QCOMPARE(s->payEnabled(), selected >= 0);
  }

  void payLabelAndEnabling() {
    LocalizationScope::instance().setLocale(QStringLiteral("zh"));
    auto s = sheet();
    QCOMPARE(s->payAmountText(), QStringLiteral("100"));
    QVERIFY(s->payEnabled());
    // Tier and custom card exclude each other. Picking the card drops the tier's amount to 0 until
    // something is typed, and picking a tier later clears the card again.
    s->selectTier(0);
    QCOMPARE(s->payAmountText(), QStringLiteral("50"));
    // The custom card: nothing typed yet leaves Pay off at 0.
    s->selectCustom();
    QCOMPARE(s->payAmountText(), QStringLiteral("0"));
    QVERIFY(!s->payEnabled());
    QVERIFY(!s->customInvalid());
    s->setCustomText("88");
    QCOMPARE(s->payAmountText(), QStringLiteral("88"));
    QVERIFY(s->payEnabled());
    s->selectTier(2);
    QVERIFY(!s->customSelected());
    QCOMPARE(s->payAmountText(), QStringLiteral("200"));

    // Without methods Pay stays off and the sheet says top-up is unavailable.
    transport_.set("GET /commerce/payment-methods", methodsWith({}));
    // A second sheet is needed because the first one loaded its methods before the route changed.
    auto none = sheet();
    QVERIFY(none->unavailable());
    QVERIFY(!none->payEnabled());
    QVERIFY(!none->showMethods());
  }

  // A custom amount is offered when the minimum is above zero and the maximum is not below it;
  // equal limits are allowed and leave one possible amount.
  void customLimits_data() {
    QTest::addColumn<QByteArray>("custom");
    QTest::addColumn<bool>("offered");
    QTest::newRow("limits") << QByteArray(R"({"min": 1000, "max": 100000})") << true;
    QTest::newRow("one amount") << QByteArray(R"({"min": 1000, "max": 1000})") << true;
    QTest::newRow("zero minimum") << QByteArray(R"({"min": 0, "max": 100000})") << false;
    QTest::newRow("maximum below minimum") << QByteArray(R"({"min": 2000, "max": 1000})") << false;
  }
  void customLimits() {
    QFETCH(QByteArray, custom);
    QFETCH(bool, offered);
    transport_.set("GET /wallet", walletWith(R"([{"amount": 5000}])", custom));
    auto s = sheet();
    QCOMPARE(s->customAvailable(), offered);
    // Selecting a card that is not offered must be ignored, so the selection ends up equal to the
    // offered flag in both cases.
    s->selectCustom();
    QCOMPARE(s->customSelected(), offered);
  }

  // A stored id is used only if the server still offers it. Otherwise the first method in server
  // order is taken, which is 4 for the list 4, 2 and not the lowest id.
  void methodsAndTheStoredOne_data() {
    QTest::addColumn<QList<int>>("ids");
    QTest::addColumn<qint64>("stored");  // 0: none
    QTest::addColumn<qint64>("selected");
    QTest::newRow("stored is offered") << QList<int>{1, 2, 3} << qint64(3) << qint64(3);
    QTest::newRow("stored is gone") << QList<int>{1, 2} << qint64(9) << qint64(1);
    QTest::newRow("nothing stored") << QList<int>{4, 2} << qint64(0) << qint64(4);
    QTest::newRow("one method") << QList<int>{7} << qint64(0) << qint64(7);
  }
  void methodsAndTheStoredOne() {
    QFETCH(QList<int>, ids);
    QFETCH(qint64, stored);
    QFETCH(qint64, selected);
    // Stored before sheet() is called, because the method is already chosen when that call
    // returns. A 0 in the table stands for leaving the preference unset.
    if (stored) prefs_.setInt(QString::fromLatin1(WalletDepositSheetState::kMethodPreference), stored);
    transport_.set("GET /commerce/payment-methods", methodsWith(ids));
    auto s = sheet();
    QCOMPARE(s->selectedMethodId(), std::optional<qint64>(selected));
    QCOMPARE(s->showMethods(), ids.size() >= 2);  // one method: no chooser, that method is used
    s->selectMethod(99);  // not offered
    QCOMPARE(s->selectedMethodId(), std::optional<qint64>(selected));
  }

  // Only web pictures become icons; anything else shows the built-in badge.
  void methodIcons() {
    // Uses the default methods. The provider "crypto" has no kind of its own here and is reported
    // as "other", and its file: address is dropped to an empty icon.
    auto s = sheet();
    const QVariantList methods = s->methodList();
    QCOMPARE(methods.size(), 2);
    QCOMPARE(methods[0].toMap()["kind"].toString(), QStringLiteral("alipay"));
    QCOMPARE(methods[1].toMap()["kind"].toString(), QStringLiteral("other"));
    QCOMPARE(methods[1].toMap()["iconUrl"].toString(), QString());
  }

  // Three methods share one row; the other counts use two columns. Tiles are 8 apart, so three at
  // width 592 get (592 - 16) / 3 = 192 each. A tile narrower than 136 is compact: width 424 gives
  // exactly 136 and is not, while two at 279 get 135.5 and are.
  void tileLayout_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("columns");
    QTest::addColumn<double>("tile");
    QTest::addColumn<bool>("compact");
    QTest::newRow("two in a row") << 2 << 592.0 << 2 << 292.0 << false;
    QTest::newRow("three in a row") << 3 << 592.0 << 3 << 192.0 << false;
    QTest::newRow("four in two rows") << 4 << 592.0 << 2 << 292.0 << false;
    QTest::newRow("five in rows of two") << 5 << 592.0 << 2 << 292.0 << false;
    QTest::newRow("narrow three") << 3 << 400.0 << 3 << 128.0 << true;
    QTest::newRow("just wide enough") << 3 << 424.0 << 3 << 136.0 << false;
    QTest::newRow("just too narrow") << 2 << 279.0 << 2 << 135.5 << true;
  }
  void tileLayout() {
    QFETCH(int, count);
    QFETCH(double, width);
    QFETCH(int, columns);
    QFETCH(double, tile);
    QFETCH(bool, compact);
    QCOMPARE(wallet_sheet_layout::methodColumns(count), columns);
    QCOMPARE(wallet_sheet_layout::methodTileWidth(width, columns), tile);
    QCOMPARE(wallet_sheet_layout::compactTile(tile), compact);
  }

  // The height comes from half of the width less a gap of 10, divided by 2.1, and is kept between
  // 64 and 96. Width 300 gives 290 / 2 / 2.1, about 69; 592 would give about 139 and is cut to 96,
  // and 200 would give about 45 and is raised to 64.
  void customCardClamp_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::newRow("wide: at most 96") << 592.0 << 96.0;
    QTest::newRow("a tier cell") << 300.0 << 290.0 / 2 / 2.1;
    QTest::newRow("narrow: at least 64") << 200.0 << 64.0;
  }
  void customCardClamp() {
    QFETCH(double, width);
    QFETCH(double, height);
    QCOMPARE(wallet_sheet_layout::customCardMinHeight(width), height);
  }

  // A failure can be an error status or a reply with status 200 in the wrong shape. A missing
  // tiers field is an error, unlike the empty list in preselection(), which loads. A balance sent
  // as text is refused and not converted.
  void loadFailures_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("wallet refused") << "GET /wallet" << QByteArray(R"({"error": {"code": "x"}})") << 500;
    QTest::newRow("wallet without tiers") << "GET /wallet" << QByteArray(R"({"data": {"balance": 1, "auto_renew": {}}})") << 200;
    QTest::newRow("balance as text") << "GET /wallet" << QByteArray(R"({"data": {"balance": "1", "tiers": [], "auto_renew": {}}})") << 200;
    QTest::newRow("methods refused") << "GET /commerce/payment-methods" << QByteArray("{}") << 503;
  }
  void loadFailures() {
    QFETCH(QString, route);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    // The working reply is saved before it is overwritten, so the retry below can put it back for
    // whichever route the row breaks.
    const QByteArray good = transport_.routes[route].body;
    transport_.set(route, body, status);
    auto s = sheet();
    QVERIFY(!s->loading());
    // Wallet and methods succeed or fail together: when just the methods are refused, the wallet
    // that did arrive is not shown either.
    QVERIFY(!s->hasWallet());
    QVERIFY(s->showRetry());
    QVERIFY(!s->message().isEmpty());
    QCOMPARE(s->selectedTier(), -1);
    QVERIFY(!s->selectedMethodId());
    transport_.set(route, good);
    // A retry reuses the same sheet and must also clear the old message, not only fill in the
    // wallet.
    s->requestLoad();
    QVERIFY(s->hasWallet());
    QVERIFY(s->message().isEmpty());
    QVERIFY(!s->showRetry());
  }

  // The first Pay creates the deposit; a later Pay pays the same order again, choices locked.
  void oneDepositPerOpening() {
    depositRoutes(transport_, "2");  // cancelled: each run ends at once
    auto s = sheet();
    s->requestPay();
    QCOMPARE(s->orderRef(), std::optional<QString>("D1"));
    // The credited amount is the order's total plus its bonus, 10000 + 800, taken from the order
    // detail and not from the tier.
    QCOMPARE(s->creditedCents(), std::optional<std::int64_t>(10800));
    QCOMPARE(s->qrData(), QStringLiteral("weixin://wxpay/D1"));
    QCOMPARE(s->message(), QStringLiteral("Order cancelled"));
    QVERIFY(s->locked());
    QVERIFY(s->payEnabled());  // a retry stays possible
    // Paying stores the method used, here the preselected id 1, although the payment itself ended
    // as cancelled.
    QCOMPARE(prefs_.getInt(QString::fromLatin1(WalletDepositSheetState::kMethodPreference)), std::optional<qint64>(1));

    // Once an order exists its amount and method are fixed, so these three calls must change
    // nothing; the sheet keeps tier index 1 and method 1.
    s->selectTier(0);
    s->selectCustom();
    s->selectMethod(2);
    QCOMPARE(s->selectedTier(), 1);
    QVERIFY(!s->customSelected());
    QCOMPARE(s->selectedMethodId(), std::optional<qint64>(1));

    s->requestPay();
    // The second Pay skips creating the order and reading its detail, and repeats only the
    // checkout. A second creation here would mean two deposits for one opening of the sheet.
    QCOMPARE(transport_.count("POST /commerce/orders"), 1);
    QCOMPARE(transport_.count("GET /commerce/orders/D1"), 1);
    QCOMPARE(transport_.count("POST /commerce/orders/D1/checkout"), 2);
    QVERIFY(lastBody("/commerce/orders").contains(R"("amount":10000)"));
  }

  // The reference is kept as soon as the order is created, before its detail is read. If the
  // detail fails, the next Pay resumes from there and does not create another order.
  void failedDetailKeepsTheReference() {
    depositRoutes(transport_, "2");
    transport_.set("GET /commerce/orders/D1", R"({"error": {"code": "x"}})", 500);
    auto s = sheet();
    s->requestPay();
    QCOMPARE(s->orderRef(), std::optional<QString>("D1"));
    QVERIFY(!s->creditedCents());
    QVERIFY(!s->message().isEmpty());
    QVERIFY(!s->paying());
    // Checkout is not started until the credited amount is known.
    QCOMPARE(transport_.count("POST /commerce/orders/D1/checkout"), 0);

    // Replaces the failing detail route with a good one that has no bonus. A missing bonus counts
    // as zero, so the credited amount is the bare total of 10000.
    depositRoutes(transport_, "2", R"({"amount_total": 10000})");
    s->requestPay();
    QCOMPARE(transport_.count("POST /commerce/orders"), 1);
    QCOMPARE(transport_.count("GET /commerce/orders/D1"), 2);
    QCOMPARE(s->creditedCents(), std::optional<std::int64_t>(10000));
  }

  // The total must be present and numeric. The bonus may be missing, but if it is there it must be
  // a number as well; text in either field makes the credited amount unknown.
  void creditedNeedsANumericTotal_data() {
    QTest::addColumn<QByteArray>("order");
    QTest::newRow("no total") << QByteArray(R"({"bonus": 800})");
    QTest::newRow("total as text") << QByteArray(R"({"amount_total": "10000"})");
    QTest::newRow("bonus as text") << QByteArray(R"({"amount_total": 10000, "bonus": "8"})");
  }
  void creditedNeedsANumericTotal() {
    QFETCH(QByteArray, order);
    // The status says paid, yet the sheet must stay open with a message, because it has no amount
    // to report as its result.
    depositRoutes(transport_, "3", order);
    auto s = sheet();
    QSignalSpy closes(s.get(), &WalletDepositSheetState::closeRequested);
    s->requestPay();
    QVERIFY(!s->creditedCents());
    QVERIFY(!s->message().isEmpty());
    QCOMPARE(closes.count(), 0);
  }

  // Paid elsewhere already: the next Pay closes the sheet with total + bonus, no checkout.
  void alreadyPaid() {
    depositRoutes(transport_, "3");
    auto s = sheet();
    // The spy is attached before Pay, since the signal is emitted while requestPay() is still
    // running and a later spy would miss it.
    QSignalSpy closes(s.get(), &WalletDepositSheetState::closeRequested);
    s->requestPay();
    QCOMPARE(closes.count(), 1);
    QCOMPARE(s->result(), std::optional<std::int64_t>(10800));
    // No checkout request means that the status was read first and ended the run before a new
    // payment was started.
    QCOMPARE(transport_.count("POST /commerce/orders/D1/checkout"), 0);
  }

  // When creating the order itself fails there is no reference, so nothing is locked and the next
  // Pay creates a new order. The Chinese locale is set because the message is checked for a
  // Chinese word.
  void failedDepositTriesAgain() {
    LocalizationScope::instance().setLocale(QStringLiteral("zh"));
    transport_.set("POST /commerce/orders", R"({"error": {"code": "commerce.x"}})", 500);
    auto s = sheet();
    s->requestPay();
    QVERIFY(!s->orderRef());
    QVERIFY(!s->locked());
    QVERIFY(s->message().contains(QString::fromUtf8("暂时")));
    s->selectTier(2);  // still free to choose
    depositRoutes(transport_, "2");
    s->requestPay();
    QCOMPARE(transport_.count("POST /commerce/orders"), 2);
    // The second order must carry the tier chosen after the failure, 20000, and not the 10000 of
    // the first attempt.
    QVERIFY(lastBody("/commerce/orders").contains(R"("amount":20000)"));
  }

  // A store that cannot write does not stop the payment.
  void preferenceFailureIgnored() {
    // The flag stays on for this test alone; init() turns it off again before the next one.
    prefs_.failWrites = true;
    depositRoutes(transport_, "3");
    auto s = sheet();
    QSignalSpy closes(s.get(), &WalletDepositSheetState::closeRequested);
    s->requestPay();
    QCOMPARE(closes.count(), 1);
  }

  // Closed mid-payment: the poll stops and nothing changes afterwards.
  void closedWhilePaying() {
    // State 0 keeps the payment undecided, so the sheet is still waiting for a result when it is
    // closed.
    depositRoutes(transport_, "0");
    auto s = sheet();
    s->requestPay();
    QVERIFY(s->paying());
    QCOMPARE(s->message(), QStringLiteral("Checking payment result..."));
    s->close();
    // From here on a further status read would report the order as paid. A poll that survived
    // close() would show up both in the request count and as a result.
    transport_.set("GET /commerce/orders/D1/status", R"({"data": {"state_code": 3}})");
    const int reads = transport_.count("GET /commerce/orders/D1/status");
    // Time has to move for a pending poll to come due; without this step the unchanged count would
    // prove nothing.
    clock_.advance(5000);
    QCOMPARE(transport_.count("GET /commerce/orders/D1/status"), reads);
    QVERIFY(!s->hasResult());
  }
};

// Provides main for this test program; the .moc include has to stay in this source because the
// Q_OBJECT class above is declared here and not in a header.
QTEST_MAIN(TestWalletDepositSheet)
#include "test_wallet_deposit_sheet.moc"
