/*
 * Turns a failure into one sentence in Chinese or English, using the error code, the HTTP status
 * and the context it happened in. The webErrorText overloads funnel into one: an exception pointer
 * is rethrown, an AppApiException is reduced to its code and status, and other failures carry no
 * facts. With facts, fromError walks an ordered list of rules over the per-family code tables;
 * without them, contextText picks the sentence from the context alone. Nothing here keeps state,
 * and a code that no rule knows still ends in a context sentence.
 */
#include "services/backend/web_error_text.h"

#include <initializer_list>

#include "services/backend/app_api_exception.h"

namespace velloran {
namespace error_text_detail {
namespace {

// One table row: several codes may share a sentence. It only points at its data, and the code
// list's backing array belongs to the table expression, so a row must not be kept beyond the
// lookup call it is written in.
struct Entry {
  std::initializer_list<const char *> codes;
  const char *en;
  const char *zh;
};

// Scans the rows in order and returns the first whose code equals the whole input, case included;
// there is no prefix matching. An unknown code gives nullopt rather than a default sentence, which
// lets fromError go on to its next rule.
std::optional<QString> lookup(std::initializer_list<Entry> table, const QString &code, bool isChinese) {
  for (const Entry &entry : table) {
    for (const char *known : entry.codes) {
      // The codes are plain ASCII, so a Latin-1 comparison is enough, but the sentences hold
      // Chinese text and must be decoded as UTF-8.
      if (code == QLatin1String(known)) return QString::fromUtf8(isChinese ? entry.zh : entry.en);
    }
  }
  return std::nullopt;
}

QString pick(bool isChinese, const char *en, const char *zh) { return QString::fromUtf8(isChinese ? zh : en); }

QString sessionExpired(bool zh) {
  return pick(zh, "Your session has expired. Please sign in again.", "登录状态已失效，请重新登录后再试。");
}
QString wrongCredentials(bool zh) {
  return pick(zh, "Incorrect email or password. Please try again.", "邮箱或密码不正确，请重新输入。");
}
QString checkDetails(bool zh) {
  return pick(zh, "Please check your details and try again.", "请检查填写的信息后再试。");
}
QString cannotReach(bool zh) {
  return pick(zh, "Could not reach the server. Please check your network and try again.",
              "连不上服务器，请检查网络后重试。");
}

}  // namespace

// Asked before the context rules in fromError, so a specific sentence beats a general one:
// auth.email_invalid with status 400 on a form asks for a valid address, not for a check of the
// details. auth.required and auth.invalid are not listed because fromError handles them itself.
std::optional<QString> authErrorText(const QString &code, bool zh) {
  return lookup({
      {{"auth.account_suspended"}, "This account has been suspended. Please contact support.",
       "该账户已被停用，请联系客服。"},
      {{"auth.invite_code_invalid"}, "The invite code is invalid. Please check it and try again.",
       "邀请码无效，请检查后重试。"},
      {{"auth.email_code_invalid"}, "The verification code is wrong or has expired. Please request a new one.",
       "验证码错误或已过期，请重新获取。"},
      {{"auth.email_exists"}, "This email is already registered. Please sign in instead.",
       "该邮箱已注册，请直接登录。"},
      {{"auth.rate_limited"}, "Too many attempts. Please try again later.", "操作过于频繁，请稍后再试。"},
      {{"auth.captcha_invalid"}, "The verification check failed. Please try again.", "人机验证未通过，请重试。"},
      {{"auth.registration_closed"}, "Registration is closed right now. Please try again later.",
       "暂未开放注册，请稍后再试。"},
      {{"auth.email_domain_not_allowed"},
       "This email provider is not supported for sign-up. Please use a common one such as Gmail, Outlook, QQ or 163.",
       "该邮箱暂不支持注册，请使用 QQ、163、Gmail、Outlook 等常用邮箱注册。"},
      {{"auth.email_alias_not_allowed"}, "Email aliases are not supported. Please use your main address.",
       "不支持邮箱别名，请使用邮箱的原始地址。"},
      {{"auth.email_invalid"}, "Please enter a valid email address.", "请输入有效的邮箱地址。"},
      {{"auth.password_invalid"}, "Password must be at least 8 characters.", "密码至少需要 8 个字符。"},
      {{"auth.email_not_registered"}, "This email is not registered. Please sign up first.",
       "该邮箱尚未注册，请先注册。"},
  }, code, zh);
}

// Asked first in fromError's family loop, after the session, sign-in, form and network rules have
// passed.
std::optional<QString> subscriptionErrorText(const QString &code, bool zh) {
  return lookup({
      {{"subscription.required"}, "You need an active plan for this. Please buy a plan first.",
       "需要有效套餐才能使用，请先购买套餐。"},
      {{"subscription.unavailable"}, "Your subscription is not available right now. Please try again later.",
       "订阅暂时不可用，请稍后再试。"},
      {{"subscription.renewal_required"}, "Your plan has expired or its traffic is used up. Renew to continue.",
       "套餐已到期或流量已用完，续费后自动恢复。"},
      {{"subscription.reset_failed"}, "The subscription could not be reset. Please try again later.",
       "订阅重置失败，请稍后再试。"},
  }, code, zh);
}

// The 7-day and 30-day limits are part of the sentences and are not read from the answer, so a
// changed limit means editing both languages. Rows with two codes, such as order_unavailable and
// order_not_found, give the user the same advice for either.
std::optional<QString> commerceErrorText(const QString &code, bool zh) {
  return lookup({
      {{"commerce.coupon_invalid"}, "This coupon is invalid.", "优惠码无效。"},
      {{"commerce.coupon_expired"}, "This coupon has expired.", "优惠码已过期。"},
      {{"commerce.coupon_not_started"}, "This coupon cannot be used yet.", "优惠码尚未到可用时间。"},
      {{"commerce.coupon_exhausted"}, "This coupon has been fully used.", "优惠码已被领完。"},
      {{"commerce.coupon_user_limit_reached"}, "You have already used this coupon the maximum number of times.",
       "您使用该优惠码的次数已达上限。"},
      {{"commerce.coupon_plan_ineligible"}, "This coupon does not apply to this plan.", "该优惠码不适用于此套餐。"},
      {{"commerce.coupon_period_ineligible"}, "This coupon does not apply to this billing period.",
       "该优惠码不适用于此付费周期。"},
      {{"commerce.pending_order_exists"}, "You already have an unpaid or processing order.",
       "您已有待支付或开通中的订单，请先前往订单列表处理。"},
      {{"commerce.plan_change_too_soon"},
       "You can switch to a cheaper plan 7 days after your last purchase. The difference then goes to your balance.",
       "购买满 7 天后才能换到更便宜的套餐，到时多出的钱会转回余额，一分不会丢。"},
      {{"commerce.plan_change_cooldown"},
       "Plan value can go back to your balance once every 30 days. Please switch to the cheaper plan later.",
       "30 天内只能把套餐余值转回余额一次，请稍后再换到更便宜的套餐，多出的钱不会丢。"},
      {{"commerce.coupon_first_order_only"}, "This coupon is only valid for your first order.",
       "该优惠码仅限首单使用。"},
      {{"commerce.plan_unavailable"}, "This plan is not available right now. Please choose another one.",
       "该套餐暂不可购买，请选择其他套餐。"},
      {{"commerce.period_unavailable"}, "This billing period is not available. Please choose another one.",
       "该付费周期暂不可选，请选择其他周期。"},
      {{"commerce.balance_insufficient"}, "Your balance is not enough for this order.", "余额不足，无法完成支付。"},
      {{"commerce.order_create_failed"}, "The order could not be created. Please try again later.",
       "订单创建失败，请稍后再试。"},
      {{"commerce.order_unavailable", "commerce.order_not_found"},
       "The order does not exist or is no longer available.", "订单不存在或已无法操作。"},
      {{"commerce.order_not_cancellable"}, "This order can no longer be cancelled.", "该订单当前无法取消。"},
      {{"commerce.order_cancel_failed"}, "The order could not be cancelled. Please try again later.",
       "订单取消失败，请稍后再试。"},
      {{"commerce.payment_method_unavailable", "commerce.no_payment_methods"},
       "No payment methods are available right now.", "当前暂无可用支付方式，请稍后再试。"},
      {{"commerce.payment_gateway_failed"}, "The payment service did not respond. Please try again later.",
       "支付通道暂时异常，请稍后再试。"},
  }, code, zh);
}

// account.password_invalid is separate from auth.password_invalid: whole codes are compared, so
// this one can speak of the new password while the other speaks of the password alone.
std::optional<QString> accountErrorText(const QString &code, bool zh) {
  return lookup({
      {{"account.current_password_invalid"}, "The current password is incorrect.", "当前密码不正确。"},
      {{"account.password_invalid"}, "The new password must be at least 8 characters.", "新密码至少需要 8 个字符。"},
      {{"account.password_change_failed"}, "The password could not be changed. Please try again later.",
       "密码修改失败，请稍后再试。"},
      {{"account.settings_update_failed"}, "Your settings could not be saved. Please try again later.",
       "设置保存失败，请稍后再试。"},
  }, code, zh);
}

// Only the code and the language arrive here, so the sentence about the withdrawal minimum cannot
// name the amount.
std::optional<QString> referralErrorText(const QString &code, bool zh) {
  return lookup({
      {{"referrals.no_withdrawable_commission"}, "There is no commission available to withdraw yet.",
       "暂无可提现的佣金。"},
      {{"referrals.transfer_amount_invalid"}, "Please enter a valid transfer amount.", "请输入有效的转入金额。"},
      {{"referrals.invite_code_limit_reached"}, "You have reached the maximum number of invite codes.",
       "邀请码数量已达上限。"},
      {{"referrals.withdrawal_method_required"}, "Please choose a withdrawal method.", "请选择提现方式。"},
      {{"referrals.withdrawal_account_required"}, "Please enter your withdrawal account.", "请填写提现账号。"},
      {{"referrals.withdrawal_method_unsupported"}, "This withdrawal method is not supported. Please choose another one.",
       "不支持该提现方式，请选择其他方式。"},
      {{"referrals.withdrawal_minimum_not_met"}, "The withdrawal amount is below the minimum.",
       "提现金额未达到最低要求。"},
      {{"referrals.withdrawal_unavailable"}, "Withdrawals are not available right now. Please try again later.",
       "暂时无法提现，请稍后再试。"},
  }, code, zh);
}

// The reply and close rows each pair a failed code with an unavailable one, so both outcomes read
// the same to the user.
std::optional<QString> supportErrorText(const QString &code, bool zh) {
  return lookup({
      {{"support.ticket_invalid"}, "Please check the ticket details and try again.", "请检查工单内容后重试。"},
      {{"support.unresolved_ticket_exists"}, "You already have an open ticket. Please wait for a reply to it.",
       "您已有未解决的工单，请等待处理。"},
      {{"support.ticket_not_found"}, "The ticket does not exist.", "工单不存在。"},
      {{"support.ticket_closed"}, "This ticket is closed.", "该工单已关闭。"},
      {{"support.ticket_create_failed"}, "The ticket could not be created. Please try again later.",
       "工单创建失败，请稍后重试。"},
      {{"support.ticket_reply_failed", "support.ticket_reply_unavailable"},
       "Failed to reply to the ticket. Please try again later.", "工单回复失败，请稍后重试。"},
      {{"support.ticket_close_failed", "support.ticket_close_unavailable"},
       "The ticket could not be closed. Please try again later.", "工单关闭失败，请稍后重试。"},
  }, code, zh);
}

// A code's prefix does not bind it to a table: two auth codes sit here and, being absent from
// authErrorText, are found only by the family loop in fromError.
std::optional<QString> rewardErrorText(const QString &code, bool zh) {
  return lookup({
      {{"rewards.code_invalid_format"}, "Gift card codes must be 8–32 characters.", "礼品卡代码应为 8–32 位。"},
      {{"rewards.code_invalid"}, "This gift card code is invalid.", "礼品卡代码无效。"},
      {{"rewards.code_used"}, "This gift card code has already been used.", "该礼品卡代码已被使用。"},
      {{"rewards.code_expired"}, "This gift card code has expired.", "该礼品卡代码已过期。"},
      {{"rewards.code_disabled"}, "This gift card code has been disabled.", "该礼品卡代码已停用。"},
      {{"rewards.card_disabled"}, "This gift card has been disabled.", "该礼品卡已停用。"},
      {{"rewards.account_ineligible"},
       "This account is not eligible. Plan cards require no active plan and some cards have other account restrictions.",
       "当前账户不符合兑换条件；套餐卡要求没有有效套餐，部分卡还有其他账户限制。"},
      {{"rewards.usage_limit_reached"}, "This account has reached its redemption limit.", "该账户的兑换次数已达上限。"},
      {{"auth.email_code_rate_limited"}, "Too many codes sent. Please try again later.", "发送太频繁，请稍后再试。"},
      {{"auth.email_disposable"}, "Disposable mailboxes are not supported. Please use a regular email address.",
       "不支持临时邮箱，请换一个常用邮箱（QQ、163、Gmail 等）。"},
      {{"rewards.network_limit_reached"},
       "This network has reached today's redemption limit. Switch networks or redeem on the website.",
       "这个网络今天兑换次数已达上限，请换个网络或到官网兑换。"},
      {{"rewards.delivery_failed"}, "The reward could not be delivered. Please try again later.",
       "奖励发放失败，请稍后再试。"},
      {{"rewards.code_unavailable"}, "This gift card cannot be redeemed right now. Please try again later.",
       "该礼品卡暂时无法兑换，请稍后再试。"},
      {{"rewards.redeem_failed"},
       "Redemption was not completed. The code may be invalid, used, expired, or unavailable to this account.",
       "兑换未完成：代码可能无效、已使用、已过期，或当前账户不符合该礼品卡的兑换条件。"},
  }, code, zh);
}

// The switch names every context and has no default, so a compiler that checks switches can point
// out a newly added one. The contexts that break share the general sentence after the switch,
// which also keeps the function from ending without a value.
QString contextText(WebErrorContext context, bool zh) {
  switch (context) {
    case WebErrorContext::pageLoad:
      return pick(zh, "This content is not available right now. Please refresh and try again.",
                  "当前内容暂时无法加载，请稍后刷新重试。");
    case WebErrorContext::quickAction:
      return pick(zh, "This action is not available right now. Please try again later.",
                  "暂时无法完成这个操作，请稍后再试。");
    case WebErrorContext::general:
    case WebErrorContext::authLogin:
    case WebErrorContext::authForm:
      break;
  }
  return pick(zh, "We could not complete that action right now. Please try again later.",
              "暂时无法完成操作，请稍后再试。");
}

// The order of the rules decides the result, since a code and a status can fit several. For
// example, status 400 without a code gives wrongCredentials under authLogin, checkDetails under
// authForm, and the context's own sentence under general.
QString fromError(const std::optional<QString> &code, WebErrorContext context, bool zh, int status) {
  // A missing code and an empty one are treated alike: neither equals a known code, and hasCode
  // keeps both out of the table lookups.
  const QString c = code.value_or(QString());
  const bool hasCode = code.has_value() && !c.isEmpty();
  // Tested first, so a 403 is answered here whatever its code or context.
  if (c == QLatin1String("auth.required") || status == 403) return sessionExpired(zh);
  if (hasCode) {
    if (auto text = authErrorText(c, zh)) return *text;
  }
  if (context == WebErrorContext::authLogin &&
      (c == QLatin1String("auth.invalid") || status == 401 || status == 400)) {
    return wrongCredentials(zh);
  }
  if (context == WebErrorContext::authForm && (c == QLatin1String("request.invalid") || status == 400)) {
    return checkDetails(zh);
  }
  // A transport failure has status 0, so the 400 and 401 tests above do not catch it before this
  // line, even on the sign-in page.
  if (c == QLatin1String("network.unavailable")) return cannotReach(zh);
  if (hasCode) {
    // The list deduces one function pointer type, so a new family needs exactly the same
    // signature. No code appears in two of these tables, so their order does not change the
    // answer; a code added to a second table would make it matter.
    for (auto family : {subscriptionErrorText, commerceErrorText, accountErrorText, referralErrorText,
                        supportErrorText, rewardErrorText}) {
      if (auto text = family(c, zh)) return *text;
    }
  }
  return contextText(context, zh);
}

}  // namespace error_text_detail

QString webErrorText(const std::optional<ApiErrorFacts> &apiError, bool isChinese, WebErrorContext context) {
  if (!apiError) return error_text_detail::contextText(context, isChinese);
  return error_text_detail::fromError(apiError->code, context, isChinese, apiError->statusCode);
}

QString webErrorText(const std::exception &error, bool isChinese, WebErrorContext context) {
  // The cast needs the original object, so callers must pass the caught exception by reference; a
  // copy made as std::exception would lose the code and status.
  if (const auto *api = dynamic_cast<const AppApiException *>(&error)) {
    return webErrorText(ApiErrorFacts{api->statusCode, api->code}, isChinese, context);
  }
  return webErrorText(std::optional<ApiErrorFacts>(), isChinese, context);
}

QString webErrorText(const std::exception_ptr &error, bool isChinese, WebErrorContext context) {
  try {
    // Rethrowing is the way to reach the object behind the pointer. Rethrowing a null pointer is
    // undefined, so the test lets null skip to the fallback below.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception &e) {
    return webErrorText(e, isChinese, context);
  } catch (...) {
  }
  // Reached for a null pointer and for thrown values not derived from std::exception, which the
  // empty handler above absorbs so that they do not escape to the caller.
  return webErrorText(std::optional<ApiErrorFacts>(), isChinese, context);
}

}  // namespace velloran
