/*
 * Turns a plan's content string into feature rows and their spoken names. setContent parses once
 * and keeps the result; features() and accessibleName() read that stored list, so text and rows
 * stay in step only while content changes through setContent. Text that is no feature list leaves
 * the store unset, which structured() reports as false.
 */
#include "widgets/plan_content.h"

#include <QVariantMap>
#include <cmath>

#include "l10n/app_locale.h"
#include "models/converters.h"

namespace velloran {

bool javaScriptBoolean(const Json *value) {
  if (!value || value->is_null()) return false;
  if (value->is_boolean()) return value->get<bool>();
  if (value->is_number()) {
    const double number = value->get<double>();
    // NaN needs its own test because NaN != 0 holds.
    return number != 0 && !std::isnan(number);
  }
  // Only the length counts: "0" and "false" are both true.
  if (value->is_string()) return !value->get<std::string>().empty();
  return true;  // lists and objects, empty ones too
}

std::optional<std::vector<PlanContentFeature>> parseStructuredPlanContent(const QString &text) {
  if (text.trimmed().isEmpty()) return std::nullopt;
  const std::optional<Json> value = parseJson(text);
  if (!value || !value->is_array() || value->empty()) return std::nullopt;
  // The empty list was refused above, so front() is valid.
  const Json &first = value->front();
  if (!first.is_object() || !first.contains("feature")) return std::nullopt;
  std::vector<PlanContentFeature> features;
  features.reserve(value->size());
  for (const Json &element : *value) {
    // A later element that is no object still yields a blank, unsupported row, so row numbers
    // match the JSON: [{"feature":"A","support":1}, 5] gives two rows.
    if (!element.is_object()) {
      features.push_back({});
      continue;
    }
    const Json *feature = findKey(element, "feature");
    features.push_back({feature && !feature->is_null() ? convert::textForm(*feature) : QString(),
                        javaScriptBoolean(findKey(element, "support"))});
  }
  return features;
}

QString planFeatureAccessibleName(const PlanContentFeature &feature, const QString &localeName) {
  if (canonicalLanguageCode(localeName).startsWith(QLatin1String("zh")))
    return (feature.supported ? QStringLiteral("支持") : QStringLiteral("不支持")) + QStringLiteral("：") + feature.feature;
  return (feature.supported ? QStringLiteral("Supported") : QStringLiteral("Not supported")) + QStringLiteral(": ") +
         feature.feature;
}

void PlanContentState::setContent(const QString &content) {
  if (content == content_) return;
  content_ = content;
  features_ = parseStructuredPlanContent(content_);
  Q_EMIT changed();
}

QVariantList PlanContentState::features() const {
  QVariantList out;
  if (!features_) return out;
  for (const PlanContentFeature &f : *features_)
    out.append(QVariantMap{{QStringLiteral("feature"), f.feature}, {QStringLiteral("supported"), f.supported}});
  return out;
}

QString PlanContentState::accessibleName(int index, const QString &localeName) const {
  // An index outside the list gives an empty name.
  if (!features_ || index < 0 || index >= int(features_->size())) return QString();
  return planFeatureAccessibleName((*features_)[size_t(index)], localeName);
}

}  // namespace velloran
