#pragma once

#include <QObject>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "theme/web_theme_tokens.h"

class QQmlEngine;
class QJSEngine;

namespace velloran {

namespace PlanPriceVisualKind {
Q_NAMESPACE
QML_ELEMENT
enum Value { Recurring, OneTime, Promotional };
Q_ENUM_NS(Value)
}  // namespace PlanPriceVisualKind

// A plan name reads as a promotion once the phrases that deny a limit are removed. White
// space is what ECMAScript's \s matches (so U+3000 and U+00A0 count); \b is ASCII.
bool isPromotionalPlanName(const QString &planName);
PlanPriceVisualKind::Value classifyPlanPriceVisual(const QString &planName, const QString &priceKey);
WebGradient planPriceGradientFor(const WebThemeTokens &tokens, PlanPriceVisualKind::Value kind);

// The remote announcement banner: its tone by the exact type text, and its key.
int emergencyBannerTone(const QString &type);  // a VelloranFeedbackTone value
QString emergencyBannerKey(const QString &fingerprint);
struct Announcement;
// What EmergencyBanner reads: enabled, id, title, content, type and fingerprint.
QVariantMap announcementViewData(const Announcement &announcement);

// The small shared pieces for views (QML name `SharedUi`).
class SharedUi : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  static SharedUi *create(QQmlEngine *, QJSEngine *);
  Q_INVOKABLE bool isPromotionalPlanName(const QString &name) const { return velloran::isPromotionalPlanName(name); }
  // priceKey may be undefined or null (no key).
  Q_INVOKABLE int classifyPlanPriceVisual(const QString &name, const QVariant &priceKey) const;
  Q_INVOKABLE velloran::WebGradient planPriceGradientFor(const QVariant &tokens, int kind) const;
  Q_INVOKABLE int emergencyTone(const QString &type) const { return emergencyBannerTone(type); }
  Q_INVOKABLE QString emergencyKey(const QString &fingerprint) const { return emergencyBannerKey(fingerprint); }

 private:
  explicit SharedUi(QObject *parent = nullptr) : QObject(parent) {}
};

}  // namespace velloran
