#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

#include "widgets/paint_counted.h"

namespace velloran {

// The connection states of the home page, in the order the shell's status maps onto them.
enum class HomeConnectionUiState { Disconnected, Connecting, Connected, Disconnecting, Error };
HomeConnectionUiState homeConnectionUiStateFromInt(int value);

// ---- motion formulas (each clamps t to 0..1 first; angles in radians, clockwise on screen) ----
double connectionConnectedGlowOpacity(double t);
double connectionConnectedGlowExpansion(double t);
double connectionIdleOrbitAngle(double t);
double connectionIdleParticleOrbitAngle(double t);
double connectionConnectingOrbitAngle(double base, double t);
double connectionIdleBreathingValue(double t);
double connectionConnectingIconAngle(double t);

// Vertical stretch of the flying node card: up 0.8 % by 82 % of the flight, back by its end.
double homeNodePickerElasticScale(double t);
// The straight-line rectangle tween both home flights use: every edge moves linearly.
QRectF homeNodePickerRectAt(const QRectF &begin, const QRectF &end, double t);

// Per-state periods of the button's two controllers; 0 = the controller stays at 0.
struct ConnectionMotionPlan {
  int motionMs = 0;
  bool motionRepeats = false;
  int effectMs = 0;
  bool effectRepeats = false;
};
ConnectionMotionPlan connectionMotionPlan(HomeConnectionUiState state);

// Where the comet starts after a change of state or reduced motion (m = the motion value
// before the reset, 0 when motion was off).
double connectionLoaderBaseAfter(HomeConnectionUiState before, bool reduceBefore, HomeConnectionUiState after,
                                 bool reduceAfter, double baseBefore, double m);

struct ConnectionAmbientGlow {
  double alpha = 0;
  double spread = 0;
  double blur = 0;
  double scale = 1;
};
ConnectionAmbientGlow connectionAmbientGlow(HomeConnectionUiState state, double m, double e, bool hoveredEnabled,
                                            bool reduceMotion);
// The idle icon pulse (two pulses per orbit turn), 0 outside the idle state.
double connectionIdleIconPulse(HomeConnectionUiState state, double m, bool reduceMotion);

// The button's two controllers and every value derived from them. Driven by the animation
// framework's clock, so the shell's animation gate (clockRunning) pauses them.
class ConnectionButtonMotion : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int state READ state WRITE setState NOTIFY inputsChanged)
  Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY inputsChanged)
  Q_PROPERTY(bool clockRunning READ clockRunning WRITE setClockRunning NOTIFY inputsChanged)
  Q_PROPERTY(bool hoveredEnabled READ hoveredEnabled WRITE setHoveredEnabled NOTIFY inputsChanged)
  Q_PROPERTY(double motion READ motion NOTIFY tick)
  Q_PROPERTY(double effect READ effect NOTIFY tick)
  Q_PROPERTY(double loaderBaseAngle READ loaderBaseAngle NOTIFY tick)
  // Rotations in degrees for the QML transforms.
  Q_PROPERTY(double loaderDegrees READ loaderDegrees NOTIFY tick)
  Q_PROPERTY(double idleTrackDegrees READ idleTrackDegrees NOTIFY tick)
  Q_PROPERTY(double idleParticleDegrees READ idleParticleDegrees NOTIFY tick)
  Q_PROPERTY(double disconnectingDegrees READ disconnectingDegrees NOTIFY tick)
  Q_PROPERTY(double iconDegrees READ iconDegrees NOTIFY tick)
  Q_PROPERTY(double iconPulse READ iconPulse NOTIFY tick)
  Q_PROPERTY(double ambientAlpha READ ambientAlpha NOTIFY tick)
  Q_PROPERTY(double ambientSpread READ ambientSpread NOTIFY tick)
  Q_PROPERTY(double ambientBlur READ ambientBlur NOTIFY tick)
  Q_PROPERTY(double ambientScale READ ambientScale NOTIFY tick)
  Q_PROPERTY(bool glowWaveShown READ glowWaveShown NOTIFY inputsChanged)
  Q_PROPERTY(bool motionRunning READ motionRunning NOTIFY tick)

 public:
  explicit ConnectionButtonMotion(QObject *parent = nullptr);

  int state() const { return static_cast<int>(state_); }
  void setState(int state);
  bool reduceMotion() const { return reduceMotion_; }
  void setReduceMotion(bool on);
  bool clockRunning() const { return clockRunning_; }
  void setClockRunning(bool on);
  bool hoveredEnabled() const { return hoveredEnabled_; }
  void setHoveredEnabled(bool on);

  double motion() const;
  double effect() const;
  double loaderBaseAngle() const { return loaderBase_; }
  double loaderDegrees() const;
  double idleTrackDegrees() const;
  double idleParticleDegrees() const;
  double disconnectingDegrees() const;
  double iconDegrees() const;
  double iconPulse() const;
  double ambientAlpha() const { return glow().alpha; }
  double ambientSpread() const { return glow().spread; }
  double ambientBlur() const { return glow().blur; }
  double ambientScale() const { return glow().scale; }
  bool glowWaveShown() const;
  bool motionRunning() const;

  // The controllers themselves (tests seek them).
  QVariantAnimation *motionAnimation() { return &motion_; }
  QVariantAnimation *effectAnimation() { return &effect_; }

 Q_SIGNALS:
  void inputsChanged();
  void tick();

 private:
  void change(HomeConnectionUiState state, bool reduceMotion);
  void sync();
  void applyClock();
  ConnectionAmbientGlow glow() const;

  HomeConnectionUiState state_ = HomeConnectionUiState::Disconnected;
  bool reduceMotion_ = false;
  bool clockRunning_ = true;
  bool hoveredEnabled_ = false;
  double loaderBase_ = 0;
  QVariantAnimation motion_;
  QVariantAnimation effect_;
};

