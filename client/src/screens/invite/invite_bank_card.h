#pragma once

#include <QMatrix4x4>
#include <QObject>
#include <QPoint>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "widgets/paint_counted.h"

namespace velloran {

// The bank card's one state: the hovered ninth as an offset from the centre. It changes only
// when the pointer enters another cell; under reduced motion it reads zero and ignores the
// pointer.
class InviteBankCardTilt : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int dx READ dx NOTIFY tiltChanged)
  Q_PROPERTY(int dy READ dy NOTIFY tiltChanged)
  Q_PROPERTY(bool tilted READ tilted NOTIFY tiltChanged)
  Q_PROPERTY(bool corner READ corner NOTIFY tiltChanged)
  Q_PROPERTY(bool reduced READ reduced NOTIFY tiltChanged)
  // How often the tilt changed (each change rebuilds the card's look).
  Q_PROPERTY(int changes READ changes NOTIFY tiltChanged)

 public:
  explicit InviteBankCardTilt(QObject *parent = nullptr);

  Q_INVOKABLE void update(double x, double y, double width, double height);
  Q_INVOKABLE void reset();
  // The tilted layer's transform for the shown offset (animated between cells).
  Q_INVOKABLE QMatrix4x4 matrix(double dx, double dy, double width, double height) const;

  int dx() const { return reduced() ? 0 : tilt_.x(); }
  int dy() const { return reduced() ? 0 : tilt_.y(); }
  bool tilted() const { return dx() != 0 || dy() != 0; }
  bool corner() const { return dx() != 0 && dy() != 0; }
  bool reduced() const;
  int changes() const { return changes_; }

 Q_SIGNALS:
  void tiltChanged();

 private:
  void set(QPoint tilt);
  QPoint tilt_;
  int changes_ = 0;
};

// The gold chip's engraving: three lines across and a rounded frame.
class BankChipPainter : public PaintCounted {
  Q_OBJECT
  QML_ELEMENT
 public:
  explicit BankChipPainter(QQuickItem *parent = nullptr) : PaintCounted(parent) {}

 protected:
  void draw(QPainter &painter) override;
};

// 150 faint dots of grain over the card, clipped to its rounded corners.
class BankCardGrainPainter : public PaintCounted {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)
 public:
  explicit BankCardGrainPainter(QQuickItem *parent = nullptr) : PaintCounted(parent) {}
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius) {
    if (assign(cornerRadius_, radius)) Q_EMIT cornerRadiusChanged();
  }

 Q_SIGNALS:
  void cornerRadiusChanged();

 protected:
  void draw(QPainter &painter) override;

 private:
  double cornerRadius_ = 0;
};

// A radial gradient centred at an alignment (−1…1 on each axis) with a radius as a fraction
// of the shorter side, clipped to rounded corners. stops: [position, colour, ...].
class RadialGlowPainter : public PaintCounted {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(double centerX READ centerX WRITE setCenterX NOTIFY lookChanged)
  Q_PROPERTY(double centerY READ centerY WRITE setCenterY NOTIFY lookChanged)
  Q_PROPERTY(double radius READ radius WRITE setRadius NOTIFY lookChanged)
  Q_PROPERTY(double cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY lookChanged)
  Q_PROPERTY(QVariantList stops READ stops WRITE setStops NOTIFY lookChanged)
 public:
  explicit RadialGlowPainter(QQuickItem *parent = nullptr) : PaintCounted(parent) {}
  double centerX() const { return centerX_; }
  double centerY() const { return centerY_; }
  double radius() const { return radius_; }
  double cornerRadius() const { return cornerRadius_; }
  QVariantList stops() const { return stops_; }
  void setCenterX(double v) { if (assign(centerX_, v)) Q_EMIT lookChanged(); }
  void setCenterY(double v) { if (assign(centerY_, v)) Q_EMIT lookChanged(); }
  void setRadius(double v) { if (assign(radius_, v)) Q_EMIT lookChanged(); }
  void setCornerRadius(double v) { if (assign(cornerRadius_, v)) Q_EMIT lookChanged(); }
  void setStops(const QVariantList &v) { if (assign(stops_, v)) Q_EMIT lookChanged(); }

 Q_SIGNALS:
  void lookChanged();

 protected:
  void draw(QPainter &painter) override;

 private:
  double centerX_ = 0;
  double centerY_ = 0;
  double radius_ = 0.5;
  double cornerRadius_ = 0;
  QVariantList stops_;
};

}  // namespace velloran
