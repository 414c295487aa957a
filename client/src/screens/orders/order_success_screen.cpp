/*
 * Backs the payment success page: it turns the stored period key and byte count into display text
 * and drives a closing sequence that runs forward only. The view calls startEntrance(), later
 * finish(), and after a further frame frameAfterFinish(), which emits popRequested. The flags
 * behind these steps are set once and never cleared, so an instance serves one showing of the
 * page.
 */
#include "screens/orders/order_success_screen.h"

#include <QHash>

#include "l10n/localization_scope.h"
#include "screens/checkout/checkout_pricing.h"
#include "utils/formatters.h"

namespace velloran {

QString orderSuccessPeriodLabel(const QString &periodKey, const AppLocalizations *table) {
  if (table) return periodTableText(*table, periodKey).value_or(table->periodSubscription());
  static const QHash<QString, QString> fallbacks = {
      {QStringLiteral("month_price"), QStringLiteral("Monthly")},
      {QStringLiteral("quarter_price"), QStringLiteral("Quarterly")},
      {QStringLiteral("half_year_price"), QStringLiteral("Half Yearly")},
      {QStringLiteral("year_price"), QStringLiteral("Yearly")},
      {QStringLiteral("two_year_price"), QStringLiteral("2 Years")},
      {QStringLiteral("three_year_price"), QStringLiteral("3 Years")},
      {QStringLiteral("onetime_price"), QStringLiteral("One-time")},
      {QStringLiteral("reset_price"), QStringLiteral("Reset Data")},
  };
  return fallbacks.value(periodKey, QStringLiteral("Subscription"));
}

OrderSuccessScreenState::OrderSuccessScreenState(QObject *parent) : QObject(parent) {
  // periodLabel() reads the current table on each call, so re-emitting changed is enough to show
  // the label in a new language.
  connect(&LocalizationScope::instance(), &LocalizationScope::localeChanged, this, &OrderSuccessScreenState::changed);
}

void OrderSuccessScreenState::setPeriodKey(const QString &key) {
  if (key == periodKey_) return;
  periodKey_ = key;
  Q_EMIT changed();
}

QString OrderSuccessScreenState::periodLabel() const {
  return orderSuccessPeriodLabel(periodKey_, &LocalizationScope::instance().tables());
}

void OrderSuccessScreenState::setTransferEnable(qint64 bytes) {
  if (bytes == transferEnable_) return;
  transferEnable_ = bytes;
  Q_EMIT changed();
}

QString OrderSuccessScreenState::trafficText() const { return Formatters::formatBytes(transferEnable_); }

bool OrderSuccessScreenState::startEntrance() {
  if (started_) return false;
  started_ = true;
  Q_EMIT changed();
  return true;
}

void OrderSuccessScreenState::finish() {
  if (finishing_) return;
  finishing_ = true;
  // Published by the same changed() as finishing_, so the view can already let the pop through
  // when frameAfterFinish() asks for it.
  allowPop_ = true;
  Q_EMIT changed();
}

void OrderSuccessScreenState::frameAfterFinish() {
  // Does nothing before finish(), and nothing on a second call.
  if (!finishing_ || popRequested_) return;
  popRequested_ = true;
  Q_EMIT popRequested(true);
}

}  // namespace velloran
