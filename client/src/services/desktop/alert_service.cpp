/*
 * Turns raw plan figures into at most one reminder dialog per check. The figures become a usage
 * ratio and whole days left; traffic is tested before expiry, and both must pass a daily gate
 * whose stamps sit in the preference store under separate keys. Store, clock and presenter are the
 * constructor's or, when those are null, process-wide ones looked up at each use.
 */
#include "services/desktop/alert_service.h"

#include <QDebug>
#include <QQmlEngine>
#include <QQuickItem>
#include <algorithm>
#include <cmath>
#include <limits>

#include "utils/clock.h"
#include "utils/json.h"
#include "utils/preference_store.h"

namespace velloran {
namespace {
constexpr qint64 kHourMs = 3'600'000;
constexpr qint64 kDayMs = 24 * kHourMs;
const QColor kRed(0xFF, 0x52, 0x52);     // error outline
const QColor kOrange(0xFF, 0x98, 0x00);  // warning and clock

std::shared_ptr<UsageAlertPresenter> &defaultPresenter() {
  static std::shared_ptr<UsageAlertPresenter> presenter;
  return presenter;
}
}  // namespace

UsageAlert trafficAlert(double ratio) {
  if (ratio >= 1) {
    return {UsageAlertKind::trafficExhausted, QStringLiteral("error"), kRed, QStringLiteral("流量已用尽"),
            QStringLiteral("您的流量已全部用完，请续费或购买新套餐以继续使用服务。")};
  }
  // Truncated, not rounded, so the text does not claim 100 too early: a ratio of 0.999 gives 99.9
  // and shows 99.
  const auto percent = static_cast<qint64>(std::trunc(ratio * 100));
  return {UsageAlertKind::trafficWarning, QStringLiteral("warning"), kOrange, QStringLiteral("流量提醒"),
          QStringLiteral("您的流量已使用 ") + QString::number(percent) + QStringLiteral("%，请注意用量。")};
}

UsageAlert expiryAlert(qint64 remainingDays) {
  if (remainingDays < 1) {
    return {UsageAlertKind::expired, QStringLiteral("error"), kRed, QStringLiteral("套餐已到期"),
            QStringLiteral("您的套餐已到期，请续费以继续使用服务。")};
  }
  return {UsageAlertKind::expiring, QStringLiteral("clock"), kOrange, QStringLiteral("套餐即将到期"),
          QStringLiteral("您的套餐将在 ") + QString::number(remainingDays) + QStringLiteral(" 天后到期，请及时续费。")};
}

AlertService::AlertService(PreferenceStore *store, Clock *clock, std::shared_ptr<UsageAlertPresenter> presenter,
                           QObject *parent)
    : QObject(parent),
      store_(store),
      clock_(clock),
      presenter_(std::move(presenter)) {}

void AlertService::setDefaultPresenter(std::shared_ptr<UsageAlertPresenter> presenter) {
  defaultPresenter() = std::move(presenter);
}

void AlertService::present(QObject *context, const UsageAlert &alert) {
  // Chosen at show time, so a default bound after this object was built still counts. The local
  // copy keeps the presenter alive through show() even if the default is replaced meanwhile.
  const std::shared_ptr<UsageAlertPresenter> presenter = presenter_ ? presenter_ : defaultPresenter();
  if (!presenter) {
    qWarning().noquote() << "[AlertService] No reminder dialog is bound: " + alert.title;
    return;
  }
  presenter->show(context, alert);
}

AlertService &AlertService::instance() {
  static AlertService *service = new AlertService();  // lives until the process ends
  return *service;
}

AlertService *AlertService::create(QQmlEngine *, QJSEngine *) {
  // Without C++ ownership the QML engine could delete the object that instance() keeps handing
  // out.
  QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
  return &instance();
}

PreferenceStore &AlertService::store() const { return store_ ? *store_ : PreferenceStore::instance(); }
Clock &AlertService::clock() const { return clock_ ? *clock_ : Clock::instance(); }

bool AlertService::mounted(const QPointer<QObject> &context) {
  if (!context) return false;
  if (auto *item = qobject_cast<QQuickItem *>(context.data())) return item->window() != nullptr;
  return true;
}

// A missing stamp reads as 0, the epoch, so the first reminder is due at once. After a stamp, 23 h
// 59 min counts as 23 hours and is refused, while 24 h passes. A true answer has already used up
// the day's reminder for that key.
bool AlertService::dueAndStamp(const QString &key, qint64 nowMs) {
  const qint64 last = store().getInt(key).value_or(0);
  // Whole hours, truncated toward zero: a stamp in the future gives a negative count.
  if ((nowMs - last) / kHourMs <= 23) return false;
  // Stamped before the dialog shows, so an unseen reminder is not repeated within the day.
  store().setInt(key, nowMs);
  return true;
}

bool AlertService::checkAndShowAlert(QObject *contextObject, qint64 expiredAt, qint64 total, qint64 used) {
  const QPointer<QObject> context(contextObject);
  const qint64 nowMs = clock().nowMs();
  // In 128 bits: expiredAt × 1000 overflows 64 bits for far-off expiries.
  const auto days = (static_cast<__int128>(expiredAt) * 1000 - nowMs) / kDayMs;
  const qint64 remainingDays = static_cast<qint64>(
      std::clamp<__int128>(days, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()));
  const double ratio = total < 1 ? 0.0 : static_cast<double>(used) / static_cast<double>(total);

  // The order of the tests matters: usage below the threshold must not reach dueAndStamp, or it
  // would spend the stamp. Returning after the traffic dialog leaves the expiry stamp untouched,
  // so a later check can still give that reminder.
  if (ratio >= kTrafficThreshold && dueAndStamp(kTrafficKey, nowMs) && mounted(context)) {
    present(context, trafficAlert(ratio));
    return true;
  }
  // Days were truncated, so 3 days 23 hours count as 3 and qualify, while 4 full days do not.
  if (remainingDays <= kExpiryDays && dueAndStamp(kExpiryKey, nowMs) && mounted(context)) {
    present(context, expiryAlert(remainingDays));
    return true;
  }
  return false;
}

// A number for which roundToInt64 has no value becomes 0; for total that means no traffic
// reminder. The cast to QObject * selects the integer overload, as the call would be ambiguous
// without it.
bool AlertService::checkAndShowAlert(QQuickItem *context, double expiredAt, double total, double used) {
  const auto whole = [](double v) { return roundToInt64(v).value_or(0); };
  return checkAndShowAlert(static_cast<QObject *>(context), whole(expiredAt), whole(total), whole(used));
}

}  // namespace velloran
