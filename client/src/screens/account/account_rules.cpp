/*
 * Holds the decisions behind the account page as free functions: plan name and price style,
 * traffic figures, connection look, expiry, reset countdown and layout limits. They work on plain
 * values, with fixed texts coming from LocalizationScope or a passed-in table. AccountRules is the
 * thin QML layer on top: it converts the doubles that views pass to 64-bit integers, supplies the
 * clock and the current tables, and forwards the call.
 */
#include "screens/account/account_rules.h"

#include <QJSEngine>
#include <algorithm>
#include <limits>
#include <stdexcept>

#include "l10n/app_locale.h"
#include "l10n/localization_scope.h"
#include "models/plan.h"
#include "utils/clock.h"
#include "utils/formatters.h"
#include "widgets/page_components.h"

namespace velloran {
namespace {

// Keys are Latin-1, but fallbacks are decoded as UTF-8 because some of them are Chinese.
QString text(const char *key, const char *fallback) {
  return LocalizationScope::instance().text(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

// A plan name "as text": strings as they are, numbers in their JSON form.
QString nameText(const Json &plan) {
  const Json *name = findKey(plan, "name");
  if (!name) return {};
  if (name->is_string()) return QString::fromStdString(name->get<std::string>()).trimmed();
  if (name->is_number()) return QString::fromStdString(name->dump());
  return {};
}

// Addition can overflow only when both operands have the same sign, so the sign of a alone tells
// which limit to return.
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return a > 0 ? std::numeric_limits<std::int64_t>::max()
                                                       : std::numeric_limits<std::int64_t>::min();
  return sum;
}

std::int64_t intAt(const Json &map, const char *key) {
  const Json *value = findKey(map, key);
  return value ? toLenientInt(*value) : 0;
}

// A number from a view: whole, finite, within 64 bits.
std::int64_t fromView(double value) { return roundToInt64(value).value_or(0); }

bool chineseLocale(const QString &uiLocale) { return canonicalLanguageCode(uiLocale).startsWith(QLatin1String("zh")); }

// CLDR's "one" class for the two table languages: English N = 1; Chinese has none.
bool pluralOne(const QString &localeName, std::int64_t n) {
  return canonicalLanguageCode(localeName) == QLatin1String("en") && n == 1;
}

}  // namespace

// A positive plan_id in the subscription takes precedence over the account's id. The name comes
// from the subscription's own plan, then from the catalogue entry, then from a fixed text; the
// price style is derived from both plan sources merged.
AccountPlanSummary resolveAccountPlanSummary(const Json &plans, const Json &subscribe, std::int64_t userPlanId) {
  std::int64_t planId = userPlanId;
  if (const std::int64_t own = intAt(subscribe, "plan_id"); own > 0) planId = own;

  Json catalogue;  // none
  // An entry without an id reads as 0, so searching with planId 0 could match it by accident.
  // Among duplicate ids the first entry wins.
  if (planId >= 1 && plans.is_array()) {
    for (const Json &entry : plans) {
      if (!entry.is_object()) continue;
      if (intAt(entry, "id") == planId) {
        catalogue = entry;
        break;
      }
    }
  }
  const Json *ownPlan = findKey(subscribe, "plan");
  const bool hasOwnPlan = ownPlan && ownPlan->is_object();

  Json merged = Json::object();
  if (catalogue.is_object()) {
    for (auto it = catalogue.begin(); it != catalogue.end(); ++it) merged[it.key()] = it.value();
  }
  // Copied second so that the subscription's own values replace the catalogue's, even when they
  // are null. Keys found only in the catalogue survive.
  if (hasOwnPlan) {
    for (auto it = ownPlan->begin(); it != ownPlan->end(); ++it) merged[it.key()] = it.value();
  }

  AccountPlanSummary summary;
  if (const QString own = hasOwnPlan ? nameText(*ownPlan) : QString(); !own.isEmpty()) {
    summary.name = own;
  } else if (const QString listed = catalogue.is_object() ? nameText(catalogue) : QString(); !listed.isEmpty()) {
    summary.name = listed;
  } else if (planId < 1) {
    summary.name = text("noSubscription", "No Subscription");
  } else {
    summary.name = text("accountUnknownPlan", "Unknown Plan");
  }
  QString priceKey;
  if (!merged.empty()) priceKey = Plan::fromJson(merged).primaryPurchasablePeriod().value_or(QString());
  // The name goes into the classification too, including when it is one of the localised fallback
  // texts. The price key is empty when neither source had a plan or no period can be bought.
  summary.visualKind = classifyPlanPriceVisual(summary.name, priceKey);
  return summary;
}

AccountTrafficFigures accountTrafficFigures(const Json &subscribe) {
  AccountTrafficFigures f;
  f.used = saturatingAdd(intAt(subscribe, "u"), intAt(subscribe, "d"));
  f.total = intAt(subscribe, "transfer_enable");
  // Guards the division. 30 used of 120 gives 0.25; 150 of 100 is clamped to 1, and a negative sum
  // to 0.
  if (f.total >= 1) {
    const double ratio = static_cast<double>(f.used) / static_cast<double>(f.total);
    f.fraction = std::clamp(ratio, 0.0, 1.0);
  }
  return f;
}

// State names are matched exactly here, without the trimming and lower-casing of
// accountNormalizedState. Any other name reads as disconnected.
QString accountConnectionDetail(const QString &statusText, const QString &statusName) {
  const QString trimmed = statusText.trimmed();
  if (!trimmed.isEmpty()) return trimmed;
  if (statusName == QLatin1String("connected")) return text("homeStatusConnected", "已连接");
  if (statusName == QLatin1String("connecting")) return text("homeStatusConnecting", "连接中");
  if (statusName == QLatin1String("error")) return text("homeConnectionFailed", "连接失败");
  return text("homeStatusDisconnected", "未连接");
}

QString accountNormalizedState(const QString &statusName) {
  const QString state = statusName.trimmed().toLower();
  if (state == QLatin1String("connected") || state == QLatin1String("connecting") || state == QLatin1String("error"))
    return state;
  return QStringLiteral("disconnected");
}

// Expects the spelling that accountNormalizedState returns; another state gets the neutral
// disconnected look at the end. The three active states share one recipe and differ only in icon,
// tone colours and fill strength.
AccountConnectionVisual accountConnectionVisual(const WebThemeTokens &t, const QString &state) {
  const QColor base = t.isDark() ? t.surfaceMuted() : t.surface();
  auto tinted = [&](const QString &icon, const QColor &tone, const QColor &container, double fill,
                    const QColor &onContainer) {
    AccountConnectionVisual v;
    v.icon = icon;
    v.foreground = tone;
    v.background = alphaBlend(withAlpha(container, fill), base);
    v.iconBackground = withAlpha(tone, 0.12);
    v.border = withAlpha(tone, 0.30);
    v.detailColor = onContainer;
    v.labelColor = withAlpha(onContainer, 0.76);
    return v;
  };
  if (state == QLatin1String("connected"))
    return tinted(QStringLiteral("checkCircle"), t.success(), t.successContainer(), 0.46, t.onSuccessContainer());
  if (state == QLatin1String("connecting"))
    return tinted(QStringLiteral("sync"), t.warning(), t.warningContainer(), 0.44, t.onWarningContainer());
  if (state == QLatin1String("error"))
    return tinted(QStringLiteral("error"), t.danger(), t.dangerContainer(), 0.44, t.onDangerContainer());
  AccountConnectionVisual v;
  v.icon = QStringLiteral("wifiOff");
  v.foreground = t.textSecondary();
  v.background = base;
  v.iconBackground = withAlpha(t.textSecondary(), 0.10);
  v.border = t.subtleBorder();
  v.detailColor = t.textPrimary();
  v.labelColor = t.textSecondary();
  return v;
}

// With expiredAt 1000, a clock of 999999 ms counts as second 999 and is not expired; 1000000 ms
// is.
bool accountIsExpired(std::int64_t expiredAt, qint64 nowMs) {
  // Compared in seconds: expiredAt × 1000 would overflow for far-off values.
  return expiredAt >= 1 && expiredAt <= nowMs / 1000;
}

// Builds the full sentence first, then splits it for display. Chinese uses fixed parts chosen by
// uiLocale, while full follows the localisation tables, so the two can differ in language.
ResetCountdownCopy resetCountdownCopy(const AppLocalizations *localization, const QString &uiLocale,
                                      std::int64_t days) {
  const QString n = QString::number(days);
  ResetCountdownCopy copy;
  if (!localization) {
    copy.full = QStringLiteral("Traffic resets in %1 days").arg(n);
  } else {
    const bool one = days == 1 || pluralOne(localization->localeName(), days);
    copy.full = (one ? localization->accountTrafficResetsInOneDay() : localization->accountTrafficResetsInDays())
                    .replace(QLatin1String("{count}"), n);
  }
  if (chineseLocale(uiLocale)) {
    copy.title = QStringLiteral("距离流量重置");
    copy.remaining = QStringLiteral("还剩：") + n + QStringLiteral("天");
    return copy;
  }
  const QString label = localization ? localization->accountTrafficResetsOn().trimmed() : QString();
  // Finds where the sentence stops matching the "resets on" label and cuts at the last space
  // before that point, so no word is split. If the label were "Traffic resets on" and the sentence
  // "Traffic resets in 5 days", they share "Traffic resets ", giving "Traffic resets" and "in 5
  // days".
  qsizetype common = 0;
  while (common < label.size() && common < copy.full.size() && label[common] == copy.full[common]) ++common;
  const qsizetype space = copy.full.left(common).lastIndexOf(QLatin1Char(' '));
  // Both parts must be non-empty. Otherwise the label and the full sentence are used, or the
  // sentence and the bare number when there is no label.
  if (space > 0 && space < copy.full.size() - 1) {
    copy.title = copy.full.left(space).trimmed();
    copy.remaining = copy.full.mid(space).trimmed();
  } else {
    copy.title = label.isEmpty() ? copy.full : label;
    copy.remaining = label.isEmpty() ? n : copy.full;
  }
  return copy;
}

QString accountExpiredTagText(const AppLocalizations *localization, const QString &uiLocale) {
  if (localization) return localization->accountExpired();
  return canonicalLanguageCode(uiLocale) == QLatin1String("zh") ? QStringLiteral("已过期") : QStringLiteral("Expired");
}

bool accountHeaderCompact(double width, double textScale) { return width < 560 || textScale > 1.3; }
// Stricter than accountHeaderCompact on both conditions, so a stacked header is also compact.
bool accountHeaderStacked(double width, double textScale) { return width < 320 && textScale > 1.3; }

bool accountLogoutIconOnly(double headerWidth) { return headerWidth < 620; }
bool accountSectionsSideBySide(double contentWidth) { return contentWidth >= 760; }

// Hands out one process-wide instance. CppOwnership keeps a QML engine from deleting it on
// shutdown, which would leave the static pointer dangling for the next caller.
AccountRules *AccountRules::create(QQmlEngine *, QJSEngine *) {
  static AccountRules *rules = new AccountRules();
  QJSEngine::setObjectOwnership(rules, QJSEngine::CppOwnership);
  return rules;
}

// A value that roundToInt64 cannot convert becomes 0, which accountIsExpired treats as not
// expired.
bool AccountRules::isExpired(double expiredAt) const {
  return accountIsExpired(fromView(expiredAt), Clock::instance().nowMs());
}

QVariantMap AccountRules::resetCountdownCopy(double days, const QString &uiLocale) const {
  const ResetCountdownCopy copy =
      velloran::resetCountdownCopy(&LocalizationScope::instance().tables(), uiLocale, fromView(days));
  return {{QStringLiteral("title"), copy.title},
          {QStringLiteral("remaining"), copy.remaining},
          {QStringLiteral("full"), copy.full}};
}

QString AccountRules::expiredTagText(const QString &uiLocale) const {
  return accountExpiredTagText(&LocalizationScope::instance().tables(), uiLocale);
}

QString AccountRules::formatEpoch(double epochSeconds) const {
  // An out-of-range date becomes a dash instead of an exception leaving a call made from QML.
  try {
    return Formatters::formatEpoch(fromView(epochSeconds));
  } catch (const std::out_of_range &) {
    return QStringLiteral("—");
  }
}

QString AccountRules::formatBytes(double bytes) const { return Formatters::formatBytes(fromView(bytes)); }

// The state is passed on as given, so views should normalise it first with normalizedState.
AccountConnectionVisual AccountRules::visualFor(const QVariant &tokens, const QString &state) const {
  return accountConnectionVisual(tokensFromVariant(tokens), state);
}

}  // namespace velloran
