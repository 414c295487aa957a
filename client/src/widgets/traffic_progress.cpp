/*
 * Computes the traffic bar's fill, percent text and effects from a run position t between 0 and 1.
 * The formulas are free functions without changing state, used both by the QML rules object and by
 * the painter. The painter draws a glow while the bar grows, then the sparkles over it.
 */
#include "widgets/traffic_progress.h"

#include <algorithm>
#include <cmath>

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "theme/motion.h"
#include "theme/web_theme_tokens.h"

namespace velloran {

namespace {
// NaN is handled apart because std::clamp would pass it through.
double clamp01(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }
struct Sparkle {
  double x, y, phase;
};
constexpr std::array<Sparkle, kTrafficSparkles> kSparkles{
    {{0.2, 0.18, 0.0}, {0.7, 0.32, 0.2}, {0.5, 0.54, 0.4}, {0.4, 0.78, 0.3}, {0.6, 0.88, 0.5}}};
}  // namespace

double trafficTargetValue(double value) { return clamp01(value); }

QString trafficPercentText(double value) {
  const double percent = trafficTargetValue(value) * 100.0;
  // Halves upward; the small bias keeps 0.455 × 100 (45.4999…) from rounding down.
  return QString::number(static_cast<int>(std::floor(percent + 0.5 + 1e-9))) + QLatin1Char('%');
}

double trafficFillFraction(double target, double t) {
  static const QEasingCurve curve = cubicCurve(0.645, 0.045, 0.355, 1.0);
  return trafficTargetValue(target) * curve.valueForProgress(clamp01(t / 0.6));
}

// The text is centred, so its left edge is at (trackWidth - textWidth) / 2. For a track of 200,
// text of 40 and fill 0.5, the fill ends at 100, the text starts at 80, and the split is 0.5.
double trafficPercentSplit(double trackWidth, double fill, double textWidth) {
  if (textWidth <= 0) return 0;
  return clamp01((trackWidth * fill - (trackWidth - textWidth) / 2) / textWidth);
}

// Fades over the last 0.16 of the run: t = 0.92 gives 0.5.
double trafficSparkleStrength(double t) { return t <= 0.84 ? 1.0 : clamp01((1 - t) / 0.16); }

QPointF trafficSparkleCentre(int index, double t, double w, double h) {
  const Sparkle &s = kSparkles[static_cast<size_t>(std::clamp(index, 0, kTrafficSparkles - 1))];
  // One sine drives both axes, so each dot swings along a slanted line; phase offsets keep them
  // from moving in step.
  const double k = std::sin(2 * M_PI * (t + s.phase));
  return {w * s.x + 5 * k, h * s.y - 6 * k};
}

void TrafficProgressEffectsPainter::draw(QPainter &p) {
  const double w = width(), h = height();
  const double progress = clamp01(t_ / 0.6);
  const double a = (1 - progress) * 0.52;
  const double f = w * fill_;
  // The glow is gone from t = 0.6 on, when the fill stops growing.
  if (a > 0 && f > 0) {
    const double r = std::max(f, h) * (0.2 + 0.8 * progress);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, f, h), h / 2, h / 2);
    p.save();
    p.setClipPath(clip);
    QRadialGradient g(QPointF(0.52 * f, h / 2), r);
    g.setColorAt(0, withAlpha(color_, a));
    g.setColorAt(1, withAlpha(color_, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QPointF(0.52 * f, h / 2), r, r);
    p.restore();
  }
  const double s = trafficSparkleStrength(t_);
  if (s <= 0) return;
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(color_, 0.62 * s));
  for (int i = 0; i < kTrafficSparkles; ++i) p.drawEllipse(trafficSparkleCentre(i, t_, w, h), 2.0, 2.0);
}

}  // namespace velloran
