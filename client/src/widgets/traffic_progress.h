#pragma once

#include <QColor>
#include <QObject>
#include <QPointF>
#include <QString>
#include <array>
#include <QtQml/qqmlregistration.h>

#include "widgets/paint_counted.h"

namespace velloran {

// The used fraction clamped to 0..1 (NaN counts as 0).
double trafficTargetValue(double value);
// The clamped fraction as a whole percent, halves rounded up: "46%".
QString trafficPercentText(double value);
// The fill fraction t into the 5 s run: grows over the first 60 %, then stands.
double trafficFillFraction(double target, double t);
// Where the percent text of width textWidth changes colour over a fill ending at trackWidth × fill:
// 0 = all white, 1 = all over the fill.
double trafficPercentSplit(double trackWidth, double fill, double textWidth);
// The sparkles' common opacity factor, and one dot's centre on a track of w × h.
double trafficSparkleStrength(double t);
QPointF trafficSparkleCentre(int index, double t, double w, double h);
inline constexpr int kTrafficSparkles = 5;

// The passing glow and the sparkles of the traffic bar's run; repaints when t, the fill or the
// colour changes (the run only).
class TrafficProgressEffectsPainter : public PaintCounted {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double t READ t WRITE setT NOTIFY changed)
  Q_PROPERTY(double fill READ fill WRITE setFill NOTIFY changed)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY changed)
 public:
  using PaintCounted::PaintCounted;
  double t() const { return t_; }
  void setT(double v) { if (assign(t_, v)) Q_EMIT changed(); }
  double fill() const { return fill_; }
  void setFill(double v) { if (assign(fill_, v)) Q_EMIT changed(); }
  QColor color() const { return color_; }
  void setColor(const QColor &c) { if (assign(color_, c)) Q_EMIT changed(); }
 Q_SIGNALS:
  void changed();

 protected:
  void draw(QPainter &painter) override;

 private:
  double t_ = 0;
  double fill_ = 0;
  QColor color_ = Qt::white;
};

// The bar's formulas for its view.
class TrafficProgressRules : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  explicit TrafficProgressRules(QObject *parent = nullptr) : QObject(parent) {}
  Q_INVOKABLE double target(double value) const { return trafficTargetValue(value); }
  Q_INVOKABLE QString percentText(double value) const { return trafficPercentText(value); }
  Q_INVOKABLE double fillAt(double target, double t) const { return trafficFillFraction(target, t); }
  Q_INVOKABLE double split(double trackWidth, double fill, double textWidth) const {
    return trafficPercentSplit(trackWidth, fill, textWidth);
  }
};

}  // namespace velloran
