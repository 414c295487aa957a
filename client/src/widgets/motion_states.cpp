/*
 * Drives the loader's and the splash's animated values from looping or one-shot animations.
 * Property setters just store their values until componentComplete(), after which apply() acts on
 * changes of reduceMotion. remembered_ holds the setting last acted on, so repeated calls don't
 * restart anything. The clock gate is applied again after each start, because a fresh start would
 * otherwise run even while clockRunning is false.
 */
#include "widgets/motion_states.h"

#include "theme/motion.h"
#include "theme/motion_gate.h"

namespace velloran {

VelloranLoaderState::VelloranLoaderState(QObject *parent) : QObject(parent) {
  controller_.setStartValue(0.0);
  controller_.setEndValue(1.0);
  controller_.setDuration(kPeriodMs);
  controller_.setLoopCount(-1);
  connect(&controller_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
    value_ = v.toDouble();
    Q_EMIT valueChanged();
  });
  connect(&controller_, &QAbstractAnimation::stateChanged, this, &VelloranLoaderState::runningChanged);
}

void VelloranLoaderState::setReduceMotion(bool on) {
  if (on != reduceMotion_) {
    reduceMotion_ = on;
    Q_EMIT reduceMotionChanged();
  }
  if (complete_) apply();
}

void VelloranLoaderState::setClockRunning(bool on) {
  if (on == clockRunning_) return;
  clockRunning_ = on;
  Q_EMIT clockRunningChanged();
  applyClockGate(controller_, clockRunning_);
}

void VelloranLoaderState::componentComplete() {
  complete_ = true;
  apply();
}

void VelloranLoaderState::apply() {
  const bool started = controller_.state() != QAbstractAnimation::Stopped;
  // A paused controller counts as started. Under reduced motion it is stopped, so a repeated call
  // passes this check and sets the still value again.
  if (reduceMotion_ == remembered_ && started) return;
  remembered_ = reduceMotion_;
  if (reduceMotion_) {
    controller_.stop();
    value_ = kStillValue;
    Q_EMIT valueChanged();
  } else if (!started) {
    controller_.start();
    applyClockGate(controller_, clockRunning_);
  }
}

VelloranSplashState::VelloranSplashState(QObject *parent) : QObject(parent), clock_(&Clock::instance()) {
  backgroundController_.setStartValue(0.0);
  backgroundController_.setEndValue(1.0);
  backgroundController_.setDuration(kBackgroundMs);
  backgroundController_.setLoopCount(-1);
  connect(&backgroundController_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
    background_ = v.toDouble();
    Q_EMIT backgroundValueChanged();
  });
  connect(&logoController_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { setLogo(v.toDouble()); });
  for (auto *c : {&backgroundController_, &logoController_})
    connect(c, &QAbstractAnimation::stateChanged, this, &VelloranSplashState::runningChanged);
}

VelloranSplashState::~VelloranSplashState() {
  // Gone before the delay ran out: the logo never starts.
  clock_->cancel(delay_);
}

double VelloranSplashState::fadeAt(double v) {
  // The logo stays invisible up to 0.15; at 0.575 the curve's input is 0.425 / 0.85 = 0.5.
  const double t = std::clamp((v - 0.15) / 0.85, 0.0, 1.0);
  return curves::easeOutCubic().valueForProgress(t);
}

double VelloranSplashState::scaleAt(double v) {
  return 0.96 + 0.04 * curves::easeOutCubic().valueForProgress(std::clamp(v, 0.0, 1.0));
}

void VelloranSplashState::setLogo(double value) {
  if (value == logo_) return;
  logo_ = value;
  Q_EMIT logoValueChanged();
}

void VelloranSplashState::setReduceMotion(bool on) {
  if (on != reduceMotion_) {
    reduceMotion_ = on;
    Q_EMIT reduceMotionChanged();
  }
  if (complete_) apply();
}

void VelloranSplashState::setClockRunning(bool on) {
  if (on == clockRunning_) return;
  clockRunning_ = on;
  Q_EMIT clockRunningChanged();
  applyClock();
}

void VelloranSplashState::applyClock() {
  applyClockGate(backgroundController_, clockRunning_);
  applyClockGate(logoController_, clockRunning_);
}

void VelloranSplashState::componentComplete() {
  complete_ = true;
  // Started here because apply() returns early when motion isn't reduced, remembered_ being false
  // at first. With reduced motion, apply() below stops it again and shows the logo at once.
  backgroundController_.start();
  applyClock();
  delay_ = clock_->schedule(kLogoDelayMs, [this] {
    // The timer has fired, so the destructor must not cancel its old id.
    delay_ = 0;
    if (!reduceMotion_) runLogoForward();
  });
  apply();
}

void VelloranSplashState::runLogoForward() {
  // Does nothing once the logo is fully in or its animation is under way, paused included, so the
  // delay and apply() can both call this.
  if (logo_ >= 1.0 || logoController_.state() != QAbstractAnimation::Stopped) return;
  logoController_.setStartValue(logo_);
  logoController_.setEndValue(1.0);
  // The time shrinks with the distance left: 900 ms from 0, 675 ms from 0.25, and at least 1 ms.
  logoController_.setDuration(std::max(1, int(kLogoMs * (1.0 - logo_))));
  logoController_.start();
  applyClock();
}

void VelloranSplashState::apply() {
  if (reduceMotion_ == remembered_) return;
  remembered_ = reduceMotion_;
  if (reduceMotion_) {
    backgroundController_.stop();
    if (background_ != 0) {
      background_ = 0;
      Q_EMIT backgroundValueChanged();
    }
    logoController_.stop();
    setLogo(1.0);
  } else {
    if (backgroundController_.state() == QAbstractAnimation::Stopped) backgroundController_.start();
    // Reducing motion has already set the logo to 1, so lifting it restarts the backdrop but does
    // not replay the entrance, even if the delay is still pending.
    runLogoForward();
    applyClock();
  }
}

}  // namespace velloran
