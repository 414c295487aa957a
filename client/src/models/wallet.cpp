/*
 * Reads the wallet answer into records and answers the top-up questions asked of it: which tier to
 * preselect, what bonus an amount earns and whether a custom amount is allowed.
 * WalletOverview::fromJson builds the whole tree through the strict readers, so one bad field
 * throws and no partial record is returned. The queries sort copies of the lists and leave the
 * record unchanged.
 */
#include "models/wallet.h"

#include <algorithm>

#include "models/record_error.h"
#include "models/strict_read.h"

namespace velloran {
namespace {

std::vector<WalletTier> tierList(const Json &value, std::string_view key, bool required) {
  std::vector<WalletTier> out;
  // Null passes only for an optional list; for a required one it falls through to the array check
  // and throws.
  if (value.is_null() && !required) return out;
  if (!value.is_array()) {
    throw RecordTypeError(std::string(key) + ": expected list, got " + value.type_name());
  }
  for (const Json &item : value) {
    if (!item.is_object()) {
      throw RecordTypeError(std::string(key) + ": expected object items, got " + item.type_name());
    }
    out.push_back(WalletTier::fromJson(item));
  }
  return out;
}

// Takes its argument by value, so the caller's list keeps its order. The sort is stable: tiers of
// equal amount stay in the order received, which decides ties in preferredTier and bonusFor.
std::vector<WalletTier> sortedByAmount(std::vector<WalletTier> tiers) {
  std::stable_sort(tiers.begin(), tiers.end(),
                   [](const WalletTier &a, const WalletTier &b) { return a.amount < b.amount; });
  return tiers;
}

}  // namespace

WalletTier WalletTier::fromJson(const Json &json) {
  strict::requireObject(json, "tier");
  WalletTier t;
  t.amount = strict::requiredTruncatedNumber(json, "amount");
  t.bonus = strict::truncatedNumberOr(json, "bonus", 0);
  return t;
}

WalletAutoRenew WalletAutoRenew::fromJson(const Json &json) {
  strict::requireObject(json, "auto_renew");
  WalletAutoRenew r;
  r.enabled = strict::boolOr(json, "enabled", true);
  r.eligible = strict::isTrue(json, "eligible");
  r.amount = strict::truncatedNumberOr(json, "amount", 0);
  r.balanceSufficient = strict::isTrue(json, "balance_sufficient");
  r.shortfall = strict::truncatedNumberOr(json, "shortfall", 0);
  (void)strict::optionalText(json, "reason");  // checked, not kept
  return r;
}

WalletOverview WalletOverview::fromJson(const Json &json) {
  strict::requireObject(json, "wallet");
  WalletOverview w;
  w.bonusThresholds = tierList(strict::member(json, "bonus_thresholds"), "bonus_thresholds", false);
  w.balance = strict::requiredTruncatedNumber(json, "balance");
  const Json &custom = strict::member(json, "custom");
  // Without a custom object both limits stay 0, and isValidCustom then refuses each amount.
  if (!custom.is_null()) {
    strict::requireObject(custom, "custom");
    w.customMin = strict::truncatedNumberOr(custom, "min", 0);
    w.customMax = strict::truncatedNumberOr(custom, "max", 0);
  }
  w.tiers = tierList(strict::member(json, "tiers"), "tiers", true);
  const Json &autoRenew = strict::member(json, "auto_renew");
  // An absent auto_renew arrives here as null and throws, so the object is mandatory, unlike
  // custom.
  strict::requireObject(autoRenew, "auto_renew");
  w.autoRenew = WalletAutoRenew::fromJson(autoRenew);
  w.autoRenewActive = strict::isTrue(json, "auto_renew_active");
  return w;
}

// Picks the smallest tier that covers the amount, or the largest when none does. With tiers 5000,
// 10000 and 20000, an amount of 6000 gives 10000 and 30000 gives 20000. With no amount chosen (0
// or less) it prefers the 10000 tier, then the smallest.
std::optional<WalletTier> WalletOverview::preferredTier(std::int64_t amount) const {
  const auto sorted = sortedByAmount(tiers);
  if (sorted.empty()) return std::nullopt;
  if (amount <= 0) {
    for (const auto &t : sorted) {
      if (t.amount == 10'000) return t;
    }
    return sorted.front();
  }
  for (const auto &t : sorted) {
    if (t.amount >= amount) return t;
  }
  return sorted.back();
}

// The highest threshold reached sets the bonus; bonuses are not added up. With 5000 giving 100 and
// 10000 giving 300, an amount of 9999 earns 100 and 10000 earns 300. Below the first threshold the
// result is 0. The tiers serve as thresholds when no separate list was sent.
std::int64_t WalletOverview::bonusFor(std::int64_t amount) const {
  const auto sorted = sortedByAmount(bonusThresholds.empty() ? tiers : bonusThresholds);
  std::int64_t bonus = 0;
  for (const auto &t : sorted) {
    if (t.amount <= amount) bonus = t.bonus;
  }
  return bonus;
}

bool WalletOverview::isValidCustom(std::int64_t amount) const {
  return customMin > 0 && customMax >= customMin && amount % 100 == 0 && amount >= customMin &&
         amount <= customMax;
}

QString walletAmount(std::int64_t cents) {
  // Integer arithmetic: no binary fraction can turn 1005 into "10.04".
  const bool negative = cents < 0;
  // Adding 1 before negating keeps the smallest 64-bit value from overflowing; the 1 is added back
  // once unsigned.
  const std::uint64_t magnitude =
      negative ? static_cast<std::uint64_t>(-(cents + 1)) + 1 : static_cast<std::uint64_t>(cents);
  const std::uint64_t whole = magnitude / 100;
  const std::uint64_t fraction = magnitude % 100;
  QString text = QString::number(whole);
  if (fraction != 0) {
    text += u'.';
    // Padding keeps 5 cents as "05". A nonzero fraction has at most one trailing zero, so a single
    // chop is enough: 1050 becomes "10.50", then "10.5".
    text += QString::number(fraction).rightJustified(2, u'0');
    if (text.endsWith(u'0')) text.chop(1);
  }
  if (negative) text.prepend(u'-');
  return text;
}

WalletMethodKind walletMethodKind(const QString &a, const std::optional<QString> &b, const QString &c) {
  // The spaces stop a keyword from forming across two fields, and lower-casing lets the Latin
  // keywords match in any case. Alipay is tested first, so it wins when both kinds appear.
  const QString joined = (a + u' ' + b.value_or(QString()) + u' ' + c).toLower();
  if (joined.contains(u"alipay") || joined.contains(u"支付宝") || joined.contains(u"支付寶")) {
    return WalletMethodKind::alipay;
  }
  if (joined.contains(u"wechat") || joined.contains(u"wxpay") || joined.contains(u"微信")) {
    return WalletMethodKind::wechat;
  }
  return WalletMethodKind::other;
}

}  // namespace velloran