// ---- painters: each repaints only when one of its inputs changes; motion is a transform ----

// The one-shot ring that grows out of the button when the connection comes up.
class ConnectionConnectedGlowWavePainter : public PaintCounted {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
  Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY changed)
  Q_PROPERTY(double baseRadius READ baseRadius WRITE setBaseRadius NOTIFY changed)
  Q_PROPERTY(double strength READ strength WRITE setStrength NOTIFY changed)
 public:
  using PaintCounted::PaintCounted;
  QColor color() const { return color_; }
  void setColor(const QColor &c) { if (assign(color_, c)) Q_EMIT changed(); }
  double progress() const { return progress_; }
  void setProgress(double v) { if (assign(progress_, v)) Q_EMIT changed(); }
  double baseRadius() const { return baseRadius_; }
  void setBaseRadius(double v) { if (assign(baseRadius_, v)) Q_EMIT changed(); }
  double strength() const { return strength_; }
  void setStrength(double v) { if (assign(strength_, v)) Q_EMIT changed(); }
 Q_SIGNALS:
  void changed();

 protected:
  void draw(QPainter &painter) override;

 private:
  QColor color_;
  double progress_ = 0;
  double baseRadius_ = 0;
  double strength_ = 0;
};

// The dotted idle track: 44 short arcs.
class ConnectionIdleOrbitPainter : public PaintCounted {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
 public:
  using PaintCounted::PaintCounted;
  QColor color() const { return color_; }
  void setColor(const QColor &c) { if (assign(color_, c)) Q_EMIT changed(); }
 Q_SIGNALS:
  void changed();

 protected:
  void draw(QPainter &painter) override;

 private:
  QColor color_;
};

// The comet: a track, a tail of 48 arcs that ends at the top, and the head there.
class ConnectionConnectingLoaderPainter : public PaintCounted {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor headColor READ headColor WRITE setHeadColor NOTIFY changed)
  Q_PROPERTY(QColor tailColor READ tailColor WRITE setTailColor NOTIFY changed)
  Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY changed)
 public:
  using PaintCounted::PaintCounted;
  QColor headColor() const { return head_; }
  void setHeadColor(const QColor &c) { if (assign(head_, c)) Q_EMIT changed(); }
  QColor tailColor() const { return tail_; }
  void setTailColor(const QColor &c) { if (assign(tail_, c)) Q_EMIT changed(); }
  QColor trackColor() const { return track_; }
  void setTrackColor(const QColor &c) { if (assign(track_, c)) Q_EMIT changed(); }
 Q_SIGNALS:
  void changed();

 protected:
  void draw(QPainter &painter) override;

 private:
  QColor head_, tail_, track_;
};

// The disconnecting ring: a track and a sweep-gradient circle.
class ConnectionProgressRingPainter : public PaintCounted {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
  Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY changed)
 public:
  using PaintCounted::PaintCounted;
  QColor color() const { return color_; }
  void setColor(const QColor &c) { if (assign(color_, c)) Q_EMIT changed(); }
  QColor trackColor() const { return track_; }
  void setTrackColor(const QColor &c) { if (assign(track_, c)) Q_EMIT changed(); }
 Q_SIGNALS:
  void changed();

 protected:
  void draw(QPainter &painter) override;

 private:
  QColor color_, track_;
};

// A soft blurred disc (shadow-only circles, glows); repaints when its colour or blur changes.
class SoftGlowPainter : public PaintCounted {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
  Q_PROPERTY(double blur READ blur WRITE setBlur NOTIFY changed)
  Q_PROPERTY(double spread READ spread WRITE setSpread NOTIFY changed)
  Q_PROPERTY(double coreRadius READ coreRadius WRITE setCoreRadius NOTIFY changed)
 public:
  using PaintCounted::PaintCounted;
  QColor color() const { return color_; }
  void setColor(const QColor &c) { if (assign(color_, c)) Q_EMIT changed(); }
  double blur() const { return blur_; }
  void setBlur(double v) { if (assign(blur_, v)) Q_EMIT changed(); }
  double spread() const { return spread_; }
  void setSpread(double v) { if (assign(spread_, v)) Q_EMIT changed(); }
  double coreRadius() const { return core_; }
  void setCoreRadius(double v) { if (assign(core_, v)) Q_EMIT changed(); }
 Q_SIGNALS:
  void changed();

 protected:
  void draw(QPainter &painter) override;

 private:
  QColor color_;
  double blur_ = 0;
  double spread_ = 0;
  double core_ = 0;
};

// QML access to the pure formulas above.
class HomeMotion : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  explicit HomeMotion(QObject *parent = nullptr) : QObject(parent) {}
  Q_INVOKABLE double elasticScale(double t) const { return homeNodePickerElasticScale(t); }
  Q_INVOKABLE QRectF rectAt(const QRectF &begin, const QRectF &end, double t) const {
    return homeNodePickerRectAt(begin, end, t);
  }
};

}  // namespace velloran
