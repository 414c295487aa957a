/*
 * Drives a price animation from one progress value and derives the three visual phases from it
 * through fixed curves and intervals. Each setter ignores an unchanged value, stores a new one and
 * passes it to one shared restart routine. That routine is held back until the component has
 * completed, so initial bindings lead to a single start instead of one per property. A restart
 * either runs the progress from 0 or puts it at 1 at once, and the view follows through the tick
 * signal.
 */
#include "screens/checkout/checkout_motion.h"

#include <algorithm>

#include "theme/motion.h"

namespace velloran {
namespace {

// The early returns pin both ends, so the curve only sees input strictly between 0 and 1. For the
// strike interval, t = 0.238 gives (0.238 - 0.024) / 0.428 = 0.5.
double over(const QEasingCurve &curve, double t, double begin, double end) {
  if (t <= begin) return 0;
  if (t >= end) return 1;
  return curve.valueForProgress((t - begin) / (end - begin));
}

// Null, undefined and unconvertible values all become nullopt, so switching between them compares
// equal in the setters and does not restart the animation.
std::optional<std::int64_t> cents(const QVariant &v) {
  if (!v.isValid() || v.isNull()) return std::nullopt;
  bool ok = false;
  const qint64 value = v.toLongLong(&ok);
  return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

}  // namespace

double periodStrikeProgress(double t) {
  static const QEasingCurve curve = curves::easeInOut();
  return over(curve, t, 0.024, 0.452);
}

double periodOriginalFall(double t) {
  static const QEasingCurve curve = curves::easeInOut();
  return over(curve, t, 0.429, 0.714);
}

double periodFinalDrop(double t) {
  static const QEasingCurve curve = curves::house();
  return over(curve, t, 0.643, 1.0);
}

std::int64_t periodSavings(std::optional<std::int64_t> originalPrice, std::optional<std::int64_t> price) {
  if (!originalPrice || !price || *price < 1) return 0;
  // std::clamp needs low <= high, hence the inner max for a negative crossed-out price. 3000
  // against 2500 saves 500; 3000 against 3500 saves 0.
  return std::clamp<std::int64_t>(*originalPrice - *price, 0, std::max<std::int64_t>(*originalPrice, 0));
}

PeriodPriceMotion::PeriodPriceMotion(QObject *parent) : QObject(parent) {
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  animation_.setDuration(kPeriodPriceAnimationMs);
  connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setT(v.toDouble()); });
}

void PeriodPriceMotion::componentComplete() {
  if (shown_) return;
  shown_ = true;
  sync();
}

void PeriodPriceMotion::setPeriodKey(const QString &key) {
  if (key_ == key) return;
  key_ = key;
  inputChanged();
}

QVariant PeriodPriceMotion::price() const { return price_ ? QVariant(qint64(*price_)) : QVariant(); }

void PeriodPriceMotion::setPrice(const QVariant &price) {
  const auto value = cents(price);
  if (price_ == value) return;
  price_ = value;
  inputChanged();
}

QVariant PeriodPriceMotion::originalPrice() const { return original_ ? QVariant(qint64(*original_)) : QVariant(); }

void PeriodPriceMotion::setOriginalPrice(const QVariant &price) {
  const auto value = cents(price);
  if (original_ == value) return;
  original_ = value;
  inputChanged();
}

void PeriodPriceMotion::setSavings(qint64 savings) {
  if (savings_ == savings) return;
  savings_ = savings;
  inputChanged();
}

void PeriodPriceMotion::setReduceMotion(bool reduce) {
  if (reduceMotion_ == reduce) return;
  reduceMotion_ = reduce;
  inputChanged();
}

void PeriodPriceMotion::inputChanged() {
  Q_EMIT inputsChanged();
  if (shown_) sync();
}

void PeriodPriceMotion::sync() {
  // Starting an animation that is already running has no effect, so it must be stopped first to
  // begin again. The counter goes up before setT because its property is notified by tick.
  animation_.stop();
  ++restarts_;
  if (!hasSavings() || reduceMotion_) {
    setT(1);
    return;
  }
  setT(0);
  animation_.start();
}

void PeriodPriceMotion::setT(double t) {
  t_ = t;
  Q_EMIT tick();
}

}  // namespace velloran
