/*
 * Builds the timing curves and answers whether motion is reduced. C++ callers pass an environment
 * to the static functions, while the QML properties ask the same functions about the shared
 * UiEnvironment, so both follow one rule. The policy passes on the environment's changed signal,
 * which makes QML bindings read the properties again.
 */
#include "theme/motion.h"

#include <QJSEngine>
#include <QPointF>

#include "theme/ui_environment.h"

namespace velloran {

QEasingCurve cubicCurve(double x1, double y1, double x2, double y2) {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1.0, 1.0));
  return curve;
}

QVariantList cubicCurveList(double x1, double y1, double x2, double y2) { return {x1, y1, x2, y2, 1.0, 1.0}; }

namespace curves {
QEasingCurve house() { return cubicCurve(0.16, 1.0, 0.3, 1.0); }
QEasingCurve easeInCubic() { return cubicCurve(0.55, 0.055, 0.675, 0.19); }
QEasingCurve easeOutCubic() { return cubicCurve(0.215, 0.61, 0.355, 1.0); }
QEasingCurve easeInOut() { return cubicCurve(0.42, 0.0, 0.58, 1.0); }
// The second control point lies above 1, which carries the value past its target before it
// settles.
QEasingCurve easeOutBack() { return cubicCurve(0.175, 0.885, 0.32, 1.275); }
}  // namespace curves

WebMotionPolicy::WebMotionPolicy(QObject *parent) : QObject(parent) {
  connect(&UiEnvironment::instance(), &UiEnvironment::changed, this, &WebMotionPolicy::changed);
}

bool WebMotionPolicy::reduceMotion(const UiEnvironment *env) { return env && env->reduceMotion(); }
double WebMotionPolicy::blurSigma(const UiEnvironment *env) { return reduceMotion(env) ? 0.0 : kBlurSigma; }

WebMotionPolicy *WebMotionPolicy::create(QQmlEngine *, QJSEngine *) {
  // One object serves repeated calls; CppOwnership keeps a QML engine from deleting it while the
  // static pointer still refers to it.
  static WebMotionPolicy *policy = new WebMotionPolicy();
  QJSEngine::setObjectOwnership(policy, QJSEngine::CppOwnership);
  return policy;
}

bool WebMotionPolicy::reduceMotionProperty() const { return reduceMotion(&UiEnvironment::instance()); }
double WebMotionPolicy::blurSigmaProperty() const { return blurSigma(&UiEnvironment::instance()); }
// These numbers repeat those in curves::house(), which houseCurveAt() uses; change both together
// or the two drift apart.
QVariantList WebMotionPolicy::houseCurve() const { return cubicCurveList(0.16, 1.0, 0.3, 1.0); }
QVariantList WebMotionPolicy::easeInCubic() const { return cubicCurveList(0.55, 0.055, 0.675, 0.19); }
QVariantList WebMotionPolicy::easeOutCubic() const { return cubicCurveList(0.215, 0.61, 0.355, 1.0); }

}  // namespace velloran
