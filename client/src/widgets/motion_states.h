#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

#include "utils/clock.h"

namespace velloran {

// The spinner's clock: one 900 ms controller that loops, or stands still at 0.12 under
// reduced motion. QML binds reduceMotion to WebMotionPolicy.reduceMotion and clockRunning to the
// item's MotionGate.running (paused while nobody sees the spinner).
class VelloranLoaderState : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
  Q_PROPERTY(bool clockRunning READ clockRunning WRITE setClockRunning NOTIFY clockRunningChanged)
  Q_PROPERTY(double value READ value NOTIFY valueChanged)
  Q_PROPERTY(bool running READ running NOTIFY runningChanged)
 public:
  static constexpr int kPeriodMs = 900;
  static constexpr double kStillValue = 0.12;

  explicit VelloranLoaderState(QObject *parent = nullptr);
  bool reduceMotion() const { return reduceMotion_; }
  void setReduceMotion(bool on);
  bool clockRunning() const { return clockRunning_; }
  void setClockRunning(bool on);
  double value() const { return value_; }
  bool running() const { return controller_.state() == QAbstractAnimation::Running; }

  void classBegin() override {}
  void componentComplete() override;

 Q_SIGNALS:
  void reduceMotionChanged();
  void clockRunningChanged();
  void valueChanged();
  void runningChanged();

 private:
  void apply();
  QVariantAnimation controller_;
  bool reduceMotion_ = false;
  bool clockRunning_ = true;
  bool remembered_ = false;  // the last answer acted on
  bool complete_ = false;
  double value_ = 0;
};

// The splash's two controllers: the backdrop's 24 s loop and the logo's 900 ms entrance, which
// starts 180 ms after creation unless motion is reduced. The 180 ms wait runs on the Clock.
// clockRunning (the item's MotionGate.running) pauses both while nobody sees the splash.
class VelloranSplashState : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)
  Q_PROPERTY(bool clockRunning READ clockRunning WRITE setClockRunning NOTIFY clockRunningChanged)
  Q_PROPERTY(double backgroundValue READ backgroundValue NOTIFY backgroundValueChanged)
  Q_PROPERTY(double logoValue READ logoValue NOTIFY logoValueChanged)
  Q_PROPERTY(double logoOpacity READ logoOpacity NOTIFY logoValueChanged)
  Q_PROPERTY(double logoScale READ logoScale NOTIFY logoValueChanged)
  Q_PROPERTY(bool backgroundRunning READ backgroundRunning NOTIFY runningChanged)
  Q_PROPERTY(bool logoRunning READ logoRunning NOTIFY runningChanged)
 public:
  static constexpr int kBackgroundMs = 24000;
  static constexpr int kLogoMs = 900;
  static constexpr int kLogoDelayMs = 180;

  explicit VelloranSplashState(QObject *parent = nullptr);
  ~VelloranSplashState() override;

  bool reduceMotion() const { return reduceMotion_; }
  void setReduceMotion(bool on);
  bool clockRunning() const { return clockRunning_; }
  void setClockRunning(bool on);
  double backgroundValue() const { return background_; }
  double logoValue() const { return logo_; }
  // Fade: the logo value curved by the interval 0.15..1 with ease-out cubic.
  static double fadeAt(double logoValue);
  // Scale: 0.96 to 1 along the logo value curved with ease-out cubic.
  static double scaleAt(double logoValue);
  double logoOpacity() const { return fadeAt(logo_); }
  double logoScale() const { return scaleAt(logo_); }
  bool backgroundRunning() const { return backgroundController_.state() == QAbstractAnimation::Running; }
  bool logoRunning() const { return logoController_.state() == QAbstractAnimation::Running; }

  void classBegin() override {}
  void componentComplete() override;

 Q_SIGNALS:
  void reduceMotionChanged();
  void clockRunningChanged();
  void backgroundValueChanged();
  void logoValueChanged();
  void runningChanged();

 private:
  void apply();
  void applyClock();
  void runLogoForward();
  void setLogo(double value);
  QVariantAnimation backgroundController_;
  QVariantAnimation logoController_;
  Clock *clock_;
  Clock::TimerId delay_ = 0;
  bool reduceMotion_ = false;
  bool clockRunning_ = true;
  bool remembered_ = false;
  bool complete_ = false;
  double background_ = 0;
  double logo_ = 0;
};

}  // namespace velloran
