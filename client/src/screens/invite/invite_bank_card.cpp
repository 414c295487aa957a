/*
 * Turns the pointer's position into a small card tilt and paints the card's decoration. update()
 * maps a position to a cell offset, set() stores it and signals only real changes, and matrix()
 * builds the transform for the offset it is given. The painters draw from their item's current
 * size.
 */
#include "screens/invite/invite_bank_card.h"

#include <QPainterPath>
#include <QRadialGradient>
#include <algorithm>

#include "screens/invite/invite_rules.h"
#include "theme/ui_environment.h"

namespace velloran {

InviteBankCardTilt::InviteBankCardTilt(QObject *parent) : QObject(parent) {
  // dx() and dy() read as zero under reduced motion, so toggling that setting changes them without
  // a call to set(); this connection tells the bindings.
  connect(&UiEnvironment::instance(), &UiEnvironment::changed, this, &InviteBankCardTilt::tiltChanged);
}

bool InviteBankCardTilt::reduced() const { return UiEnvironment::instance().reduceMotion(); }

void InviteBankCardTilt::update(double x, double y, double width, double height) {
  if (reduced()) return;
  // When no cell is returned, the last tilt stays until reset().
  if (const auto cell = invite::tiltCell(QPointF(x, y), QSizeF(width, height))) set(*cell);
}

void InviteBankCardTilt::reset() { set(QPoint()); }

void InviteBankCardTilt::set(QPoint tilt) {
  if (tilt == tilt_) return;
  tilt_ = tilt;
  ++changes_;
  Q_EMIT tiltChanged();
}

QMatrix4x4 InviteBankCardTilt::matrix(double dx, double dy, double width, double height) const {
  QMatrix4x4 m = invite::bankCardMatrix(dx, dy, QSizeF(width, height));
  // The picture depends on x, y and w only. Qt Quick clips depth to a narrow range, which
  // would cut the corner that turns away: the drawn layer keeps z at 0.
  for (int column = 0; column < 4; ++column) m(2, column) = 0;
  return m;
}

void BankChipPainter::draw(QPainter &painter) {
  const double w = width(), h = height();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(0, 0, 0, qRound(0.25 * 255)), 1));
  for (const double at : {0.25, 0.5, 0.75}) painter.drawLine(QPointF(0, h * at), QPointF(w, h * at));
  painter.setPen(QPen(QColor(0, 0, 0, qRound(0.28 * 255)), 1));
  painter.drawRoundedRect(QRectF(QPointF(w * 0.25, h * 0.15), QPointF(w * 0.75, h * 0.85)), 4, 4);
}

void BankCardGrainPainter::draw(QPainter &painter) {
  const double w = width(), h = height();
  QPainterPath clip;
  clip.addRoundedRect(QRectF(0, 0, w, h), cornerRadius_, cornerRadius_);
  painter.setClipPath(clip);
  painter.setPen(Qt::NoPen);
  const QColor dark(0, 0, 0, qRound(0.035 * 255));
  const QColor light(255, 255, 255, qRound(0.025 * 255));
  // The positions come from modular arithmetic, not random numbers, so each repaint puts the dots
  // in the same places. For i = 2, x is 146/149 of the width, y is 67/151 of the height, and the
  // dot is light.
  for (int i = 0; i < 150; ++i) {
    const double x = ((i * 73) % 149) / 149.0 * w;
    const double y = ((i * 109) % 151) / 151.0 * h;
    const bool odd = i % 2 == 1;
    const double r = odd ? 0.32 : 0.42;
    painter.setBrush(odd ? dark : light);
    painter.drawEllipse(QPointF(x, y), r, r);
  }
}

void RadialGlowPainter::draw(QPainter &painter) {
  if (stops_.size() < 2) return;
  const double w = width(), h = height();
  // An alignment of -1 gives the left or top edge, 0 the middle and 1 the far edge.
  const QPointF center(w / 2 * (1 + centerX_), h / 2 * (1 + centerY_));
  QRadialGradient gradient(center, radius_ * std::min(w, h));
  // Reads position and colour in pairs; an unpaired last entry is skipped.
  for (qsizetype i = 0; i + 1 < stops_.size(); i += 2)
    gradient.setColorAt(std::clamp(stops_[i].toDouble(), 0.0, 1.0), stops_[i + 1].value<QColor>());
  painter.setPen(Qt::NoPen);
  painter.setBrush(gradient);
  painter.drawRoundedRect(QRectF(0, 0, w, h), cornerRadius_, cornerRadius_);
}

}  // namespace velloran
