/*
 * Turns loosely typed order maps into order records and turns those records into the words,
 * colours and surface values that the order views draw. List entries are parsed first, and a
 * detail is then parsed against its list entry, which supplies what the detail map lacks. The
 * label, date and colour functions are free functions that keep no order state, so C++ code and
 * the QML helper object at the end share one set of results. That object only unpacks QVariant
 * arguments before calling them. The details dialog is the one asynchronous step: it suspends
 * until the user answers and reduces the answer to an action name or none.
 */
#include "screens/orders/order_records.h"

#include <QDateTime>
#include <QHash>

#include "l10n/app_locale.h"
#include "models/converters.h"
#include "utils/formatters.h"
#include "widgets/dialog_presenter.h"
#include "widgets/page_components.h"
#include "widgets/qml_url.h"

namespace velloran {
namespace {

// A present, non-null value as text; absent and null give "".
QString textAt(const Json &map, const char *key) {
  const Json *value = findKey(map, key);
  return value && !value->is_null() ? convert::textForm(*value) : QString();
}

std::int64_t numberAt(const Json &map, const char *key) {
  const Json *value = findKey(map, key);
  return value ? orderNumber(*value) : 0;
}

QString pick(bool chinese, const char *zh, const char *en) { return QString::fromUtf8(chinese ? zh : en); }

// fromRgba keeps the alpha byte, which the plain QColor(QRgb) constructor ignores.
QColor argb(QRgb value) { return QColor::fromRgba(value); }

// A value from QML that holds no order becomes a default one: empty trade number, status 0, amount
// 0 and no plan. Such an order is therefore labelled as unpaid.
NativeOrderBase orderOf(const QVariant &value) {
  return value.canConvert<NativeOrderBase>() ? value.value<NativeOrderBase>() : NativeOrderBase();
}

}  // namespace

std::int64_t orderNumber(const Json &value) { return convert::toIntOrNull(value).value_or(0); }

std::optional<Plan> orderPlanFromJson(const Json &value) {
  if (!value.is_object()) return std::nullopt;
  return Plan::fromJson(value);
}

NativeOrderItem NativeOrderItem::fromJson(const Json &map) {
  NativeOrderItem item;
  item.tradeNo = textAt(map, "trade_no");
  item.status = numberAt(map, "status");
  item.periodKey = textAt(map, "period_key");
  const Json *payable = findKey(map, "amount_payable");
  // The total stands in only when the payable amount is absent or null. A payable of 0 is kept, so
  // payable 0 with total 1500 gives 0, not 1500.
  item.amount = payable && !payable->is_null() ? orderNumber(*payable) : numberAt(map, "total_amount");
  item.createdAt = numberAt(map, "created_at");
  if (const Json *plan = findKey(map, "plan")) item.plan = orderPlanFromJson(*plan);
  return item;
}

NativeOrderDetail NativeOrderDetail::fromJson(const Json &map, const NativeOrderItem &item) {
  NativeOrderDetail detail;
  const QString tradeNo = textAt(map, "trade_no");
  // Text falls back when it is empty, which covers absent, null and "" alike.
  detail.tradeNo = tradeNo.isEmpty() ? item.tradeNo : tradeNo;
  // Numbers fall back on a missing key, not on a zero, because 0 is a real status: a detail with
  // status 0 replaces a listed 3.
  detail.status = findKey(map, "status") ? numberAt(map, "status") : item.status;
  const QString periodKey = textAt(map, "period_key");
  detail.periodKey = periodKey.isEmpty() ? item.periodKey : periodKey;
  detail.amount = findKey(map, "amount_payable") ? numberAt(map, "amount_payable") : item.amount;
  detail.createdAt = findKey(map, "created_at") ? numberAt(map, "created_at") : item.createdAt;
  const Json *plan = findKey(map, "plan");
  detail.plan = plan ? orderPlanFromJson(*plan) : std::nullopt;
  // Reached with no plan both when the key is absent and when its value is not an object, such as
  // null; the listed plan then stays visible.
  if (!detail.plan) detail.plan = item.plan;
  return detail;
}

bool orderTextsChinese(const QString &localeName) {
  return canonicalLanguageCode(localeName).startsWith(QLatin1String("zh"));
}

QString orderStatusLabel(std::int64_t status, bool chinese) {
  switch (status) {
    case 0: return pick(chinese, "待支付", "Unpaid");
    case 1: return pick(chinese, "开通中", "Processing");
    case 2: return pick(chinese, "已取消", "Cancelled");
    case 3: return pick(chinese, "已完成", "Completed");
    case 4: return pick(chinese, "已折抵", "Discounted");
    default: return pick(chinese, "未知状态", "Unknown");
  }
}

OrderStatusPresentation orderStatusPresentation(std::int64_t status, bool chinese, const WebThemeTokens &t) {
  const QString label = orderStatusLabel(status, chinese);
  switch (status) {
    case 0: return {label, t.warning(), t.warningContainer(), QStringLiteral("schedule")};
    case 1: return {label, t.info(), t.infoContainer(), QStringLiteral("hourglass")};
    case 2: return {label, t.danger(), t.dangerContainer(), QStringLiteral("cancelCircle")};
    case 3: return {label, t.success(), t.successContainer(), QStringLiteral("checkCircle")};
    case 4: return {label, t.success(), t.successContainer(), QStringLiteral("savings")};
    default: return {label, t.textSecondary(), t.surfaceMuted(), QStringLiteral("help")};
  }
}

QString orderPeriodLabel(const QString &periodKey, bool chinese) {
  struct Words {
    const char *en;
    const char *zh;
  };
  // Built once, on the first call. The entries store bare pointers, which stay valid because
  // string literals live as long as the program.
  static const QHash<QString, Words> words = {
      {QStringLiteral("month_price"), {"Monthly", "月付"}},
      {QStringLiteral("quarter_price"), {"Quarterly", "季付"}},
      {QStringLiteral("half_year_price"), {"Half-yearly", "半年付"}},
      {QStringLiteral("year_price"), {"Yearly", "年付"}},
      {QStringLiteral("two_year_price"), {"Every 2 years", "两年付"}},
      {QStringLiteral("three_year_price"), {"Every 3 years", "三年付"}},
      {QStringLiteral("onetime_price"), {"One-time", "一次性"}},
      {QStringLiteral("reset_price"), {"Traffic reset", "重置流量"}},
  };
  if (periodKey.isEmpty()) return QStringLiteral("-");
  const auto it = words.constFind(periodKey);
  if (it == words.constEnd()) return periodKey;
  // Words lists English first while pick takes Chinese first, so the members are passed by name in
  // swapped order.
  return pick(chinese, it->zh, it->en);
}

QString orderDateText(std::int64_t epochSeconds) {
  // Rejects 0, the value a missing timestamp parses to, which would otherwise show as a date
  // around 1 January 1970.
  if (epochSeconds < 1) return QStringLiteral("-");
  const QDateTime at = QDateTime::fromSecsSinceEpoch(epochSeconds);
  if (!at.isValid()) return QStringLiteral("-");
  return Formatters::formatDate(at.toLocalTime());
}

QString orderAmountText(std::int64_t cents) { return QStringLiteral("¥") + Formatters::formatCurrency(cents); }

QString orderPlanName(const NativeOrderBase &order, bool chinese) {
  // Only a missing plan gets the substitute text; a plan whose name is empty yields an empty
  // string.
  return order.plan ? order.plan->name : pick(chinese, "未命名套餐", "Unnamed plan");
}

QString orderRowAccessibleName(const NativeOrderBase &order, bool chinese) {
  return QStringList{orderPlanName(order, chinese),
                     orderStatusLabel(order.status, chinese),
                     orderPeriodLabel(order.periodKey, chinese), orderAmountText(order.amount),
                     orderDateText(order.createdAt)}
      .join(QStringLiteral(", "));
}

OrderRecordSurfaceLook orderRecordSurfaceLook(const WebThemeTokens &t, bool emphasised) {
  const bool dark = t.isDark();
  // The light theme uses a fixed, opaque warm white instead of the theme's surface colour, so
  // changing that token alters only dark cards.
  const QColor base = dark ? t.surface() : argb(0xFFFFFDF6);
  double highlight, accent, shadow;
  if (dark) {
    highlight = emphasised ? 0.10 : 0.07;
    accent = emphasised ? 0.045 : 0.025;
    shadow = emphasised ? 0.24 : 0.18;
  } else {
    highlight = emphasised ? 0.34 : 0.28;
    accent = emphasised ? 0.028 : 0.018;
    shadow = emphasised ? 0.10 : 0.07;
  }
  OrderRecordSurfaceLook look;
  // Both end colours are tints mixed into the same base that fills the middle, so the gradient
  // follows any change of base. Emphasis strengthens the tints and the shadow but leaves the base
  // alone.
  look.start = alphaBlend(withAlpha(t.highlight(), highlight), base);
  look.middle = base;
  look.end = alphaBlend(withAlpha(t.accent(), accent), base);
  look.shadow = withAlpha(t.shadow(), shadow);
  look.shadowOffset = emphasised ? 10 : 8;
  look.shadowBlur = emphasised ? 24 : 18;
  return look;
}

// The detail is taken by value so that the coroutine frame owns it; a reference could dangle once
// the caller moves on during the wait.
QCoro::Task<std::optional<QString>> showOrderDetailDialog(NativeOrderDetail detail) {
  // Built before the wait: GCC cannot keep string literals' storage in a coroutine frame.
  const QUrl source = velloranQmlUrl(QStringLiteral("screens/orders/OrderDetailDialog.qml"));
  QVariantMap properties;
  // Stored as the base type, the one declared as a metatype and the one orderOf looks for. The
  // slicing loses nothing, since the detail type adds no fields.
  properties.insert(QStringLiteral("detail"), QVariant::fromValue<NativeOrderBase>(detail));
  const std::optional<QVariant> answer = co_await DialogPresenter::instance().showDialog(source, properties);
  if (!answer) co_return std::nullopt;
  const QString action = answer->toString();
  // Any other answer counts as a plain close, so callers have just two actions to handle. A new
  // dialog button needs its name added here.
  if (action == QLatin1String("continue") || action == QLatin1String("cancel")) co_return action;
  co_return std::nullopt;
}

// The constructor is private, so the QML engine obtains the singleton through this factory and by
// default owns the returned object.
OrderRecords *OrderRecords::create(QQmlEngine *, QJSEngine *) { return new OrderRecords; }

OrderStatusPresentation OrderRecords::statusPresentation(qint64 status, bool chinese, const QVariant &tokens) const {
  return orderStatusPresentation(status, chinese, tokensFromVariant(tokens));
}

QString OrderRecords::planName(const QVariant &order, bool chinese) const { return orderPlanName(orderOf(order), chinese); }

QString OrderRecords::rowAccessibleName(const QVariant &order, bool chinese) const {
  return orderRowAccessibleName(orderOf(order), chinese);
}

OrderRecordSurfaceLook OrderRecords::surfaceLook(const QVariant &tokens, bool emphasised) const {
  return orderRecordSurfaceLook(tokensFromVariant(tokens), emphasised);
}

NativeOrderBase OrderRecords::itemFromJsonText(const QString &json) const {
  const auto map = parseJson(json);
  // Text that does not parse is treated as an empty map, giving an order with default fields
  // instead of an error.
  return NativeOrderItem::fromJson(map ? *map : Json::object());
}

}  // namespace velloran
