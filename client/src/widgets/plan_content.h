#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <optional>
#include <vector>

#include "utils/json.h"

namespace velloran {

// One line of a plan's feature list.
struct PlanContentFeature {
  QString feature;
  bool supported = false;
  bool operator==(const PlanContentFeature &o) const { return feature == o.feature && supported == o.supported; }
};

// A plan's content as a feature list: a JSON list whose first element is an object with a
// "feature" key. Anything else (HTML, other JSON, blank text) is none.
std::optional<std::vector<PlanContentFeature>> parseStructuredPlanContent(const QString &text);

// The truth of a decoded JSON value by ECMAScript's rule (null false, 0 false, "" false, any
// list or object true); an absent value (nullptr) is false.
bool javaScriptBoolean(const Json *value);

// A feature row for assistive technology: "Supported: …" / "支持：…" by the locale's language.
QString planFeatureAccessibleName(const PlanContentFeature &feature, const QString &localeName);

// What PlanContentView shows of a plan's content, parsed once per change of the content.
class PlanContentState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString content READ content WRITE setContent NOTIFY changed)
  Q_PROPERTY(bool blank READ blank NOTIFY changed)
  Q_PROPERTY(bool structured READ structured NOTIFY changed)
  // [{feature, supported}] of a feature list; empty otherwise.
  Q_PROPERTY(QVariantList features READ features NOTIFY changed)

 public:
  explicit PlanContentState(QObject *parent = nullptr) : QObject(parent) {}

  QString content() const { return content_; }
  void setContent(const QString &content);
  bool blank() const { return content_.trimmed().isEmpty(); }
  bool structured() const { return features_.has_value(); }
  QVariantList features() const;

  Q_INVOKABLE QString accessibleName(int index, const QString &localeName) const;

 Q_SIGNALS:
  void changed();

 private:
  QString content_;
  std::optional<std::vector<PlanContentFeature>> features_;
};

}  // namespace velloran
