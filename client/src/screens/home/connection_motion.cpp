/*
 * Computes and paints the motion of the connection button. Free functions turn a state and a
 * progress from 0 to 1 into angles, opacities and glow values, with angles in radians.
 * ConnectionButtonMotion owns two animations, motion_ and effect_, restarts them from the plan of
 * the current state whenever the state or the reduced motion setting changes, and emits tick so
 * that readers fetch the derived values again, with angles in degrees. The painters draw one frame
 * each from their own fields and run no clock.
 */
#include "screens/home/connection_motion.h"

#include <algorithm>
#include <cmath>

#include <QConicalGradient>
#include <QPainter>
#include <QRadialGradient>

#include "theme/motion.h"
#include "theme/motion_gate.h"
#include "theme/web_theme_tokens.h"

namespace velloran {

namespace {
constexpr double kTau = 2.0 * M_PI;
// NaN needs its own test because std::clamp would pass it through: both of its comparisons are
// false for NaN.
double clamp01(double t) { return std::isnan(t) ? 0.0 : std::clamp(t, 0.0, 1.0); }
double easeIn(double t) {
  // Built once, on the first call. The clamp below lets callers pass ratios beyond 1, such as t /
  // 0.12, and get the end value of the curve.
  static const QEasingCurve c = cubicCurve(0.42, 0, 1, 1);
  return c.valueForProgress(clamp01(t));
}
double easeOut(double t) {
  static const QEasingCurve c = cubicCurve(0, 0, 0.58, 1);
  return c.valueForProgress(clamp01(t));
}
double easeInOutSine(double t) {
  static const QEasingCurve c = cubicCurve(0.445, 0.05, 0.55, 0.95);
  return c.valueForProgress(clamp01(t));
}
double easeOutCubicAt(double t) {
  static const QEasingCurve c = cubicCurve(0.215, 0.61, 0.355, 1);
  return c.valueForProgress(clamp01(t));
}
double degrees(double radians) { return radians * 180.0 / M_PI; }
// The painter counts counter-clockwise in sixteenths of a degree; our angles run clockwise.
int sixteenths(double radians) { return qRound(-degrees(radians) * 16.0); }
QColor alphaOf(const QColor &c, double a) { return withAlpha(c, std::clamp(a, 0.0, 1.0)); }

// A blurred ring or disc edge drawn as one radial gradient (the painter has no blur).
// profile(r) gives the alpha factor at distance r from the centre; reach bounds the gradient.
template <typename Profile>
void fillRadial(QPainter &p, QPointF centre, double reach, const QColor &color, Profile profile) {
  // A gradient needs a positive radius, so a collapsed shape draws nothing.
  if (reach <= 0) return;
  QRadialGradient g(centre, reach);
  constexpr int kSteps = 48;
  // The profile is sampled at 49 evenly spaced stops, and the gradient blends linearly between
  // them. Multiplying by the alpha of the colour keeps a translucent colour translucent.
  for (int i = 0; i <= kSteps; ++i) {
    const double pos = double(i) / kSteps;
    g.setColorAt(pos, alphaOf(color, color.alphaF() * profile(pos * reach)));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(centre, reach, reach);
}

// A stroke of width w at radius r, blurred with sigma.
void blurredRing(QPainter &p, QPointF c, double r, double w, double sigma, const QColor &color) {
  // The lower limit avoids a division by zero below.
  const double s = std::max(sigma, 0.5);
  // Blurring spreads the stroke over a Gaussian, so the wider the blur, the fainter its peak:
  // width 2.4 with sigma 12 gives 2.4 / 30.1, about 0.08. A narrow blur would exceed 1 and is
  // capped.
  const double peak = std::min(1.0, w / (s * std::sqrt(kTau)));
  fillRadial(p, c, r + 3 * s + w, color, [&](double d) {
    const double x = d - r;
    return peak * std::exp(-x * x / (2 * s * s));
  });
}

// A filled disc of radius r, blurred with sigma.
void blurredDisc(QPainter &p, QPointF c, double r, double sigma, const QColor &color) {
  const double s = std::max(sigma, 0.5);
  // This is the blurred edge of a straight border: nearly 1 well inside, 0.5 at distance r, and
  // about 0.001 at three sigma beyond it, where the gradient ends.
  fillRadial(p, c, r + 3 * s, color, [&](double d) { return 0.5 * std::erfc((d - r) / (s * std::sqrt(2.0))); });
}
}  // namespace

HomeConnectionUiState homeConnectionUiStateFromInt(int value) {
  // Tested before the cast, so -1 or 5 becomes Disconnected instead of an enum value without a
  // name.
  if (value < 0 || value > 4) return HomeConnectionUiState::Disconnected;
  return static_cast<HomeConnectionUiState>(value);
}

double connectionConnectedGlowOpacity(double t) {
  t = clamp01(t);
  // The first factor rises during the first 12 percent; the second stays at 1 until t is 0.3 and
  // then falls. The product is 0 at both ends, so the wave appears and vanishes without a jump.
  return easeOut(t / 0.12) * easeIn((1 - t) / 0.7);
}
double connectionConnectedGlowExpansion(double t) { return easeInOutSine(clamp01(t)); }
// The idle track and the idle particle turn in opposite directions. Each ends a full turn from its
// start, so a repeating clock shows no jump.
double connectionIdleOrbitAngle(double t) { return -kTau * clamp01(t); }
double connectionIdleParticleOrbitAngle(double t) { return kTau * clamp01(t); }
double connectionConnectingOrbitAngle(double base, double t) { return base + kTau * clamp01(t); }
// The quarter-turn shift makes the wave start at its lowest point: 0 at t = 0, 1 at t = 0.5, and 0
// again at t = 1.
double connectionIdleBreathingValue(double t) { return (std::sin(kTau * clamp01(t) - M_PI / 2) + 1) / 2; }
double connectionConnectingIconAngle(double t) {
  t = clamp01(t);
  if (t >= 1) return kTau;
  // Four quarter turns, each made in the first half of its step and held in the second. At t =
  // 0.0625, s is 0.25 and f is 0.5, giving 45 degrees; at t = 0.2, f is capped at 1 and the icon
  // rests at 90.
  const double s = 4 * t;
  const double k = std::floor(s);
  const double f = clamp01(2 * (s - k));
  return (k + f) * M_PI / 2;
}

double homeNodePickerElasticScale(double t) {
  t = clamp01(t);
  // Grows to 1.008 at t = 0.82 and then settles back to exactly 1. Both formulas give 1.008 at the
  // border, so the scale does not jump.
  if (t <= 0.82) return 1 + 0.008 * easeOutCubicAt(t / 0.82);
  return 1 + 0.008 * (1 - easeOut((t - 0.82) / 0.18));
}

QRectF homeNodePickerRectAt(const QRectF &begin, const QRectF &end, double t) {
  // Each edge moves separately, so position and size change together: left 0 to 100 and right 50
  // to 300 give 50 and 175 at t = 0.5. t is not clamped, so a value above 1 overshoots the end.
  const auto lerp = [t](double a, double b) { return a + (b - a) * t; };
  QRectF r;
  r.setLeft(lerp(begin.left(), end.left()));
  r.setTop(lerp(begin.top(), end.top()));
  r.setRight(lerp(begin.right(), end.right()));
  r.setBottom(lerp(begin.bottom(), end.bottom()));
  return r;
}

ConnectionMotionPlan connectionMotionPlan(HomeConnectionUiState state) {
  // Each entry gives the length and repetition of the motion clock, then of the effect clock. A
  // length of 0 leaves that clock stopped, as with motion in Connected and effect in
  // Disconnecting.
  switch (state) {
    case HomeConnectionUiState::Disconnected: return {12800, true, 4800, true};
    case HomeConnectionUiState::Connecting: return {1000, true, 4000, true};
    case HomeConnectionUiState::Connected: return {0, false, 1600, false};
    case HomeConnectionUiState::Disconnecting: return {1400, true, 0, false};
    case HomeConnectionUiState::Error: return {};
  }
  return {};
}

double connectionLoaderBaseAfter(HomeConnectionUiState before, bool reduceBefore, HomeConnectionUiState after,
                                 bool reduceAfter, double baseBefore, double m) {
  using S = HomeConnectionUiState;
  if (after != S::Connecting) return 0;
  // The loader takes over at the angle where the idle particle was. With m = 0.25 the base becomes
  // a quarter turn, and the restarted clock adds 0 to it, so the head does not jump.
  if (before == S::Disconnected) return connectionIdleParticleOrbitAngle(reduceBefore ? 0 : m);
  // Switching reduced motion while connecting resets the clock, so the angle reached so far is
  // moved into the base. When motion was already reduced, the loader stood at its base and nothing
  // is added.
  if (before == S::Connecting && reduceBefore != reduceAfter)
    return connectionConnectingOrbitAngle(baseBefore, reduceBefore ? 0 : m);
  return baseBefore;
}

ConnectionAmbientGlow connectionAmbientGlow(HomeConnectionUiState state, double m, double e, bool hoveredEnabled,
                                            bool reduceMotion) {
  using S = HomeConnectionUiState;
  if (reduceMotion) m = e = 0;
  const double b = state == S::Disconnected ? connectionIdleBreathingValue(e) : 0;
  const bool spinning = state == S::Connecting || state == S::Disconnecting;
  // With reduced motion m is 0, which puts this wave at its middle, not its bottom: Connecting
  // then rests at alpha 0.17 + 0.18 * 0.5 = 0.26.
  const double w = spinning ? (std::sin(kTau * m) + 1) / 2 : 0;
  const double h = hoveredEnabled ? 0.06 : 0;
  double base = 0.12;
  switch (state) {
    case S::Disconnected: base = 0.12; break;
    case S::Connecting: base = 0.17; break;
    case S::Connected: base = 0.24; break;
    case S::Disconnecting: base = 0.12; break;
    case S::Error: base = 0.18; break;
  }
  ConnectionAmbientGlow g;
  // At the top of an idle breath, b = 1 and w = 0 without hover give alpha 0.27, spread -1, blur
  // 44 and scale 1.06.
  g.alpha = base + 0.15 * b + 0.18 * w + h;
  g.spread = 2 * b - 3 + 2 * w;
  g.blur = 28 + 16 * b + 14 * w;
  if (state == S::Connected) g.scale = 1.1;
  else if (spinning) g.scale = 0.95 + 0.15 * w;
  else if (state == S::Disconnected) g.scale = 0.95 + 0.11 * b;
  else g.scale = 1.02;
  return g;
}

double connectionIdleIconPulse(HomeConnectionUiState state, double m, bool reduceMotion) {
  if (state != HomeConnectionUiState::Disconnected || reduceMotion) return 0;
  // Doubling the angle gives two pulses for each idle orbit, so one pulse takes half of the 12800
  // ms.
  return (std::sin(2 * kTau * m - M_PI / 2) + 1) / 2;
}

// ---- the controllers ------------------------------------------------------------------------

ConnectionButtonMotion::ConnectionButtonMotion(QObject *parent) : QObject(parent) {
  // Both run from 0 to 1, so their current value is directly the progress that the functions above
  // expect.
  for (QVariantAnimation *a : {&motion_, &effect_}) {
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    connect(a, &QVariantAnimation::valueChanged, this, &ConnectionButtonMotion::tick);
  }
  // Starts the clocks of the initial state; change() would return early for it because nothing
  // differs.
  sync();
}

void ConnectionButtonMotion::setState(int state) { change(homeConnectionUiStateFromInt(state), reduceMotion_); }
void ConnectionButtonMotion::setReduceMotion(bool on) { change(state_, on); }

void ConnectionButtonMotion::change(HomeConnectionUiState state, bool reduceMotion) {
  if (state == state_ && reduceMotion == reduceMotion_) return;
  // Must come before the assignments and sync(): motion() reads the old state and the old clock,
  // and both are lost afterwards.
  loaderBase_ = connectionLoaderBaseAfter(state_, reduceMotion_, state, reduceMotion, loaderBase_, motion());
  state_ = state;
  reduceMotion_ = reduceMotion;
  sync();
  Q_EMIT inputsChanged();
  // A state without running clocks produces no frames, so readers have to be told here.
  Q_EMIT tick();
}

void ConnectionButtonMotion::setClockRunning(bool on) {
  if (on == clockRunning_) return;
  clockRunning_ = on;
  applyClock();
  Q_EMIT inputsChanged();
}

void ConnectionButtonMotion::setHoveredEnabled(bool on) {
  if (on == hoveredEnabled_) return;
  hoveredEnabled_ = on;
  Q_EMIT inputsChanged();
  // Hover changes the glow even when no animation is running to report it.
  Q_EMIT tick();
}

void ConnectionButtonMotion::sync() {
  motion_.stop();
  effect_.stop();
  // Rewinding makes the new state begin at progress 0 instead of where the previous one stopped.
  motion_.setCurrentTime(0);
  effect_.setCurrentTime(0);
  // With reduced motion both clocks stay stopped at their start.
  if (reduceMotion_) return;
  const ConnectionMotionPlan plan = connectionMotionPlan(state_);
  const auto setup = [](QVariantAnimation &a, int ms, bool repeats) {
    if (ms <= 0) return;
    a.setDuration(ms);
    a.setLoopCount(repeats ? -1 : 1);
    a.start();
  };
  setup(motion_, plan.motionMs, plan.motionRepeats);
  setup(effect_, plan.effectMs, plan.effectRepeats);
  // The clocks were just started, so the gate has to be applied again or they would run while the
  // clock is meant to be held.
  applyClock();
}

void ConnectionButtonMotion::applyClock() {
  for (QVariantAnimation *a : {&motion_, &effect_}) applyClockGate(*a, clockRunning_);
}

double ConnectionButtonMotion::motion() const {
  // Reduced motion, or a plan without this clock, reads as 0, so the loader rests at its base
  // angle.
  if (reduceMotion_ || connectionMotionPlan(state_).motionMs <= 0) return 0;
  return motion_.currentValue().toDouble();
}
double ConnectionButtonMotion::effect() const {
  if (reduceMotion_ || connectionMotionPlan(state_).effectMs <= 0) return 0;
  return effect_.currentValue().toDouble();
}
double ConnectionButtonMotion::loaderDegrees() const {
  return degrees(connectionConnectingOrbitAngle(loaderBase_, motion()));
}
double ConnectionButtonMotion::idleTrackDegrees() const { return degrees(connectionIdleOrbitAngle(motion())); }
double ConnectionButtonMotion::idleParticleDegrees() const {
  return degrees(connectionIdleParticleOrbitAngle(motion()));
}
double ConnectionButtonMotion::disconnectingDegrees() const { return degrees(kTau * motion()); }
double ConnectionButtonMotion::iconDegrees() const {
  if (state_ != HomeConnectionUiState::Connecting || reduceMotion_) return 0;
  return degrees(connectionConnectingIconAngle(effect()));
}
double ConnectionButtonMotion::iconPulse() const { return connectionIdleIconPulse(state_, motion(), reduceMotion_); }
ConnectionAmbientGlow ConnectionButtonMotion::glow() const {
  return connectionAmbientGlow(state_, motion(), effect(), hoveredEnabled_, reduceMotion_);
}
bool ConnectionButtonMotion::glowWaveShown() const {
  return state_ == HomeConnectionUiState::Connected && !reduceMotion_;
}
bool ConnectionButtonMotion::motionRunning() const {
  return motion_.state() == QAbstractAnimation::Running || effect_.state() == QAbstractAnimation::Running;
}

// ---- painters -------------------------------------------------------------------------------

void ConnectionConnectedGlowWavePainter::draw(QPainter &p) {
  const double e = connectionConnectedGlowExpansion(progress_);
  const double o = connectionConnectedGlowOpacity(progress_) * strength_;
  if (o <= 0) return;
  const double side = std::min(width(), height());
  const QPointF c(width() / 2, height() / 2);
  // The radius grows from 0.84 of the base radius to 8 short of the edge: base 50 in an item 200
  // wide runs from 42 to 92. The blur widens and the stroke thins on the way.
  const double r = 0.84 * baseRadius_ + (side / 2 - 8 - 0.84 * baseRadius_) * e;
  if (r <= 0) return;
  blurredRing(p, c, r, 2.4 - 1.1 * e, 12 + 16 * e, alphaOf(color_, o));
  p.setBrush(Qt::NoBrush);
  // A thin sharp line over the blurred ring keeps its edge visible as the blur spreads.
  p.setPen(QPen(alphaOf(color_, 0.55 * o), 1));
  p.drawEllipse(c, r, r);
}

void ConnectionIdleOrbitPainter::draw(QPainter &p) {
  const double side = std::min(width(), height());
  // The margin keeps the pen, which straddles the circle, inside the item.
  const double r = side / 2 - 1;
  if (r <= 0) return;
  const QRectF box(width() / 2 - r, height() / 2 - r, 2 * r, 2 * r);
  QPen pen(color_, 1);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  constexpr int kArcs = 44;
  const double step = kTau / kArcs;
  // Dashes start at the top. One step is about 8.2 degrees, of which the dash covers 42 percent,
  // about 3.4, before the round caps.
  for (int i = 0; i < kArcs; ++i) p.drawArc(box, sixteenths(-M_PI / 2 + i * step), sixteenths(0.42 * step));
}

void ConnectionConnectingLoaderPainter::draw(QPainter &p) {
  const double side = std::min(width(), height());
  const double r = side / 2 - 3.2;
  if (r <= 0) return;
  const QPointF c(width() / 2, height() / 2);
  const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(track_, 2.4));
  p.drawEllipse(box);
  constexpr int kArcs = 48;
  // The tail covers 234 degrees, from -1.8 pi to -0.5 pi, and so ends at the top, where the head
  // is drawn.
  const double span = 1.3 * M_PI;
  for (int i = 0; i < kArcs; ++i) {
    const double k = double(i + 1) / kArcs;
    QColor color = lerpColor(tail_, head_, k);
    // The squared factor keeps most of the tail faint: alpha is about 0.26 halfway and 0.90 at the
    // head.
    color.setAlphaF(std::clamp(0.04 + 0.86 * k * k, 0.0, 1.0));
    QPen pen(color, 2.4);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Each piece is 18 percent longer than its step, so neighbours overlap and leave no gaps.
    p.drawArc(box, sixteenths(-1.8 * M_PI + i * span / kArcs), sixteenths(1.18 * span / kArcs));
  }
  // The head is always painted at the top; turning the loader is left to whoever rotates the item.
  // Its glows go down first so that the solid dot stays on top.
  const QPointF headAt(c.x(), c.y() - r);
  blurredDisc(p, headAt, 5.5, 5, alphaOf(head_, 0.72));
  blurredDisc(p, headAt, 3.4, 3, alphaOf(Qt::white, 0.42));
  p.setPen(Qt::NoPen);
  p.setBrush(head_);
  p.drawEllipse(headAt, 2.5, 2.5);
}

void ConnectionProgressRingPainter::draw(QPainter &p) {
  const double side = std::min(width(), height());
  const double r = side / 2 - 2.2;
  if (r <= 0) return;
  const QPointF c(width() / 2, height() / 2);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(track_, 2.2));
  p.drawEllipse(c, r, r);
  // The sweep runs clockwise from 3 o'clock; the conical gradient counter-clockwise.
  QConicalGradient sweep(c, 0);
  // Both ends of the gradient are transparent, so no seam shows at 3 o'clock where they meet; the
  // full colour lies at 0.48, almost opposite.
  sweep.setColorAt(0, alphaOf(color_, 0));
  sweep.setColorAt(0.48, color_);
  sweep.setColorAt(1, alphaOf(color_, 0));
  p.setPen(QPen(QBrush(sweep), 2.2));
  p.drawEllipse(c, r, r);
}

void SoftGlowPainter::draw(QPainter &p) {
  const QPointF c(width() / 2, height() / 2);
  // The spread can be negative, as in the idle glow, so the radius is held at 0 or more. Half the
  // blur serves as sigma: a blur of 28 gives 14.
  blurredDisc(p, c, std::max(0.0, core_ + spread_), blur_ / 2, color_);
}

}  // namespace velloran
