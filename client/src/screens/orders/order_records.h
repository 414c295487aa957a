#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>
#include <cstdint>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/plan.h"
#include "theme/web_theme_tokens.h"
#include "utils/json.h"

class QQmlEngine;
class QJSEngine;

namespace velloran {

// One order as the orders page shows it. The list entry and the freshly fetched detail have
// the same fields; code that acts on an order takes either through the base.
struct NativeOrderBase {
  Q_GADGET
  QML_VALUE_TYPE(nativeOrder)
  Q_PROPERTY(QString tradeNo MEMBER tradeNo CONSTANT)
  Q_PROPERTY(qint64 status MEMBER status CONSTANT)
  Q_PROPERTY(QString periodKey MEMBER periodKey CONSTANT)
  Q_PROPERTY(qint64 amount MEMBER amount CONSTANT)
  Q_PROPERTY(qint64 createdAt MEMBER createdAt CONSTANT)
  Q_PROPERTY(bool hasPlan READ hasPlan CONSTANT)
  Q_PROPERTY(QString planName READ planName CONSTANT)

 public:
  QString tradeNo;        // the back end's order reference
  qint64 status = 0;      // 0 unpaid, 1 processing, 2 cancelled, 3 completed, 4 discounted
  QString periodKey;      // empty when absent
  qint64 amount = 0;      // payable, cents
  qint64 createdAt = 0;   // epoch seconds; below 1 is unknown
  std::optional<Plan> plan;

  bool hasPlan() const { return plan.has_value(); }
  QString planName() const { return plan ? plan->name : QString(); }
};

struct NativeOrderItem : NativeOrderBase {
  // One LegacyOrderMap of the order list.
  static NativeOrderItem fromJson(const Json &map);
};

struct NativeOrderDetail : NativeOrderBase {
  // The detail's order map, each field falling back to the list entry it was opened from.
  static NativeOrderDetail fromJson(const Json &map, const NativeOrderItem &item);
};

// Numbers of order maps: rounded half away from zero, numeric text too; anything else 0.
std::int64_t orderNumber(const Json &value);
// A plan map gives its Plan; any other value none.
std::optional<Plan> orderPlanFromJson(const Json &value);

// The page's language test: the locale's language, canonicalised, begins with "zh".
bool orderTextsChinese(const QString &localeName);

struct OrderStatusPresentation {
  Q_GADGET
  Q_PROPERTY(QString label MEMBER label CONSTANT)
  Q_PROPERTY(QColor foreground MEMBER foreground CONSTANT)
  Q_PROPERTY(QColor background MEMBER background CONSTANT)
  Q_PROPERTY(QString icon MEMBER icon CONSTANT)

 public:
  QString label;
  QColor foreground;  // text, icon and border
  QColor background;  // pill fill
  QString icon;       // AppIcon name
};

QString orderStatusLabel(std::int64_t status, bool chinese);
OrderStatusPresentation orderStatusPresentation(std::int64_t status, bool chinese, const WebThemeTokens &tokens);
// The orders page's own period words; "-" for an empty key, any other key as given.
QString orderPeriodLabel(const QString &periodKey, bool chinese);
// Local "yyyy-MM-dd HH:mm"; "-" below 1 or outside the representable dates.
QString orderDateText(std::int64_t epochSeconds);
// "¥" and the amount.
QString orderAmountText(std::int64_t cents);
QString orderPlanName(const NativeOrderBase &order, bool chinese);  // the unnamed-plan text without a plan
// A history row for assistive technology: name, status, period, amount and date.
QString orderRowAccessibleName(const NativeOrderBase &order, bool chinese);

// The order card's diagonal gradient (stops 0, 0.42, 1) and its one shadow.
struct OrderRecordSurfaceLook {
  Q_GADGET
  Q_PROPERTY(QColor start MEMBER start CONSTANT)
  Q_PROPERTY(QColor middle MEMBER middle CONSTANT)
  Q_PROPERTY(QColor end MEMBER end CONSTANT)
  Q_PROPERTY(QColor shadow MEMBER shadow CONSTANT)
  Q_PROPERTY(double shadowOffset MEMBER shadowOffset CONSTANT)
  Q_PROPERTY(double shadowBlur MEMBER shadowBlur CONSTANT)

 public:
  QColor start, middle, end, shadow;
  double shadowOffset = 0;
  double shadowBlur = 0;
};

OrderRecordSurfaceLook orderRecordSurfaceLook(const WebThemeTokens &tokens, bool emphasised);

// The details dialog over the whole window: "continue" or "cancel" for an unpaid order's
// actions, none when it was closed (close button, Escape, barrier).
QCoro::Task<std::optional<QString>> showOrderDetailDialog(NativeOrderDetail detail);

// The order views' helpers (QML name `OrderRecords`).
class OrderRecords : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  static OrderRecords *create(QQmlEngine *, QJSEngine *);

  Q_INVOKABLE bool chinese(const QString &localeName) const { return orderTextsChinese(localeName); }
  Q_INVOKABLE velloran::OrderStatusPresentation statusPresentation(qint64 status, bool chinese,
                                                                   const QVariant &tokens) const;
  Q_INVOKABLE QString periodLabel(const QString &periodKey, bool chinese) const {
    return orderPeriodLabel(periodKey, chinese);
  }
  Q_INVOKABLE QString dateText(qint64 epochSeconds) const { return orderDateText(epochSeconds); }
  Q_INVOKABLE QString amountText(qint64 cents) const { return orderAmountText(cents); }
  Q_INVOKABLE QString planName(const QVariant &order, bool chinese) const;
  Q_INVOKABLE QString rowAccessibleName(const QVariant &order, bool chinese) const;
  Q_INVOKABLE velloran::OrderRecordSurfaceLook surfaceLook(const QVariant &tokens, bool emphasised) const;
  // An order list entry from the text of its order map (the gallery and tests build orders so).
  Q_INVOKABLE velloran::NativeOrderBase itemFromJsonText(const QString &json) const;

 private:
  explicit OrderRecords(QObject *parent = nullptr) : QObject(parent) {}
};

}  // namespace velloran

Q_DECLARE_METATYPE(velloran::NativeOrderBase)
Q_DECLARE_METATYPE(velloran::OrderStatusPresentation)
Q_DECLARE_METATYPE(velloran::OrderRecordSurfaceLook)
