/*
 * Pins down the sentence webErrorText shows for a failed request, by status, error code, context
 * and language. Table-driven slots feed rows of facts to the function and compare whole sentences,
 * so both the wording and the precedence between competing rules are fixed. Further slots go
 * through the exception overloads, then sweep a list of known codes in both languages to catch any
 * that drop to the fallback. The slots share only constant texts, so they can run in any order or
 * alone.
 */
#include <QtTest>

#include "services/backend/app_api_exception.h"
#include "services/backend/web_error_text.h"

using namespace velloran;

// The macro specialises a Qt template, so it has to stay outside the anonymous namespace and name
// the enum in full. It makes the enum usable as a test data column.
Q_DECLARE_METATYPE(velloran::WebErrorContext)

namespace {
// Spelled out here instead of being read from the code under test, so a reworded sentence fails
// the rows that expect it.
const QString kSessionEn = QStringLiteral("Your session has expired. Please sign in again.");
const QString kWrongEn = QStringLiteral("Incorrect email or password. Please try again.");
const QString kCheckEn = QStringLiteral("Please check your details and try again.");
const QString kReachEn = QStringLiteral("Could not reach the server. Please check your network and try again.");
const QString kPageEn = QStringLiteral("This content is not available right now. Please refresh and try again.");
const QString kQuickEn = QStringLiteral("This action is not available right now. Please try again later.");
const QString kGeneralEn = QStringLiteral("We could not complete that action right now. Please try again later.");
}  // namespace

