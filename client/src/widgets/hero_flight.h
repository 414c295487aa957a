#pragma once

#include <QObject>
#include <QRectF>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace velloran {

// The gate's rectangle tween for hero flights: the size changes linearly while the centre
// travels on a circular arc from the start centre to the end centre. The arc is the one
// through both centres whose sagitta is a quarter of the chord (about 56° of turn), bulging to
// the left of the direction of travel, so a flight from the splash's centre up to the sign-in
// logo swings gently instead of sliding straight. Equal centres give a pure resize.
QRectF centreArcRectTween(const QRectF &begin, const QRectF &end, double t);

// The same tween for QML flights (HeroFlight.qml's default `tween`).
class HeroTweens : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  static HeroTweens *create(QQmlEngine *, QJSEngine *) { return new HeroTweens; }
  Q_INVOKABLE QRectF centreArc(const QRectF &begin, const QRectF &end, double t) const {
    return centreArcRectTween(begin, end, t);
  }
};

}  // namespace velloran
