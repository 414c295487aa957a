/*
 * Interpolates a rectangle by size and centre separately: the size linearly, the centre by angle
 * around a circle derived from the chord between both centres.
 */
#include "widgets/hero_flight.h"

#include <algorithm>
#include <cmath>

namespace velloran {

QRectF centreArcRectTween(const QRectF &begin, const QRectF &end, double t) {
  t = std::clamp(t, 0.0, 1.0);
  const QPointF a = begin.center();
  const QPointF b = end.center();
  const QSizeF size(begin.width() + (end.width() - begin.width()) * t,
                    begin.height() + (end.height() - begin.height()) * t);
  const QPointF chord = b - a;
  const double length = std::hypot(chord.x(), chord.y());
  QPointF centre = a + chord * t;
  // Coinciding centres have no chord direction, and the divisions by length below would fail.
  if (length > 1e-9) {
    // Sagitta s = L/4 gives radius r = (L²/4 + s²) / (2s) = 5L/8.
    const double s = length / 4;
    // A chord of 80 gives s = 20 and r = (1600 + 400) / 40 = 50, so the circle's centre lies 30
    // from the chord's middle.
    const double r = (length * length / 4 + s * s) / (2 * s);
    const QPointF mid = (a + b) / 2;
    const QPointF leftNormal(chord.y() / length, -chord.x() / length);
    const QPointF circleCentre = mid - leftNormal * (r - s);
    const double startAngle = std::atan2(a.y() - circleCentre.y(), a.x() - circleCentre.x());
    double endAngle = std::atan2(b.y() - circleCentre.y(), b.x() - circleCentre.x());
    // Since r = 5L/8, this is 2·asin(0.8), about 106°, for any chord length.
    const double sweep = 2 * std::asin(length / (2 * r));
    // Turn the short way round, through the bulge.
    double delta = endAngle - startAngle;
    while (delta > M_PI) delta -= 2 * M_PI;
    while (delta < -M_PI) delta += 2 * M_PI;
    if (std::abs(std::abs(delta) - sweep) > 1e-6) delta = delta > 0 ? sweep : -sweep;
    const double angle = startAngle + delta * t;
    centre = circleCentre + QPointF(std::cos(angle), std::sin(angle)) * r;
    // Lands exactly on the end centre, without rounding left over from the trigonometry.
    if (t == 1.0) centre = b;
  }
  return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

}  // namespace velloran