class TestWebErrorText : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Rows pair conditions that compete, so each shows which rule wins. The expected order is
  // session, auth codes, login rule and form rule, other code families, then the fallback for the
  // context.
  void decisionOrder_data() {
    QTest::addColumn<bool>("isApi");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");  // "" = absent
    QTest::addColumn<WebErrorContext>("context");
    QTest::addColumn<QString>("expected");
    using C = WebErrorContext;
    // This code has a sentence of its own, yet status 403 outranks it.
    QTest::newRow("403 commerce code") << true << 403 << "commerce.coupon_expired" << C::quickAction << kSessionEn;
    QTest::newRow("403 no code authLogin") << true << 403 << "" << C::authLogin << kSessionEn;
    // The code alone means a lost session, even with a success status.
    QTest::newRow("auth.required at 200") << true << 200 << "auth.required" << C::pageLoad << kSessionEn;
    // A bare 401 is not treated as an expired session: outside the login context it gets the
    // general text.
    QTest::newRow("401 no code general") << true << 401 << "" << C::general << kGeneralEn;
    QTest::newRow("401 no code authLogin") << true << 401 << "" << C::authLogin << kWrongEn;
    QTest::newRow("400 authLogin") << true << 400 << "" << C::authLogin << kWrongEn;
    // Status 422 does not trigger the login rule by itself, so here the code has to. The next row
    // shows the same code meaning nothing special elsewhere.
    QTest::newRow("auth.invalid authLogin") << true << 422 << "auth.invalid" << C::authLogin << kWrongEn;
    QTest::newRow("auth.invalid general") << true << 422 << "auth.invalid" << C::general << kGeneralEn;
    QTest::newRow("400 email_exists authForm")
        << true << 400 << "auth.email_exists" << C::authForm
        << QStringLiteral("This email is already registered. Please sign in instead.");
    // Status 401 in authLogin would give the wrong-password text, but a specific auth code is
    // looked up first.
    QTest::newRow("auth family before login rule")
        << true << 401 << "auth.rate_limited" << C::authLogin
        << QStringLiteral("Too many attempts. Please try again later.");
    QTest::newRow("400 authForm") << true << 400 << "" << C::authForm << kCheckEn;
    QTest::newRow("request.invalid authForm") << true << 422 << "request.invalid" << C::authForm << kCheckEn;
    QTest::newRow("login rule not in form") << true << 401 << "" << C::authForm << kGeneralEn;
    // The counterpart of the email_exists row: at 400 in a form an auth code keeps its sentence,
    // while a commerce code gives way to the form text.
    QTest::newRow("form rule before family")
        << true << 400 << "commerce.coupon_expired" << C::authForm << kCheckEn;
    // Four contexts, one answer: a network failure must not be reported as a bad password or a bad
    // form.
    QTest::newRow("network general") << true << 0 << "network.unavailable" << C::general << kReachEn;
    QTest::newRow("network pageLoad") << true << 0 << "network.unavailable" << C::pageLoad << kReachEn;
    QTest::newRow("network authLogin") << true << 0 << "network.unavailable" << C::authLogin << kReachEn;
    QTest::newRow("network authForm") << true << 0 << "network.unavailable" << C::authForm << kReachEn;
    QTest::newRow("disposable from rewards")
        << true << 400 << "auth.email_disposable" << C::general
        << QStringLiteral("Disposable mailboxes are not supported. Please use a regular email address.");
    // A known prefix is not enough. A code missing from its family ends at the fallback for the
    // context, just like a code with an unknown prefix.
    QTest::newRow("unknown commerce pageLoad") << true << 409 << "commerce.something_new" << C::pageLoad << kPageEn;
    QTest::newRow("unknown code quickAction") << true << 500 << "x.y" << C::quickAction << kQuickEn;
    QTest::newRow("not an api error") << false << 0 << "" << C::pageLoad << kPageEn;
    // authLogin has no fallback of its own, so a failure that is not an API error gets the general
    // text, never the wrong-password one.
    QTest::newRow("not an api error authLogin") << false << 0 << "" << C::authLogin << kGeneralEn;
    QTest::newRow("shared order text")
        << true << 404 << "commerce.order_not_found" << C::general
        << QStringLiteral("The order does not exist or is no longer available.");
    QTest::newRow("support shared text")
        << true << 500 << "support.ticket_reply_unavailable" << C::general
        << QStringLiteral("Failed to reply to the ticket. Please try again later.");
  }
  void decisionOrder() {
    QFETCH(bool, isApi);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(WebErrorContext, context);
    QFETCH(QString, expected);
    std::optional<ApiErrorFacts> error;
    // When isApi is false the optional stays empty, which is different from an API error without a
    // code. The explicit std::optional<QString> gives both branches of the conditional a common
    // type.
    if (isApi) error = ApiErrorFacts{status, code.isEmpty() ? std::nullopt : std::optional<QString>(code)};
    QCOMPARE(webErrorText(error, false, context), expected);
  }

  void chineseTextsAreExact_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("expected");
    QTest::newRow("session") << 403 << "" << QStringLiteral("登录状态已失效，请重新登录后再试。");
    QTest::newRow("reach") << 0 << "network.unavailable" << QStringLiteral("连不上服务器，请检查网络后重试。");
    QTest::newRow("general") << 500 << "" << QStringLiteral("暂时无法完成操作，请稍后再试。");
    QTest::newRow("gift format") << 400 << "rewards.code_invalid_format" << QStringLiteral("礼品卡代码应为 8–32 位。");
    QTest::newRow("disposable") << 400 << "auth.email_disposable"
                                << QStringLiteral("不支持临时邮箱，请换一个常用邮箱（QQ、163、Gmail 等）。");
    QTest::newRow("cooldown") << 409 << "commerce.plan_change_cooldown"
                              << QStringLiteral("30 天内只能把套餐余值转回余额一次，请稍后再换到更便宜的套餐，多出的钱不会丢。");
  }
  void chineseTextsAreExact() {
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, expected);
    const ApiErrorFacts error{status, code.isEmpty() ? std::nullopt : std::optional<QString>(code)};
    // The context is left to its default, and the row with status 500 and no code shows that this
    // default ends in the general text.
    QCOMPARE(webErrorText(error, true), expected);
  }

  // The exception forms: the API client's exception by its code and status, never its message;
  // anything else by the context.
  void fromExceptions() {
    // The message differs from every expected sentence, so a leak of server text into the result
    // would fail the comparisons below.
    const AppApiException coupon(400, QStringLiteral("server says: coupon gone"), QStringLiteral("commerce.coupon_expired"));
    QCOMPARE(webErrorText(coupon, false), QStringLiteral("This coupon has expired."));
    // The pointer hides the type, so the code and status must be recovered from the stored
    // exception to reach the coupon text.
    QCOMPARE(webErrorText(std::make_exception_ptr(coupon), true), QStringLiteral("优惠码已过期。"));
    QCOMPARE(webErrorText(AppApiException::networkUnavailable(), false, WebErrorContext::pageLoad), kReachEn);
    QCOMPARE(webErrorText(std::runtime_error("boom"), false, WebErrorContext::quickAction), kQuickEn);
    // An int is not derived from std::exception, so handling only that base class would let it
    // escape.
    QCOMPARE(webErrorText(std::make_exception_ptr(7), false), kGeneralEn);
    // A null pointer must be handled before any rethrow, because std::rethrow_exception requires a
    // non-null one.
    QCOMPARE(webErrorText(std::exception_ptr(), false, WebErrorContext::pageLoad), kPageEn);
  }

  // The dash is written as an escape because U+2013 and a plain hyphen are hard to tell apart in
  // source.
  void englishGiftFormatUsesEnDash() {
    const QString text = webErrorText(ApiErrorFacts{400, QStringLiteral("rewards.code_invalid_format")}, false);
    QCOMPARE(text, QStringLiteral("Gift card codes must be 8\u201332 characters."));
  }

  // Every listed code of every family has its own sentence in both languages, none of them the
  // fallback, so a typo in a table shows up here.
  void everyListedCodeHasOwnText() {
    const QStringList codes = {
        "auth.account_suspended", "auth.invite_code_invalid", "auth.email_code_invalid", "auth.email_exists",
        "auth.rate_limited", "auth.captcha_invalid", "auth.registration_closed", "auth.email_domain_not_allowed",
        "auth.email_alias_not_allowed", "auth.email_invalid", "auth.password_invalid", "auth.email_not_registered",
        "subscription.required", "subscription.unavailable", "subscription.renewal_required",
        "subscription.reset_failed", "commerce.coupon_invalid", "commerce.coupon_expired",
        "commerce.coupon_not_started", "commerce.coupon_exhausted", "commerce.coupon_user_limit_reached",
        "commerce.coupon_plan_ineligible", "commerce.coupon_period_ineligible", "commerce.pending_order_exists",
        "commerce.plan_change_too_soon", "commerce.plan_change_cooldown", "commerce.coupon_first_order_only",
        "commerce.plan_unavailable", "commerce.period_unavailable", "commerce.balance_insufficient",
        "commerce.order_create_failed", "commerce.order_unavailable", "commerce.order_not_found",
        "commerce.order_not_cancellable", "commerce.order_cancel_failed", "commerce.payment_method_unavailable",
        "commerce.no_payment_methods", "commerce.payment_gateway_failed", "account.current_password_invalid",
        "account.password_invalid", "account.password_change_failed", "account.settings_update_failed",
        "referrals.no_withdrawable_commission", "referrals.transfer_amount_invalid",
        "referrals.invite_code_limit_reached", "referrals.withdrawal_method_required",
        "referrals.withdrawal_account_required", "referrals.withdrawal_method_unsupported",
        "referrals.withdrawal_minimum_not_met", "referrals.withdrawal_unavailable", "support.ticket_invalid",
        "support.unresolved_ticket_exists", "support.ticket_not_found", "support.ticket_closed",
        "support.ticket_create_failed", "support.ticket_reply_failed", "support.ticket_reply_unavailable",
        "support.ticket_close_failed", "support.ticket_close_unavailable", "rewards.code_invalid_format",
        "rewards.code_invalid", "rewards.code_used", "rewards.code_expired", "rewards.code_disabled",
        "rewards.card_disabled", "rewards.account_ineligible", "rewards.usage_limit_reached",
        "auth.email_code_rate_limited", "auth.email_disposable", "rewards.network_limit_reached",
        "rewards.delivery_failed", "rewards.code_unavailable", "rewards.redeem_failed"};
    // The terms count the codes per group in list order, 73 in total. The last 14 are the rewards
    // codes, including two auth codes placed among them. Adding a code means raising its term too.
    QCOMPARE(codes.size(), 12 + 4 + 22 + 4 + 8 + 9 + 14);
    for (bool zh : {false, true}) {
      // Status 500 matches none of the status rules, so only the code can decide the text, here
      // and in the loop. The fallback is fetched per language because each has its own.
      const QString fallback = webErrorText(ApiErrorFacts{500, QStringLiteral("unknown.code")}, zh);
      for (const QString &code : codes) {
        const QString text = webErrorText(ApiErrorFacts{500, code}, zh);
        // Codes are compared with the fallback, not with one another. QVERIFY2 leaves the slot at
        // the first failure, so the printed code is the first bad one.
        QVERIFY2(!text.isEmpty() && text != fallback, qPrintable(code));
      }
    }
  }
};

// Runs under QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestWebErrorText)
#include "test_web_error_text.moc"
