/*
 * Decides how plan prices and the announcement banner look, and exposes those decisions to QML. A
 * plan name is normalised, stripped of phrases that deny a limit, then searched for promotion
 * words; the outcome and the price key select a kind, and the kind selects a gradient from the
 * theme tokens. The free functions hold the rules, and SharedUi only converts QML values where
 * needed before calling them. The patterns are compiled once as globals and shared by all calls.
 */
#include "widgets/shared_components.h"

#include <QJSEngine>
#include <QRegularExpression>

#include "models/remote_config.h"
#include "widgets/page_components.h"

namespace velloran {

namespace {

// ECMAScript's white space and line terminators, written out: without Unicode properties the
// engine's own \s would be ASCII only.
#define VELLORAN_ES_SPACE_INNER \
  "\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}"
#define VELLORAN_ES_SPACE "[" VELLORAN_ES_SPACE_INNER "]"

QRegularExpression compile(const QString &pattern) {
  QRegularExpression e(pattern);  // no UseUnicodePropertiesOption: \b stays ASCII, as in ECMAScript
  Q_ASSERT(e.isValid());
  return e;
}

const QRegularExpression kEdges = compile(QStringLiteral("^" VELLORAN_ES_SPACE "+|" VELLORAN_ES_SPACE "+$"));
const QRegularExpression kRuns = compile(QStringLiteral(VELLORAN_ES_SPACE "+"));
// A name such as "不限时" contains the keyword "限时", so the denial has to be cut out before the
// keywords are searched.
const QRegularExpression kChineseNegation = compile(QString::fromUtf8(
    "(?:不|无|無|非)" VELLORAN_ES_SPACE "*限" VELLORAN_ES_SPACE "*(?:时|時|量|购|購|售|定)"));
// Without this, "not limited time" would match the promotion pattern through "limited time".
const QRegularExpression kEnglishNegation = compile(QStringLiteral(
    "\\b(?:unlimited(?:[-" VELLORAN_ES_SPACE_INNER "]+(?:time|stock|quantity))?|not" VELLORAN_ES_SPACE
    "+limited(?:[-" VELLORAN_ES_SPACE_INNER "]+(?:time|stock|quantity))?|no" VELLORAN_ES_SPACE
    "+(?:time|stock|quantity)" VELLORAN_ES_SPACE "+limit)\\b"));
// "limited" alone is not enough: "limited plan" fails, while "limited summer sale" passes because
// "sale" starts within 24 characters after it.
const QRegularExpression kEnglishPromotion = compile(QStringLiteral(
    "\\b(?:limited(?:[-" VELLORAN_ES_SPACE_INNER "]+(?:time|stock|quantity|edition)|(?=.{0,24}\\b(?:offer|sale)\\b))"
    "|promo|promotion|promotional|flash[-" VELLORAN_ES_SPACE_INNER "]+sale|special[-" VELLORAN_ES_SPACE_INNER
    "]+offer)\\b"));

const QStringList &keywords() {
  static const QStringList list = QString::fromUtf8(
      "限时 限時 限量 限购 限購 限售 限定 活动 活動 特惠 特价 特價 促销 促銷 秒杀 秒殺 闪购 閃購 抢购 搶購 优惠 優惠 折扣 专享 "
      "專享 早鸟 早鳥").split(QLatin1Char(' '));
  return list;
}

}  // namespace

bool isPromotionalPlanName(const QString &planName) {
  // Lower case first, since the patterns and keywords are matched case-sensitively.
  QString text = planName.toLower();
  text.remove(kEdges);
  text.replace(kRuns, QStringLiteral(" "));
  text.remove(kChineseNegation);
  text.remove(kEnglishNegation);
  for (const QString &word : keywords())
    if (text.contains(word)) return true;
  return kEnglishPromotion.match(text).hasMatch();
}

PlanPriceVisualKind::Value classifyPlanPriceVisual(const QString &planName, const QString &priceKey) {
  // The name wins over the key: a promotional plan with "onetime_price" is still Promotional. Any
  // other key, the empty one included, gives Recurring.
  if (isPromotionalPlanName(planName)) return PlanPriceVisualKind::Promotional;
  if (priceKey == QLatin1String("onetime_price")) return PlanPriceVisualKind::OneTime;
  return PlanPriceVisualKind::Recurring;
}

WebGradient planPriceGradientFor(const WebThemeTokens &tokens, PlanPriceVisualKind::Value kind) {
  switch (kind) {
    case PlanPriceVisualKind::OneTime: return tokens.oneTimePlanPriceGradient();
    case PlanPriceVisualKind::Promotional: return tokens.promotionalPlanPriceGradient();
    case PlanPriceVisualKind::Recurring:
    default: return tokens.planPriceGradient();
  }
}

int emergencyBannerTone(const QString &type) {
  if (type == QLatin1String("warning")) return VelloranFeedbackTone::Warning;
  if (type == QLatin1String("error")) return VelloranFeedbackTone::Danger;
  return VelloranFeedbackTone::Info;
}

QString emergencyBannerKey(const QString &fingerprint) { return QStringLiteral("emergency-") + fingerprint; }

// An absent id reaches QML as undefined, while an absent title or content becomes an empty string.
QVariantMap announcementViewData(const Announcement &a) {
  return {{QStringLiteral("enabled"), a.enabled},
          {QStringLiteral("id"), a.id ? QVariant(*a.id) : QVariant()},
          {QStringLiteral("title"), a.title.value_or(QString())},
          {QStringLiteral("content"), a.content.value_or(QString())},
          {QStringLiteral("type"), a.type},
          {QStringLiteral("fingerprint"), a.fingerprint()}};
}

SharedUi *SharedUi::create(QQmlEngine *, QJSEngine *) {
  static SharedUi *ui = new SharedUi();
  // Without this, the JavaScript engine could delete the object that the static pointer still
  // refers to.
  QJSEngine::setObjectOwnership(ui, QJSEngine::CppOwnership);
  return ui;
}

int SharedUi::classifyPlanPriceVisual(const QString &name, const QVariant &priceKey) const {
  const QString key = priceKey.isValid() && !priceKey.isNull() ? priceKey.toString() : QString();
  return velloran::classifyPlanPriceVisual(name, key);
}

WebGradient SharedUi::planPriceGradientFor(const QVariant &tokens, int kind) const {
  // The qualified name picks the free function; unqualified, the member would hide it.
  return velloran::planPriceGradientFor(tokensFromVariant(tokens), PlanPriceVisualKind::Value(kind));
}

}  // namespace velloran
