#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace velloran {

class UiEnvironment;

// Cubic Bézier timing curves as the animation framework's BezierSpline.
QEasingCurve cubicCurve(double x1, double y1, double x2, double y2);
// The same curve as the list that QML's easing.bezierCurve takes.
QVariantList cubicCurveList(double x1, double y1, double x2, double y2);

namespace curves {
QEasingCurve house();        // fast start, long soft landing: dialog entrance
QEasingCurve easeInCubic();  // dialog exit
QEasingCurve easeOutCubic();
QEasingCurve easeInOut();    // (0.42, 0, 0.58, 1)
QEasingCurve easeOutBack();  // overshoots a little: the announcement dialog's scale
}  // namespace curves

// One motion rule for every component: reduced motion and the blur that goes with it.
// QML reads the properties; C++ calls the static functions.
class WebMotionPolicy : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool reduceMotion READ reduceMotionProperty NOTIFY changed)
  Q_PROPERTY(double blurSigma READ blurSigmaProperty NOTIFY changed)
  Q_PROPERTY(QVariantList houseCurve READ houseCurve CONSTANT)
  Q_PROPERTY(QVariantList easeInCubic READ easeInCubic CONSTANT)
  Q_PROPERTY(QVariantList easeOutCubic READ easeOutCubic CONSTANT)

 public:
  static constexpr double kBlurSigma = 8.0;

  // No environment above the caller: motion is not reduced.
  static bool reduceMotion(const UiEnvironment *env);
  static double blurSigma(const UiEnvironment *env);

  // Curve values for a linear progress t (QML animates t and derives the curved value).
  Q_INVOKABLE double houseCurveAt(double t) const { return curves::house().valueForProgress(t); }
  Q_INVOKABLE double easeInCubicAt(double t) const { return curves::easeInCubic().valueForProgress(t); }
  Q_INVOKABLE double easeOutBackAt(double t) const { return curves::easeOutBack().valueForProgress(t); }

  static WebMotionPolicy *create(QQmlEngine *, QJSEngine *);

  bool reduceMotionProperty() const;
  double blurSigmaProperty() const;
  QVariantList houseCurve() const;
  QVariantList easeInCubic() const;
  QVariantList easeOutCubic() const;

 Q_SIGNALS:
  void changed();

 private:
  explicit WebMotionPolicy(QObject *parent = nullptr);
};

}  // namespace velloran
